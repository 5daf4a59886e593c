// The words of the one box that says why a server's certificate failed its
// check and asks whether to trust it.
#pragma once
#include <string>
#include "net/trusted_certificates.h"

// What is wrong with a certificate; any number of them at once.
enum CertificateProblem {
    ProblemUnknownIssuer = 1 << 0,   // its chain ends in a root this computer does not trust
    ProblemSelfSigned = 1 << 1,      // signed by itself, not by an authority
    ProblemIssuerMissing = 1 << 2,   // the certificate that signed it is not at hand
    ProblemNameMismatch = 1 << 3,    // not for the server's name as typed
    ProblemExpired = 1 << 4,
    ProblemNotYetValid = 1 << 5,
    ProblemIssuerExpired = 1 << 6,   // one that signed it is out of its dates
    ProblemRevoked = 1 << 7,
    ProblemBadSignature = 1 << 8,
    ProblemWrongUsage = 1 << 9,      // not meant for a server
    ProblemNotAnAuthority = 1 << 10, // signed by a certificate that may not sign others
    ProblemNameExcluded = 1 << 11,   // the authority's name limits leave the server out
    ProblemWeakKey = 1 << 12,        // a key under the program's own floor
    ProblemWeakSignature = 1 << 13,  // signed with MD5 or SHA-1
    ProblemOther = 1 << 14,          // the system's code says what
};

// A certificate of the chain below the program's floor: the server's own
// (depth 0) or one that signed it.
struct CertificateWeakness {
    int depth;
    const char* what;  // "RSA", "EC", ... for a key; "SHA-1", "MD5" for a signature
    unsigned bits;     // a key's size, and the floor it misses
    unsigned floor;
};

// A moment in UTC.
struct CertificateTime {
    int year, month, day, hour, minute;
};

struct CertificateFacts {
    std::string host;  // the server's name as typed
    unsigned short port;
    std::string subject;
    std::string issuer;
    CertificateTime validFrom;
    CertificateTime validUntil;
    unsigned char fingerprint[FingerprintSize];  // SHA-256 of the certificate
    unsigned problems;                           // CertificateProblem bits
    unsigned long otherCode;                     // with ProblemOther
    std::string names;                           // with ProblemNameMismatch: those it is for, if known
    CertificateWeakness weakKey;                 // with ProblemWeakKey
    CertificateWeakness weakSignature;           // with ProblemWeakSignature
    bool changed;  // another certificate was trusted for this server and port
    std::string refusalNote;  // what No does besides, as a sentence of its own; may be empty
};

std::string CertificateBoxText(const CertificateFacts& facts);
// Count bytes of a fingerprint from the byte from on, as "AB:CD:...", the
// way openssl prints it.
std::string FingerprintText(const unsigned char fingerprint[FingerprintSize], int from, int count);
