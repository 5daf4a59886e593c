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

enum TopLineKind {
    TopStatusLine,   // "+OK": a header block follows; the old values are dropped
    TopRefusedLine,  // a negative status: no block follows
    TopHeaderLine,   // a line of the block, read
    TopEndLine,      // "." alone: the block is complete
};

// Takes every line of a TOP reply in order, its line feed removed and its
// carriage return, if any, kept. The values stay readable from the end of
// one block until the status line of the next.
TopLineKind ParseHeaderLine(HeaderBlock& block, const char* line);

// Decodes a field value: encoded words (Q and B; UTF-8, US-ASCII,
// ISO-8859-1, Windows-1252) and raw 8-bit text, all to UTF-8, cut at a
// character boundary to fit size bytes with the NUL. Control characters,
// line and paragraph separators and bidirectional controls become blanks.
void DecodeHeaderText(const char* text, char* out, size_t size);
