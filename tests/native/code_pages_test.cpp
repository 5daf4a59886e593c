/*
 * Checks how the character set label of a message leads to a Windows code page, and how
 * ISO-2022-JP text is rewritten as Shift_JIS, which code page 932 can read. The lookup also
 * returns a form that tells whether this rewriting is needed first. The rewriting is checked
 * against iconv, as an independent reference, and against fixed bytes for escapes and damaged
 * input.
 */
#include "pop/code_pages.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

namespace {

TEST(CodePages, LabelsInAnySpellingFindTheirPage)
{
    // Case and the choice of hyphen or underscore make no difference. Shift_JIS and ISO-2022-JP
    // share page 932, so the form alone tells them apart.
    struct Case {
        const char* name;
        unsigned codePage;
        CodePageForm form;
    } cases[] = {
        {"ISO-8859-2", 28592, CodePageBytes}, {"iso_8859-15", 28605, CodePageBytes},
        {"KOI8-R", 20866, CodePageBytes},     {"koi8-u", 21866, CodePageBytes},
        {"Windows-1250", 1250, CodePageBytes}, {"GB2312", 936, CodePageBytes},
        {"gb18030", 936, CodePageBytes},      {"Big5", 950, CodePageBytes},
        {"Shift_JIS", 932, CodePageBytes},    {"shift-jis", 932, CodePageBytes},
        {"EUC-JP", 20932, CodePageBytes},     {"euc-kr", 949, CodePageBytes},
        {"ISO-2022-JP", 932, CodePageFromJis}, {"UTF-7", 65000, CodePageBytes},
    };
    for (const Case& c : cases) {
        // The form starts as the wrong one, so a lookup that does not set it fails.
        CodePageForm form = CodePageFromJis == c.form ? CodePageBytes : CodePageFromJis;
        EXPECT_EQ(CodePageOfCharset(c.name, &form), c.codePage) << c.name;
        EXPECT_EQ(form, c.form) << c.name;
    }
    CodePageForm form;
    for (const char* unknown : {"x-unheard-of", "", "iso-8859", "koi8-rr", "utf-88"})
        EXPECT_EQ(CodePageOfCharset(unknown, &form), 0u) << unknown;
    // Hyphens do not count towards the label however many there are, so 200 of them before "utf8"
    // still give 65001. 200 letters must simply be unknown.
    EXPECT_EQ(CodePageOfCharset(std::string(200, '-').append("utf8").c_str(), &form), 65001u);
    EXPECT_EQ(CodePageOfCharset(std::string(200, 'k').c_str(), &form), 0u);
}

std::string Convert(const char* from, const char* to, const std::string& text)
{
    // iconv_open takes the target first, the reverse of this helper's order.
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, (iconv_t)-1) << from << " to " << to;
    std::vector<char> out(4 * text.size() + 16);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* o = out.data();
    size_t outLeft = out.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), (size_t)-1) << text;
    // A call without input writes what is needed to end in the initial state. For ISO-2022-JP that
    // is the escape back to ASCII, missing otherwise when the text ends in Japanese.
    iconv(cd, nullptr, nullptr, &o, &outLeft);
    iconv_close(cd);
    return std::string(out.data(), o);
}

std::string Rewritten(const std::string& jis)
{
    // The result is no longer than the input, since escapes go and pairs stay two bytes. The extra
    // byte keeps the buffer from being empty for empty input.
    std::vector<unsigned char> out(jis.size() + 1);
    size_t length = JisToShiftJis((const unsigned char*)jis.data(), jis.size(), out.data());
    EXPECT_LE(length, jis.size());
    return std::string((const char*)out.data(), length);
}

// Rewritten to Shift_JIS, ISO-2022-JP text reads as the same characters:
// both rows of each kind of pair (odd and even first byte, second byte
// either side of 0x60) and both halves of the table.
TEST(CodePages, JisPairsBecomeTheirShiftJisBytes)
{
    for (const char* text : {"日本語のテスト", "Re: 漢字 and ASCII", "亜唖娃阿哀愛挨姶逢葵", "腕湾碗弌丐丕个丱",
                             "熙熈", "あいうえお、カタカナ。", "ー＝「」"}) {
        std::string jis = Convert("UTF-8", "ISO-2022-JP", text);
        EXPECT_EQ(Convert("SHIFT_JIS", "UTF-8", Rewritten(jis)), text) << text;
    }
}

TEST(CodePages, JisKanaEscapesAndBrokenPairs)
{
    // Half-width katakana get the high bit, so 0x31 becomes 0xB1. In the pair 0x30 0x21 the first
    // byte is even, so the second goes up by 0x7E to 0x9F, and the first becomes 0x88.
    struct Case {
        std::string jis;
        std::string shiftJis;
    } cases[] = {
        {"\x1B(I\x31\x32\x1B(Bx", "\xB1\xB2x"},          // half-width katakana
        {"\x1B$B\x30\x21 \x1B(J~", "\x88\x9F ~"},          // a blank inside the pairs stays
        {"\x1B$B\x30", ""},                                // half a pair at the end goes
        {"\x1B$@\x24\x22", "\x82\xA0"},                    // the older JIS X 0208 escape
        {"a\x1B$", "a\x1B$"},                              // an escape cut short stays
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rewritten(c.jis), c.shiftJis);
}

}  // namespace
