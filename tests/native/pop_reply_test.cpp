#include "pop/pop_reply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(PopReply, ClassifiesByFirstCharacterAndFindsLockInAnyCase)
{
    struct Case {
        const char* line;
        PopReplyKind kind;
    } cases[] = {
        {"+OK Dovecot (Debian) ready.\r", PopPositive},
        {"", PopPositive},
        {".\r", PopPositive},
        {"+OK mailbox LOCKED by nobody\r", PopPositive},  // only a negative reply is a lock
        {"-ERR [AUTH] Authentication failed.\r", PopNegative},
        {"-ERR lo ck\r", PopNegative},
        {"-ERR [IN-USE] Mailbox is locked by another POP3 session.\r", PopLocked},
        {"-ERR mailbox lOcK held\r", PopLocked},
        {"-LOCK", PopLocked},
        {"-ERR LOC", PopNegative},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyPopReply(c.line), c.kind) << c.line;
}

TEST(PopReply, StatCountIsTheSecondWordWhenItIsANumber)
{
    struct Case {
        const char* line;
        bool found;
        int32_t count;
    } cases[] = {
        {"+OK 3 1234\r", true, 3},
        {"+OK 0 0\r", true, 0},
        {"+OK\t17\r", true, 17},
        {"  +OK   5 9\r", true, 5},
        {"+OK 12\r", true, 12},  // no size: the count still counts
        {"+OK -2 0\r", true, -2},
        {"+OK 99999999999 0\r", true, INT32_MAX},
        {"+OK\r", false, 0},
        {"+OK \r", false, 0},
        {"+OK three 5\r", false, 0},
        {"", false, 0},
        {"   ", false, 0},
    };
    for (const Case& c : cases) {
        int32_t count = 77;
        EXPECT_EQ(ReadStatCount(c.line, &count), c.found) << c.line;
        EXPECT_EQ(count, c.found ? c.count : 77) << c.line;
    }
}

// Held bytes in a heap block of exactly their size, so a read past them is caught.
struct Held {
    std::unique_ptr<char[]> bytes;
    int length;
    explicit Held(const std::string& text) : bytes(new char[text.size() + 1]), length((int)text.size())
    {
        memcpy(bytes.get(), text.data(), text.size());
    }
    std::string Text() const { return std::string(bytes.get(), length); }
    std::vector<std::string> CutAll(size_t lineSize = 100)
    {
        std::vector<std::string> lines;
        std::vector<char> line(lineSize);
        while (CutReplyLine(bytes.get(), &length, line.data(), lineSize))
            lines.push_back(line.data());
        return lines;
    }
};

TEST(PopReply, CutsCompleteLinesKeepingTheCarriageReturn)
{
    Held held("+OK ready\r\nUSER\n\r\n+OK par");
    EXPECT_EQ(held.CutAll(), (std::vector<std::string>{"+OK ready\r", "USER", "\r"}));
    EXPECT_EQ(held.Text(), "+OK par");
}

TEST(PopReply, APartialLineWaitsForItsLineFeed)
{
    Held held("+OK 3 3");
    EXPECT_TRUE(held.CutAll().empty());
    EXPECT_EQ(held.Text(), "+OK 3 3");

    Held empty("");
    EXPECT_TRUE(empty.CutAll().empty());
    EXPECT_EQ(empty.length, 0);
}

TEST(PopReply, ALineLongerThanItsBufferIsCutAndTheRestStillFollows)
{
    Held held(std::string(20, 'x') + "\nnext\n");
    EXPECT_EQ(held.CutAll(8), (std::vector<std::string>{"xxxxxxx", "next"}));
    EXPECT_EQ(held.length, 0);
}

}  // namespace
