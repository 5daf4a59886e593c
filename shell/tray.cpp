#include "shell/tray.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "shell/tray_tip.h"
#include <cstring>

NOTIFYICONDATAA TrayIconData;
int NewMailBlink;
int BlinkPhase;
// The tray shows the program's icon and no signal has started since: a
// stop has nothing to change, and each change is a round trip to the shell.
static bool TrayAtRest;
static TrayTipRecord TrayTip;

static_assert(sizeof TrayIconData.szTip == TrayTipSize, "the record holds the whole tip");

static HICON LoadTrayIcon(int id)
{
    return (HICON)LoadImageA(AppInstance, MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR);
}

static void ShowTrayIcon(HICON icon)
{
    TrayIconData.hIcon = icon;
    Shell_NotifyIconA(NIM_MODIFY, &TrayIconData);
}

void AddTrayIcon(HWND window)
{
    HICON icon = LoadTrayIcon(IDI_PROGRAM);
    memset(&TrayIconData, 0, sizeof TrayIconData);
    // The smallest form of the record whose tip holds 127 characters, not
    // 63: every shell since version 5 (Windows 2000) takes it.
    TrayIconData.cbSize = NOTIFYICONDATAA_V2_SIZE;
    TrayIconData.hWnd = window;
    TrayIconData.uID = 1;
    TrayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    TrayIconData.uCallbackMessage = WM_TRAY_NOTIFY;
    TrayIconData.hIcon = icon;
    TrayTip = TrayTipRecord();
    FormatTrayTip(TrayTip, TrayIconData.szTip);
    Shell_NotifyIconA(NIM_ADD, &TrayIconData);
    DestroyIcon(icon);
    TrayAtRest = true;
}

// Each change is a round trip to the shell: an unchanged tip makes none.
static void ShowTrayTip()
{
    char tip[TrayTipSize];
    FormatTrayTip(TrayTip, tip);
    if (strcmp(tip, TrayIconData.szTip) == 0)
        return;
    lstrcpynA(TrayIconData.szTip, tip, sizeof TrayIconData.szTip);
    // The tip alone: the record's icon handle was destroyed after its change.
    UINT flags = TrayIconData.uFlags;
    TrayIconData.uFlags = NIF_TIP;
    Shell_NotifyIconA(NIM_MODIFY, &TrayIconData);
    TrayIconData.uFlags = flags;
}

void ShowCheckProtection(const char* protocol)
{
    lstrcpynA(TrayTip.protocol, protocol, sizeof TrayTip.protocol);
    ShowTrayTip();
}

void ShowWaitingCount(int waiting)
{
    TrayTip.outcome = CheckCounted;
    TrayTip.waiting = waiting;
    ShowTrayTip();
}

void ShowCheckFailure(const char* words)
{
    TrayTip.outcome = CheckFailed;
    lstrcpynA(TrayTip.failure, words, sizeof TrayTip.failure);
    ShowTrayTip();
}

void RemoveTrayIcon()
{
    Shell_NotifyIconA(NIM_DELETE, &TrayIconData);
}

void BlinkStep(HWND window)
{
    HICON program = LoadTrayIcon(IDI_PROGRAM);
    HICON empty = LoadTrayIcon(IDI_EMPTY);
    if (BlinkPhase) {
        ShowTrayIcon(program);
        SetClassLongPtrA(window, GCLP_HICON, (LONG_PTR)LoadIconA(AppInstance, MAKEINTRESOURCEA(IDI_PROGRAM)));
        BlinkPhase = 0;
    } else {
        ShowTrayIcon(empty);
        SetClassLongPtrA(window, GCLP_HICON, (LONG_PTR)LoadIconA(AppInstance, MAKEINTRESOURCEA(IDI_PROGRAM_GREEN)));
        BlinkPhase = 1;
    }
    DestroyIcon(program);
    DestroyIcon(empty);
    // Outside a running signal the tray always ends on the program's icon.
    if (!NewMailBlink) {
        HICON rest = LoadTrayIcon(IDI_PROGRAM);
        ShowTrayIcon(rest);
        DestroyIcon(rest);
    }
}

void StartNewMailBlink()
{
    if (NewMailBlink)
        return;
    NewMailBlink = 1;
    TrayAtRest = false;
    SetTimer(MainWindow, BlinkTimer, 500, NULL);
}

void StopNewMailBlink(HWND window)
{
    if (TrayAtRest && !NewMailBlink)
        return;
    KillTimer(MainWindow, BlinkTimer);
    NewMailBlink = 0;
    BlinkPhase = 1;
    BlinkStep(window);
    TrayAtRest = true;
}
