/*
 * Checks how a command line is split into attachment paths, in two modes. At start-up the text
 * begins with the program itself: its directory is taken, the attachment list is emptied and the
 * arguments fill it. A hand-over brings paths alone, which are added to the list, and the
 * directory is left as it was. Both modes store into the global AttachmentList, so the fixture
 * clears it before each test. The returned scan tells where the new entries begin, whether some
 * found no room and how many were too long.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compose/attachment_list.h"

namespace {

typedef std::vector<std::string> Paths;

const char* const QuotedProgram = "\"C:\\Program Files\\Tolvane\\tolvane.exe\"";

class CommandLineTest : public ::testing::Test {
protected:
    char directory[ProgramDirectorySize];

    void SetUp() override
    {
        memset(&AttachmentList, 0, sizeof AttachmentList);
        // A marker that shows whether a scan wrote to the directory.
        strcpy(directory, "untouched");
    }

    CommandLineScan HandOver(const std::string& text) { return ScanCommandLine(text.c_str(), false, nullptr, directory); }

    CommandLineScan StartUp(const std::string& text, const char* modulePath = "C:\\module\\tolvane.exe")
    {
        return ScanCommandLine(text.c_str(), true, modulePath, directory);
    }

    static Paths Stored()
    {
        // Entries from count on are left out, so a test sees just what the list holds as valid.
        return Paths(AttachmentList.entries, AttachmentList.entries + AttachmentList.count);
    }

    // ASSERT_TRUE can be used only in a function that returns void, and its failure ends this
    // helper but not the test that called it.
    static void Prefill(int count)
    {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(AppendAttachment(("C:\\old" + std::to_string(i)).c_str()));
    }
};

// The paths are parted by one blank, with none at the end, because a second blank in a row would
// count as an empty path.
std::string NumberedPaths(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " C:\\file" : "C:\\file") + std::to_string(i) + ".txt";
    return text;
}

// name becomes part of the test's name, so it has to be unique in its table and made of letters
// and digits.
struct TokenCase {
    const char* name;
    std::string text;
    Paths paths;
};

class HandOverTokens : public CommandLineTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(HandOverTokens, StoresTheTokens)
{
    Prefill(2);
    CommandLineScan scan = HandOver(GetParam().text);
    // The entries from before stay in front, and firstNew is their number, which is also the index
    // of the first path added.
    Paths expected = {"C:\\old0", "C:\\old1"};
    expected.insert(expected.end(), GetParam().paths.begin(), GetParam().paths.end());
    EXPECT_EQ(expected, Stored());
    EXPECT_EQ(2, scan.firstNew);
    EXPECT_FALSE(scan.listFull);
    EXPECT_EQ(0, scan.refusedLong);
    EXPECT_STREQ("untouched", directory);
}

// Only a blank parts tokens here; quotes and tabs belong to the path. The last token must have a
// minimum length, which depends on what stands before it: after another path "abc" is dropped and
// "abcd" kept, while alone "a.txt" is dropped and "ab.txt" kept. Two blanks in a row store an
// empty path.
INSTANTIATE_TEST_SUITE_P(
    Texts, HandOverTokens,
    ::testing::Values(TokenCase{"twoPaths", "C:\\a.txt D:\\b.txt", {"C:\\a.txt", "D:\\b.txt"}},
                      TokenCase{"blankSplitsAPath", "D:\\my notes.txt", {"D:\\my", "notes.txt"}},
                      TokenCase{"shortTailIgnored", "C:\\a.txt abc", {"C:\\a.txt"}},
                      TokenCase{"fourCharacterTailKept", "C:\\a.txt abcd", {"C:\\a.txt", "abcd"}},
                      TokenCase{"trailingBlank", "C:\\a.txt ", {"C:\\a.txt"}},
                      TokenCase{"twoBlanks", "C:\\a.txt  C:\\b.txt", {"C:\\a.txt", "", "C:\\b.txt"}},
                      TokenCase{"tabsAndQuotesAreOrdinary", "\"C:\\a\tb\" x.txt", {"\"C:\\a\tb\"", "x.txt"}},
                      TokenCase{"fiveCharacters", "a.txt", {}},
                      TokenCase{"sixCharacters", "ab.txt", {"ab.txt"}},
                      TokenCase{"empty", "", {}}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

// modulePath is what the caller knows as the program's own path and may be null; directory is the
// result expected from it or from the text.
struct StartUpCase {
    const char* name;
    std::string text;
    const char* modulePath;
    const char* directory;
    Paths paths;
};

class StartUpLine : public CommandLineTest, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUpLine, TakesTheDirectoryAndReplacesTheList)
{
    // These three entries must be gone afterwards, as start-up replaces the list and so reports 0
    // as firstNew.
    Prefill(3);
    CommandLineScan scan = StartUp(GetParam().text, GetParam().modulePath);
    EXPECT_STREQ(GetParam().directory, directory);
    EXPECT_EQ(GetParam().paths, Stored());
    EXPECT_EQ(0, scan.firstNew);
    EXPECT_FALSE(scan.listFull);
}

// A quoted program gives the directory itself, up to and with its last backslash, and modulePath
// is then not used, even if the quoted text has no directory. An unquoted one takes it from
// modulePath, and gets an empty directory when that is null or has no backslash. A tab, too, ends
// an unquoted program name. Arguments of two characters are dropped, those of three kept.
INSTANTIATE_TEST_SUITE_P(
    Lines, StartUpLine,
    ::testing::Values(
        StartUpCase{"quoted", std::string(QuotedProgram) + " C:\\a.txt C:\\b.txt", nullptr,
                    "C:\\Program Files\\Tolvane\\", {"C:\\a.txt", "C:\\b.txt"}},
        StartUpCase{"quotedWithoutBackslash", "\"tolvane.exe\" C:\\a.txt", "C:\\module\\tolvane.exe", "",
                    {"C:\\a.txt"}},
        StartUpCase{"backslashOnlyFirst", "\"\\tolvane.exe\"", nullptr, "", {}},
        StartUpCase{"quotedAlone", "\"C:\\x.exe\"", nullptr, "C:\\", {}},
        StartUpCase{"quotedThenBlank", "\"C:\\x.exe\" ", nullptr, "C:\\", {}},
        StartUpCase{"closingQuoteMissing", "\"C:\\x.exe", nullptr, "C:\\", {}},
        StartUpCase{"twoCharacterArguments", "\"C:\\x.exe\" ab", nullptr, "C:\\", {}},
        StartUpCase{"threeCharacterArguments", "\"C:\\x.exe\" abc", nullptr, "C:\\", {"abc"}},
        StartUpCase{"unquoted", "C:\\Tolvane\\tolvane.exe C:\\a.txt", "D:\\Real Dir\\tolvane.exe",
                    "D:\\Real Dir\\", {"C:\\a.txt"}},
        StartUpCase{"unquotedTab", "C:\\t.exe\tC:\\a.txt", "D:\\t.exe", "D:\\", {"C:\\a.txt"}},
        StartUpCase{"unquotedAlone", "C:\\t.exe", "D:\\t.exe", "D:\\", {}},
        StartUpCase{"unquotedTwoCharacterArguments", "C:\\t.exe ab", "D:\\t.exe", "D:\\", {}},
        StartUpCase{"unquotedThreeCharacterArguments", "C:\\t.exe abc", "D:\\t.exe", "D:\\", {"abc"}},
        StartUpCase{"unquotedWithoutModulePath", "C:\\t.exe C:\\a.txt", nullptr, "", {"C:\\a.txt"}},
        StartUpCase{"moduleWithoutBackslash", "t.exe C:\\a.txt", "t.exe", "", {"C:\\a.txt"}}),
    [](const ::testing::TestParamInfo<StartUpCase>& info) { return std::string(info.param.name); });

TEST_F(CommandLineTest, ProgramDirectoryIsCutAt255Characters)
{
    // 304 characters, of which the first 255 are kept: the drive, its backslash and 252 letters.
    // The cut affects the directory alone; the argument after the long program name is still
    // found.
    const std::string longDirectory = "C:\\" + std::string(300, 'd') + "\\";
    StartUp("\"" + longDirectory + "t.exe\" C:\\a.txt");
    EXPECT_EQ(longDirectory.substr(0, 255), directory);
    EXPECT_EQ(Paths{"C:\\a.txt"}, Stored());

    // The same limit holds when the directory comes from the module path.
    StartUp("t.exe", ("D:\\" + std::string(300, 'm') + "\\t.exe").c_str());
    EXPECT_EQ(255u, strlen(directory));
}

TEST_F(CommandLineTest, StartUpStoresThirtyOfThirtyOnePaths)
{
    CommandLineScan scan = StartUp(std::string(QuotedProgram) + " " + NumberedPaths(31));
    ASSERT_EQ(30, AttachmentList.count);
    // The list takes 30 entries, so the last one stored is number 29 counted from 0, and the 31st
    // path is left out.
    EXPECT_STREQ("C:\\file29.txt", AttachmentList.entries[29]);
    EXPECT_TRUE(scan.listFull);
}

TEST_F(CommandLineTest, HandOverOfThirtyOnePathsStoresThirty)
{
    Prefill(1);
    CommandLineScan scan = HandOver(NumberedPaths(30));
    ASSERT_EQ(30, AttachmentList.count);
    // With one entry there before, 29 of the 30 paths fit, and the last stored is file28.
    EXPECT_STREQ("C:\\file28.txt", AttachmentList.entries[29]);
    EXPECT_EQ(1, scan.firstNew);
    EXPECT_TRUE(scan.listFull);
}

TEST_F(CommandLineTest, ThirtyPathsThatFillTheListExactlyAreNotTooMany)
{
    CommandLineScan scan = HandOver(NumberedPaths(30));
    EXPECT_EQ(30, AttachmentList.count);
    // listFull means that a path found no room, not that the list has reached 30.
    EXPECT_FALSE(scan.listFull);
}

TEST_F(CommandLineTest, HandOverToAFullListStoresNothing)
{
    Prefill(30);
    CommandLineScan scan = HandOver("C:\\a.txt");
    EXPECT_EQ(30, AttachmentList.count);
    EXPECT_STREQ("C:\\old29", AttachmentList.entries[29]);
    EXPECT_EQ(30, scan.firstNew);
    EXPECT_TRUE(scan.listFull);

    // Neither text has a token long enough to store, so nothing is turned away and even a full
    // list is not reported.
    EXPECT_FALSE(HandOver("").listFull);
    EXPECT_FALSE(HandOver("a.txt").listFull);
}

TEST_F(CommandLineTest, TokenOver255CharactersIsRefusedAndParsingGoesOn)
{
    // 255 characters is the longest path taken, so this one is just too long and the next just
    // fits.
    const std::string tooLong(256, 'x');
    const std::string longest(255, 'y');
    const std::string alsoTooLong(300, 'z');
    CommandLineScan scan = HandOver("C:\\a.txt " + tooLong + " " + longest + " " + alsoTooLong + " C:\\b.txt");
    EXPECT_EQ((Paths{"C:\\a.txt", longest, "C:\\b.txt"}), Stored());
    EXPECT_EQ(2, scan.refusedLong);
    // Only the first refused token is kept for the report, cut to 63 characters, while the count
    // covers both.
    EXPECT_EQ(tooLong.substr(0, 63), scan.firstRefused);
    EXPECT_FALSE(scan.listFull);
}

TEST_F(CommandLineTest, RefusedTokenAtTheEndOfTheText)
{
    // Here the end of the text, not a blank, ends the refused token, and it must still be counted
    // once.
    CommandLineScan scan = HandOver("C:\\a.txt " + std::string(400, 'x'));
    EXPECT_EQ(Paths{"C:\\a.txt"}, Stored());
    EXPECT_EQ(1, scan.refusedLong);
    EXPECT_FALSE(scan.listFull);
}

}  // namespace
