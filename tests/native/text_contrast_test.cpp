/*
 * Checks the contrast ratio of two colours and the choice of a text colour for a given ground. The
 * ratio is held against known values first. ReadableOn is then given a ground and a preferred
 * colour, and its answer must be the expected one and also reach ReadableContrast by that same
 * ratio.
 */
#include "compose/text_contrast.h"

#include <gtest/gtest.h>

namespace {

const TextColour Black = {0, 0, 0}, White = {255, 255, 255};

struct RatioCase {
    TextColour a, b;
    double ratio;
};

// Reference values of the guidelines' own examples and the limits.
TEST(TextContrast, RatiosOfKnownPairs)
{
    const RatioCase cases[] = {
        {Black, White, 21.0},
        {White, White, 1.0},
        {{119, 119, 119}, White, 4.48},  // #777 just fails on white
        {{118, 118, 118}, White, 4.54},  // #767676 just passes
        {White, {240, 240, 240}, 1.14},  // white on a light button face
        {{255, 0, 0}, White, 4.0},
        {Black, {0, 0, 255}, 2.44},
    };
    for (const RatioCase& c : cases) {
        EXPECT_NEAR(ContrastRatio(c.a, c.b), c.ratio, 0.01) << int(c.a.red) << " on " << int(c.b.red);
        // Swapping the colours must not change the ratio, so a caller need not know which is the
        // lighter.
        EXPECT_DOUBLE_EQ(ContrastRatio(c.a, c.b), ContrastRatio(c.b, c.a));
    }
}

struct ChoiceCase {
    const char* name;
    TextColour ground, preferred, chosen;
};

TEST(TextContrast, AColourThatDoesNotReadGivesWayToBlackOrWhite)
{
    // The preferred colour stays as long as it reads; otherwise the better of black and white is
    // taken. On grey 128 black reaches about 5.3 and white about 3.95, so black is chosen.
    const ChoiceCase cases[] = {
        {"the system's text reads", {240, 240, 240}, Black, Black},
        {"white text on a light face", {240, 240, 240}, White, Black},
        {"white on the black bar", Black, White, White},
        {"a dark scheme's grey text", {32, 32, 32}, {90, 90, 90}, White},
        {"a middle grey, black reads better", {128, 128, 128}, {150, 150, 150}, Black},
        {"a coloured text that reads stays", {255, 255, 224}, {0, 0, 128}, {0, 0, 128}},
    };
    for (const ChoiceCase& c : cases) {
        TextColour got = ReadableOn(c.ground, c.preferred);
        EXPECT_EQ(got.red, c.chosen.red) << c.name;
        EXPECT_EQ(got.green, c.chosen.green) << c.name;
        EXPECT_EQ(got.blue, c.chosen.blue) << c.name;
        // Tested apart from the exact colour, because an expected value in the table could itself
        // be one that does not read.
        EXPECT_GE(ContrastRatio(got, c.ground), ReadableContrast) << c.name;
    }
}

}  // namespace
