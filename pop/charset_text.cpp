/*
 * Converts by way of UTF-16, in stack buffers of HeaderTextSize elements, which is why longer
 * input is refused before any copying.
 */
#include "pop/charset_text.h"
#include <windows.h>
#include "pop/code_pages.h"
#include "pop/header_parser.h"

bool CharsetToUtf8(const char* charset, const unsigned char* bytes, size_t length, char* out, size_t size)
{
    CodePageForm form;
    unsigned codePage = CodePageOfCharset(charset, &form);
    if (!codePage || !IsValidCodePage(codePage) || length > HeaderTextSize || size < 1)
        return false;
    unsigned char jis[HeaderTextSize];
    if (form == CodePageFromJis) {
        length = JisToShiftJis(bytes, length, jis);
        bytes = jis;
    }
    // Empty text succeeds here because MultiByteToWideChar fails on a length of 0. JIS input made
    // of escapes alone also ends up empty after the rewrite.
    out[0] = 0;
    if (!length)
        return true;
    // No code page makes more UTF-16 units than it takes bytes.
    WCHAR wide[HeaderTextSize];
    int units = MultiByteToWideChar(codePage, 0, (const char*)bytes, (int)length, wide, HeaderTextSize);
    if (units <= 0)
        return false;
    int written = WideCharToMultiByte(CP_UTF8, 0, wide, units, out, (int)(size - 1), NULL, NULL);
    if (written <= 0)
        return false;
    out[written] = 0;
    return true;
}
