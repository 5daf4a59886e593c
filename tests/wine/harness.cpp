/*
 * Runs the real program inside the test process, with message boxes going through MessageBoxHook
 * to a recorder. For each test, SetUp makes a temporary program folder, resets the program's
 * globals and installs the hook; Start then opens the windows, and TearDown ends the program and
 * empties the folder. The windows live on the test's own thread, so nothing posted to them is
 * handled until a test pumps messages. The remaining helpers imitate input or read back what the
 * windows and files hold.
 */
#include "tests/wine/harness.h"
#include <shlobj.h>
#include <commctrl.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include "compose/attachment_list.h"
#include "compose/compose_window.h"
#include "compose/status_bar.h"
#include "resources/resource.h"
#include "config/settings.h"
#include "config/settings_store.h"
#include "config/signature.h"
#include "shell/app.h"
#include "shell/message_box.h"
#include "shell/program_files.h"
#include "shell/tray.h"
#include "smtp/smtp_client.h"
#include "tests/wine/properties_driver.h"

std::vector<RecordedBox> Boxes;
std::function<void(const RecordedBox&)> WhileBoxOpen;

// Answers at once without showing anything: Yes for an MB_YESNO box, OK for every other type. The
// box is stored before WhileBoxOpen runs, so the callback finds it last in Boxes. The callback
// gets the local copy, which stays valid if it causes another box and the vector grows.
static int RecordBox(HWND owner, const char* text, const char* title, UINT type)
{
    RecordedBox box = {owner, text ? text : "", title ? title : "", type};
    Boxes.push_back(box);
    if (WhileBoxOpen)
        WhileBoxOpen(box);
    return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
}

static UINT RealBoxButton;

// Returning TRUE goes on to the thread's next window, so the program's other windows are passed
// over until a visible dialog with the wanted button turns up. The click is posted, so the box's
// own loop handles it after this enumeration ends.
static BOOL CALLBACK PressBoxButton(HWND window, LPARAM)
{
    char name[16];
    GetClassNameA(window, name, sizeof name);
    HWND button = GetDlgItem(window, RealBoxButton);
    if (std::string(name) != "#32770" || !IsWindowVisible(window) || !button)
        return TRUE;
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(RealBoxButton, BN_CLICKED), (LPARAM)button);
    return FALSE;
}

static VOID CALLBACK CloseRealBox(HWND, UINT, UINT_PTR, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), PressBoxButton, 0);
}

static int ShowRealBox(HWND owner, const char* text, const char* title, UINT type)
{
    Boxes.push_back({owner, text ? text : "", title ? title : "", type});
    RealBoxButton = (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
    // The timer has no window, so its ticks are dispatched by the loop inside MessageBoxA. It
    // repeats every 100 ms, which covers a box that is not yet visible at the first tick.
    UINT_PTR timer = SetTimer(NULL, 0, 100, CloseRealBox);
    int answer = MessageBoxA(owner, text, title, type);
    KillTimer(NULL, timer);
    return answer;
}

void ShowRealBoxes()
{
    MessageBoxHook = ShowRealBox;
}

void PumpMessages(int ms)
{
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            // A WM_QUIT from a program that ends during a test is dropped, so later pumping still
            // works.
            if (msg.message == WM_QUIT)
                continue;
            if (TranslateProgramMessage(&msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // Wakes early for new input and otherwise after 5 ms, so the time limit is checked without
        // a busy loop. The body runs once even for 0 ms.
        MsgWaitForMultipleObjects(0, NULL, FALSE, 5, QS_ALLINPUT);
    } while (GetTickCount() - start < (DWORD)ms);
}

HDROP MakeDrop(const std::vector<std::string>& paths)
{
    // Each path takes its length plus a null, and one more null ends the list: "C:\a" and "C:\bc"
    // need 5 + 6 + 1 = 12 bytes after the header. GHND zeroes the block, which supplies that last
    // null and marks the names as ANSI.
    size_t size = sizeof(DROPFILES) + 1;
    for (const std::string& p : paths)
        size += p.size() + 1;
    HGLOBAL memory = GlobalAlloc(GHND, size);
    DROPFILES* drop = (DROPFILES*)GlobalLock(memory);
    drop->pFiles = sizeof(DROPFILES);
    char* names = (char*)(drop + 1);
    for (const std::string& p : paths) {
        memcpy(names, p.c_str(), p.size() + 1);
        names += p.size() + 1;
    }
    GlobalUnlock(memory);
    return (HDROP)memory;
}

std::string WindowText(HWND window)
{
    char text[4096];
    GetWindowTextA(window, text, sizeof text);
    return text;
}

void PressKey(WORD key)
{
    keybd_event((BYTE)key, 0, 0, 0);
    keybd_event((BYTE)key, 0, KEYEVENTF_KEYUP, 0);
    PumpMessages(200);
}

bool LiesAbove(HWND upper, HWND lower)
{
    // Walks the top-level windows from the front to the back, so the first of the two that is met
    // is the upper one.
    for (HWND window = GetTopWindow(NULL); window; window = GetWindow(window, GW_HWNDNEXT)) {
        if (window == upper)
            return true;
        if (window == lower)
            return false;
    }
    return false;
}

std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void ClickStopSign()
{
    // Static because the posted message carries its address and is read after this function has
    // returned.
    static NMHDR click;
    HWND bar = GetDlgItem(ComposeWindow, IDC_STATUS_BAR);
    RECT rect;
    GetWindowRect(bar, &rect);
    // An NMHDR has no room for a position, so the cursor is put on the spot first. With a
    // ComposeWidth of 400 that is 320 + 11 = 331 pixels from the bar's left edge.
    SetCursorPos(rect.left + (int)(0.8 * ComposeWidth) + 11, rect.top + 5);
    click = {bar, IDC_STATUS_BAR, (UINT)NM_CLICK};
    PostMessageA(ComposeWindow, WM_NOTIFY, IDC_STATUS_BAR, (LPARAM)&click);
}

void WriteFileText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// What a new process of the program starts with.
static void ResetProgramState()
{
    Settings = SettingsRecord();
    memset(RecipientBook, 0, sizeof RecipientBook);
    AttachmentList = AttachmentListRecord();
    // No host looked up, and no copies counted, by an earlier test.
    SmtpState = SmtpStateRecord();
    SignatureText[0] = 0;
    CommandLineParsed = 0;
    RecipientsHidden = 0;
    HiddenToTray = 0;
    NewMailBlink = 0;
    BlinkPhase = 0;
}

static void EndProgram()
{
    if (IsWindow(ComposeWindow))
        SendMessageA(ComposeWindow, WM_COMMAND, IDCANCEL, 0);
    if (IsWindow(MainWindow))
        DestroyWindow(MainWindow);
    // A class can be unregistered once its windows are gone, and must be before the next start can
    // register the same name.
    UnregisterClassA("Tolvane", AppInstance);
    PumpMessages(20);
}

void ProgramTest::SetUp()
{
    char temp[MAX_PATH], name[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    GetTempFileNameA(temp, "tv", 0, name);
    // GetTempFileNameA reserves the name by creating an empty file, which has to go before a
    // folder can take that name.
    DeleteFileA(name);
    CreateDirectoryA(name, NULL);
    directory = std::string(name) + "\\";
    std::string program = directory + "tolvane.exe";
    SetProgramFolder(std::wstring(program.begin(), program.end()).c_str());
    ResetProgramState();
    Boxes.clear();
    WhileBoxOpen = nullptr;
    MessageBoxHook = RecordBox;
    // A first run opens the Properties sheet: cancelled unless a test answers it.
    AnswerSheets(nullptr);
}

void ProgramTest::TearDown()
{
    // The program ends first, so that it no longer holds files open when they are deleted;
    // RemoveDirectoryA needs an empty folder.
    EndProgram();
    std::string pattern = directory + "*";
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do
            DeleteFileA((directory + found.cFileName).c_str());
        while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(directory.c_str());
    StopAnsweringSheets();
}

void ProgramTest::WriteSettings()
{
    SaveSettings();
}

void ProgramTest::Start(const std::string& arguments)
{
    std::string commandLine = "\"" + directory + "tolvane.exe\"";
    if (!arguments.empty())
        commandLine += " " + arguments;
    ASSERT_TRUE(OpenProgramWindows(commandLine.c_str()));
    ASSERT_TRUE(IsWindow(ComposeWindow));
    PumpMessages(50);
}

void ProgramTest::StartAgain(const std::string& arguments)
{
    // The recorded boxes and the installed hook outlive the restart, so a test can compare boxes
    // across both runs.
    EndProgram();
    ResetProgramState();
    Start(arguments);
}

HWND ProgramTest::Item(int id)
{
    return GetDlgItem(ComposeWindow, id);
}

bool ProgramTest::Checked(int id)
{
    return IsDlgButtonChecked(ComposeWindow, id) == BST_CHECKED;
}

bool ProgramTest::Enabled(int id)
{
    return IsWindowEnabled(Item(id)) != 0;
}

void ProgramTest::Command(HWND window, int id, int notification)
{
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, notification), (LPARAM)GetDlgItem(window, id));
}

int main(int argc, char** argv)
{
    AppInstance = GetModuleHandleA(NULL);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
