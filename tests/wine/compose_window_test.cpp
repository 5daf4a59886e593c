/*
 * Starts the program and drives its compose window with window messages, pointer positions and
 * keys, then compares the controls, the pixels drawn and shared state such as Settings,
 * AttachmentList and StatusText. Settings and the recipient names have to be set and written
 * before the program starts, since the window takes its first contents from there. Message boxes
 * are collected in Boxes. A modal property sheet is answered by a callback, which has to be set
 * before the command that opens the sheet.
 */
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <algorithm>
#include <cmath>
#include "compose/attachment_list.h"
#include "compose/compose_window.h"
#include "compose/status_bar.h"
#include "compose/text_contrast.h"
#include "config/settings.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "tests/wine/harness.h"
#include "tests/wine/properties_driver.h"

namespace {

class ComposeTest : public ProgramTest {
protected:
    // Names go into slots 0 and 2 but not into slot 1, so a test can see that a check box follows
    // its own slot's name. WriteSettings has to come before Start; what is set later does not
    // reach the file the program starts from. The subject Hello is also what ResetComposeWindow
    // puts back.
    void StartNamed()
    {
        lstrcpyA(Settings.SUBJECT, "Hello");
        lstrcpyA(RecipientBook[0].name, "Ann");
        lstrcpyA(RecipientBook[2].name, "Cid");
        WriteSettings();
        Start();
    }
    RECT Rect(HWND window)
    {
        RECT r;
        GetWindowRect(window, &r);
        return r;
    }
};

void FillAttachments(int count)
{
    for (int i = 0; i < count; i++) {
        char path[32];
        wsprintfA(path, "C:\\f%d.txt", i);
        AppendAttachment(path);
    }
}

// True when all three items are greyed; one usable item is enough for false.
bool PopupItemsGreyed()
{
    for (UINT item : {IDM_ABOUT, IDM_HEADER_CHECK, IDM_PROPERTIES})
        if (!(GetMenuState(PopupMenu, item, MF_BYCOMMAND) & MF_GRAYED))
            return false;
    return true;
}

TEST_F(ComposeTest, OpensWithTitleSubjectNamesAndDisabledIndicator)
{
    StartNamed();
    EXPECT_EQ(WindowText(ComposeWindow), "Tolvane 1.1");
    EXPECT_EQ(WindowText(Item(IDC_SUBJECT)), "Hello");
    EXPECT_EQ(WindowText(Item(IDC_RECIPIENT_FIRST)), "Ann");
    EXPECT_TRUE(Enabled(IDC_RECIPIENT_FIRST));
    EXPECT_FALSE(Enabled(IDC_RECIPIENT_FIRST + 1));
    EXPECT_FALSE(Enabled(IDC_ATTACH_INDICATOR));
    EXPECT_FALSE(Enabled(IDC_BCC));
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(ComposeTest, PositionBeyondTheScreenIsPulledBack)
{
    Settings.WINPOSX = 100000;
    Settings.WINPOSY = 100000;
    WriteSettings();
    Start();
    // 300 and 350 pixels back from the full-screen size, but never partly
    // off the work area.
    RECT r = Rect(ComposeWindow), work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    LONG width = r.right - r.left, height = r.bottom - r.top;
    // Whichever limit lies further left wins. With a full-screen width of 1024, a work area ending
    // at 1024 and a window 400 wide, the limits are 724 and 624, and the window opens at 624.
    EXPECT_EQ(r.left, std::min<LONG>(GetSystemMetrics(SM_CXFULLSCREEN) - 300, work.right - width));
    EXPECT_EQ(r.top, std::min<LONG>(GetSystemMetrics(SM_CYFULLSCREEN) - 350, work.bottom - height));
    EXPECT_LE(r.bottom, work.bottom);
}

TEST_F(ComposeTest, DroppedFilesStopAtThirty)
{
    StartNamed();
    // 28 files and 3 dropped make 31: a and b take the entries 28 and 29, and c is refused with
    // one message box.
    FillAttachments(28);
    SendMessageA(ComposeWindow, WM_DROPFILES, (WPARAM)MakeDrop({"C:\\a.txt", "C:\\b.txt", "C:\\c.txt"}), 0);
    EXPECT_EQ(AttachmentList.count, 30);
    EXPECT_STREQ(AttachmentList.entries[29], "C:\\b.txt");
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, "Can't attach more than 30 files.");
    EXPECT_EQ(Boxes[0].title, "Sorry!");

    // A drop on the full list takes nothing and still ticks the indicator.
    SetAttachmentIndicator(ComposeWindow, false, false);
    SendMessageA(ComposeWindow, WM_DROPFILES, (WPARAM)MakeDrop({"C:\\d.txt"}), 0);
    EXPECT_EQ(AttachmentList.count, 30);
    EXPECT_EQ(Boxes.size(), 2u);
    EXPECT_TRUE(Enabled(IDC_ATTACH_INDICATOR));
    EXPECT_TRUE(Checked(IDC_ATTACH_INDICATOR));
}

TEST_F(ComposeTest, DroppedPathTooLongForAnEntryIsRefused)
{
    StartNamed();
    // 263 characters, over the 255 that the message names. The refusal concerns this path alone:
    // the one dropped after it must still be added.
    std::string longPath = "C:\\" + std::string(260, 'x');
    SendMessageA(ComposeWindow, WM_DROPFILES, (WPARAM)MakeDrop({longPath, "C:\\ok.txt"}), 0);
    EXPECT_EQ(AttachmentList.count, 1);
    EXPECT_STREQ(AttachmentList.entries[0], "C:\\ok.txt");
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].text.find("255"), std::string::npos);
}

TEST_F(ComposeTest, HandOverAddsPathsAndTicksIndicator)
{
    StartNamed();
    std::string text = "C:\\one.txt C:\\two.txt";
    // The length counts the text without a terminating NUL, so the receiver has to go by it. A
    // space separates the two paths.
    COPYDATASTRUCT data = {0, (DWORD)text.size(), (void*)text.data()};
    EXPECT_TRUE(SendMessageA(ComposeWindow, WM_COPYDATA, 0, (LPARAM)&data));
    EXPECT_EQ(AttachmentList.count, 2);
    EXPECT_STREQ(AttachmentList.entries[1], "C:\\two.txt");
    EXPECT_TRUE(Enabled(IDC_ATTACH_INDICATOR));
    EXPECT_TRUE(Checked(IDC_ATTACH_INDICATOR));
}

TEST_F(ComposeTest, BodyLimitWarnsAtThreeThousandCharacters)
{
    StartNamed();
    // An edit's text limit stops typing but not SetWindowText, so the body can be filled to
    // exactly 3000 here. The caret then goes to the end with nothing selected, because a typed
    // character would otherwise replace the selection or land elsewhere.
    SetWindowTextA(Item(IDC_BODY), std::string(3000, 'a').c_str());
    SendMessageA(Item(IDC_BODY), EM_SETSEL, 3000, 3000);
    SendMessageA(Item(IDC_BODY), WM_CHAR, 'b', 0);
    EXPECT_EQ(GetWindowTextLengthA(Item(IDC_BODY)), 3000);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].title, "Textlimit reached");
    EXPECT_EQ(Boxes[0].text,
              "Textwindow can't contain more than 3000 characters.\r\n Save it as a document and then attach it.");
}

// Typing stops where the subject would no longer fit the field it is read
// into, so what is sent is what the window shows; the typed recipient
// holds more than an address may have, so that one too long is refused
// whole at the send rather than cut.
TEST_F(ComposeTest, TheSubjectAndTheTypedRecipientStopAtTheirLimits)
{
    StartNamed();
    struct {
        int id;
        int limit;
    } edits[] = {{IDC_SUBJECT, 199}, {IDC_RECIPIENT_EDIT, EntryTextLimit}};
    for (const auto& e : edits) {
        HWND edit = Item(e.id);
        // One character short of the limit: for the subject 198 are set, b becomes the 199th and c
        // is refused. The position given to EM_SETSEL lies past the end and is taken as the end of
        // the text.
        SetWindowTextA(edit, std::string(e.limit - 1, 'a').c_str());
        SendMessageA(edit, EM_SETSEL, e.limit, e.limit);
        SendMessageA(edit, WM_CHAR, 'b', 0);
        SendMessageA(edit, WM_CHAR, 'c', 0);
        EXPECT_EQ(WindowText(edit), std::string(e.limit - 1, 'a') + "b") << e.id;
    }
    EXPECT_TRUE(Boxes.empty()) << "only the body warns at its limit";
}

TEST_F(ComposeTest, ResetEmptiesTheMailAndFreesTheControls)
{
    StartNamed();
    SetWindowTextA(Item(IDC_RECIPIENT_EDIT), "x@y");
    SetWindowTextA(Item(IDC_BODY), "draft");
    SetWindowTextA(Item(IDC_SUBJECT), "changed");
    CheckDlgButton(ComposeWindow, IDC_RECIPIENT_FIRST, BST_CHECKED);
    // Puts the window in the state of a running send. The reset below has to end it, as nothing
    // else in this test calls SetSendBusy(false).
    SetSendBusy(true);
    ASSERT_FALSE(Enabled(IDC_SEND));
    ASSERT_FALSE(Enabled(IDC_RECIPIENT_FIRST));
    // Files that did not go with the sent mail are kept for the next one.
    FillAttachments(2);
    ResetComposeWindow(ComposeWindow);
    EXPECT_EQ(WindowText(Item(IDC_RECIPIENT_EDIT)), "");
    EXPECT_EQ(WindowText(Item(IDC_BODY)), "");
    EXPECT_EQ(WindowText(Item(IDC_SUBJECT)), "Hello");
    EXPECT_FALSE(Checked(IDC_RECIPIENT_FIRST));
    EXPECT_EQ(AttachmentList.count, 2);
    EXPECT_TRUE(Checked(IDC_ATTACH_INDICATOR));
    EXPECT_TRUE(Enabled(IDC_ATTACH_INDICATOR));
    EXPECT_EQ(SendIdle, 1);
    EXPECT_TRUE(Enabled(IDC_SEND));
    EXPECT_TRUE(Enabled(IDC_RECIPIENT_FIRST));
    EXPECT_FALSE(Enabled(IDC_RECIPIENT_FIRST + 1));
    EXPECT_STREQ(StatusText, " ");
    EXPECT_EQ(ProgressWidth, 0);
}

// Greyed while a send runs or one of the popup's windows is open, whichever
// of them ends first.
TEST_F(ComposeTest, PopupItemsFollowTheSendAndTheOpenWindows)
{
    StartNamed();
    Command(ComposeWindow, IDM_ABOUT);
    ASSERT_TRUE(IsWindow(AboutDialog));
    EXPECT_TRUE(PopupItemsGreyed());
    // Two reasons grey the items and either can end first, so the end of one may give them back
    // only if the other is gone too. A plain enable at the end of the send would already fail
    // here.
    SetSendBusy(true);
    SetSendBusy(false);
    EXPECT_TRUE(PopupItemsGreyed()) << "a send that ends leaves About open";
    SetSendBusy(true);
    Command(AboutDialog, IDOK);
    EXPECT_TRUE(PopupItemsGreyed()) << "About closes while a send runs";
    EXPECT_FALSE(Enabled(IDC_SEND));
    SetSendBusy(false);
    EXPECT_FALSE(PopupItemsGreyed());
    EXPECT_TRUE(Enabled(IDC_SEND));
}

// The Properties sheet (modal, opened from the menu) and the Attach dialog
// (opened with the mouse meanwhile) both grey the items; they come back
// only when the last of the two closes, in either order. The sheet of the
// first run leaves nothing greyed behind.
TEST_F(ComposeTest, PopupItemsComeBackWhenTheLastOfTheSheetAndTheAttachDialogCloses)
{
    // No settings were written, so Start itself shows the sheet and goes on once it is closed.
    Start();
    ASSERT_EQ(SheetsShown, 1) << "a first run";
    EXPECT_FALSE(PopupItemsGreyed());

    bool greyedBoth = false, greyedSheetOnly = false;
    // The callback runs while the command below is still inside the modal sheet. It has to close
    // the sheet, or that command would not return; what it sees is kept in locals and checked
    // afterwards.
    AnswerSheets([&](HWND sheet) {
        Command(ComposeWindow, IDC_ATTACH_FILE);
        greyedBoth = IsWindow(AttachDialog) && PopupItemsGreyed();
        Command(AttachDialog, IDC_ATTACH_OK);
        greyedSheetOnly = !IsWindow(AttachDialog) && PopupItemsGreyed();
        PressSheetButton(sheet, PSBTN_CANCEL);
    });
    Command(ComposeWindow, IDM_PROPERTIES);
    EXPECT_TRUE(greyedBoth);
    EXPECT_TRUE(greyedSheetOnly) << "the Attach dialog closed while the sheet ran";
    EXPECT_FALSE(PopupItemsGreyed());

    Command(ComposeWindow, IDC_ATTACH_FILE);
    ASSERT_TRUE(IsWindow(AttachDialog));
    bool greyedInSheet = false;
    AnswerSheets([&](HWND sheet) {
        greyedInSheet = PopupItemsGreyed();
        PressSheetButton(sheet, PSBTN_CANCEL);
    });
    Command(ComposeWindow, IDM_PROPERTIES);
    EXPECT_EQ(SheetsShown, 1);
    EXPECT_TRUE(greyedInSheet);
    EXPECT_TRUE(PopupItemsGreyed()) << "the sheet closed while the Attach dialog is open";
    Command(AttachDialog, IDC_ATTACH_OK);
    EXPECT_FALSE(PopupItemsGreyed());
}

// When the ComposeWindow comes forward, from the tray or after the
// Properties sheet, a window that lies over it stays on top with the
// keyboard: Escape does not reach the ComposeWindow, where it would end
// the program.
TEST_F(ComposeTest, AWindowOverTheComposeWindowStaysOnTopWithTheKeyboard)
{
    StartNamed();
    struct Case {
        const char* name;
        int opener;
        bool duringSheet;
        HWND* dialog;
    } cases[] = {
        {"About, then the tray icon", IDM_ABOUT, false, &AboutDialog},
        {"Attach, then the tray icon", IDC_ATTACH_FILE, false, &AttachDialog},
        {"Attach opened while the sheet ran", IDC_ATTACH_FILE, true, &AttachDialog},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.duringSheet) {
            AnswerSheets([&](HWND sheet) {
                Command(ComposeWindow, c.opener);
                PressSheetButton(sheet, PSBTN_CANCEL);
            });
            Command(ComposeWindow, IDM_PROPERTIES);
        } else {
            Command(ComposeWindow, c.opener);
            // A tray icon's message carries the mouse event in lParam, so this is a press of the
            // left button on the icon. It brings the ComposeWindow forward, and the dialog must
            // stay above it.
            SendMessageA(ComposeWindow, WM_TRAY_NOTIFY, 1, WM_LBUTTONDOWN);
        }
        HWND dialog = *c.dialog;
        ASSERT_TRUE(IsWindow(dialog));
        PumpMessages(50);
        EXPECT_EQ(GetForegroundWindow(), dialog);
        EXPECT_TRUE(LiesAbove(dialog, ComposeWindow));
        PressKey(VK_ESCAPE);
        ASSERT_TRUE(IsWindow(ComposeWindow)) << "Escape reached the ComposeWindow";
        Command(dialog, IDOK);
        ASSERT_FALSE(IsWindow(dialog));
    }
}

TEST_F(ComposeTest, StopSignClickCancelsOnlyInsideItsBoundsWhileBusy)
{
    StartNamed();
    HWND bar = Item(IDC_STATUS_BAR);
    RECT barRect = Rect(bar);
    // The stop sign lies between 0.8 of the width and 22 pixels further, both bounds excluded. For
    // a width of 400 the bounds are 320 and 342, so 321 to 341 cancel; for 337 they are 269.6 and
    // 291.6, so 270 to 291 do. In the table, floor and ceil find the edge pixels in both cases.
    double left = 0.8 * ComposeWidth;
    NMHDR click = {bar, IDC_STATUS_BAR, (UINT)NM_CLICK};
    struct Case {
        double x;
        bool busy;
        bool cancels;
    } cases[] = {
        {10, true, false},                      // progress part
        {std::floor(left), true, false},        // at or left of the bound
        {std::floor(left) + 1, true, true},     // first pixel inside
        {std::ceil(left + 22) - 1, true, true}, // last pixel inside
        {std::ceil(left + 22), true, false},    // at or right of the bound
        {left + 11, false, false},              // no send running
        {ComposeWidth - 5.0, true, false},      // check-state part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // Sets the state anew, since a case that does not cancel leaves the send running and one
        // that cancels changes the status text.
        SetSendBusy(c.busy);
        ShowStatus("Sending message", 200);
        SetWindowTextA(Item(IDC_SUBJECT), "typed");
        // NMHDR has no coordinates, so the click's place is given by moving the pointer itself.
        // The offsets count from the bar's left edge and need the bar's screen position added.
        SetCursorPos(barRect.left + (int)c.x, barRect.top + 5);
        SendMessageA(ComposeWindow, WM_NOTIFY, IDC_STATUS_BAR, (LPARAM)&click);
        EXPECT_EQ(SendIdle, c.cancels || !c.busy ? 1 : 0);
        EXPECT_STREQ(StatusText, c.cancels ? "Sending cancelled" : "Sending message");
        // A cancelled send keeps the mail for another try.
        EXPECT_EQ(WindowText(Item(IDC_SUBJECT)), "typed");
    }
}

TEST_F(ComposeTest, LongStatusPathIsShortenedWhenDrawn)
{
    StartNamed();
    // The part is drawn again at most every StatusRedrawInterval.
    ShowStatus("C:\\first directory\\second directory\\third directory\\fourth directory\\a file name.txt", 0);
    // The drawing puts the shortened path into StatusText itself, so the text has to be polled
    // until a redraw has taken place.
    EXPECT_TRUE(PumpUntil([] { return std::string(StatusText).find("\\..\\a file name.txt") != std::string::npos; },
                          3 * (int)StatusRedrawInterval))
        << StatusText;

    ShowStatus("Sending HELO", 50);
    PumpMessages(3 * (int)StatusRedrawInterval);
    EXPECT_STREQ(StatusText, "Sending HELO");
}

TEST_F(ComposeTest, ColourAnswersFollowTheScheme)
{
    StartNamed();
    HDC dc = GetDC(ComposeWindow);
    EXPECT_NE(SendMessageA(ComposeWindow, WM_CTLCOLOREDIT, (WPARAM)dc, (LPARAM)Item(IDC_SUBJECT)), 0);
    EXPECT_EQ(GetTextColor(dc), RGB(255, 255, 255));
    EXPECT_EQ(GetBkColor(dc), RGB(0, 0, 0));
    EXPECT_NE(SendMessageA(ComposeWindow, WM_CTLCOLORSTATIC, (WPARAM)dc, 0), 0);
    EXPECT_EQ(GetBkColor(dc), RGB(127, 0, 0));
    // Buttons keep the system's look.
    SendMessageA(ComposeWindow, WM_CTLCOLORBTN, (WPARAM)dc, (LPARAM)Item(IDC_SEND));
    EXPECT_NE(GetTextColor(dc), RGB(255, 255, 255));
    ReleaseDC(ComposeWindow, dc);
}

// Every pixel of the status text, over the black bar and over the ground,
// reads at 4.5 : 1 or better against what lies under it, whatever the
// system's colour scheme.
TEST_F(ComposeTest, TheStatusTextReadsOnTheBarAndOnTheGroundInEveryScheme)
{
    StartNamed();
    HWND bar = Item(IDC_STATUS_BAR);
    RECT part;
    ASSERT_TRUE(SendMessageA(bar, SB_GETRECT, 0, (LPARAM)&part));
    int edge = (part.left + part.right) / 2;  // the centred text lies on both sides
    // The third scheme's own colours have a contrast of about 1.3 : 1, so the status text cannot
    // simply take the system's text colour there. The first scheme is read here, before the loop
    // changes anything.
    struct Scheme {
        const char* name;
        COLORREF face, text;
    } schemes[] = {
        {"the system's own", GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNTEXT)},
        {"dark", RGB(32, 32, 32), RGB(255, 255, 255)},
        {"grey text on grey", RGB(128, 128, 128), RGB(150, 150, 150)},
    };
    int elements[] = {COLOR_BTNFACE, COLOR_BTNTEXT};
    COLORREF before[] = {GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNTEXT)};
    auto colour = [](COLORREF c) { return TextColour{GetRValue(c), GetGValue(c), GetBValue(c)}; };
    for (const Scheme& scheme : schemes) {
        SCOPED_TRACE(scheme.name);
        COLORREF colours[] = {scheme.face, scheme.text};
        SetSysColors(2, elements, colours);
        ShowStatus("Mail sent", edge);
        // The redraw is held back by StatusRedrawInterval; the forced one after it makes sure that
        // the pixels read below have the new colours.
        PumpMessages(StatusRedrawInterval + 50);
        RedrawWindow(bar, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        HDC dc = GetDC(bar);
        int textPixels[2] = {0, 0};
        // 21 : 1, black on white, is the highest contrast there is. A side without text would keep
        // it and pass, which is why the text pixels are counted too.
        double worst[2] = {21, 21};
        // Two pixels on all sides are left out to keep the part's border from counting as text.
        for (int y = part.top + 2; y < part.bottom - 2; y++)
            for (int x = part.left + 2; x < part.right - 2; x++) {
                int side = x < edge ? 0 : 1;
                COLORREF ground = side == 0 ? RGB(0, 0, 0) : scheme.face, pixel = GetPixel(dc, x, y);
                if (pixel == ground)
                    continue;
                textPixels[side]++;
                worst[side] = std::min(worst[side], ContrastRatio(colour(pixel), colour(ground)));
            }
        ReleaseDC(bar, dc);
        EXPECT_GT(textPixels[0], 0) << "text over the bar";
        EXPECT_GT(textPixels[1], 0) << "text over the ground";
        EXPECT_GE(worst[0], ReadableContrast) << "over the bar";
        EXPECT_GE(worst[1], ReadableContrast) << "over the ground";
    }
    // SetSysColors changes the colours for the whole session, so they must be put back. The loop
    // uses EXPECT and not ASSERT, which would leave the test before this line.
    SetSysColors(2, elements, before);
}

TEST_F(ComposeTest, AboutCoversComposeWindowAndDragsIt)
{
    StartNamed();
    SendMessageA(ComposeWindow, WM_COMMAND, IDM_ABOUT, 0);
    ASSERT_TRUE(IsWindow(AboutDialog));
    RECT compose = Rect(ComposeWindow), about = Rect(AboutDialog);
    EXPECT_TRUE(EqualRect(&compose, &about));
    EXPECT_EQ(GetMenuState(PopupMenu, IDM_PROPERTIES, MF_BYCOMMAND) & MF_GRAYED, (UINT)MF_GRAYED);

    // With SWP_NOSIZE the two zeros for the size are ignored: About moves by 40 and 30, and the
    // ComposeWindow beneath has to follow.
    SetWindowPos(AboutDialog, NULL, about.left + 40, about.top + 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    compose = Rect(ComposeWindow);
    about = Rect(AboutDialog);
    EXPECT_TRUE(EqualRect(&compose, &about));

    // OK and Escape each close it alone and give the menu back.
    for (WORD key : {VK_RETURN, VK_ESCAPE}) {
        SCOPED_TRACE(key);
        // About is still open on the first pass; the second has to open it again after Return
        // closed it.
        if (!IsWindow(AboutDialog))
            SendMessageA(ComposeWindow, WM_COMMAND, IDM_ABOUT, 0);
        SetForegroundWindow(AboutDialog);
        SetFocus(GetDlgItem(AboutDialog, IDC_ABOUT_OK));
        PressKey(key);
        EXPECT_FALSE(IsWindow(AboutDialog));
        EXPECT_EQ(GetMenuState(PopupMenu, IDM_PROPERTIES, MF_BYCOMMAND) & MF_GRAYED, 0u);
        EXPECT_TRUE(IsWindow(ComposeWindow));
    }
}

TEST_F(ComposeTest, AboutCloseBoxEndsTheProgramAndSavesPosition)
{
    StartNamed();
    SendMessageA(ComposeWindow, WM_COMMAND, IDM_ABOUT, 0);
    RECT compose = Rect(ComposeWindow);
    SendMessageA(AboutDialog, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(ComposeWindow));
    EXPECT_FALSE(IsWindow(AboutDialog));
    std::string ini = ReadFileText(directory + "tolvane.ini");
    char expected[64];
    // With the window at 40, 30 the file must hold WINPOSX=40 and directly after it WINPOSY=30,
    // each line ended by CR LF.
    wsprintfA(expected, "WINPOSX=%d\r\nWINPOSY=%d\r\n", (int)compose.left, (int)compose.top);
    EXPECT_NE(ini.find(expected), std::string::npos) << ini;
}

}  // namespace
