#pragma once

// Whether a background (channels 0..1) is light: its channels' mean above 0.5. The thumbnail
// frame's grey and the preview's colours both follow this one test.
bool light_background(double red, double green, double blue);

// The relative luminance of a colour (channels 0..1, sRGB), as WCAG 2 defines it.
double relative_luminance(double red, double green, double blue);

// The contrast ratio of two colours (channels 0..1), from their relative luminance as WCAG 2
// defines it: 1 for the same colour up to 21 for black on white.
double contrast_ratio(double r1, double g1, double b1, double r2, double g2, double b2);
