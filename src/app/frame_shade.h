#pragma once

// Grey level of the thumbnail frame for a background colour (channels 0..1):
// 0.5 on a light background, 0.8 on a dark one; a mean of exactly 0.5 counts as dark.
double frame_grey_for_background(double red, double green, double blue);
