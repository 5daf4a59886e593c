#include "net/reply_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The held text of one client, fed as the clients feed it: bytes in as far
// as they fit, complete lines out, and again.
struct Held {
    char buffer[ReplyBufferSize];
    int length = 0;
    int skipping = 0;
    std::vector<std::string> lines;
    std::vector<ReplyLineKind> kinds;

    void Feed(const std::string& bytes, int lineSize = ReplyBufferSize)
    {
        const char* data = bytes.data();
        int count = (int)bytes.size();
        std::vector<char> line((size_t)lineSize);
        do {
            int taken = HoldReplyBytes(buffer, &length, &skipping, data, count);
            data += taken;
            count -= taken;
            ReplyLineKind kind;
            while ((kind = CutReplyLine(buffer, &length, &skipping, line.data(), lineSize)) != NoReplyLine) {
                lines.push_back(line.data());
                kinds.push_back(kind);
            }
        } while (count > 0);
    }
};

TEST(ReplyLines, ALineSplitOverTwoReadsComesOutOnceWhole)
{
    Held held;
    held.Feed("250 first ha");
    EXPECT_TRUE(held.lines.empty());
    EXPECT_STREQ(held.buffer, "250 first ha");
    held.Feed("lf\r\n354 go");
    EXPECT_EQ(held.lines, std::vector<std::string>{"250 first half\r"});
    EXPECT_EQ(held.kinds, std::vector<ReplyLineKind>{WholeReplyLine});
    EXPECT_EQ(held.length, 6);
    EXPECT_STREQ(held.buffer, "354 go") << "the rest moves to the front, NUL behind it";
}

TEST(ReplyLines, SeveralLinesInOneReadComeOutInOrder)
{
    Held held;
    held.Feed("220 hello\r\n250 ok\n\r\n221 bye\r\n");
    EXPECT_EQ(held.lines, (std::vector<std::string>{"220 hello\r", "250 ok", "\r", "221 bye\r"}));
    EXPECT_EQ(held.length, 0);
}

// A line of any length is one line: its head comes out as soon as the
// buffer is full, the rest up to its line feed is skipped, and what
// follows it is read as before, also when it came in the same read.
TEST(ReplyLines, AnOverlongLineComesOutAsItsHeadAndCostsOnlyItself)
{
    struct Case {
        const char* name;
        std::vector<std::string> reads;
    } const cases[] = {
        {"in one read", {"554 " + std::string(12000, 'x') + "\r\n250 after\r\n"}},
        {"a byte at a time at the end", {"554 " + std::string(9995, 'x'), "xxx", "x\r", "\n250 after\r\n"}},
        {"line feed first in the next read", {"554 " + std::string(12000, 'x'), "\n250 after\r\n"}},
        {"a megabyte", {"554 " + std::string(1 << 20, 'x') + "\n250 after\r\n"}},
    };
    for (const Case& c : cases) {
        Held held;
        for (const std::string& read : c.reads)
            held.Feed(read);
        ASSERT_EQ(held.lines.size(), 2u) << c.name;
        EXPECT_EQ(held.kinds, (std::vector<ReplyLineKind>{OverlongReplyLine, WholeReplyLine})) << c.name;
        EXPECT_EQ(held.lines[0], "554 " + std::string(ReplyBufferSize - 1 - 4, 'x')) << c.name;
        EXPECT_EQ(held.lines[1], "250 after\r") << c.name;
        EXPECT_EQ(held.skipping, 0) << c.name;
    }
}

TEST(ReplyLines, ALineWithoutAnEndIsSkippedUntilItEnds)
{
    Held held;
    held.Feed(std::string(30000, 'x'));
    EXPECT_EQ(held.kinds, std::vector<ReplyLineKind>{OverlongReplyLine}) << "one head, not one per buffer";
    EXPECT_EQ(held.skipping, 1);
    EXPECT_EQ(held.length, 0);
    held.Feed(std::string(30000, 'y'));
    EXPECT_EQ(held.lines.size(), 1u);
}

TEST(ReplyLines, ALineOfExactlyTheBufferWithItsFeedIsWhole)
{
    Held held;
    held.Feed(std::string(ReplyBufferSize - 2, 'a') + "\n" + "b\n");
    EXPECT_EQ(held.kinds, (std::vector<ReplyLineKind>{WholeReplyLine, WholeReplyLine}));
    EXPECT_EQ(held.lines[0].size(), (size_t)ReplyBufferSize - 2);
    EXPECT_EQ(held.lines[1], "b");
}

TEST(ReplyLines, ALineWithANulByteIsToldApart)
{
    Held held;
    held.Feed(std::string("250 ok\0 trailing\r\n354 go\r\n", 26));
    EXPECT_EQ(held.kinds, (std::vector<ReplyLineKind>{NulReplyLine, WholeReplyLine}));
    EXPECT_EQ(held.lines, (std::vector<std::string>{"250 ok", "354 go\r"}));
}

TEST(ReplyLines, ALongLineIsCutToTheLineBuffer)
{
    Held held;
    held.Feed("250 abcdefgh\r\n220 x\n", 6);
    EXPECT_EQ(held.lines, (std::vector<std::string>{"250 a", "220 x"}));
}

// The texts of one reply's lines, gathered as a client gathers them.
std::string Gathered(const std::vector<std::string>& texts)
{
    char shown[ReplyTextSize] = "";
    for (const std::string& text : texts)
        GatherReplyText(shown, text.c_str());
    return shown;
}

TEST(ReplyText, LinesAreJoinedTrimmedAndFreeOfControlCharacters)
{
    struct Case {
        std::vector<std::string> texts;
        std::string shown;
    } const cases[] = {
        {{"Recipient address rejected: Access denied\r"}, "Recipient address rejected: Access denied"},
        {{"  first line  \r", "second\r"}, "first line second"},
        {{"", "\r", "only"}, "only"},
        {{"a\tb\x1b[31mc\x7f", "\x01\x02"}, "a b [31mc"},
        {{"caf\xe9 ok"}, "caf\xe9 ok"},  // a character of the code page is text
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Gathered(c.texts), c.shown) << c.shown;
}

TEST(ReplyText, TheWholeIsCutAtItsLimitWithNoBlankLeftAtTheEnd)
{
    std::string line(ReplyTextLimit - 1, 'x');
    EXPECT_EQ(Gathered({line + "yz"}), line + "y");
    // Behind a text that leaves no room for more than the blank, nothing is added.
    EXPECT_EQ(Gathered({line, "more"}), line);
    // Nor does a control character shown as a blank end it.
    EXPECT_EQ(Gathered({line + "\x01" + "b"}), line);
    EXPECT_EQ(Gathered({std::string(100, 'a'), std::string(500, 'b'), "c"}).size(), (size_t)ReplyTextLimit);
}

TEST(ReplyText, ARefusalBoxLeavesOutWhatIsEmpty)
{
    struct Case {
        const char *said, *hint, *text;
    } const cases[] = {
        {"", "", "RCPT TO"},
        {"Access denied", "", "RCPT TO\n\nThe server said: Access denied"},
        {"Access denied", "Sign in.", "RCPT TO\n\nThe server said: Access denied\n\nSign in."},
        {"", "Sign in.", "RCPT TO\n\nSign in."},
    };
    for (const Case& c : cases) {
        char text[200];
        FormatRefusalText(text, sizeof text, "RCPT TO", c.said, c.hint);
        EXPECT_STREQ(text, c.text);
    }
    char small[10];
    FormatRefusalText(small, sizeof small, "RCPT TO", "Access denied", "");
    EXPECT_STREQ(small, "RCPT TO\n\n");
}

}  // namespace
