#include "pop/pop_reply.h"

#include <gtest/gtest.h>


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

}  // namespace
