/*
 * Chooses the thumbnail frame's grey and the colour that replaces it under keyboard focus, trying
 * each offered colour for contrast with the background first and distance from the grey second.
 */
#include "app/frame_shade.h"

#include <algorithm>
#include <cmath>

#include "app/colour_contrast.h"

double frame_grey_for_background(double red, double green, double blue) {
  return light_background(red, green, blue) ? 0.5 : 0.8;
}

namespace {

// c moved away from background's luminance, in steps of 1/20 up to the whole way, until it
// stands out on it.
FrameColour standing_out(const FrameColour& c, const FrameColour& background) {
  // Moving away from the background's luminance makes the contrast grow with each step; equal
  // luminances go towards white.
  const double towards =
      relative_luminance(c.red, c.green, c.blue) >=
              relative_luminance(background.red, background.green, background.blue)
          ? 1.0
          : 0.0;
  return mixed_for_contrast(c, towards, background, 3.0, 20, 20, false);
}

}  // namespace

FrameColour focus_frame_colour(const std::vector<FrameColour>& choices, double frame_grey,
                               const FrameColour& background) {
  for (const FrameColour& choice : choices) {
    const FrameColour c = standing_out(choice, background);
    const double apart = std::max({std::fabs(c.red - frame_grey), std::fabs(c.green - frame_grey),
                                   std::fabs(c.blue - frame_grey)});
    // Against grey 0.5, {0.3, 0.5, 0.6} is at most 0.2 apart and is passed over.
    if (apart >= 0.25) return c;
  }
  // Empty choices also end here; greys 0.5 and 0.8 both give black.
  const double plain = frame_grey < 0.5 ? 1.0 : 0.0;
  return {plain, plain, plain};
}
