#pragma once

// An image made for a screen of scale factor scale (scale device pixels to a logical pixel),
// measured and placed in logical pixels so that each of its pixels lands on one device pixel.

// A side of pixels image pixels in logical pixels: divided by scale, rounded up, so the cell
// holds the whole image.
int logical_side(int pixels, int scale);

// A rectangle in logical pixels.
struct LogicalRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Where an image's top left corner goes, in logical pixels; always a whole number of device
// pixels (a multiple of 1 / scale).
struct ImagePlacement {
  double x = 0;
  double y = 0;
};

// The place of a width x height pixel image made for scale in cell, inside its padding, at
// alignment xalign, yalign (0 left or top, 1 right or bottom; xalign counts from the right in
// a right-to-left layout). Placed as GTK's image cell places a plain image at scale 1: the
// free room times the alignment, truncated, never less than 0; reckoned in device pixels.
ImagePlacement place_image(int width, int height, int scale, const LogicalRect& cell, int xpad,
                           int ypad, float xalign, float yalign, bool right_to_left);
