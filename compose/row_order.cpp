/*
 * Walks two texts in step until their folded codes differ, and orders numbers by two comparisons.
 */
#include "compose/row_order.h"

static uint32_t FoldedCode(wchar_t c)
{
    uint32_t code = (uint32_t)c;
    return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
}

int CompareFoldedText(const wchar_t* a, const wchar_t* b)
{
    for (;; a++, b++) {
        uint32_t x = FoldedCode(*a), y = FoldedCode(*b);
        if (x != y)
            return x < y ? -1 : 1;
        // Equal codes of zero end both texts.
        if (!x)
            return 0;
    }
}

int CompareRowNumbers(int32_t a, int32_t b)
{
    return (a > b) - (a < b);
}
