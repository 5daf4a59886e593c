/*
 * Checks the table of trusted server certificates and the one-line text in which an entry is
 * stored. TrustedCertificateText writes an entry and ReadTrustedCertificate reads it back or
 * refuses it. RememberCertificate keeps the table in order of trust, the oldest first, and the
 * other calls look entries up by name, port and fingerprint. Tests that need a table start from
 * Empty, so nothing carries over from one to the next.
 */
#include "net/trusted_certificates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const std::string Hex64 = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";

struct Print {
    unsigned char bytes[FingerprintSize];
};

// The first byte equals the seed, so the tests can tell prints apart by fingerprint[0]. The bytes
// go up by 7 and wrap at 256, and two different seeds differ at every position.
Print PrintOf(unsigned char seed)
{
    Print p;
    for (int i = 0; i < FingerprintSize; i++)
        p.bytes[i] = (unsigned char)(seed + i * 7);
    return p;
}

// Only count is set; entries at or beyond it hold nothing that may be read.
TrustedCertificateTable Empty()
{
    TrustedCertificateTable table;
    table.count = 0;
    return table;
}

TEST(TrustedCertificates, WrittenAsPortFingerprintAndName)
{
    TrustedCertificateTable table = Empty();
    unsigned char print[FingerprintSize];
    // Counts 00, 11, 22 up to FF and then once more, which are the bytes spelled out in Hex64.
    for (int i = 0; i < FingerprintSize; i++)
        print[i] = (unsigned char)(i % 16 * 0x11);
    ASSERT_TRUE(RememberCertificate(table, "pop.example.com", 995, print));
    EXPECT_EQ(TrustedCertificateText(table.entries[0]), "995 " + Hex64 + " pop.example.com");
}

TEST(TrustedCertificates, RoundTripsNamesPortsAndFingerprints)
{
    TrustedCertificateTable written = Empty();
    // A name takes the rest of its line: blanks, high bytes, "=" and 79 characters come back.
    const std::string longest(79, 'h');
    // The blank in front of "odd name" belongs to the name: one blank separates it from the
    // fingerprint, and the reader must not skip more.
    const char* hosts[] = {"localhost", "Mail.Example.ORG", " odd name \xe9", "a=b", longest.c_str()};
    unsigned short ports[] = {1, 65535, 587, 110, 25};
    // The seeds 0, 40, 80, 120 and 160 give each entry a print of its own, so a mix-up between
    // entries would show.
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(RememberCertificate(written, hosts[i], ports[i], PrintOf((unsigned char)(i * 40)).bytes));

    for (int i = 0; i < 5; i++) {
        TrustedCertificate read;
        ASSERT_TRUE(ReadTrustedCertificate(TrustedCertificateText(written.entries[i]).c_str(), read)) << hosts[i];
        EXPECT_STREQ(read.host, hosts[i]);
        EXPECT_EQ(read.port, ports[i]);
        EXPECT_EQ(memcmp(read.fingerprint, written.entries[i].fingerprint, FingerprintSize), 0);
    }
}

TEST(TrustedCertificates, AnUnsoundValueIsNotRead)
{
    // Together these pin the format: a port of one to five digits from 1 to 65535, one blank, 64
    // hex digits, one blank, and a name of 1 to 79 characters without control characters. "000995"
    // fails by its six digits although its value is in range. Hex64.substr(2) leaves 62 digits, so
    // the blank and the name fall where the last two are due.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"port 0", "0 " + Hex64 + " x"},
        {"port over 65535", "65536 " + Hex64 + " x"},
        {"port of six digits", "000995 " + Hex64 + " x"},
        {"no port", " " + Hex64 + " x"},
        {"port not a number", "9x5 " + Hex64 + " x"},
        {"port with a sign", "+995 " + Hex64 + " x"},
        {"two blanks after the port", "995  " + Hex64 + " x"},
        {"short fingerprint", "995 " + Hex64.substr(2) + " x"},
        {"fingerprint cut by the end", "995 " + Hex64.substr(0, 63)},
        {"fingerprint not hex", "995 " + Hex64.substr(0, 63) + "G x"},
        {"no blank before the name", "995 " + Hex64 + "x"},
        {"no name", "995 " + Hex64 + " "},
        {"nothing after the fingerprint", "995 " + Hex64},
        {"name with a control character", "995 " + Hex64 + " a\tb"},
        {"name of 80 characters", "995 " + Hex64 + " " + std::string(80, 'n')},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        TrustedCertificate entry;
        EXPECT_FALSE(ReadTrustedCertificate(c.text.c_str(), entry)) << c.what;
    }
}

TEST(TrustedCertificates, LowerCaseHexIsRead)
{
    std::string lower = Hex64;
    for (char& c : lower)
        c = (char)tolower(c);
    TrustedCertificate entry;
    ASSERT_TRUE(ReadTrustedCertificate(("25 " + lower + " mx").c_str(), entry));
    EXPECT_EQ(entry.fingerprint[5], 0x55);
    EXPECT_EQ(entry.fingerprint[31], 0xFF);
    // The text is written in upper case however it was read, so an entry has one written form.
    EXPECT_EQ(TrustedCertificateText(entry), "25 " + Hex64 + " mx");
}

TEST(TrustedCertificates, FoundByServerNameInAnyCaseAndByPort)
{
    TrustedCertificateTable table = Empty();
    ASSERT_TRUE(RememberCertificate(table, "Mail.Example.com", 995, PrintOf(1).bytes));
    const TrustedCertificate* found = FindTrustedCertificate(table, "mail.example.COM", 995);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->fingerprint[0], 1);
    EXPECT_EQ(FindTrustedCertificate(table, "mail.example.com", 110), nullptr);
    // One letter short and one too many: the name must match whole, not just at its start.
    EXPECT_EQ(FindTrustedCertificate(table, "mail.example.co", 995), nullptr);
    EXPECT_EQ(FindTrustedCertificate(table, "mail.example.comm", 995), nullptr);
}

// One answer for one certificate and name: the port it was given at does
// not matter, another name or certificate does.
TEST(TrustedCertificates, ACertificateIsTrustedForItsNameAtAnyPort)
{
    TrustedCertificateTable table = Empty();
    ASSERT_TRUE(RememberCertificate(table, "Mail.Example.com", 465, PrintOf(1).bytes));
    // No port is passed here, unlike FindTrustedCertificate above, which finds nothing when the
    // port differs.
    EXPECT_TRUE(CertificateTrustedFor(table, "mail.example.COM", PrintOf(1).bytes));
    EXPECT_FALSE(CertificateTrustedFor(table, "mail.example.com", PrintOf(2).bytes));
    EXPECT_FALSE(CertificateTrustedFor(table, "pop.example.com", PrintOf(1).bytes));
    EXPECT_FALSE(CertificateTrustedFor(Empty(), "mail.example.com", PrintOf(1).bytes));
}

// A file of an older version kept a trust per port: the same certificate
// of a name is read into one entry, other certificates stay beside it.
TEST(TrustedCertificates, OneCertificateOfANameAtSeveralPortsIsKeptOnce)
{
    TrustedCertificateTable table = Empty();
    RememberCertificate(table, "mx", 465, PrintOf(1).bytes);
    RememberCertificate(table, "mx", 995, PrintOf(2).bytes);
    RememberCertificate(table, "MX", 587, PrintOf(1).bytes);
    RememberCertificate(table, "other", 587, PrintOf(1).bytes);
    // The third call brings the first one's certificate for the same name, so the entry for port
    // 465 goes and the new one is added behind port 995, with the port and spelling of the latest
    // call. The fourth has the same print but another name and is kept beside it.
    ASSERT_EQ(table.count, 3);
    EXPECT_EQ(table.entries[0].port, 995);
    EXPECT_EQ(table.entries[1].port, 587);
    EXPECT_STREQ(table.entries[1].host, "MX");
    EXPECT_STREQ(table.entries[2].host, "other");
    EXPECT_EQ(FindTrustedCertificate(table, "mx", 465), nullptr);
}

TEST(TrustedCertificates, ATrustAgainReplacesTheServersEntryAndMovesItLast)
{
    TrustedCertificateTable table = Empty();
    RememberCertificate(table, "a.example", 995, PrintOf(1).bytes);
    RememberCertificate(table, "b.example", 995, PrintOf(2).bytes);
    // The certificate is new, but name and port are those of the first entry, which replaces it as
    // well. So an older entry goes when its name matches and either its port or its certificate
    // does.
    RememberCertificate(table, "A.EXAMPLE", 995, PrintOf(3).bytes);
    ASSERT_EQ(table.count, 2);
    EXPECT_STREQ(table.entries[0].host, "b.example");
    EXPECT_STREQ(table.entries[1].host, "A.EXAMPLE");
    EXPECT_EQ(table.entries[1].fingerprint[0], 3);
}

TEST(TrustedCertificates, AFullTableDropsItsOldestTrust)
{
    TrustedCertificateTable table = Empty();
    // The loop includes TrustedCertificateMax and so adds one entry more than fits: host0 has to
    // go and host1 becomes the first.
    for (int i = 0; i <= TrustedCertificateMax; i++)
        ASSERT_TRUE(RememberCertificate(table, ("host" + std::to_string(i)).c_str(), 995, PrintOf(1).bytes));
    ASSERT_EQ(table.count, TrustedCertificateMax);
    EXPECT_EQ(FindTrustedCertificate(table, "host0", 995), nullptr);
    EXPECT_STREQ(table.entries[0].host, "host1");
    EXPECT_STREQ(table.entries[TrustedCertificateMax - 1].host, ("host" + std::to_string(TrustedCertificateMax)).c_str());
}

TEST(TrustedCertificates, ForgettingDropsOnlyTheSameCertificateOfThatServer)
{
    TrustedCertificateTable table = Empty();
    RememberCertificate(table, "a.example", 995, PrintOf(1).bytes);
    RememberCertificate(table, "b.example", 995, PrintOf(2).bytes);
    RememberCertificate(table, "c.example", 995, PrintOf(3).bytes);
    // A copy, because the entries behind a removed one move up and a reference would then stand
    // for another server.
    TrustedCertificate removed = table.entries[1];

    // Trusted anew meanwhile, with another certificate: the new trust stays.
    TrustedCertificateTable changed = table;
    RememberCertificate(changed, "B.EXAMPLE", 995, PrintOf(9).bytes);
    // The entry now has the print of seed 9 and the removed one that of seed 2. Name and port
    // still agree, so only comparing the fingerprint keeps the newer trust.
    ForgetCertificate(changed, removed);
    ASSERT_EQ(changed.count, 3);
    EXPECT_EQ(FindTrustedCertificate(changed, "b.example", 995)->fingerprint[0], 9);

    // Name and print agree but the port does not, and that too must leave the table alone.
    TrustedCertificate otherPort = removed;
    otherPort.port = 465;
    ForgetCertificate(table, otherPort);
    ASSERT_EQ(table.count, 3);
    ForgetCertificate(table, removed);
    ASSERT_EQ(table.count, 2);
    EXPECT_STREQ(table.entries[0].host, "a.example");
    EXPECT_STREQ(table.entries[1].host, "c.example");
    // Forgetting an entry that is already gone changes nothing.
    ForgetCertificate(table, removed);
    EXPECT_EQ(table.count, 2);
}

TEST(TrustedCertificates, WhatTheFileCannotHoldIsRefused)
{
    const std::string tooLong(80, 'x');
    // A name holding a line break would end its line early when written, and one of 80 characters
    // or a port of 0 would not be read back.
    struct Case {
        const char* host;
        unsigned short port;
    } cases[] = {{"", 995}, {tooLong.c_str(), 995}, {"a\r\nb", 995}, {"tab\there", 995}, {"del\x7f", 995},
                 {"localhost", 0}};
    for (const Case& c : cases) {
        TrustedCertificateTable table = Empty();
        // An entry that is there beforehand shows that a refused call neither replaces nor drops
        // anything.
        RememberCertificate(table, "kept", 25, PrintOf(1).bytes);
        EXPECT_FALSE(RememberCertificate(table, c.host, c.port, PrintOf(2).bytes)) << c.host;
        ASSERT_EQ(table.count, 1);
        EXPECT_STREQ(table.entries[0].host, "kept");
    }
}

}  // namespace
