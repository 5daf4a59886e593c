// tolvane.ini from any bytes: reading never runs past the file or a field,
// what was read is written as the 53 CR LF lines and the connection
// section, with valid modes, sign-in flags of 0 or 1 and a
// trusted-certificate table within its bounds, one entry per server and
// port, and that file reads back as the same records and protected forms,
// with its [SETUP] line and nothing refused, and writes the same text again.
#include "config/settings_file.h"
#include "fuzz/fuzz_check.h"

namespace {

struct Configuration {
    SettingsRecord settings;
    RecipientSlot book[RecipientSlotCount];
    ProtectedPasswords stored;
};

SettingsFileReading Read(const char* data, size_t size, Configuration& c)
{
    FileCursor file = {data, size, 0};
    SettingsFileReading reading = ReadSettingsFile(file, c.settings, c.book, c.stored);
    FUZZ_CHECK(file.pos <= size);
    return reading;
}

const char* TextFields(const SettingsRecord& s, int i)
{
    const char* fields[] = {s.SUBJECT,  s.YOURNAME, s.YOUREMAIL,    s.SMTPSERVER,  s.POPSERVER,
                            s.USERNAME, s.PASSWORD, s.SMTPUSERNAME, s.SMTPPASSWORD};
    return fields[i];
}

enum { TextFieldCount = 9 };

bool SameText(const char* a, const char* b)
{
    return strnlen(a, SettingsTextSize) < SettingsTextSize && strnlen(b, SettingsTextSize) < SettingsTextSize &&
           strcmp(a, b) == 0;
}

bool SameTrust(const TrustedCertificateTable& a, const TrustedCertificateTable& b)
{
    if (a.count != b.count) return false;
    for (int i = 0; i < a.count; ++i) {
        const TrustedCertificate& x = a.entries[i];
        const TrustedCertificate& y = b.entries[i];
        if (!SameText(x.host, y.host) || x.port != y.port || memcmp(x.fingerprint, y.fingerprint, FingerprintSize) != 0)
            return false;
    }
    return true;
}

void CheckTrust(const TrustedCertificateTable& table)
{
    FUZZ_CHECK(table.count >= 0 && table.count <= TrustedCertificateMax);
    for (int i = 0; i < table.count; ++i) {
        const TrustedCertificate& entry = table.entries[i];
        size_t length = strnlen(entry.host, TrustedHostSize);
        FUZZ_CHECK(length > 0 && length < TrustedHostSize);
        FUZZ_CHECK(entry.port != 0);
        FUZZ_CHECK(FindTrustedCertificate(table, entry.host, entry.port) == &entry);
    }
}

bool Same(const Configuration& a, const Configuration& b)
{
    for (int i = 0; i < TextFieldCount; ++i)
        if (!SameText(TextFields(a.settings, i), TextFields(b.settings, i))) return false;
    for (int slot = 0; slot < RecipientSlotCount; ++slot)
        if (!SameText(a.book[slot].name, b.book[slot].name) || !SameText(a.book[slot].address, b.book[slot].address))
            return false;
    const SettingsRecord& x = a.settings;
    const SettingsRecord& y = b.settings;
    return x.POPPORT == y.POPPORT && x.SMTPPORT == y.SMTPPORT && x.MINIMIZED == y.MINIMIZED &&
           x.POPCHECK == y.POPCHECK && x.USEPOPPORT == y.USEPOPPORT && x.USESMTPPORT == y.USESMTPPORT &&
           x.SNIFFPOP == y.SNIFFPOP && x.WINPOSX == y.WINPOSX && x.WINPOSY == y.WINPOSY && x.NONAG == y.NONAG &&
           x.SMTPSECURITY == y.SMTPSECURITY && x.POPSECURITY == y.POPSECURITY && x.SMTPAUTH == y.SMTPAUTH &&
           x.SMTPSAMELOGIN == y.SMTPSAMELOGIN && a.stored.pop == b.stored.pop && a.stored.smtp == b.stored.smtp &&
           SameTrust(x.TRUSTED, y.TRUSTED);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // As at start-up: the records hold their values before loading.
    Configuration first = {};
    Read(reinterpret_cast<const char*>(data), size, first);
    for (int i = 0; i < TextFieldCount; ++i) FUZZ_CHECK(strnlen(TextFields(first.settings, i), SettingsTextSize) < SettingsTextSize);
    CheckTrust(first.settings.TRUSTED);

    const std::string written = WriteSettingsText(first.settings, first.book, first.stored);
    FUZZ_CHECK(OnlyCrLfLineEnds(written));
    FUZZ_CHECK(CountOf(written, "\r\n") == 62 + (size_t)first.settings.TRUSTED.count);
    for (int32_t mode : {first.settings.SMTPSECURITY, first.settings.POPSECURITY})
        FUZZ_CHECK(mode == SecurityNone || mode == SecurityStartTls || mode == SecurityTls);
    for (int32_t flag : {first.settings.SMTPAUTH, first.settings.SMTPSAMELOGIN}) FUZZ_CHECK(flag == 0 || flag == 1);
    // Only the caller opens the protected forms; the scrambled line yields.
    FUZZ_CHECK(first.settings.SMTPPASSWORD[0] == 0);
    FUZZ_CHECK(first.stored.pop.empty() || first.settings.PASSWORD[0] == 0);
    FUZZ_CHECK(written.size() >= 4 && written.compare(written.size() - 4, 4, "\r\n\r\n") == 0);

    // Over other values, so that a field the written file does not set shows.
    Configuration second;
    memset(&second.settings, 0x5A, sizeof second.settings);
    memset(second.book, 0x5A, sizeof second.book);
    second.stored = {"stale", "stale"};
    for (RecipientSlot& slot : second.book) slot.name[SettingsTextSize - 1] = slot.address[SettingsTextSize - 1] = 0;
    SettingsFileReading reading = Read(written.data(), written.size(), second);
    FUZZ_CHECK(reading.setupFound && reading.refusedKeys.empty());
    FUZZ_CHECK(Same(first, second));
    FUZZ_CHECK(WriteSettingsText(second.settings, second.book, second.stored) == written);
    return 0;
}
