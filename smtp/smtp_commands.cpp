#include "smtp/smtp_commands.h"
#include <cstdio>
#include <cstring>

static bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The one success code of each command; RCPT may also get 251 (forwarded).
static bool Succeeds(int code, SmtpCommand command)
{
    switch (command) {
    case SmtpGreeting:
        return code == 220;
    case SmtpHeloCommand:
    case SmtpMailCommand:
    case SmtpNoopCommand:
    case SmtpEndOfData:
        return code == 250;
    case SmtpRcptCommand:
        return code == 250 || code == 251;
    case SmtpDataCommand:
        return code == 354;
    case SmtpQuitCommand:
        return code == 221;
    case SmtpNoCommand:
        break;
    }
    return false;
}

SmtpReplyKind ClassifySmtpReply(const char* line, SmtpCommand command)
{
    if (!IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]))
        return SmtpUnexpected;
    char after = line[3];
    if (after != ' ' && after != '-' && after != '\r' && after != 0)
        return SmtpUnexpected;  // "2500" or "250x" is no code
    int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    bool refused = line[0] == '4' || line[0] == '5';
    if (!refused && !Succeeds(code, command))
        return SmtpUnexpected;
    if (after == '-')
        return SmtpContinued;
    return refused ? SmtpRefused : SmtpAccepted;
}

void FormatSilenceText(char* out, size_t size, unsigned limit)
{
    bool minutes = limit >= 60000 && limit % 60000 == 0;
    unsigned count = minutes ? limit / 60000 : (limit + 999) / 1000;
    snprintf(out, size, "The SMTP server has not answered for %u %s%s.", count, minutes ? "minute" : "second",
             count == 1 ? "" : "s");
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
