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
    ProblemOther = 1 << 10,          // the system's code says what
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
    bool changed;  // another certificate was trusted for this server and port
};

std::string CertificateBoxText(const CertificateFacts& facts);
// Count bytes of a fingerprint from the byte from on, as "AB:CD:...", the
// way openssl prints it.
std::string FingerprintText(const unsigned char fingerprint[FingerprintSize], int from, int count);
