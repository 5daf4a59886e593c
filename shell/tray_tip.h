// The tray icon's tooltip: what waits in the mailbox and how the last
// check went. Text in, text out.
#pragma once

// The tip and its NUL, as the icon record of shell version 5 holds it.
enum { TrayTipSize = 128 };

enum CheckOutcome {
    NotCheckedYet,
    CheckCounted,  // the server gave the count of waiting messages
    CheckFailed,
};

struct TrayTipRecord {
    CheckOutcome outcome = NotCheckedYet;
    int waiting = 0;             // the count of the last check that counted
    char failure[TrayTipSize] = {};  // a few words: why the last check failed
    char protocol[32] = {};      // how the last check reached the mailbox; empty: in the clear
};

// "Tolvane", "Tolvane - 12 waiting", "Tolvane - no mail" or "Tolvane -
// check failed: ...", with the protection of a check that got through
// behind it, cut to the tip's room. A plain hyphen: the dash of one code
// page is another letter in the next.
void FormatTrayTip(const TrayTipRecord& tip, char out[TrayTipSize]);
