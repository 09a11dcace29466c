#include "app/image_scale.h"

#include <algorithm>

int logical_side(int pixels, int scale) {
  if (pixels <= 0) return 0;
  if (scale <= 1) return pixels;
  return (pixels + scale - 1) / scale;
}

namespace {

// The offset of an image side of pixels in a cell side of cell_side logical pixels with
// padding pad, in device pixels.
int device_offset(int pixels, int scale, int cell_side, int pad, float align) {
  const int room = cell_side * scale - (pixels + 2 * pad * scale);
  return std::max(0, static_cast<int>(align * static_cast<float>(room)));
}

}  // namespace

ImagePlacement place_image(int width, int height, int scale, const LogicalRect& cell, int xpad,
                           int ypad, float xalign, float yalign, bool right_to_left) {
  scale = std::max(1, scale);
  const float along = right_to_left ? 1.0f - xalign : xalign;
  const int dx = device_offset(width, scale, cell.width, xpad, along);
  const int dy = device_offset(height, scale, cell.height, ypad, yalign);
  ImagePlacement out;
  out.x = cell.x + xpad + static_cast<double>(dx) / scale;
  out.y = cell.y + ypad + static_cast<double>(dy) / scale;
  return out;
}
