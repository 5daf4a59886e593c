#include "smtp/base64.h"
#include <cstring>
#include "net/base64_text.h"

static const char* const Alphabet = Base64Alphabet;

void EncodeGroup(unsigned char b1, unsigned char b2, unsigned char b3, int realBytes, EncodedLine& line)
{
    if (realBytes < 2)
        b2 = 0;
    if (realBytes < 3)
        b3 = 0;
    char* at = line.text + line.position;
    at[0] = Alphabet[b1 >> 2];
    at[1] = Alphabet[((b1 & 3) << 4) | (b2 >> 4)];
    at[2] = realBytes > 1 ? Alphabet[((b2 & 15) << 2) | (b3 >> 6)] : '=';
    at[3] = realBytes > 2 ? Alphabet[b3 & 63] : '=';
    line.position += 4;
    line.text[line.position] = 0;
}

// Moves the line with its CR LF to out and empties it.
static size_t EndLine(EncodedLine& line, char* out)
{
    memcpy(out, line.text, (size_t)line.position);
    out[line.position] = '\r';
    out[line.position + 1] = '\n';
    size_t length = (size_t)line.position + 2;
    line.position = 0;
    line.text[0] = 0;
    return length;
}

// One full line straight into out, four characters for each three bytes:
// the group encoder's rule without its bookkeeping, for the lines that
// make up nearly all of a large file.
static size_t EncodeFullLine(const unsigned char* bytes, char* out)
{
    for (int group = 0; group < EncodedLineChars / 4; group++, bytes += 3, out += 4) {
        unsigned b1 = bytes[0], b2 = bytes[1], b3 = bytes[2];
        out[0] = Alphabet[b1 >> 2];
        out[1] = Alphabet[((b1 & 3) << 4) | (b2 >> 4)];
        out[2] = Alphabet[((b2 & 15) << 2) | (b3 >> 6)];
        out[3] = Alphabet[b3 & 63];
    }
    out[0] = '\r';
    out[1] = '\n';
    return EncodedLineChars + 2;
}

size_t EncodeLines(const unsigned char* bytes, size_t count, bool last, EncodedLine& line, char* out)
{
    size_t written = 0;
    size_t at = 0;
    // A line begun by the last call is finished group by group first.
    for (; line.position > 0 && at + 3 <= count; at += 3) {
        EncodeGroup(bytes[at], bytes[at + 1], bytes[at + 2], 3, line);
        if (line.position >= EncodedLineChars)
            written += EndLine(line, out + written);
    }
    for (; at + EncodedLineBytes <= count; at += EncodedLineBytes)
        written += EncodeFullLine(bytes + at, out + written);
    for (; at + 3 <= count; at += 3)
        EncodeGroup(bytes[at], bytes[at + 1], bytes[at + 2], 3, line);
    if (!last)
        return written;
    if (at < count)
        EncodeGroup(bytes[at], at + 1 < count ? bytes[at + 1] : 0, 0, (int)(count - at), line);
    if (line.position > 0)
        written += EndLine(line, out + written);
    return written;
}
