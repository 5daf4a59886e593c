#include "compose/compose_window.h"
#include <commctrl.h>
#include <shellapi.h>
#include <cstdlib>
#include <cstring>
#include "compose/about_dialog.h"
#include "compose/attach_dialog.h"
#include "compose/attachment_list.h"
#include "compose/colours.h"
#include "compose/draft.h"
#include "compose/window_position.h"
#include "compose/status_bar.h"
#include "config/properties_sheet.h"
#include "config/settings.h"
#include "config/settings_store.h"
#include "config/signature.h"
#include "pop/header_list_window.h"
#include "pop/pop_client.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "shell/message_box.h"
#include "shell/tray.h"
#include "smtp/smtp_client.h"

HMENU PopupMenu;
int AllSelected;
int AttachmentsOffered;
int PropertiesOpen;

static HMENU MenuResource;
static DialogBrushes ComposeBrushes;

static const unsigned ComposeColourAnswers = AnswerEdit | AnswerDialog | AnswerStatic | AnswerScrollBar;

static HWND RecipientBox(HWND window, int slot)
{
    return GetDlgItem(window, IDC_RECIPIENT_FIRST + slot);
}

// The one place that decides what the user may start: nothing that could
// cut a running send short, and none of the popup's windows while another
// of them is open.
void UpdateCommandStates()
{
    HWND window = ComposeWindow;
    if (!IsWindow(window))
        return;  // the first run's sheet: nothing to enable yet
    bool sending = SendIdle == 0;
    EnableWindow(GetDlgItem(window, IDC_SEND), !sending);
    EnableWindow(GetDlgItem(window, IDC_ATTACH_FILE), !sending);
    EnableWindow(GetDlgItem(window, IDC_SELECT_ALL), !sending);
    EnableWindow(GetDlgItem(window, IDC_ATTACH_INDICATOR), !sending && AttachmentsOffered);
    for (int slot = 0; slot < RecipientSlotCount; slot++)
        EnableWindow(RecipientBox(window, slot), !sending && RecipientBook[slot].name[0] != 0);
    bool windowOpen = IsWindow(AboutDialog) || IsWindow(AttachDialog) || IsWindow(HeaderListWindow) || PropertiesOpen;
    UINT state = MF_BYCOMMAND | (sending || windowOpen ? MF_GRAYED : MF_ENABLED);
    EnableMenuItem(PopupMenu, IDM_ABOUT, state);
    EnableMenuItem(PopupMenu, IDM_HEADER_CHECK, state);
    EnableMenuItem(PopupMenu, IDM_PROPERTIES, state);
}

void SetAttachmentIndicator(HWND window, bool offered, bool checked)
{
    AttachmentsOffered = offered;
    CheckDlgButton(window, IDC_ATTACH_INDICATOR, checked ? BST_CHECKED : BST_UNCHECKED);
    UpdateCommandStates();
}

// A check at least every second: a shorter period, even from a hand-edited
// file, would log in back to back.
void RestartCheckTimer(HWND window)
{
    if (Settings.POPCHECK)
        SetTimer(window, CheckTimer, Settings.SNIFFPOP < 1000 ? 1000 : (UINT)Settings.SNIFFPOP, NULL);
}

void ShowRecipientNames(HWND window)
{
    for (int slot = 0; slot < RecipientSlotCount; slot++)
        SetWindowTextA(RecipientBox(window, slot), RecipientBook[slot].name);
    UpdateCommandStates();
}

void ClearRecipientChecks(HWND window)
{
    for (int slot = 0; slot < RecipientSlotCount; slot++)
        CheckDlgButton(window, IDC_RECIPIENT_FIRST + slot, BST_UNCHECKED);
    AllSelected = 0;
    SetDlgItemTextA(window, IDC_SELECT_ALL, "S&elect All");
}

void ToggleSelectAll(HWND window)
{
    if (AllSelected) {
        ClearRecipientChecks(window);
        return;
    }
    for (int slot = 0; slot < RecipientSlotCount; slot++)
        CheckDlgButton(window, IDC_RECIPIENT_FIRST + slot,
                       IsWindowEnabled(RecipientBox(window, slot)) ? BST_CHECKED : BST_UNCHECKED);
    AllSelected = 1;
    SetDlgItemTextA(window, IDC_SELECT_ALL, "D&eSelect All");
}

void UpdateBccState(HWND window)
{
    int recipients = SendDlgItemMessageA(window, IDC_RECIPIENT_EDIT, EM_LINELENGTH, 0, 0) > 0 ? 1 : 0;
    for (int slot = 0; slot < RecipientSlotCount; slot++)
        if (IsDlgButtonChecked(window, IDC_RECIPIENT_FIRST + slot) == BST_CHECKED)
            recipients++;
    HWND bcc = GetDlgItem(window, IDC_BCC);
    if (recipients < 2) {
        EnableWindow(bcc, FALSE);
        CheckDlgButton(window, IDC_BCC, BST_UNCHECKED);
    } else {
        EnableWindow(bcc, TRUE);
    }
}

void ResetComposeWindow(HWND window)
{
    SetDlgItemTextA(window, IDC_RECIPIENT_EDIT, "");
    SetDlgItemTextA(window, IDC_BODY, SignatureText);
    SetDlgItemTextA(window, IDC_SUBJECT, Settings.SUBJECT);
    // Files added while the mail went out stay for the next one.
    bool left = AttachmentList.count > 0;
    SetAttachmentIndicator(window, left, left);
    CheckDlgButton(window, IDC_BCC, BST_UNCHECKED);
    EnableWindow(GetDlgItem(window, IDC_BCC), FALSE);
    SetSendBusy(false);
    ClearRecipientChecks(window);
    SetFocus(GetDlgItem(window, IDC_BODY));
    RestartCheckTimer(window);
    ShowStatus(" ", 0);
}

// The hide is posted, so it also wins over the dialog manager's own showing
// of a window that is still being created (Wine runs ShowWindowAsync at
// once for the window's own thread).
static void HideToTray(HWND window)
{
    HiddenToTray = 1;
    PostMessageA(window, WM_HIDE_TO_TRAY, 0, 0);
}

// A first start has no position of its own yet: the window comes up in the
// middle of the work area, clear of any task bar, and the new file has
// that place before the window shows.
static void PlaceComposeWindow(HWND window, bool firstStart)
{
    RECT outer;
    GetWindowRect(window, &outer);
    int width = outer.right - outer.left, height = outer.bottom - outer.top;
    if (firstStart) {
        POINT corner = CentredOnWorkArea(width, height);
        Settings.WINPOSX = corner.x;
        Settings.WINPOSY = corner.y;
        SaveSettings();
    }
    int screenWidth = GetSystemMetrics(SM_CXFULLSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYFULLSCREEN);
    if (Settings.WINPOSX > screenWidth)
        Settings.WINPOSX = screenWidth - 300;
    if (Settings.WINPOSY > screenHeight)
        Settings.WINPOSY = screenHeight - 350;
    BringOntoMonitor(width, height);
    if (!MoveWindow(window, Settings.WINPOSX, Settings.WINPOSY, width, height, TRUE))
        ShowMessageBox(window, "Can't Move Window", "Move error", MB_OK | MB_ICONWARNING);
}

static BOOL OnComposeInit(HWND window, bool firstStart)
{
    ComposeWindow = window;
    ReadSignature(window);
    SetDlgItemTextA(window, IDC_BODY, SignatureText);
    RECT body;
    GetWindowRect(GetDlgItem(window, IDC_BODY), &body);
    BodyWidth = body.right - body.left;
    BodyHeight = body.bottom - body.top;
    SendDlgItemMessageA(window, IDC_BODY, EM_LIMITTEXT, 3000, 0);
    LimitEditToBuffer(window, IDC_SUBJECT, SubjectSize);
    LimitEditToEntry(window, IDC_RECIPIENT_EDIT);
    InitCommonControls();

    ProgressWidth = 0;
    StatusText[0] = 0;
    PlaceComposeWindow(window, firstStart);
    InitStatusBar(window);

    ShowRecipientNames(window);
    SetDlgItemTextA(window, IDC_SUBJECT, Settings.SUBJECT);
    SetWindowTextA(window, ProgramTitle);
    PopBusy = 0;

    DragAcceptFiles(window, TRUE);
    SetClassLongPtrA(window, GCLP_HICON, (LONG_PTR)LoadIconA(AppInstance, MAKEINTRESOURCEA(IDI_PROGRAM)));
    MenuResource = LoadMenuA(AppInstance, MAKEINTRESOURCEA(IDR_POPUP_MENU));
    PopupMenu = GetSubMenu(MenuResource, 0);
    RestartCheckTimer(window);
    if (Settings.MINIMIZED == 1)
        HideToTray(window);
    SetAttachmentIndicator(window, AttachmentList.count > 0, AttachmentList.count > 0);
    EnableWindow(GetDlgItem(window, IDC_BCC), FALSE);
    bool restored = RestoreUnsentMail(window);
    AddTrayIcon(window);

    if (!restored)
        SetFocus(GetDlgItem(window, IDC_BODY));
    SetDialogColours();
    CreateDialogBrushes(ComposeBrushes);
    // A mail put back keeps the keyboard where it goes on; a fresh one
    // gets the dialog manager's choice.
    return restored ? FALSE : TRUE;
}

static void ShutDown(HWND window)
{
    if (Settings.POPCHECK)
        KillTimer(window, CheckTimer);
    SetForegroundWindow(window);
    StoreComposePosition();
    SaveSettings();
    KeepUnsentMail(window);
    DeleteDialogBrushes(ComposeBrushes);
    FreeStatusBar();
    DestroyMenu(MenuResource);
    PopupMenu = NULL;
    DestroyWindow(window);
    RemoveTrayIcon();
    PostQuitMessage(0);
}

static void BringForward(HWND window)
{
    ShowWindow(window, SW_SHOWDEFAULT);
    SetForegroundWindow(window);
}

static void FocusBody(HWND window)
{
    SetFocus(GetDlgItem(window, IDC_BODY));
}

// The windows that lie over the ComposeWindow stay over it when it comes
// forward, and keep the keyboard: under them it would take Escape as Quit.
static void RaiseCoveringWindows()
{
    if (IsWindow(PropertiesSheet))
        SetForegroundWindow(PropertiesSheet);
    if (IsWindow(AboutDialog))
        BringForward(AboutDialog);
    BringAttachDialogForward();
    // A minimised header list comes back too.
    if (IsWindow(HeaderListWindow))
        BringForward(HeaderListWindow);
}

static bool ItemHolds(HWND window, int id, const char* text)
{
    size_t length = strlen(text);
    return ControlText(window, id, length + 1) == text;
}

// The mail being written stays through the sheet: only a subject or body
// that still holds its old default takes the new one. The sheet is owned
// by this window, so nothing can be typed here while it is open.
static void OpenPropertiesSheet(HWND window)
{
    bool subjectUnchanged = ItemHolds(window, IDC_SUBJECT, Settings.SUBJECT);
    bool bodyUnchanged = ItemHolds(window, IDC_BODY, SignatureText);
    HWND focus = GetFocus();
    ShowPropertiesSheet(window, SetupPageIndex, 0);
    SaveSettings();
    ShowRecipientNames(window);
    if (subjectUnchanged)
        SetDlgItemTextA(window, IDC_SUBJECT, Settings.SUBJECT);
    if (bodyUnchanged)
        SetDlgItemTextA(window, IDC_BODY, SignatureText);
    if (IsChild(window, focus))
        SetFocus(focus);
    else
        FocusBody(window);
    RaiseCoveringWindows();  // an Attach dialog opened while the sheet ran
}

// One Attach dialog at a time: a second would take over the rows and
// brushes of the first.
static void OpenAttachDialog(HWND window)
{
    if (IsWindow(AttachDialog))
        BringAttachDialogForward();
    else
        CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(IDD_ATTACH), window, AttachDialogProc, 0);
}

// Returns TRUE only for the cancel command, which destroys the window.
static BOOL OnComposeCommand(HWND window, int command, int notification)
{
    if (command == IDC_BODY && notification == EN_MAXTEXT)
        ShowMessageBox(window,
                       "Textwindow can't contain more than 3000 characters.\r\n Save it as a document and then "
                       "attach it.",
                       "Textlimit reached", MB_OK | MB_ICONWARNING);
    if (command >= IDC_RECIPIENT_FIRST && command < IDC_RECIPIENT_FIRST + RecipientSlotCount) {
        UpdateBccState(window);
        FocusBody(window);
        return FALSE;
    }
    switch (command) {
    case IDCANCEL:
        ShutDown(window);
        return TRUE;
    case IDC_SELECT_ALL:
        ToggleSelectAll(window);
        UpdateBccState(window);
        FocusBody(window);
        break;
    case IDC_RECIPIENT_EDIT:
        UpdateBccState(window);
        break;
    case IDC_SEND:
        StartSend(window);
        break;
    case IDC_ATTACH_FILE:
        OpenAttachDialog(window);
        break;
    case IDM_ABOUT:
        BringForward(window);
        CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(IDD_ABOUT), window, AboutDialogProc, 0);
        break;
    case IDM_HEADER_CHECK:
        BringForward(window);
        CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(IDD_HEADER_LIST), window, HeaderListWindowProc, 0);
        break;
    case IDM_PROPERTIES:
        OpenPropertiesSheet(window);
        break;
    case IDM_QUIT:
        SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
        break;
    }
    return FALSE;
}

static void TrackPopupAt(HWND window, int x, int y, UINT flags)
{
    SetForegroundWindow(window);
    TrackPopupMenu(PopupMenu, flags, x, y, 0, window, NULL);
    PostMessageA(window, WM_NULL, 0, 0);
}

static void OnTrayNotify(HWND window, WPARAM icon, LPARAM mouse)
{
    POINT cursor;
    if (mouse == WM_LBUTTONDOWN && icon == 1) {
        BringForward(window);
        HiddenToTray = 0;
        RaiseCoveringWindows();
    } else if (mouse == WM_RBUTTONDOWN && IsWindow(PropertiesSheet)) {
        // The sheet waits for an answer: its window comes forward, not a
        // menu whose Quit would end the program under it.
        SetForegroundWindow(PropertiesSheet);
    } else if (mouse == WM_RBUTTONDOWN) {
        GetCursorPos(&cursor);
        TrackPopupAt(window, cursor.x, GetSystemMetrics(SM_CYSCREEN), TPM_BOTTOMALIGN | TPM_RIGHTBUTTON);
    }
}

// A check asked for while a listing ran is taken up at the next tick.
static void OnCheckTimer()
{
    StartPopCheck();
    if (CheckPending)
        StartPopCheck();
    CheckPending = 0;
}

static void OnRightButton(HWND window)
{
    POINT cursor;
    GetCursorPos(&cursor);
    TrackPopupAt(window, cursor.x, cursor.y, TPM_RIGHTBUTTON);
}

static void TellRefusedPath(HWND owner, const char* path)
{
    char text[400];
    wsprintfA(text, "Can't attach a path of more than 255 characters:\r\n%.200s...", path);
    ShowMessageBox(owner, text, "Sorry!", MB_OK | MB_ICONWARNING);
}

static void OnDropFiles(HWND window, HDROP drop)
{
    UINT dropped = DragQueryFileA(drop, 0xFFFFFFFF, NULL, 0);
    for (UINT i = 0; i < dropped; i++) {
        if (AttachmentList.count >= AttachmentMax) {
            ShowMessageBox(window, "Can't attach more than 30 files.", "Sorry!", MB_OK);
            break;
        }
        // A path cut to fit the entry would name another file.
        char path[MAX_PATH * 2];
        UINT length = DragQueryFileA(drop, i, path, sizeof path);
        if (length >= AttachmentPathSize) {
            TellRefusedPath(window, path);
            continue;
        }
        if (AppendAttachment(path))
            AddAttachmentRowsFrom(AttachmentList.count - 1);
    }
    DragFinish(drop);
    SetAttachmentIndicator(window, true, true);
}

static BOOL OnCopyData(HWND window, const COPYDATASTRUCT* data)
{
    char* text = (char*)malloc(data->cbData + 1);
    if (text) {
        memcpy(text, data->lpData, data->cbData);
        text[data->cbData] = 0;
        AddFilesFromText(text);
        free(text);
    }
    SetWindowLongPtrA(window, DWLP_MSGRESULT, TRUE);
    return TRUE;
}

static BOOL OnMinimise(HWND window, WPARAM command)
{
    if (command == SC_MINIMIZE)
        HideToTray(window);
    return FALSE;
}

INT_PTR CALLBACK ComposeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnComposeInit(window, lParam != 0);  // the MainWindow says whether this is a first start
    case WM_COMMAND:
        return OnComposeCommand(window, LOWORD(wParam), HIWORD(wParam));
    case WM_SYSCOMMAND:
        return OnMinimise(window, wParam);
    case WM_ENDSESSION:
        // Logging off or shutting down ends the program as Quit does.
        if (wParam)
            ShutDown(window);
        return FALSE;
    case WM_HIDE_TO_TRAY:
        ShowWindow(window, SW_HIDE);
        return FALSE;
    case WM_TIMER:
        if (wParam == CheckTimer)
            OnCheckTimer();
        else if (wParam == SmtpSilenceTimer)
            OnSmtpSilence(window);
        else if (wParam == StatusRedrawTimer)
            OnStatusRedrawTimer();
        return FALSE;
    case WM_MOVE:
        if (IsWindow(MainWindow))
            CoverWindow(MainWindow, window, FALSE);
        return FALSE;
    case WM_COPYDATA:
        return OnCopyData(window, (const COPYDATASTRUCT*)lParam);
    case WM_DROPFILES:
        OnDropFiles(window, (HDROP)wParam);
        return FALSE;
    case WM_RBUTTONDOWN:
        OnRightButton(window);
        return FALSE;
    case WM_TRAY_NOTIFY:
        OnTrayNotify(window, wParam, lParam);
        return FALSE;
    case WM_SMTP_RESOLVED:
        return OnSmtpLookupMessage(window, wParam, lParam);
    case WM_SMTP_SOCKET:
        OnSmtpSocket(window, (SOCKET)wParam, lParam);
        return FALSE;
    case WM_DRAWITEM:
        if (wParam == IDC_STATUS_BAR)
            DrawStatusPart((const DRAWITEMSTRUCT*)lParam);
        return FALSE;
    case WM_NOTIFY:
        OnStatusNotify(window, (const NMHDR*)lParam);
        return FALSE;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORSCROLLBAR:
        return AnswerDialogColour(ComposeBrushes, ComposeColourAnswers, message, (HDC)wParam);
    }
    return FALSE;
}
