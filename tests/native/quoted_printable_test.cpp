/*
 * Checks the quoted-printable encoder for mail text and the test that tells whether a text can go
 * out without it. Encoded runs the encoder in a buffer of the size QuotedPrintableSize promises.
 * Fixed cases pin down the exact output around the line limit, and a long paragraph is encoded,
 * joined and decoded again to show that nothing is lost.
 */
#include "smtp/quoted_printable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Encoded(const std::string& text)
{
    std::vector<char> out(QuotedPrintableSize(text.size()));
    size_t length = EncodeQuotedPrintable(text.c_str(), out.data());
    EXPECT_LT(length, out.size());
    EXPECT_EQ(out[length], 0);
    return std::string(out.data(), length);
}

TEST(QuotedPrintable, EncodesByTheRulesOfRfc2045)
{
    // The lengths sit around the limit of 76. A line that goes on needs its last place for the
    // soft "=", which leaves 75: "=3D" after 73 characters fits when it ends the line (73 + 3 =
    // 76), but moves down when more follows.
    const std::string x73(73, 'x'), x74(74, 'x'), x75(75, 'x'), x76(76, 'x');
    struct Case {
        std::string text, wire;
    } cases[] = {
        {"", ""},
        {"Plain words, blanks inside.", "Plain words, blanks inside."},
        {"a=b", "a=3Db"},
        {"end ", "end=20"},
        {"tab\t\r\nnext  \nlast\t", "tab=09\r\nnext =20\r\nlast=09"},
        {"a\nb\rc\r\nd\r\n\r\n", "a\r\nb\r\nc\r\nd\r\n\r\n"},
        {"\xE2\x82\xAC 5 \xE2\x80\x93 caf\xC3\xA9", "=E2=82=AC 5 =E2=80=93 caf=C3=A9"},
        {"bell\x01 del\x7F", "bell=01 del=7F"},
        // A line of 76 fits; one more character breaks it softly after 75.
        {x76, x76},
        {x76 + "x", x75 + "=\r\nxx"},
        {x76 + "\r\n" + x76, x76 + "\r\n" + x76},
        // An escape is never split, and a last one may end at 76.
        {x74 + "\xE2\x82\xAC", x74 + "=\r\n=E2=82=AC"},
        {x73 + "=", x73 + "=3D"},
        {x73 + "==", x73 + "=\r\n=3D=3D"},
        // A blank before a soft break stays as it is: the "=" follows it.
        {x74 + " yz", x74 + " =\r\nyz"},
        {x75 + " ", x75 + "=\r\n=20"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Encoded(c.text), c.wire) << c.text;
}

TEST(QuotedPrintable, ALongParagraphGoesOutInShortLinesAndComesBackWhole)
{
    std::string paragraph;
    while (paragraph.size() < 3000)
        paragraph += "Words and =signs, \xE2\x82\xAC. ";
    std::string wire = Encoded(paragraph);
    std::string joined;
    size_t start = 0, lines = 0;
    // Each round takes one line. The last has no CRLF, so end becomes the size of the text and
    // start then lands beyond it, which ends the loop.
    for (size_t end; start <= wire.size(); start = end + 2, lines++) {
        end = wire.find("\r\n", start);
        if (end == std::string::npos)
            end = wire.size();
        std::string line = wire.substr(start, end - start);
        EXPECT_LE(line.size(), (size_t)QuotedLineLimit) << line;
        // The paragraph ends in a blank, which is sent as "=20", so its last line can't be
        // mistaken for one with a soft break.
        bool soft = !line.empty() && line.back() == '=';
        EXPECT_TRUE(soft || end == wire.size()) << "only soft breaks inside one paragraph";
        joined += soft ? line.substr(0, line.size() - 1) : line;
    }
    // A softly broken line carries at most 75 characters, and 40 of them hold 3000. The paragraph
    // has at least that many bytes before its escapes make it longer.
    EXPECT_GT(lines, 40u);
    // The encoded bytes read back as the paragraph.
    std::string decoded;
    for (size_t i = 0; i < joined.size(); i++) {
        if (joined[i] == '=') {
            // Two hex digits give one byte back; together with the loop's own step, the three
            // characters of the escape are passed.
            decoded += (char)std::stoi(joined.substr(i + 1, 2), nullptr, 16);
            i += 2;
        } else {
            decoded += joined[i];
        }
    }
    EXPECT_EQ(decoded, paragraph);
}

TEST(QuotedPrintable, PlainTextIsAsciiInLinesOf998AtMost)
{
    // The limit is per line without its break. CRLF, LF and CR each start the count again, so four
    // lines of 998 are still plain, while one character more in a single line is not.
    const std::string x998(998, 'x');
    struct Case {
        std::string text;
        bool plain;
    } cases[] = {
        {"", true},
        {"Hi,\r\n-----Original Message-----\r\n\tsee you", true},
        {x998, true},
        {x998 + "\r\n" + x998 + "\n" + x998 + "\r" + x998, true},
        {x998 + "x", false},
        {"ab\r\n" + x998 + "x\r\n", false},
        {"caf\xC3\xA9", false},
        {"\x80", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPlainText(c.text.c_str()), c.plain) << c.text.substr(0, 40);
}

}  // namespace
