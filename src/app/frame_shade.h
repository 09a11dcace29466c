#pragma once

// Grey level of the thumbnail frame for a background colour (channels 0..1):
// 0.5 on a light background, 0.8 on a dark one; a mean of exactly 0.5 counts as dark.
double frame_grey_for_background(double red, double green, double blue);

// A colour with channels 0..1.
struct FrameColour {
  double red, green, blue;
};

// The colour of the frame of the item the keyboard is on, which takes the place of the grey:
// accent (the theme's colour for it) where it differs clearly from the grey in at least one
// channel (by a quarter of the scale), else black beside the middle grey of a light background
// and white beside the light grey of a dark one.
FrameColour focus_frame_colour(const FrameColour& accent, double frame_grey);
