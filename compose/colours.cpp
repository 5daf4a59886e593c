/*
 * Keeps one set of colours for the program's dialogs and makes each dialog's brushes from it.
 * SetDialogColours has to run before CreateDialogBrushes, because a brush takes its colour when it
 * is made. AnswerDialogColour then sets the colours on the device context and hands back the
 * matching brush, which still belongs to the dialog.
 */
#include "compose/colours.h"

DialogColoursRecord DialogColours;

void SetDialogColours()
{
    DialogColours.text = RGB(255, 255, 255);
    DialogColours.dark = RGB(0, 0, 0);
    DialogColours.surface = RGB(127, 0, 0);
}

void CreateDialogBrushes(DialogBrushes& brushes)
{
    brushes.edit = CreateSolidBrush(DialogColours.dark);
    brushes.surface = CreateSolidBrush(DialogColours.surface);
    brushes.statics = CreateSolidBrush(DialogColours.surface);
    brushes.scrollBar = CreateSolidBrush(DialogColours.dark);
}

void DeleteDialogBrushes(DialogBrushes& brushes)
{
    HBRUSH* all[] = {&brushes.edit, &brushes.surface, &brushes.statics, &brushes.scrollBar};
    // Clearing the handle lets a second call pass over it.
    for (HBRUSH* brush : all) {
        if (*brush)
            DeleteObject(*brush);
        *brush = NULL;
    }
}

INT_PTR AnswerDialogColour(const DialogBrushes& brushes, unsigned answers, UINT message, HDC dc)
{
    switch (message) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        // With answers 28, as the About dialog passes (4 + 8 + 16), neither bit is set and 0
        // leaves the control its system colours.
        if (!(answers & (message == WM_CTLCOLOREDIT ? AnswerEdit : AnswerListBox)))
            return 0;
        SetTextColor(dc, DialogColours.text);
        SetBkColor(dc, DialogColours.dark);
        return (INT_PTR)brushes.edit;
    case WM_CTLCOLORDLG:
        if (!(answers & AnswerDialog))
            return 0;
        SetBkColor(dc, DialogColours.surface);
        return (INT_PTR)brushes.surface;
    case WM_CTLCOLORSTATIC:
        if (!(answers & AnswerStatic))
            return 0;
        SetTextColor(dc, DialogColours.text);
        SetBkColor(dc, DialogColours.surface);
        return (INT_PTR)brushes.statics;
    case WM_CTLCOLORSCROLLBAR:
        if (!(answers & AnswerScrollBar))
            return 0;
        SetBkColor(dc, DialogColours.dark);
        return (INT_PTR)brushes.scrollBar;
    }
    return 0;
}
