/*
 * Shows the AttachmentList as a two-column list and lets the user add and delete entries. The
 * open-file dialog fills ChosenFiles, whose paths are appended to the AttachmentList, and rows are
 * then made from the new entries; deletion takes a row and its entry out together. The rows are
 * only a view, built afresh when the dialog opens. The list handle, records and brushes are
 * static, so they serve one open dialog at a time.
 */
#include "compose/attach_dialog.h"
#include <commdlg.h>
#include <cderr.h>
#include "compose/attach_files.h"
#include "compose/attachment_list.h"
#include "compose/colours.h"
#include "compose/compose_window.h"
#include "compose/list_view.h"
#include "resources/resource.h"
#include "shell/app.h"
#include "shell/message_box.h"
#include "smtp/attachment_encoder.h"

static ListRecordTable AttachRecords;
static HWND AttachList;
static DialogBrushes AttachBrushes;
// Kept for the whole run: the last answer is offered again next time.
static char ChosenFiles[1000];

static const unsigned AttachColourAnswers = AnswerListBox | AnswerDialog | AnswerStatic | AnswerScrollBar;

void AddAttachmentRow(int index)
{
    const char* path = AttachmentList.entries[index];
    char size[SizeTextSize];
    FormatSizeText(FileSize(path), size);
    wchar_t widePath[AttachmentPathSize], wideSize[SizeTextSize];
    WidenText(path, CP_ACP, widePath, AttachmentPathSize);
    WidenText(size, CP_ACP, wideSize, SizeTextSize);
    // Position 0 pushes the older rows down, so entries must be added in ascending order to keep
    // the newest on top.
    InsertListRow(AttachList, widePath, wideSize, 0, false);
}

void AddAttachmentRowsFrom(int first)
{
    if (!IsWindow(AttachDialog))
        return;
    for (int i = first; i < AttachmentList.count; i++)
        AddAttachmentRow(i);
}

static void TellChoiceTooLong(const char* message)
{
    ShowMessageBox(NULL, message, "ERROR", MB_OK);
}

void ChooseAttachmentFiles(HWND compose)
{
    OPENFILENAMEA request;
    ZeroMemory(&request, sizeof request);
    // The first, smallest form of the request: every system version takes it.
    request.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    request.hwndOwner = compose;
    request.lpstrFilter = "All files (*.*)\0*.*\0Text Files (*.txt)\0*.txt\0";
    request.nFilterIndex = 1;
    request.lpstrFile = ChosenFiles;
    request.nMaxFile = sizeof ChosenFiles;
    request.lpstrTitle = "Attach File";
    request.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY;
    request.lpstrDefExt = "*";
    // Cancel also ends up here, with an extended error of 0, and returns without a message.
    if (!GetOpenFileNameA(&request)) {
        if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL)
            TellChoiceTooLong("The chosen file names are too long for one selection. Please choose fewer files.");
        return;
    }
    SetAttachmentIndicator(compose, true, true);
    int chosen = CountChosenFiles(ChosenFiles);
    // The selection is refused as a whole: with 28 files listed, choosing 3 makes 31 and none is
    // added.
    if (AttachmentList.count + chosen > AttachmentMax) {
        ShowMessageBox(NULL, "To many files, max 30 files.", "ERROR", MB_OK);
        return;
    }
    for (int i = 0; i < chosen; i++) {
        char path[AttachmentPathSize];
        // A path cut to fit the entry would name another file.
        if (ChosenFilePath(ChosenFiles, i, path))
            AppendAttachment(path);
        else
            TellChoiceTooLong("A chosen file's path has more than 255 characters and can't be attached.");
    }
}

static void OnAttachInit(HWND dialog)
{
    AttachRecords.records.clear();
    CreateDialogBrushes(AttachBrushes);
    EnableWindow(GetDlgItem(dialog, IDC_ATTACH_DELETE), FALSE);
    // AttachDialog is set before UpdateCommandStates, which tests it to grey the popup menu's
    // entries.
    AttachDialog = dialog;
    UpdateCommandStates();
    CoverWindow(dialog, ComposeWindow, TRUE);
    RECT outer, ok;
    GetWindowRect(dialog, &outer);
    GetWindowRect(GetDlgItem(dialog, IDC_ATTACH_OK), &ok);
    // Both rectangles are in screen coordinates, so ok.top - outer.top is the button's distance
    // from the dialog's top edge.
    AttachList = CreateListView(dialog, AttachRecords, "File(s)", "Size", NULL, 4, 4, outer.right - outer.left - 14,
                                ok.top - outer.top - 16 - GetSystemMetrics(SM_CYHSCROLL));
    if (!AttachList)
        ShowMessageBox(NULL, "Listview not created!", NULL, MB_OK);
    AddAttachmentRowsFrom(0);
}

static void EnableAttachButtons(HWND dialog, bool enable)
{
    EnableWindow(GetDlgItem(dialog, IDC_ATTACH_ADD), enable);
    EnableWindow(GetDlgItem(dialog, IDC_ATTACH_OK), enable);
}

static void OnAttachAdd(HWND dialog)
{
    // The file dialog is owned by the ComposeWindow and so disables that window, not this one;
    // without this a second Add or an OK could arrive while it is open.
    EnableAttachButtons(dialog, false);
    EnableWindow(GetDlgItem(dialog, IDC_ATTACH_DELETE), FALSE);
    // With 2 files listed and 3 attached, the new rows are made for entries 2, 3 and 4.
    int before = AttachmentList.count;
    ChooseAttachmentFiles(ComposeWindow);
    EnableAttachButtons(dialog, true);
    AddAttachmentRowsFrom(before);
    // The system gives the keyboard back to the file dialog's owner, the
    // ComposeWindow, where Escape would end the program.
    BringAttachDialogForward();
}

void BringAttachDialogForward()
{
    if (IsWindow(AttachDialog))
        BringListDialogForward(AttachDialog, AttachList);
}

// Row r shows entry count - 1 - r: the newest entry is on top. A list that
// is gone answers every question with row 0, so the loop goes on only
// while a row of an entry is really deleted.
static void OnAttachDelete()
{
    if (AttachmentList.count <= 0)
        return;
    int row = ListView_GetNextItem(AttachList, -1, LVNI_SELECTED);
    while (row >= 0 && row < AttachmentList.count && ListView_DeleteItem(AttachList, row)) {
        // With 5 entries, row 1 is entry 3. The row is already gone, but count still includes its
        // entry, which is what the formula needs.
        RemoveAttachment(AttachmentList.count - 1 - row);
        // The row below has moved up into the freed place, so the search resumes at the same
        // number: after deleting row 1 it starts behind row 0 and looks at row 1 again.
        row = ListView_GetNextItem(AttachList, row - 1, LVNI_SELECTED);
    }
}

static void OnAttachOk(HWND dialog)
{
    FreeListRecords(AttachList);
    DeleteDialogBrushes(AttachBrushes);
    DestroyWindow(dialog);
    AttachList = NULL;
    bool any = AttachmentList.count > 0;
    // Comes after DestroyWindow because it calls UpdateCommandStates, which can enable the popup
    // menu's entries only once AttachDialog is no longer a window.
    SetAttachmentIndicator(ComposeWindow, any, any);
    SetFocus(GetDlgItem(ComposeWindow, IDC_BODY));
}

static void OnAttachCommand(HWND dialog, int command)
{
    switch (command) {
    case IDC_ATTACH_OK:
    case IDCANCEL:  // Escape
        OnAttachOk(dialog);
        break;
    case IDC_ATTACH_ADD:
        OnAttachAdd(dialog);
        break;
    case IDC_ATTACH_DELETE:
        OnAttachDelete();
        break;
    }
}

INT_PTR CALLBACK AttachDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnAttachInit(dialog);
        return FALSE;
    case WM_COMMAND:
        OnAttachCommand(dialog, LOWORD(wParam));
        return FALSE;
    case WM_NOTIFY:
        if (((const NMHDR*)lParam)->code == LVN_ITEMCHANGED)
            OnListItemChanged(dialog, (const NMLISTVIEW*)lParam);
        return FALSE;
    case WM_MOVE:
        DragComposeWindow(dialog);
        return FALSE;
    case WM_CLOSE:
        // The close box goes to QuitFromDialog; Escape and OK end only this dialog.
        QuitFromDialog();
        return TRUE;
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORSCROLLBAR:
        return AnswerDialogColour(AttachBrushes, AttachColourAnswers, message, (HDC)wParam);
    }
    return FALSE;
}
