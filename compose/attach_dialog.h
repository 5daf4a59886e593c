// The Attach dialog: the attached files with their sizes, added with the
// open-file dialog and removed again.
#pragma once
#include <windows.h>

INT_PTR CALLBACK AttachDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Lists entry index of the AttachmentList in the open dialog, at the top.
void AddAttachmentRow(int index);
// Rows for the entries from first on, when the dialog is open.
void AddAttachmentRowsFrom(int first);
void ChooseAttachmentFiles(HWND compose);
// Puts the open dialog on top of the ComposeWindow with the keyboard in its
// list, where Enter is OK and Escape is Delete.
void BringAttachDialogForward();
