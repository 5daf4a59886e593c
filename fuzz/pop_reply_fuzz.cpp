// The POP3 status lines over any bytes: only a line that begins with "-"
// is negative (with or without a response code), the lock is told apart only among those, and a STAT count
// is only found where the line carries digits, and never past its limit.
#include "fuzz/fuzz_check.h"
#include "pop/pop_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text = CString(data, size);
    for (const std::string& line : SplitAtLineFeeds(text.data(), strlen(text.data()))) {
        PopReplyKind kind = ClassifyPopReply(line.c_str());
        FUZZ_CHECK((kind == PopPositive || kind == PopContinuation) == (line[0] != '-'));
        int32_t count = 0x5A5A5A5A;
        bool found = ReadStatCount(line.c_str(), &count);
        FUZZ_CHECK(found ? line.find_first_of("0123456789") != std::string::npos : count == 0x5A5A5A5A);
        FUZZ_CHECK(!found || (count >= 0 && count <= StatCountLimit));
        const char* shown = PopReplyText(line.c_str());
        FUZZ_CHECK(shown >= line.c_str() && shown <= line.c_str() + strlen(line.c_str()));
    }
    return 0;
}
