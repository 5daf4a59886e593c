// tolvane.ini: the positional reader, the keyed reader of the connection
// section, the writer, the number rule and the password scramble.
#include "config/settings_file.h"

#include <cctype>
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
// key's last line stands (of a mode, only when its lines agree).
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

size_t ByteOrderMarkLength(const char* data, size_t size)
{
    return size >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

// Names compare as the system's profile functions compare them: in any
// case of the ASCII letters.
static bool SameName(const char* a, const char* b, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

static bool SameKey(const char* key, const char* name)
{
    size_t length = strlen(name);
    return strlen(key) == length && SameName(key, name, length);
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
        if (!tooLong && length == nameLength && SameName(collected, name, length)) return true;
    }
}

// A value never holds a control character: a NUL would cut it unseen
// (a server "pop\0.example.org" read as "pop"), the others have no place
// in a name, an address or a number. The scrambled password's bytes may
// be any but NUL, which its escape never writes.
enum ValueBytes { TextBytes, ScrambledBytes };

static bool RefusedByte(int c, ValueBytes allowed)
{
    return allowed == ScrambledBytes ? c == 0 : c < 0x20 || c == 0x7F;
}

// The value of the next key line into a buffer of valueSize bytes; a longer
// value is cut and the rest of its line consumed. False when the line held
// a byte the value may not hold; the value is then empty.
static bool ReadValue(FileCursor& file, char* value, size_t valueSize, ValueBytes allowed = TextBytes)
{
    value[0] = 0;
    int c;
    do {
        c = ReadByte(file);
        if (c == EndOfFile) return true;
    } while (c != '\n');
    for (;;) {
        bool lineStart = AtLineStart(file);
        c = ReadByte(file);
        if (c == EndOfFile) return true;
        if (c == '=') break;
        if (c == '[' && lineStart) return true;
    }
    size_t length = 0;
    bool sound = true;
    while ((c = ReadByte(file)) != '\r') {
        if (c == EndOfFile) {
            value[0] = 0;  // a value is only complete with its line end
            return true;
        }
        if (c == '\n') {
            // A bare LF ends the value as it ends a line everywhere else;
            // left unread, it is the line end the next read skips to, so
            // the line after it is read as a line of its own.
            --file.pos;
            break;
        }
        if (RefusedByte(c, allowed)) sound = false;
        if (length < valueSize - 1) value[length++] = static_cast<char>(c);
    }
    value[sound ? length : 0] = 0;
    return sound;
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

// Notes a refused key once, in the order the file gives them.
static void RefuseKey(SettingsFileReading& reading, const char* key)
{
    std::string& keys = reading.refusedKeys;
    if ((", " + keys + ", ").find(std::string(", ") + key + ", ") != std::string::npos) return;
    if (!keys.empty()) keys += ", ";
    keys += key;
}

// The next value of a positional section, under the key the writer gives
// it; false, the key noted, when it is refused and its field stays as it was.
static bool ReadFieldValue(FileCursor& file, SettingsFileReading& reading, const char* key, char value[SettingsTextSize])
{
    if (ReadValue(file, value, SettingsTextSize)) return true;
    RefuseKey(reading, key);
    return false;
}

static void ReadTextField(FileCursor& file, SettingsFileReading& reading, const char* key, char field[SettingsTextSize])
{
    char value[SettingsTextSize];
    if (ReadFieldValue(file, reading, key, value)) CopyText(field, SettingsTextSize, value);
}

static void ReadNumberField(FileCursor& file, SettingsFileReading& reading, const char* key, int32_t& field)
{
    char value[SettingsTextSize];
    if (ReadFieldValue(file, reading, key, value)) field = ReadNumber(value);
}

static void ReadPortField(FileCursor& file, SettingsFileReading& reading, const char* key, uint16_t& field)
{
    char value[SettingsTextSize];
    if (ReadFieldValue(file, reading, key, value)) field = static_cast<uint16_t>(ReadNumber(value));
}

static void ReadSetupSection(FileCursor& file, SettingsFileReading& reading, SettingsRecord& settings)
{
    ReadTextField(file, reading, "SUBJECT", settings.SUBJECT);
    ReadTextField(file, reading, "YOURNAME", settings.YOURNAME);
    ReadTextField(file, reading, "YOUREMAIL", settings.YOUREMAIL);
    ReadTextField(file, reading, "SMTPSERVER", settings.SMTPSERVER);
    ReadTextField(file, reading, "POPSERVER", settings.POPSERVER);
    ReadTextField(file, reading, "USERNAME", settings.USERNAME);
    // The stored password may be up to twice as long as the password.
    char stored[StoredPasswordSize];
    if (ReadValue(file, stored, sizeof stored, ScrambledBytes))
        UnscramblePassword(stored, settings.PASSWORD);
    else
        RefuseKey(reading, "PASSWORD");
    ReadPortField(file, reading, "POPPORT", settings.POPPORT);
    ReadPortField(file, reading, "SMTPPORT", settings.SMTPPORT);
    ReadNumberField(file, reading, "MINIMIZED", settings.MINIMIZED);
    ReadNumberField(file, reading, "POPCHECK", settings.POPCHECK);
    ReadNumberField(file, reading, "POPPORT", settings.USEPOPPORT);
    ReadNumberField(file, reading, "SMTPPORT", settings.USESMTPPORT);
    ReadNumberField(file, reading, "SNIFFPOP", settings.SNIFFPOP);
}

// The next key line of the section into key and value, cut to their
// buffers; false at the next header or the end of the file. A line without
// "=", or whose key holds a control character, gives an empty key, and a
// last line without its line end is not read, as in the positional
// sections. sound is false when the value held a control character; the
// value is then empty.
static bool ReadKeyLine(FileCursor& file, char key[SettingsTextSize], char value[ConnectionValueSize], bool& sound)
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
    bool keySound = true;
    sound = true;
    key[0] = value[0] = 0;
    while ((c = ReadByte(file)) != '\r' && c != '\n') {
        if (c == EndOfFile) return false;
        if (RefusedByte(c, TextBytes)) (target == key ? keySound : sound) = false;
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
    if (target == key || !keySound) key[0] = 0;
    if (!sound) value[0] = 0;
    return true;
}

// A mode is one of the digits 0 to 2, blanks around it allowed; any other
// text, a sign or a number out of range is not a mode.
static bool ReadSecurity(const char* value, int32_t& mode)
{
    while (*value == ' ') ++value;
    if (*value < '0' || *value > '9') return false;
    int32_t number = 0;
    for (; *value >= '0' && *value <= '9'; ++value) {
        number = number * 10 + (*value - '0');
        if (number > SecurityTls) return false;
    }
    while (*value == ' ') ++value;
    if (*value != 0) return false;
    mode = number;
    return true;
}

// What the lines of one mode key gave.
struct ModeLines {
    int count;
    int32_t mode;
    bool unknown;  // a line that was not a mode, or lines that disagree
};

static void ReadModeLine(const char* value, bool sound, ModeLines& lines)
{
    int32_t mode = SecurityNone;
    bool known = sound && ReadSecurity(value, mode);
    if (!known || (lines.count > 0 && mode != lines.mode)) lines.unknown = true;
    lines.mode = mode;
    ++lines.count;
}

// The values read by key that are not modes, each a line of its own.
static void ReadSignInValue(const char* key, const char* value, SettingsRecord& settings, ProtectedPasswords& stored)
{
    for (const ConnectionFlag& flag : ConnectionFlags)
        if (SameKey(key, flag.key)) settings.*flag.field = ReadNumber(value) != 0 ? 1 : 0;
    if (SameKey(key, SmtpUserKey)) CopyText(settings.SMTPUSERNAME, SettingsTextSize, value);
    for (const ProtectedKey& entry : ProtectedKeys)
        if (SameKey(key, entry.key)) stored.*entry.text = value;
}

// The name a refused value is told by: the key the writer gives it, or
// the key as the file has it when it is none of them.
static const char* KnownKeyName(const char* key)
{
    for (const ConnectionMode& mode : ConnectionModes)
        if (SameKey(key, mode.key)) return mode.key;
    for (const ConnectionFlag& flag : ConnectionFlags)
        if (SameKey(key, flag.key)) return flag.key;
    for (const ProtectedKey& entry : ProtectedKeys)
        if (SameKey(key, entry.key)) return entry.key;
    if (SameKey(key, SmtpUserKey)) return SmtpUserKey;
    if (SameKey(key, TrustedKey)) return TrustedKey;
    return NULL;
}

static void ReadConnectionSection(FileCursor& file, SettingsFileReading& reading, ModeLines modes[ConnectionModeCount],
                                  SettingsRecord& settings, ProtectedPasswords& stored)
{
    char key[SettingsTextSize];
    char value[ConnectionValueSize];
    bool sound;
    while (ReadKeyLine(file, key, value, sound)) {
        for (int i = 0; i < ConnectionModeCount; ++i)
            if (SameKey(key, ConnectionModes[i].key)) ReadModeLine(value, sound, modes[i]);
        const char* known = KnownKeyName(key);
        if (!sound) {
            // A refused line of a key this reader does not know is passed
            // over like any line of such a key.
            if (known) RefuseKey(reading, known);
            continue;
        }
        ReadSignInValue(key, value, settings, stored);
        TrustedCertificate entry;
        // A server named twice keeps its later line, as a later trust
        // would; past the table's size the oldest lines give way.
        if (SameKey(key, TrustedKey) && ReadTrustedCertificate(value, entry))
            RememberCertificate(settings.TRUSTED, entry.host, entry.port, entry.fingerprint);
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
    } known[] = {{465, SecurityTls},      {993, SecurityTls},      {995, SecurityTls},
                 {25, SecurityStartTls}, {587, SecurityStartTls}, {110, SecurityStartTls}};
    for (const auto& k : known) {
        if (k.port == port) {
            mode = k.mode;
            return true;
        }
    }
    return false;
}

int32_t StrictestSecurity(uint16_t port)
{
    int32_t mode;
    return SecurityForPort(port, mode) && mode == SecurityTls ? SecurityTls : SecurityStartTls;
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

static void ReadRecipientSection(FileCursor& file, SettingsFileReading& reading, RecipientSlot book[RecipientSlotCount])
{
    for (int slot = 0; slot < RecipientSlotCount; ++slot) {
        char key[16];
        snprintf(key, sizeof key, "NAME%d", slot + 1);
        ReadTextField(file, reading, key, book[slot].name);
        snprintf(key, sizeof key, "RECIPIENT%d", slot + 1);
        ReadTextField(file, reading, key, book[slot].address);
    }
}

static void ReadInitSection(FileCursor& file, SettingsFileReading& reading, SettingsRecord& settings)
{
    ReadNumberField(file, reading, "WINPOSX", settings.WINPOSX);
    ReadNumberField(file, reading, "WINPOSY", settings.WINPOSY);
    ReadNumberField(file, reading, "NONAG", settings.NONAG);
}

// A mode key not in the file is read as the old file meant; one the file
// gives in a way this reader does not know never means less than was asked.
static int32_t ModeRead(const ModeLines& lines, uint16_t port)
{
    if (lines.count == 0) return SecurityOfOldFile(port);
    return lines.unknown ? StrictestSecurity(port) : lines.mode;
}

SettingsFileReading ReadSettingsFile(FileCursor& whole, SettingsRecord& settings, RecipientSlot book[RecipientSlotCount],
                                     ProtectedPasswords& stored)
{
    SettingsFileReading reading = {false, ""};
    // The text after the byte-order mark, so that its first header is at
    // a line start.
    const size_t mark = ByteOrderMarkLength(whole.data, whole.size);
    FileCursor file = {whole.data + mark, whole.size - mark, 0};
    reading.setupFound = FindSection(file, "SETUP");
    if (reading.setupFound) ReadSetupSection(file, reading, settings);
    file.pos = 0;
    if (FindSection(file, "RECIPIENTS")) ReadRecipientSection(file, reading, book);
    file.pos = 0;
    if (FindSection(file, "INIT")) ReadInitSection(file, reading, settings);
    file.pos = 0;
    ModeLines modes[ConnectionModeCount] = {};
    // The file is the whole of what is trusted.
    settings.TRUSTED.count = 0;
    ClearSignIn(settings, stored);
    if (FindSection(file, ConnectionSection)) ReadConnectionSection(file, reading, modes, settings, stored);
    for (int i = 0; i < ConnectionModeCount; ++i)
        settings.*ConnectionModes[i].field = ModeRead(modes[i], ConnectionModes[i].portInUse(settings));
    // The protected form wins over the scrambled line, even where it cannot
    // be opened: then the password is asked for again.
    if (!stored.pop.empty()) memset(settings.PASSWORD, 0, sizeof settings.PASSWORD);
    whole.pos = mark + file.pos;
    return reading;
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
