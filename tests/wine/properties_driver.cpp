/*
 * Runs a test's answer from inside a modal sheet's own message loop. Sending the menu command does
 * not return until the sheet closes, so the answer has to come from a thread timer, which looks
 * for the sheet every 10 ms and hands it over once. AnswerSheets must therefore run before
 * whatever opens the sheet, and its timer goes on until StopAnsweringSheets. The other helpers
 * work the controls by messages and turn the settings text back into values that a test can
 * compare.
 */
#include "tests/wine/properties_driver.h"
#include <commctrl.h>
#include <prsht.h>
#include <wincrypt.h>
#include <string>
#include <vector>
#include "config/settings_file.h"
#include "resources/resource.h"
#include "shell/app.h"

int SheetsShown;

static SheetAnswer Answer;
static UINT_PTR WatchTimer;
static const char AnsweredAt[] = "TvAnsweredAt";
static const DWORD AnswerPatience = 5000;

// Returning FALSE ends the enumeration at the first match. The class "#32770" is that of every
// standard dialog, message boxes included, so the title is needed as well, and a sheet not yet
// visible is left for a later tick.
static BOOL CALLBACK FindSheet(HWND window, LPARAM found)
{
    char name[16], title[32];
    GetClassNameA(window, name, sizeof name);
    GetWindowTextA(window, title, sizeof title);
    if (std::string(name) != "#32770" || std::string(title) != "Properties" || !IsWindowVisible(window))
        return TRUE;
    *(HWND*)found = window;
    return FALSE;
}

static void AnswerSheet(HWND sheet)
{
    HANDLE answered = GetPropA(sheet, AnsweredAt);
    if (answered) {
        // Unsigned subtraction gives the right age even when the tick count has wrapped round to 0
        // in between.
        if (GetTickCount() - (DWORD)(UINT_PTR)answered > AnswerPatience)
            PressSheetButton(sheet, PSBTN_CANCEL);
        return;
    }
    // The mark is set before the answer runs, as a tick that arrives while the answer handles
    // messages would otherwise answer twice. The low bit keeps the value from being 0, which
    // GetPropA returns for a window without the mark.
    SetPropA(sheet, AnsweredAt, (HANDLE)(UINT_PTR)(GetTickCount() | 1));
    SheetsShown++;
    if (Answer)
        Answer(sheet);
    else
        PressSheetButton(sheet, PSBTN_CANCEL);
}

static VOID CALLBACK WatchForSheet(HWND, UINT, UINT_PTR, DWORD)
{
    HWND sheet = NULL;
    EnumThreadWindows(GetCurrentThreadId(), FindSheet, (LPARAM)&sheet);
    if (sheet)
        AnswerSheet(sheet);
}

void AnswerSheets(SheetAnswer answer)
{
    Answer = answer;
    SheetsShown = 0;
    if (!WatchTimer)
        WatchTimer = SetTimer(NULL, 0, 10, WatchForSheet);
}

void StopAnsweringSheets()
{
    KillTimer(NULL, WatchTimer);
    WatchTimer = 0;
    Answer = nullptr;
}

HWND ShowSheetPage(HWND sheet, int index)
{
    SendMessageA(sheet, PSM_SETCURSEL, (WPARAM)index, 0);
    return CurrentSheetPage(sheet);
}

HWND CurrentSheetPage(HWND sheet)
{
    return (HWND)SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
}

void PressSheetButton(HWND sheet, int button)
{
    PostMessageA(sheet, PSM_PRESSBUTTON, (WPARAM)button, 0);
}

void PropertiesTest::OpenFromMenu(SheetAnswer answer)
{
    AnswerSheets(answer);
    SendMessageA(ComposeWindow, WM_COMMAND, IDM_PROPERTIES, 0);
}

std::string ItemText(HWND dialog, int id)
{
    char text[1024];
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

bool IsTicked(HWND dialog, int id)
{
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

void ClickBox(HWND dialog, int id, bool ticked)
{
    // CheckDlgButton changes the box without telling the dialog, so the click notification is sent
    // by hand.
    CheckDlgButton(dialog, id, ticked ? BST_CHECKED : BST_UNCHECKED);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

void ChooseItem(HWND dialog, int id, int index)
{
    SendDlgItemMessageA(dialog, id, CB_SETCURSEL, (WPARAM)index, 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)GetDlgItem(dialog, id));
}

int ChosenItem(HWND dialog, int id)
{
    return (int)SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
}

std::vector<std::string> ItemTexts(HWND dialog, int id)
{
    std::vector<std::string> texts;
    int count = (int)SendDlgItemMessageA(dialog, id, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        char text[64] = "";
        // CB_GETLBTEXT takes no buffer size, so the length is asked first. An item of 64
        // characters or more comes back as an empty string.
        if (SendDlgItemMessageA(dialog, id, CB_GETLBTEXTLEN, (WPARAM)i, 0) < (LRESULT)sizeof text)
            SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, (WPARAM)i, (LPARAM)text);
        texts.push_back(text);
    }
    return texts;
}

std::vector<std::vector<std::string>> ListRows(HWND dialog, int id)
{
    HWND list = GetDlgItem(dialog, id);
    HWND header = (HWND)SendMessageA(list, LVM_GETHEADER, 0, 0);
    int columns = (int)SendMessageA(header, HDM_GETITEMCOUNT, 0, 0);
    int count = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    std::vector<std::vector<std::string>> rows(count);
    for (int row = 0; row < count; row++) {
        for (int column = 0; column < columns; column++) {
            char text[256] = "";
            LVITEMA cell = {};
            cell.iSubItem = column;
            cell.pszText = text;
            cell.cchTextMax = sizeof text;
            SendMessageA(list, LVM_GETITEMTEXTA, (WPARAM)row, (LPARAM)&cell);
            rows[row].push_back(text);
        }
    }
    return rows;
}

void ChooseRow(HWND dialog, int id, int row)
{
    HWND list = GetDlgItem(dialog, id);
    LVITEMA state = {};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = 0;
    // Index -1 addresses all rows, so an earlier choice is cleared before the new one is made.
    SendMessageA(list, LVM_SETITEMSTATE, (WPARAM)-1, (LPARAM)&state);
    if (row < 0)
        return;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, (WPARAM)row, (LPARAM)&state);
}

std::string KeyValue(const std::string& ini, const std::string& key)
{
    // The line break in front keeps a key from matching the tail of a longer one; a key on the
    // very first line is therefore not found. The value starts after the two break characters, the
    // key and "=": for POPPASSWORD that is 11 + 3 = 14 characters on. Without a closing line break
    // the value runs to the end of the text.
    size_t at = ini.find("\r\n" + key + "=");
    if (at == std::string::npos)
        return "<no " + key + ">";
    at += key.size() + 3;
    return ini.substr(at, ini.find("\r\n", at) - at);
}

std::string Unprotected(const std::string& text)
{
    DWORD size = 0;
    // The first call, without a buffer, checks the text and gives the size to allocate.
    if (!CryptStringToBinaryA(text.c_str(), (DWORD)text.size(), CRYPT_STRING_BASE64, NULL, &size, NULL, NULL))
        return "<not base64>";
    std::vector<BYTE> bytes(size);
    CryptStringToBinaryA(text.c_str(), (DWORD)text.size(), CRYPT_STRING_BASE64, bytes.data(), &size, NULL, NULL);
    DATA_BLOB sealed = {size, bytes.data()}, clear = {};
    if (!CryptUnprotectData(&sealed, NULL, NULL, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &clear))
        return "<cannot be opened>";
    std::string result((const char*)clear.pbData, clear.cbData);
    LocalFree(clear.pbData);
    return result;
}

std::string SettingsTextLike(const std::string& ini)
{
    ProtectedPasswords stored = {KeyValue(ini, "POPPASSWORD"), KeyValue(ini, "SMTPPASSWORD")};
    // An empty stored form is passed on unopened. A missing key arrives as "<no KEY>", which does
    // not decode, so the comparison fails.
    if (!stored.pop.empty()) {
        EXPECT_EQ(Unprotected(stored.pop), Settings.PASSWORD);
    }
    if (!stored.smtp.empty()) {
        EXPECT_EQ(Unprotected(stored.smtp), Settings.SMTPPASSWORD);
    }
    return WriteSettingsText(Settings, RecipientBook, stored);
}
