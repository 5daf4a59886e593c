#include "config/base64_text.h"
#include "smtp/base64.h"

std::string EncodeBase64Text(const unsigned char* bytes, size_t count)
{
    std::string text;
    text.reserve((count + 2) / 3 * 4);
    EncodedLine group;
    for (size_t at = 0; at < count; at += 3) {
        size_t real = count - at < 3 ? count - at : 3;
        group.position = 0;
        EncodeGroup(bytes[at], real > 1 ? bytes[at + 1] : 0, real > 2 ? bytes[at + 2] : 0, (int)real, group);
        text.append(group.text, 4);
    }
    return text;
}

// The value of one character, or -1 outside the alphabet.
static int DigitValue(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// One group of four characters: 1 to 3 bytes, or 0 when it is unsound.
// Padding may only close the last group.
static int DecodeGroup(const char* group, bool last, unsigned char out[3])
{
    int real = group[3] != '=' ? 3 : group[2] != '=' ? 2 : 1;
    if (real < 3 && !last) return 0;
    int digits[4] = {};
    for (int i = 0; i < real + 1; ++i)
        if ((digits[i] = DigitValue(group[i])) < 0) return 0;
    unsigned value = (unsigned)digits[0] << 18 | (unsigned)digits[1] << 12 | (unsigned)digits[2] << 6 | (unsigned)digits[3];
    // Bits that no byte uses must be zero, as the encoder leaves them.
    if ((real == 1 && (value & 0xFFFF)) || (real == 2 && (value & 0xFF))) return 0;
    out[0] = (unsigned char)(value >> 16);
    out[1] = (unsigned char)(value >> 8);
    out[2] = (unsigned char)value;
    return real;
}

bool DecodeBase64Text(const std::string& text, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    if (text.size() % 4 != 0) return false;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t at = 0; at < text.size(); at += 4) {
        unsigned char group[3];
        int real = DecodeGroup(text.data() + at, at + 4 == text.size(), group);
        if (real == 0) {
            bytes.clear();
            return false;
        }
        bytes.insert(bytes.end(), group, group + real);
    }
    return true;
}
