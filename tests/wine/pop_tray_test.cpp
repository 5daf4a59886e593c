/*
 * Drives the tray icon by sending the compose window the messages the shell would send, then
 * checks the icon, the window and the popup menu. The menu test needs a timer, because the send
 * does not return while the menu is open.
 */
#include <windows.h>
#include <shellapi.h>
#include "shell/app.h"
#include "shell/tray.h"
#include "tests/wine/harness.h"

namespace {

class TrayTest : public ProgramTest {};

TEST_F(TrayTest, TheIconLivesFromTheComposeWindowToTheShutdown)
{
    WriteSettings();
    Start();
    // NIM_MODIFY fails for an icon that does not exist, so its result tells whether the icon is
    // there.
    EXPECT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &TrayIconData)) << "the icon is in the tray";
    SendMessageA(ComposeWindow, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &TrayIconData)) << "the shutdown removed it";
}

TEST_F(TrayTest, LeftClickOnTheIconShowsTheHiddenWindow)
{
    WriteSettings();
    Start();
    ShowWindow(ComposeWindow, SW_HIDE);
    HiddenToTray = 1;
    SendMessageA(ComposeWindow, WM_TRAY_NOTIFY, 2, WM_LBUTTONDOWN);  // not our icon
    SendMessageA(ComposeWindow, WM_TRAY_NOTIFY, 1, WM_LBUTTONUP);
    SendMessageA(ComposeWindow, WM_TRAY_NOTIFY, 1, WM_MOUSEMOVE);
    EXPECT_FALSE(IsWindowVisible(ComposeWindow));
    EXPECT_EQ(HiddenToTray, 1);
    SendMessageA(ComposeWindow, WM_TRAY_NOTIFY, 1, WM_LBUTTONDOWN);
    EXPECT_TRUE(IsWindowVisible(ComposeWindow));
    EXPECT_EQ(HiddenToTray, 0);
}

RECT MenuRect;

// Runs inside the menu's own loop: notes where the menu is and closes it.
void CALLBACK CloseMenu(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND menu = FindWindowA("#32768", NULL);
    // A tick may come before the menu is on the screen; the timer then stays alive and the next
    // tick tries again.
    if (!menu || !IsWindowVisible(menu))
        return;
    GetWindowRect(menu, &MenuRect);
    KillTimer(NULL, timer);
    EndMenu();
}

TEST_F(TrayTest, RightClickOpensTheMenuWithItsBottomOnTheScreensBottom)
{
    WriteSettings();
    Start();
    SetCursorPos(300, 200);
    POINT cursor;
    GetCursorPos(&cursor);
    MenuRect = RECT{};
    // Set before the click, as the menu's own loop has to dispatch it. Without a window the id
    // passed in is ignored, so the returned one is needed to kill the timer.
    UINT_PTR timer = SetTimer(NULL, 0, 50, CloseMenu);
    SendMessageA(ComposeWindow, WM_TRAY_NOTIFY, 1, WM_RBUTTONDOWN);
    KillTimer(NULL, timer);
    EXPECT_EQ(MenuRect.bottom, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(MenuRect.left, cursor.x);
    EXPECT_GT(MenuRect.bottom - MenuRect.top, 0);
}

}  // namespace
