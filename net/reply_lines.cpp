/*
 * Cuts a server's byte stream into lines and prepares its words for display. HoldReplyBytes and
 * CutReplyLine work on one buffer, held length and skipping flag, which the caller keeps between
 * calls. Bytes not taken must be offered again once cutting has made room, and cutting goes on
 * until it answers NoReplyLine. GatherReplyText and FormatRefusalText then build the text of a
 * refusal.
 */
#include "net/reply_lines.h"
#include <cstdio>
#include <cstring>

int HoldReplyBytes(char* buffer, int* heldLength, int* skipping, const char* bytes, int count)
{
    if (count <= 0)
        return 0;
    if (*skipping) {
        const char* feed = (const char*)memchr(bytes, '\n', (size_t)count);
        if (!feed)
            return count;
        *skipping = 0;
        // The count ends at the line feed: of "abc\nOK" 4 bytes are dropped, and the caller offers
        // "OK" again as a new line.
        return (int)(feed - bytes) + 1;
    }
    // One byte stays free for the NUL: with 9990 held, only 9 more are taken.
    int room = ReplyBufferSize - 1 - *heldLength;
    int taken = count < room ? count : room;
    memcpy(buffer + *heldLength, bytes, (size_t)taken);
    *heldLength += taken;
    buffer[*heldLength] = 0;
    return taken;
}

static void CopyCut(char* line, int lineSize, const char* text, int length)
{
    int kept = length < lineSize - 1 ? length : lineSize - 1;
    memcpy(line, text, (size_t)kept);
    line[kept] = 0;
}

ReplyLineKind CutReplyLine(char* buffer, int* heldLength, int* skipping, char* line, int lineSize)
{
    const char* feed = (const char*)memchr(buffer, '\n', (size_t)*heldLength);
    if (!feed) {
        if (*heldLength < ReplyBufferSize - 1)
            return NoReplyLine;
        CopyCut(line, lineSize, buffer, *heldLength);
        *heldLength = 0;
        buffer[0] = 0;
        *skipping = 1;
        return OverlongReplyLine;
    }
    int length = (int)(feed - buffer);
    CopyCut(line, lineSize, buffer, length);
    // Looked up before the move below overwrites the line, and over its full length, even where
    // the copy was cut.
    ReplyLineKind kind = memchr(buffer, 0, (size_t)length) ? NulReplyLine : WholeReplyLine;
    // With "250 OK\r\n354" held, length is 7 and 3 of the 11 bytes remain.
    int rest = *heldLength - length - 1;
    memmove(buffer, feed + 1, (size_t)rest);
    *heldLength = rest;
    buffer[rest] = 0;
    return kind;
}

bool HasLineBreak(const char* text)
{
    return strpbrk(text, "\r\n") != nullptr;
}

static bool IsControl(char c)
{
    return (unsigned char)c < 0x20 || c == 0x7F;
}

// Blanks at either end say nothing; a line's carriage return is one too.
void GatherReplyText(char shown[ReplyTextSize], const char* text)
{
    size_t start = 0, end = strlen(text);
    while (start < end && (text[start] == ' ' || IsControl(text[start])))
        start++;
    while (end > start && (text[end - 1] == ' ' || IsControl(text[end - 1])))
        end--;
    size_t length = strlen(shown);
    // The joining blank counts too: at 299 characters it would leave no room for text.
    if (start == end || length + (length > 0) >= ReplyTextLimit)
        return;
    if (length > 0)
        shown[length++] = ' ';
    for (size_t i = start; i < end && length < ReplyTextLimit; i++)
        shown[length++] = IsControl(text[i]) ? ' ' : text[i];
    // Stops at the latest on the first character gathered, which is never a blank.
    while (shown[length - 1] == ' ')  // the cut may end on one
        length--;
    shown[length] = 0;
}

void FormatRefusalText(char* out, size_t size, const char* words, const char* said, const char* hint)
{
    snprintf(out, size, "%s%s%s%s%s", words, said[0] ? "\n\nThe server said: " : "", said, hint[0] ? "\n\n" : "",
             hint);
}
