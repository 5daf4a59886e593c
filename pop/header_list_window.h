// The HeaderListWindow: sender, subject and number of every message on the
// POP server, and the deletion of the selected ones after a warning.
#pragma once
#include <windows.h>

INT_PTR CALLBACK HeaderListWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DeleteWarningDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The list of the open header list window, or null.
HWND HeaderListView();
// Shows the rows that arrived since the list was last redrawn; the end of
// a listing calls it, and a timer while one runs.
void ShowListedRows();
struct ListRowRecord;
// The row holds the sender and subject of the header block just read.
bool RowShowsHeaders(const ListRowRecord* record);
// Starts a delete conversation for the selected rows, if there are any.
void DeleteSelected();
// Enables or disables a button of the open window; the keyboard never
// stays in a disabled one.
void EnableHeaderListButton(int id, bool enable);
