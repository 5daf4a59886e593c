/*
 * Finds a charset's code page by exact comparison of a normalised label, and rewrites ISO-2022-JP
 * with a small state machine. The form stored beside each code page links the two: it tells the
 * caller whether the rewrite must come before the conversion. No state outlives a call, so each
 * text starts in ASCII mode.
 */
#include "pop/code_pages.h"
#include <cstring>

namespace {

// A name added with a capital, "-" or "_" would never match, since the label loses these before
// the comparison.
struct CharsetCodePage {
    const char* name;  // lower-case, without "-" and "_"
    unsigned codePage;
    CodePageForm form;
};

// Some systems lack some of these; the caller asks the system about the
// code page found. EUC-JP is read by 20932, EUC-KR by the Korean 949, and
// the GB family by 936, the pages every system has.
const CharsetCodePage CharsetCodePages[] = {
    {"usascii", 20127, CodePageBytes},      {"iso88591", 28591, CodePageBytes},
    {"iso88592", 28592, CodePageBytes},     {"iso88593", 28593, CodePageBytes},
    {"iso88594", 28594, CodePageBytes},     {"iso88595", 28595, CodePageBytes},
    {"iso88596", 28596, CodePageBytes},     {"iso88597", 28597, CodePageBytes},
    {"iso88598", 28598, CodePageBytes},     {"iso88598i", 28598, CodePageBytes},
    {"iso88599", 28599, CodePageBytes},     {"iso885910", 28600, CodePageBytes},
    {"iso885911", 874, CodePageBytes},      {"iso885913", 28603, CodePageBytes},
    {"iso885914", 28604, CodePageBytes},    {"iso885915", 28605, CodePageBytes},
    {"windows874", 874, CodePageBytes},     {"tis620", 874, CodePageBytes},
    {"windows1250", 1250, CodePageBytes},   {"windows1251", 1251, CodePageBytes},
    {"windows1252", 1252, CodePageBytes},   {"windows1253", 1253, CodePageBytes},
    {"windows1254", 1254, CodePageBytes},   {"windows1255", 1255, CodePageBytes},
    {"windows1256", 1256, CodePageBytes},   {"windows1257", 1257, CodePageBytes},
    {"windows1258", 1258, CodePageBytes},   {"ibm437", 437, CodePageBytes},
    {"ibm850", 850, CodePageBytes},         {"ibm866", 866, CodePageBytes},
    {"cp866", 866, CodePageBytes},          {"koi8r", 20866, CodePageBytes},
    {"koi8u", 21866, CodePageBytes},        {"gb2312", 936, CodePageBytes},
    {"gbk", 936, CodePageBytes},            {"gb18030", 936, CodePageBytes},
    {"cp936", 936, CodePageBytes},          {"big5", 950, CodePageBytes},
    {"big5hkscs", 950, CodePageBytes},      {"shiftjis", 932, CodePageBytes},
    {"sjis", 932, CodePageBytes},           {"xsjis", 932, CodePageBytes},
    {"windows31j", 932, CodePageBytes},     {"cp932", 932, CodePageBytes},
    {"eucjp", 20932, CodePageBytes},        {"iso2022jp", 932, CodePageFromJis},
    {"euckr", 949, CodePageBytes},          {"ksc56011987", 949, CodePageBytes},
    {"cp949", 949, CodePageBytes},          {"utf7", 65000, CodePageBytes},
    {"utf8", 65001, CodePageBytes},
};

enum { LabelSize = 64 };

}  // namespace

unsigned CodePageOfCharset(const char* name, CodePageForm* form)
{
    char label[LabelSize];
    size_t length = 0;
    for (; *name; name++) {
        if (*name == '-' || *name == '_')
            continue;
        // One byte is kept for the NUL, so a label of more than 63 counted characters is unknown
        // rather than cut short.
        if (length + 1 >= sizeof label)
            return 0;
        label[length++] = *name >= 'A' && *name <= 'Z' ? (char)(*name - 'A' + 'a') : *name;
    }
    label[length] = 0;
    for (const CharsetCodePage& entry : CharsetCodePages) {
        if (strcmp(entry.name, label) == 0) {
            *form = entry.form;
            return entry.codePage;
        }
    }
    // The form is left unset here, so the caller must test the result before reading it.
    return 0;
}

namespace {

enum JisMode { JisAscii, JisKanji, JisKana };

bool IsJisByte(unsigned char b)
{
    return b >= 0x21 && b <= 0x7E;
}

// The mode an escape sequence at p (n bytes left) selects, and its length;
// 0 when p holds no escape known here.
size_t ReadJisEscape(const unsigned char* p, size_t n, JisMode* mode)
{
    // An escape cut off by the end of the text is not read past. It returns 0 with the mode
    // unchanged, as an unknown one does.
    if (n < 3 || p[0] != 0x1B)
        return 0;
    if (p[1] == '$' && (p[2] == '@' || p[2] == 'B')) {
        *mode = JisKanji;
        return 3;
    }
    // The 'J' set is JIS X 0201 Roman, nearly ASCII; its bytes are passed on unchanged like those
    // of 'B'.
    if (p[1] == '(' && (p[2] == 'B' || p[2] == 'J')) {
        *mode = JisAscii;
        return 3;
    }
    if (p[1] == '(' && p[2] == 'I') {
        *mode = JisKana;
        return 3;
    }
    return 0;
}

}  // namespace

size_t JisToShiftJis(const unsigned char* in, size_t length, unsigned char* out)
{
    JisMode mode = JisAscii;
    size_t written = 0;
    for (size_t i = 0; i < length;) {
        size_t escape = ReadJisEscape(in + i, length - i, &mode);
        if (escape) {
            i += escape;
        } else if (mode == JisKanji && IsJisByte(in[i])) {
            if (i + 1 < length && IsJisByte(in[i + 1])) {
                unsigned j1 = in[i], j2 = in[i + 1];
                // Two JIS rows share one lead byte, so the row is halved. 0x24 0x22 gives 0x12 +
                // 0x70 = 0x82, then 0x22 + 0x7E = 0xA0. From row 0x5F the larger offset jumps over
                // 0xA0 to 0xDF, the single-byte katakana: 0x5E leads to 0x9F, 0x5F to 0xE0.
                out[written++] = (unsigned char)(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
                // Odd rows take the lower half of the trail bytes and step over 0x7F: 0x5F becomes
                // 0x7E, but 0x60 becomes 0x80. Even rows start at 0x9F.
                out[written++] = (unsigned char)(j2 + (j1 & 1 ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E));
            }
            i += 2;  // half a pair at the end is dropped
        } else if (mode == JisKana && in[i] >= 0x21 && in[i] <= 0x5F) {
            // Katakana lies 0x80 higher in Shift_JIS: 0x31 becomes 0xB1.
            out[written++] = (unsigned char)(in[i++] + 0x80);
        } else {
            // Line breaks, spaces and unknown escapes pass through in any mode without changing
            // it. No branch writes more bytes than it consumes, so out never needs more than
            // length.
            out[written++] = in[i++];
        }
    }
    return written;
}
