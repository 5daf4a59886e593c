// The notification-area icon and the new-mail flashing.
#pragma once
#include <windows.h>
#include <shellapi.h>

extern NOTIFYICONDATAA TrayIconData;
extern int NewMailBlink;  // timer 32 runs on the MainWindow
extern int BlinkPhase;    // the next step shows the program's icon

void AddTrayIcon(HWND window);
void RemoveTrayIcon();
// The tip names how the last check reached the mailbox: "TLS 1.2", or
// nothing for a plain connection.
void ShowCheckProtection(const char* protocol);
void BlinkStep(HWND window);
void StartNewMailBlink();
void StopNewMailBlink(HWND window);
