// The header block of one TOP reply, read as mail header fields: the
// sender, the subject (encoded words decoded to UTF-8) and whether the
// message is a multipart/mixed one. Lines in, texts out; no sockets.
#pragma once
#include <cstddef>

enum { HeaderTextSize = 3000 };

struct HeaderBlock {
    char currentFrom[HeaderTextSize];     // UTF-8
    char currentSubject[HeaderTextSize];  // UTF-8
    int multipartSeen;
    // Reading state of the reply under way.
    int statusRead;   // its status line has come: header lines follow
    int bodyReached;  // the blank line after the fields has come
    char field[HeaderTextSize];  // the field being read, unfolded so far
    size_t fieldLength;
};

// Converts length bytes of text in the named charset (an encoded word's
// label, NUL-terminated) to UTF-8 in out, size bytes with the NUL; false
// when the charset is not known. The program hands the system's code-page
// conversion, the native tests iconv.
typedef bool (*CharsetFunction)(const char* charset, const unsigned char* bytes, size_t length, char* out,
                                size_t size);

enum TopLineKind {
    TopStatusLine,   // "+OK": a header block follows; the old values are dropped
    TopRefusedLine,  // a negative status: no block follows
    TopHeaderLine,   // a line of the block, read
    TopEndLine,      // "." alone: the block is complete
};

// Takes every line of a TOP reply in order, its line feed removed and its
// carriage return, if any, kept. The values stay readable from the end of
// one block until the status line of the next. convert decodes encoded
// words in charsets other than UTF-8 and Latin-1 (it may be null).
TopLineKind ParseHeaderLine(HeaderBlock& block, const char* line, CharsetFunction convert);

// Decodes a field value: encoded words (Q and B) and raw 8-bit text, all to
// UTF-8, cut at a character boundary to fit size bytes with the NUL.
// UTF-8, US-ASCII, ISO-8859-1 and Windows-1252 are read here, any other
// charset by convert; one convert does not know is read as Windows-1252.
// Control characters, line and paragraph separators and bidirectional
// controls become blanks.
void DecodeHeaderText(const char* text, char* out, size_t size, CharsetFunction convert);
