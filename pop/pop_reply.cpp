#include "pop/pop_reply.h"
#include <cctype>
#include <climits>
#include <cstdlib>

static bool NamesLock(const char* line)
{
    static const char word[] = "LOCK";
    for (const char* start = line; *start; start++) {
        size_t matched = 0;
        while (word[matched] && toupper((unsigned char)start[matched]) == word[matched])
            matched++;
        if (!word[matched])
            return true;
    }
    return false;
}

PopReplyKind ClassifyPopReply(const char* line)
{
    if (line[0] != '-')
        return PopPositive;
    return NamesLock(line) ? PopLocked : PopNegative;
}

bool ReadStatCount(const char* line, int32_t* count)
{
    // The status word, then the count: what "%s %ld" would read.
    const char* p = line;
    while (isspace((unsigned char)*p))
        p++;
    if (!*p)
        return false;
    while (*p && !isspace((unsigned char)*p))
        p++;
    char* end;
    long long value = strtoll(p, &end, 10);
    if (end == p)
        return false;
    if (value > INT32_MAX)
        value = INT32_MAX;
    if (value < INT32_MIN)
        value = INT32_MIN;
    *count = (int32_t)value;
    return true;
}
