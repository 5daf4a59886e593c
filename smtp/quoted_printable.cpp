#include "smtp/quoted_printable.h"

static bool IsBreak(char c)
{
    return c == '\r' || c == '\n';
}

bool IsPlainText(const char* text)
{
    size_t line = 0;
    for (const char* p = text; *p; p++) {
        if ((unsigned char)*p >= 0x80)
            return false;
        line = IsBreak(*p) ? 0 : line + 1;
        if (line > PlainLineLimit)
            return false;
    }
    return true;
}

size_t QuotedPrintableSize(size_t textLength)
{
    // A byte becomes at most three characters; a soft break's three come
    // at most once per 24 encoded bytes, so four per byte is room, and the
    // NUL.
    return 4 * textLength + 1;
}

static bool Literal(unsigned char c, bool lastOfLine)
{
    if (c == ' ' || c == '\t')
        return !lastOfLine;
    return c >= 33 && c <= 126 && c != '=';
}

size_t EncodeQuotedPrintable(const char* text, char* out)
{
    static const char hex[] = "0123456789ABCDEF";
    size_t length = 0;
    size_t line = 0;
    for (const char* p = text; *p; p++) {
        if (IsBreak(*p)) {
            if (*p == '\r' && p[1] == '\n')
                p++;
            out[length++] = '\r';
            out[length++] = '\n';
            line = 0;
            continue;
        }
        unsigned char c = (unsigned char)*p;
        bool last = !p[1] || IsBreak(p[1]);
        size_t width = Literal(c, last) ? 1 : 3;
        // The last character of a line may take the place of the "=".
        size_t room = last ? QuotedLineLimit : QuotedLineLimit - 1;
        if (line + width > room) {
            out[length++] = '=';
            out[length++] = '\r';
            out[length++] = '\n';
            line = 0;
        }
        if (width == 1) {
            out[length++] = (char)c;
        } else {
            out[length++] = '=';
            out[length++] = hex[c >> 4];
            out[length++] = hex[c & 15];
        }
        line += width;
    }
    out[length] = 0;
    return length;
}
