/*
 * Chooses a text colour by contrast: ReadableOn compares ratios from ContrastRatio, which weighs
 * each colour's linear channels into one luminance from 0 to 1.
 */
#include "compose/text_contrast.h"
#include <cmath>

// One sRGB channel, 0 to 255, as linear light.
static double LinearChannel(unsigned char value)
{
    double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

static double RelativeLuminance(TextColour colour)
{
    return 0.2126 * LinearChannel(colour.red) + 0.7152 * LinearChannel(colour.green) +
           0.0722 * LinearChannel(colour.blue);
}

double ContrastRatio(TextColour a, TextColour b)
{
    double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    double lighter = la > lb ? la : lb, darker = la > lb ? lb : la;
    // The 0.05 keeps the divisor above zero for black: white on black gives 1.05 / 0.05 = 21.
    return (lighter + 0.05) / (darker + 0.05);
}

TextColour ReadableOn(TextColour ground, TextColour preferred)
{
    if (ContrastRatio(preferred, ground) >= ReadableContrast)
        return preferred;
    const TextColour black = {0, 0, 0}, white = {255, 255, 255};
    // A tie goes to black.
    return ContrastRatio(black, ground) >= ContrastRatio(white, ground) ? black : white;
}
