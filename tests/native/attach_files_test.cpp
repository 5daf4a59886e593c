/*
 * Checks how file sizes are worded and how the open-file dialog's result is taken apart. Result
 * builds the dialog's buffer by hand, so no dialog is needed; the tests then count the files in it
 * and ask for single paths by index.
 */
#include "compose/attach_files.h"
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(FormatSizeText, TruncatesToTheLargestWholeUnit)
{
    // The cases sit on both sides of each unit's edge. 1048575 bytes are just under 1024 kB and
    // give "1023 kB", not "1 MB".
    struct Case {
        int64_t size;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1023, "1023"},
        {1024, "1 kB"},
        {1536, "1 kB"},
        {1048575, "1023 kB"},
        {1048576, "1 MB"},
        {1073741823, "1023 MB"},
        {1073741824, "1 GB"},
        {5368709120LL, "5 GB"},
    };
    for (const Case& c : cases) {
        char text[SizeTextSize];
        FormatSizeText(c.size, text);
        EXPECT_STREQ(text, c.text) << c.size;
    }
}

// The open-file result as the dialog leaves it in its buffer.
std::string Result(std::initializer_list<const char*> parts)
{
    // Each part ends in a null and one more null closes the list.
    std::string all;
    for (const char* p : parts)
        all += std::string(p) + '\0';
    return all + '\0';
}

TEST(ChosenFiles, OneFileComesBackAsItsFullPath)
{
    std::string result = Result({"C:\\mail\\report.doc"});
    ASSERT_EQ(CountChosenFiles(result.data()), 1);
    char path[256];
    EXPECT_TRUE(ChosenFilePath(result.data(), 0, path));
    EXPECT_STREQ(path, "C:\\mail\\report.doc");
}

TEST(ChosenFiles, SeveralFilesAreTheFolderAndEachName)
{
    std::string result = Result({"C:\\mail", "a.txt", "b.txt", "c.txt"});
    // Four parts, but the first is the folder and is not counted.
    ASSERT_EQ(CountChosenFiles(result.data()), 3);
    char path[256];
    EXPECT_TRUE(ChosenFilePath(result.data(), 2, path));
    EXPECT_STREQ(path, "C:\\mail\\c.txt");

    // A drive's root already ends in a backslash, so no second one may be added.
    std::string root = Result({"C:\\", "a.txt", "b.txt"});
    EXPECT_TRUE(ChosenFilePath(root.data(), 1, path));
    EXPECT_STREQ(path, "C:\\b.txt");
}

TEST(ChosenFiles, APathLongerThanAnEntryIsRefusedNotCut)
{
    // With a backslash and the 8 characters of "fits.txt" the path has 246 + 1 + 8 = 255
    // characters, which fills the buffer with its null. "too-long.txt" would make it 259.
    std::string folder = "C:\\" + std::string(243, 'd');  // 246 characters
    std::string result = Result({folder.c_str(), "fits.txt", "too-long.txt"});
    char path[256];
    EXPECT_TRUE(ChosenFilePath(result.data(), 0, path));
    EXPECT_EQ(std::string(path).size(), 255u);
    EXPECT_FALSE(ChosenFilePath(result.data(), 1, path));
    EXPECT_STREQ(path, "");
}

}  // namespace
