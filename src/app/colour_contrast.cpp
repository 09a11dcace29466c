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
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}
