// The program's own rule for whether a certificate names the server, held
// beside the system's, which under Wine takes a wildcard or a common name
// for an address and never an address itself.
#pragma once
#include <string>
#include <vector>

struct CertificateNames {
    std::vector<std::string> dnsNames;                  // the subject's alternative DNS names
    std::vector<std::vector<unsigned char>> addresses;  // its alternative IP addresses, 4 or 16 bytes
    std::string commonName;                             // the subject's common name, "" for none
};

// True when host is an address (IPv4 or IPv6) rather than a DNS name.
bool IsAddressName(const char* host);
// An address is named only by an IP address of the same bytes. A DNS name
// is named by a DNS name equal to it in any case, or by "*." and at least
// two labels that follow its own left-most label; the common name counts
// only on a certificate with no DNS name.
bool ServerNameMatches(const char* host, const CertificateNames& names);
