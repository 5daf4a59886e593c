/*
 * Checks the global attachment list: appending up to its limits, removing by index, clearing, and
 * taking out the files of a finished send. The tests look at the texts behind the count as well as
 * those within it, because removing empties the freed entry while clearing leaves the old texts in
 * place.
 */
#include "compose/attachment_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class AttachmentListTest : public ::testing::Test {
protected:
    // The list is one global shared by the tests, so each starts from zeroed memory and none
    // depends on what ran before.
    void SetUp() override { memset(&AttachmentList, 0, sizeof AttachmentList); }

    static void AppendNumbered(int count)
    {
        // A failed ASSERT leaves just this helper; the calling test records the failure and goes
        // on.
        for (int i = 0; i < count; ++i) ASSERT_TRUE(AppendAttachment(("C:\\f" + std::to_string(i)).c_str()));
    }
};

TEST_F(AttachmentListTest, AppendsInOrderUpToThirty)
{
    AppendNumbered(30);
    EXPECT_FALSE(AppendAttachment("C:\\extra"));
    EXPECT_EQ(30, AttachmentList.count);
    EXPECT_STREQ("C:\\f0", AttachmentList.entries[0]);
    EXPECT_STREQ("C:\\f29", AttachmentList.entries[29]);
}

TEST_F(AttachmentListTest, RefusesPathsOver255Characters)
{
    const std::string longest(255, 'p');
    // One character over the limit: the path must leave both the count and the first entry
    // untouched, not arrive cut.
    EXPECT_FALSE(AppendAttachment((longest + "q").c_str()));
    EXPECT_EQ(0, AttachmentList.count);
    EXPECT_STREQ("", AttachmentList.entries[0]);
    EXPECT_TRUE(AppendAttachment(longest.c_str()));
    EXPECT_EQ(longest, AttachmentList.entries[0]);
}

TEST_F(AttachmentListTest, RemoveMovesLaterEntriesDownAndEmptiesTheFreedOne)
{
    AppendNumbered(4);
    RemoveAttachment(1);
    ASSERT_EQ(3, AttachmentList.count);
    EXPECT_STREQ("C:\\f0", AttachmentList.entries[0]);
    EXPECT_STREQ("C:\\f2", AttachmentList.entries[1]);
    EXPECT_STREQ("C:\\f3", AttachmentList.entries[2]);
    EXPECT_STREQ("", AttachmentList.entries[3]);

    // Index 2 is now the last entry, so nothing has to move and the entry is simply emptied.
    RemoveAttachment(2);
    ASSERT_EQ(2, AttachmentList.count);
    EXPECT_STREQ("C:\\f2", AttachmentList.entries[1]);
    EXPECT_STREQ("", AttachmentList.entries[2]);
}

TEST_F(AttachmentListTest, RemoveOfAFullListFreesTheLastEntry)
{
    // With all 30 places taken there is no entry behind the last to move down, so entry 29 has to
    // be emptied separately.
    AppendNumbered(30);
    RemoveAttachment(0);
    EXPECT_EQ(29, AttachmentList.count);
    EXPECT_STREQ("C:\\f1", AttachmentList.entries[0]);
    EXPECT_STREQ("C:\\f29", AttachmentList.entries[28]);
    EXPECT_STREQ("", AttachmentList.entries[29]);
    EXPECT_TRUE(AppendAttachment("C:\\again"));
}

TEST_F(AttachmentListTest, RemoveOutsideTheListChangesNothing)
{
    AppendNumbered(2);
    // -1 lies before the list, 2 is the count itself and so one past the last entry, and 30 is one
    // past the capacity.
    for (int index : {-1, 2, 30}) RemoveAttachment(index);
    EXPECT_EQ(2, AttachmentList.count);
    EXPECT_STREQ("C:\\f1", AttachmentList.entries[1]);
}

TEST_F(AttachmentListTest, ClearResetsTheCountAndLeavesTheTexts)
{
    AppendNumbered(3);
    ClearAttachments();
    EXPECT_EQ(0, AttachmentList.count);
    EXPECT_STREQ("C:\\f2", AttachmentList.entries[2]);
    EXPECT_TRUE(AppendAttachment("C:\\new"));
    EXPECT_STREQ("C:\\new", AttachmentList.entries[0]);
    // Just the first entry has been overwritten; the old text at index 1 is still there, but lies
    // outside the count of 1.
    EXPECT_STREQ("C:\\f1", AttachmentList.entries[1]);
}

TEST_F(AttachmentListTest, RemoveSentTakesOutOneEqualEntryPerSentPath)
{
    // In the second case the sent "C:\a" takes out the first equal entry, which leaves x and the
    // later a. In the third, the sent a finds no match and must not cost another entry its place;
    // b then goes.
    struct Case {
        std::vector<std::string> listed, sent, left;
    } cases[] = {
        {{"C:\\a", "C:\\b", "C:\\c"}, {"C:\\a", "C:\\b"}, {"C:\\c"}},
        // Added while the mail went out: stays, even when it names a sent file again.
        {{"C:\\a", "C:\\x", "C:\\a"}, {"C:\\a"}, {"C:\\x", "C:\\a"}},
        // Removed meanwhile: nothing else goes in its place.
        {{"C:\\b"}, {"C:\\a", "C:\\b"}, {}},
        {{"C:\\a"}, {}, {"C:\\a"}},
    };
    for (const Case& c : cases) {
        memset(&AttachmentList, 0, sizeof AttachmentList);
        // The sent list is built through the global list and copied, and the global is then zeroed
        // and filled with what is listed when the send ends.
        for (const std::string& path : c.sent) ASSERT_TRUE(AppendAttachment(path.c_str()));
        AttachmentListRecord sent = AttachmentList;
        memset(&AttachmentList, 0, sizeof AttachmentList);
        for (const std::string& path : c.listed) ASSERT_TRUE(AppendAttachment(path.c_str()));
        RemoveSentAttachments(sent);
        std::vector<std::string> left(AttachmentList.entries, AttachmentList.entries + AttachmentList.count);
        EXPECT_EQ(left, c.left);
    }
}

}  // namespace
