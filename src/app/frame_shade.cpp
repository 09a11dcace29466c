#include "app/frame_shade.h"

double frame_grey_for_background(double red, double green, double blue) {
  const double brightness = (red + green + blue) / 3.0;
  return brightness > 0.5 ? 0.5 : 0.8;
}
