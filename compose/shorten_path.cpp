// Shortens a path for the status bar, keeping the drive and the file name.
#include "compose/shorten_path.h"

#include <cstring>

static const char Ellipsis[] = "\\..\\";
enum { EllipsisLength = sizeof Ellipsis - 1 };

// Offset of the j-th backslash (from 1) in text[0..length), or length.
static size_t FindBackslash(const char* text, size_t length, int j)
{
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '\\' && --j == 0) return i;
    return length;
}

char* ShortenPath(char* text, size_t capacity, int limit, TextWidthFunction measure, void* context)
{
    if (capacity == 0) return text;
    size_t length = strnlen(text, capacity - 1);
    text[length] = 0;
    int backslashes = 0;
    size_t nameStart = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\\') {
            ++backslashes;
            nameStart = i + 1;
        }
    }
    if (backslashes <= 1) return text;

    // The file name stays at the end of the text; each pass moves it to
    // just after the new "\..\", cutting at the capacity when it grows.
    size_t nameLength = length - nameStart;
    for (int k = backslashes - 1; k >= 1; --k) {
        int j = k - 1 > 1 ? k - 1 : 1;
        size_t cut = FindBackslash(text, nameStart, j);
        if (cut == nameStart) break;
        size_t room = capacity - 1;
        size_t ellipsisEnd = cut + EllipsisLength < room ? cut + EllipsisLength : room;
        size_t nameEnd = ellipsisEnd + nameLength < room ? ellipsisEnd + nameLength : room;
        memmove(text + ellipsisEnd, text + nameStart, nameEnd - ellipsisEnd);
        memcpy(text + cut, Ellipsis, ellipsisEnd - cut);
        text[nameEnd] = 0;
        nameStart = ellipsisEnd;
        nameLength = nameEnd - ellipsisEnd;
        if (measure(text, context) <= limit) break;
    }
    return text;
}
