// The notification-area icon and the new-mail flashing.
#pragma once
#include <windows.h>
#include <shellapi.h>

extern NOTIFYICONDATAA TrayIconData;
extern int NewMailBlink;  // timer 32 runs on the MainWindow
extern int BlinkPhase;    // the next step shows the program's icon

void AddTrayIcon(HWND window);
void RemoveTrayIcon();
// The tip says what waits and how the last check went: how it reached
// the mailbox ("TLS 1.2", or nothing for a plain connection), the count
// the server gave, or why it failed, in a few words.
void ShowCheckProtection(const char* protocol);
void ShowWaitingCount(int waiting);
void ShowCheckFailure(const char* words);
void BlinkStep(HWND window);
void StartNewMailBlink();
void StopNewMailBlink(HWND window);
