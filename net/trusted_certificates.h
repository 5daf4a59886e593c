// trusted.txt: the server certificates the user chose to trust although
// they failed the check, one per server and port.
//
//   TOLVANE TRUSTED CERTIFICATES 1
//   <port> <SHA-256 of the certificate, 64 hex digits> <server name as typed>
//
// Every line ends in CR LF; the name takes the rest of the line. A reader
// takes the lines up to the first one that is not sound; a text without the
// first line trusts nothing.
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

std::string WriteTrustedCertificates(const TrustedCertificateTable& table);
// The table holds what the sound lines before the first unsound one say.
void ReadTrustedCertificates(const std::string& text, TrustedCertificateTable& table);
// The entry of that server and port, the name compared without regard to
// case; null when there is none.
const TrustedCertificate* FindTrustedCertificate(const TrustedCertificateTable& table, const char* host,
                                                 unsigned short port);
// Puts the fingerprint in place of the server's entry, or adds one, newest
// last (dropping the oldest when the table is full). False, with the table
// unchanged, for what the file cannot hold: port 0, or a name that is
// empty, too long or holds control characters.
bool RememberCertificate(TrustedCertificateTable& table, const char* host, unsigned short port,
                         const unsigned char fingerprint[FingerprintSize]);
