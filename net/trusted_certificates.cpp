#include "net/trusted_certificates.h"
#include <cstring>

static const char TrustMark[] = "TOLVANE TRUSTED CERTIFICATES 1";
static const char LineEnd[] = "\r\n";
static const char HexDigits[] = "0123456789ABCDEF";

static char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// Host names are ASCII; the code page's letters are left as they are.
static bool SameHost(const char* a, const char* b)
{
    while (*a && LowerAscii(*a) == LowerAscii(*b)) {
        a++;
        b++;
    }
    return LowerAscii(*a) == LowerAscii(*b);
}

static bool StorableHost(const char* host, size_t length)
{
    if (length == 0 || length >= TrustedHostSize)
        return false;
    for (size_t i = 0; i < length; i++)
        if ((unsigned char)host[i] < 0x20 || host[i] == 0x7F)
            return false;
    return true;
}

std::string WriteTrustedCertificates(const TrustedCertificateTable& table)
{
    std::string out = std::string(TrustMark) + LineEnd;
    for (int i = 0; i < table.count; i++) {
        const TrustedCertificate& entry = table.entries[i];
        out += std::to_string(entry.port);
        out += ' ';
        for (unsigned char byte : entry.fingerprint) {
            out += HexDigits[byte >> 4];
            out += HexDigits[byte & 15];
        }
        out += ' ';
        out += entry.host;
        out += LineEnd;
    }
    return out;
}

static int HexValue(char c)
{
    const char* digit = c ? strchr(HexDigits, c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c) : nullptr;
    return digit ? (int)(digit - HexDigits) : -1;
}

// "<port> <fingerprint> <host>"; false when the line is not sound.
static bool ReadEntry(const std::string& line, TrustedCertificate& entry)
{
    size_t blank = line.find(' ');
    if (blank == 0 || blank > 5 || blank == std::string::npos)
        return false;
    unsigned long port = 0;
    for (size_t i = 0; i < blank; i++) {
        if (line[i] < '0' || line[i] > '9')
            return false;
        port = port * 10 + (unsigned long)(line[i] - '0');
    }
    size_t hex = blank + 1, hostStart = hex + 2 * FingerprintSize + 1;
    if (port == 0 || port > 65535 || line.size() < hostStart || line[hostStart - 1] != ' ')
        return false;
    for (int i = 0; i < FingerprintSize; i++) {
        int high = HexValue(line[hex + 2 * i]), low = HexValue(line[hex + 2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        entry.fingerprint[i] = (unsigned char)(high << 4 | low);
    }
    size_t length = line.size() - hostStart;
    if (!StorableHost(line.data() + hostStart, length))
        return false;
    memcpy(entry.host, line.data() + hostStart, length);
    entry.host[length] = 0;
    entry.port = (unsigned short)port;
    return true;
}

void ReadTrustedCertificates(const std::string& text, TrustedCertificateTable& table)
{
    table.count = 0;
    size_t pos = 0;
    for (bool first = true;; first = false) {
        size_t end = text.find(LineEnd, pos);
        if (end == std::string::npos)
            return;
        std::string line = text.substr(pos, end - pos);
        pos = end + 2;
        if (first) {
            if (line != TrustMark)
                return;
            continue;
        }
        TrustedCertificate entry;
        if (!ReadEntry(line, entry))
            return;
        // A server named twice keeps its later line, as a later trust would.
        RememberCertificate(table, entry.host, entry.port, entry.fingerprint);
    }
}

static int FindEntry(const TrustedCertificateTable& table, const char* host, unsigned short port)
{
    for (int i = 0; i < table.count; i++)
        if (table.entries[i].port == port && SameHost(table.entries[i].host, host))
            return i;
    return -1;
}

const TrustedCertificate* FindTrustedCertificate(const TrustedCertificateTable& table, const char* host,
                                                 unsigned short port)
{
    int i = FindEntry(table, host, port);
    return i < 0 ? nullptr : &table.entries[i];
}

bool RememberCertificate(TrustedCertificateTable& table, const char* host, unsigned short port,
                         const unsigned char fingerprint[FingerprintSize])
{
    size_t length = strnlen(host, TrustedHostSize);
    if (port == 0 || !StorableHost(host, length))
        return false;
    // The entry moves to the end, so the oldest trust is the first to go.
    int drop = FindEntry(table, host, port);
    if (drop < 0 && table.count == TrustedCertificateMax)
        drop = 0;
    if (drop >= 0) {
        memmove(&table.entries[drop], &table.entries[drop + 1],
                (size_t)(table.count - drop - 1) * sizeof table.entries[0]);
        table.count--;
    }
    TrustedCertificate& entry = table.entries[table.count++];
    memcpy(entry.host, host, length);
    entry.host[length] = 0;
    entry.port = port;
    memcpy(entry.fingerprint, fingerprint, FingerprintSize);
    return true;
}
