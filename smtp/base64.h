// Base64 (RFC 2045) in lines of 72 characters, each ended by CR LF, as an
// attachment's content goes out. Bytes in, text out; no files.
#pragma once
#include <cstddef>

enum {
    EncodedLineSize = 100,  // 72 characters, the CR LF and the NUL fit
    EncodedLineChars = 72,
    EncodedLineBytes = 54,  // the bytes of one full line
};

struct EncodedLine {
    char text[EncodedLineSize];
    int position;  // characters in the line, 0 to 72
};

// Appends the four characters of one group to the line: realBytes (3, 2
// or 1) of b1, b2, b3 are data, the rest is padded with "=".
void EncodeGroup(unsigned char b1, unsigned char b2, unsigned char b3, int realBytes, EncodedLine& line);

// Encodes the bytes onto the line, whole lines at a time where it can;
// every line that reaches 72 characters is ended with CR LF, appended to
// out and emptied. With
// last set, the final one or two bytes are padded and a shorter line is
// ended too; otherwise count must be a multiple of 3. out must hold
// EncodedSize(count) bytes. Returns the number of bytes appended.
size_t EncodeLines(const unsigned char* bytes, size_t count, bool last, EncodedLine& line, char* out);

// Full lines, plus one shorter line: a line's 72 characters and CR LF for
// each 54 bytes, whatever the line held before.
constexpr size_t EncodedSize(size_t count)
{
    return (count / EncodedLineBytes + 2) * (EncodedLineChars + 2);
}
