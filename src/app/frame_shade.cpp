#include "app/frame_shade.h"

#include <algorithm>
#include <cmath>

double frame_grey_for_background(double red, double green, double blue) {
  const double brightness = (red + green + blue) / 3.0;
  return brightness > 0.5 ? 0.5 : 0.8;
}

FrameColour focus_frame_colour(const std::vector<FrameColour>& choices, double frame_grey) {
  for (const FrameColour& c : choices) {
    const double apart = std::max({std::fabs(c.red - frame_grey), std::fabs(c.green - frame_grey),
                                   std::fabs(c.blue - frame_grey)});
    if (apart >= 0.25) return c;
  }
  const double plain = frame_grey < 0.5 ? 1.0 : 0.0;
  return {plain, plain, plain};
}
