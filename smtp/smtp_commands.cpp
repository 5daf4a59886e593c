/*
 * Turns the text of an SMTP dialogue into decisions and values into command text, keeping no state
 * between calls. A reply line is first classified against the command it answers; the same line
 * can then be stripped to the words shown to the user, or read as one line of the EHLO reply into
 * the caller's extensions record. In the other direction, names and values are formatted into the
 * caller's buffers. MailSizeBound adds up worst cases so that a mail can be measured against the
 * server's limit before its data is sent.
 */
#include "smtp/smtp_commands.h"
#include <cstdio>
#include <cstring>
#include "smtp/base64.h"
#include "smtp/message_layout.h"
#include "smtp/quoted_printable.h"

static bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The one success code of each command; RCPT may also get 251 (forwarded).
static bool Succeeds(int code, SmtpCommand command)
{
    switch (command) {
    case SmtpGreeting:
    case SmtpStartTlsCommand:
        return code == 220;
    case SmtpEhloCommand:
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
    case SmtpAuthCommand:
        return code == 235 || code == 334;
    case SmtpNoCommand:
    case SmtpTlsHandshake:
        break;
    }
    return false;
}

// The shape of the code is tested first, then its class, then the command. A 4xx or 5xx code
// passes for every command, even when nothing is awaited; any other code must be the one Succeeds
// names. So "250 OK" is accepted after MAIL but unexpected after DATA, which needs 354.
SmtpReplyKind ClassifySmtpReply(const char* line, SmtpCommand command)
{
    if (!IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]))
        return SmtpUnexpected;
    // Three digits have been found by now, so index 3 is at worst the terminating null.
    char after = line[3];
    if (after != ' ' && after != '-' && after != '\r' && after != 0)
        return SmtpUnexpected;  // "2500" or "250x" is no code
    int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    bool refused = line[0] == '4' || line[0] == '5';
    if (!refused && !Succeeds(code, command))
        return SmtpUnexpected;
    // This comes before the refusal test, so "550-..." also counts as continued and its last line
    // gives the refusal.
    if (after == '-')
        return SmtpContinued;
    // Succeeds lets 334 through for AUTH alone, so no second look at the command is needed here.
    if (code == 334)
        return SmtpChallenged;
    return refused ? SmtpRefused : SmtpAccepted;
}

// Digits, at least one and at most three; the count taken, or 0.
static size_t CountDigits(const char* text)
{
    size_t count = 0;
    // Counting goes on to a fourth digit so that a run that is too long can be told from one of
    // exactly three.
    while (count < 4 && IsDigit(text[count]))
        count++;
    return count <= 3 ? count : 0;
}

// class "." subject "." detail, with the class 2, 4 or 5, then a blank or the end.
static size_t EnhancedCodeLength(const char* text)
{
    // strchr also finds the terminating null of "245", so an empty text needs the test of text[0]
    // as well.
    if (!strchr("245", text[0]) || !text[0] || text[1] != '.')
        return 0;
    size_t subject = CountDigits(text + 2);
    if (!subject || text[2 + subject] != '.')
        return 0;
    size_t detail = CountDigits(text + 3 + subject);
    // For "5.7.1 Denied" subject and detail are 1 each, so the length is 3 + 1 + 1 = 5 and text[5]
    // is the blank.
    size_t length = 3 + subject + detail;
    return detail && (text[length] == ' ' || text[length] == 0 || text[length] == '\r') ? length : 0;
}

const char* SmtpReplyText(const char* line)
{
    // The result points into line and lives as long as it does. "550 5.7.1 Denied" gives "Denied";
    // a bare "550" gives an empty text.
    if (!IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) || (line[3] && !strchr(" -\r", line[3])))
        return line;
    const char* text = line[3] == ' ' || line[3] == '-' ? line + 4 : line + 3;
    text += EnhancedCodeLength(text);
    return text + strspn(text, " ");
}

void FormatSilenceText(char* out, size_t size, unsigned limit)
{
    // 300000 gives "5 minutes", while 90000 is no whole minute and gives "90 seconds". Seconds are
    // rounded up: 1500 gives 2.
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
    // A line break inside the value would end the command early and start another one.
    if (HasLineBreak(value))
        return false;
    int length = snprintf(out, size, format, value);
    // snprintf returns the length the whole text needs, so a result of size or more means it was
    // cut. A cut command is emptied rather than left for sending.
    if (length < 0 || (size_t)length >= size) {
        out[0] = 0;
        return false;
    }
    return true;
}

static bool SameWord(const char* word, size_t length, const char* keyword)
{
    // Comparing lengths first keeps "SIZE" from matching the start of a longer word. Just the
    // server's word is folded to capitals, so keyword must be given in capitals.
    if (strlen(keyword) != length)
        return false;
    for (size_t i = 0; i < length; i++) {
        char c = word[i];
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
        if (c != keyword[i])
            return false;
    }
    return true;
}

// Digits only; a value too large for the record is no limit we could keep
// to, so it counts as none.
static unsigned long long ReadSizeLimit(const char* text, size_t length)
{
    unsigned long long value = 0;
    for (size_t i = 0; i < length; i++) {
        // The test comes before the multiplication: up to (max - 9) / 10, ten times the value plus
        // a digit of 9 still fits.
        if (!IsDigit(text[i]) || value > (~0ULL - 9) / 10)
            return 0;
        value = value * 10 + (unsigned)(text[i] - '0');
    }
    return value;
}

void ReadEhloLine(const char* line, SmtpExtensionsRecord& extensions)
{
    // With four characters present, line + 4 is at worst the terminating null, which gives an
    // empty word that matches no keyword.
    if (strlen(line) < 4)
        return;
    const char* word = line + 4;
    size_t wordLength = strcspn(word, " \r\n");
    const char* parameters = word + wordLength;
    parameters += strspn(parameters, " ");
    size_t parametersLength = strcspn(parameters, "\r\n");
    // Trailing blanks have to go because ReadSizeLimit takes digits alone: "1000 " would otherwise
    // count as no limit.
    while (parametersLength > 0 && parameters[parametersLength - 1] == ' ')
        parametersLength--;
    if (SameWord(word, wordLength, "8BITMIME"))
        extensions.eightBitMime = 1;
    else if (SameWord(word, wordLength, "PIPELINING"))
        extensions.pipelining = 1;
    else if (SameWord(word, wordLength, "STARTTLS"))
        extensions.startTls = 1;
    else if (SameWord(word, wordLength, "SMTPUTF8"))
        extensions.smtpUtf8 = 1;
    else if (SameWord(word, wordLength, "SIZE")) {
        // Kept apart from the limit, since SIZE without a usable number leaves sizeLimit at 0.
        extensions.sizeAnnounced = 1;
        extensions.sizeLimit = ReadSizeLimit(parameters, parametersLength);
    } else if (SameWord(word, wordLength, "AUTH")) {
        extensions.auth = 1;
        size_t kept = parametersLength < SmtpAuthListSize ? parametersLength : SmtpAuthListSize - 1;
        memcpy(extensions.authMechanisms, parameters, kept);
        extensions.authMechanisms[kept] = 0;
    }
}

// A name made only of letters, digits, hyphens and dots, with a dot inside.
static bool FullyQualified(const char* name)
{
    size_t length = strlen(name);
    if (length == 0 || name[0] == '.' || name[length - 1] == '.' || !strchr(name, '.'))
        return false;
    for (size_t i = 0; i < length; i++) {
        char c = name[i];
        bool allowed = IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.';
        if (!allowed)
            return false;
    }
    return true;
}

static bool Fits(const char* name, size_t size)
{
    // Strictly less, which leaves a byte for the terminating null.
    return strlen(name) < size;
}

void FormatGreetingName(const char* hostName, const unsigned char* address, char* out, size_t size)
{
    if (FullyQualified(hostName) && Fits(hostName, size))
        snprintf(out, size, "%s", hostName);
    else if (address)
        snprintf(out, size, "[%u.%u.%u.%u]", address[0], address[1], address[2], address[3]);
    else
        snprintf(out, size, "%s", hostName[0] && Fits(hostName, size) ? hostName : "localhost");
}

unsigned long long MailSizeBound(size_t bodyLength, const long long* fileSizes, const size_t* nameLengths,
                                 int fileCount)
{
    // Each ANSI character is at most three bytes of UTF-8, and
    // quoted-printable may widen those again.
    size_t encodedBody = QuotedPrintableSize(bodyLength * 3);
    unsigned long long bound = HeaderBlockSize + MultipartLinesSize + BodyLayoutSize(encodedBody) + strlen(EndOfData);
    if (fileCount > 0)
        bound += MultipartLinesSize;  // the closing delimiter
    // A size of zero or less counts as an empty file; cast directly to size_t, a negative one
    // would become enormous.
    for (int i = 0; i < fileCount; i++)
        bound += PartHeaderBound(nameLengths[i]) + EncodedSize(fileSizes[i] > 0 ? (size_t)fileSizes[i] : 0);
    return bound;
}
