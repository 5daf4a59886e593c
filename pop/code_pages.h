// Which Windows code page reads a MIME charset, and the rewrite that
// ISO-2022-JP needs first: not every system converts it (Wine does not),
// while all of them read Shift_JIS.
#pragma once
#include <cstddef>

enum CodePageForm {
    CodePageBytes,     // the bytes go to the code page as they stand
    CodePageFromJis,   // ISO-2022-JP: rewritten with JisToShiftJis first
};

// The code page of a charset label (any case; "-" and "_" do not count, so
// "Shift_JIS", "shift-jis" and "SHIFTJIS" are one); 0 for a label not known.
unsigned CodePageOfCharset(const char* name, CodePageForm* form);

// Rewrites ISO-2022-JP as Shift_JIS: the escapes go, JIS X 0208 pairs and
// JIS X 0201 katakana become their Shift_JIS bytes, the rest stays. Writes
// at most length bytes to out; returns how many.
size_t JisToShiftJis(const unsigned char* in, size_t length, unsigned char* out);
