// The Properties sheet: the only place where the settings, the recipient
// book and the signature are edited.
#pragma once
#include <windows.h>

enum { SetupPageIndex = 0, RecipientsPageIndex = 1, ConnectionsPageIndex = 2, SheetPageCount = 3 };

// Modal, owned (and so disabled while it runs) by the owner; returns when
// the user closes the sheet, true for OK. The keyboard starts in the start
// page's control focusId, or where the page puts it when that is 0. The
// caller writes tolvane.ini afterwards.
bool ShowPropertiesSheet(HWND owner, int startPage, int focusId);
