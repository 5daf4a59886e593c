// Header lines and field values from any bytes: the sender and subject are
// well-formed UTF-8 within their buffers, with nothing in them that steers
// the display, and a value decoded into a smaller buffer is the longest
// whole-character beginning of the same value that fits, whatever the
// charset conversion hands back.
#include <memory>
#include "fuzz/fuzz_check.h"
#include "pop/header_parser.h"

namespace {

// Charsets named "x-..." come back as their bytes, which need not be UTF-8;
// the rest are not known.
bool EchoCharset(const char* charset, const unsigned char* bytes, size_t length, char* out, size_t size)
{
    if (strncmp(charset, "x-", 2) != 0) return false;
    if (length > size - 1) length = size - 1;
    memcpy(out, bytes, length);
    out[length] = 0;
    return true;
}

bool SteersDisplay(uint32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Well-formed, within size, and shown as it stands in a one-line cell.
std::vector<uint32_t> CheckShownText(const char* text, size_t size)
{
    FUZZ_CHECK(strnlen(text, size) < size);
    std::vector<uint32_t> points;
    FUZZ_CHECK(ReadUtf8Text(text, points));
    for (uint32_t c : points) FUZZ_CHECK(!SteersDisplay(c));
    return points;
}

void CheckDecoding(const char* value, size_t smallSize)
{
    // Every input byte becomes at most three bytes of output.
    size_t fullSize = 3 * strlen(value) + 1;
    std::vector<char> full(fullSize);
    DecodeHeaderText(value, full.data(), fullSize, EchoCharset);
    CheckShownText(full.data(), fullSize);

    std::vector<char> cut(smallSize);
    DecodeHeaderText(value, cut.data(), smallSize, EchoCharset);
    CheckShownText(cut.data(), smallSize);
    size_t cutLength = strlen(cut.data());
    FUZZ_CHECK(strncmp(cut.data(), full.data(), cutLength) == 0);
    size_t fullLength = strlen(full.data());
    if (cutLength < fullLength) {
        // The next character did not fit whole, and the cut is between two.
        unsigned char next = static_cast<unsigned char>(full[cutLength]);
        FUZZ_CHECK((next & 0xC0) != 0x80);
        size_t nextLength = next < 0x80 ? 1 : next < 0xE0 ? 2 : next < 0xF0 ? 3 : 4;
        FUZZ_CHECK(cutLength + nextLength >= smallSize);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    std::vector<char> value = CString(data + 1, size - 1);
    CheckDecoding(value.data(), 1 + data[0] % 32);

    // The same bytes as the lines of one TOP reply, and of the next.
    auto block = std::make_unique<HeaderBlock>();
    memset(block.get(), 0, sizeof *block);
    std::vector<std::string> lines = SplitAtLineFeeds(reinterpret_cast<const char*>(data), size);
    for (int reply = 0; reply < 2; ++reply) {
        FUZZ_CHECK(ParseHeaderLine(*block, "+OK\r", EchoCharset) == TopStatusLine);
        bool open = true;
        for (const std::string& line : lines) {
            TopLineKind kind = ParseHeaderLine(*block, line.c_str(), EchoCharset);
            FUZZ_CHECK(open ? kind != TopStatusLine && kind != TopRefusedLine : kind != TopHeaderLine);
            FUZZ_CHECK(block->fieldLength < sizeof block->field);
            if (kind == TopEndLine || kind == TopRefusedLine) open = false;
            if (kind == TopStatusLine) open = true;
            CheckShownText(block->currentFrom, sizeof block->currentFrom);
            CheckShownText(block->currentSubject, sizeof block->currentSubject);
        }
        if (open) FUZZ_CHECK(ParseHeaderLine(*block, ".\r", EchoCharset) == TopEndLine);
        CheckShownText(block->currentFrom, sizeof block->currentFrom);
        CheckShownText(block->currentSubject, sizeof block->currentSubject);
    }
    return 0;
}
