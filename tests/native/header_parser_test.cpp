/*
 * Feeds replies to a TOP command line by line into ParseHeaderLine and checks the sender, subject
 * and multipart flag left in the HeaderBlock. The block carries the state from one line to the
 * next, so a reply has to go in order: status line, header lines, end line. Most tests go through
 * Parse or DecodedSubject, which use a fresh block for each reply, while one test reuses a block
 * on purpose. The conversion from other charsets is a function passed in, so a test can use iconv,
 * none at all, or one that returns bad text.
 */
#include "pop/header_parser.h"
#include "smtp/base64.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The program converts with the system's code pages; here glibc does it.
bool IconvToUtf8(const char* charset, const unsigned char* bytes, size_t length, char* out, size_t size)
{
    // A charset iconv does not know gives (iconv_t)-1. Returning false then makes the parser fall
    // back to Windows-1252, which the "x-unheard-of" case below counts on.
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == (iconv_t)-1)
        return false;
    // iconv wants a pointer to non-const input but does not write through it.
    char* in = (char*)bytes;
    char* o = out;
    // One byte is held back for the terminator, so size must be at least 1.
    size_t outLeft = size - 1;
    // The result is not looked at: on bad input or a full buffer iconv stops, o stands behind what
    // was written, and that much is handed back.
    iconv(cd, &in, &length, &o, &outLeft);
    // A call without input writes out what the converter still holds back, which charsets with
    // shift states or combining characters may need. It has to come before the close.
    iconv(cd, nullptr, nullptr, &o, &outLeft);
    iconv_close(cd);
    *o = 0;
    return true;
}

// Holds copies of the block's texts, so a result outlives the block that Parse frees and stays
// unchanged when a block takes another reply.
struct Parsed {
    std::string from;
    std::string subject;
    bool multipart;
};

// One TOP reply: the status line, the header lines as given (each with its
// own line end, or none for a bare line feed), the end line.
Parsed ParseReply(HeaderBlock& block, const std::vector<std::string>& lines, CharsetFunction convert = IconvToUtf8)
{
    // Each line is passed without its line feed but with its carriage return. The status line
    // opens the block, so it has to come before any field.
    EXPECT_EQ(ParseHeaderLine(block, "+OK 412 octets\r", convert), TopStatusLine);
    for (const std::string& line : lines)
        EXPECT_EQ(ParseHeaderLine(block, line.c_str(), convert), TopHeaderLine) << line;
    EXPECT_EQ(ParseHeaderLine(block, ".\r", convert), TopEndLine);
    // Read after the end line and not sooner, since a field may go on over further lines and the
    // last one may be complete only when the dot arrives.
    return {block.currentFrom, block.currentSubject, block.multipartSeen != 0};
}

Parsed Parse(const std::vector<std::string>& lines, CharsetFunction convert = IconvToUtf8)
{
    auto block = std::make_unique<HeaderBlock>();
    return ParseReply(*block, lines, convert);
}

std::string DecodedSubject(const std::string& value, CharsetFunction convert = IconvToUtf8)
{
    // A sender and the closing empty line make this a whole header, so the value passes through
    // the field handling as well as the decoding.
    return Parse({"From: a@example.org\r", "Subject: " + value + "\r", "\r"}, convert).subject;
}

TEST(HeaderParser, DecodesEncodedSubjects)
{
    // Joining happens on bytes before they are read as characters: "4oI=" gives E2 82 and
    // "rHVybw==" starts with AC, together one euro sign. Ten digits without padding are 60 bits,
    // seven whole bytes with four bits left over. A blank inside a payload means the text is no
    // encoded word. In "Caf\xE9 \x80" the E9 has no continuation byte, so the value is not UTF-8
    // and 0x80 reads as the euro sign.
    struct Case {
        const char* value;
        const char* subject;
    } cases[] = {
        {"=?iso-8859-1?Q?Caf=E9_noir?=", "Caf\xC3\xA9 noir"},
        {"Re: =?ISO-8859-1?Q?Hall=E5?=", "Re: Hall\xC3\xA5"},
        {"=?Iso-8859-1?q?Hej?=", "Hej"},
        {"=?iso-8859-1?Q?=e9?=", "\xC3\xA9"},
        {"=?iso-8859-1?Q?=Ea?=", "\xC3\xAA"},
        {"=?iso-8859-1?Q?Hej?= svar", "Hej svar"},
        {"=?UTF-8?B?xYHDs2TFuiDigJMgemHFvMOzxYLEhyBnxJnFm2zEhQ==?=",
         "\xC5\x81\xC3\xB3\x64\xC5\xBA \xE2\x80\x93 za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85"},
        {"=?utf-8?b?R3LDvMOfZQ?=", "Gr\xC3\xBC\xC3\x9F" "e"},  // without its padding
        // Adjacent words: the blank between them goes, the text around stays.
        {"=?utf-8?q?Hello?= =?utf-8?q?_World?=", "Hello World"},
        {"=?utf-8?q?a?=\t  =?iso-8859-1?q?=E9?= b =?utf-8?q?c?=", "a\xC3\xA9 b c"},
        // A character split between two words comes out whole.
        {"=?utf-8?B?4oI=?= =?utf-8?B?rHVybw==?=", "\xE2\x82\xACuro"},
        {"=?windows-1252?Q?=80_5?=", "\xE2\x82\xAC 5"},
        {"=?us-ascii*en?Q?plain?=", "plain"},
        {"=?utf-8?q?bad=FF?=", "bad\xEF\xBF\xBD"},
        {"=?utf-8?q?a=3?=", "a=3"},  // an "=" without two hex digits stands for itself
        // Not encoded words: kept as they stand.
        {"=?utf-8?x?abc?=", "=?utf-8?x?abc?="},
        {"=?utf-8?q?no end", "=?utf-8?q?no end"},
        {"=?utf-8?q?a b?=", "=?utf-8?q?a b?="},
        {"100% =? sure", "100% =? sure"},
        // Raw 8-bit text: UTF-8 where valid, else one byte per character.
        {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"Caf\xE9 \x80", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodedSubject(c.value), c.subject) << c.value;
}

TEST(HeaderParser, EncodedWordsInOtherCharsetsGoThroughTheConversion)
{
    // The expected texts are written out as characters, so this source has to be compiled as
    // UTF-8. A language tag such as "*ru" must not reach the conversion as part of the charset
    // name.
    struct Case {
        const char* value;
        const char* subject;
    } cases[] = {
        {"=?iso-8859-2?Q?P=F8=EDli=B9_=BElu=BBou=E8k=FD_k=F9=F2?=", "Příliš žluťoučký kůň"},
        {"Re: =?koi8-r?B?8NLJ18XULCDNydI=?=", "Re: Привет, мир"},
        {"=?GB2312?B?xOO6w8rAvec=?=", "你好世界"},
        {"=?iso-2022-jp?B?GyRCRnxLXDhsJE4lRiU5JUgbKEI=?=", "日本語のテスト"},
        {"=?big5?B?pKSk5bZspfM=?=", "中文郵件"},
        {"=?Shift_JIS?Q?=83=65=83=58=83=67?=", "テスト"},
        {"=?windows-1251*ru?Q?=C7=E4=F0=E0=E2=F1=F2=E2=F3=E9?=", "Здравствуй"},
        // A character split between two words of one charset comes out whole,
        // and a change of charset starts a new conversion.
        {"=?gb2312?q?=C4?= =?GB2312?q?=E3?=", "你"},
        {"=?koi8-r?q?=F0?= =?iso-8859-2?q?=F8?= =?utf-8?q?=C3=A9?=", "Пřé"},
        // A charset the system does not know: its bytes read as Windows-1252.
        {"=?x-unheard-of?Q?Caf=E9_=80?=", "Café €"},
        {"=?koi8-r?q?=F0?= plain", "П plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodedSubject(c.value), c.subject) << c.value;

    // Without a conversion every other charset reads as Windows-1252.
    EXPECT_EQ(DecodedSubject("=?iso-8859-2?Q?=B9koda?=", nullptr), "\xC2\xB9koda");
    // A charset name of 70 characters ends in the same fallback as an unknown one: the byte E9
    // still reads as "é".
    std::string longName = "=?" + std::string(70, 'k') + "?q?=E9?=";
    EXPECT_EQ(DecodedSubject(longName), "\xC3\xA9");
}

// What a conversion hands back is checked like raw text: not trusted to be
// UTF-8, to steer nothing, or to fit.
bool ConvertCarelessly(const char* charset, const unsigned char*, size_t, char* out, size_t size)
{
    // The first text holds an escape character and U+202E, a right-to-left override. The second
    // holds a byte that is never valid in UTF-8 and a lead byte with nothing after it.
    std::string made = std::string(charset) == "x-controls" ? "a\x1B[31m\xE2\x80\xAE" "b" : "c\xFF\xC3";
    snprintf(out, size, "%s", made.c_str());
    return true;
}

TEST(HeaderParser, ConvertedTextIsCheckedLikeAnyOther)
{
    // The escape character and the override each become a blank. The "[31m" between them is
    // ordinary text and stays.
    EXPECT_EQ(DecodedSubject("=?x-controls?q?z?=", ConvertCarelessly), "a [31m b");
    // The two bad bytes are replaced one by one, so U+FFFD appears twice.
    EXPECT_EQ(DecodedSubject("=?x-broken?q?z?=", ConvertCarelessly), "c\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Covers one to three bytes, which is enough up to U+FFFF. U+202E, for instance, gives E0 | 2 =
// E2, then 80, then 80 | 2E = AE.
std::string Utf8Of(uint32_t c)
{
    char out[8];
    if (c < 0x80) {
        out[0] = (char)c, out[1] = 0;
    } else if (c < 0x800) {
        snprintf(out, sizeof out, "%c%c", 0xC0 | (c >> 6), 0x80 | (c & 0x3F));
    } else {
        snprintf(out, sizeof out, "%c%c%c", 0xE0 | (c >> 12), 0x80 | ((c >> 6) & 0x3F), 0x80 | (c & 0x3F));
    }
    return out;
}

std::string QuotedWord(const std::string& bytes)
{
    std::string word = "=?utf-8?q?";
    char hex[4];
    // The loop variable is unsigned so that a high byte prints as two digits. A signed char would
    // be widened to a negative int and print as eight, too many for the four bytes of hex.
    for (unsigned char b : bytes) {
        snprintf(hex, sizeof hex, "=%02X", b);
        word += hex;
    }
    return word + "?=";
}

std::string Base64Word(const std::string& bytes)
{
    EncodedLine line = {};
    std::vector<char> out(EncodedSize(bytes.size()) + 1);
    // EncodeLines closes its output with a line end, and length - 2 cuts it off, since a word may
    // not contain one. The texts used here have at most seven bytes, or 12 digits, and stay on one
    // line.
    size_t length = EncodeLines((const unsigned char*)bytes.data(), bytes.size(), true, line, out.data());
    return "=?UTF-8?B?" + std::string(out.data(), length - 2) + "?=";
}

// A decoded From or Subject cannot steer the list cell that shows it: the
// controls, separators and bidirectional controls come out as blanks, in
// encoded words and in raw UTF-8 alike; their neighbours stay as they are.
TEST(HeaderParser, CharactersThatSteerTheDisplayShowAsBlanks)
{
    // Many of the characters that must stay sit right beside a range that must go, as U+2027 and
    // U+202F do around U+2028 to U+202E, so a range one too wide or too narrow shows.
    const struct {
        uint32_t c;
        bool blank;
    } cases[] = {
        {0x01, true},    {0x1B, true},    {0x7F, true},    {0x80, true},    {0x85, true},    {0x9F, true},
        {0x2028, true},  {0x2029, true},  {0x202A, true},  {0x202B, true},  {0x202C, true},  {0x202D, true},
        {0x202E, true},  {0x2066, true},  {0x2067, true},  {0x2068, true},  {0x2069, true},  {0xA0, false},
        {0x061C, true},  {0x200E, true},  {0x200F, true},  {0x2027, false}, {0x202F, false}, {0x2065, false},
        {0x206A, false}, {0x061B, false}, {0x061D, false}, {0x200D, false}, {0x2010, false}, {0xE9, false},
    };
    for (const auto& c : cases) {
        const std::string character = Utf8Of(c.c);
        const std::string expected = "ab" + (c.blank ? std::string(" ") : character) + "cd";
        // The character comes raw, inside a word in either form, and in a word of its own. In the
        // last form the blanks between the words go, so a blank in the result can only stand for
        // the character itself.
        const std::string values[] = {
            "ab" + character + "cd",
            QuotedWord("ab" + character + "cd"),
            Base64Word("ab" + character + "cd"),
            "=?utf-8?q?ab?= " + QuotedWord(character) + " =?utf-8?q?cd?=",
        };
        for (const std::string& value : values) {
            Parsed p = Parse({"From: " + value + "\r", "Subject: " + value + "\r", "\r"});
            EXPECT_EQ(p.from, expected) << "U+" << std::hex << c.c << " in From: " << value;
            EXPECT_EQ(p.subject, expected) << "U+" << std::hex << c.c << " in Subject: " << value;
        }
    }
    // Latin text: the C1 bytes Windows-1252 leaves unassigned are controls too.
    EXPECT_EQ(DecodedSubject("=?iso-8859-1?q?a=81b=8Dc=9Dd=85e?="), "a b c d\xE2\x80\xA6" "e");
    // 0x81 cannot start a UTF-8 character, so this raw text is read one byte per character, as the
    // encoded word above is.
    EXPECT_EQ(DecodedSubject("a\x81" "b\x9D" "c"), "a b c");
}

TEST(HeaderParser, FieldsAreNamedAtTheStartOfALineInAnyCase)
{
    // A fold keeps the blanks of the next line, with a tab turned into one blank, which is why two
    // blanks stand before "continued". Lines after the empty one still count as header lines but
    // no longer set a field. Just a dot alone ends the reply, so ".." does not, and "-ERR" refuses
    // only where a status line is due.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        Parsed result;
    } cases[] = {
        {"upper-case names",
         {"FROM: Ann <ann@example.org>\r", "SUBJECT: Hi\r", "\r"},
         {"Ann <ann@example.org>", "Hi", false}},
        {"lower-case names, no blank after the colon",
         {"from:bob@example.org\r", "subject:Lunch\r", "\r"},
         {"bob@example.org", "Lunch", false}},
        {"other fields that carry the names",
         {"X-Original-From: spoof@example.org\r", "Resent-From: relay@example.org\r",
          "From: real@example.org\r", "Thread-Topic: Subject: not this\r", "X-Note: From: nor this\r",
          "Subject: this\r", "\r"},
         {"real@example.org", "this", false}},
        {"subject before from",
         {"Subject: first\r", "Date: Mon, 1 Jan 2024 10:00:00 +0000\r", "From: late@example.org\r", "\r"},
         {"late@example.org", "first", false}},
        {"folded subject and from",
         {"Subject: a long\r", "\tsubject line\r", "  continued\r", "From: \"Doe, Jane\"\r",
          " <jane@example.org>\r", "\r"},
         {"\"Doe, Jane\" <jane@example.org>", "a long subject line  continued", false}},
        {"folded encoded words",
         {"Subject: =?utf-8?q?Caf=C3=A9?=\r", " =?utf-8?q?_cr=C3=A8me?=\r", "\r"},
         {"", "Caf\xC3\xA9 cr\xC3\xA8me", false}},
        {"encoded sender name",
         {"From: =?utf-8?q?J=C3=B6rg?= <jorg@example.org>\r", "\r"},
         {"J\xC3\xB6rg <jorg@example.org>", "", false}},
        {"bare line feeds",
         {"From: lf@example.org", "Subject: no carriage return", "Content-Type: multipart/mixed; b=1", ""},
         {"lf@example.org", "no carriage return", true}},
        {"blank before the colon, blanks around the value",
         {"Subject  :   spaced   \r", "\r"},
         {"", "spaced", false}},
        {"the first empty line ends the fields",
         {"From: head@example.org\r", "\r", "From: body@example.org\r", "Subject: body\r"},
         {"head@example.org", "", false}},
        {"a continuation with no field before it",
         {" stray\r", "From: a@example.org\r", "\r"},
         {"a@example.org", "", false}},
        {"a line without a colon",
         {"From a@example.org Mon Jan  1\r", "Subject: kept\r", "\r"},
         {"", "kept", false}},
        {"dot-stuffed and dash lines are header lines",
         {"..X-Dotted: yes\r", "..\r", "-X-Odd: yes\r", "From: after@example.org\r",
          "Subject: -ERR not a refusal\r", "\r"},
         {"after@example.org", "-ERR not a refusal", false}},
        {"last field of a block without the empty line",
         {"From: a@example.org\r", "Subject: ends at the dot\r"},
         {"a@example.org", "ends at the dot", false}},
    };
    for (const Case& c : cases) {
        Parsed p = Parse(c.lines);
        EXPECT_EQ(p.from, c.result.from) << c.name;
        EXPECT_EQ(p.subject, c.result.subject) << c.name;
        EXPECT_EQ(p.multipart, c.result.multipart) << c.name;
    }
}

TEST(HeaderParser, MultipartMixedIsTheContentTypeOfTheMessage)
{
    // The name must match as a whole and the type must end after "mixed", so "X-Content-Type" and
    // "multipart/mixedup" do not count. These headers have no empty line, so a last field must be
    // taken in when the end line comes.
    struct Case {
        std::vector<std::string> lines;
        bool multipart;
    } cases[] = {
        {{"Content-Type: multipart/mixed; boundary=\"b1\"\r"}, true},
        {{"content-type: Multipart/Mixed;\r", "\tboundary=\"b1\"\r"}, true},
        {{"Content-Type:multipart/mixed\r"}, true},
        {{"Content-Type: multipart/alternative; boundary=x\r"}, false},
        {{"Content-Type: text/plain\r", "Subject: about multipart/mixed\r"}, false},
        {{"X-Content-Type: multipart/mixed\r"}, false},
        {{"Content-Type: multipart/mixedup\r"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.lines).multipart, c.multipart) << c.lines[0];
}

TEST(HeaderParser, EachReplyStartsAfreshAndARefusalOpensNoBlock)
{
    // One block takes both replies and the refusal between them, so anything left over from the
    // first would show in the second.
    auto block = std::make_unique<HeaderBlock>();
    Parsed first = ParseReply(*block, {"From: one@example.org\r", "Subject: one\r",
                                       "Content-Type: multipart/mixed; boundary=z\r", "\r"});
    EXPECT_EQ(first.from, "one@example.org");
    EXPECT_TRUE(first.multipart);

    // A refusal has no end line, and the next line is again a status line. Had it opened a block,
    // the "+OK" that ParseReply sends next would be taken for a header line.
    EXPECT_EQ(ParseHeaderLine(*block, "-ERR no such message\r", IconvToUtf8), TopRefusedLine);
    Parsed second = ParseReply(*block, {"Subject: two\r", "\r"});
    // The second reply has no From or Content-Type, so empty and false here show that the new
    // status line cleared the old values.
    EXPECT_EQ(second.from, "");
    EXPECT_EQ(second.subject, "two");
    EXPECT_FALSE(second.multipart);
}

TEST(HeaderParser, LongValuesAreCutAtACharacterBoundary)
{
    // Each raw byte widens to two or three bytes of UTF-8.
    std::string latin;
    // Each pair grows from two bytes to five, three for the euro sign and two for "é", so the 4000
    // raw bytes would need 10000.
    for (int i = 0; i < 2000; i++)
        latin += "\x80\xE9";
    Parsed p = Parse({"From: " + std::string(5000, 'x') + "\r", "Subject: " + latin + "\r", "\r"});
    // Of the buffer, one byte goes to the terminator and six are the length of "From: ", so the
    // field name counts against the limit too.
    EXPECT_EQ(p.from, std::string(HeaderTextSize - 1 - 6, 'x'));
    const std::string& s = p.subject;
    ASSERT_LT(s.size(), (size_t)HeaderTextSize);
    // A three-byte character that does not fit leaves at most two bytes unused, so the text is
    // never shorter than HeaderTextSize - 3.
    ASSERT_GT(s.size(), (size_t)HeaderTextSize - 4);
    bool endsWhole = s.compare(s.size() - 3, 3, "\xE2\x82\xAC") == 0 || s.compare(s.size() - 2, 2, "\xC3\xA9") == 0;
    EXPECT_TRUE(endsWhole);
}

TEST(HeaderParser, DecodingFitsTheGivenBuffer)
{
    // Room for five bytes and the terminator. Two characters of two bytes take four, and the fifth
    // byte stays unused rather than hold half a character. Plain ASCII uses all five.
    char out[6];
    DecodeHeaderText("=?iso-8859-1?q?=E9=E9=E9?=", out, sizeof out, IconvToUtf8);
    EXPECT_STREQ(out, "\xC3\xA9\xC3\xA9");  // the third does not fit whole
    // The same limit for text that came through the conversion: each F0 becomes one Cyrillic
    // letter of two bytes.
    DecodeHeaderText("=?koi8-r?q?=F0=F0=F0?=", out, sizeof out, IconvToUtf8);
    EXPECT_STREQ(out, "ПП");
    DecodeHeaderText("abcdefgh", out, sizeof out, IconvToUtf8);
    EXPECT_STREQ(out, "abcde");
    // With a size of 1 there is room for the terminator alone. The "x" put there first shows that
    // it was really written.
    char one[1] = {'x'};
    DecodeHeaderText("abc", one, sizeof one, IconvToUtf8);
    EXPECT_EQ(one[0], 0);
}

}  // namespace
