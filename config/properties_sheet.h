// The Properties sheet: the only place where the settings, the recipient
// book and the signature are edited.
#pragma once
#include <windows.h>

enum { SetupPageIndex = 0, RecipientsPageIndex = 1, ConnectionsPageIndex = 2, SheetPageCount = 3 };

// Modal; returns when the user closes the sheet with OK or Cancel. The
// caller writes tolvane.ini afterwards.
void ShowPropertiesSheet(HWND owner, int startPage);
