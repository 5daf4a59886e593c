/*
 * Runs the About dialog as a modeless window: the dialog procedure sets up brushes and position on
 * WM_INITDIALOG, passes moves on to the ComposeWindow and closes itself on OK or Escape.
 * AboutBrushes is one static set, so it serves one open dialog at a time.
 */
#include "compose/about_dialog.h"
#include "compose/colours.h"
#include "compose/compose_window.h"
#include "resources/resource.h"
#include "shell/app.h"

static DialogBrushes AboutBrushes;

static const unsigned AboutColourAnswers = AnswerDialog | AnswerStatic | AnswerScrollBar;

static void OnAboutInit(HWND dialog)
{
    AboutDialog = dialog;
    CreateDialogBrushes(AboutBrushes);
    UpdateCommandStates();
    CoverWindow(dialog, ComposeWindow, TRUE);
}

static void CloseAbout(HWND dialog)
{
    DeleteDialogBrushes(AboutBrushes);
    // The window has to be gone first: UpdateCommandStates greys the popup menu's entries as long
    // as IsWindow(AboutDialog) holds.
    DestroyWindow(dialog);
    UpdateCommandStates();
    SetFocus(GetDlgItem(ComposeWindow, IDC_BODY));
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnAboutInit(dialog);
        return FALSE;
    case WM_MOVE:
        DragComposeWindow(dialog);
        return FALSE;
    case WM_CLOSE:
        QuitFromDialog();
        return TRUE;
    case WM_COMMAND:
        if (wParam == IDOK || wParam == IDCANCEL)  // OK, Enter or Escape
            CloseAbout(dialog);
        return FALSE;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORSCROLLBAR:
        return AnswerDialogColour(AboutBrushes, AboutColourAnswers, message, (HDC)wParam);
    }
    return FALSE;
}
