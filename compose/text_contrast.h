// How well a text colour reads on its ground, by the relative luminance of
// the two colours (the measure of the web's accessibility guidelines).
#pragma once

struct TextColour {
    unsigned char red, green, blue;
};

// Small text needs at least this ratio to be read comfortably.
constexpr double ReadableContrast = 4.5;

// 1 for the same colour up to 21 for black against white; the order of the
// two does not matter.
double ContrastRatio(TextColour a, TextColour b);
// The preferred colour when it reads on the ground, else black or white,
// whichever reads better there.
TextColour ReadableOn(TextColour ground, TextColour preferred);
