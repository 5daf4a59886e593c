#include "compose/shorten_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Texts;

// Ten pixels a character; every measured text is kept in the context.
int MeasureTenPerCharacter(const char* text, void* context)
{
    static_cast<Texts*>(context)->push_back(text);
    return static_cast<int>(strlen(text)) * 10;
}

struct Shortened {
    std::string text;
    Texts measured;
};

// The path and its terminator must fit in capacity, since the copy below does not check it.
// "C:\a\b.txt" has 10 characters, so 11 is the least it can be given.
Shortened Shorten(const std::string& path, int limit, size_t capacity = 256)
{
    // Exactly capacity bytes on the heap, so that a write past them is caught.
    std::unique_ptr<char[]> buffer(new char[capacity]);
    memcpy(buffer.get(), path.c_str(), path.size() + 1);
    Shortened result;
    char* returned = ShortenPath(buffer.get(), capacity, limit, MeasureTenPerCharacter, &result.measured);
    EXPECT_EQ(buffer.get(), returned);
    result.text = buffer.get();
    return result;
}

// Must agree with MeasureTenPerCharacter, because the limits in the tests are computed from it.
int Width(const std::string& text)
{
    return static_cast<int>(text.size()) * 10;
}

TEST(ShortenPath, FourBackslashesGoDownToDriveAndFileName)
{
    // Limit 0 is never met, so the passes run to the end. Each puts one ".." for the last two
    // directories: two\three first, then one\.. after it. The final text is listed twice because a
    // last pass measures it again without changing it.
    Shortened s = Shorten("C:\\one\\two\\three\\file.txt", 0);
    EXPECT_EQ((Texts{"C:\\one\\..\\file.txt", "C:\\..\\file.txt", "C:\\..\\file.txt"}), s.measured);
    EXPECT_EQ("C:\\..\\file.txt", s.text);
}

TEST(ShortenPath, DriveDirectoryAndFile)
{
    Shortened s = Shorten("C:\\directory\\file.txt", 0);
    EXPECT_EQ(Texts{"C:\\..\\file.txt"}, s.measured);
    EXPECT_EQ("C:\\..\\file.txt", s.text);
}

TEST(ShortenPath, OneBackslashOrNoneStaysHoweverWide)
{
    for (const char* path : {"C:\\a very long file name.txt", "a very long file name.txt", ""}) {
        Shortened s = Shorten(path, 0);
        EXPECT_EQ(path, s.text);
        // An empty list shows that such a path is left alone before any measuring, not measured
        // and found to fit.
        EXPECT_TRUE(s.measured.empty()) << path;
    }
}

TEST(ShortenPath, StopsAtTheFirstPassNoWiderThanTheLimit)
{
    const std::string path = "C:\\one\\two\\three\\four\\file.txt";
    // A width equal to the limit fits. "C:\one\two\..\file.txt" has 22 characters, so limit 220
    // stops after one pass while 219 needs a second.
    const struct {
        int limit;
        const char* result;
        size_t passes;
    } cases[] = {
        {Width("C:\\one\\two\\..\\file.txt"), "C:\\one\\two\\..\\file.txt", 1},
        {Width("C:\\one\\two\\..\\file.txt") - 1, "C:\\one\\..\\file.txt", 2},
        {Width("C:\\..\\file.txt"), "C:\\..\\file.txt", 3},
    };
    for (const auto& c : cases) {
        Shortened s = Shorten(path, c.limit);
        EXPECT_EQ(c.result, s.text) << "limit " << c.limit;
        EXPECT_EQ(c.passes, s.measured.size()) << "limit " << c.limit;
    }
}

TEST(ShortenPath, ShortenedPathIsNotChangedFurther)
{
    Shortened once = Shorten("C:\\one\\two\\three\\file.txt", Width("C:\\one\\..\\file.txt"));
    ASSERT_EQ("C:\\one\\..\\file.txt", once.text);
    // The ".." of an earlier call counts as a directory, so a shortened path can be given in
    // again.
    Shortened twice = Shorten(once.text, 0);
    EXPECT_EQ("C:\\..\\file.txt", twice.text);
    Shortened again = Shorten(twice.text, 0);
    EXPECT_EQ("C:\\..\\file.txt", again.text);
}

TEST(ShortenPath, GrowingResultIsCutAtTheCapacity)
{
    // A one-letter directory replaced by ".." makes the text one longer.
    Shortened grown = Shorten("C:\\a\\b.txt", 0, 12);
    // The result has 11 characters, so capacity 12 just holds it with its terminator.
    EXPECT_EQ("C:\\..\\b.txt", grown.text);
    // With one byte less the last character gives way to the terminator, and the measure already
    // sees the cut text.
    Shortened cut = Shorten("C:\\a\\b.txt", 0, 11);
    EXPECT_EQ("C:\\..\\b.tx", cut.text);
    EXPECT_EQ(Texts{"C:\\..\\b.tx"}, cut.measured);
    // An empty directory becomes ".." too. The whole "C:\..\x" would take 8 bytes, and 6 leave
    // room for five characters.
    Shortened empty = Shorten("C:\\\\x", 0, 6);
    EXPECT_EQ("C:\\..", empty.text);
}

}  // namespace
