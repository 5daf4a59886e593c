/*
 * Runs the process from the single-instance test to the end of the message loop. A second start
 * hands its arguments to the window of the first and leaves; the first start fills the attachment
 * list, then creates the main window, which opens the compose dialog while handling its own
 * creation. From then on the main window receives the timers, the POP3 look-up and socket messages
 * and the accelerator commands, and passes them on. The window handles are shared globals, tested
 * with IsWindow in many places before use because a dialog may not be open.
 */
#include "shell/app.h"
#include <cstdio>
#include <cstring>
#include "compose/attach_dialog.h"
#include "compose/attachment_list.h"
#include "compose/compose_window.h"
#include "config/settings.h"
#include "config/settings_store.h"
#include "net/server_certificate.h"
#include "net/socket_utils.h"
#include "pop/pop_client.h"
#include "resources/resource.h"
#include "shell/command_line.h"
#include "shell/message_box.h"
#include "shell/program_files.h"
#include "shell/tray.h"

const char ProgramTitle[] = "Tolvane 1.1";

HINSTANCE AppInstance;
HWND MainWindow;
HWND ComposeWindow;
HWND AttachDialog;
HWND HeaderListWindow;
HWND AboutDialog;
HWND PropertiesSheet;
HACCEL Accelerators;

char ProgramDirectory[256];
int CommandLineParsed;
int RecipientsHidden;
// The size ToggleRecipientBoxes gives the body again when the recipient boxes come back.
int BodyWidth;
int BodyHeight;

int PopBusy;
int CheckPending;
int HiddenToTray;

static const char MainWindowClass[] = "Tolvane";

void CoverWindow(HWND window, HWND target, BOOL repaint)
{
    // These are screen coordinates, which MoveWindow takes as they are only for a top-level
    // window.
    RECT outer;
    GetWindowRect(target, &outer);
    MoveWindow(window, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top, repaint);
}

// Typing and pasting stop where the field that stores the text ends, so
// nothing the user sees is cut when it is read.
void LimitEditToBuffer(HWND dialog, int id, size_t bufferSize)
{
    SendDlgItemMessageA(dialog, id, EM_LIMITTEXT, (WPARAM)(bufferSize - 1), 0);
}

std::string ControlText(HWND dialog, int id, size_t max)
{
    HWND item = GetDlgItem(dialog, id);
    size_t length = (size_t)GetWindowTextLengthA(item);
    std::string text(length < max ? length : max, '\0');
    // Windows may report a length above the real one, so the string is cut to the count actually
    // copied. The + 1 makes room for the terminator; an empty or missing control gives an empty
    // string.
    if (!text.empty())
        text.resize((size_t)GetWindowTextA(item, &text[0], (int)text.size() + 1));
    return text;
}

void LimitEditToEntry(HWND dialog, int id)
{
    SendDlgItemMessageA(dialog, id, EM_LIMITTEXT, (WPARAM)EntryTextLimit, 0);
}

bool EntryTooLong(HWND dialog, int id)
{
    return GetWindowTextLengthA(GetDlgItem(dialog, id)) > SettingsTextSize - 1;
}

void DragComposeWindow(HWND dialog)
{
    if (IsWindow(ComposeWindow))
        CoverWindow(ComposeWindow, dialog, TRUE);
}

void QuitFromDialog()
{
    // Sent, not posted: the call returns only after the compose window has handled the command.
    SendMessageA(ComposeWindow, WM_COMMAND, IDCANCEL, 0);
}

void AddFilesFromText(const char* text)
{
    char modulePath[MAX_PATH];
    if (!GetModuleFileNameA(NULL, modulePath, sizeof modulePath))
        modulePath[0] = 0;
    // The first text is the full command line with the program path in front, every later one only
    // arguments. The flag is therefore set after the scan, which still needs its old value.
    CommandLineScan scan = ScanCommandLine(text, !CommandLineParsed, modulePath, ProgramDirectory);
    CommandLineParsed = 1;
    AddAttachmentRowsFrom(scan.firstNew);
    // At start-up this runs before the compose window exists. A refused path is then reported in a
    // box without an owner, and the function ends before it touches the indicator.
    bool composeLive = IsWindow(ComposeWindow);
    if (scan.refusedLong) {
        char message[200];
        snprintf(message, sizeof message, "Can't attach a path of more than 255 characters:\r\n%s...",
                 scan.firstRefused);
        ShowMessageBox(composeLive ? ComposeWindow : NULL, message, "Sorry!", MB_OK | MB_ICONWARNING);
    }
    if (!composeLive)
        return;
    if (scan.listFull)
        ShowMessageBox(NULL, "Can't attach more than 30 files.", "Sorry!", MB_OK);
    SetAttachmentIndicator(ComposeWindow, true, true);
}

void ToggleRecipientBoxes()
{
    HWND body = GetDlgItem(ComposeWindow, IDC_BODY);
    RECT bodyRect, recipientRect;
    GetWindowRect(body, &bodyRect);
    GetWindowRect(GetDlgItem(ComposeWindow, IDC_RECIPIENT_EDIT), &recipientRect);
    POINT corner = {bodyRect.left, bodyRect.top};
    // MoveWindow places a child in its parent's client coordinates, so the corner is converted;
    // widths and heights are differences and can stay in screen terms.
    ScreenToClient(ComposeWindow, &corner);
    int show = RecipientsHidden ? SW_SHOW : SW_HIDE;
    for (int slot = 0; slot < RecipientSlotCount; slot++)
        ShowWindow(GetDlgItem(ComposeWindow, IDC_RECIPIENT_FIRST + slot), show);
    if (!RecipientsHidden) {
        // With the boxes hidden the body reaches to their right edge: a body from 10 to 300 beside
        // an edit ending at 420 becomes 410 wide, at the same height.
        MoveWindow(body, corner.x, corner.y, recipientRect.right - bodyRect.left, bodyRect.bottom - bodyRect.top,
                   TRUE);
        UpdateWindow(ComposeWindow);
    } else {
        MoveWindow(body, corner.x, corner.y, BodyWidth, BodyHeight, TRUE);
    }
    // Flipped last, because both the show value and the branch above go by the old state.
    RecipientsHidden = !RecipientsHidden;
}

static void OnMainCreate(HWND window)
{
    // Stored here because CreateWindowExA has not returned yet, while the calls below may already
    // need the handle.
    MainWindow = window;
    TellLongProgramFolder(window);
    // Must come before the dialog is created: the dialog receives the first-run flag, and its
    // position is taken from the settings.
    bool firstRun = LoadSettings(window);
    HWND compose =
        CreateDialogParamA(AppInstance, MAKEINTRESOURCEA(IDD_COMPOSE), NULL, ComposeWindowProc, firstRun ? 1 : 0);
    if (!compose)
        return;
    RECT outer;
    GetWindowRect(compose, &outer);
    MoveWindow(compose, Settings.WINPOSX, Settings.WINPOSY, outer.right - outer.left, outer.bottom - outer.top,
               TRUE);
}

static void OnMainCommand(int command)
{
    switch (command) {
    case IDA_HEADER_CHECK:
        if (!IsWindow(HeaderListWindow))
            SendMessageA(ComposeWindow, WM_COMMAND, IDM_HEADER_CHECK, 0);
        break;
    case IDA_ATTACH_ADD:
    case IDA_ATTACH_DELETE:
        // The accelerator's id is turned into that of the dialog's button, so a key acts like a
        // click on it.
        if (IsWindow(AttachDialog))
            SendMessageA(AttachDialog, WM_COMMAND, command == IDA_ATTACH_ADD ? IDC_ATTACH_ADD : IDC_ATTACH_DELETE, 0);
        break;
    case IDA_TOGGLE_RECIPIENTS:
        if (IsWindow(ComposeWindow))
            ToggleRecipientBoxes();
        break;
    }
}

static void OnMainTimer(HWND window, WPARAM timer)
{
    if (timer == BlinkTimer)
        BlinkStep(window);
    else if (timer == PopSilenceTimer)
        OnPopSilence();
}

static LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        OnMainCreate(window);
        return 0;
    case WM_DESTROY:
        // Makes GetMessageA return 0, which ends the loop in RunProgram with exit code 0.
        PostQuitMessage(0);
        return 0;
    case WM_TIMER:
        OnMainTimer(window, wParam);
        return 0;
    case WM_POP_RESOLVED:
        OnPopResolved(window, (HANDLE)wParam, lParam, PopState.lookupHandle);
        return 0;
    case WM_POP_SOCKET:
        OnPopSocketEvent(window, (SOCKET)wParam, lParam);
        return 0;
    case WM_COMMAND:
        OnMainCommand(LOWORD(wParam));
        return 0;
    }
    // Creation depends on this too: WM_NCCREATE needs the default answer, or no window comes into
    // being.
    return DefWindowProcA(window, message, wParam, lParam);
}

bool TranslateProgramMessage(MSG* msg)
{
    // The accelerators come first, since IsDialogMessageA would otherwise use up the keystrokes.
    // Their commands go to the main window whichever dialog has the focus.
    if (Accelerators && TranslateAcceleratorA(MainWindow, Accelerators, msg))
        return true;
    HWND dialogs[] = {ComposeWindow, AttachDialog, HeaderListWindow, AboutDialog};
    for (HWND dialog : dialogs)
        if (IsWindow(dialog) && IsDialogMessageA(dialog, msg))
            return true;
    return false;
}

static bool RegisterMainWindowClass()
{
    WNDCLASSEXA windowClass;
    // Fields not set below, such as the style and the menu name, must be zero when the class is
    // registered.
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = AppInstance;
    windowClass.hIcon = LoadIconA(NULL, IDI_APPLICATION);
    windowClass.hIconSm = LoadIconA(NULL, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    windowClass.lpszClassName = MainWindowClass;
    return RegisterClassExA(&windowClass) != 0;
}

bool OpenProgramWindows(const char* commandLine)
{
    // The list is filled before any window exists, so the compose dialog finds the attachments
    // there when it is created.
    AddFilesFromText(commandLine);
    NetStartup();
    PrepareCertificateCheck();
    if (!RegisterMainWindowClass())
        return false;
    // WM_CREATE is handled inside this call. Without WS_VISIBLE and with no size, the window
    // starts out hidden and serves to receive messages.
    CreateWindowExA(0, MainWindowClass, "", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, NULL, NULL, AppInstance, NULL);
    Accelerators = LoadAcceleratorsA(AppInstance, "ACCELERATORS_1");
    return true;
}

// The command line without the program name, as a second start hands it over.
static const char* ArgumentText(const char* commandLine)
{
    const char* p = commandLine;
    while (*p == ' ' || *p == '\t')
        p++;
    // A quoted program path may contain blanks and ends at the closing quote; an unquoted one ends
    // at the first blank or tab. With nothing behind it, the result is an empty string.
    if (*p == '"') {
        p++;
        while (*p && *p != '"')
            p++;
        if (*p == '"')
            p++;
    } else {
        while (*p && *p != ' ' && *p != '\t')
            p++;
    }
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

static void HandOver(const char* arguments)
{
    COPYDATASTRUCT data;
    data.dwData = 0;
    // The terminator is not counted, so the receiver gets bare characters and has to end the text
    // itself.
    data.cbData = (DWORD)strlen(arguments);
    data.lpData = (void*)arguments;
    HWND running = FindWindowA(NULL, ProgramTitle);
    if (!running)
        return;
    // WM_COPYDATA must be sent, not posted: the data is valid only while the call lasts.
    SendMessageA(running, WM_COPYDATA, 0, (LPARAM)&data);
    SetForegroundWindow(running);
    ShowWindow(running, SW_SHOWNORMAL);
}

int RunProgram(HINSTANCE instance)
{
    AppInstance = instance;
    FindProgramFolder();
    const char* commandLine = GetCommandLineA();
    HANDLE mutex = CreateMutexA(NULL, TRUE, ProgramTitle);
    // Must directly follow CreateMutexA, before another call can change the error. An existing
    // mutex still yields a handle, which is closed on this path as well.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        HandOver(ArgumentText(commandLine));
        CloseHandle(mutex);
        return 0;
    }
    if (!OpenProgramWindows(commandLine))
        return 0;
    MSG msg;
    // Both 0 for WM_QUIT and -1 for an error end the loop.
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        // A message taken here has already been processed; dispatching it again would handle it
        // twice.
        if (TranslateProgramMessage(&msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // Held until the loop is over, so a second start finds the mutex for as long as this one runs.
    CloseHandle(mutex);
    return (int)msg.wParam;
}
