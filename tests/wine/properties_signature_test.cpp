/*
 * Writes a signature.txt into the test's directory, runs the program and checks how the text
 * travels between that file, the global SignatureText, the compose window's body and the edit
 * field of the setup page. Most tests write the file first, start the program, confirm a new text
 * through the properties sheet and then compare those places. One test calls ReadSignature
 * directly instead, to try its limits on length and the byte-order mark. The message boxes shown
 * are collected in Boxes, so an empty Boxes means that nothing was reported.
 */
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>
#include <string>
#include "config/settings.h"
#include "config/signature.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "tests/wine/properties_driver.h"

namespace {

class SignatureTest : public PropertiesTest {
protected:
    // Set while the sheet is open and kept afterwards, so that a test can compare it with the
    // owner of a recorded box.
    HWND setupPage = NULL;
    // The file has to be written before Start, since the tests expect the body to show its text as
    // soon as Start returns.
    void StartWithSignature(const std::string& text)
    {
        WriteSettings();
        WriteFileText(directory + "signature.txt", text);
        Start();
    }
    void EnterSignature(const std::string& text)
    {
        OpenFromMenu([&](HWND sheet) {
            setupPage = CurrentSheetPage(sheet);
            SetDlgItemTextA(setupPage, IDC_SETUP_SIGNATURE, text.c_str());
            PressSheetButton(sheet, PSBTN_OK);
        });
    }
    std::string Body() { return WindowText(Item(IDC_BODY)); }
};

TEST_F(SignatureTest, ClearingTheSignatureEmptiesItForTheRunButKeepsTheFile)
{
    StartWithSignature("Old signature");
    ASSERT_EQ(Body(), "Old signature");
    EnterSignature("");
    EXPECT_STREQ(SignatureText, "");
    EXPECT_EQ(Body(), "");
    EXPECT_EQ(SignatureFile(), "Old signature");
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(SignatureTest, AShorterSignatureLeavesExactlyItsTextInTheFile)
{
    // 200 characters are followed by 5: a write that did not cut the file would leave "short" with
    // 195 x's behind it.
    StartWithSignature(std::string(200, 'x'));
    EnterSignature("short");
    EXPECT_EQ(SignatureFile(), "short");
    EXPECT_EQ(Body(), "short");
}

TEST_F(SignatureTest, SeveralLinesKeepTheirCrLfBothWays)
{
    StartWithSignature("Ann\r\n-- \r\nexample.org\r\n");
    EXPECT_STREQ(SignatureText, "Ann\r\n-- \r\nexample.org\r\n");
    EXPECT_EQ(Body(), "Ann\r\n-- \r\nexample.org\r\n");
    std::string shown;
    OpenFromMenu([&](HWND sheet) {
        shown = ItemText(CurrentSheetPage(sheet), IDC_SETUP_SIGNATURE);
        PressSheetButton(sheet, PSBTN_CANCEL);
    });
    EXPECT_EQ(shown, "Ann\r\n-- \r\nexample.org\r\n");
    EnterSignature("One\r\n\r\nTwo");
    EXPECT_EQ(SignatureFile(), "One\r\n\r\nTwo");
    EXPECT_EQ(Body(), "One\r\n\r\nTwo");
}

TEST_F(SignatureTest, AnEmptyFileGivesNoSignatureAndTakesALaterOne)
{
    StartWithSignature("");
    EXPECT_EQ(Body(), "");
    EnterSignature(std::string(300, 's'));
    EXPECT_EQ(SignatureFile(), std::string(255, 's')) << "the page gives at most 255 characters";
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(SignatureTest, ReadingTakesAtMost255BytesAndClosesTheFile)
{
    std::string path = directory + "signature.txt";
    // The lengths sit on the edge: 258 bytes lose their last three, and 3 + 255 + 1 bytes with a
    // byte-order mark lose only the final b. Two bytes of a mark without the third are ordinary
    // text.
    struct Case {
        bool present;
        std::string content;
        std::string read;
    } cases[] = {
        {false, "", ""},
        {true, "", ""},
        {true, "Best wishes", "Best wishes"},
        {true, std::string(255, 'a') + "bcd", std::string(255, 'a')},
        // An editor's byte-order mark is not part of the text or its 255 bytes.
        {true, "\xEF\xBB\xBF" "Best wishes", "Best wishes"},
        {true, "\xEF\xBB\xBF" + std::string(255, 'a') + "b", std::string(255, 'a')},
        {true, "\xEF\xBB\xBF", ""},
        {true, "\xEF\xBB" "x", "\xEF\xBB" "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.size());
        DeleteFileA(path.c_str());
        if (c.present)
            WriteFileText(path, c.content);
        // Emptied before each read, so that text left by the case before cannot pass for this
        // one's.
        SignatureText[0] = 0;
        ReadSignature(NULL);
        EXPECT_EQ(std::string(SignatureText), c.read);
        if (!c.present)
            continue;
        // A share mode of 0 makes the open fail while any other handle to the file exists, which
        // shows whether ReadSignature closed its own.
        HANDLE alone = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
        EXPECT_NE(alone, INVALID_HANDLE_VALUE) << "the file was left open";
        CloseHandle(alone);
    }
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(SignatureTest, AFailedWriteIsReportedAndTheTextKeptForTheRun)
{
    // A directory in its place: signature.txt can be neither read nor written.
    std::string blocked = directory + "signature.txt";
    ASSERT_TRUE(CreateDirectoryA(blocked.c_str(), NULL));
    WriteSettings();
    Start();
    EnterSignature("Kept for this run");
    // Removed before the first assertion after it, because a failing ASSERT leaves the test at
    // once and the directory would stay.
    RemoveDirectoryA(blocked.c_str());

    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].title, "File error");
    EXPECT_EQ(Boxes[0].type & MB_ICONMASK, (UINT)MB_ICONWARNING);
    EXPECT_EQ(Boxes[0].owner, setupPage);
    EXPECT_STREQ(SignatureText, "Kept for this run");
    EXPECT_EQ(Body(), "Kept for this run");
}

}  // namespace
