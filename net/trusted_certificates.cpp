/*
 * Holds a bounded table of certificate fingerprints by host and port, and turns one entry into a
 * line of text and back. Lookups scan the first count entries: one kind matches host and port, the
 * other host and fingerprint at any port. Adding an entry first drops those it replaces and then
 * appends, so position in the array is age. The caller owns the table, and nothing here saves it.
 */
#include "net/trusted_certificates.h"
#include <cstring>

static const char HexDigits[] = "0123456789ABCDEF";

// Enough for 65535. A sixth digit is refused before it is added, so the sum stays at 99999 or less
// and cannot overflow.
enum { PortDigitsMax = 5 };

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
    // The loop stops at the first difference or at the end of a, so this holds only when both
    // names end together: "Mail" against "mail2" compares NUL with '2' and fails.
    return LowerAscii(*a) == LowerAscii(*b);
}

static bool StorableHost(const char* host, size_t length)
{
    // Callers measure with strnlen up to TrustedHostSize, so a name without a NUL in 80 bytes
    // arrives as 80 and is refused. The longest kept is 79, which leaves room for the NUL.
    if (length == 0 || length >= TrustedHostSize)
        return false;
    // A line break in the name would split the entry's line in the file. The cast lets bytes from
    // 0x80 up pass where char is signed.
    for (size_t i = 0; i < length; i++)
        if ((unsigned char)host[i] < 0x20 || host[i] == 0x7F)
            return false;
    return true;
}

std::string TrustedCertificateText(const TrustedCertificate& entry)
{
    std::string out = std::to_string(entry.port);
    out += ' ';
    for (unsigned char byte : entry.fingerprint) {
        out += HexDigits[byte >> 4];
        out += HexDigits[byte & 15];
    }
    out += ' ';
    out.append(entry.host, strnlen(entry.host, TrustedHostSize - 1));
    return out;
}

static int HexValue(char c)
{
    // strchr also finds the string's own NUL, which would read as digit 16, so NUL is ruled out
    // first. Lower-case digits are raised because HexDigits holds capitals only.
    const char* digit = c ? strchr(HexDigits, c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c) : nullptr;
    return digit ? (int)(digit - HexDigits) : -1;
}

bool ReadTrustedCertificate(const char* text, TrustedCertificate& entry)
{
    unsigned long port = 0;
    size_t digits = 0;
    for (; text[digits] >= '0' && text[digits] <= '9'; digits++) {
        if (digits == PortDigitsMax)
            return false;
        port = port * 10 + (unsigned long)(text[digits] - '0');
    }
    if (digits == 0 || text[digits] != ' ' || port == 0 || port > 65535)
        return false;
    const char* hex = text + digits + 1;
    for (int i = 0; i < FingerprintSize; i++) {
        // A NUL among the digits is not a hex digit, so nothing is read past it.
        int high = HexValue(hex[2 * i]);
        int low = high < 0 ? -1 : HexValue(hex[2 * i + 1]);
        if (low < 0)
            return false;
        entry.fingerprint[i] = (unsigned char)(high << 4 | low);
    }
    if (hex[2 * FingerprintSize] != ' ')
        return false;
    const char* host = hex + 2 * FingerprintSize + 1;
    size_t length = strnlen(host, TrustedHostSize);
    if (!StorableHost(host, length))
        return false;
    memcpy(entry.host, host, length);
    entry.host[length] = 0;
    entry.port = (unsigned short)port;
    return true;
}

static int FindEntry(const TrustedCertificateTable& table, const char* host, unsigned short port)
{
    for (int i = 0; i < table.count; i++)
        if (table.entries[i].port == port && SameHost(table.entries[i].host, host))
            return i;
    return -1;
}

static void DropEntry(TrustedCertificateTable& table, int drop)
{
    // The ranges overlap, hence memmove. With 5 entries and drop 1, the 3 entries after it move
    // down one place, keeping their order; dropping the last moves nothing.
    memmove(&table.entries[drop], &table.entries[drop + 1], (size_t)(table.count - drop - 1) * sizeof table.entries[0]);
    table.count--;
}

const TrustedCertificate* FindTrustedCertificate(const TrustedCertificateTable& table, const char* host,
                                                 unsigned short port)
{
    int i = FindEntry(table, host, port);
    // The pointer leads into the table itself, so it holds only until an entry is added or
    // dropped.
    return i < 0 ? nullptr : &table.entries[i];
}

static int FindCertificate(const TrustedCertificateTable& table, const char* host,
                           const unsigned char fingerprint[FingerprintSize])
{
    for (int i = 0; i < table.count; i++)
        if (memcmp(table.entries[i].fingerprint, fingerprint, FingerprintSize) == 0 &&
            SameHost(table.entries[i].host, host))
            return i;
    return -1;
}

bool CertificateTrustedFor(const TrustedCertificateTable& table, const char* host,
                           const unsigned char fingerprint[FingerprintSize])
{
    return FindCertificate(table, host, fingerprint) >= 0;
}

bool RememberCertificate(TrustedCertificateTable& table, const char* host, unsigned short port,
                         const unsigned char fingerprint[FingerprintSize])
{
    size_t length = strnlen(host, TrustedHostSize);
    // Checked before anything is dropped, so that a refusal leaves the table as it was.
    if (port == 0 || !StorableHost(host, length))
        return false;
    // An older file may hold one certificate of a name once per port: one
    // entry is kept.
    int same = FindCertificate(table, host, fingerprint);
    if (same >= 0)
        DropEntry(table, same);
    // The entry moves to the end, so the oldest trust is the first to go.
    int drop = FindEntry(table, host, port);
    // Searched again after the first drop, because that shifts the indexes. The oldest gives way
    // only if the table is still full and nothing is being replaced, so the append below always
    // has a free place.
    if (drop < 0 && table.count == TrustedCertificateMax)
        drop = 0;
    if (drop >= 0)
        DropEntry(table, drop);
    TrustedCertificate& entry = table.entries[table.count++];
    memcpy(entry.host, host, length);
    entry.host[length] = 0;
    entry.port = port;
    memcpy(entry.fingerprint, fingerprint, FingerprintSize);
    return true;
}

void ForgetCertificate(TrustedCertificateTable& table, const TrustedCertificate& entry)
{
    // If the same certificate has since been remembered at another port, the old port finds
    // nothing and that trust stays.
    int i = FindEntry(table, entry.host, entry.port);
    if (i >= 0 && memcmp(table.entries[i].fingerprint, entry.fingerprint, FingerprintSize) == 0)
        DropEntry(table, i);
}
