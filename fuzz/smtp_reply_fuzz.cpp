// The SMTP dialogue's line rules over any bytes: a reply line is classified
// by its first characters and the command it answers alone, and a command
// is written whole, with no line break but its own final CR LF, within its
// buffer, or not at all.
#include <fuzzer/FuzzedDataProvider.h>
#include "fuzz/fuzz_check.h"
#include "smtp/smtp_commands.h"

namespace {

// The codes each command can succeed with (RFC 5321 4.3.2), written out
// again here rather than taken from the reader.
bool SucceedsWith(int code, SmtpCommand command)
{
    static const int codes[][2] = {{0, 0},     {220, 220}, {250, 250}, {250, 250}, {250, 250},
                                   {250, 251}, {250, 250}, {354, 354}, {250, 250}, {221, 221},
                                   {220, 220}, {-1, -1},   {235, 334}};
    return code == codes[command][0] || code == codes[command][1];
}

void CheckReply(const char* line)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    bool coded = digit(line[0]) && digit(line[1]) && digit(line[2]) && strchr(" -\r", line[3]);
    int code = coded ? (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0') : -1;
    bool refused = coded && (line[0] == '4' || line[0] == '5');
    for (int c = SmtpNoCommand; c <= SmtpAuthCommand; c++) {
        SmtpCommand command = (SmtpCommand)c;
        SmtpReplyKind kind = ClassifySmtpReply(line, command);
        bool fits = refused || (coded && command != SmtpNoCommand && SucceedsWith(code, command));
        if (!fits)
            FUZZ_CHECK(kind == SmtpUnexpected);
        else if (line[3] == '-')
            FUZZ_CHECK(kind == SmtpContinued);
        else if (code == 334)
            FUZZ_CHECK(kind == SmtpChallenged);
        else
            FUZZ_CHECK(kind == (refused ? SmtpRefused : SmtpAccepted));
    }
}

void CheckCommand(const char* format, const std::string& value, size_t size)
{
    std::vector<char> out(size);
    out[0] = 'x';
    bool written = FormatCommand(out.data(), size, format, value.c_str());
    FUZZ_CHECK(strnlen(out.data(), size) < size);
    const char* blank = strstr(format, "%s");
    std::string expected = std::string(format, blank) + value.c_str() + (blank + 2);
    bool breaks = strpbrk(value.c_str(), "\r\n") != nullptr;
    FUZZ_CHECK(written == (!breaks && expected.size() < size));
    if (!written) {
        FUZZ_CHECK(out[0] == 0);
        return;
    }
    FUZZ_CHECK(expected == out.data());
    FUZZ_CHECK(OnlyCrLfLineEnds(expected) && CountOf(expected, "\r\n") == 1);
}

// Any line read into the extensions leaves the mechanism list a string
// within its field, and the greeting name is always written whole.
void CheckExtensionsAndName(const char* line)
{
    SmtpExtensionsRecord extensions = {};
    ReadEhloLine(line, extensions);
    FUZZ_CHECK(strnlen(extensions.authMechanisms, SmtpAuthListSize) < SmtpAuthListSize);
    const unsigned char local[4] = {127, 0, 0, 1};
    char name[64];
    FormatGreetingName(line, local, name, sizeof name);
    FUZZ_CHECK(strcmp(name, line) == 0 || strcmp(name, "[127.0.0.1]") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> line = CString(data, size);
    CheckReply(line.data());
    // The text for a box lies inside the line, at most its code, the
    // enhanced code and their blanks behind its start.
    const char* text = SmtpReplyText(line.data());
    FUZZ_CHECK(text >= line.data() && text <= line.data() + strlen(line.data()));
    FUZZ_CHECK(text == line.data() || strspn(line.data(), "0123456789") == 3);
    CheckExtensionsAndName(line.data());

    // The same bytes as a sender address and as the value of a command.
    const char* domain = SenderDomain(line.data());
    const char* at = strchr(line.data(), '@');
    FUZZ_CHECK(at && at[1] ? domain == at + 1 : strcmp(domain, "localhost") == 0);

    FuzzedDataProvider provider(data, size);
    static const char* const formats[] = {"EHLO %s\r\n", "HELO %s\r\n", "MAIL FROM:<%s>\r\n", "RCPT TO:<%s>\r\n"};
    const char* format = formats[provider.ConsumeIntegralInRange<size_t>(0, 3)];
    size_t commandSize = provider.ConsumeIntegralInRange<size_t>(1, 600);
    CheckCommand(format, provider.ConsumeRemainingBytesAsString(), commandSize);
    CheckCommand("HELO %s\r\n", domain, 512);
    return 0;
}
