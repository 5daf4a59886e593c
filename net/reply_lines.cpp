#include "net/reply_lines.h"
#include <cstring>

bool AppendReplyBytes(char* buffer, int* heldLength, const char* bytes, int count)
{
    if (count < 0 || *heldLength + count >= ReplyBufferSize) {
        *heldLength = 0;
        buffer[0] = 0;
        return false;
    }
    memcpy(buffer + *heldLength, bytes, (size_t)count);
    *heldLength += count;
    buffer[*heldLength] = 0;
    return true;
}

bool TakeReplyLine(char* buffer, int* heldLength, char* line, int lineSize)
{
    const char* feed = (const char*)memchr(buffer, '\n', (size_t)*heldLength);
    if (!feed)
        return false;
    int length = (int)(feed - buffer);
    int kept = length < lineSize - 1 ? length : lineSize - 1;
    memcpy(line, buffer, (size_t)kept);
    line[kept] = 0;
    int rest = *heldLength - length - 1;
    memmove(buffer, feed + 1, (size_t)rest);
    *heldLength = rest;
    buffer[rest] = 0;
    return true;
}

bool HasLineBreak(const char* text)
{
    return strpbrk(text, "\r\n") != nullptr;
}
