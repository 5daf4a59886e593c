/*
 * Checks the wording of the box that asks whether to trust a server's certificate. Facts builds
 * one fixed certificate with a chosen set of problem bits, a test changes the few fields it is
 * about, and CertificateBoxText turns the result into text. One test pins the whole box; the
 * others look for single phrases, their order, or the beginning or end, so a change of wording
 * elsewhere does not break them.
 */
#include "net/certificate_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// problems is a set of bits, so several can be joined with |. Fields not set here stay zero or
// empty, which means no list of names, no refusal note and no earlier trusted certificate.
CertificateFacts Facts(unsigned problems)
{
    CertificateFacts f = {};
    f.host = "pop.example.com";
    f.port = 995;
    f.subject = "CN=localhost, O=Tolvane Tests";
    f.issuer = "CN=Tolvane Test CA, O=Tolvane Tests";
    // The parts of both dates differ from one another, so swapped fields would show, and the small
    // ones prove the padding with zeros: 2020-01-02 03:04.
    f.validFrom = {2020, 1, 2, 3, 4};
    f.validUntil = {2021, 11, 12, 13, 14};
    // The 32 bytes run from 07 to FF in steps of 8, so each differs and a byte out of place shows
    // in the text.
    for (int i = 0; i < FingerprintSize; i++)
        f.fingerprint[i] = (unsigned char)(i * 8 + 7);
    f.problems = problems;
    return f;
}

TEST(CertificateText, SaysWhyWhoWhatAndAsks)
{
    EXPECT_EQ(CertificateBoxText(Facts(ProblemSelfSigned)),
              "The certificate of the server pop.example.com, port 995, cannot be trusted:\r\n"
              "The server's certificate is signed by itself, not by an authority this computer trusts\r\n"
              "\r\n"
              "Subject: CN=localhost, O=Tolvane Tests\r\n"
              "Issuer: CN=Tolvane Test CA, O=Tolvane Tests\r\n"
              "Valid from 2020-01-02 03:04 to 2021-11-12 13:14 (UTC)\r\n"
              "SHA-256 fingerprint:\r\n"
              "07:0F:17:1F:27:2F:37:3F:47:4F:57:5F:67:6F:77:7F:\r\n"
              "87:8F:97:9F:A7:AF:B7:BF:C7:CF:D7:DF:E7:EF:F7:FF\r\n"
              "\r\n"
              "Trust this certificate for pop.example.com, port 995, from now on? "
              "Yes trusts it; No cancels the connection. The trust holds for every port of pop.example.com.");
}

// The two numbers are the first byte and how many to write. Eight bytes from byte 30 would pass
// the end of the 32, so just F7 (30 * 8 + 7 = 247) and FF come out, with no colon after the last.
TEST(CertificateText, APartOfTheFingerprintStopsAtItsEnd)
{
    const CertificateFacts f = Facts(0);
    EXPECT_EQ(FingerprintText(f.fingerprint, 0, 8), "07:0F:17:1F:27:2F:37:3F");
    EXPECT_EQ(FingerprintText(f.fingerprint, 30, 8), "F7:FF");
    EXPECT_EQ(FingerprintText(f.fingerprint, 5, 1), "2F");
}

TEST(CertificateText, EachProblemInWords)
{
    // Words that end in CR LF also pin the end of the line. For the name mismatch this shows that
    // nothing follows the host when the certificate's names are not given.
    struct Case {
        unsigned problem;
        const char* words;
    } cases[] = {
        {ProblemUnknownIssuer, "signed by an authority this computer does not trust"},
        {ProblemIssuerMissing, "signed by an authority this computer does not know"},
        {ProblemNameMismatch, "The server's certificate is not for pop.example.com\r\n"},
        {ProblemExpired, "expired on 2021-11-12 13:14 (UTC)"},
        {ProblemNotYetValid, "not valid before 2020-01-02 03:04 (UTC)"},
        {ProblemIssuerExpired, "A certificate that signed the server's certificate is out of its dates"},
        {ProblemRevoked, "has been revoked"},
        {ProblemBadSignature, "The signature on the server's certificate is not valid"},
        {ProblemWrongUsage, "not meant for a server"},
        {ProblemNotAnAuthority, "The server's certificate is signed by a certificate that may not sign others\r\n"},
        {ProblemNameExcluded, "The server's certificate is signed under limits on names: the authority may not "
                              "vouch for pop.example.com\r\n"},
        {ProblemWeakKey, "The server's certificate has an RSA key of only 1024 bits, and this program wants at "
                         "least 2048\r\n"},
        {ProblemWeakSignature, "A certificate that signed the server's certificate is signed with SHA-1, which can "
                               "be forged\r\n"},
    };
    for (const Case& c : cases) {
        CertificateFacts facts = Facts(c.problem);
        // The first number says whose weakness it is: 0 is the server's own certificate, a higher
        // one a certificate that signed it. For a key, its kind, its bits and the bits wanted
        // follow; a signature has just the hash, so its sizes are 0. They are set for each row,
        // though just the last two rows look for them.
        facts.weakKey = {0, "RSA", 1024, 2048};
        facts.weakSignature = {1, "SHA-1", 0, 0};
        std::string text = CertificateBoxText(facts);
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
        // No row has the self-signed bit, so its sentence would mean that bits and words are mixed
        // up.
        EXPECT_EQ(text.find("signed by itself"), std::string::npos);
    }
    // A problem without words of its own is shown by its code, as eight hexadecimal digits.
    CertificateFacts other = Facts(ProblemOther);
    other.otherCode = 0x800B010Aul;
    EXPECT_NE(CertificateBoxText(other).find("failed the check (code 0x800B010A)"), std::string::npos);
}

TEST(CertificateText, AWeakKeyNamesItsKindSizeAndCertificate)
{
    // The article follows the kind, "an EC" but "a DSA". Certificate 2 is worded like certificate
    // 1, without saying how far up the chain it is.
    struct Case {
        CertificateWeakness key;
        const char* words;
    } cases[] = {
        {{0, "EC", 192, 256}, "The server's certificate has an EC key of only 192 bits, and this program wants at "
                              "least 256\r\n"},
        {{2, "DSA", 1024, 2048}, "A certificate that signed the server's certificate has a DSA key of only 1024 "
                                 "bits, and this program wants at least 2048\r\n"},
    };
    for (const Case& c : cases) {
        CertificateFacts facts = Facts(ProblemWeakKey);
        facts.weakKey = c.key;
        std::string text = CertificateBoxText(facts);
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
    }
}

TEST(CertificateText, ANameMismatchSaysWhichNamesTheCertificateIsFor)
{
    CertificateFacts facts = Facts(ProblemNameMismatch);
    facts.names = "localhost, mail.example.com";
    EXPECT_NE(CertificateBoxText(facts).find(
                  "The server's certificate is not for pop.example.com; it is for localhost, mail.example.com\r\n"),
              std::string::npos);
}

TEST(CertificateText, SeveralProblemsOneLineEachInAFixedOrder)
{
    std::string text = CertificateBoxText(Facts(ProblemExpired | ProblemNameMismatch | ProblemUnknownIssuer));
    size_t issuer = text.find("does not trust\r\n"), name = text.find("is not for pop.example.com\r\n"),
           expired = text.find("expired on");
    // A phrase that is not found gives npos, the largest size_t. For the last phrase that would
    // satisfy both comparisons below, so it is ruled out first; for the other two the comparisons
    // fail by themselves.
    ASSERT_NE(expired, std::string::npos);
    EXPECT_LT(issuer, name);
    EXPECT_LT(name, expired);
}

TEST(CertificateText, WhatNoDoesBesidesEndsTheBox)
{
    CertificateFacts facts = Facts(ProblemSelfSigned);
    facts.refusalNote = "No also stops the check.";
    std::string text = CertificateBoxText(facts);
    const std::string end = "No cancels the connection. The trust holds for every port of pop.example.com. No also "
                            "stops the check.";
    // Without this, a text shorter than the ending would make the subtraction below wrap around.
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

TEST(CertificateText, AChangedCertificateSaysSo)
{
    CertificateFacts f = Facts(ProblemSelfSigned);
    f.changed = true;
    std::string text = CertificateBoxText(f);
    // Position 0 means that the box opens with this sentence, in place of the usual first line.
    EXPECT_EQ(text.find("The certificate of the server pop.example.com, port 995, has changed since you trusted "
                        "it, and the new one cannot be trusted:\r\n"),
              0u);
}

}  // namespace
