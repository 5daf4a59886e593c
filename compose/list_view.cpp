/*
 * Builds report lists, fills and sorts them, and moves the keyboard within their dialogs.
 * CreateListView ties a list to its caller's table through the window's user data, so it has to
 * run before InsertListRow, which otherwise adds nothing. Each added row has one heap record,
 * owned by the table and pointed to by the row's lParam, which sorting and ListRowAt read.
 * FreeListRecords releases the records but leaves the rows in place, so no row may be read or
 * sorted after it.
 */
#include "compose/list_view.h"
#include <cwchar>
#include "compose/row_order.h"
#include "resources/resource.h"
#include "shell/message_box.h"

// Each list carries its table in its user data.
static ListRecordTable* TableOf(HWND list)
{
    return list ? (ListRecordTable*)GetWindowLongPtrA(list, GWLP_USERDATA) : NULL;
}

void InsertListColumn(HWND list, int index, const char* title, int width, int format)
{
    LVCOLUMNA column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = format;
    column.cx = width;
    column.pszText = (LPSTR)title;
    column.iSubItem = index;
    SendMessageA(list, LVM_INSERTCOLUMNA, index, (LPARAM)&column);
}

HWND CreateListView(HWND parent, ListRecordTable& table, const char* firstTitle, const char* secondTitle,
                    const char* thirdTitle, int x, int y, int width, int height)
{
    InitCommonControls();
    HWND list = CreateWindowExA(0, WC_LISTVIEWA, "",
                                WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_EDITLABELS, x, y,
                                width, height, parent, NULL, (HINSTANCE)GetWindowLongPtrA(parent, GWLP_HINSTANCE),
                                NULL);
    if (!list)
        return NULL;
    // The list keeps only the table's address, so the table must stay where it is for as long as
    // rows are added or freed.
    SetWindowLongPtrA(list, GWLP_USERDATA, (LONG_PTR)&table);
    // Decided once here; InsertListRow reads it to know whether a third column exists to be
    // written.
    table.numberColumn = thirdTitle != NULL;
    SendMessageA(list, LVM_SETBKCOLOR, 0, RGB(0, 0, 0));
    SendMessageA(list, LVM_SETTEXTBKCOLOR, 0, RGB(0, 0, 0));
    SendMessageA(list, LVM_SETTEXTCOLOR, 0, RGB(255, 255, 255));
    InsertListColumn(list, 0, firstTitle, 150, LVCFMT_LEFT);
    // Sizes read best right-aligned: "Size" is the one title with an "i" second.
    InsertListColumn(list, 1, secondTitle, 60, secondTitle[0] && secondTitle[1] == 'i' ? LVCFMT_RIGHT : LVCFMT_LEFT);
    if (thirdTitle)
        InsertListColumn(list, 2, thirdTitle, 40, LVCFMT_LEFT);
    return list;
}

// The record and both texts share one block, so a single LocalFree releases them. For "ab" and "c"
// the lengths with their NULs are 3 and 2: five characters follow the record, and subText starts
// at the fourth.
static ListRowRecord* NewListRecord(const wchar_t* text, const wchar_t* subText, int number)
{
    size_t textLength = wcslen(text) + 1, subTextLength = wcslen(subText) + 1;
    ListRowRecord* record =
        (ListRowRecord*)LocalAlloc(LPTR, sizeof(ListRowRecord) + (textLength + subTextLength) * sizeof(wchar_t));
    if (!record)
        return NULL;
    wchar_t* texts = (wchar_t*)(record + 1);
    wmemcpy(texts, text, textLength);
    wmemcpy(texts + textLength, subText, subTextLength);
    record->text = texts;
    record->subText = texts + textLength;
    record->number = number;
    return record;
}

static void SetTopRowText(HWND list, int column, const wchar_t* text)
{
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = (LPWSTR)text;
    SendMessageW(list, LVM_SETITEMTEXTW, 0, (LPARAM)&item);
}

void InsertListRow(HWND list, const wchar_t* text, const wchar_t* subText, int number, bool multipart)
{
    ListRecordTable* table = TableOf(list);
    if (!table)
        return;
    ListRowRecord* record = NewListRecord(text, subText, number);
    if (!record)
        return;
    // The table takes the record before the row exists, so a failed insertion still leaves it to
    // FreeListRecords.
    table->records.push_back(record);
    // The wide messages, so that a sender or subject outside the ANSI code
    // page still shows.
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
    // The list has no sorting style, so the new row lands at index 0, where SetTopRowText then
    // writes its other columns.
    item.iItem = 0;
    item.pszText = (LPWSTR)record->text;
    item.lParam = (LPARAM)record;
    if (SendMessageW(list, LVM_INSERTITEMW, 0, (LPARAM)&item) == -1)
        return;
    SetTopRowText(list, 1, record->subText);
    if (!table->numberColumn)
        return;
    // Room for the longest int, 11 characters with its sign, plus the "+" and the NUL.
    wchar_t numberText[16];
    wsprintfW(numberText, multipart ? L"%d+" : L"%d", number);
    SetTopRowText(list, 2, numberText);
}

void FreeListRecords(HWND list)
{
    ListRecordTable* table = TableOf(list);
    if (!table)
        return;
    // LocalFree returns null on success; a handle that comes back means the block was not
    // released.
    for (ListRowRecord* record : table->records)
        if (LocalFree(record))
            ShowMessageBox(NULL, "Can't free local memory", NULL, MB_OK);
    // Emptied so that a second call doesn't free the same records again.
    table->records.clear();
}

const ListRowRecord* ListRowAt(HWND list, int row)
{
    LVITEMA item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    // The message fails for an index without a row, such as -1, and the caller gets null.
    if (!list || !SendMessageA(list, LVM_GETITEMA, 0, (LPARAM)&item))
        return NULL;
    return (const ListRowRecord*)item.lParam;
}

// Only state changes count: a row's new text says nothing of the selection.
void OnListItemChanged(HWND dialog, const NMLISTVIEW* change)
{
    if (!(change->uChanged & LVIF_STATE))
        return;
    EnableListDialogButton(dialog, change->hdr.hwndFrom, IDC_LIST_DELETE,
                           (change->uNewState & (LVIS_SELECTED | LVIS_FOCUSED)) != 0);
}

// Through the dialog manager, so that the default button follows.
static void FocusList(HWND dialog, HWND list, HWND from)
{
    // With from null the search yields the dialog's first tab stop. It can also come back to from
    // itself, and then the keyboard stays put.
    HWND target = list ? list : GetNextDlgTabItem(dialog, from, FALSE);
    if (target && target != from)
        SendMessageA(dialog, WM_NEXTDLGCTL, (WPARAM)target, TRUE);
}

void BringListDialogForward(HWND dialog, HWND list)
{
    SetWindowPos(dialog, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(dialog);
    FocusList(dialog, list, NULL);
}

// A disabled control drops the keyboard, and the dialog would be left
// without one: Enter, Tab and the accelerators would reach nothing.
void EnableListDialogButton(HWND dialog, HWND list, int id, bool enable)
{
    HWND button = GetDlgItem(dialog, id);
    if (!enable && button && GetFocus() == button)
        FocusList(dialog, list, button);
    EnableWindow(button, enable);
}

void OnListColumnClick(const NMLISTVIEW* click)
{
    // The column index travels as the sort's extra parameter and comes back to CompareListRows as
    // column; first and second there are the rows' lParams.
    SendMessageA(click->hdr.hwndFrom, LVM_SORTITEMS, (WPARAM)click->iSubItem, (LPARAM)CompareListRows);
}

int CALLBACK CompareListRows(LPARAM first, LPARAM second, LPARAM column)
{
    const ListRowRecord* a = (const ListRowRecord*)first;
    const ListRowRecord* b = (const ListRowRecord*)second;
    if (!a || !b)
        return 0;
    switch (column) {
    case 0:
        return CompareFoldedText(a->text, b->text);
    case 1:
        // Follows the user's locale and ignores case, unlike the plain code order of the first
        // column.
        return lstrcmpiW(a->subText, b->subText);
    case 2:
        return CompareRowNumbers(a->number, b->number);
    }
    return 0;
}

void WidenText(const char* text, UINT codePage, wchar_t* out, int count)
{
    // Never more characters than bytes, so a cut text always fits.
    int length = lstrlenA(text);
    // Keeps a place for the NUL, so count must be at least 1: with count 8, ten bytes are cut to
    // seven.
    if (length > count - 1)
        length = count - 1;
    int written = MultiByteToWideChar(codePage, 0, text, length, out, count - 1);
    // The length was given explicitly, so the conversion adds no NUL; a failed one returns 0 and
    // leaves an empty text.
    out[written] = 0;
}
