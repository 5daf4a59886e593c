// Every message box of the program goes through here, so tests can answer
// them instead of blocking.
#pragma once
#include <windows.h>

typedef int (*MessageBoxHandler)(HWND owner, const char* text, const char* title, UINT type);
extern MessageBoxHandler MessageBoxHook;  // null: the real MessageBoxA

int ShowMessageBox(HWND owner, const char* text, const char* title, UINT type);
