// The server certificates the user chose to trust although they failed the
// check. A trust is given for one certificate and server name, and holds
// for every port of that name; the port it was given at says which trust a
// changed certificate replaces. They are kept in tolvane.ini, one key line
// each, with the value
//
//   <port> <SHA-256 of the certificate, 64 hex digits> <server name as typed>
//
// where the name takes the rest of the line.
#pragma once
#include <string>

enum {
    TrustedCertificateMax = 64,
    TrustedHostSize = 80,  // as the server name fields hold
    FingerprintSize = 32,
};

struct TrustedCertificate {
    char host[TrustedHostSize];
    unsigned short port;
    unsigned char fingerprint[FingerprintSize];
};

// Oldest first.
struct TrustedCertificateTable {
    int count;
    TrustedCertificate entries[TrustedCertificateMax];
};

// The value of an entry's line, without its line end.
std::string TrustedCertificateText(const TrustedCertificate& entry);
// False, with entry unspecified, when the text is not a sound value.
bool ReadTrustedCertificate(const char* text, TrustedCertificate& entry);
// The entry of that server and port, the name compared without regard to
// case; null when there is none.
const TrustedCertificate* FindTrustedCertificate(const TrustedCertificateTable& table, const char* host,
                                                 unsigned short port);
// Whether that certificate is trusted for the server name, at any port.
bool CertificateTrustedFor(const TrustedCertificateTable& table, const char* host,
                           const unsigned char fingerprint[FingerprintSize]);
// Puts the fingerprint in place of the entry of the server and port, and
// of one for the same certificate and name at another port, or adds one,
// newest last (dropping the oldest when the table is full). False, with the table
// unchanged, for what the file cannot hold: port 0, or a name that is
// empty, too long or holds control characters.
bool RememberCertificate(TrustedCertificateTable& table, const char* host, unsigned short port,
                         const unsigned char fingerprint[FingerprintSize]);
// Drops the server's entry if it still trusts that same certificate; a
// certificate trusted for it since stays.
void ForgetCertificate(TrustedCertificateTable& table, const TrustedCertificate& entry);
