/*
 * Starts the program on prepared settings and files and checks what it shows and what it writes
 * back. The first tests follow the window's position from Settings to the screen and back; the
 * later ones follow the settings, signature and draft files through folders with unusual names or
 * lengths. Settings and SignatureText are globals shared with the running program, so a test has
 * to set them before a start and read them after it.
 */
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>
#include <cstdlib>
#include <string>
#include "compose/draft_text.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "config/signature.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "shell/program_files.h"
#include "tests/wine/harness.h"
#include "tests/wine/properties_driver.h"

namespace {

class PlaceTest : public ProgramTest {
protected:
    // Quits a running program first, so that its end does not rewrite the file.
    void StartAt(int x, int y)
    {
        if (IsWindow(ComposeWindow))
            Command(ComposeWindow, IDCANCEL);
        // A fresh record keeps values of an earlier case out of the file; just the position
        // differs from the defaults.
        Settings = SettingsRecord();
        Settings.WINPOSX = x;
        Settings.WINPOSY = y;
        WriteSettings();
        StartAgain();
    }
    RECT Outer()
    {
        RECT r;
        GetWindowRect(ComposeWindow, &r);
        return r;
    }
};

TEST_F(PlaceTest, QuitFromTheTraySavesTheNormalPosition)
{
    StartAt(120, 90);
    RECT placed = Outer();
    ASSERT_EQ(placed.left, 120);
    SendMessageA(ComposeWindow, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    PumpMessages(100);
    ASSERT_FALSE(IsWindowVisible(ComposeWindow));
    ASSERT_TRUE(HiddenToTray);
    // Shows that the test can tell the two apart: a quit that saved the window's current rectangle
    // would store this place and fail below.
    RECT minimised = Outer();
    ASSERT_NE(minimised.top, placed.top) << "a minimised window's own rectangle lies elsewhere";
    Command(ComposeWindow, IDM_QUIT);
    EXPECT_EQ(Settings.WINPOSX, 120);
    EXPECT_EQ(Settings.WINPOSY, 90);

    StartAgain();
    RECT again = Outer();
    EXPECT_EQ(again.left, placed.left);
    EXPECT_EQ(again.top, placed.top);
}

// A window that does not lie wholly in the work area, however little of it
// is off, is pulled in along that edge; one that lies wholly in it stays
// where the user put it.
TEST_F(PlaceTest, APositionPartlyOffTheScreenIsPulledWhollyIn)
{
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    StartAt(40, 30);
    // The size is measured once and used for all cases, since each start uses the same default
    // settings apart from the position.
    LONG width = Outer().right - Outer().left, height = Outer().bottom - Outer().top;
    // The furthest corner at which the window still fits. With a work area ending at 1024 and a
    // window 400 wide, right is 624, so a stored 648 (right + 24) must show at 624, while 624
    // itself stays.
    LONG right = work.right - width, bottom = work.bottom - height;
    struct Case {
        LONG x, y;      // stored
        LONG left, top;  // shown
    } cases[] = {
        {-5000, -5000, work.left, work.top}, {-5000, 100, work.left, 100}, {100, -3000, 100, work.top},
        {-20, -10, work.left, work.top},     {right + 24, 100, right, 100}, {100, bottom + 1, 100, bottom},
        {40, 30, 40, 30},                    {right, bottom, right, bottom},
    };
    for (const Case& c : cases) {
        StartAt(c.x, c.y);
        RECT r = Outer();
        EXPECT_EQ(r.left, c.left) << c.x << "," << c.y;
        EXPECT_EQ(r.top, c.top) << c.x << "," << c.y;
        // Settings must hold the corrected place after the start, no longer the stored one.
        EXPECT_EQ(Settings.WINPOSX, r.left);
        EXPECT_EQ(Settings.WINPOSY, r.top);
        EXPECT_TRUE(Boxes.empty());
    }
}

// A first start, without a position of its own, comes up in the middle of
// the work area, and so does its Properties sheet, owned by the hidden
// MainWindow at the screen's corner.
TEST_F(PlaceTest, AFirstStartCentresTheSheetAndTheWindowOnTheWorkArea)
{
    RECT work, sheetRect = {};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // Set up before Start, because the sheet comes up during the start. Cancelling it must still
    // leave a compose window to measure.
    AnswerSheets([&](HWND sheet) {
        GetWindowRect(sheet, &sheetRect);
        PressSheetButton(sheet, PSBTN_CANCEL);
    });
    Start();
    ASSERT_EQ(SheetsShown, 1);
    RECT compose = Outer();
    for (const RECT& r : {sheetRect, compose}) {
        // Compares doubled centres, so a difference of 1 is the half pixel lost in rounding. A
        // window 401 wide in a work area from 0 to 1024 starts at 311 and ends at 712: the sum is
        // 1023 against 1024.
        EXPECT_LE(abs((r.left + r.right) - (work.left + work.right)), 1) << r.left << "," << r.right;
        EXPECT_LE(abs((r.top + r.bottom) - (work.top + work.bottom)), 1) << r.top << "," << r.bottom;
    }
    // A window filling the whole work area would pass the centre check too; this rules that out.
    EXPECT_GT(compose.left, work.left);
    EXPECT_EQ(Settings.WINPOSX, compose.left);
    EXPECT_EQ(Settings.WINPOSY, compose.top);
}

// Widens char by char without a code page, which gives the right text for ASCII.
std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

void WriteWide(const std::wstring& path, const std::string& text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    // A failed ASSERT leaves just this helper, not the test that called it, and needs a function
    // returning void.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, text.data(), (DWORD)text.size(), &written, NULL);
    CloseHandle(file);
}

// A file that cannot be opened gives "<missing>", so a test can compare for absence. At most 65536
// bytes are read; a longer file would be cut there.
std::string ReadWide(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string text(1 << 16, '\0');
    DWORD got = 0;
    ReadFile(file, &text[0], (DWORD)text.size(), &got, NULL);
    CloseHandle(file);
    text.resize(got);
    return text;
}

// "Почта" and "邮件": neither fits code page 1252.
TEST_F(PlaceTest, AFolderNamedOutsideTheCodePageFindsReadsAndWritesItsFiles)
{
    for (const wchar_t* name : {L"\u041f\u043e\u0447\u0442\u0430", L"\u90ae\u4ef6"}) {
        std::wstring folder = Wide(directory) + name + L"\\";
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), NULL));
        ASSERT_TRUE(SetProgramFolder((folder + L"tolvane.exe").c_str()));
        lstrcpyA(Settings.SUBJECT, "Wide");
        WriteWide(folder + L"tolvane.ini", WriteSettingsText(Settings, RecipientBook));
        WriteWide(folder + L"signature.txt", "Regards");
        DraftRecord draft;
        draft.recipient = "tom@x.org";
        draft.subject = "Kept";
        draft.body = "Regards";
        WriteWide(folder + L"draft.txt", WriteDraftText(draft));

        StartAgain();
        EXPECT_TRUE(Boxes.empty()) << "no first run";
        EXPECT_STREQ(SignatureText, "Regards");
        EXPECT_EQ(WindowText(Item(IDC_RECIPIENT_EDIT)), "tom@x.org");
        EXPECT_EQ(WindowText(Item(IDC_SUBJECT)), "Kept");
        // The start takes the draft over into the window and removes its file, so the one read
        // after the quit below must have been written anew.
        EXPECT_EQ(ReadWide(folder + L"draft.txt"), "<missing>");
        lstrcpyA(SignatureText, "New regards");
        WriteSignature(ComposeWindow);
        EXPECT_EQ(ReadWide(folder + L"signature.txt"), "New regards");

        Command(ComposeWindow, IDCANCEL);
        EXPECT_EQ(ReadWide(folder + L"tolvane.ini"), WriteSettingsText(Settings, RecipientBook));
        DraftRecord kept;
        EXPECT_EQ(ReadDraftText(ReadWide(folder + L"draft.txt"), kept), DraftWhole);
        EXPECT_EQ(kept.subject, "Kept");
        for (const wchar_t* file : {L"tolvane.ini", L"signature.txt", L"draft.txt"})
            DeleteFileW((folder + file).c_str());
        // RemoveDirectoryW fails on a folder that is not empty, so a stray file would show up
        // here.
        EXPECT_TRUE(RemoveDirectoryW(folder.c_str())) << "no file of the program is left behind";
        // The globals still hold this round's values; clearing them gives the next folder name a
        // fresh beginning.
        Settings = SettingsRecord();
        SignatureText[0] = 0;
    }
}

TEST_F(PlaceTest, AFolderTooLongForItsFilesIsToldAndTheProgramRuns)
{
    struct Case {
        size_t folderLength;  // with its backslash
        bool fits;
    } cases[] = {{244, true}, {245, false}, {400, false}};
    for (const Case& c : cases) {
        // The drive takes 3 characters and the closing backslash 1, hence the 4: for 244 there are
        // 240 letters between them.
        std::wstring folder = L"C:\\" + std::wstring(c.folderLength - 4, L'a') + L"\\";
        ASSERT_EQ(folder.size(), c.folderLength);
        EXPECT_EQ(SetProgramFolder((folder + L"tolvane.exe").c_str()), c.fits);
        // A refused folder leaves ProgramFolder empty. The last case must be a refused one,
        // because the start below runs with what it leaves.
        EXPECT_EQ(ProgramFolder, c.fits ? folder : L"");
    }
    Start();
    ASSERT_GE(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].title, "File error");
    EXPECT_NE(Boxes[0].text.find("path too long for its files (at most 244 characters)"), std::string::npos)
        << Boxes[0].text;
    EXPECT_EQ(Boxes[0].owner, MainWindow);
    // Then the program goes on as without a settings file.
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[1].text, "Configuration file missing....");
    EXPECT_TRUE(IsWindowVisible(ComposeWindow));
    SetDlgItemTextA(ComposeWindow, IDC_SUBJECT, "nowhere to keep it");
    Command(ComposeWindow, IDCANCEL);
    EXPECT_FALSE(IsWindow(ComposeWindow));
    // The subject typed above cannot be kept without a folder, yet quitting must add no third box.
    EXPECT_EQ(Boxes.size(), 2u) << "the end is quiet";
}

}  // namespace
