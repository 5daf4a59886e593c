// The ComposeWindow: the mail being written, the recipients, the popup menu.
#pragma once
#include <windows.h>

extern HMENU PopupMenu;
extern int AllSelected;

INT_PTR CALLBACK ComposeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void ResetComposeWindow(HWND window);
void EnableSendControls(HWND window, bool enable);
void ShowRecipientNames(HWND window);
void ToggleSelectAll(HWND window);
void ClearRecipientChecks(HWND window);
void UpdateBccState(HWND window);
// About, POP-header check and Properties are greyed together while another
// window of the program is open or a send runs.
void EnablePopupItems(bool enable);
void SetAttachmentIndicator(HWND window, bool enabled, bool checked);
void RestartCheckTimer(HWND window);
