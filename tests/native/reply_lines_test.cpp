#include "net/reply_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Held {
    char buffer[ReplyBufferSize];
    int length = 0;
    bool Add(const std::string& bytes) { return AppendReplyBytes(buffer, &length, bytes.data(), (int)bytes.size()); }
    std::vector<std::string> Lines(int lineSize = ReplyBufferSize)
    {
        std::vector<std::string> lines;
        std::vector<char> line((size_t)lineSize);
        while (TakeReplyLine(buffer, &length, line.data(), lineSize))
            lines.push_back(line.data());
        return lines;
    }
};

TEST(ReplyLines, ALineSplitOverTwoReadsComesOutOnceWhole)
{
    Held held;
    ASSERT_TRUE(held.Add("250 first ha"));
    EXPECT_TRUE(held.Lines().empty());
    EXPECT_STREQ(held.buffer, "250 first ha");
    ASSERT_TRUE(held.Add("lf\r\n354 go"));
    EXPECT_EQ(held.Lines(), std::vector<std::string>{"250 first half\r"});
    EXPECT_EQ(held.length, 6);
    EXPECT_STREQ(held.buffer, "354 go") << "the rest moves to the front, NUL behind it";
}

TEST(ReplyLines, SeveralLinesInOneReadComeOutInOrder)
{
    Held held;
    ASSERT_TRUE(held.Add("220 hello\r\n250 ok\n\r\n221 bye\r\n"));
    EXPECT_EQ(held.Lines(), (std::vector<std::string>{"220 hello\r", "250 ok", "\r", "221 bye\r"}));
    EXPECT_EQ(held.length, 0);
}

TEST(ReplyLines, TextThatWouldFillTheBufferIsDroppedWithWhatWasHeld)
{
    Held held;
    ASSERT_TRUE(held.Add(std::string(ReplyBufferSize - 2, 'x')));
    ASSERT_TRUE(held.Add("y")) << "9,999 characters and the NUL fit";
    EXPECT_FALSE(held.Add("z"));
    EXPECT_EQ(held.length, 0);
    EXPECT_STREQ(held.buffer, "");
    ASSERT_TRUE(held.Add("250 after\r\n"));
    EXPECT_EQ(held.Lines(), std::vector<std::string>{"250 after\r"});
}

TEST(ReplyLines, ALongLineIsCutToTheLineBuffer)
{
    Held held;
    ASSERT_TRUE(held.Add("250 abcdefgh\r\n220 x\n"));
    EXPECT_EQ(held.Lines(6), (std::vector<std::string>{"250 a", "220 x"}));
}

}  // namespace
