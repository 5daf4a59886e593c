// A server name against a certificate's names, any bytes: the first line is
// the server, the second the common name, each further line a DNS name or,
// after "@", the bytes of an IP address.
#include "fuzz/fuzz_check.h"
#include "net/server_name.h"

namespace {

std::vector<std::string> Lines(const uint8_t* data, size_t size)
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += (char)data[i];
    }
    return lines;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> lines = Lines(data, size);
    const std::string host = lines[0].c_str();
    CertificateNames names;
    if (lines.size() > 1) names.commonName = lines[1];
    for (size_t i = 2; i < lines.size(); i++) {
        if (!lines[i].empty() && lines[i][0] == '@')
            names.addresses.emplace_back(lines[i].begin() + 1, lines[i].end());
        else
            names.dnsNames.push_back(lines[i]);
    }
    bool matches = ServerNameMatches(host.c_str(), names);

    // Case never matters.
    FUZZ_CHECK(ServerNameMatches(Upper(host).c_str(), names) == matches);
    // An address is never named by a DNS name or the common name.
    if (IsAddressName(host.c_str())) {
        CertificateNames addressesOnly = names;
        addressesOnly.dnsNames.clear();
        addressesOnly.commonName.clear();
        FUZZ_CHECK(ServerNameMatches(host.c_str(), addressesOnly) == matches);
    }
    // A wildcard is never the server's own name.
    if (host.find('*') != std::string::npos) FUZZ_CHECK(!matches);
    // One more address never takes a match away.
    CertificateNames more = names;
    more.addresses.push_back(std::vector<unsigned char>(4, 0));
    FUZZ_CHECK(!matches || ServerNameMatches(host.c_str(), more));
    return 0;
}
