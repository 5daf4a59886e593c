// What the fuzz targets share: a property that does not hold stops the run
// as a crash does, so libFuzzer keeps the input; and independent readings
// of the texts the core writes, to check them against.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define FUZZ_CHECK(condition)                                                             \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            abort();                                                                      \
        }                                                                                 \
    } while (0)

// The bytes as a C string in a buffer of exactly their size and the NUL,
// so that reading past the NUL is caught.
inline std::vector<char> CString(const uint8_t* data, size_t size)
{
    std::vector<char> text(size + 1);
    if (size) memcpy(text.data(), data, size);
    text[size] = 0;
    return text;
}

// The text as the clients hand it on: one line per line feed, the line
// feed removed, a carriage return before it kept; the rest after the last
// line feed too, as a line that has not ended.
inline std::vector<std::string> SplitAtLineFeeds(const char* data, size_t size)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.emplace_back(data + start, i - start);
            start = i + 1;
        }
    }
    lines.emplace_back(data + start, size - start);
    return lines;
}

// Every CR is followed by a LF and every LF follows a CR.
inline bool OnlyCrLfLineEnds(const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\r' && (i + 1 >= length || text[i + 1] != '\n')) return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return true;
}

inline bool OnlyCrLfLineEnds(const std::string& text)
{
    return OnlyCrLfLineEnds(text.data(), text.size());
}

inline size_t CountOf(const std::string& text, const char* part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The code points of well-formed UTF-8 (shortest forms, no surrogates);
// false for anything else.
inline bool ReadUtf8Text(const char* text, std::vector<uint32_t>& points)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t c = *p;
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (!length) return false;
        if (length > 1) c &= 0x3F >> (length - 1);
        for (size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            c = (c << 6) | (p[i] & 0x3F);
        }
        static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        points.push_back(c);
        p += length;
    }
    return true;
}

// A text as a box shows it: within its limit, no control character, no
// blank at either end.
inline bool ShownAsText(const char* text, size_t limit)
{
    size_t length = strnlen(text, limit + 1);
    if (length > limit) return false;
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F) return false;
    return length == 0 || (text[0] != ' ' && text[length - 1] != ' ');
}
