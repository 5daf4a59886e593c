#include "shell/tray.h"
#include "resources/resource.h"
#include "shell/app.h"
#include <cstdio>
#include <cstring>

NOTIFYICONDATAA TrayIconData;
int NewMailBlink;
int BlinkPhase;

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
    // The first, smallest form of the record: every shell version takes it.
    TrayIconData.cbSize = NOTIFYICONDATAA_V1_SIZE;
    TrayIconData.hWnd = window;
    TrayIconData.uID = 1;
    TrayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    TrayIconData.uCallbackMessage = WM_TRAY_NOTIFY;
    TrayIconData.hIcon = icon;
    lstrcpynA(TrayIconData.szTip, "Tolvane", sizeof TrayIconData.szTip);
    Shell_NotifyIconA(NIM_ADD, &TrayIconData);
    DestroyIcon(icon);
}

void ShowCheckProtection(const char* protocol)
{
    char tip[sizeof TrayIconData.szTip];
    if (protocol[0])
        snprintf(tip, sizeof tip, "Tolvane (mailbox checked over %s)", protocol);
    else
        lstrcpynA(tip, "Tolvane", sizeof tip);
    if (strcmp(tip, TrayIconData.szTip) == 0)
        return;
    lstrcpynA(TrayIconData.szTip, tip, sizeof TrayIconData.szTip);
    Shell_NotifyIconA(NIM_MODIFY, &TrayIconData);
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
    SetTimer(MainWindow, BlinkTimer, 500, NULL);
}

void StopNewMailBlink(HWND window)
{
    KillTimer(MainWindow, BlinkTimer);
    NewMailBlink = 0;
    BlinkPhase = 1;
    BlinkStep(window);
}
