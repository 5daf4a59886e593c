/*
 * Checks the reader and writer of the settings file, mostly by writing a known configuration,
 * changing single lines of the text and reading it back over stale values. SETUP, RECIPIENTS and
 * INIT are read by position, so a missing or extra line shifts the values after it, while
 * CONNECTIONS is read by key. The helpers that cut or replace lines count from 1 and rely on the
 * written layout of 53 old lines and 9 new ones. Further tests cover the password scrambling, the
 * number rule, section search, trusted certificates, connection modes and refused values.
 */
#include "config/settings_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Everything one call of ReadSettingsFile fills, with the result it returns. It is an aggregate,
// so "= {}" empties the texts, the numbers and the certificate table at once, and the helpers
// below can pass a whole state by value.
struct Configuration {
    SettingsRecord settings;
    RecipientSlot book[RecipientSlotCount];
    ProtectedPasswords stored;
    SettingsFileReading reading;
};

void SetText(char field[SettingsTextSize], const char* text)
{
    // Cuts a longer text to SettingsTextSize - 1 characters and its NUL. The size is named because
    // an array parameter is a pointer, of which sizeof would give the pointer's size.
    snprintf(field, SettingsTextSize, "%s", text);
}

Configuration KnownConfiguration()
{
    // Fields with neighbouring meanings get different values, such as POPPORT 995 and USEPOPPORT
    // 5, so that two swapped fields show. 65535, -20 and INT32_MIN stand at or near the ends of
    // their types. SMTPPASSWORD, the protected forms and the trusted table stay empty: the plain
    // SMTP password is not written to the file, so a value here would break the round trips.
    Configuration c = {};
    SetText(c.settings.SUBJECT, "Weekly report");
    SetText(c.settings.YOURNAME, "Ada Quill");
    SetText(c.settings.YOUREMAIL, "ada@example.org");
    SetText(c.settings.SMTPSERVER, "smtp.example.org");
    SetText(c.settings.POPSERVER, "pop.example.org");
    SetText(c.settings.USERNAME, "ada");
    SetText(c.settings.PASSWORD, "Secret1");
    c.settings.POPPORT = 995;
    c.settings.SMTPPORT = 65535;
    c.settings.MINIMIZED = 1;
    c.settings.POPCHECK = 3;
    c.settings.USEPOPPORT = 5;
    c.settings.USESMTPPORT = 7;
    c.settings.SNIFFPOP = 300000;
    c.settings.WINPOSX = -20;
    c.settings.WINPOSY = INT32_MIN;
    c.settings.NONAG = 1;
    c.settings.SMTPSECURITY = SecurityStartTls;
    c.settings.POPSECURITY = SecurityTls;
    c.settings.SMTPAUTH = 1;
    c.settings.SMTPSAMELOGIN = 0;
    SetText(c.settings.SMTPUSERNAME, "ada@example.org");
    // Slots 13 to 15 stay empty.
    for (int slot = 0; slot < 12; ++slot) {
        // The array counts from 0 and the file's keys from 1: book[0] is written as NAME1 and
        // RECIPIENT1.
        snprintf(c.book[slot].name, SettingsTextSize, "Name %d", slot + 1);
        snprintf(c.book[slot].address, SettingsTextSize, "user%d@example.org", slot + 1);
    }
    return c;
}

// Values that no file in these tests holds, so an unassigned field shows.
Configuration StaleConfiguration()
{
    // Tests read a file over this state. A field still at 4242 or "stale" was not assigned by the
    // reader, which tells "kept its value" apart from "set to 0 or empty".
    Configuration c = {};
    char* texts[] = {c.settings.SUBJECT, c.settings.YOURNAME, c.settings.YOUREMAIL, c.settings.SMTPSERVER,
                     c.settings.POPSERVER, c.settings.USERNAME, c.settings.PASSWORD};
    for (char* text : texts) SetText(text, "stale");
    // The modes, flags and ports are set one by one below; the ports are sixteen bits wide and
    // cannot join this array of int32_t pointers.
    int32_t* numbers[] = {&c.settings.MINIMIZED, &c.settings.POPCHECK, &c.settings.USEPOPPORT,
                          &c.settings.USESMTPPORT, &c.settings.SNIFFPOP, &c.settings.WINPOSX,
                          &c.settings.WINPOSY, &c.settings.NONAG};
    for (int32_t* number : numbers) *number = 4242;
    c.settings.SMTPSECURITY = c.settings.POPSECURITY = 4242;
    c.settings.SMTPAUTH = c.settings.SMTPSAMELOGIN = 4242;
    SetText(c.settings.SMTPUSERNAME, "stale");
    SetText(c.settings.SMTPPASSWORD, "stale");
    // Old protected forms must go too when a file without them is read, so they start with text
    // that is no valid base64.
    c.stored = {"stale pop", "stale smtp"};
    c.settings.POPPORT = 4242;
    c.settings.SMTPPORT = 4242;
    unsigned char print[FingerprintSize];
    memset(print, 0x42, sizeof print);
    // One entry in the table shows whether reading starts the trusted list afresh or adds to what
    // was there.
    RememberCertificate(c.settings.TRUSTED, "stale.example", 4242, print);
    for (RecipientSlot& slot : c.book) {
        SetText(slot.name, "stale name");
        SetText(slot.address, "stale address");
    }
    return c;
}

// Compares field by field, not the records' memory, because the bytes after a text's NUL may
// differ between two equal records. EXPECT goes on after a mismatch, so one run lists the fields
// that differ.
void ExpectSameSettings(const SettingsRecord& expected, const SettingsRecord& actual)
{
    EXPECT_STREQ(expected.SUBJECT, actual.SUBJECT);
    EXPECT_STREQ(expected.YOURNAME, actual.YOURNAME);
    EXPECT_STREQ(expected.YOUREMAIL, actual.YOUREMAIL);
    EXPECT_STREQ(expected.SMTPSERVER, actual.SMTPSERVER);
    EXPECT_STREQ(expected.POPSERVER, actual.POPSERVER);
    EXPECT_STREQ(expected.USERNAME, actual.USERNAME);
    EXPECT_STREQ(expected.PASSWORD, actual.PASSWORD);
    EXPECT_EQ(expected.POPPORT, actual.POPPORT);
    EXPECT_EQ(expected.SMTPPORT, actual.SMTPPORT);
    EXPECT_EQ(expected.MINIMIZED, actual.MINIMIZED);
    EXPECT_EQ(expected.POPCHECK, actual.POPCHECK);
    EXPECT_EQ(expected.USEPOPPORT, actual.USEPOPPORT);
    EXPECT_EQ(expected.USESMTPPORT, actual.USESMTPPORT);
    EXPECT_EQ(expected.SNIFFPOP, actual.SNIFFPOP);
    EXPECT_EQ(expected.WINPOSX, actual.WINPOSX);
    EXPECT_EQ(expected.WINPOSY, actual.WINPOSY);
    EXPECT_EQ(expected.NONAG, actual.NONAG);
    EXPECT_EQ(expected.SMTPSECURITY, actual.SMTPSECURITY);
    EXPECT_EQ(expected.POPSECURITY, actual.POPSECURITY);
    EXPECT_EQ(expected.SMTPAUTH, actual.SMTPAUTH);
    EXPECT_EQ(expected.SMTPSAMELOGIN, actual.SMTPSAMELOGIN);
    EXPECT_STREQ(expected.SMTPUSERNAME, actual.SMTPUSERNAME);
    EXPECT_STREQ(expected.SMTPPASSWORD, actual.SMTPPASSWORD);
    // The loop below indexes both tables by the expected count, so a difference ends the
    // comparison here. ASSERT leaves this function only; the calling test goes on.
    ASSERT_EQ(expected.TRUSTED.count, actual.TRUSTED.count);
    for (int i = 0; i < expected.TRUSTED.count; ++i) {
        const TrustedCertificate& x = expected.TRUSTED.entries[i];
        const TrustedCertificate& y = actual.TRUSTED.entries[i];
        EXPECT_STREQ(x.host, y.host) << "entry " << i;
        EXPECT_EQ(x.port, y.port) << "entry " << i;
        // Fingerprints are raw bytes that may hold zeros, so they are compared over their full
        // size and not as strings.
        EXPECT_EQ(0, memcmp(x.fingerprint, y.fingerprint, FingerprintSize)) << "entry " << i;
    }
}

// The SMTP sign-in values, which only the connection section gives.
void SetSignInOf(const SettingsRecord& from, SettingsRecord& to)
{
    // Lets a test that expects old values in the other fields still expect these four from the
    // connection section, which is read even when SETUP is not found.
    to.SMTPAUTH = from.SMTPAUTH;
    to.SMTPSAMELOGIN = from.SMTPSAMELOGIN;
    memcpy(to.SMTPUSERNAME, from.SMTPUSERNAME, SettingsTextSize);
    memcpy(to.SMTPPASSWORD, from.SMTPPASSWORD, SettingsTextSize);
}

// Both arguments must point to RecipientSlotCount slots. The messages count from 1, like the keys
// in the file.
void ExpectSameBook(const RecipientSlot* expected, const RecipientSlot* actual)
{
    for (int slot = 0; slot < RecipientSlotCount; ++slot) {
        EXPECT_STREQ(expected[slot].name, actual[slot].name) << "slot " << slot + 1;
        EXPECT_STREQ(expected[slot].address, actual[slot].address) << "slot " << slot + 1;
    }
}

void ReadInto(const std::string& text, Configuration& c)
{
    // The cursor points into text and takes its length, so a NUL inside the text does not end the
    // file. The text has to stay alive during the call; the cursor itself is dropped afterwards.
    FileCursor file = {text.data(), text.size(), 0};
    c.reading = ReadSettingsFile(file, c.settings, c.book, c.stored);
}

Configuration ReadOverStale(const std::string& text)
{
    // Reading over stale values instead of zeros lets the tests see whether the reader set a field
    // to 0 or left it alone.
    Configuration c = StaleConfiguration();
    ReadInto(text, c);
    return c;
}

std::string Written(const Configuration& c)
{
    // Takes the plain password from settings and the protected forms from stored; which of them
    // reaches the file is the writer's choice, tested further down.
    return WriteSettingsText(c.settings, c.book, c.stored);
}

// The text with its line (counted from 1) replaced; an empty replacement
// removes the line with its CR LF.
std::string WithLine(const std::string& text, int line, const std::string& replacement)
{
    size_t start = 0;
    for (int i = 1; i < line; ++i) start = text.find("\r\n", start) + 2;
    size_t end = text.find("\r\n", start) + 2;
    std::string result = text.substr(0, start);
    // A replacement may hold line ends of its own, which is how tests put two lines in the place
    // of one.
    if (!replacement.empty()) result += replacement + "\r\n";
    return result + text.substr(end);
}

std::string Repeated(char c, size_t count)
{
    return std::string(count, c);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text. Replacing "\n" by "\r\n" would otherwise find
    // the LF it has just put in and not come to an end. The text to replace must not be empty.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// 53 lines of the three positional sections, 9 of the connection section.
const size_t WrittenLines = 62;

std::string FirstLines(const std::string& text, int lines)
{
    size_t end = 0;
    // Each step moves the end behind the next CR LF, so 53 cuts a written file just before
    // "[CONNECTIONS]" and 0 gives an empty text. The text must have at least as many CR LF lines
    // as asked for.
    for (int i = 0; i < lines; ++i) end = text.find("\r\n", end) + 2;
    return text.substr(0, end);
}

// Line n (from 1) without its CR LF.
std::string LineOf(const std::string& text, int n)
{
    const std::string before = FirstLines(text, n - 1);
    // The first n lines less the first n - 1 leave line n; the 2 taken off the length is its CR
    // LF.
    return text.substr(before.size(), FirstLines(text, n).size() - before.size() - 2);
}

size_t CrLfLines(const std::string& text)
{
    // Counts LFs and reports any LF without a CR before it or CR without an LF after it, so an
    // equal count also means that the line ends are whole. The index tests keep the look at the
    // neighbour inside the text.
    size_t lines = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
            ++lines;
        }
        if (text[i] == '\r') {
            EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
        }
    }
    return lines;
}

TEST(SettingsFile, WritesTheKnownRecordLineForLine)
{
    // The password line shows the scrambling: byte value plus position plus 40, so "S" (83) at 0
    // becomes 123, "{", and "e" (101) at 1 becomes 142, \x8e. The second POPPORT and SMTPPORT
    // lines hold USEPOPPORT and USESMTPPORT; the keys repeat, so position alone tells the pairs
    // apart.
    const char* expected =
        "[SETUP]\r\n"
        "SUBJECT=Weekly report\r\n"
        "YOURNAME=Ada Quill\r\n"
        "YOUREMAIL=ada@example.org\r\n"
        "SMTPSERVER=smtp.example.org\r\n"
        "POPSERVER=pop.example.org\r\n"
        "USERNAME=ada\r\n"
        "PASSWORD={\x8e\x8d\x9d\x91\xa1_\r\n"
        "POPPORT=995\r\n"
        "SMTPPORT=65535\r\n"
        "MINIMIZED=1\r\n"
        "POPCHECK=3\r\n"
        "POPPORT=5\r\n"
        "SMTPPORT=7\r\n"
        "SNIFFPOP=300000\r\n"
        "\r\n"
        "[RECIPIENTS]\r\n"
        "NAME1=Name 1\r\nRECIPIENT1=user1@example.org\r\n"
        "NAME2=Name 2\r\nRECIPIENT2=user2@example.org\r\n"
        "NAME3=Name 3\r\nRECIPIENT3=user3@example.org\r\n"
        "NAME4=Name 4\r\nRECIPIENT4=user4@example.org\r\n"
        "NAME5=Name 5\r\nRECIPIENT5=user5@example.org\r\n"
        "NAME6=Name 6\r\nRECIPIENT6=user6@example.org\r\n"
        "NAME7=Name 7\r\nRECIPIENT7=user7@example.org\r\n"
        "NAME8=Name 8\r\nRECIPIENT8=user8@example.org\r\n"
        "NAME9=Name 9\r\nRECIPIENT9=user9@example.org\r\n"
        "NAME10=Name 10\r\nRECIPIENT10=user10@example.org\r\n"
        "NAME11=Name 11\r\nRECIPIENT11=user11@example.org\r\n"
        "NAME12=Name 12\r\nRECIPIENT12=user12@example.org\r\n"
        "NAME13=\r\nRECIPIENT13=\r\n"
        "NAME14=\r\nRECIPIENT14=\r\n"
        "NAME15=\r\nRECIPIENT15=\r\n"
        "\r\n"
        "[INIT]\r\n"
        "WINPOSX=-20\r\n"
        "WINPOSY=-2147483648\r\n"
        "NONAG=1\r\n"
        "\r\n"
        "[CONNECTIONS]\r\n"
        "SMTPSECURITY=1\r\n"
        "POPSECURITY=2\r\n"
        "SMTPAUTH=1\r\n"
        "SMTPSAMELOGIN=0\r\n"
        "SMTPUSERNAME=ada@example.org\r\n"
        "POPPASSWORD=\r\n"
        "SMTPPASSWORD=\r\n"
        "\r\n";
    EXPECT_EQ(expected, Written(KnownConfiguration()));
}

// The 53 lines readers of the older file know, then the new section.
TEST(SettingsFile, WritesTheFiftyThreeLinesThenTheConnectionSection)
{
    Configuration c = KnownConfiguration();
    c.settings.NONAG = 0;
    std::string text = Written(c);
    EXPECT_EQ(WrittenLines, CrLfLines(text));
    const std::string oldEnding = "\r\nNONAG=0\r\n\r\n";
    const std::string old = FirstLines(text, 53);
    // Stops here if the text is too short, because the unsigned subtraction in the next line would
    // wrap round.
    ASSERT_GE(old.size(), oldEnding.size());
    EXPECT_EQ(oldEnding, old.substr(old.size() - oldEnding.size()));
    // 15 is the length of "[CONNECTIONS]" with its CR LF.
    EXPECT_EQ("[CONNECTIONS]\r\n", text.substr(old.size(), 15));
    EXPECT_EQ("\r\n\r\n", text.substr(text.size() - 4));
}

TEST(SettingsFile, RoundTripKeepsEveryField)
{
    Configuration known = KnownConfiguration();
    // With the stale start, a field that the writer leaves out or the reader passes over comes
    // back as 4242 or "stale" and not by chance as the right value.
    Configuration read = ReadOverStale(Written(known));
    ExpectSameSettings(known.settings, read.settings);
    ExpectSameBook(known.book, read.book);
}

// Every field at its longest, with a password that needs the escape.
TEST(SettingsFile, RoundTripKeepsFullLengthFields)
{
    Configuration known = KnownConfiguration();
    SetText(known.settings.SUBJECT, Repeated('s', 79).c_str());
    // Brackets and an equals sign inside a value must come back: the key ends at the first "=",
    // and a header counts only at the start of a line.
    SetText(known.settings.USERNAME, "[user]=x");
    // Byte 216 - i at position i is stored as 216 - i + i + 40 = 256, which is 0 in one byte. All
    // 79 bytes thus need the escape, and the stored form grows to 158 bytes, the longest there is.
    // The NUL after them comes from the emptied record.
    for (size_t i = 0; i < 79; ++i) known.settings.PASSWORD[i] = static_cast<char>(216 - i);
    for (RecipientSlot& slot : known.book) {
        SetText(slot.name, Repeated('n', 79).c_str());
        SetText(slot.address, Repeated('a', 79).c_str());
    }
    // Port 0 and the largest position are the ends that the known configuration leaves out.
    known.settings.POPPORT = 0;
    known.settings.WINPOSX = INT32_MAX;
    Configuration read = ReadOverStale(Written(known));
    ExpectSameSettings(known.settings, read.settings);
    ExpectSameBook(known.book, read.book);
}

struct PasswordCase {
    const char* name;
    std::string password;
};

// Carries no state of its own. Each password is one run of the test below, named after its case.
class PasswordRoundTrip : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordRoundTrip, ReadsBackTheSamePasswordAndTheFollowingSections)
{
    Configuration known = KnownConfiguration();
    SetText(known.settings.PASSWORD, GetParam().password.c_str());
    // Makes sure that SetText has not cut the password; a shortened one would pass the round trip
    // without testing the case.
    ASSERT_EQ(GetParam().password, known.settings.PASSWORD);
    Configuration read = ReadOverStale(Written(known));
    EXPECT_STREQ(known.settings.PASSWORD, read.settings.PASSWORD);
    // The fields after the password matter as much as the password itself: a stored byte that read
    // as a line end or a header would shift or end the positional reading from there on.
    EXPECT_EQ(known.settings.POPPORT, read.settings.POPPORT);
    ExpectSameBook(known.book, read.book);
    EXPECT_EQ(known.settings.WINPOSY, read.settings.WINPOSY);
}

std::string AllPrintable()
{
    std::string text;
    // Steps by 7 through the 95 characters from 32 to 126. 7 and 95 share no factor, so the 79
    // characters are all different, and codes far apart stand side by side.
    for (int i = 0; i < 79; ++i) text += static_cast<char>(32 + (i * 7) % 95);
    return text;
}

// "3 $\x1e(0" is stored as "[INIT]": 51 + 0 + 40 is 91, "[", then 32 + 1 + 40 is 73, "I", and so
// on. The highBytes case meets the four bytes that need an escape in turn: 216 + 0 + 40 gives 0,
// 225 + 1 + 40 gives 10, 227 + 2 + 40 gives 13 and 240 + 3 + 40 gives 27, each modulo 256.
INSTANTIATE_TEST_SUITE_P(
    Passwords, PasswordRoundTrip,
    ::testing::Values(PasswordCase{"empty", ""},
                      PasswordCase{"printable79", AllPrintable()},
                      PasswordCase{"storedAsBracket", "3"},                  // '3' + 40 is "["
                      PasswordCase{"storedAsInitHeader", "3 $\x1e(0"},  // stored "[INIT]"
                      PasswordCase{"highBytes", "\xd8\xe1\xe3\xf0\xff\x80"},
                      PasswordCase{"escapeAtEnd", "abc\xd5"}),
    [](const ::testing::TestParamInfo<PasswordCase>& info) { return std::string(info.param.name); });

// Both forms are plain C strings, which works because a NUL in the stored form is escaped and a
// password holds none.
struct ScrambleCase {
    const char* password;
    const char* stored;
};

TEST(SettingsFile, ScramblesByPositionAndEscapesUnwritableBytes)
{
    // An unwritable byte is stored as the escape byte 27 followed by the byte plus 64: LF, 10,
    // becomes \x1b\x4a. The position counts password bytes, not stored ones, so the "A" after an
    // escaped byte still gets 65 + 1 + 40 = 106, "j". Literals are split where a hex escape would
    // swallow the letter after it.
    const ScrambleCase cases[] = {
        {"", ""},
        {"A", "i"},                    // 65 + 0 + 40
        {"AA", "ij"},                  // the position adds one per byte
        {"\xd8", "\x1b\x40"},          // would be NUL
        {"\xe2", "\x1b\x4a"},          // would be LF
        {"\xe5", "\x1b\x4d"},          // would be CR
        {"\xf3", "\x1b\x5b"},          // would be the escape byte itself
        {"\xd8" "A", "\x1b\x40" "j"},  // positions count password bytes
        {"\xff", "\x27"},              // wraps modulo 256 without escape
    };
    for (const ScrambleCase& c : cases) {
        // Twice the field size holds the longest result, where each password byte takes two stored
        // bytes, and the NUL.
        char stored[2 * SettingsTextSize];
        ScramblePassword(c.password, stored);
        EXPECT_STREQ(c.stored, stored) << "password of " << strlen(c.password) << " bytes";
        char password[SettingsTextSize];
        // The reverse is checked against the table's stored text and not against the result above,
        // so an error made alike in both directions would still show.
        UnscramblePassword(c.stored, password);
        EXPECT_STREQ(c.password, password);
    }
}

TEST(SettingsFile, PrintablePasswordsNeedNoEscapeAtAnyPosition)
{
    // The sums run from 32 + 0 + 40 = 72 to 126 + 78 + 40 = 244. None of them wraps past 255 or
    // comes down to 0, 10, 13 or 27, so a printable password is stored byte for byte.
    for (int c = 32; c <= 126; ++c) {
        std::string password(79, static_cast<char>(c));
        char stored[2 * SettingsTextSize];
        ScramblePassword(password.c_str(), stored);
        // The length is settled first, because the loop below reads 79 stored bytes.
        ASSERT_EQ(79u, strlen(stored)) << "character " << c;
        for (size_t i = 0; i < 79; ++i) {
            unsigned char s = static_cast<unsigned char>(stored[i]);
            ASSERT_TRUE(s != '\n' && s != '\r' && s != 27) << "character " << c << " at " << i;
        }
    }
}

TEST(SettingsFile, UnscrambleStopsAtSeventyNineBytesAndClearsTheRest)
{
    char password[SettingsTextSize];
    memset(password, 'x', sizeof password);
    UnscramblePassword(Repeated('z', 100).c_str(), password);
    // strnlen stays inside the field even if the end were not marked, so the filling with "x"
    // cannot lead the check beyond it.
    EXPECT_EQ(79u, strnlen(password, sizeof password));
    EXPECT_EQ('z' - 40, password[0]);
    // The position is taken off as well: "z" is 122, and 122 - 40 - 78 = 4 at the last place.
    EXPECT_EQ('z' - 40 - 78, password[78]);

    memset(password, 'x', sizeof password);
    UnscramblePassword("i", password);
    // The whole rest of the field must be zero, not just the byte after the text, so nothing of an
    // earlier, longer password stays in memory.
    for (size_t i = 1; i < sizeof password; ++i) ASSERT_EQ(0, password[i]) << "byte " << i;
}

// The text as it would stand after the "=" and the number that the reader must make of it.
struct NumberCase {
    const char* text;
    int32_t value;
};

TEST(SettingsFile, NumberRule)
{
    // The rule skips leading white space, takes one sign at most, then digits up to the first
    // other character; without digits the result is 0. Larger numbers keep their low 32 bits:
    // 4294967297 is 2^32 + 1 and gives 1, and 2147483648 turns into INT32_MIN.
    const NumberCase cases[] = {
        {"0", 0},
        {"110", 110},
        {" 110", 110},
        {"\t\r\n\v\f110", 110},
        {"110x", 110},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"-20", -20},
        {"+7", 7},
        {"--1", 0},
        {"+-1", 0},
        {"- 1", 0},
        {"1 2", 1},
        {"007", 7},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MIN},
        {"-2147483648", INT32_MIN},
        {"4294967297", 1},
        {"-4294967295", 1},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(c.value, ReadNumber(c.text)) << '"' << c.text << '"';
}

TEST(SettingsFile, FirstPortLineTakesTheNumberRuleAndLowSixteenBits)
{
    // The number is read as 32 bits and then cut to the port's sixteen: 65646 - 65536 = 110, and
    // -1 becomes 65535.
    const struct {
        const char* value;
        uint16_t port;
    } cases[] = {{" 110", 110}, {"110x", 110}, {"abc", 0}, {"65646", 110}, {"-1", 65535}, {"", 0}};
    const std::string text = Written(KnownConfiguration());
    for (const auto& c : cases) {
        Configuration read = ReadOverStale(WithLine(text, 9, std::string("POPPORT=") + c.value));
        EXPECT_EQ(c.port, read.settings.POPPORT) << '"' << c.value << '"';
        // The next line must still be read as written, whatever stood in this one.
        EXPECT_EQ(65535, read.settings.SMTPPORT);
    }
}

struct SubjectLineCase {
    const char* name;
    std::string line;
    std::string subject;
};

class SubjectLine : public ::testing::TestWithParam<SubjectLineCase> {};

// Whatever stands on the SUBJECT line, the fields after it are read as written.
TEST_P(SubjectLine, SetsSubjectByPositionAndLeavesTheRest)
{
    // The file is written from the known subject first. The expected record gets the new subject
    // only after the reading, so the replaced line is the one source of the value read.
    Configuration expected = KnownConfiguration();
    Configuration read = ReadOverStale(WithLine(Written(expected), 2, GetParam().line));
    SetText(expected.settings.SUBJECT, GetParam().subject.c_str());
    ExpectSameSettings(expected.settings, read.settings);
    ExpectSameBook(expected.book, read.book);
}

// In this section the key is not compared, so "FOO=bar" still sets the subject. The value begins
// after the first "=", which leaves "a=b" whole, and a bracket inside a key or a value is no
// header. Longer values are cut to 79 characters without disturbing the next line.
INSTANTIATE_TEST_SUITE_P(
    Lines, SubjectLine,
    ::testing::Values(SubjectLineCase{"otherKey", "FOO=bar", "bar"},
                      SubjectLineCase{"secondEquals", "SUBJECT=a=b", "a=b"},
                      SubjectLineCase{"emptyValue", "SUBJECT=", ""},
                      SubjectLineCase{"headerInValue", "SUBJECT=[INIT]", "[INIT]"},
                      SubjectLineCase{"bracketInKey", "SUB[JECT=x", "x"},
                      SubjectLineCase{"cutAt79", "SUBJECT=" + Repeated('v', 100), Repeated('v', 79)}),
    [](const ::testing::TestParamInfo<SubjectLineCase>& info) { return std::string(info.param.name); });

TEST(SettingsFile, MissingLineShiftsTheSectionAndTheNextHeaderEndsIt)
{
    Configuration known = KnownConfiguration();
    Configuration read = ReadOverStale(WithLine(Written(known), 11, ""));
    EXPECT_EQ(known.settings.POPCHECK, read.settings.MINIMIZED);
    EXPECT_EQ(known.settings.USEPOPPORT, read.settings.POPCHECK);
    EXPECT_EQ(known.settings.USESMTPPORT, read.settings.USEPOPPORT);
    EXPECT_EQ(known.settings.SNIFFPOP, read.settings.USESMTPPORT);
    // Nothing is left for the last field but the empty line, and an empty value reads as 0. It is
    // assigned, not kept at the stale 4242.
    EXPECT_EQ(0, read.settings.SNIFFPOP);
    EXPECT_STREQ(known.settings.PASSWORD, read.settings.PASSWORD);
    // The next section is found by its header, so the shift does not go beyond SETUP.
    ExpectSameBook(known.book, read.book);
    EXPECT_EQ(known.settings.WINPOSX, read.settings.WINPOSX);
    EXPECT_EQ(known.settings.NONAG, read.settings.NONAG);
}

TEST(SettingsFile, SectionNotFoundKeepsItsFields)
{
    Configuration known = KnownConfiguration();
    Configuration stale = StaleConfiguration();
    // "[SET UP]" is not the header looked for, so the section's fields stay stale while the
    // sections after it are read as usual.
    Configuration read = ReadOverStale(WithLine(Written(known), 1, "[SET UP]"));
    ExpectSameBook(known.book, read.book);
    EXPECT_EQ(known.settings.WINPOSX, read.settings.WINPOSX);
    EXPECT_EQ(known.settings.WINPOSY, read.settings.WINPOSY);
    EXPECT_EQ(known.settings.NONAG, read.settings.NONAG);
    EXPECT_EQ(known.settings.SMTPSECURITY, read.settings.SMTPSECURITY);
    EXPECT_EQ(known.settings.POPSECURITY, read.settings.POPSECURITY);
    // These fields have been checked above. They are set back to the stale value so that one
    // comparison can cover the remaining ones.
    read.settings.WINPOSX = read.settings.WINPOSY = read.settings.NONAG = 4242;
    read.settings.SMTPSECURITY = read.settings.POPSECURITY = 4242;
    stale.settings.TRUSTED.count = 0;  // the file is the whole of what is trusted
    SetSignInOf(known.settings, stale.settings);
    ExpectSameSettings(stale.settings, read.settings);
}

// Only the connection section's values are set: the modes by the old
// file's rule (port 4242 is not a TLS port), nothing trusted, no SMTP
// sign-in, with the POP3 login when it is turned on, nothing protected.
TEST(SettingsFile, EmptyFileChangesNothingButTheConnectionSection)
{
    Configuration stale = StaleConfiguration();
    // The stale flags are not 0, so the stale port 4242 is in use, and without a mode key it means
    // a plain connection.
    stale.settings.SMTPSECURITY = stale.settings.POPSECURITY = SecurityNone;
    stale.settings.TRUSTED.count = 0;
    // A new Configuration holds zeros and empty texts, which are the defaults of the sign-in
    // fields except for SMTPSAMELOGIN, set to 1 in the next line.
    SetSignInOf(Configuration().settings, stale.settings);
    stale.settings.SMTPSAMELOGIN = 1;
    Configuration read = ReadOverStale("");
    ExpectSameSettings(stale.settings, read.settings);
    ExpectSameBook(stale.book, read.book);
    EXPECT_EQ("", read.stored.pop);
    EXPECT_EQ("", read.stored.smtp);
}

TEST(SettingsFile, LastValueWithoutCrLfIsEmpty)
{
    // The digit 1 is there but no line end follows, so the value counts as empty and NONAG becomes
    // 0. It does not stay at 4242, since the field still has its place in the section.
    Configuration read = ReadOverStale("[INIT]\r\nWINPOSX=5\r\nWINPOSY=6\r\nNONAG=1");
    EXPECT_EQ(5, read.settings.WINPOSX);
    EXPECT_EQ(6, read.settings.WINPOSY);
    EXPECT_EQ(0, read.settings.NONAG);
}

struct BareLfCase {
    const char* name;
    std::string text;  // with bare LFs
};

// Each case is read twice by the test below, as it stands and with CR LF throughout, and the two
// results are compared.
class BareLineFeed : public ::testing::TestWithParam<BareLfCase> {};

// A bare LF is a line end to the value and to the header search alike: the
// file reads as it would with CR LF there, and saving it writes 53 lines.
TEST_P(BareLineFeed, ReadsAsTheSameFileWithCrLf)
{
    const std::string& text = GetParam().text;
    // CR LF is first reduced to LF and then every LF is widened. Widening at once would turn an
    // existing CR LF into CR CR LF.
    const std::string crLf = Replaced(Replaced(text, "\r\n", "\n"), "\n", "\r\n");
    Configuration read = ReadOverStale(text);
    Configuration expected = ReadOverStale(crLf);
    ExpectSameSettings(expected.settings, read.settings);
    ExpectSameBook(expected.book, read.book);
    // Whatever line ends were read, the writer puts out whole CR LF lines again, and no line end
    // has slipped into a value.
    EXPECT_EQ(WrittenLines, CrLfLines(Written(read)));
}

// Shared by the cases below. It stands above them because objects at this level are initialised in
// the order of their definitions.
const std::string KnownText = Written(KnownConfiguration());

INSTANTIATE_TEST_SUITE_P(
    Files, BareLineFeed,
    ::testing::Values(BareLfCase{"headerAfterValue", WithLine(KnownText, 2, "SUBJECT=x\n[INIT]")},
                      BareLfCase{"keyLineAfterName", WithLine(KnownText, 18, "NAME1=Bob\nRECIPIENT1=bob@b")},
                      BareLfCase{"everyLine", Replaced(KnownText, "\r\n", "\n")},
                      BareLfCase{"lastValue", "[INIT]\r\nWINPOSX=5\nWINPOSY=6\r\nNONAG=1\n"},
                      BareLfCase{"emptyValue", "[INIT]\nWINPOSX=\nWINPOSY=-3\n"}),
    [](const ::testing::TestParamInfo<BareLfCase>& info) { return std::string(info.param.name); });

TEST(SettingsFile, BareLineFeedEndsTheValueBeforeIt)
{
    Configuration known = KnownConfiguration();
    Configuration read = ReadOverStale(WithLine(Written(known), 2, "SUBJECT=x\n[INIT]"));
    EXPECT_STREQ("x", read.settings.SUBJECT);
    // The header on its own line ends the section's reading there.
    EXPECT_STREQ("", read.settings.YOURNAME);
    // The header line has used up the place of YOURNAME, so the line "YOURNAME=Ada Quill" lands in
    // the next field. The reading thus goes on behind the header, one place late.
    EXPECT_STREQ(known.settings.YOURNAME, read.settings.YOUREMAIL);
    ExpectSameBook(known.book, read.book);

    Configuration lineFeeds = ReadOverStale(Replaced(Written(known), "\r\n", "\n"));
    ExpectSameSettings(known.settings, lineFeeds.settings);
    ExpectSameBook(known.book, lineFeeds.book);
}

// The position is that of the character after the closing bracket, not of the next line; it means
// something only for a section that was found.
struct SectionCase {
    const char* text;
    const char* name;
    bool found;
    size_t posAfter;  // checked when found
};

TEST(SettingsFile, FindSectionMatchesHeadersInAnyCaseAtLineStart)
{
    // A named string, because the table keeps only a pointer to its characters. The header of 80
    // letters must be passed over whole, without hiding the real one on the line after it.
    const std::string longHeader = "[" + Repeated('S', 80) + "]\r\n[SETUP]";
    // Similar names do not match: "[SETU]" with its line end takes 8 characters and "[SETUPS]" 10,
    // so the true header ends at 25. A bracket must open the line and a closing one must follow,
    // yet an empty name is found in "[]".
    const SectionCase cases[] = {
        {"[SETUP]\r\n", "SETUP", true, 7},
        {"\r\n[SETUP]", "SETUP", true, 9},
        {"x[SETUP]", "SETUP", false, 0},
        {"[SETU]\r\n[SETUPS]\r\n[SETUP]", "SETUP", true, 25},
        {"[setup]", "SETUP", true, 7},
        {"[SeTuP]", "SETUP", true, 7},
        {"[SETUP", "SETUP", false, 0},
        {"", "SETUP", false, 0},
        {"[]", "", true, 2},
        {longHeader.c_str(), "SETUP", true, longHeader.size()},
    };
    for (const SectionCase& c : cases) {
        FileCursor file = {c.text, strlen(c.text), 0};
        EXPECT_EQ(c.found, FindSection(file, c.name)) << '"' << c.text << '"';
        if (c.found) {
            EXPECT_EQ(c.posAfter, file.pos) << '"' << c.text << '"';
        }
    }
}

TEST(SettingsFile, HeaderLongerThanSeventyNineNeverMatches)
{
    // The name asked for is the same as the header's, so it is the length alone that prevents the
    // match.
    const std::string name = Repeated('S', 80);
    const std::string text = "[" + name + "]\r\n";
    FileCursor file = {text.data(), text.size(), 0};
    EXPECT_FALSE(FindSection(file, name.c_str()));
}

TEST(SettingsFile, RoundTripKeepsEveryPairOfConnectionModes)
{
    // The nine pairs show that the two modes are stored apart and that a written mode wins over
    // what the ports suggest: None comes back for POP3 on 995 as well.
    const int32_t modes[] = {SecurityNone, SecurityStartTls, SecurityTls};
    for (int32_t smtp : modes) {
        for (int32_t pop : modes) {
            Configuration known = KnownConfiguration();
            known.settings.SMTPSECURITY = smtp;
            known.settings.POPSECURITY = pop;
            Configuration read = ReadOverStale(Written(known));
            EXPECT_EQ(smtp, read.settings.SMTPSECURITY);
            EXPECT_EQ(pop, read.settings.POPSECURITY);
        }
    }
}

// The flags say whether the port beside them is used at all; with 0 the standard port takes its
// place, and the standard ports mean no TLS here.
struct OldFileCase {
    int32_t useSmtpPort;
    uint16_t smtpPort;
    int32_t usePopPort;
    uint16_t popPort;
    int32_t smtp, pop;  // the modes read
};

// A file from before the connection section works as it did, in plain
// text, except on the ports that only speak TLS.
TEST(SettingsFile, OldFileGetsSslTlsOnlyOnPortsFourSixtyFiveAndNineNinetyFive)
{
    const OldFileCase cases[] = {
        {1, 465, 1, 995, SecurityTls, SecurityTls},
        {7, 465, 5, 995, SecurityTls, SecurityTls},       // any non-zero flag uses the port
        {0, 465, 0, 995, SecurityNone, SecurityNone},     // the standard ports are used
        {1, 587, 1, 110, SecurityNone, SecurityNone},     // STARTTLS is never assumed
        {1, 25, 1, 465, SecurityNone, SecurityTls},       // by port, not by protocol
        {1, 995, 1, 10110, SecurityTls, SecurityNone},
        {1, 10025, 0, 0, SecurityNone, SecurityNone},
    };
    for (const OldFileCase& c : cases) {
        Configuration known = KnownConfiguration();
        known.settings.USESMTPPORT = c.useSmtpPort;
        known.settings.SMTPPORT = c.smtpPort;
        known.settings.USEPOPPORT = c.usePopPort;
        known.settings.POPPORT = c.popPort;
        const std::string old = FirstLines(Written(known), 53);
        Configuration read = ReadOverStale(old);
        EXPECT_EQ(c.smtp, read.settings.SMTPSECURITY) << "SMTP port " << c.smtpPort << " use " << c.useSmtpPort;
        EXPECT_EQ(c.pop, read.settings.POPSECURITY) << "POP port " << c.popPort << " use " << c.usePopPort;
        // Saved again, the old lines are as they were, the modes below them.
        const std::string again = Written(read);
        // Reading derives the modes but must not touch the flags and ports they came from, or a
        // saved file would mean something else to a reader that knows the 53 lines only.
        EXPECT_EQ(old, FirstLines(again, 53));
        EXPECT_EQ(WrittenLines, CrLfLines(again));
    }
}

// The SMTP sign-in as read; by default what a file without its keys means.
struct SignIn {
    // The defaults let a case name just the leading values it changes: SignIn{1, 1} leaves the
    // three texts empty.
    SignIn(int32_t auth = 0, int32_t sameLogin = 1, std::string user = "", std::string pop = "", std::string smtp = "")
        : auth(auth), sameLogin(sameLogin), user(user), pop(pop), smtp(smtp)
    {
    }
    int32_t auth, sameLogin;
    std::string user;
    std::string pop, smtp;  // the protected forms' text
};

// The modes are given in each case because they depend on the section and on the known ports
// together. The sign-in may be left out and then stands for a section without those keys.
struct SectionTextCase {
    const char* name;
    std::string section;  // put after the 53 old lines
    int32_t smtp, pop;
    SignIn signIn = {};
};

// Every case puts its section behind the same 53 lines, so a difference in the result comes from
// the section alone.
class ConnectionSection : public ::testing::TestWithParam<SectionTextCase> {};

// The known configuration's ports give None for SMTP (65535) and SSL/TLS
// for POP (995) where the section gives no valid mode; its scrambled
// password stands unless the section has the protected form.
TEST_P(ConnectionSection, ReadsValuesByKey)
{
    const SectionTextCase& c = GetParam();
    Configuration known = KnownConfiguration();
    const std::string text = FirstLines(Written(known), 53) + c.section;
    Configuration read = ReadOverStale(text);
    EXPECT_EQ(c.smtp, read.settings.SMTPSECURITY);
    EXPECT_EQ(c.pop, read.settings.POPSECURITY);
    EXPECT_EQ(c.signIn.pop, read.stored.pop);
    EXPECT_EQ(c.signIn.smtp, read.stored.smtp);
    known.settings.SMTPSECURITY = c.smtp;
    known.settings.POPSECURITY = c.pop;
    known.settings.SMTPAUTH = c.signIn.auth;
    known.settings.SMTPSAMELOGIN = c.signIn.sameLogin;
    SetText(known.settings.SMTPUSERNAME, c.signIn.user.c_str());
    // The PASSWORD line is still in the text, but a protected form takes its place: the plain
    // field is then left empty instead of holding the old password. An empty form does not count.
    if (!c.signIn.pop.empty()) SetText(known.settings.PASSWORD, "");
    ExpectSameSettings(known.settings, read.settings);
    ExpectSameBook(known.book, read.book);
}

// Far longer than the 1023 characters a value is cut to. The keys behind it must still be found,
// so the rest of the line has to be skipped.
const std::string LongValue = "SMTPPASSWORD=" + Repeated('Q', 5000) + "\r\n";
const std::string SignInKeys =
    "SMTPAUTH=1\r\nSMTPSAMELOGIN=0\r\nSMTPUSERNAME=ada\r\nPOPPASSWORD=AQID\r\nSMTPPASSWORD=BAUG\r\n";

// A missing key and a bad value differ. Without SMTPSECURITY, port 65535 gives 0, but with
// "SMTPSECURITY=3" or an empty value it gives 1, the strictest for that port; port 995 gives 2
// either way. A line without "=" counts as missing, hence the 0. A last line without a line end
// has an empty value, so "POPSECURITY=1" there ends up as 2.
INSTANTIATE_TEST_SUITE_P(
    Sections, ConnectionSection,
    ::testing::Values(
        SectionTextCase{"written", "[CONNECTIONS]\r\nSMTPSECURITY=1\r\nPOPSECURITY=1\r\n\r\n", 1, 1},
        SectionTextCase{"otherOrder", "[CONNECTIONS]\r\nPOPSECURITY=0\r\nSMTPSECURITY=2\r\n", 2, 0},
        SectionTextCase{"unknownKeysPassedOver",
                        "[CONNECTIONS]\r\nSMTPUSER=ada\r\nSMTPSECURITY=1\r\nTRUST=a=b\r\nPOPSECURITY=0\r\n", 1, 0},
        SectionTextCase{"repeatedKeyThatAgrees", "[CONNECTIONS]\r\nSMTPSECURITY=2\r\nSMTPSECURITY=2\r\n", 2, 2},
        SectionTextCase{"missingKeyFollowsThePort", "[CONNECTIONS]\r\nSMTPSECURITY=1\r\n", 1, 2},
        SectionTextCase{"unknownModeIsTheStrictestForThePort", "[CONNECTIONS]\r\nSMTPSECURITY=3\r\nPOPSECURITY=-1\r\n", 1, 2},
        SectionTextCase{"emptyValueIsTheStrictestForThePort", "[CONNECTIONS]\r\nSMTPSECURITY=\r\nPOPSECURITY=\r\n", 1, 2},
        SectionTextCase{"keyInAnyCase", "[CONNECTIONS]\r\nsmtpsecurity=2\r\nPopSecurity=0\r\n", 2, 0},
        SectionTextCase{"lineWithoutEquals", "[CONNECTIONS]\r\nSMTPSECURITY\r\nPOPSECURITY=1\r\n", 0, 1},
        SectionTextCase{"nextHeaderEndsIt", "[CONNECTIONS]\r\nSMTPSECURITY=1\r\n[MORE]\r\nPOPSECURITY=1\r\n", 1, 2},
        SectionTextCase{"headerInAnyCase", "[connections]\r\nSMTPSECURITY=1\r\nPOPSECURITY=1\r\n", 1, 1},
        SectionTextCase{"lastLineWithoutLineEnd", "[CONNECTIONS]\r\nSMTPSECURITY=1\r\nPOPSECURITY=1", 1, 2},
        SectionTextCase{"bareLineFeeds", "[CONNECTIONS]\nSMTPSECURITY=2\nPOPSECURITY=1\n", 2, 1},
        SectionTextCase{"longValueCut", "[CONNECTIONS]\r\n" + LongValue + "SMTPSECURITY=1\r\nPOPSECURITY=1\r\n", 1, 1,
                        SignIn{0, 1, "", "", Repeated('Q', 1023)}},
        SectionTextCase{"bracketInValue", "[CONNECTIONS]\r\nNOTE=[x]\r\nSMTPSECURITY=2\r\n", 2, 2},
        SectionTextCase{"noSection", "", 0, 2},
        SectionTextCase{"signInWritten", "[CONNECTIONS]\r\nSMTPSECURITY=1\r\nPOPSECURITY=1\r\n" + SignInKeys + "\r\n", 1, 1,
                        SignIn{1, 0, "ada", "AQID", "BAUG"}},
        SectionTextCase{"signInBeforeTheModes", "[CONNECTIONS]\r\n" + SignInKeys + "POPSECURITY=0\r\n", 0, 0,
                        SignIn{1, 0, "ada", "AQID", "BAUG"}},
        SectionTextCase{"flagsAnyNumberIsOn", "[CONNECTIONS]\r\nSMTPAUTH=7\r\nSMTPSAMELOGIN=-1\r\n", 0, 2, SignIn{1, 1}},
        SectionTextCase{"flagsEmptyIsOff", "[CONNECTIONS]\r\nSMTPAUTH=\r\nSMTPSAMELOGIN=\r\n", 0, 2, SignIn{0, 0}},
        SectionTextCase{"flagsNumberRule", "[CONNECTIONS]\r\nSMTPAUTH= +1x\r\nSMTPSAMELOGIN=0x1\r\n", 0, 2, SignIn{1, 0}},
        SectionTextCase{"userCutAt79", "[CONNECTIONS]\r\nSMTPUSERNAME=" + Repeated('u', 100) + "\r\n", 0, 2,
                        SignIn{0, 1, Repeated('u', 79)}},
        SectionTextCase{"userWithEqualsAndBrackets", "[CONNECTIONS]\r\nSMTPUSERNAME=a=[b]\r\n", 0, 2, SignIn{0, 1, "a=[b]"}},
        SectionTextCase{"signInKeysInAnyCase",
                        "[CONNECTIONS]\r\nsmtpauth=1\r\nSmtpUserName=x\r\npoppassword=AQID\r\nSMTPPassword=BAUG\r\n", 0, 2,
                        SignIn{1, 1, "x", "AQID", "BAUG"}},
        SectionTextCase{"lastProtectedFormOfARepeatedKey", "[CONNECTIONS]\r\nPOPPASSWORD=AAAA\r\nPOPPASSWORD=BBBB\r\n", 0, 2,
                        SignIn{0, 1, "", "BBBB"}},
        SectionTextCase{"emptyProtectedFormKeepsTheScrambledPassword", "[CONNECTIONS]\r\nPOPPASSWORD=\r\n", 0, 2},
        SectionTextCase{"signInEndsAtTheNextHeader",
                        "[CONNECTIONS]\r\nSMTPAUTH=1\r\n[MORE]\r\nSMTPUSERNAME=x\r\nPOPPASSWORD=AQID\r\n", 0, 2, SignIn{1, 1}},
        SectionTextCase{"signInBareLineFeeds", "[CONNECTIONS]\nSMTPAUTH=1\nSMTPUSERNAME=ada\nPOPPASSWORD=AQID\n", 0, 2,
                        SignIn{1, 1, "ada", "AQID"}},
        SectionTextCase{"protectedFormWithoutLineEnd", "[CONNECTIONS]\r\nSMTPPASSWORD=BAUG\r\nPOPPASSWORD=AQID", 0, 2,
                        SignIn{0, 1, "", "", "BAUG"}}),
    [](const ::testing::TestParamInfo<SectionTextCase>& info) { return std::string(info.param.name); });

// Once a protected form exists the scrambled line is written empty, in its
// place; the forms are written as given and read back as they were.
TEST(SettingsFile, ProtectedFormsRoundTripAndEmptyTheScrambledLine)
{
    const struct {
        ProtectedPasswords stored;
        const char* passwordLine;
    } cases[] = {
        {{"AQIDBA==", "BAUGBw=="}, "PASSWORD="},
        {{"AQIDBA==", ""}, "PASSWORD="},
        {{"", "BAUGBw=="}, "PASSWORD={\x8e\x8d\x9d\x91\xa1_"},
        {{"", ""}, "PASSWORD={\x8e\x8d\x9d\x91\xa1_"},
    };
    for (const auto& c : cases) {
        Configuration known = KnownConfiguration();
        // This password lives in the record only. It must not show up in the text, whether or not
        // a protected form is given.
        SetText(known.settings.SMTPPASSWORD, "not in the file");
        known.stored = c.stored;
        const std::string text = Written(known);
        EXPECT_EQ(c.passwordLine, LineOf(text, 8));
        EXPECT_EQ(WrittenLines, CrLfLines(text));
        EXPECT_NE(std::string::npos, text.find("\r\nPOPPASSWORD=" + c.stored.pop + "\r\n"));
        EXPECT_NE(std::string::npos, text.find("\r\nSMTPPASSWORD=" + c.stored.smtp + "\r\n"));
        EXPECT_EQ(std::string::npos, text.find("not in the file"));
        Configuration read = ReadOverStale(text);
        EXPECT_EQ(c.stored.pop, read.stored.pop);
        EXPECT_EQ(c.stored.smtp, read.stored.smtp);
        // The plain password comes back only where there was no protected POP3 form. The form
        // itself is returned as text in stored and is not opened by the reader.
        EXPECT_STREQ(c.stored.pop.empty() ? known.settings.PASSWORD : "", read.settings.PASSWORD);
        EXPECT_STREQ("", read.settings.SMTPPASSWORD);
        // Writing what was read gives the same bytes, so repeated loading and saving does not
        // change the file.
        EXPECT_EQ(text, Written(read));
    }
}

// The section may stand anywhere: it is searched from the start.
TEST(SettingsFile, ConnectionSectionIsFoundBeforeTheOtherSections)
{
    Configuration known = KnownConfiguration();
    // The section now stands before SETUP, and its line count differs from the usual one. Neither
    // may disturb the positional sections, which are found by their headers.
    const std::string text = "[CONNECTIONS]\r\nSMTPSECURITY=2\r\nPOPSECURITY=0\r\n\r\n" + FirstLines(Written(known), 53);
    Configuration read = ReadOverStale(text);
    EXPECT_EQ(SecurityTls, read.settings.SMTPSECURITY);
    EXPECT_EQ(SecurityNone, read.settings.POPSECURITY);
    known.settings.SMTPSECURITY = SecurityTls;
    known.settings.POPSECURITY = SecurityNone;
    // The short section has no sign-in keys, so the defaults are expected and not the values of
    // the known configuration.
    known.settings.SMTPAUTH = 0;
    known.settings.SMTPSAMELOGIN = 1;
    SetText(known.settings.SMTPUSERNAME, "");
    ExpectSameSettings(known.settings, read.settings);
    ExpectSameBook(known.book, read.book);
}

TEST(SettingsFile, PortsInUseAndTheModesTheyAreFor)
{
    Configuration c = KnownConfiguration();
    c.settings.USESMTPPORT = 0;
    c.settings.USEPOPPORT = 0;
    EXPECT_EQ(StandardSmtpPort, SmtpPortInUse(c.settings));
    EXPECT_EQ(StandardPopPort, PopPortInUse(c.settings));
    c.settings.USESMTPPORT = 2;
    // Any value other than 0 turns the own port on, negative ones included; with 0 the port fields
    // are ignored although they still hold 65535 and 995.
    c.settings.USEPOPPORT = -1;
    EXPECT_EQ(65535, SmtpPortInUse(c.settings));
    EXPECT_EQ(995, PopPortInUse(c.settings));

    const struct {
        uint16_t port;
        bool known;
        int32_t mode;
    } ports[] = {{465, true, SecurityTls},      {995, true, SecurityTls},   {25, true, SecurityStartTls},
                 {587, true, SecurityStartTls}, {110, true, SecurityStartTls}, {993, true, SecurityTls}, {0, false, 4242},
                 {143, false, 4242},            {10025, false, 4242},       {2525, false, 4242}};
    for (const auto& p : ports) {
        // Starts at a value that is no mode, so the table's 4242 means that SecurityForPort
        // returned false and left the variable alone.
        int32_t mode = 4242;
        EXPECT_EQ(p.known, SecurityForPort(p.port, mode)) << p.port;
        EXPECT_EQ(p.mode, mode) << p.port;
        // A port without a known mode still has a strictest one, STARTTLS; SSL/TLS is expected
        // just for the ports that the table marks with it.
        EXPECT_EQ(p.mode == SecurityTls ? SecurityTls : SecurityStartTls, StrictestSecurity(p.port)) << p.port;
    }
}

std::string Hex(unsigned char byte)
{
    static const char digits[] = "0123456789ABCDEF";
    // The high four bits come first: 0xAB gives "A" and then "B". The pair is repeated for each
    // byte, so the result stands for a fingerprint made of one value.
    std::string pair = {digits[byte >> 4], digits[byte & 15]};
    std::string hex;
    for (int i = 0; i < FingerprintSize; ++i) hex += pair;
    return hex;
}

std::string TrustedLine(int port, unsigned char byte, const std::string& host)
{
    // The order is port, fingerprint, host, with single spaces between them. The host comes last
    // and runs to the end of the line, so it may hold spaces or "=" itself.
    return "TRUSTED=" + std::to_string(port) + " " + Hex(byte) + " " + host + "\r\n";
}

// The trusted certificates go after the modes, one line each, oldest first,
// and read back as the same table.
TEST(SettingsFile, TrustedCertificatesFollowTheModesOneLineEach)
{
    Configuration known = KnownConfiguration();
    unsigned char first[FingerprintSize], second[FingerprintSize];
    memset(first, 0xAB, sizeof first);
    // Bytes counting up from 0 show the order in which they are written and the leading zero of
    // small ones, which a fingerprint of one repeated byte could not.
    for (int i = 0; i < FingerprintSize; ++i) second[i] = static_cast<unsigned char>(i);
    ASSERT_TRUE(RememberCertificate(known.settings.TRUSTED, "localhost", 995, first));
    ASSERT_TRUE(RememberCertificate(known.settings.TRUSTED, "smtp.example.org", 465, second));
    const std::string text = Written(known);
    // Each certificate adds one line to the section, and the 53 lines above stay as they are
    // without any.
    EXPECT_EQ(WrittenLines + 2, CrLfLines(text));
    const std::string old = FirstLines(text, 53);
    EXPECT_EQ(FirstLines(Written(KnownConfiguration()), 53), old);
    EXPECT_EQ("[CONNECTIONS]\r\nSMTPSECURITY=1\r\nPOPSECURITY=2\r\nSMTPAUTH=1\r\nSMTPSAMELOGIN=0\r\n"
              "SMTPUSERNAME=ada@example.org\r\nPOPPASSWORD=\r\nSMTPPASSWORD=\r\n" +
                  TrustedLine(995, 0xAB, "localhost") +
                  "TRUSTED=465 000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F smtp.example.org\r\n"
                  "\r\n",
              text.substr(old.size()));
    Configuration read = ReadOverStale(text);
    ExpectSameSettings(known.settings, read.settings);
    EXPECT_EQ(text, Written(read));
}

// The expected entries are short texts, so that a failure prints the whole table in a readable
// form and a wrong order shows as well.
struct TrustedSectionCase {
    const char* name;
    std::string section;  // put after the 53 old lines
    std::vector<std::string> read;  // "port host first-byte", oldest first
};

class TrustedSection : public ::testing::TestWithParam<TrustedSectionCase> {};

TEST_P(TrustedSection, CollectsTheSoundLinesOfTheSection)
{
    Configuration read = ReadOverStale(FirstLines(Written(KnownConfiguration()), 53) + GetParam().section);
    std::vector<std::string> entries;
    for (int i = 0; i < read.settings.TRUSTED.count; ++i) {
        const TrustedCertificate& entry = read.settings.TRUSTED.entries[i];
        // Hex repeats its byte over a whole fingerprint; the first two digits are enough to tell
        // which line the entry came from.
        entries.push_back(std::to_string(entry.port) + " " + entry.host + " " + Hex(entry.fingerprint[0]).substr(0, 2));
    }
    EXPECT_EQ(GetParam().read, entries);
}

// Port 0, an empty value and text in another form are passed over without ending the section. For
// the same host, in any case, and the same port the later line replaces the earlier and moves to
// the end: 995, 465, 995 leaves 465 first. A line cut off at the end of the file is not taken.
INSTANTIATE_TEST_SUITE_P(
    Sections, TrustedSection,
    ::testing::Values(
        TrustedSectionCase{"unsoundLinesPassedOver",
                           "[CONNECTIONS]\r\nTRUSTED=garbage\r\n" + TrustedLine(995, 0xAA, "localhost") +
                               TrustedLine(0, 0xBB, "zero.example") + "TRUSTED=\r\n" + TrustedLine(465, 0xCC, "mx a=b"),
                           {"995 localhost AA", "465 mx a=b CC"}},
        TrustedSectionCase{"laterLineOfAServerWins",
                           "[CONNECTIONS]\r\n" + TrustedLine(995, 0xAA, "localhost") + TrustedLine(465, 0xBB, "mx") +
                               TrustedLine(995, 0xCC, "LOCALHOST"),
                           {"465 mx BB", "995 LOCALHOST CC"}},
        TrustedSectionCase{"amongTheModesInAnyOrder",
                           "[CONNECTIONS]\r\n" + TrustedLine(25, 0x11, "b") + "SMTPSECURITY=1\r\n" +
                               TrustedLine(110, 0x22, "a") + "POPSECURITY=0\r\n",
                           {"25 b 11", "110 a 22"}},
        TrustedSectionCase{"keyInAnyCase", "[CONNECTIONS]\r\ntrusted=995 " + Hex(0xAA) + " x\r\n", {"995 x AA"}},
        TrustedSectionCase{"nextHeaderEndsIt",
                           "[CONNECTIONS]\r\n" + TrustedLine(995, 0xAA, "x") + "[MORE]\r\n" + TrustedLine(465, 0xBB, "y"),
                           {"995 x AA"}},
        TrustedSectionCase{"lastLineWithoutLineEnd",
                           "[CONNECTIONS]\r\n" + TrustedLine(995, 0xAA, "x") + "TRUSTED=465 " + Hex(0xBB) + " y",
                           {"995 x AA"}},
        TrustedSectionCase{"bareLineFeeds", "[CONNECTIONS]\nTRUSTED=995 " + Hex(0xAA) + " x\nTRUSTED=465 " + Hex(0xBB) + " y\n",
                           {"995 x AA", "465 y BB"}},
        TrustedSectionCase{"noSection", "", {}}),
    [](const ::testing::TestParamInfo<TrustedSectionCase>& info) { return std::string(info.param.name); });

// A hand-made file with more lines than the table holds keeps the newest.
TEST(SettingsFile, TrustedLinesBeyondTheTableKeepTheNewest)
{
    std::string section = "[CONNECTIONS]\r\n";
    // Six lines more than fit, so host0 to host5 must drop out, and the table runs from host6 to
    // host69 in the order of the file.
    for (int i = 0; i < TrustedCertificateMax + 6; ++i) section += TrustedLine(995, 0x77, "host" + std::to_string(i));
    Configuration read = ReadOverStale(FirstLines(Written(KnownConfiguration()), 53) + section);
    ASSERT_EQ(TrustedCertificateMax, read.settings.TRUSTED.count);
    EXPECT_STREQ("host6", read.settings.TRUSTED.entries[0].host);
    EXPECT_STREQ("host69", read.settings.TRUSTED.entries[TrustedCertificateMax - 1].host);
}

// The known configuration with its ports set: the mode keys are read for
// SMTP on smtpPort and POP3 on popPort.
Configuration WithPorts(uint16_t smtpPort, uint16_t popPort)
{
    Configuration c = KnownConfiguration();
    // The flags must be on, or the ports set below would be ignored in favour of the standard
    // ones.
    c.settings.USESMTPPORT = c.settings.USEPOPPORT = 1;
    c.settings.SMTPPORT = smtpPort;
    c.settings.POPPORT = popPort;
    return c;
}

// Both mode keys given the same lines, for every kind of port: a value
// that is one of the modes is read as it stands; anything else never
// means less than the strictest mode the port can have.
TEST(SettingsFile, ModeValuesTheReaderDoesNotKnowAreTheStrictestForThePort)
{
    // A marker outside the range of the modes. It is replaced below by the strictest mode of the
    // port at hand, so one line of the table serves all ports.
    enum { Strictest = -1 };
    // Digits with leading zeros or spaces around them are accepted; a sign, a tab or trailing text
    // is not. Here the reader is stricter than the number rule: "+1" and "4294967297" would give 1
    // there, and "-4294967294" would give 2. Repeated lines count only if they agree, so "0" with
    // "STARTTLS" falls back whichever comes first.
    const struct {
        std::vector<std::string> values;  // one line of each key per value
        int32_t mode;
    } cases[] = {
        {{"0"}, SecurityNone},
        {{"1"}, SecurityStartTls},
        {{"2"}, SecurityTls},
        {{" 2 "}, SecurityTls},
        {{"00"}, SecurityNone},
        {{"002"}, SecurityTls},
        {{"0", "0"}, SecurityNone},
        {{"1", "1", "1"}, SecurityStartTls},
        // numbers out of range, some of which the number rule wraps to a mode
        {{"3"}, Strictest},
        {{"-1"}, Strictest},
        {{"4294967296"}, Strictest},
        {{"4294967297"}, Strictest},
        {{"-4294967294"}, Strictest},
        {{"99999999999999999999"}, Strictest},
        // signs and text after the number
        {{"+1"}, Strictest},
        {{"-0"}, Strictest},
        {{"2x"}, Strictest},
        {{"0x1"}, Strictest},
        {{"1 2"}, Strictest},
        {{"1.0"}, Strictest},
        // words, as a person editing the file would write them
        {{"STARTTLS"}, Strictest},
        {{"starttls"}, Strictest},
        {{"TLS"}, Strictest},
        {{"SSL"}, Strictest},
        {{"none"}, Strictest},
        {{"off"}, Strictest},
        // blanks and control characters
        {{""}, Strictest},
        {{" "}, Strictest},
        {{"\t0"}, Strictest},
        {{std::string("0\0", 2)}, Strictest},
        // repeats that disagree: which one was meant is not known
        {{"0", "2"}, Strictest},
        {{"2", "0"}, Strictest},
        {{"1", "2"}, Strictest},
        {{"0", "STARTTLS"}, Strictest},
        {{"STARTTLS", "0"}, Strictest},
        {{"0", "0", "1"}, Strictest},
    };
    // 465, 993 and 995 can have SSL/TLS; the others, an unknown port and port 0 included, go no
    // further than STARTTLS.
    const struct {
        uint16_t port;
        int32_t strictest;
    } ports[] = {{25, SecurityStartTls},  {587, SecurityStartTls}, {110, SecurityStartTls}, {10025, SecurityStartTls},
                 {0, SecurityStartTls},   {465, SecurityTls},      {993, SecurityTls},      {995, SecurityTls}};
    for (const auto& c : cases) {
        std::string section = "[CONNECTIONS]\r\n", shown;
        for (const std::string& value : c.values) {
            section += "SMTPSECURITY=" + value + "\r\nPOPSECURITY=" + value + "\r\n";
            // The NUL is shown as a backslash and a zero, so the value stays readable in the
            // failure message.
            shown += "\"" + Replaced(value, std::string(1, '\0'), "\\0") + "\" ";
        }
        for (const auto& p : ports) {
            const int32_t expected = c.mode == Strictest ? p.strictest : c.mode;
            // The protocol under test gets the port from the table while the other one has a fixed
            // port, and only the first is checked. A mix-up of the two ports would thus show on
            // 465, 993 and 995.
            Configuration smtp = WithPorts(p.port, 10110);
            Configuration read = ReadOverStale(FirstLines(Written(smtp), 53) + section);
            EXPECT_EQ(expected, read.settings.SMTPSECURITY) << shown << "SMTP port " << p.port;
            Configuration pop = WithPorts(10025, p.port);
            read = ReadOverStale(FirstLines(Written(pop), 53) + section);
            EXPECT_EQ(expected, read.settings.POPSECURITY) << shown << "POP port " << p.port;
        }
    }
}

// Editors put a UTF-8 byte-order mark first; the file reads as without it.
TEST(SettingsFile, ByteOrderMarkIsSkipped)
{
    const Configuration known = KnownConfiguration();
    const std::string text = Written(known);
    Configuration read = ReadOverStale("\xEF\xBB\xBF" + text);
    // "[SETUP]" counts only at the start of a line, so it is found on the first line just because
    // the mark before it has been passed over.
    EXPECT_TRUE(read.reading.setupFound);
    ExpectSameSettings(known.settings, read.settings);
    ExpectSameBook(known.book, read.book);
    EXPECT_EQ(text, Written(read)) << "the mark is not written back";

    // Only the whole mark, and only first, is passed over.
    for (const std::string& prefix : {std::string("\xEF\xBB"), std::string("\xBB\xBF"), std::string("\xEF\xBB\xBF\xEF\xBB\xBF")})
        EXPECT_FALSE(ReadOverStale(prefix + text).reading.setupFound) << prefix.size();
    // Two bytes are not the whole mark, and the length keeps the function from looking at a third.
    EXPECT_EQ(0u, ByteOrderMarkLength("\xEF\xBB", 2));
    EXPECT_EQ(3u, ByteOrderMarkLength("\xEF\xBB\xBF", 3));
}

TEST(SettingsFile, TellsWhetherTheFileHasASetupLine)
{
    const std::string text = Written(KnownConfiguration());
    // Reading leaves fields as they were when a section is missing, so the record alone cannot
    // tell a foreign file from a good one; the reading's own flag does. A space before "[SETUP]"
    // is enough to lose the header.
    const struct {
        const char* name;
        std::string text;
        bool found;
    } cases[] = {
        {"written", text, true},
        {"lowerCase", WithLine(text, 1, "[setup]"), true},
        {"empty", "", false},
        {"onlyTheMark", "\xEF\xBB\xBF", false},
        {"otherSectionsOnly", text.substr(text.find("[RECIPIENTS]")), false},
        {"notAtALineStart", " " + text, false},
        {"someOtherFile", "Dear Ada,\r\nthe report is attached.\r\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.found, ReadOverStale(c.text).reading.setupFound) << c.name;
}

struct RefusedCase {
    const char* name;
    int line;  // of the written known file, from 1; 0 adds replacement at the section's end
    std::string replacement;
    const char* keys;  // as told
    // The refused field as it is then: as it was before reading, or its default.
    void (*kept)(Configuration& want, const Configuration& before);
};

// The damaged line is one of an otherwise good file, so whatever else changes in the result was
// caused by the refusal.
class RefusedValue : public ::testing::TestWithParam<RefusedCase> {};

// A value with a NUL or another control character is refused whole: its
// field keeps the value it had, every other field is read as written, and
// the key is named.
TEST_P(RefusedValue, KeepsTheFieldAndNamesTheKey)
{
    const RefusedCase& c = GetParam();
    const std::string text = Written(KnownConfiguration());
    const std::string damaged =
        c.line ? WithLine(text, c.line, c.replacement) : text.substr(0, text.size() - 2) + c.replacement + "\r\n";
    Configuration read = ReadOverStale(damaged);
    EXPECT_EQ(c.keys, read.reading.refusedKeys);
    EXPECT_TRUE(read.reading.setupFound);
    Configuration want = KnownConfiguration();
    // The case's function changes the expected record in the one field that was refused. It gets
    // the stale state because that is what the file is read over.
    c.kept(want, StaleConfiguration());
    ExpectSameSettings(want.settings, read.settings);
    ExpectSameBook(want.book, read.book);
}

// The line numbers follow the written layout: 22 is NAME3, 52 NONAG, 56 POPSECURITY, 59
// SMTPUSERNAME. In the positional sections a refused field keeps the value from before the
// reading; in the connection section it gets the default of a missing key, or for a mode the
// strictest of the port. Strings with a NUL carry their length, as 26 for the server line. An
// unknown key is not named, even if its value is bad.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedValue,
    ::testing::Values(
        RefusedCase{"nulInTheServer", 6, std::string("POPSERVER=pop\0.example.org", 26), "POPSERVER",
                    [](Configuration& w, const Configuration& b) { SetText(w.settings.POPSERVER, b.settings.POPSERVER); }},
        RefusedCase{"controlInTheSubject", 2, "SUBJECT=Weekly\x01report", "SUBJECT",
                    [](Configuration& w, const Configuration& b) { SetText(w.settings.SUBJECT, b.settings.SUBJECT); }},
        RefusedCase{"tabInTheSubject", 2, "SUBJECT=Weekly\treport", "SUBJECT",
                    [](Configuration& w, const Configuration& b) { SetText(w.settings.SUBJECT, b.settings.SUBJECT); }},
        RefusedCase{"deleteInAPort", 9, "POPPORT=9\x7f" "95", "POPPORT",
                    [](Configuration& w, const Configuration& b) { w.settings.POPPORT = b.settings.POPPORT; }},
        RefusedCase{"nulInTheScrambledPassword", 8, std::string("PASSWORD=ab\0c", 13), "PASSWORD",
                    [](Configuration& w, const Configuration& b) { SetText(w.settings.PASSWORD, b.settings.PASSWORD); }},
        RefusedCase{"escapeInARecipientName", 22, "NAME3=Name\x1b 3", "NAME3",
                    [](Configuration& w, const Configuration& b) { SetText(w.book[2].name, b.book[2].name); }},
        RefusedCase{"controlInANumber", 52, "NONAG=1\x02", "NONAG",
                    [](Configuration& w, const Configuration& b) { w.settings.NONAG = b.settings.NONAG; }},
        // A refused mode is one the reader does not know: port 995 gives SSL/TLS.
        RefusedCase{"controlInAMode", 56, std::string("POPSECURITY=0\0", 14), "POPSECURITY",
                    [](Configuration& w, const Configuration&) { w.settings.POPSECURITY = SecurityTls; }},
        RefusedCase{"controlInAFlag", 57, "SMTPAUTH=1\x03", "SMTPAUTH",
                    [](Configuration& w, const Configuration&) { w.settings.SMTPAUTH = 0; }},
        RefusedCase{"controlInTheUserName", 59, "SMTPUSERNAME=ada\x04@example.org", "SMTPUSERNAME",
                    [](Configuration& w, const Configuration&) { SetText(w.settings.SMTPUSERNAME, ""); }},
        RefusedCase{"keyInAnyCaseNamedAsWritten", 59, "smtpusername=ada\x04", "SMTPUSERNAME",
                    [](Configuration& w, const Configuration&) { SetText(w.settings.SMTPUSERNAME, ""); }},
        RefusedCase{"unknownKeyIsPassedOver", 0, "NOTE=\x01", "", [](Configuration&, const Configuration&) {}},
        RefusedCase{"controlInAKeyMakesItUnknown", 0, "SMTP\x01USERNAME=x", "", [](Configuration&, const Configuration&) {}}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Several refused keys are named once each, in the order of the file.
TEST(SettingsFile, RefusedKeysAreNamedOnceInTheOrderOfTheFile)
{
    std::string text = Written(KnownConfiguration());
    text = WithLine(text, 22, "NAME3=\x01");
    text = WithLine(text, 6, std::string("POPSERVER=\0", 11));
    // The two bad TRUSTED lines, one with its key in small letters, are named once and in
    // capitals. The good line after them is still read, so a refusal does not end the section or
    // the list.
    text = text.substr(0, text.size() - 2) + "TRUSTED=995 " + Hex(0xAA) + " a\x01\r\ntrusted=\x02\r\n" +
           TrustedLine(465, 0xBB, "b") + "\r\n";
    Configuration read = ReadOverStale(text);
    EXPECT_EQ("POPSERVER, NAME3, TRUSTED", read.reading.refusedKeys);
    ASSERT_EQ(1, read.settings.TRUSTED.count);
    EXPECT_STREQ("b", read.settings.TRUSTED.entries[0].host);
    // An undamaged file gives an empty text, although its password line holds bytes above 127:
    // those do not count as control characters.
    EXPECT_EQ("", ReadOverStale(Written(KnownConfiguration())).reading.refusedKeys);
}

}  // namespace
