// The SMTP dialogue's line rules over any bytes: a reply line is classified
// by its first characters alone, and a command is written whole, with no
// line break but its own final CR LF, within its buffer, or not at all.
#include <fuzzer/FuzzedDataProvider.h>
#include "fuzz/fuzz_check.h"
#include "smtp/smtp_commands.h"

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

void CheckReply(const char* line)
{
    SmtpReplyKind kind = ClassifySmtpReply(line);
    bool continued = IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) && line[3] == '-';
    FUZZ_CHECK((kind == SmtpContinued) == continued);
    if (!continued) FUZZ_CHECK((kind == SmtpFailure) == (line[0] == '4' || line[0] == '5'));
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> line = CString(data, size);
    CheckReply(line.data());

    // The same bytes as a sender address and as the value of a command.
    const char* domain = SenderDomain(line.data());
    const char* at = strchr(line.data(), '@');
    FUZZ_CHECK(at && at[1] ? domain == at + 1 : strcmp(domain, "localhost") == 0);

    FuzzedDataProvider provider(data, size);
    static const char* const formats[] = {"HELO %s\r\n", "MAIL FROM:<%s>\r\n", "RCPT TO:<%s>\r\n"};
    const char* format = formats[provider.ConsumeIntegralInRange<size_t>(0, 2)];
    size_t commandSize = provider.ConsumeIntegralInRange<size_t>(1, 600);
    CheckCommand(format, provider.ConsumeRemainingBytesAsString(), commandSize);
    CheckCommand("HELO %s\r\n", domain, 512);
    return 0;
}
