// The ComposeWindow's status bar: send progress, the stop sign, the check state.
#pragma once
#include <windows.h>

enum { StatusTextSize = 256 };

extern int ComposeWidth;
extern char StatusText[StatusTextSize];
extern int ProgressWidth;
extern HBITMAP StopSignBitmap;
extern HFONT StatusFont;
extern int SendIdle;

void InitStatusBar(HWND compose);
void SetSendBusy(bool busy);
void RefreshStatus();
void ShowCheckState(bool on);
// Status text and bar width together, redrawn; width < 0 keeps the bar.
void ShowStatus(const char* text, int width);
void DrawStatusPart(const DRAWITEMSTRUCT* item);
void OnStatusNotify(HWND compose, const NMHDR* header);
void FreeStatusBar();
