// trusted.txt from any bytes: the table stays within its bounds and holds
// only what the file can hold, what was read is written as the mark and one
// CR LF line per entry, and that text reads back as the same table.
#include "fuzz/fuzz_check.h"
#include "net/trusted_certificates.h"

namespace {

bool Same(const TrustedCertificateTable& a, const TrustedCertificateTable& b)
{
    if (a.count != b.count) return false;
    for (int i = 0; i < a.count; ++i) {
        const TrustedCertificate& x = a.entries[i];
        const TrustedCertificate& y = b.entries[i];
        if (strcmp(x.host, y.host) != 0 || x.port != y.port ||
            memcmp(x.fingerprint, y.fingerprint, FingerprintSize) != 0)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TrustedCertificateTable first, second;
    ReadTrustedCertificates(std::string(reinterpret_cast<const char*>(data), size), first);
    FUZZ_CHECK(first.count >= 0 && first.count <= TrustedCertificateMax);
    for (int i = 0; i < first.count; ++i) {
        const TrustedCertificate& entry = first.entries[i];
        size_t length = strnlen(entry.host, TrustedHostSize);
        FUZZ_CHECK(length > 0 && length < TrustedHostSize);
        FUZZ_CHECK(entry.port != 0);
        // One entry per server and port.
        for (int j = 0; j < i; ++j)
            FUZZ_CHECK(FindTrustedCertificate(first, entry.host, entry.port) != &first.entries[j]);
    }

    const std::string written = WriteTrustedCertificates(first);
    FUZZ_CHECK(OnlyCrLfLineEnds(written));
    FUZZ_CHECK(CountOf(written, "\r\n") == (size_t)first.count + 1);
    ReadTrustedCertificates(written, second);
    FUZZ_CHECK(Same(first, second));
    FUZZ_CHECK(WriteTrustedCertificates(second) == written);
    return 0;
}
