/*
 * Checks a base64 encoder from two sides: EncodeGroup, which appends the four characters of up to
 * three bytes to an EncodedLine, and EncodeLines, which turns a piece of input into lines ending
 * in CR LF. The helpers run bytes through one or the other, and the tests compare the text with
 * fixed vectors or with each other's. An EncodedLine starts zeroed and is kept through all the
 * pieces of one text, because it carries the unfinished line from call to call. Pieces before the
 * last are multiples of three bytes, since padding may stand only at the end.
 */
#include "smtp/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Encodes through EncodeGroup alone, three bytes at a time.
std::string ByGroups(const std::string& bytes)
{
    EncodedLine line = {};
    for (size_t at = 0; at < bytes.size(); at += 3) {
        size_t real = bytes.size() - at < 3 ? bytes.size() - at : 3;
        // Missing bytes are 0xAA rather than 0, so that an encoder letting them leak into the text
        // is caught: "f" would give "Zq==" instead of "Zg==".
        auto byte = [&](size_t i) { return i < real ? (unsigned char)bytes[at + i] : (unsigned char)0xAA; };
        EncodeGroup(byte(0), byte(1), byte(2), (int)real, line);
    }
    return std::string(line.text, (size_t)line.position);
}

std::string ByLines(const std::string& bytes, size_t piece)
{
    EncodedLine line = {};
    std::string out;
    // The test for 0 gives empty input its one call, with last set. piece must be above 0, or the
    // loop would not move on.
    for (size_t at = 0; at < bytes.size() || at == 0; at += piece) {
        size_t count = bytes.size() - at < piece ? bytes.size() - at : piece;
        bool last = at + count >= bytes.size();
        std::vector<char> chunk(EncodedSize(count));
        size_t written = EncodeLines((const unsigned char*)bytes.data() + at, count, last, line, chunk.data());
        EXPECT_LE(written, chunk.size());
        out.append(chunk.data(), written);
        if (last)
            break;
    }
    return out;
}

TEST(Base64, GroupsGiveTheRfc4648Vectors)
{
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\0\0", 3), "AAAA"},
        {"\xff\xfe\xfd", "//79"},
        {"\xfb\xff", "+/8="},
        {std::string("\x03\xe0", 2), "A+A="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ByGroups(c.bytes), c.text) << "bytes of length " << c.bytes.size();
        EXPECT_EQ(ByLines(c.bytes, 60), c.text.empty() ? "" : c.text + "\r\n");
    }
}

TEST(Base64, LinesHold72CharactersAndEndInCrLf)
{
    // 54 bytes are 18 groups, which fill one line of 72 characters. 55 bytes start a second line
    // with one padded group, and 108 bytes end exactly with the second line, without an empty
    // third.
    struct Case {
        size_t size;
        std::vector<size_t> lines;
    } cases[] = {
        {0, {}}, {1, {4}}, {2, {4}}, {53, {72}}, {54, {72}}, {55, {72, 4}}, {108, {72, 72}}, {110, {72, 72, 4}},
    };
    for (const Case& c : cases) {
        std::string bytes(c.size, '\x5a');
        std::string out = ByLines(bytes, 60);
        std::vector<size_t> lines;
        for (size_t start = 0; start < out.size();) {
            size_t end = out.find("\r\n", start);
            ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
            lines.push_back(end - start);
            start = end + 2;
        }
        EXPECT_EQ(lines, c.lines) << c.size << " bytes";
        EXPECT_EQ((size_t)std::count(out.begin(), out.end(), '\n'), c.lines.size()) << "no bare LF";
    }
}

TEST(Base64, PiecesOfAnySizeGiveTheSameTextAsOneCall)
{
    std::string bytes;
    for (int i = 0; i < 5000; i++)
        bytes += (char)(i * 7 + i / 13);
    std::string whole = ByLines(bytes, bytes.size());
    for (size_t piece : {3, 60, 54 * 20, 64800})
        EXPECT_EQ(ByLines(bytes, piece), whole) << "pieces of " << piece;
    // 92 full lines of 72 characters and CR LF make 6808. The 32 bytes left make 11 groups, so 44
    // characters and a last CR LF: 6854 in all.
    EXPECT_EQ(whole.size(), 5000 / 54 * 74 + (5000 % 54 + 2) / 3 * 4 + 2);
}

// The lines of the group encoder alone, each group written onto the line
// and every full line ended with CR LF: what the block encoder must give.
std::string LinesByGroups(const std::vector<unsigned char>& bytes)
{
    EncodedLine line = {};
    std::string out;
    for (size_t at = 0; at < bytes.size(); at += 3) {
        size_t real = std::min<size_t>(bytes.size() - at, 3);
        EncodeGroup(bytes[at], real > 1 ? bytes[at + 1] : 0, real > 2 ? bytes[at + 2] : 0, (int)real, line);
        if (line.position >= EncodedLineChars || at + 3 >= bytes.size()) {
            out.append(line.text, (size_t)line.position);
            out += "\r\n";
            // EncodeGroup appends at position, so the next line has to start from 0 again.
            line.position = 0;
        }
    }
    return out;
}

// Random bytes of every length mod 3 around many line ends and a few large
// sizes, encoded in one call and in pieces cut at random group boundaries
// (so a call can begin with a line that an earlier call left unfinished).
TEST(Base64, BlocksGiveTheGroupEncodersLinesOnRandomData)
{
    std::mt19937 random(15);
    std::vector<size_t> sizes;
    for (size_t size = 0; size <= 400; size++)
        sizes.push_back(size);
    for (size_t size : {54 * 4800 - 1, 54 * 4800, 54 * 4800 + 1, 54 * 4800 + 2, 1000003})
        sizes.push_back(size);
    for (size_t size : sizes) {
        std::vector<unsigned char> bytes(size);
        for (unsigned char& byte : bytes)
            byte = (unsigned char)random();
        std::string expected = LinesByGroups(bytes);
        for (int cut = 0; cut < 3; cut++) {
            EncodedLine line = {};
            std::string out;
            for (size_t at = 0; at < size || at == 0;) {
                // Cut 0 is a single call, cut 1 takes up to 29 groups (87 bytes) and cut 2 up to
                // 3999 (11997 bytes). A random piece can be 0 bytes long, so a call in the middle
                // may have nothing to encode and must leave the carried line as it was.
                size_t piece = cut == 0 ? size : 3 * (random() % (cut == 1 ? 30 : 4000));
                piece = std::min(piece, size - at);
                bool last = at + piece == size;
                std::vector<char> chunk(EncodedSize(piece));
                size_t written = EncodeLines(bytes.data() + at, piece, last, line, chunk.data());
                ASSERT_LE(written, chunk.size());
                out.append(chunk.data(), written);
                at += piece;
                if (last)
                    break;
            }
            ASSERT_EQ(out, expected) << size << " bytes, cut " << cut;
        }
    }
}

}  // namespace
