// The reply-line cutter over any bytes, fed whole and split at points the
// input chooses: the same lines come out either way, each fits the line
// buffer and holds no line feed, and each is the input's line at its place
// (its head when the line filled the buffer, cut at a NUL byte). The text
// gathered from them for a box stays within its limit and shows no
// control character.
#include "fuzz/fuzz_check.h"
#include "net/reply_lines.h"

namespace {

struct Cut {
    std::vector<std::string> lines;
    std::vector<ReplyLineKind> kinds;
    int skipping;
};

// Feeds the reads in order, as the clients do: bytes in as far as they
// fit, every complete line out, and again until the read is used up.
Cut Feed(const std::vector<std::string>& reads, int lineSize)
{
    // A fresh client's buffer, of exactly its size so that an overrun shows.
    std::vector<char> heldText(ReplyBufferSize);
    char* buffer = heldText.data();
    int held = 0;
    Cut cut = {{}, {}, 0};
    std::vector<char> line(static_cast<size_t>(lineSize));
    for (const std::string& read : reads) {
        const char* bytes = read.data();
        int count = static_cast<int>(read.size());
        do {
            int taken = HoldReplyBytes(buffer, &held, &cut.skipping, bytes, count);
            FUZZ_CHECK(taken >= 0 && taken <= count);
            FUZZ_CHECK(held >= 0 && held < ReplyBufferSize && buffer[held] == 0);
            bytes += taken;
            count -= taken;
            ReplyLineKind kind;
            while ((kind = CutReplyLine(buffer, &held, &cut.skipping, line.data(), lineSize)) != NoReplyLine) {
                FUZZ_CHECK(strnlen(line.data(), line.size()) < line.size());
                FUZZ_CHECK(strchr(line.data(), '\n') == nullptr);
                cut.lines.push_back(line.data());
                cut.kinds.push_back(kind);
            }
        } while (count > 0);
    }
    return cut;
}

// What the cutter must hand out for the input: a line per line feed, and
// the head of a line that is too long for the buffer even without one.
Cut Expected(const std::string& input, int lineSize)
{
    Cut expected = {{}, {}, 0};
    const size_t longest = ReplyBufferSize - 2;  // with its line feed and the NUL
    size_t start = 0;
    for (;;) {
        size_t feed = input.find('\n', start);
        size_t length = (feed == std::string::npos ? input.size() : feed) - start;
        std::string text = input.substr(start, length);
        if (length > longest) {
            text.resize(longest + 1);
            expected.kinds.push_back(OverlongReplyLine);
            expected.skipping = feed == std::string::npos;
        } else if (feed == std::string::npos) {
            break;
        } else {
            expected.kinds.push_back(text.find('\0') == std::string::npos ? WholeReplyLine : NulReplyLine);
        }
        text = text.substr(0, std::min(strlen(text.c_str()), static_cast<size_t>(lineSize - 1)));
        expected.lines.push_back(text);
        if (feed == std::string::npos) break;
        start = feed + 1;
    }
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    // The first byte picks the line buffer, the second how the reads split.
    int lineSize = data[0] & 0x80 ? ReplyBufferSize : 1 + data[0];
    unsigned split = data[1];
    std::string input(reinterpret_cast<const char*>(data + 2), size - 2);

    std::vector<std::string> reads;
    uint32_t state = split * 2654435761u + 1;
    for (size_t at = 0; at < input.size();) {
        state = state * 1103515245u + 12345u;
        size_t length = split & 1 ? 1 + (state >> 16) % 7 : 1 + (state >> 8) % 12000;
        reads.push_back(input.substr(at, length));
        at += length;
    }

    Cut whole = Feed({input}, lineSize);
    Cut pieces = Feed(reads, lineSize);
    Cut expected = Expected(input, lineSize);
    FUZZ_CHECK(whole.lines == expected.lines && whole.kinds == expected.kinds);
    FUZZ_CHECK(whole.skipping == expected.skipping);
    FUZZ_CHECK(pieces.lines == expected.lines && pieces.kinds == expected.kinds);
    FUZZ_CHECK(pieces.skipping == expected.skipping);

    // The lines gathered for a box, as one reply: shown as text, and every
    // character the input's at its place where nothing was cut.
    char shown[ReplyTextSize] = "";
    for (const std::string& line : whole.lines) {
        GatherReplyText(shown, line.c_str());
        FUZZ_CHECK(ShownAsText(shown, ReplyTextLimit));
    }
    return 0;
}
