#include "pop/header_list_window.h"
#include <cwchar>
#include "compose/colours.h"
#include "compose/compose_window.h"
#include "compose/list_view.h"
#include "config/settings.h"
#include "pop/pop_client.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "shell/message_box.h"
#include "smtp/smtp_client.h"

static ListRecordTable HeaderRecords;
static HWND HeaderList;
static DialogBrushes HeaderListBrushes;
static DialogBrushes WarningBrushes;

// Rows come in far faster than the list can repaint itself for each one:
// while they arrive it is redrawn on a timer.
enum { ListRefreshTimer = 36, ListRefreshMs = 500 };
static int RowsHeldBack;

static const unsigned ListColourAnswers = AnswerListBox | AnswerDialog | AnswerStatic | AnswerScrollBar;

HWND HeaderListView()
{
    return HeaderList;
}

// --- The listing's share -------------------------------------------------------

void ResetListing()
{
    PopState.stopRequested = 0;
    PopState.deleteMode = 0;
    FreeListRecords(HeaderList);
    PopState.listingMode = 1;
    PopState.retrieving = 0;
}

static void HoldBackRows()
{
    if (RowsHeldBack || !HeaderList)
        return;
    RowsHeldBack = 1;
    SendMessageA(HeaderList, WM_SETREDRAW, FALSE, 0);
    SetTimer(HeaderListWindow, ListRefreshTimer, ListRefreshMs, NULL);
}

void ShowListedRows()
{
    if (!RowsHeldBack)
        return;
    RowsHeldBack = 0;
    KillTimer(HeaderListWindow, ListRefreshTimer);
    SendMessageA(HeaderList, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(HeaderList, NULL, TRUE);
}

// The sender and subject of the header block just read, as rows hold them.
static wchar_t ListedFrom[HeaderTextSize], ListedSubject[HeaderTextSize];

static void WidenHeaders()
{
    WidenText(PopState.header.currentFrom, CP_UTF8, ListedFrom, HeaderTextSize);
    WidenText(PopState.header.currentSubject, CP_UTF8, ListedSubject, HeaderTextSize);
}

void ListCurrentMessage()
{
    HoldBackRows();
    WidenHeaders();
    InsertListRow(HeaderList, ListedFrom, ListedSubject, PopState.currentMessage, PopState.header.multipartSeen != 0);
    PopState.header.multipartSeen = 0;
}

bool RowShowsHeaders(const ListRowRecord* record)
{
    WidenHeaders();
    return wcscmp(ListedFrom, record->text) == 0 && wcscmp(ListedSubject, record->subText) == 0;
}

// --- Opening ---------------------------------------------------------------------

void EnableHeaderListButton(int id, bool enable)
{
    if (IsWindow(HeaderListWindow))
        EnableListDialogButton(HeaderListWindow, HeaderList, id, enable);
}

static void ShowStatusText(HWND dialog, const char* text)
{
    SetDlgItemTextA(dialog, IDC_HDR_STATUS, text);
}

// The list fills the window above the buttons.
static void CreateHeaderList(HWND dialog)
{
    RECT window, ok;
    GetWindowRect(dialog, &window);
    GetWindowRect(GetDlgItem(dialog, IDC_HDR_OK), &ok);
    int width = window.right - window.left - 14;
    int height = ok.top - window.top - 16 - GetSystemMetrics(SM_CYHSCROLL);
    char from[16] = "", subject[16] = "";
    LoadStringA(AppInstance, IDS_FROM, from, sizeof from);
    LoadStringA(AppInstance, IDS_SUBJECT, subject, sizeof subject);
    HeaderList = CreateListView(dialog, HeaderRecords, from, subject, "mID", 4, 4, width, height);
    if (!HeaderList)
        ShowMessageBox(NULL, "Listview not created!", NULL, MB_OK);
}

static void OnHeaderListInit(HWND dialog)
{
    ResetListing();
    if (Settings.POPCHECK)
        KillTimer(ComposeWindow, CheckTimer);
    HeaderListWindow = dialog;
    EnableHeaderListButton(IDC_HDR_OK, false);
    EnableHeaderListButton(IDC_HDR_STOP, true);
    EnableHeaderListButton(IDC_HDR_DELETE, false);
    CoverWindow(dialog, ComposeWindow, TRUE);
    CreateDialogBrushes(HeaderListBrushes);
    CreateHeaderList(dialog);
    UpdateCommandStates();
    if (PopBusy)
        ShowStatusText(dialog, "Wait!!!");
    StartPopCheck();
}

// --- The buttons -----------------------------------------------------------------

static void CloseHeaderList(HWND dialog)
{
    PopState.deleteMode = 0;
    PopState.checkedRecord = nullptr;  // a check under way finds no row
    FreeListRecords(HeaderList);
    DeleteDialogBrushes(HeaderListBrushes);
    PopState.listingMode = 0;
    RestartCheckTimer(ComposeWindow);
    DestroyWindow(dialog);
    UpdateCommandStates();
    if (HiddenToTray)
        ShowWindow(ComposeWindow, SW_HIDE);
}

// The listing goes on to its QUIT; a send in progress ends at its next reply.
static void StopListing(HWND dialog)
{
    PopState.stopRequested = 1;
    PopBusy = 0;
    PopState.deleteMode = 0;
    StopSmtpForHeaderList(ComposeWindow);
    ShowStatusText(dialog, "Done");
    EnableHeaderListButton(IDC_HDR_OK, true);
    EnableHeaderListButton(IDC_HDR_STOP, false);
}

void DeleteSelected()
{
    if (!HeaderList || ListView_GetNextItem(HeaderList, -1, LVNI_SELECTED) < 0)
        return;
    EnableHeaderListButton(IDC_HDR_DELETE, false);
    PopState.deleteMode = 1;
    StartPopCheck();
}

static bool WarningAllowsDeleting()
{
    if (!Settings.NONAG)
        return true;
    return DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(IDD_DELETE_WARNING), ComposeWindow,
                           DeleteWarningDialogProc, 0) == 1;
}

// Whatever the answer, the keyboard comes back to the list: the system gives
// it to the warning's owner, the ComposeWindow, which lies underneath.
static void OnDeleteClicked(HWND dialog)
{
    if (WarningAllowsDeleting())
        DeleteSelected();
    if (IsWindow(dialog))  // an ended listing gives OK back while the warning is open
        BringListDialogForward(dialog, HeaderList);
}

// Escape leaves the window whatever it is doing: a listing still under way
// is stopped first, as with STOP and then OK.
static void OnHeaderListEscape(HWND dialog)
{
    if (IsWindowEnabled(GetDlgItem(dialog, IDC_HDR_STOP)))
        StopListing(dialog);
    CloseHeaderList(dialog);
}

static void OnHeaderListCommand(HWND dialog, int command)
{
    switch (command) {
    case IDC_HDR_OK:
        CloseHeaderList(dialog);
        break;
    case IDC_HDR_STOP:
        StopListing(dialog);
        break;
    case IDC_HDR_DELETE:
        OnDeleteClicked(dialog);
        break;
    case IDCANCEL:
        OnHeaderListEscape(dialog);
        break;
    }
}

// --- Other messages --------------------------------------------------------------

static void OnHeaderListNotify(HWND dialog, const NMHDR* header)
{
    if (!HeaderList || header->hwndFrom != HeaderList)
        return;
    if (header->code == LVN_COLUMNCLICK)
        OnListColumnClick((const NMLISTVIEW*)header);
    else if (header->code == LVN_ITEMCHANGED)
        OnListItemChanged(dialog, (const NMLISTVIEW*)header);
}

// The two windows stay stacked; the moves of the window's own creation,
// before it covers the ComposeWindow, are not followed.
static void OnHeaderListMoved(HWND dialog)
{
    if (dialog == HeaderListWindow)
        DragComposeWindow(dialog);
}

static BOOL OnHeaderListSysCommand(HWND dialog, WPARAM command)
{
    if ((command & 0xFFF0) != SC_MINIMIZE)
        return FALSE;
    ShowWindow(ComposeWindow, SW_HIDE);
    ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

// Also reached when the program ends with the window open.
static void OnHeaderListDestroyed(HWND dialog)
{
    ShowListedRows();
    FreeListRecords(HeaderList);
    DeleteDialogBrushes(HeaderListBrushes);
    HeaderList = NULL;
    if (HeaderListWindow == dialog)
        HeaderListWindow = NULL;
}

INT_PTR CALLBACK HeaderListWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnHeaderListInit(dialog);
        return TRUE;
    case WM_COMMAND:
        OnHeaderListCommand(dialog, LOWORD(wParam));
        return TRUE;
    case WM_NOTIFY:
        OnHeaderListNotify(dialog, (const NMHDR*)lParam);
        return FALSE;
    case WM_MOVE:
        OnHeaderListMoved(dialog);
        return FALSE;
    case WM_CLOSE:
        QuitFromDialog();
        return TRUE;
    case WM_SYSCOMMAND:
        return OnHeaderListSysCommand(dialog, wParam);
    case WM_DESTROY:
        OnHeaderListDestroyed(dialog);
        return FALSE;
    case WM_TIMER:
        if (wParam == ListRefreshTimer)
            ShowListedRows();
        return TRUE;
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORSCROLLBAR:
        return AnswerDialogColour(HeaderListBrushes, ListColourAnswers, message, (HDC)wParam);
    }
    return FALSE;
}

// --- The warning -------------------------------------------------------------------

// The warning is modal to the ComposeWindow only, so the header list's own
// buttons are held meanwhile.
static void HoldHeaderListButtons(bool hold)
{
    EnableHeaderListButton(IDC_HDR_OK, !hold);
    EnableHeaderListButton(IDC_HDR_DELETE, !hold);
}

static void EndWarning(HWND dialog, int answer)
{
    DeleteDialogBrushes(WarningBrushes);
    HoldHeaderListButtons(false);
    EndDialog(dialog, answer);
}

// The box takes effect at each click, whichever button closes the warning.
static void OnDontShowClicked(HWND dialog)
{
    Settings.NONAG = IsDlgButtonChecked(dialog, IDC_WARNING_DONT_SHOW) == BST_CHECKED ? 0 : 1;
}

static void OnWarningCommand(HWND dialog, int command)
{
    switch (command) {
    case IDC_WARNING_YES:
        EndWarning(dialog, 1);
        break;
    case IDC_WARNING_NO:
        EndWarning(dialog, 0);
        break;
    case IDC_WARNING_DONT_SHOW:
        OnDontShowClicked(dialog);
        break;
    }
}

INT_PTR CALLBACK DeleteWarningDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        CreateDialogBrushes(WarningBrushes);
        HoldHeaderListButtons(true);
        // The keyboard starts on the default button, No: Space and Enter
        // alike answer No, and only a deliberate Yes deletes.
        SetFocus(GetDlgItem(dialog, IDC_WARNING_NO));
        return FALSE;
    case WM_COMMAND:
        OnWarningCommand(dialog, LOWORD(wParam));
        return TRUE;
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORSCROLLBAR:
        return AnswerDialogColour(WarningBrushes, ListColourAnswers, message, (HDC)wParam);
    }
    return FALSE;
}
