#include "compose/row_order.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

int Sign(int value)
{
    return (value > 0) - (value < 0);
}

TEST(RowOrder, FirstColumnIgnoresTheCaseOfAToZOnly)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int sign;
    } cases[] = {
        {L"alice", L"Bob", -1},
        {L"Bob", L"alice", 1},
        {L"ALICE@example.org", L"alice@EXAMPLE.org", 0},
        {L"ann", L"anna", -1},
        {L"", L"a", -1},
        {L"", L"", 0},
        // Not letters a to z: the codes decide, after the folding.
        {L"_x", L"ax", 1},        // "_" (5F) comes after "A" (41)
        {L"[x", L"zx", 1},        // "[" (5B) after "Z" (5A)
        {L"\u00e9mile", L"Zoe", 1},  // accented letters after all of ASCII
        {L"\u00e9", L"\u00c9", 1},   // and keep their case
        {L"\u0141\u00f3d\u017a", L"\u00e9", 1},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        EXPECT_EQ(Sign(CompareFoldedText(cases[i].a, cases[i].b)), cases[i].sign) << "case " << i;
        EXPECT_EQ(Sign(CompareFoldedText(cases[i].b, cases[i].a)), -cases[i].sign) << "case " << i;
    }
}

TEST(RowOrder, NumbersCompareByValueAtTheLimitsToo)
{
    EXPECT_LT(CompareRowNumbers(2, 10), 0);
    EXPECT_GT(CompareRowNumbers(10, 2), 0);
    EXPECT_EQ(CompareRowNumbers(7, 7), 0);
    EXPECT_LT(CompareRowNumbers(INT32_MIN, INT32_MAX), 0);
    EXPECT_GT(CompareRowNumbers(INT32_MAX, -1), 0);
}

}  // namespace
