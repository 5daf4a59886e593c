#include "smtp/smtp_commands.h"
#include <cstdio>
#include <cstring>

static bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

SmtpReplyKind ClassifySmtpReply(const char* line)
{
    if (IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) && line[3] == '-')
        return SmtpContinued;
    return line[0] == '4' || line[0] == '5' ? SmtpFailure : SmtpPositive;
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
