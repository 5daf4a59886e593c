// The colours of every dialog the program paints itself: white text on a
// dark red surface, black behind edits and lists.
#pragma once
#include <windows.h>

struct DialogColoursRecord {
    COLORREF text;
    COLORREF dark;
    COLORREF surface;
};
extern DialogColoursRecord DialogColours;

// Each dialog owns its own brushes.
struct DialogBrushes {
    HBRUSH edit;
    HBRUSH surface;
    HBRUSH statics;
    HBRUSH scrollBar;
};

// Which colour messages a dialog answers.
enum {
    AnswerEdit = 1,
    AnswerListBox = 2,
    AnswerDialog = 4,
    AnswerStatic = 8,
    AnswerScrollBar = 16,
};

void SetDialogColours();
void CreateDialogBrushes(DialogBrushes& brushes);
void DeleteDialogBrushes(DialogBrushes& brushes);
// The brush for a WM_CTLCOLOR... message the dialog answers, else 0.
INT_PTR AnswerDialogColour(const DialogBrushes& brushes, unsigned answers, UINT message, HDC dc);
