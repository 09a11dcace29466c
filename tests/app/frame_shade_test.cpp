#include "app/frame_shade.h"

#include <gtest/gtest.h>

#include <vector>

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

// The focused item's frame takes the first of the theme's colours that stands clear of the
// grey, else black or white, whichever is farther from it.
TEST(FrameShade, FocusFrameStandsClearOfTheGrey) {
  struct Case {
    const char* name;
    std::vector<FrameColour> choices;
    double grey;
    FrameColour want;
  };
  const FrameColour adwaita_blue{0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0};
  const FrameColour dark_blue{0x15 / 255.0, 0x53 / 255.0, 0x9e / 255.0};
  const FrameColour white{1, 1, 1};
  const FrameColour dark_view{45 / 255.0, 45 / 255.0, 45 / 255.0};
  const Case cases[] = {
      {"Adwaita's blue beside the light theme's grey", {adwaita_blue}, 0.5, adwaita_blue},
      {"Adwaita-dark's blue beside the dark theme's grey", {dark_blue}, 0.8, dark_blue},
      {"selected, light theme: the selected text's white", {white, white}, 0.5, white},
      {"selected, dark theme: white is too near the light grey, the view's background is not",
       {white, dark_view},
       0.8,
       dark_view},
      {"a grey the frame's own, light theme", {{0.5, 0.5, 0.5}}, 0.5, {0, 0, 0}},
      {"greys near the frame's, dark theme", {{0.7, 0.8, 0.9}, {1, 1, 1}}, 0.8, {0, 0, 0}},
      {"near a dark grey", {{0.3, 0.3, 0.3}}, 0.3, {1, 1, 1}},
      {"one channel a quarter away is clear", {{0.5, 0.5, 0.75}}, 0.5, {0.5, 0.5, 0.75}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameColour got = focus_frame_colour(c.choices, c.grey);
    EXPECT_DOUBLE_EQ(got.red, c.want.red);
    EXPECT_DOUBLE_EQ(got.green, c.want.green);
    EXPECT_DOUBLE_EQ(got.blue, c.want.blue);
  }
}

}  // namespace
