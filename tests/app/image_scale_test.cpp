// An image made for a screen's scale: its size in logical pixels, and a place in its cell that
// puts each of its pixels on one device pixel, as GTK's image cell places it at scale 1.
#include "app/image_scale.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The side is rounded up, so a partly filled logical pixel still counts: 247 pixels at scale 2
// give 124, and 100 at scale 3 give 34. A negative side gives 0, and scale 0 counts as 1, so 7
// stays 7.
TEST(ImageScale, LogicalSideHoldsTheWholeImage) {
  struct Case {
    int pixels, scale, logical;
  };
  const Case cases[] = {
      {220, 1, 220}, {440, 2, 220}, {330, 2, 165}, {247, 2, 124}, {1, 2, 1},
      {0, 2, 0},     {-5, 2, 0},    {100, 3, 34},  {99, 3, 33},   {7, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pixels) + " pixels at scale " + std::to_string(c.scale));
    EXPECT_EQ(logical_side(c.pixels, c.scale), c.logical);
  }
}

TEST(ImageScale, PlaceIsCentredInsideThePaddingOnWholeDevicePixels) {
  struct Case {
    const char* what;
    // The image's size is in device pixels, while cell and the expected x and y are in logical
    // pixels.
    int width, height, scale;
    LogicalRect cell;
    float xalign, yalign;
    // Mirrors xalign: start alignment at scale 2 leaves 440 - 200 = 240 device pixels, all put on
    // the left, so x is 10 + 120 = 130.
    bool rtl;
    double x, y;
  };
  const Case cases[] = {
      {"scale 1: GTK's own place", 60, 40, 1, {20, 20, 100, 100}, 0.5f, 0.5f, false, 40, 50},
      {"scale 1, odd room truncated", 61, 41, 1, {20, 20, 100, 100}, 0.5f, 0.5f, false, 39, 49},
      {"scale 2: a cell of the image's logical size",
       440,
       330,
       2,
       {0, 0, 240, 185},
       0.5f,
       0.5f,
       false,
       10,
       10},
      {"scale 2: an odd image side leaves a device pixel",
       440,
       247,
       2,
       {0, 0, 240, 144},
       0.5f,
       0.5f,
       false,
       10,
       10},
      {"scale 2: half a logical pixel is one device pixel",
       440,
       247,
       2,
       {0, 0, 240, 151},
       0.5f,
       0.5f,
       false,
       10,
       13.5},
      {"scale 2: a wider cell", 440, 330, 2, {100, 50, 260, 185}, 0.5f, 0.5f, false, 120, 60},
      {"scale 2: start alignment", 200, 100, 2, {0, 0, 240, 185}, 0.0f, 0.0f, false, 10, 10},
      {"scale 2: start is the right in a right-to-left layout",
       200,
       100,
       2,
       {0, 0, 240, 185},
       0.0f,
       0.0f,
       true,
       130,
       10},
      {"scale 2: an image larger than its cell starts at the padding",
       900,
       900,
       2,
       {5, 5, 240, 185},
       0.5f,
       0.5f,
       false,
       15,
       15},
      {"scale 3", 100, 100, 3, {0, 0, 55, 55}, 0.5f, 0.5f, false, 10 + 2.0 / 3, 10 + 2.0 / 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With 10 logical pixels of padding on each side, the spare room is shared out in device
    // pixels and truncated. For height 247 in a cell of 151 at scale 2, (151 - 20) * 2 - 247 = 15,
    // half is cut to 7, and y is 10 + 3.5 = 13.5. An image larger than its cell has no room to
    // share, so it keeps the padding's corner.
    const ImagePlacement place =
        place_image(c.width, c.height, c.scale, c.cell, 10, 10, c.xalign, c.yalign, c.rtl);
    // Thirds at scale 3 have no exact double, hence the comparison within a few rounding steps.
    EXPECT_DOUBLE_EQ(place.x, c.x);
    EXPECT_DOUBLE_EQ(place.y, c.y);
    // Whole device pixels.
    EXPECT_DOUBLE_EQ(place.x * c.scale, std::round(place.x * c.scale));
    EXPECT_DOUBLE_EQ(place.y * c.scale, std::round(place.y * c.scale));
  }
}

}  // namespace
