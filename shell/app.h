// Program-wide handles and flags, the MainWindow and the message loop.
#pragma once
#include <windows.h>
#include <string>

extern const char ProgramTitle[];  // "Tolvane 1.1": mutex name and window title

extern HINSTANCE AppInstance;
extern HWND MainWindow;
extern HWND ComposeWindow;
extern HWND AttachDialog;
extern HWND HeaderListWindow;
extern HWND AboutDialog;
extern HWND PropertiesSheet;  // while the modal sheet runs
extern HACCEL Accelerators;

// With its trailing backslash, or empty: the program's folder as the ANSI
// command line names it. Its files are opened through ProgramFolder.
extern char ProgramDirectory[256];
extern int CommandLineParsed;
extern int RecipientsHidden;
extern int BodyWidth;
extern int BodyHeight;

// Flags shared by the two mail clients and the windows.
extern int PopBusy;
extern int CheckPending;
extern int HiddenToTray;

enum {
    WM_SMTP_RESOLVED = WM_USER + 1,
    WM_SMTP_SOCKET = WM_USER + 2,
    WM_POP_RESOLVED = WM_USER + 3,
    WM_POP_SOCKET = WM_USER + 4,
    WM_TRAY_NOTIFY = WM_APP + 100,
    WM_HIDE_TO_TRAY = WM_APP + 101,  // the ComposeWindow hides itself once it is shown
};
enum { CheckTimer = 31, BlinkTimer = 32 };

// The whole life of the process: single instance, windows, loop.
int RunProgram(HINSTANCE instance);
// Start-up after the single-instance test: attachments from the command
// line, Winsock, the MainWindow (which loads the settings and opens the
// ComposeWindow) and the accelerators. False when the class cannot be
// registered.
bool OpenProgramWindows(const char* commandLine);
// Offers a message to the accelerators and the modeless dialogs; true when
// one of them took it.
bool TranslateProgramMessage(MSG* msg);

void AddFilesFromText(const char* text);
void ToggleRecipientBoxes();
// Moves and sizes a window to another's screen rectangle.
void CoverWindow(HWND window, HWND target, BOOL repaint);
// Limits an edit to the characters its buffer holds besides the terminator.
void LimitEditToBuffer(HWND dialog, int id, size_t bufferSize);
// A control's text, at most max characters of it.
std::string ControlText(HWND dialog, int id, size_t max);
// An address or sign-in edit: see EntryTextLimit.
void LimitEditToEntry(HWND dialog, int id);
// Whether an edit holds more than a settings field stores.
bool EntryTooLong(HWND dialog, int id);
// The About, Attach and header list windows lie over the ComposeWindow:
// moving one drags it along, and its close box ends the program.
void DragComposeWindow(HWND dialog);
void QuitFromDialog();
