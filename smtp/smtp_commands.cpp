#include "smtp/smtp_commands.h"
#include <cstdio>
#include <cstring>

SmtpReplyKind ClassifySmtpReply(const char* line)
{
    return line[0] == '4' || line[0] == '5' ? SmtpFailure : SmtpPositive;
}

bool HasLineBreak(const char* text)
{
    return strpbrk(text, "\r\n") != nullptr;
}

const char* SenderDomain(const char* address)
{
    const char* at = strchr(address, '@');
    return at && at[1] ? at + 1 : "localhost";
}

bool FormatCommand(char* out, size_t size, const char* format, const char* value)
{
    out[0] = 0;
    if (HasLineBreak(value))
        return false;
    int length = snprintf(out, size, format, value);
    if (length < 0 || (size_t)length >= size) {
        out[0] = 0;
        return false;
    }
    return true;
}
