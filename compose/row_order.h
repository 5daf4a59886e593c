// The orders of the list columns that do not come from the system: the
// first column's texts and the message numbers.
#pragma once
#include <cstdint>

// Letters a to z count as their capitals; otherwise the characters' codes
// decide, unsigned. Negative, zero or positive, as for a sort.
int CompareFoldedText(const wchar_t* a, const wchar_t* b);

// By value, without the overflow a subtraction would have.
int CompareRowNumbers(int32_t a, int32_t b);
