#include "pop/pop_reply.h"
#include <cctype>
#include <cstring>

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

// The top level of a response code ("[SYS/TEMP]" counts as "SYS") in any case.
static bool CodeIs(const char* code, const char* name)
{
    size_t length = strlen(name);
    for (size_t i = 0; i < length; i++)
        if (toupper((unsigned char)code[i]) != name[i])
            return false;
    return code[length] == ']' || code[length] == '/';
}

// The code in brackets right after the status word, or null.
static const char* ResponseCode(const char* line)
{
    const char* p = line;
    while (*p && *p != ' ')
        p++;
    while (*p == ' ')
        p++;
    if (*p != '[' || !strchr(p, ']'))
        return nullptr;
    return p + 1;
}

PopReplyKind ClassifyPopReply(const char* line)
{
    if (line[0] != '-')
        return PopPositive;
    const char* code = ResponseCode(line);
    if (code)
        return CodeIs(code, "IN-USE") ? PopLocked : PopNegative;
    return NamesLock(line) ? PopLocked : PopNegative;
}

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool ReadStatCount(const char* line, int32_t* count)
{
    const char* p = line;
    while (IsBlank(*p))
        p++;
    while (*p && !IsBlank(*p) && *p != '\r')
        p++;
    if (!IsBlank(*p))
        return false;
    while (IsBlank(*p))
        p++;
    if (!isdigit((unsigned char)*p))
        return false;
    int64_t value = 0;
    for (; isdigit((unsigned char)*p); p++) {
        value = value * 10 + (*p - '0');
        if (value > StatCountLimit)
            return false;
    }
    if (*p && !IsBlank(*p) && *p != '\r')
        return false;
    *count = (int32_t)value;
    return true;
}
