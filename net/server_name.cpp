#include "net/server_name.h"
#include <cstring>

typedef std::vector<unsigned char> Bytes;

static bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

static int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Dotted decimal, four parts of 0 to 255. A leading zero would be octal to
// the resolver, so such a text is no address this rule reads.
static bool ParseIpv4(const std::string& text, Bytes& out)
{
    Bytes bytes;
    size_t i = 0;
    while (bytes.size() < 4) {
        size_t start = i;
        unsigned value = 0;
        while (i < text.size() && IsDigit(text[i]) && i - start < 3)
            value = value * 10 + (text[i++] - '0');
        size_t digits = i - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0'))
            return false;
        bytes.push_back((unsigned char)value);
        if (bytes.size() < 4 && (i >= text.size() || text[i++] != '.'))
            return false;
    }
    if (i != text.size())
        return false;
    out.insert(out.end(), bytes.begin(), bytes.end());
    return true;
}

// Groups of one to four hex digits, "::" once for a run of zero groups,
// and the last 32 bits in dotted decimal if wanted.
static bool ParseIpv6(const std::string& text, Bytes& out)
{
    Bytes head, tail;
    bool compressed = false;
    size_t i = 0;
    if (text.compare(0, 2, "::") == 0) {
        compressed = true;
        i = 2;
    }
    while (i < text.size()) {
        Bytes& groups = compressed ? tail : head;
        size_t start = i;
        unsigned value = 0;
        while (i < text.size() && HexValue(text[i]) >= 0 && i - start < 4)
            value = value * 16 + HexValue(text[i++]);
        if (i < text.size() && text[i] == '.') {
            if (!ParseIpv4(text.substr(start), groups))
                return false;
            i = text.size();
            break;
        }
        if (i == start)
            return false;
        groups.push_back((unsigned char)(value >> 8));
        groups.push_back((unsigned char)value);
        if (i == text.size())
            break;
        if (text[i++] != ':')
            return false;
        if (i < text.size() && text[i] == ':') {
            if (compressed)
                return false;
            compressed = true;
            i++;
        } else if (i == text.size()) {
            return false;
        }
    }
    size_t given = head.size() + tail.size();
    if (given > 16 || (compressed ? given == 16 : given != 16))
        return false;
    out = head;
    out.resize(16 - tail.size(), 0);
    out.insert(out.end(), tail.begin(), tail.end());
    return true;
}

// A DNS name's top label is never numeric, so a name whose last label
// starts with a digit is taken for an address, and one that does not read
// as one matches nothing.
bool IsAddressName(const char* host)
{
    if (strchr(host, ':'))
        return true;
    std::string name = host;
    if (!name.empty() && name[name.size() - 1] == '.')
        name.erase(name.size() - 1);
    size_t lastDot = name.rfind('.');
    size_t last = lastDot == std::string::npos ? 0 : lastDot + 1;
    return last < name.size() && IsDigit(name[last]);
}

static bool AddressMatches(const char* host, const CertificateNames& names)
{
    Bytes address;
    std::string text = host;
    if (!(strchr(host, ':') ? ParseIpv6(text, address) : ParseIpv4(text, address)))
        return false;
    for (const Bytes& named : names.addresses)
        if (named == address)
            return true;
    return false;
}

static char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

static bool SameText(const char* a, const char* b, size_t length)
{
    for (size_t i = 0; i < length; i++)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// Labels all non-empty; the wildcard, if any, only as the whole first one,
// with at least two labels after it.
static bool WellFormedPattern(const std::string& name)
{
    if (name.empty() || name.find('\0') != std::string::npos || name.find("..") != std::string::npos ||
        name[0] == '.' || name[name.size() - 1] == '.')
        return false;
    size_t star = name.find('*');
    if (star == std::string::npos)
        return true;
    if (star != 0 || name.size() < 2 || name[1] != '.' || name.find('*', 1) != std::string::npos)
        return false;
    return name.find('.', 2) != std::string::npos;
}

static bool DnsNameMatches(const std::string& host, const std::string& name)
{
    if (!WellFormedPattern(name))
        return false;
    if (name[0] != '*')
        return name.size() == host.size() && SameText(name.c_str(), host.c_str(), host.size());
    size_t firstDot = host.find('.');
    if (firstDot == std::string::npos || firstDot == 0)
        return false;
    std::string rest = host.substr(firstDot), suffix = name.substr(1);
    return rest.size() == suffix.size() && SameText(rest.c_str(), suffix.c_str(), rest.size());
}

static bool DnsHostMatches(const char* host, const CertificateNames& names)
{
    // "name." is the same name written absolute.
    std::string name = host;
    if (!name.empty() && name[name.size() - 1] == '.')
        name.erase(name.size() - 1);
    if (name.empty() || name.find('*') != std::string::npos || !WellFormedPattern(name))
        return false;
    for (const std::string& named : names.dnsNames)
        if (DnsNameMatches(name, named))
            return true;
    return names.dnsNames.empty() && DnsNameMatches(name, names.commonName);
}

bool ServerNameMatches(const char* host, const CertificateNames& names)
{
    return IsAddressName(host) ? AddressMatches(host, names) : DnsHostMatches(host, names);
}
