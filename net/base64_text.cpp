/*
 * Turns bytes into padded base64 text and back, both into buffers of the caller's with a stated
 * size. The encoder writes four characters for up to three bytes and the decoder undoes this group
 * by group, refusing what the encoder could not have written, such as line breaks or misplaced
 * padding. Both directions must agree on the order of the alphabet, which one holds as a table and
 * the other as character ranges.
 */
#include "net/base64_text.h"
#include <cstring>

const char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool EncodeBase64Text(const unsigned char* bytes, size_t count, char* out, size_t size)
{
    if (size == 0)
        return false;
    out[0] = 0;
    // The closing NUL needs room too: 4 bytes make (4 + 2) / 3 * 4 = 8 characters, so size must be
    // at least 9.
    if ((count + 2) / 3 * 4 >= size)
        return false;
    size_t written = 0;
    for (size_t at = 0; at < count; at += 3) {
        size_t real = count - at < 3 ? count - at : 3;
        unsigned b1 = bytes[at], b2 = real > 1 ? bytes[at + 1] : 0, b3 = real > 2 ? bytes[at + 2] : 0;
        out[written++] = Base64Alphabet[b1 >> 2];
        out[written++] = Base64Alphabet[((b1 & 3) << 4) | (b2 >> 4)];
        out[written++] = real > 1 ? Base64Alphabet[((b2 & 15) << 2) | (b3 >> 6)] : '=';
        out[written++] = real > 2 ? Base64Alphabet[b3 & 63] : '=';
    }
    out[written] = 0;
    return true;
}

// One group of four characters: 1 to 3 bytes, or 0 when it is unsound.
// Padding may only close the last group.
static int DecodeGroup(const char* group, bool last, unsigned char out[3])
{
    // "TQ==" holds one byte and "TWE=" two. A stray "=", as in "T=E=", is left among the digits
    // and refused by Base64Value.
    int real = group[3] != '=' ? 3 : group[2] != '=' ? 2 : 1;
    if (real < 3 && !last)
        return 0;
    // Padded places keep the value 0.
    int digits[4] = {};
    for (int i = 0; i < real + 1; ++i)
        if ((digits[i] = Base64Value(group[i])) < 0)
            return 0;
    unsigned value = (unsigned)digits[0] << 18 | (unsigned)digits[1] << 12 | (unsigned)digits[2] << 6 |
                     (unsigned)digits[3];
    // Bits that no byte uses must be zero, as the encoder leaves them.
    if ((real == 1 && (value & 0xFFFF)) || (real == 2 && (value & 0xFF)))
        return 0;
    out[0] = (unsigned char)(value >> 16);
    out[1] = (unsigned char)(value >> 8);
    out[2] = (unsigned char)value;
    return real;
}

bool DecodeBase64Text(const char* text, unsigned char* out, size_t size, size_t* length)
{
    *length = 0;
    size_t textLength = strlen(text);
    // Empty text passes and decodes to no bytes.
    if (textLength % 4 != 0)
        return false;
    size_t written = 0;
    for (size_t at = 0; at < textLength; at += 4) {
        unsigned char group[3];
        int real = DecodeGroup(text + at, at + 4 == textLength, group);
        // After a failure, out may already hold earlier groups, but the length stays 0.
        if (real == 0 || written + (size_t)real > size)
            return false;
        memcpy(out + written, group, (size_t)real);
        written += (size_t)real;
    }
    *length = written;
    return true;
}
