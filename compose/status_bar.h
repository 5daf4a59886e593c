// The ComposeWindow's status bar: send progress, the stop sign, the check state.
#pragma once
#include <windows.h>

enum { StatusTextSize = 256, StatusRedrawTimer = 35 };
constexpr DWORD StatusRedrawInterval = 250;  // milliseconds

extern int ComposeWidth;
extern char StatusText[StatusTextSize];
extern int ProgressWidth;
extern HBITMAP StopSignBitmap;
extern HFONT StatusFont;
extern int SendIdle;

void InitStatusBar(HWND compose);
void SetSendBusy(bool busy);
// Draws StatusText and ProgressWidth again when they have changed; a
// change soon after the last drawing waits for timer StatusRedrawTimer.
void RefreshStatus();
void OnStatusRedrawTimer();
void ShowCheckState(bool on);
// Status text and bar width together, redrawn; width < 0 keeps the bar.
void ShowStatus(const char* text, int width);
void DrawStatusPart(const DRAWITEMSTRUCT* item);
void OnStatusNotify(HWND compose, const NMHDR* header);
void FreeStatusBar();
