/*
 * Tests the Properties sheet through the running program. A test fills the global records, saves
 * them and starts the program, then opens the sheet with an answer that reads and edits its pages
 * and presses a button; once the sheet has closed, the records, the files and the compose window
 * are compared with what that button should have done. Values seen while the sheet is open are
 * checked there or carried out in captured variables. The last part reads the key letters of every
 * page and of the tray menu.
 */
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>
#include <cctype>
#include <cstring>
#include <vector>
#include "compose/compose_window.h"
#include "config/properties_sheet.h"
#include "config/settings.h"
#include "config/settings_file.h"
#include "config/signature.h"
#include "pop/pop_client.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "shell/tray.h"
#include "smtp/smtp_client.h"
#include "tests/wine/properties_driver.h"

namespace {

class SheetTest : public PropertiesTest {
protected:
    // Both files are written before Start, so the program comes up on these values. Tests that
    // need other records fill them and call WriteSettings and Start themselves.
    void StartFilled()
    {
        lstrcpyA(Settings.SUBJECT, "Hello");
        lstrcpyA(Settings.YOURNAME, "Ann Example");
        lstrcpyA(Settings.YOUREMAIL, "ann@example.org");
        lstrcpyA(Settings.SMTPSERVER, "smtp.example.org");
        lstrcpyA(Settings.POPSERVER, "pop.example.org");
        lstrcpyA(Settings.USERNAME, "ann");
        lstrcpyA(Settings.PASSWORD, "s3cret");
        Settings.POPPORT = 1110;
        Settings.SMTPPORT = 2525;
        Settings.USEPOPPORT = 1;
        Settings.USESMTPPORT = 2;  // on for the client, yet not ticked
        // Deliberately not a whole number of seconds: the sheet shows 1500 ms as "1", so pressing
        // OK without touching the edit stores 1000.
        Settings.SNIFFPOP = 1500;
        Settings.WINPOSX = 40;
        Settings.WINPOSY = 30;
        Settings.NONAG = 1;
        // Only the first slot and slot 14 are filled, which shows whether a slot is mixed up with
        // another one.
        lstrcpyA(RecipientBook[0].name, "Bob");
        lstrcpyA(RecipientBook[0].address, "bob@example.org");
        lstrcpyA(RecipientBook[14].name, "Zed");
        lstrcpyA(RecipientBook[14].address, "zed@example.org");
        WriteSettings();
        WriteFileText(directory + "signature.txt", "Regards, Ann");
        Start();
    }
    std::string CheckState()
    {
        char text[32] = "";
        SendMessageA(Item(IDC_STATUS_BAR), SB_GETTEXTA, 2, (LPARAM)text);
        return text;
    }
    // Tick count of the last OK pressed by SetCheck. NextCheckTick measures from here, so SetCheck
    // has to come first.
    DWORD pressedAt = 0;
    // Ticks or unticks the periodic check with these seconds, then OK.
    void SetCheck(bool on, const char* seconds)
    {
        OpenFromMenu([&](HWND sheet) {
            HWND page = CurrentSheetPage(sheet);
            CheckDlgButton(page, IDC_SETUP_POPCHECK, on ? BST_CHECKED : BST_UNCHECKED);
            SetDlgItemTextA(page, IDC_SETUP_SNIFFPOP, seconds);
            PressSheetButton(sheet, PSBTN_OK);
            // The press is only posted, so this time is taken before the sheet handles OK. A timer
            // that OK starts begins later than this, and the measured wait cannot come out shorter
            // than its period for that reason.
            pressedAt = GetTickCount();
        });
    }
    // Milliseconds from the press of OK until timer 31 of the ComposeWindow
    // fires, or -1 if it does not within ms. The check itself is not run.
    int NextCheckTick(int ms)
    {
        while (GetTickCount() - pressedAt < (DWORD)ms) {
            MSG msg;
            // The timer messages are removed and not dispatched, which is why no check runs. Those
            // of other timers of the ComposeWindow are dropped here too.
            while (PeekMessageA(&msg, ComposeWindow, WM_TIMER, WM_TIMER, PM_REMOVE))
                if (msg.wParam == CheckTimer)
                    return (int)(GetTickCount() - pressedAt);
            Sleep(5);
        }
        return -1;
    }
};

bool SameSettings(const SettingsRecord& a, const SettingsRecord& b)
{
    // Compares every byte, so a text field also counts as changed when only the bytes behind its
    // terminator differ.
    return memcmp(&a, &b, sizeof a) == 0;
}

struct SetupTextCase {
    int id;
    const char* shown;
};

TEST_F(SheetTest, SetupPageShowsTheSettingsAndCancelKeepsThemButRewritesTheFile)
{
    StartFilled();
    SettingsRecord before = Settings;
    std::vector<RecipientSlot> book(RecipientBook, RecipientBook + RecipientSlotCount);
    SetWindowTextA(Item(IDC_SUBJECT), "typed subject");
    SetWindowTextA(Item(IDC_BODY), "typed body");
    SetFocus(Item(IDC_BODY));
    // Spoils the file on disk while the program runs. Finding the full settings in it afterwards
    // proves that Cancel wrote it again.
    WriteFileText(directory + "tolvane.ini", "stale");
    bool greyed = false;

    OpenFromMenu([&](HWND sheet) {
        HWND page = CurrentSheetPage(sheet);
        SetupTextCase cases[] = {
            {IDC_SETUP_SUBJECT, "Hello"},           {IDC_SETUP_YOURNAME, "Ann Example"},
            {IDC_SETUP_YOUREMAIL, "ann@example.org"}, {IDC_SETUP_SMTPSERVER, "smtp.example.org"},
            {IDC_SETUP_POPSERVER, "pop.example.org"}, {IDC_SETUP_USERNAME, "ann"},
            {IDC_SETUP_PASSWORD, "s3cret"},          {IDC_SETUP_POPPORT, "1110"},
            {IDC_SETUP_SMTPPORT, "2525"},            {IDC_SETUP_SNIFFPOP, "1"},
            {IDC_SETUP_SIGNATURE, "Regards, Ann"},
        };
        for (const SetupTextCase& c : cases) {
            EXPECT_EQ(ItemText(page, c.id), c.shown) << c.id;
            // Each edit is changed after it has been read, as Cancel would otherwise have nothing
            // to discard and the unchanged records would prove nothing.
            SetDlgItemTextA(page, c.id, "7");
        }
        EXPECT_TRUE(IsTicked(page, IDC_SETUP_USEPOPPORT));
        EXPECT_FALSE(IsTicked(page, IDC_SETUP_USESMTPPORT));
        EXPECT_FALSE(IsTicked(page, IDC_SETUP_MINIMIZED));
        EXPECT_FALSE(IsTicked(page, IDC_SETUP_POPCHECK));
        CheckDlgButton(page, IDC_SETUP_POPCHECK, BST_CHECKED);
        ShowSheetPage(sheet, 1);
        // The menu items are greyed only while the sheet is open, so their state is read here and
        // checked after it has closed.
        greyed = (GetMenuState(PopupMenu, IDM_ABOUT, MF_BYCOMMAND) & MF_GRAYED) &&
                 (GetMenuState(PopupMenu, IDM_HEADER_CHECK, MF_BYCOMMAND) & MF_GRAYED) &&
                 (GetMenuState(PopupMenu, IDM_PROPERTIES, MF_BYCOMMAND) & MF_GRAYED);
        PressSheetButton(sheet, PSBTN_CANCEL);
    });

    EXPECT_EQ(SheetsShown, 1);
    EXPECT_TRUE(greyed);
    EXPECT_TRUE(SameSettings(Settings, before));
    EXPECT_EQ(memcmp(RecipientBook, book.data(), sizeof RecipientBook), 0);
    EXPECT_STREQ(SignatureText, "Regards, Ann");
    EXPECT_EQ(SignatureFile(), "Regards, Ann");
    // The file supplies just the two protected passwords to the expected text; all the rest of
    // that text comes from the records.
    EXPECT_EQ(Ini(), SettingsTextLike(Ini()));
    EXPECT_EQ(WindowText(Item(IDC_SUBJECT)), "typed subject");
    EXPECT_EQ(WindowText(Item(IDC_BODY)), "typed body");
    EXPECT_EQ(GetFocus(), Item(IDC_BODY));
    EXPECT_EQ(GetMenuState(PopupMenu, IDM_PROPERTIES, MF_BYCOMMAND) & MF_GRAYED, 0u);
    // The check was ticked in the sheet, so "Off" shows that Cancel did not start it.
    EXPECT_EQ(CheckState(), "Off");
    EXPECT_TRUE(Boxes.empty());
}

// However the sheet closes, the mail being written stays as it was and
// keeps the keyboard where it had it; a subject or body that still holds
// the old default takes the new one. While the sheet is open nothing can
// be typed under it, and the tray icon brings the sheet forward instead
// of the menu.
TEST_F(SheetTest, TheMailBeingWrittenStaysHoweverTheSheetCloses)
{
    StartFilled();
    enum Close { Ok, Cancel, Escape };
    struct Case {
        const char* name;
        Close close;
        // A typed body may contain the signature, as "Dear Bob,\r\nRegards, Ann" does; it is not
        // equal to it and so has to stay.
        const char* subject;  // typed; null leaves the default
        const char* body;
        int focus;
        bool hidden = false;  // opened from the tray with the window hidden there
    } cases[] = {
        {"OK, all typed", Ok, "typed subject", "Dear Bob,\r\nRegards, Ann", IDC_SUBJECT},
        {"OK from the tray, all typed", Ok, "typed subject", "Dear Bob,", IDC_BODY, true},
        {"Cancel, all typed", Cancel, "typed subject", "Dear Bob,\r\nRegards, Ann", IDC_BODY},
        {"Escape, all typed", Escape, "typed subject", "Dear Bob,", IDC_RECIPIENT_EDIT},
        {"OK, only the body typed", Ok, nullptr, "Dear Bob,", IDC_BODY},
        {"OK, only the subject typed", Ok, "typed subject", nullptr, IDC_SUBJECT},
        {"OK, nothing typed", Ok, nullptr, nullptr, IDC_BODY},
        {"Cancel, nothing typed", Cancel, nullptr, nullptr, IDC_BODY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case closed with OK has replaced both defaults, so each case puts them back
        // before it fills the compose window.
        lstrcpyA(Settings.SUBJECT, "Hello");
        lstrcpyA(SignatureText, "Regards, Ann");
        SetWindowTextA(Item(IDC_SUBJECT), c.subject ? c.subject : "Hello");
        SetWindowTextA(Item(IDC_BODY), c.body ? c.body : "Regards, Ann");
        SetWindowTextA(Item(IDC_RECIPIENT_EDIT), "bob@example.org");
        SetFocus(Item(c.focus));
        if (c.hidden)
            SendMessageA(ComposeWindow, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        bool composeEnabled = true, sheetForward = false;
        OpenFromMenu([&](HWND sheet) {
            composeEnabled = IsWindowEnabled(ComposeWindow);
            // The ComposeWindow is put forward first, so that the sheet in front afterwards is the
            // work of the tray message.
            SetForegroundWindow(ComposeWindow);
            SendMessageA(ComposeWindow, WM_TRAY_NOTIFY, 1, WM_RBUTTONDOWN);
            sheetForward = GetForegroundWindow() == sheet;
            HWND page = CurrentSheetPage(sheet);
            SetDlgItemTextA(page, IDC_SETUP_SUBJECT, "New default");
            SetDlgItemTextA(page, IDC_SETUP_SIGNATURE, "New signature");
            // Escape is posted as a key to the control with the focus, so it takes the way of a
            // real key press and not that of the Cancel button.
            if (c.close == Escape)
                PostMessageA(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
            else
                PressSheetButton(sheet, c.close == Ok ? PSBTN_OK : PSBTN_CANCEL);
        });
        ASSERT_EQ(SheetsShown, 1);
        EXPECT_FALSE(composeEnabled) << "the compose window took input under the sheet";
        EXPECT_TRUE(sheetForward) << "the tray icon did not bring the sheet forward";
        EXPECT_TRUE(IsWindowEnabled(ComposeWindow));
        bool applied = c.close == Ok;
        EXPECT_STREQ(Settings.SUBJECT, applied ? "New default" : "Hello");
        // For a text left at the default, the expected value is the record as it stands now: "New
        // default" after OK, "Hello" after Cancel or Escape. The body follows SignatureText in the
        // same way.
        EXPECT_EQ(WindowText(Item(IDC_SUBJECT)), c.subject ? c.subject : Settings.SUBJECT);
        EXPECT_EQ(WindowText(Item(IDC_BODY)), c.body ? c.body : SignatureText);
        EXPECT_EQ(WindowText(Item(IDC_RECIPIENT_EDIT)), "bob@example.org");
        if (c.hidden) {
            // A left click on the tray icon brings the hidden window back, so the next case starts
            // with it shown.
            SendMessageA(ComposeWindow, WM_TRAY_NOTIFY, 1, WM_LBUTTONDOWN);
            SetFocus(Item(c.focus));
        }
        EXPECT_EQ(GetFocus(), Item(c.focus));
    }
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(SheetTest, OkStoresTheSetupPageAndLeavesAnUnvisitedRecipientsPage)
{
    StartFilled();
    std::vector<RecipientSlot> book(RecipientBook, RecipientBook + RecipientSlotCount);
    // Moves the window away from the saved position 40, 30, so that the position stored by OK must
    // come from the window itself.
    MoveWindow(ComposeWindow, 123, 77, 300, 300, TRUE);
    RECT placed;
    GetWindowRect(ComposeWindow, &placed);
    // Arbitrary values other than 0, never used as handles: the test only looks whether OK sets
    // both back to 0.
    SmtpState.lookupHandle = (HANDLE)11;
    PopState.lookupHandle = (HANDLE)12;

    OpenFromMenu([&](HWND sheet) {
        HWND page = CurrentSheetPage(sheet);
        SetDlgItemTextA(page, IDC_SETUP_SUBJECT, "New subject");
        SetDlgItemTextA(page, IDC_SETUP_YOURNAME, std::string(79, 'n').c_str());
        SetDlgItemTextA(page, IDC_SETUP_SMTPSERVER, "127.0.0.1");
        SetDlgItemTextA(page, IDC_SETUP_PASSWORD, "other");
        SetDlgItemTextA(page, IDC_SETUP_SMTPPORT, "");
        SetDlgItemTextA(page, IDC_SETUP_POPPORT, "65646");  // 65536 above 110
        CheckDlgButton(page, IDC_SETUP_MINIMIZED, BST_CHECKED);
        CheckDlgButton(page, IDC_SETUP_USESMTPPORT, BST_CHECKED);
        CheckDlgButton(page, IDC_SETUP_USEPOPPORT, BST_UNCHECKED);
        PressSheetButton(sheet, PSBTN_OK);
    });

    EXPECT_STREQ(Settings.SUBJECT, "New subject");
    EXPECT_EQ(std::string(Settings.YOURNAME), std::string(79, 'n'));
    EXPECT_STREQ(Settings.YOUREMAIL, "ann@example.org");
    EXPECT_STREQ(Settings.SMTPSERVER, "127.0.0.1");
    EXPECT_STREQ(Settings.PASSWORD, "other");
    // An emptied port edit is stored as 0 and does not keep the earlier 2525. The other port keeps
    // only its low 16 bits: 65646 - 65536 = 110.
    EXPECT_EQ(Settings.SMTPPORT, 0);
    EXPECT_EQ(Settings.POPPORT, 110);
    EXPECT_EQ(Settings.MINIMIZED, 1);
    // StartFilled had 2 here, which shows as unticked; a ticked box stores exactly 1.
    EXPECT_EQ(Settings.USESMTPPORT, 1);
    EXPECT_EQ(Settings.USEPOPPORT, 0);
    EXPECT_EQ(Settings.SNIFFPOP, 1000) << "1.5 s shows as 1 and is stored as whole seconds";
    EXPECT_EQ(Settings.WINPOSX, placed.left);
    EXPECT_EQ(Settings.WINPOSY, placed.top);
    EXPECT_EQ(Settings.NONAG, 1);
    EXPECT_EQ(SmtpState.lookupHandle, (HANDLE)0);
    EXPECT_EQ(PopState.lookupHandle, (HANDLE)0);
    // The Recipients page was not shown in this sheet. OK must leave the book alone then, and not
    // store empty texts for it.
    EXPECT_EQ(memcmp(RecipientBook, book.data(), sizeof RecipientBook), 0);
    EXPECT_EQ(Ini(), SettingsTextLike(Ini()));
    EXPECT_EQ(WindowText(Item(IDC_SUBJECT)), "New subject");
}

TEST_F(SheetTest, RecipientsPageShowsAndStoresEverySlot)
{
    for (int slot = 0; slot < RecipientSlotCount; slot++) {
        wsprintfA(RecipientBook[slot].name, "Name %d", slot + 1);
        wsprintfA(RecipientBook[slot].address, "r%d@example.org", slot + 1);
    }
    WriteSettings();
    Start();

    OpenFromMenu([&](HWND sheet) {
        HWND setup = CurrentSheetPage(sheet);
        HWND page = ShowSheetPage(sheet, 1);
        for (int slot = 0; slot < RecipientSlotCount; slot++) {
            // The ids run in slot order, names from 102 and addresses from 118. The edits below
            // are thus the name of slot 1 (103), the name of slot 14 (116) and the address of slot
            // 14 (132).
            EXPECT_EQ(ItemText(page, 102 + slot), RecipientBook[slot].name);
            EXPECT_EQ(ItemText(page, 118 + slot), RecipientBook[slot].address);
        }
        SetDlgItemTextA(page, 103, "");
        SetDlgItemTextA(page, 116, "Last");
        SetDlgItemTextA(page, 132, std::string(79, 'a').c_str());
        // Back to the Setup tab: leaving a page is never refused.
        EXPECT_EQ(ShowSheetPage(sheet, 0), setup);
        PressSheetButton(sheet, PSBTN_OK);
    });

    // Name and address are stored independently: the emptied name leaves the address of its slot
    // in place.
    EXPECT_STREQ(RecipientBook[1].name, "");
    EXPECT_STREQ(RecipientBook[1].address, "r2@example.org");
    EXPECT_STREQ(RecipientBook[14].name, "Last");
    EXPECT_EQ(std::string(RecipientBook[14].address), std::string(79, 'a'));
    EXPECT_STREQ(RecipientBook[13].name, "Name 14");
    EXPECT_EQ(WindowText(Item(IDC_RECIPIENT_LAST)), "Last");
    // Slot 1 has no name any more, so its control in the ComposeWindow is disabled.
    EXPECT_FALSE(Enabled(IDC_RECIPIENT_FIRST + 1));
    EXPECT_EQ(Ini(), SettingsTextLike(Ini()));
}

// Each edit, filled to one below its field's size, takes one more typed
// character and no further one; OK then stores what the edit shows.
struct FieldLimit {
    int page;
    int id;
    // The value EM_GETLIMITTEXT must report, which for the EntryTextLimit edits is more than the
    // record can hold.
    int limit;  // characters
    bool typed;  // an edit without horizontal scrolling stops at its visible width first
};

// The texts that go into a settings field hold more than it stores, so
// that a text too long is refused at OK rather than cut.
std::vector<FieldLimit> EveryFieldLimit()
{
    std::vector<FieldLimit> limits = {
        {SetupPageIndex, IDC_SETUP_SUBJECT, EntryTextLimit, true},
        {SetupPageIndex, IDC_SETUP_YOURNAME, EntryTextLimit, true},
        {SetupPageIndex, IDC_SETUP_YOUREMAIL, EntryTextLimit, true},
        {SetupPageIndex, IDC_SETUP_SMTPSERVER, EntryTextLimit, true},
        {SetupPageIndex, IDC_SETUP_POPSERVER, EntryTextLimit, true},
        {SetupPageIndex, IDC_SETUP_USERNAME, EntryTextLimit, true},
        {SetupPageIndex, IDC_SETUP_PASSWORD, EntryTextLimit, true},
        {SetupPageIndex, IDC_SETUP_SIGNATURE, 255, true},
        {SetupPageIndex, IDC_SETUP_SMTPPORT, 5, true},
        {SetupPageIndex, IDC_SETUP_POPPORT, 5, true},
        {SetupPageIndex, IDC_SETUP_SNIFFPOP, 7, false},
    };
    for (int slot = 0; slot < RecipientSlotCount; slot++) {
        limits.push_back({RecipientsPageIndex, IDC_RCPT_NAME_FIRST + slot, EntryTextLimit, false});
        limits.push_back({RecipientsPageIndex, IDC_RCPT_ADDRESS_FIRST + slot, EntryTextLimit, true});
    }
    return limits;
}

TEST_F(SheetTest, EveryEditStopsAtItsLimitAndOkStoresWhatItShows)
{
    StartFilled();
    // Fills a field exactly, leaving one byte for the terminator: 78 times "1" and a "2" make 79
    // characters in a field of 80. The different last character shows up a text that was cut.
    const std::string full = std::string(SettingsTextSize - 2, '1') + "2";  // as long as a field holds
    OpenFromMenu([&](HWND sheet) {
        // The entries are evaluated from left to right, so the Setup page is fetched before the
        // sheet turns to the Recipients page. The array is then indexed by page number.
        HWND pages[] = {CurrentSheetPage(sheet), ShowSheetPage(sheet, RecipientsPageIndex)};
        for (const FieldLimit& field : EveryFieldLimit()) {
            HWND edit = GetDlgItem(pages[field.page], field.id);
            EXPECT_EQ(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0), field.limit) << field.id;
            if (!field.typed)
                continue;
            // An edit's limit holds for typed characters and not for SetWindowTextA, so the last
            // ones are sent as key input. With a limit of 5, "1111" takes the "2" and becomes
            // "11112", and the "3" is refused.
            SetWindowTextA(edit, std::string(field.limit - 1, '1').c_str());
            SendMessageA(edit, EM_SETSEL, field.limit, field.limit);
            SendMessageA(edit, WM_CHAR, '2', 0);
            SendMessageA(edit, WM_CHAR, '3', 0);
            EXPECT_EQ(WindowText(edit), std::string(field.limit - 1, '1') + "2") << field.id;
            // Such an edit now shows more than its field stores and OK would refuse it, so it gets
            // the longest text that fits.
            if (field.limit == EntryTextLimit)
                SetWindowTextA(edit, full.c_str());
        }
        PressSheetButton(sheet, PSBTN_OK);
    });
    for (const char* field : {Settings.SUBJECT, Settings.YOURNAME, Settings.YOUREMAIL, Settings.SMTPSERVER,
                              Settings.POPSERVER, Settings.USERNAME, Settings.PASSWORD, RecipientBook[14].address})
        EXPECT_EQ(field, full);
    // The signature and the ports keep what was typed, as their edits stop at what is stored: 254
    // + 1 characters, and 11112.
    EXPECT_EQ(SignatureText, std::string(254, '1') + "2");
    EXPECT_EQ(Settings.SMTPPORT, 11112);
    EXPECT_EQ(Settings.POPPORT, 11112);
    EXPECT_EQ(Ini(), SettingsTextLike(Ini()));
}

struct OverlongCase {
    int page;
    int id;
    const char* where;
};

// A text one character too long for its field, on any page and whether
// that page was applied before it or not: OK names it in a box, stores
// nothing of any page, and leaves the sheet open on it.
TEST_F(SheetTest, OkRefusesATextTooLongForItsFieldAndStoresNothing)
{
    const OverlongCase cases[] = {
        {SetupPageIndex, IDC_SETUP_YOUREMAIL, "\"Your E-mail\" on the Setup page"},
        {SetupPageIndex, IDC_SETUP_USERNAME, "\"POP Username\" on the Setup page"},
        {SetupPageIndex, IDC_SETUP_PASSWORD, "\"Password\" on the Setup page"},
        {RecipientsPageIndex, IDC_RCPT_ADDRESS_FIRST + 2, "\"E-mail\" of recipient 3 on the Recipients page"},
        {ConnectionsPageIndex, IDC_CONN_SMTPUSERNAME, "\"User name\" on the Connections page"},
        {ConnectionsPageIndex, IDC_CONN_SMTPPASSWORD, "\"Password\" on the Connections page"},
    };
    StartFilled();
    // Taken once for all cases: since no case may store anything, the same records must be found
    // after each of them.
    const SettingsRecord before = Settings;
    const RecipientSlot book = RecipientBook[0];
    for (const OverlongCase& c : cases) {
        Boxes.clear();
        HWND shownAfter = NULL, fieldPage = NULL;
        OpenFromMenu([&](HWND sheet) {
            HWND pages[SheetPageCount];
            // A page has no window until it is first shown, so all are visited before their edits
            // are set. Ending on the Setup page means that a refusal on another page has to turn
            // the sheet to it.
            for (int index = SheetPageCount - 1; index >= 0; index--)
                pages[index] = ShowSheetPage(sheet, index);  // all made, the Setup page shown
            // Valid changes on two pages beside the text that is too long. If OK stored a page
            // before it met that text, these would turn up in the records.
            SetDlgItemTextA(pages[SetupPageIndex], IDC_SETUP_YOURNAME, "Changed");
            SetDlgItemTextA(pages[RecipientsPageIndex], IDC_RCPT_ADDRESS_FIRST, "changed@x.org");
            fieldPage = pages[c.page];
            SetDlgItemTextA(fieldPage, c.id, std::string(SettingsTextSize, 'x').c_str());
            // Sent and not posted, so OK has been refused by the time the current page is read.
            // The sheet is still open then and needs the Cancel that follows.
            SendMessageA(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
            shownAfter = CurrentSheetPage(sheet);
            PressSheetButton(sheet, PSBTN_CANCEL);
        });
        ASSERT_EQ(Boxes.size(), 1u) << c.where;
        EXPECT_EQ(Boxes[0].text, std::string(c.where) + " is longer than the 79 characters it can hold. Please "
                                                        "shorten it.");
        EXPECT_EQ(Boxes[0].title, "Properties Info");
        EXPECT_EQ(shownAfter, fieldPage) << c.where << ": the sheet stays open on the text";
        EXPECT_TRUE(SameSettings(Settings, before)) << c.where;
        EXPECT_STREQ(RecipientBook[0].address, book.address) << c.where;
    }
}

TEST_F(SheetTest, SetupPageTakesDigitsOnlyMasksThePasswordAndTabsInOrder)
{
    StartFilled();
    OpenFromMenu([&](HWND sheet) {
        HWND page = CurrentSheetPage(sheet);
        for (int id : {IDC_SETUP_SMTPPORT, IDC_SETUP_POPPORT, IDC_SETUP_SNIFFPOP}) {
            SetDlgItemTextA(page, id, "");
            // The letter must be dropped and the digit taken, which leaves "4" alone in the edit.
            SendDlgItemMessageA(page, id, WM_CHAR, 'x', 0);
            SendDlgItemMessageA(page, id, WM_CHAR, '4', 0);
            EXPECT_EQ(ItemText(page, id), "4") << id;
        }
        EXPECT_NE(SendDlgItemMessageA(page, IDC_SETUP_PASSWORD, EM_GETPASSWORDCHAR, 0, 0), 0);
        const int order[] = {IDC_SETUP_YOURNAME,  IDC_SETUP_YOUREMAIL,  IDC_SETUP_SMTPSERVER, IDC_SETUP_USESMTPPORT,
                             IDC_SETUP_SMTPPORT,  IDC_SETUP_USERNAME,   IDC_SETUP_PASSWORD,   IDC_SETUP_POPSERVER,
                             IDC_SETUP_USEPOPPORT, IDC_SETUP_POPPORT,   IDC_SETUP_MINIMIZED,  IDC_SETUP_POPCHECK,
                             IDC_SETUP_SUBJECT,   IDC_SETUP_SNIFFPOP,   IDC_SETUP_SIGNATURE};
        // Follows the Tab key from control to control, starting at the first edit. After the last
        // id one more step has been made, which must lead back to the start.
        HWND control = GetDlgItem(page, order[0]);
        for (int id : order) {
            EXPECT_EQ(GetDlgCtrlID(control), id);
            control = GetNextDlgTabItem(page, control, FALSE);
        }
        EXPECT_EQ(control, GetDlgItem(page, order[0])) << "the signature tabs back to the first edit";
        // Enter in the signature makes a new line instead of pressing OK.
        SetDlgItemTextA(page, IDC_SETUP_SIGNATURE, "a");
        SendDlgItemMessageA(page, IDC_SETUP_SIGNATURE, EM_SETSEL, 1, 1);
        SendDlgItemMessageA(page, IDC_SETUP_SIGNATURE, WM_CHAR, '\r', 0);
        SendDlgItemMessageA(page, IDC_SETUP_SIGNATURE, WM_CHAR, 'b', 0);
        EXPECT_EQ(ItemText(page, IDC_SETUP_SIGNATURE), "a\r\nb");
        PressSheetButton(sheet, PSBTN_CANCEL);
    });
    EXPECT_EQ(SheetsShown, 1);
}

TEST_F(SheetTest, TickingTheCheckStartsTimer31AndShowsOn)
{
    StartFilled();
    SetCheck(true, "90");
    EXPECT_EQ(Settings.POPCHECK, 1);
    EXPECT_EQ(Settings.SNIFFPOP, 90000);
    EXPECT_EQ(CheckState(), "On");
    EXPECT_EQ(NextCheckTick(1000), -1) << "a period of 90 s, not 90 ms";
    // KillTimer succeeds only for a timer that exists, so it serves to ask whether timer 31 runs.
    // The later tests of a stopped timer expect it to fail.
    EXPECT_TRUE(KillTimer(ComposeWindow, CheckTimer)) << "timer 31 runs";
}

TEST_F(SheetTest, UntickingTheCheckShowsOffAndStopsTimerAndBlink)
{
    Settings.POPCHECK = 1;
    Settings.SNIFFPOP = 60000;
    WriteSettings();
    Start();
    StartNewMailBlink();
    // Phase 0 followed by one step made by hand brings up the green icon without waiting for the
    // blink timer.
    BlinkPhase = 0;
    BlinkStep(ComposeWindow);  // the green icon is showing
    HICON program = LoadIconA(AppInstance, MAKEINTRESOURCEA(IDI_PROGRAM));
    // Makes sure that the icon differs from the program's beforehand; the last check of this test
    // would otherwise pass without any icon having been put back.
    ASSERT_NE(GetClassLongPtrA(ComposeWindow, GCLP_HICON), (LONG_PTR)program);

    SetCheck(false, "60");

    EXPECT_EQ(Settings.POPCHECK, 0);
    EXPECT_EQ(CheckState(), "Off");
    EXPECT_FALSE(KillTimer(ComposeWindow, CheckTimer)) << "timer 31 was stopped";
    EXPECT_EQ(NewMailBlink, 0);
    EXPECT_FALSE(KillTimer(MainWindow, BlinkTimer)) << "timer 32 was stopped";
    EXPECT_EQ(GetClassLongPtrA(ComposeWindow, GCLP_HICON), (LONG_PTR)program);
}

TEST_F(SheetTest, TheCheckPeriodIsWholeSecondsOfAtLeastOne)
{
    StartFilled();
    struct Case {
        const char* seconds;
        int stored;
    } cases[] = {
        {"", 1000}, {"-5", 1000}, {"61", 61000},
        // Beyond what 32 bits of milliseconds hold the period stays the longest one.
        {"2147484", 2147483000},
    };
    for (const Case& c : cases) {
        // The period is stored even with the check off. SetDlgItemTextA also gets "-5" into an
        // edit that refuses a typed minus sign. The longest period is the last whole second within
        // a signed 32-bit count of milliseconds: 2147483647 / 1000 gives 2147483, so 2147484 s is
        // stored as 2147483000.
        SetCheck(false, c.seconds);
        EXPECT_EQ(Settings.SNIFFPOP, c.stored) << c.seconds;
    }
}

TEST_F(SheetTest, AnEmptyIntervalChecksOnceASecondNotBackToBack)
{
    StartFilled();
    SetCheck(true, "");
    int first = NextCheckTick(3000);
    // The empty edit counts as 1 s. The bounds leave room on both sides of 1000 ms for the coarse
    // clock and a slow machine, yet exclude a timer without a pause.
    EXPECT_GE(first, 900);
    EXPECT_LE(first, 2000);
}

TEST_F(SheetTest, OkRestartsTheCountDownOfARunningCheck)
{
    Settings.POPCHECK = 1;
    Settings.SNIFFPOP = 3000;
    WriteSettings();
    Start();
    // Uses up at least 1000 of the 3000 ms. The old count-down would then end no later than about
    // 2000 ms after OK, below the 2500 demanded here, while a fresh one takes the full 3000.
    Sleep(1000);
    SetCheck(true, "3");
    int next = NextCheckTick(5000);
    EXPECT_GE(next, 2500) << "the old count-down would have ended about a second after OK";
    EXPECT_LE(next, 4000);
}

TEST_F(SheetTest, FirstRunShowsEmptyFieldsThenWritesTheFile)
{
    WriteFileText(directory + "signature.txt", "From the file");
    std::vector<std::string> texts;
    std::vector<bool> ticks;
    // No settings file has been written, so the sheet comes up inside Start. The answer must
    // therefore be in place before that call.
    AnswerSheets([&](HWND sheet) {
        HWND page = CurrentSheetPage(sheet);
        for (int id : {IDC_SETUP_SUBJECT, IDC_SETUP_YOURNAME, IDC_SETUP_YOUREMAIL, IDC_SETUP_SMTPSERVER,
                       IDC_SETUP_POPSERVER, IDC_SETUP_USERNAME, IDC_SETUP_PASSWORD, IDC_SETUP_SIGNATURE,
                       IDC_SETUP_POPPORT, IDC_SETUP_SMTPPORT, IDC_SETUP_SNIFFPOP})
            texts.push_back(ItemText(page, id));
        for (int id : {IDC_SETUP_MINIMIZED, IDC_SETUP_POPCHECK, IDC_SETUP_USEPOPPORT, IDC_SETUP_USESMTPPORT})
            ticks.push_back(IsTicked(page, id));
        SetDlgItemTextA(page, IDC_SETUP_YOURNAME, "First");
        SetDlgItemTextA(page, IDC_SETUP_SNIFFPOP, "30");
        PressSheetButton(sheet, PSBTN_OK);
    });
    Start();

    EXPECT_EQ(SheetsShown, 1);
    // The standard ports of the mode proposed, and a check every five minutes.
    EXPECT_EQ(texts, (std::vector<std::string>{"", "", "", "", "", "", "", "", "110", "25", "300"}));
    EXPECT_EQ(ticks, (std::vector<bool>{false, false, false, false}));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].title, "Create Config File");
    EXPECT_STREQ(Settings.YOURNAME, "First");
    EXPECT_EQ(Settings.SNIFFPOP, 30000);
    EXPECT_EQ(Settings.POPPORT, 110);
    EXPECT_EQ(Settings.SMTPPORT, 25);
    EXPECT_EQ(Settings.NONAG, 1);
    EXPECT_EQ(Ini(), SettingsTextLike(Ini()));
    // The signature is read when the ComposeWindow opens, after the sheet.
    EXPECT_STREQ(SignatureText, "From the file");
    EXPECT_EQ(WindowText(Item(IDC_BODY)), "From the file");
    // The signature edit was empty when OK was pressed, and that must not have emptied the file.
    EXPECT_EQ(SignatureFile(), "From the file");
}

// The key letter of a text: the character after a single "&", or 0; how
// many there are is counted too.
struct Mnemonic {
    char letter;
    int count;
};

// "&&" stands for a plain ampersand and is skipped as a pair: "A && &B" gives the letter b and a
// count of 1. An "&" at the very end has no letter and is ignored. With several keys the last
// letter is kept, and the count tells that there were more.
Mnemonic MnemonicOf(const std::string& text)
{
    Mnemonic m = {0, 0};
    for (size_t i = 0; i + 1 < text.size(); i++) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] == '&') {
            i++;
            continue;
        }
        m.letter = (char)tolower((unsigned char)text[i + 1]);
        m.count++;
    }
    return m;
}

std::string ClassOf(HWND window)
{
    char name[32] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

// A label names the control that follows it, when that takes the keyboard.
bool NamesAnInput(HWND label)
{
    // The next window in the order of the siblings is the control that follows the label in the
    // dialog. A label at the end has none and names nothing.
    HWND next = GetWindow(label, GW_HWNDNEXT);
    std::string kind = next ? ClassOf(next) : "";
    return kind == "Edit" || kind == "ComboBox" || kind == "SysListView32";
}

// Texts shown together, each with whether it must have a key letter: each
// that must has exactly one, and no two share one, so Alt and the letter
// reach the one item.
struct KeyedText {
    std::string text;
    bool needed;
};

// Returns one line for each fault, or an empty string. Letters are compared in lower case. A text
// that needs no key but has one still takes part, since its letter would clash with that of
// another item just the same.
std::string KeyFaults(const std::vector<KeyedText>& texts)
{
    std::string faults;
    std::vector<char> seen;
    for (const KeyedText& t : texts) {
        Mnemonic m = MnemonicOf(t.text);
        if (t.needed && m.count != 1)
            faults += "no single key in \"" + t.text + "\"\n";
        if (m.count == 0)
            continue;
        for (char letter : seen)
            if (letter == m.letter)
                faults += std::string("the key ") + m.letter + " twice, in \"" + t.text + "\"\n";
        seen.push_back(m.letter);
    }
    return faults;
}

// Every button and box of a page, and every label of an input.
std::vector<KeyedText> PageTexts(HWND page)
{
    std::vector<KeyedText> texts;
    for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        std::string kind = ClassOf(c), text = WindowText(c);
        // Every child goes in, also edits with their contents and labels that name no input, but
        // only buttons and input labels must have a key. The values of StartFilled contain no "&",
        // so no edit adds a letter of its own.
        texts.push_back({text, kind == "Button" || (kind == "Static" && !text.empty() && NamesAnInput(c))});
    }
    return texts;
}

TEST_F(SheetTest, EveryPageAndTheMenuGiveEachItemItsOwnKey)
{
    StartFilled();
    std::vector<std::string> faults(SheetPageCount);
    OpenFromMenu([&](HWND sheet) {
        // The pages can be read only while the sheet is open, so the faults are collected by page
        // and checked after Cancel.
        for (int index = 0; index < SheetPageCount; index++)
            faults[index] = KeyFaults(PageTexts(ShowSheetPage(sheet, index)));
        PressSheetButton(sheet, PSBTN_CANCEL);
    });
    for (int index = 0; index < SheetPageCount; index++)
        EXPECT_EQ(faults[index], "") << "page " << index;

    std::vector<KeyedText> items;
    for (int i = 0; i < GetMenuItemCount(PopupMenu); i++) {
        char text[64] = "";
        // A separator has no text, so the call returns 0 for it and it is left out of the count.
        if (GetMenuStringA(PopupMenu, i, text, sizeof text, MF_BYPOSITION))  // not a separator
            items.push_back({text, true});
    }
    EXPECT_EQ(items.size(), 4u) << "About, Properties, POP-header check, Quit";
    EXPECT_EQ(KeyFaults(items), "");
}

}  // namespace
