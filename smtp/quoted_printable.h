// Quoted-printable, RFC 2045 6.7: the mail's text as lines of at most 76
// characters, bytes outside printable ASCII, "=" and a blank before a line
// break written as "=XX", long lines broken softly with a trailing "=".
#pragma once
#include <cstddef>

enum {
    QuotedLineLimit = 76,  // characters of one encoded line before the CR LF
    PlainLineLimit = 998,  // characters of one 7bit line before the CR LF
};

// True when the text can go out as it stands: ASCII only and no line longer
// than PlainLineLimit.
bool IsPlainText(const char* text);

// The encoded text: each CR LF, bare CR or bare LF of the text becomes a
// CR LF, a hard line break; no CR LF is added at the end. out must hold
// QuotedPrintableSize(length) bytes; returns the length written (a NUL
// follows).
size_t QuotedPrintableSize(size_t textLength);
size_t EncodeQuotedPrintable(const char* text, char* out);
