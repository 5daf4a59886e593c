/*
 * Checks how the lines of a multi-line POP list reply are told apart and what is read out of its
 * entries. ReadListLine takes one line per call and keeps its place in a ListReply, so lines have
 * to be passed in the order they arrive. NamesCapability, OffersSaslMechanism and AddUidEntry then
 * take entry texts apart. The UID test fills two tables and lets SameMessage compare them by
 * message number.
 */
#include "pop/list_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ListReply, StatusEntriesAndEndInOrder)
{
    // One state serves the whole table, so the rows can't be reordered: "-not a refusal" is an
    // entry only because a "+OK" line came before it, while "-ERR" after the closing "." is read
    // as a status again.
    ListReply reply = {};
    // Room for 15 characters and the NUL, which is why the overlong row comes back as "a much
    // longer e".
    char entry[16];
    struct Step {
        const char* line;
        ListLineKind kind;
        const char* entry;
    } steps[] = {
        {"+OK capability list follows\r", ListStatusLine, nullptr},
        {"TOP\r", ListEntryLine, "TOP"},
        {"..dotted\r", ListEntryLine, ".dotted"},
        {"-not a refusal\r", ListEntryLine, "-not a refusal"},
        {"bare line feed", ListEntryLine, "bare line feed"},
        {"a much longer entry than fits\r", ListEntryLine, "a much longer e"},
        {"\r", ListEntryLine, ""},
        {".\r", ListEndLine, nullptr},
        // The next reply starts afresh.
        {"-ERR unknown command\r", ListRefusedLine, nullptr},
        {"+OK\r", ListStatusLine, nullptr},
        {".", ListEndLine, nullptr},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(ReadListLine(reply, s.line, entry, sizeof entry), s.kind) << s.line;
        if (s.entry) {
            EXPECT_STREQ(entry, s.entry) << s.line;
        }
    }
}

TEST(ListReply, CapabilitiesAreTheFirstWordInAnyCase)
{
    EXPECT_TRUE(NamesCapability("PIPELINING", "PIPELINING"));
    EXPECT_TRUE(NamesCapability("pipelining", "PIPELINING"));
    EXPECT_TRUE(NamesCapability("SASL PLAIN", "SASL"));
    EXPECT_FALSE(NamesCapability("PIPELININGX", "PIPELINING"));
    EXPECT_FALSE(NamesCapability("PIPE", "PIPELINING"));
    EXPECT_FALSE(NamesCapability("X-PIPELINING", "PIPELINING"));
}

TEST(ListReply, SaslMechanismsAreTheWordsAfterSasl)
{
    struct Case {
        const char* entry;
        bool plain;
    } cases[] = {
        {"SASL PLAIN", true},
        {"sasl login plain", true},
        {"SASL\tCRAM-MD5  Plain\t", true},
        {"SASL", false},
        {"SASL ", false},
        {"SASL PLAINTEXT LOGIN", false},
        {"SASL X-PLAIN", false},
        {"SASLPLAIN", false},
        {"USER PLAIN", false},
        {"X-SASL PLAIN", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OffersSaslMechanism(c.entry, "PLAIN"), c.plain) << c.entry;
}

TEST(ListReply, UidEntriesAndTheSameMessageRule)
{
    UidTable before = {}, now = {};
    for (const char* entry : {"1 whqtswO00WBw418f9t5JxYwZ", "2\t QhdPYR:00WBw1Ph7x7", "3 dup", "x 9", "4", "5 a b",
                              "0 zero", "8 trailing  \t", "9\tlast ", "-1 neg", "6 " /* no id */,
                              "7 0123456789012345678901234567890123456789012345678901234567890123456789X"})
        AddUidEntry(before, entry);
    // Messages 1, 2, 3, 8 and 9 are kept. The size is checked before the lookups below, because []
    // on a standard map adds a key it lacks.
    EXPECT_EQ(before.ids.size(), 5u);
    EXPECT_EQ(before.ids[2], "QhdPYR:00WBw1Ph7x7");
    EXPECT_EQ(before.ids[8], "trailing") << "blanks after the id are no part of it";
    EXPECT_EQ(before.ids[9], "last");
    EXPECT_EQ(before.ids.count(5), 0u) << "a second word is";
    // Message 1 was deleted by someone else: the others moved down.
    for (const char* entry : {"1 QhdPYR:00WBw1Ph7x7", "2 dup"})
        AddUidEntry(now, entry);
    // Number 1 now carries the id that number 2 had, so an equal number alone does not make it the
    // same message.
    EXPECT_FALSE(SameMessage(before, now, 1));
    EXPECT_FALSE(SameMessage(before, now, 2));
    EXPECT_FALSE(SameMessage(before, now, 3)) << "gone now";
    EXPECT_FALSE(SameMessage(before, now, 9)) << "never listed";
    UidTable same = before;
    EXPECT_TRUE(SameMessage(before, same, 1));
    EXPECT_TRUE(SameMessage(before, same, 3));
}

}  // namespace
