#include "app/frame_shade.h"

#include <algorithm>
#include <cmath>

double frame_grey_for_background(double red, double green, double blue) {
  const double brightness = (red + green + blue) / 3.0;
  return brightness > 0.5 ? 0.5 : 0.8;
}

FrameColour focus_frame_colour(const FrameColour& accent, double frame_grey) {
  const double apart =
      std::max({std::fabs(accent.red - frame_grey), std::fabs(accent.green - frame_grey),
                std::fabs(accent.blue - frame_grey)});
  if (apart >= 0.25) return accent;
  const double plain = frame_grey < 0.65 ? 0.0 : 1.0;
  return {plain, plain, plain};
}
