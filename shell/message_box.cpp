#include "shell/message_box.h"
#include "shell/app.h"

MessageBoxHandler MessageBoxHook;

// The window the keyboard belongs to once a box has gone. The system gives
// it to the box's owner, which may be the hidden MainWindow or the
// ComposeWindow under the header list, where Escape would end the program.
// A window the program lays over the ComposeWindow takes precedence over it.
static HWND KeyboardHomeAfterBox(HWND active)
{
    bool usable = IsWindow(active) && IsWindowVisible(active) && active != MainWindow;
    if (usable && active != ComposeWindow)
        return active;
    HWND covering[] = {HeaderListWindow, AboutDialog, AttachDialog};
    for (HWND window : covering)
        if (IsWindow(window) && IsWindowVisible(window))
            return window;
    return usable ? active : NULL;
}

static void GiveKeyboardBack(HWND active, HWND focus)
{
    HWND home = KeyboardHomeAfterBox(active);
    if (!home)
        return;  // hidden to the tray: nothing of the program to come back to
    SetWindowPos(home, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(home);
    SetActiveWindow(home);
    if (home == active && IsWindow(focus) && IsChild(home, focus) && IsWindowEnabled(focus))
        SetFocus(focus);
}

int ShowMessageBox(HWND owner, const char* text, const char* title, UINT type)
{
    HWND active = GetActiveWindow();
    HWND focus = GetFocus();
    int answer = MessageBoxHook ? MessageBoxHook(owner, text, title, type) : MessageBoxA(owner, text, title, type);
    GiveKeyboardBack(active, focus);
    return answer;
}
