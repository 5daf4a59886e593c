/*
 * Checks three ways of reading one POP reply line: which kind of answer it is, which message count
 * a STAT reply gives, and which part of it is text to show. The kind is decided in steps: the sign
 * first, then a response code in brackets, and the wording only when there is no such code. The
 * rows of the tables don't depend on each other and can be added to in any order.
 */
#include "pop/pop_reply.h"

#include <gtest/gtest.h>

#include <string>


namespace {

TEST(PopReply, ClassifiesByResponseCodeThenByALockInAnyCase)
{
    // "AUTH/" and the rest fill the limit, or are one past it.
    std::string longCode = "-ERR [AUTH/" + std::string(ResponseCodeLimit - 5, 'X') + "] locked\r";
    // "AUTH/" has five characters, so the code above is exactly ResponseCodeLimit long and this
    // one is a character longer. It no longer counts as a code, the word "locked" decides instead,
    // and the kind changes from PopLoginRefused to PopLocked.
    std::string tooLong = "-ERR [AUTH/" + std::string(ResponseCodeLimit - 4, 'X') + "] locked\r";
    struct Case {
        std::string line;
        PopReplyKind kind;
    } cases[] = {
        {"+OK Dovecot (Debian) ready.\r", PopPositive},
        {"", PopPositive},
        {".\r", PopPositive},
        {"+OK mailbox LOCKED by nobody\r", PopPositive},  // only a negative reply is a lock
        {"+OK [AUTH] fine\r", PopPositive},
        {"+OKAY\r", PopPositive},
        {"+X\r", PopPositive},
        // The go-ahead for the next line of an AUTH.
        {"+ \r", PopContinuation},
        {"+ ZGF0YQ==\r", PopContinuation},
        {"+\r", PopContinuation},
        {"+", PopContinuation},
        {"-ERR lo ck\r", PopNegative},
        {"-ERR mailbox lOcK held\r", PopLocked},
        {"-LOCK", PopLocked},
        {"-ERR LOC", PopNegative},
        // A response code decides, whatever the text says.
        {"-ERR [AUTH] Authentication failed.\r", PopLoginRefused},
        {"-ERR [AUTH] account locked\r", PopLoginRefused},
        {"-ERR [auth] Locked out\r", PopLoginRefused},
        {"-ERR [AUTH/EXPIRED] change it\r", PopLoginRefused},
        {"-ERR [AUTHX] no\r", PopNegative},
        {"-ERR [SYS/TEMP] lock file busy\r", PopServerBusy},
        {"-ERR [sys/temp] Internal error occurred.\r", PopServerBusy},
        {"-ERR [SYS/TEMP/DISK] full\r", PopServerBusy},
        {"-ERR [SYS/PERM] locked for good\r", PopNegative},
        {"-ERR [SYS] lock\r", PopNegative},
        {"-ERR [SYS/TEMPORARY] lock\r", PopNegative},
        {"-ERR [IN-USE] Mailbox is locked by another POP3 session.\r", PopLocked},
        {"-ERR [in-use] busy\r", PopLocked},
        {"-ERR [IN-USE/OTHER] busy\r", PopLocked},
        {"-ERR [IN-USER] locked\r", PopNegative},
        {"-ERR [LOGIN-DELAY] locked\r", PopNegative},
        {longCode, PopLoginRefused},
        // Brackets later in the text, never closed, empty, with a blank
        // inside or too long are no code.
        {"-ERR mailbox locked [AUTH]\r", PopLocked},
        {"-ERR [AUTH account locked\r", PopLocked},
        {"-ERR [] locked\r", PopLocked},
        {"-ERR [AUTH locked]\r", PopLocked},
        {tooLong, PopLocked},
        {"-ERR [AUTH", PopNegative},
        {"-ERR [", PopNegative},
    };
    // Codes match in whole parts divided by "/": "AUTH/EXPIRED" is an AUTH code, "AUTHX" is not. A
    // well-formed code that isn't recognised still shuts out the wording, so "[LOGIN-DELAY]
    // locked" is merely PopNegative.
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyPopReply(c.line.c_str()), c.kind) << c.line;
}

TEST(PopReply, StatCountIsTheSecondWordWhenItIsADecimalThatFits)
{
    // Only plain digits up to a blank, CR or the end make a count; a sign or a trailing letter
    // spoils it. The 26-digit row is too large even for 64 bits, so the limit has to hold while
    // the digits are being read.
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
        {"+OK 12", true, 12},
        {"+OK 2147483646 0\r", true, StatCountLimit},
        {"+OK 2147483647 0\r", false, 0},  // one past the last message would not fit
        {"+OK 99999999999 0\r", false, 0},
        {"+OK 99999999999999999999999999 0\r", false, 0},
        {"+OK -1 0\r", false, 0},
        {"+OK +1 0\r", false, 0},
        {"+OK x 0\r", false, 0},
        {"+OK 5x 0\r", false, 0},
        {"+OK three 5\r", false, 0},
        {"+OK\r", false, 0},
        {"+OK \r", false, 0},
        {"+OK", false, 0},
        {"", false, 0},
        {"   ", false, 0},
    };
    for (const Case& c : cases) {
        // 77 is the expected count of no row, so finding it afterwards shows that a failed read
        // left the caller's variable alone.
        int32_t count = 77;
        EXPECT_EQ(ReadStatCount(c.line, &count), c.found) << c.line;
        EXPECT_EQ(count, c.found ? c.count : 77) << c.line;
    }
}

TEST(PopReply, TheTextStandsBehindTheStatusAndTheResponseCode)
{
    // An opening bracket that is never closed is part of the text, just as it is no code for
    // ClassifyPopReply. The CR stays behind a text, but a reply with nothing except its status
    // gives an empty one.
    struct Case {
        const char *line, *text;
    } const cases[] = {
        {"-ERR [AUTH] Authentication failed.\r", "Authentication failed.\r"},
        {"-ERR [IN-USE] Mailbox is locked by another POP3 session.", "Mailbox is locked by another POP3 session."},
        {"-ERR   no such message", "no such message"},
        {"-ERR [not a code", "[not a code"},
        {"-ERR [SYS/TEMP]", ""},
        {"-ERR", ""},
        {"-ERR\r", ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(PopReplyText(c.line), c.text) << c.line;
}

}  // namespace
