// The two-column report list shared by the attachment list and the header
// list: rows with a record of their own texts and number, sortable by
// column, freed together when their dialog is done with them.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <vector>

// One per row, in one block with its texts, which it keeps whole.
struct ListRowRecord {
    const wchar_t* text;     // first column: file path or sender
    const wchar_t* subText;  // second column: size text or subject
    int number;              // the message number; 0 in the attachment list
};

// One per list, kept by its dialog; it grows with the rows.
struct ListRecordTable {
    std::vector<ListRowRecord*> records;  // in insertion order
    bool numberColumn;
};

// A list for the table, with a third column only when thirdTitle is given;
// null when it cannot be created.
HWND CreateListView(HWND parent, ListRecordTable& table, const char* firstTitle, const char* secondTitle,
                    const char* thirdTitle, int x, int y, int width, int height);
// A column of a report list, width in pixels, format an LVCFMT_ value.
void InsertListColumn(HWND list, int index, const char* title, int width, int format);
// A row at the top of the list; with a number column, multipart adds "+"
// to the number shown.
void InsertListRow(HWND list, const wchar_t* text, const wchar_t* subText, int number, bool multipart);
void FreeListRecords(HWND list);
const ListRowRecord* ListRowAt(HWND list, int row);
void OnListItemChanged(HWND dialog, const NMLISTVIEW* change);
// Puts the dialog of a list on top, active, with the keyboard in the list
// (Enter is the default button there), or in its first control without one.
void BringListDialogForward(HWND dialog, HWND list);
// Enables or disables a button of the list's dialog; a button that holds
// the keyboard gives it to the list first.
void EnableListDialogButton(HWND dialog, HWND list, int id, bool enable);
void OnListColumnClick(const NMLISTVIEW* click);
int CALLBACK CompareListRows(LPARAM first, LPARAM second, LPARAM column);

// Text of a code page (CP_UTF8, CP_ACP) for the list's wide-character
// messages, cut to fit count characters with the NUL.
void WidenText(const char* text, UINT codePage, wchar_t* out, int count);
