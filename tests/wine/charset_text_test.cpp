/*
 * Checks that the conversion to UTF-8 through the system's code pages reads text in the charsets
 * that mail uses. One table gives raw bytes straight to CharsetToUtf8; the other hands the same
 * function to DecodeHeaderText, so the encoded words and the conversion are tested together. Both
 * tables compare with UTF-8 literals, so this source has to be saved and compiled as UTF-8.
 */
#include <windows.h>
#include <cstring>
#include <string>
#include "pop/charset_text.h"
#include "pop/header_parser.h"
#include "tests/wine/harness.h"

namespace {

// The system's code pages read what mail in these charsets holds.
TEST(CharsetText, TheSystemCodePagesReadCommonCharsets)
{
    struct Case {
        const char* charset;
        // Ended by NUL, as strlen measures it. A hex escape takes in the hex digits that follow
        // it, so a plain letter a to f must not directly follow one.
        const char* bytes;
        const char* text;
    } cases[] = {
        {"iso-8859-2", "\x50\xF8\xED\x6C\x69\xB9\x20\xBE\x6C\x75\xBB\x6F\x75\xE8\x6B\xFD\x20\x6B\xF9\xF2",
         "Příliš žluťoučký kůň"},
        {"ISO-8859-7", "\xC5\xEB\xEB\xE7\xED\xE9\xEA\xDC", "Ελληνικά"},
        {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4\x2C\x20\xCD\xC9\xD2", "Привет, мир"},
        {"KOI8-U", "\xB7\xD6\xC1\xCB", "Їжак"},
        {"windows-1251", "\xC7\xE4\xF0\xE0\xE2\xF1\xF2\xE2\xF3\xE9", "Здравствуй"},
        {"gb2312", "\xC4\xE3\xBA\xC3\xCA\xC0\xBD\xE7", "你好世界"},
        {"GB18030", "\xC4\xE3\xBA\xC3", "你好"},
        {"big5", "\xA4\xA4\xA4\xE5\xB6\x6C\xA5\xF3", "中文郵件"},
        {"Shift_JIS", "\x83\x65\x83\x58\x83\x67", "テスト"},
        {"euc-jp", "\xC6\xFC\xCB\xDC\xB8\xEC", "日本語"},
        {"EUC-KR", "\xC7\xD1\xB1\xB9\xBE\xEE", "한국어"},
        {"iso-2022-jp", "\x1B\x24\x42\x46\x7C\x4B\x5C\x38\x6C\x24\x4E\x25\x46\x25\x39\x25\x48\x1B\x28\x42",
         "日本語のテスト"},
        {"utf-7", "Hi Mom -+Jjo--!", "Hi Mom -☺-!"},
        {"koi8-r", "", ""},
    };
    for (const Case& c : cases) {
        // The filler shows that the empty koi8-r case really writes an empty string and does not
        // just leave the buffer alone.
        char out[256] = "unchanged";
        EXPECT_TRUE(CharsetToUtf8(c.charset, (const unsigned char*)c.bytes, strlen(c.bytes), out, sizeof out))
            << c.charset;
        EXPECT_STREQ(out, c.text) << c.charset;
    }
    char out[64];
    EXPECT_FALSE(CharsetToUtf8("x-unheard-of", (const unsigned char*)"abc", 3, out, sizeof out));
}

// Through the parser, as the header list gets it: an unknown charset
// shows its bytes as Windows-1252, never as the encoded word.
TEST(CharsetText, SubjectsDecodeWithTheSystemConversion)
{
    struct Case {
        const char* value;
        const char* subject;
    } cases[] = {
        {"=?iso-8859-2?Q?P=F8=EDli=B9_=BElu=BBou=E8k=FD_k=F9=F2?=", "Příliš žluťoučký kůň"},
        {"Re: =?koi8-r?B?8NLJ18XULCDNydI=?=", "Re: Привет, мир"},
        {"=?GB2312?B?xOO6w8rAvec=?=", "你好世界"},
        {"=?iso-2022-jp?B?GyRCRnxLXDhsJE4lRiU5JUgbKEI=?=", "日本語のテスト"},
        {"=?x-unheard-of?Q?Caf=E9_=80?=", "Café €"},
    };
    for (const Case& c : cases) {
        char out[HeaderTextSize];
        // In the last case the bytes E9 and 80 become é and €; in ISO-8859-1 the byte 80 would be
        // a control character.
        DecodeHeaderText(c.value, out, sizeof out, CharsetToUtf8);
        EXPECT_STREQ(out, c.subject) << c.value;
    }
}

}  // namespace
