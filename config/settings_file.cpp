// tolvane.ini: the positional reader, the keyed reader of the connection
// section, the writer, the number rule and the password scramble.
#include "config/settings_file.h"

#include <cstdio>
#include <cstring>

SettingsRecord Settings;
RecipientSlot RecipientBook[RecipientSlotCount];

enum {
    EndOfFile = -1,
    PasswordAddend = 40,
    PasswordEscape = 27,
    PasswordEscapeShift = 64,
    StoredPasswordSize = 2 * SettingsTextSize,
    // Connection values may be longer than the 79 characters of a field
    // (an encrypted password in base64 needs several hundred).
    ConnectionValueSize = 1024
};

// Read by key, not by position, so that values can be added to it and a
// file of an older or newer version still reads: unknown keys are passed
// over, a missing key leaves its value to the port rule, and a repeated
// key's last line stands.
static const char ConnectionSection[] = "CONNECTIONS";
static const struct ConnectionMode {
    const char* key;
    int32_t SettingsRecord::*field;
    uint16_t (*portInUse)(const SettingsRecord&);
} ConnectionModes[] = {
    {"SMTPSECURITY", &SettingsRecord::SMTPSECURITY, SmtpPortInUse},
    {"POPSECURITY", &SettingsRecord::POPSECURITY, PopPortInUse},
};
enum { ConnectionModeCount = sizeof ConnectionModes / sizeof ConnectionModes[0] };
// Yes/no values, 0 or 1 in the record whatever number the file gives, and
// what a file without them means.
static const struct ConnectionFlag {
    const char* key;
    int32_t SettingsRecord::*field;
    int32_t unset;
} ConnectionFlags[] = {
    {"SMTPAUTH", &SettingsRecord::SMTPAUTH, 0},
    {"SMTPSAMELOGIN", &SettingsRecord::SMTPSAMELOGIN, 1},
};
static const char SmtpUserKey[] = "SMTPUSERNAME";
static const struct ProtectedKey {
    const char* key;
    std::string ProtectedPasswords::*text;
} ProtectedKeys[] = {
    {"POPPASSWORD", &ProtectedPasswords::pop},
    {"SMTPPASSWORD", &ProtectedPasswords::smtp},
};
// One line per trusted certificate; an unsound one is passed over like an
// unknown key.
static const char TrustedKey[] = "TRUSTED";

static int ReadByte(FileCursor& file)
{
    if (file.pos >= file.size) return EndOfFile;
    return static_cast<unsigned char>(file.data[file.pos++]);
}

// Headers are only ever written at the start of a line, so a "[" inside a
// value (a subject, a scrambled password) is never taken for one.
static bool AtLineStart(const FileCursor& file)
{
    return file.pos == 0 || (file.pos <= file.size && file.data[file.pos - 1] == '\n');
}

static void CopyText(char* target, size_t targetSize, const char* source)
{
    size_t length = strnlen(source, targetSize - 1);
    memcpy(target, source, length);
    target[length] = 0;
}

// Reads up to and including the next header "[" at a line start.
static bool SkipToHeaderStart(FileCursor& file)
{
    for (;;) {
        bool lineStart = AtLineStart(file);
        int c = ReadByte(file);
        if (c == EndOfFile) return false;
        if (c == '[' && lineStart) return true;
    }
}

bool FindSection(FileCursor& file, const char* name)
{
    size_t nameLength = strlen(name);
    for (;;) {
        if (!SkipToHeaderStart(file)) return false;
        char collected[SettingsTextSize];
        size_t length = 0;
        bool tooLong = false;
        int c;
        while ((c = ReadByte(file)) != ']') {
            if (c == EndOfFile) return false;
            if (length < SettingsTextSize - 1)
                collected[length++] = static_cast<char>(c);
            else
                tooLong = true;
        }
        if (!tooLong && length == nameLength && memcmp(collected, name, length) == 0) return true;
    }
}

// The value of the next key line into a buffer of valueSize bytes; a longer
// value is cut and the rest of its line consumed.
static void ReadValue(FileCursor& file, char* value, size_t valueSize)
{
    value[0] = 0;
    int c;
    do {
        c = ReadByte(file);
        if (c == EndOfFile) return;
    } while (c != '\n');
    for (;;) {
        bool lineStart = AtLineStart(file);
        c = ReadByte(file);
        if (c == EndOfFile) return;
        if (c == '=') break;
        if (c == '[' && lineStart) return;
    }
    size_t length = 0;
    while ((c = ReadByte(file)) != '\r') {
        if (c == EndOfFile) {
            value[0] = 0;  // a value is only complete with its line end
            return;
        }
        if (c == '\n') {
            // A bare LF ends the value as it ends a line everywhere else;
            // left unread, it is the line end the next read skips to, so
            // the line after it is read as a line of its own.
            --file.pos;
            break;
        }
        if (length < valueSize - 1) value[length++] = static_cast<char>(c);
    }
    value[length] = 0;
}

void ReadNextValue(FileCursor& file, char value[SettingsTextSize])
{
    ReadValue(file, value, SettingsTextSize);
}

int32_t ReadNumber(const char* text)
{
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n' || *text == '\v' || *text == '\f')
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

static void ReadTextField(FileCursor& file, char field[SettingsTextSize])
{
    char value[SettingsTextSize];
    ReadNextValue(file, value);
    CopyText(field, SettingsTextSize, value);
}

static int32_t ReadNumberField(FileCursor& file)
{
    char value[SettingsTextSize];
    ReadNextValue(file, value);
    return ReadNumber(value);
}

static void ReadSetupSection(FileCursor& file, SettingsRecord& settings)
{
    ReadTextField(file, settings.SUBJECT);
    ReadTextField(file, settings.YOURNAME);
    ReadTextField(file, settings.YOUREMAIL);
    ReadTextField(file, settings.SMTPSERVER);
    ReadTextField(file, settings.POPSERVER);
    ReadTextField(file, settings.USERNAME);
    // The stored password may be up to twice as long as the password.
    char stored[StoredPasswordSize];
    ReadValue(file, stored, sizeof stored);
    UnscramblePassword(stored, settings.PASSWORD);
    settings.POPPORT = static_cast<uint16_t>(ReadNumberField(file));
    settings.SMTPPORT = static_cast<uint16_t>(ReadNumberField(file));
    settings.MINIMIZED = ReadNumberField(file);
    settings.POPCHECK = ReadNumberField(file);
    settings.USEPOPPORT = ReadNumberField(file);
    settings.USESMTPPORT = ReadNumberField(file);
    settings.SNIFFPOP = ReadNumberField(file);
}

// The next key line of the section into key and value, cut to their
// buffers; false at the next header or the end of the file. A line without
// "=" gives an empty key, and a last line without its line end is not
// read, as in the positional sections.
static bool ReadKeyLine(FileCursor& file, char key[SettingsTextSize], char value[ConnectionValueSize])
{
    int c;
    do {
        c = ReadByte(file);
        if (c == EndOfFile) return false;
    } while (c != '\n');
    if (file.pos < file.size && file.data[file.pos] == '[') return false;
    char* target = key;
    size_t targetSize = SettingsTextSize;
    size_t length = 0;
    key[0] = value[0] = 0;
    while ((c = ReadByte(file)) != '\r' && c != '\n') {
        if (c == EndOfFile) return false;
        if (c == '=' && target == key) {
            key[length] = 0;
            target = value;
            targetSize = ConnectionValueSize;
            length = 0;
        } else if (length < targetSize - 1) {
            target[length++] = static_cast<char>(c);
        }
    }
    if (c == '\n') --file.pos;  // the line end the next read skips to
    target[length] = 0;
    if (target == key) key[0] = 0;
    return true;
}

static bool ValidSecurity(int32_t mode)
{
    return mode == SecurityNone || mode == SecurityStartTls || mode == SecurityTls;
}

// The values read by key that are not modes, each a line of its own.
static void ReadSignInValue(const char* key, const char* value, SettingsRecord& settings, ProtectedPasswords& stored)
{
    for (const ConnectionFlag& flag : ConnectionFlags)
        if (strcmp(key, flag.key) == 0) settings.*flag.field = ReadNumber(value) != 0 ? 1 : 0;
    if (strcmp(key, SmtpUserKey) == 0) CopyText(settings.SMTPUSERNAME, SettingsTextSize, value);
    for (const ProtectedKey& entry : ProtectedKeys)
        if (strcmp(key, entry.key) == 0) stored.*entry.text = value;
}

static void ReadConnectionSection(FileCursor& file, bool found[ConnectionModeCount], SettingsRecord& settings,
                                  ProtectedPasswords& stored)
{
    char key[SettingsTextSize];
    char value[ConnectionValueSize];
    while (ReadKeyLine(file, key, value)) {
        ReadSignInValue(key, value, settings, stored);
        TrustedCertificate entry;
        // A server named twice keeps its later line, as a later trust
        // would; past the table's size the oldest lines give way.
        if (strcmp(key, TrustedKey) == 0 && ReadTrustedCertificate(value, entry))
            RememberCertificate(settings.TRUSTED, entry.host, entry.port, entry.fingerprint);
        for (int i = 0; i < ConnectionModeCount; ++i) {
            if (strcmp(key, ConnectionModes[i].key) != 0) continue;
            int32_t mode = ReadNumber(value);
            found[i] = ValidSecurity(mode);
            if (found[i]) settings.*ConnectionModes[i].field = mode;
        }
    }
}

// What a file written before the connection modes meant: plain text,
// except on the ports that only ever speak TLS.
static int32_t SecurityOfOldFile(uint16_t port)
{
    int32_t mode;
    return SecurityForPort(port, mode) && mode == SecurityTls ? SecurityTls : SecurityNone;
}

uint16_t SmtpPortInUse(const SettingsRecord& settings)
{
    return settings.USESMTPPORT ? settings.SMTPPORT : uint16_t(StandardSmtpPort);
}

uint16_t PopPortInUse(const SettingsRecord& settings)
{
    return settings.USEPOPPORT ? settings.POPPORT : uint16_t(StandardPopPort);
}

bool SecurityForPort(uint16_t port, int32_t& mode)
{
    static const struct {
        uint16_t port;
        int32_t mode;
    } known[] = {{465, SecurityTls}, {995, SecurityTls}, {25, SecurityStartTls}, {587, SecurityStartTls},
                 {110, SecurityStartTls}};
    for (const auto& k : known) {
        if (k.port == port) {
            mode = k.mode;
            return true;
        }
    }
    return false;
}

// Before the connection section is read: what a file without its keys
// means.
static void ClearSignIn(SettingsRecord& settings, ProtectedPasswords& stored)
{
    for (const ConnectionFlag& flag : ConnectionFlags) settings.*flag.field = flag.unset;
    settings.SMTPUSERNAME[0] = 0;
    memset(settings.SMTPPASSWORD, 0, sizeof settings.SMTPPASSWORD);
    stored = ProtectedPasswords();
}

void ReadSettingsFile(FileCursor& file, SettingsRecord& settings, RecipientSlot book[RecipientSlotCount],
                      ProtectedPasswords& stored)
{
    file.pos = 0;
    if (FindSection(file, "SETUP")) ReadSetupSection(file, settings);
    file.pos = 0;
    if (FindSection(file, "RECIPIENTS")) {
        for (int slot = 0; slot < RecipientSlotCount; ++slot) {
            ReadTextField(file, book[slot].name);
            ReadTextField(file, book[slot].address);
        }
    }
    file.pos = 0;
    if (FindSection(file, "INIT")) {
        settings.WINPOSX = ReadNumberField(file);
        settings.WINPOSY = ReadNumberField(file);
        settings.NONAG = ReadNumberField(file);
    }
    file.pos = 0;
    bool found[ConnectionModeCount] = {};
    // The file is the whole of what is trusted.
    settings.TRUSTED.count = 0;
    ClearSignIn(settings, stored);
    if (FindSection(file, ConnectionSection)) ReadConnectionSection(file, found, settings, stored);
    for (int i = 0; i < ConnectionModeCount; ++i)
        if (!found[i]) settings.*ConnectionModes[i].field = SecurityOfOldFile(ConnectionModes[i].portInUse(settings));
    // The protected form wins over the scrambled line, even where it cannot
    // be opened: then the password is asked for again.
    if (!stored.pop.empty()) memset(settings.PASSWORD, 0, sizeof settings.PASSWORD);
}

static void AppendLine(std::string& out, const char* text)
{
    out += text;
    out += "\r\n";
}

static void AppendKeyLine(std::string& out, const char* key, const char* value, size_t valueSize)
{
    out += key;
    out += '=';
    out.append(value, strnlen(value, valueSize));
    out += "\r\n";
}

static void AppendTextLine(std::string& out, const char* key, const char field[SettingsTextSize])
{
    AppendKeyLine(out, key, field, SettingsTextSize - 1);
}

static void AppendNumberLine(std::string& out, const char* key, int32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%ld", static_cast<long>(value));
    AppendKeyLine(out, key, text, sizeof text);
}

static void AppendPortLine(std::string& out, const char* key, uint16_t port)
{
    char text[8];
    snprintf(text, sizeof text, "%u", static_cast<unsigned>(port));
    AppendKeyLine(out, key, text, sizeof text);
}

std::string WriteSettingsText(const SettingsRecord& settings, const RecipientSlot book[RecipientSlotCount],
                              const ProtectedPasswords& stored)
{
    std::string out;
    AppendLine(out, "[SETUP]");
    AppendTextLine(out, "SUBJECT", settings.SUBJECT);
    AppendTextLine(out, "YOURNAME", settings.YOURNAME);
    AppendTextLine(out, "YOUREMAIL", settings.YOUREMAIL);
    AppendTextLine(out, "SMTPSERVER", settings.SMTPSERVER);
    AppendTextLine(out, "POPSERVER", settings.POPSERVER);
    AppendTextLine(out, "USERNAME", settings.USERNAME);
    // The line stays where readers of the older file look for it, empty
    // once the password has its protected form.
    char scrambled[StoredPasswordSize] = "";
    if (stored.pop.empty()) ScramblePassword(settings.PASSWORD, scrambled);
    AppendKeyLine(out, "PASSWORD", scrambled, sizeof scrambled - 1);
    AppendPortLine(out, "POPPORT", settings.POPPORT);
    AppendPortLine(out, "SMTPPORT", settings.SMTPPORT);
    AppendNumberLine(out, "MINIMIZED", settings.MINIMIZED);
    AppendNumberLine(out, "POPCHECK", settings.POPCHECK);
    // The use-port flags go under the port keys again: readers go by position.
    AppendNumberLine(out, "POPPORT", settings.USEPOPPORT);
    AppendNumberLine(out, "SMTPPORT", settings.USESMTPPORT);
    AppendNumberLine(out, "SNIFFPOP", settings.SNIFFPOP);
    AppendLine(out, "");
    AppendLine(out, "[RECIPIENTS]");
    for (int slot = 0; slot < RecipientSlotCount; ++slot) {
        char key[16];
        snprintf(key, sizeof key, "NAME%d", slot + 1);
        AppendTextLine(out, key, book[slot].name);
        snprintf(key, sizeof key, "RECIPIENT%d", slot + 1);
        AppendTextLine(out, key, book[slot].address);
    }
    AppendLine(out, "");
    AppendLine(out, "[INIT]");
    AppendNumberLine(out, "WINPOSX", settings.WINPOSX);
    AppendNumberLine(out, "WINPOSY", settings.WINPOSY);
    AppendNumberLine(out, "NONAG", settings.NONAG);
    AppendLine(out, "");
    // Everything above is the file as it has always been; new values go
    // below, where readers of the older file never look.
    out += '[';
    out += ConnectionSection;
    AppendLine(out, "]");
    for (const ConnectionMode& mode : ConnectionModes) AppendNumberLine(out, mode.key, settings.*mode.field);
    for (const ConnectionFlag& flag : ConnectionFlags) AppendNumberLine(out, flag.key, settings.*flag.field);
    AppendTextLine(out, SmtpUserKey, settings.SMTPUSERNAME);
    for (const ProtectedKey& entry : ProtectedKeys) {
        const std::string& text = stored.*entry.text;
        AppendKeyLine(out, entry.key, text.data(), text.size());
    }
    for (int i = 0; i < settings.TRUSTED.count; ++i) {
        std::string entry = TrustedCertificateText(settings.TRUSTED.entries[i]);
        AppendKeyLine(out, TrustedKey, entry.data(), entry.size());
    }
    AppendLine(out, "");
    return out;
}

// Password byte i is stored as (byte + i + 40) mod 256, so printable ASCII
// at positions 0..78 lands on 72..244. A stored value that the line format
// cannot carry (NUL, LF, CR) or the escape byte 27 itself is written as 27
// followed by the value + 64; only bytes above 127 ever need this.
static bool NeedsEscape(unsigned char stored)
{
    return stored == 0 || stored == '\n' || stored == '\r' || stored == PasswordEscape;
}

void ScramblePassword(const char* password, char stored[2 * SettingsTextSize])
{
    size_t out = 0;
    for (size_t i = 0; i < SettingsTextSize - 1 && password[i] != 0; ++i) {
        unsigned char value = static_cast<unsigned char>(static_cast<unsigned char>(password[i]) + i + PasswordAddend);
        if (NeedsEscape(value)) {
            stored[out++] = static_cast<char>(PasswordEscape);
            value = static_cast<unsigned char>(value + PasswordEscapeShift);
        }
        stored[out++] = static_cast<char>(value);
    }
    stored[out] = 0;
}

void UnscramblePassword(const char* stored, char password[SettingsTextSize])
{
    size_t i = 0;
    for (const unsigned char* in = reinterpret_cast<const unsigned char*>(stored); *in != 0 && i < SettingsTextSize - 1; ++in, ++i) {
        unsigned char value = *in;
        if (value == PasswordEscape && in[1] != 0) value = static_cast<unsigned char>(*++in - PasswordEscapeShift);
        password[i] = static_cast<char>(static_cast<unsigned char>(value - i - PasswordAddend));
    }
    memset(password + i, 0, SettingsTextSize - i);
}
