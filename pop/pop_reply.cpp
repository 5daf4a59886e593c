/*
 * Sorts a reply line by its first characters, and a refusal further by its bracketed code or,
 * where it has none, by its wording. The same search for the code lets the user's text begin
 * behind it, while the STAT count has its own strict reader. All functions work on a
 * null-terminated line and share no state, so they can be called in any order.
 */
#include "pop/pop_reply.h"
#include <cctype>
#include <cstring>

static bool NamesLock(const char* line)
{
    static const char word[] = "LOCK";
    for (const char* start = line; *start; start++) {
        size_t matched = 0;
        // The line's terminator equals no letter of the word, so the comparison stops there and
        // never reads past the end.
        while (word[matched] && toupper((unsigned char)start[matched]) == word[matched])
            matched++;
        if (!word[matched])
            return true;
    }
    return false;
}

// The code names that level or one under it ("SYS/TEMP" also in
// "[SYS/TEMP/DISK]"), in any case.
static bool CodeIs(const char* code, const char* name)
{
    // Only the code's side is raised to upper case, so name must be given in capitals. "[AUTHX]"
    // is not AUTH, because neither "]" nor "/" follows the H.
    size_t length = strlen(name);
    for (size_t i = 0; i < length; i++)
        if (toupper((unsigned char)code[i]) != name[i])
            return false;
    return code[length] == ']' || code[length] == '/';
}

// Printable characters but "]", and "/" between levels.
static bool IsCodeCharacter(char c)
{
    return c > 0x20 && c < 0x7F && c != ']';
}

// The code in brackets right after the status word, or null.
static const char* ResponseCode(const char* line)
{
    const char* p = line;
    while (*p && *p != ' ')
        p++;
    while (*p == ' ')
        p++;
    if (*p != '[')
        return nullptr;
    const char* code = p + 1;
    size_t length = 0;
    while (length < ResponseCodeLimit && IsCodeCharacter(code[length]))
        length++;
    return length > 0 && code[length] == ']' ? code : nullptr;
}

static PopReplyKind ClassifyRefusal(const char* line)
{
    const char* code = ResponseCode(line);
    if (!code)
        return NamesLock(line) ? PopLocked : PopNegative;
    if (CodeIs(code, "IN-USE"))
        return PopLocked;
    if (CodeIs(code, "AUTH"))
        return PopLoginRefused;
    if (CodeIs(code, "SYS/TEMP"))
        return PopServerBusy;
    return PopNegative;
}

PopReplyKind ClassifyPopReply(const char* line)
{
    if (line[0] == '-')
        return ClassifyRefusal(line);
    // "+OK" has an O behind the plus and falls through to the positive answer.
    if (line[0] == '+' && (line[1] == ' ' || line[1] == '\r' || !line[1]))
        return PopContinuation;
    return PopPositive;
}

const char* PopReplyText(const char* line)
{
    const char* p = line + strcspn(line, " ");
    p += strspn(p, " ");
    if (ResponseCode(line)) {
        // ResponseCode has already found the closing bracket, so stepping one past it stays inside
        // the line.
        p += strcspn(p, "]") + 1;
        p += strspn(p, " ");
    }
    return p;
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
        // Testing after each digit keeps value far below the 64-bit range, however many digits
        // arrive.
        if (value > StatCountLimit)
            return false;
    }
    if (*p && !IsBlank(*p) && *p != '\r')
        return false;
    *count = (int32_t)value;
    return true;
}
