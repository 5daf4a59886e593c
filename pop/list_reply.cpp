/*
 * Splits a multi-line reply into entries, fed one line at a time, and reads single entries as
 * capabilities or message ids. Only statusRead carries over between lines, so one record serves
 * one reply at a time. Id tables filled from two replies can then be compared by number.
 */
#include "pop/list_reply.h"
#include <cstdlib>
#include <cstring>

ListLineKind ReadListLine(ListReply& reply, const char* line, char* entry, size_t size)
{
    size_t length = strlen(line);
    if (length && line[length - 1] == '\r')
        length--;
    if (!reply.statusRead) {
        // A refusal leaves statusRead at 0, so the next line is again taken as a status line.
        if (line[0] == '-')
            return ListRefusedLine;
        reply.statusRead = 1;
        return ListStatusLine;
    }
    if (length == 1 && line[0] == '.') {
        reply.statusRead = 0;
        return ListEndLine;
    }
    if (line[0] == '.') {
        line++;
        length--;
    }
    if (size) {
        if (length > size - 1)
            length = size - 1;
        memcpy(entry, line, length);
        entry[length] = 0;
    }
    return ListEntryLine;
}

static char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

bool NamesCapability(const char* entry, const char* name)
{
    size_t i = 0;
    for (; name[i]; i++)
        if (Upper(entry[i]) != Upper(name[i]))
            return false;
    // The name must end where the word does: "SASLX" does not match "SASL". A shorter entry
    // already failed above, at its NUL.
    return entry[i] == 0 || entry[i] == ' ' || entry[i] == '\t';
}

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool OffersSaslMechanism(const char* entry, const char* mechanism)
{
    if (!NamesCapability(entry, "SASL"))
        return false;
    for (const char* word = entry + 4; *word;) {
        while (IsBlank(*word))
            word++;
        if (*word && NamesCapability(word, mechanism))
            return true;
        while (*word && !IsBlank(*word))
            word++;
    }
    return false;
}

void AddUidEntry(UidTable& table, const char* entry)
{
    char* end;
    long number = strtol(entry, &end, 10);
    if (end == entry || number < 1 || number > 0x7FFFFFFF || (*end != ' ' && *end != '\t'))
        return;
    while (*end == ' ' || *end == '\t')
        end++;
    size_t length = 0;
    while (end[length] > 0x20 && end[length] < 0x7F)
        length++;
    // Blanks may trail the id; nothing else may.
    size_t rest = length;
    // "3 ab " stores "ab" under 3, while "3 ab c" stops at the "c" and is dropped.
    while (end[rest] == ' ' || end[rest] == '\t')
        rest++;
    if (length == 0 || length > 70 || end[rest])
        return;
    // A repeated number replaces the earlier id.
    table.ids[(int)number] = std::string(end, length);
}

bool SameMessage(const UidTable& before, const UidTable& now, int number)
{
    auto was = before.ids.find(number);
    auto is = now.ids.find(number);
    // A number absent from either table counts as changed.
    return was != before.ids.end() && is != now.ids.end() && was->second == is->second;
}
