// The attachment encoder over any bytes, fed in blocks the input chooses:
// each call stays within the room its count is given, every line is 72
// characters and CR LF but the last, and decoding the text gives the bytes.
#include <fuzzer/FuzzedDataProvider.h>
#include "fuzz/fuzz_check.h"
#include "smtp/base64.h"

namespace {

int Sextet(char c)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = strchr(alphabet, c);
    // strchr also finds the terminating NUL, at index 64, so a zero byte needs the test of c to
    // come out as -1.
    return c && at ? static_cast<int>(at - alphabet) : -1;
}

// The bytes of the encoded lines; the check fails on anything malformed.
std::string Decode(const std::string& encoded)
{
    FUZZ_CHECK(OnlyCrLfLineEnds(encoded));
    std::string bytes;
    size_t start = 0;
    while (start < encoded.size()) {
        size_t end = encoded.find("\r\n", start);
        FUZZ_CHECK(end != std::string::npos);
        size_t length = end - start;
        bool lastLine = end + 2 == encoded.size();
        // A multiple of four keeps the group loop below from reading past this line's end.
        FUZZ_CHECK(length > 0 && length % 4 == 0 && length <= EncodedLineChars);
        FUZZ_CHECK(lastLine || length == EncodedLineChars);
        for (size_t group = start; group < end; group += 4) {
            int s[4];
            int pad = 0;
            for (int i = 0; i < 4; ++i) {
                char c = encoded[group + i];
                s[i] = c == '=' ? 0 : Sextet(c);
                FUZZ_CHECK(s[i] >= 0);
                pad += c == '=';
                // Once a group has an '=', only '=' may follow: "TQ=A" fails at the A.
                if (c != '=') FUZZ_CHECK(pad == 0);
            }
            FUZZ_CHECK(pad <= 2 && (pad == 0 || (lastLine && group + 4 == end)));
            // "TWE=" gives 19, 22, 4 and 0, so bits is 0x4D6100; with one pad only the first two
            // bytes, "Ma", are kept.
            uint32_t bits = (uint32_t)s[0] << 18 | (uint32_t)s[1] << 12 | (uint32_t)s[2] << 6 | (uint32_t)s[3];
            bytes += static_cast<char>(bits >> 16);
            if (pad < 2) bytes += static_cast<char>(bits >> 8);
            if (pad < 1) bytes += static_cast<char>(bits);
        }
        start = end + 2;
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    EncodedLine line = {};
    std::string encoded, fed;
    for (;;) {
        // An exhausted provider returns false from ConsumeBool, so the test of the remaining bytes
        // is what ends the loop.
        bool last = provider.ConsumeBool() || provider.remaining_bytes() < 4;
        size_t count = last ? provider.remaining_bytes() : 3 * provider.ConsumeIntegralInRange<size_t>(0, 200);
        std::vector<unsigned char> block = provider.ConsumeBytes<unsigned char>(count);
        // ConsumeBytes returns fewer bytes than asked for when the input runs out. Eight are cut
        // to six here, so that only the last block can need padding; fed takes the block after
        // this cut.
        if (!last && block.size() % 3) block.resize(block.size() - block.size() % 3);
        std::vector<char> out(EncodedSize(block.size()));
        size_t written = EncodeLines(block.data(), block.size(), last, line, out.data());
        FUZZ_CHECK(written <= out.size());
        // The position carries over to the next call, so a line may span blocks; a full line must
        // already have wrapped to 0.
        FUZZ_CHECK(line.position >= 0 && line.position < EncodedLineChars);
        if (last) FUZZ_CHECK(line.position == 0);
        encoded.append(out.data(), written);
        fed.append(reinterpret_cast<const char*>(block.data()), block.size());
        if (last) break;
    }
    FUZZ_CHECK(Decode(encoded) == fed);
    return 0;
}
