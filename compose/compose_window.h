// The ComposeWindow: the mail being written, the recipients, the popup menu.
#pragma once
#include <windows.h>
#include "compose/draft_text.h"

extern HMENU PopupMenu;
extern int AllSelected;
// The AttachmentIndicator may be used (it is still disabled while a send runs).
extern int AttachmentsOffered;
// The modal Properties sheet runs; ShowPropertiesSheet sets it.
extern int PropertiesOpen;

INT_PTR CALLBACK ComposeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void ResetComposeWindow(HWND window);
void ShowRecipientNames(HWND window);
void ToggleSelectAll(HWND window);
void ClearRecipientChecks(HWND window);
void UpdateBccState(HWND window);
// Enables the send controls and the popup items About, POP-header check and
// Properties from the state records: whether a send runs, which windows are
// open, whether the indicator is offered. Called after each change of them.
void UpdateCommandStates();
void SetAttachmentIndicator(HWND window, bool offered, bool checked);
void RestartCheckTimer(HWND window);
