/*
 * Turns channels into linear light, weighs those into luminance, compares two luminances as a
 * contrast, and searches colour mixes by that contrast.
 */
#include "app/colour_contrast.h"

#include <algorithm>
#include <cmath>

namespace {

// The linear light of one sRGB channel.
double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

bool light_background(double red, double green, double blue) {
  return (red + green + blue) / 3.0 > 0.5;
}

double relative_luminance(double red, double green, double blue) {
  return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

double contrast_ratio(double r1, double g1, double b1, double r2, double g2, double b2) {
  const double a = relative_luminance(r1, g1, b1);
  const double b = relative_luminance(r2, g2, b2);
  // Larger over smaller makes the order of the two colours irrelevant; black on white gives 1.05 /
  // 0.05 = 21.
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

Colour mixed_for_contrast(const Colour& colour, double towards, const Colour& background,
                          double wanted, int steps, int last, bool as_bytes) {
  // Rounding serves the contrast test alone; the returned mix keeps its unrounded channels.
  const auto shown = [as_bytes](double v) { return as_bytes ? std::lround(v * 255) / 255.0 : v; };
  Colour mixed = colour;
  // Step 0 tries the colour unmixed. With steps at 20, step 5 takes a channel of 0.2 towards 1 to
  // 0.4.
  for (int step = 0; step <= last; ++step) {
    const double t = static_cast<double>(step) / steps;
    mixed = {colour.red + (towards - colour.red) * t, colour.green + (towards - colour.green) * t,
             colour.blue + (towards - colour.blue) * t};
    if (contrast_ratio(shown(mixed.red), shown(mixed.green), shown(mixed.blue), background.red,
                       background.green, background.blue) >= wanted)
      break;
  }
  return mixed;
}
