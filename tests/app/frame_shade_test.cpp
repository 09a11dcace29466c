#include "app/frame_shade.h"

#include <gtest/gtest.h>

namespace {

struct ShadeCase {
  const char* name;
  double red, green, blue;
  double grey;
};

// Light backgrounds get a middle grey frame, dark ones (mean up to exactly 0.5) a light one.
const ShadeCase shade_cases[] = {
    {"white", 1.0, 1.0, 1.0, 0.5},
    {"black", 0.0, 0.0, 0.0, 0.8},
    {"mean exactly one half", 0.5, 0.5, 0.5, 0.8},
    {"mean one half from unequal channels", 1.0, 0.5, 0.0, 0.8},
    {"just above one half", 0.5, 0.5, 0.5 + 1e-9, 0.5},
    {"css #808080", 128 / 255.0, 128 / 255.0, 128 / 255.0, 0.5},
    {"css #7f7f7f", 127 / 255.0, 127 / 255.0, 127 / 255.0, 0.8},
    {"Adwaita dark view #2d2d2d", 45 / 255.0, 45 / 255.0, 45 / 255.0, 0.8},
    {"bright blue only", 0.0, 0.0, 1.0, 0.8},
    {"yellow", 1.0, 1.0, 0.0, 0.5},
    {"mean one half from red and green", 0.75, 0.75, 0.0, 0.8},
};

TEST(FrameShade, GreyFollowsTheBackgroundMean) {
  for (const auto& c : shade_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frame_grey_for_background(c.red, c.green, c.blue), c.grey)
        << "background (" << c.red << ", " << c.green << ", " << c.blue << ")";
  }
}

}  // namespace
