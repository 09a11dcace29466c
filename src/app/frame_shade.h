#pragma once

#include <vector>

// Grey level of the thumbnail frame for a background colour (channels 0..1):
// 0.5 on a light background, 0.8 on a dark one; a mean of exactly 0.5 counts as dark.
double frame_grey_for_background(double red, double green, double blue);

// A colour with channels 0..1.
struct FrameColour {
  double red, green, blue;
};

// The colour of the frame of the item the keyboard is on, which takes the place of the grey:
// the first of choices (the theme's colours for it, best first) that differs clearly from the
// grey in at least one channel (by a quarter of the scale), else black or white, whichever is
// farther from the grey.
FrameColour focus_frame_colour(const std::vector<FrameColour>& choices, double frame_grey);
