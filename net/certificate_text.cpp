/*
 * Builds the message from a filled CertificateFacts, without any system call or state of its own.
 * CertificateBoxText walks the problem bits and gets one sentence for each from ProblemText, then
 * adds the certificate's details and the question. Times and fingerprints go through small
 * formatters, of which FingerprintText is also open to other callers. Fields that belong to a
 * problem are read only when its bit is set, so the others may stay unfilled as long as the
 * strings are valid.
 */
#include "net/certificate_text.h"
#include <cstdio>
#include <cstring>

static const char LineEnd[] = "\r\n";

static std::string TimeText(const CertificateTime& t)
{
    char text[40];
    // The fields are printed as they stand, padded with zeros: month 3, day 7, 9:05 gives "03-07
    // 09:05" after the year. The callers add the "(UTC)".
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    return text;
}

std::string FingerprintText(const unsigned char fingerprint[FingerprintSize], int from, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // A count that runs past the end is cut off at FingerprintSize, but from is not checked and
    // must not be negative.
    for (int i = from; i < from + count && i < FingerprintSize; i++) {
        // The colon goes before each byte but the first, so a part neither starts nor ends with
        // one; FingerprintLines adds the colon that joins its two halves.
        if (i > from)
            out += ':';
        out += digits[fingerprint[i] >> 4];
        out += digits[fingerprint[i] & 15];
    }
    return out;
}

// Sixteen bytes to a line.
static std::string FingerprintLines(const unsigned char fingerprint[FingerprintSize])
{
    enum { LineBytes = FingerprintSize / 2 };
    return FingerprintText(fingerprint, 0, LineBytes) + ":" + LineEnd + FingerprintText(fingerprint, LineBytes, LineBytes);
}

// The certificate the weakness is in.
static std::string WhichCertificate(const CertificateWeakness& weakness)
{
    return weakness.depth == 0 ? "The server's certificate" : "A certificate that signed the server's certificate";
}

static std::string WeakKeyText(const CertificateWeakness& key)
{
    char text[120];
    // The article follows the spoken name: "a DSA key" but "an RSA key" and "an EC key". key.what
    // goes to strcmp and must not be null.
    snprintf(text, sizeof text, " has %s %s key of only %u bits, and this program wants at least %u",
             strcmp(key.what, "DSA") == 0 ? "a" : "an", key.what, key.bits, key.floor);
    return WhichCertificate(key) + text;
}

// Takes a single bit; two bits at once would match no case and fall to the default. The sentence
// comes back without a full stop or line break.
static std::string ProblemText(unsigned problem, const CertificateFacts& facts)
{
    switch (problem) {
    case ProblemUnknownIssuer:
        return "The server's certificate is signed by an authority this computer does not trust";
    case ProblemSelfSigned:
        return "The server's certificate is signed by itself, not by an authority this computer trusts";
    case ProblemIssuerMissing:
        return "The server's certificate is signed by an authority this computer does not know";
    case ProblemNameMismatch:
        return "The server's certificate is not for " + facts.host +
               (facts.names.empty() ? "" : "; it is for " + facts.names);
    case ProblemExpired:
        return "The server's certificate expired on " + TimeText(facts.validUntil) + " (UTC)";
    case ProblemNotYetValid:
        return "The server's certificate is not valid before " + TimeText(facts.validFrom) + " (UTC)";
    case ProblemIssuerExpired:
        return "A certificate that signed the server's certificate is out of its dates";
    case ProblemRevoked:
        return "The server's certificate has been revoked";
    case ProblemBadSignature:
        return "The signature on the server's certificate is not valid";
    case ProblemWrongUsage:
        return "The server's certificate is not meant for a server";
    case ProblemNotAnAuthority:
        return "The server's certificate is signed by a certificate that may not sign others";
    case ProblemNameExcluded:
        return "The server's certificate is signed under limits on names: the authority may not vouch for " +
               facts.host;
    case ProblemWeakKey:
        return WeakKeyText(facts.weakKey);
    case ProblemWeakSignature:
        return WhichCertificate(facts.weakSignature) + " is signed with " + facts.weakSignature.what +
               ", which can be forged";
    default: {
        char text[80];
        // The mask keeps the code to eight digits where unsigned long is wider than 32 bits; a
        // code of 5 shows as 0x00000005.
        snprintf(text, sizeof text, "The server's certificate failed the check (code 0x%08lX)",
                 facts.otherCode & 0xFFFFFFFFul);
        return text;
    }
    }
}

std::string CertificateBoxText(const CertificateFacts& facts)
{
    std::string server = facts.host + ", port " + std::to_string(facts.port);
    std::string out = "The certificate of the server " + server +
                      (facts.changed ? ", has changed since you trusted it, and the new one cannot be trusted:"
                                     : ", cannot be trusted:");
    out += LineEnd;
    // The lines come in the order of the enum's bits: problems of 0x18 gives the name mismatch
    // (8), then the expiry (16). ProblemOther has to stay the highest bit, since the loop stops
    // after it and would pass over a higher one.
    for (unsigned problem = 1; problem <= ProblemOther; problem <<= 1)
        if (facts.problems & problem)
            out += ProblemText(problem, facts) + LineEnd;
    out += LineEnd;
    out += "Subject: " + facts.subject + LineEnd;
    out += "Issuer: " + facts.issuer + LineEnd;
    out += "Valid from " + TimeText(facts.validFrom) + " to " + TimeText(facts.validUntil) + " (UTC)" + LineEnd;
    out += "SHA-256 fingerprint:";
    // Added apart from the label because two character arrays cannot be joined with +; here the
    // std::string on the right makes it work.
    out += LineEnd + FingerprintLines(facts.fingerprint) + LineEnd;
    out += LineEnd;
    out += "Trust this certificate for " + server + ", from now on? Yes trusts it; No cancels the connection.";
    out += " The trust holds for every port of " + facts.host + ".";
    if (!facts.refusalNote.empty())
        out += " " + facts.refusalNote;
    return out;
}
