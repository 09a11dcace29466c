#pragma once

#include <vector>

#include "app/colour_contrast.h"

// Grey level of the thumbnail frame for a background colour (channels 0..1):
// 0.5 on a light background, 0.8 on a dark one; a mean of exactly 0.5 counts as dark.
double frame_grey_for_background(double red, double green, double blue);

// A colour of the frame.
using FrameColour = Colour;

// The colour of the frame of the item the keyboard is on, which takes the place of the grey
// on background (what the frame stands on). Each of choices (the theme's colours for it, best
// first) is taken lighter, away from a darker background, or darker, away from a lighter one,
// by the least share of the way (in steps of 1/20) that gives it a contrast of 3:1 on the
// background, or the whole way where none does; the first that then differs clearly from the
// grey in at least one channel (by a quarter of the scale) is the colour, else black or white,
// whichever is farther from the grey.
FrameColour focus_frame_colour(const std::vector<FrameColour>& choices, double frame_grey,
                               const FrameColour& background);
