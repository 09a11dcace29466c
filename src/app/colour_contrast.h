#pragma once

// A colour with channels 0..1.
struct Colour {
  double red, green, blue;
};

// Whether a background (channels 0..1) is light: its channels' mean above 0.5. The thumbnail
// frame's grey and the preview's colours both follow this one test.
bool light_background(double red, double green, double blue);

// The relative luminance of a colour (channels 0..1, sRGB), as WCAG 2 defines it.
double relative_luminance(double red, double green, double blue);

// The contrast ratio of two colours (channels 0..1), from their relative luminance as WCAG 2
// defines it: 1 for the same colour up to 21 for black on white.
double contrast_ratio(double r1, double g1, double b1, double r2, double g2, double b2);

// colour mixed with the grey towards (1 for white, 0 for black) by the least share of the way
// that gives it a contrast of at least wanted on background, of the shares 0, 1/steps,
// 2/steps, ... up to last/steps; by last/steps where none does. With as_bytes a mix's contrast
// is that of its channels rounded to bytes, as a colour written "#rrggbb" shows it.
Colour mixed_for_contrast(const Colour& colour, double towards, const Colour& background,
                          double wanted, int steps, int last, bool as_bytes);
