#include "app/frame_shade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/colour_contrast.h"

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

double contrast(const FrameColour& a, const FrameColour& b) {
  return contrast_ratio(a.red, a.green, a.blue, b.red, b.green, b.blue);
}

// The focused item's frame takes the first of the theme's colours that, made to stand out on
// what it stands on (3:1), stands clear of the grey; else black or white, whichever is farther
// from the grey.
TEST(FrameShade, FocusFrameStandsOutOnItsBackgroundAndClearOfTheGrey) {
  const FrameColour adwaita_blue{0x35 / 255.0, 0x84 / 255.0, 0xe4 / 255.0};
  const FrameColour dark_blue{0x15 / 255.0, 0x53 / 255.0, 0x9e / 255.0};
  const FrameColour white{1, 1, 1};
  const FrameColour black{0, 0, 0};
  const FrameColour dark_view{45 / 255.0, 45 / 255.0, 45 / 255.0};
  struct Case {
    const char* name;
    std::vector<FrameColour> choices;
    double grey;
    FrameColour background;
    FrameColour want;  // negative red: a lighter or darker shade of the first choice
  };
  const FrameColour shade{-1, 0, 0};
  const Case cases[] = {
      {"Adwaita's blue on white stands out as it is", {adwaita_blue}, 0.5, white, adwaita_blue},
      {"Adwaita-dark's blue is lightened on the dark view", {dark_blue}, 0.8, dark_view, shade},
      {"selected, light theme: the selected text's white on the blue",
       {white, white},
       0.5,
       adwaita_blue,
       white},
      {"selected, dark theme: white is too near the light grey, the view's background is not",
       {white, dark_view},
       0.8,
       dark_blue,
       black},
      {"a grey the frame's own on a light background, darkened till it stands out",
       {{0.5, 0.5, 0.5}},
       0.5,
       {0.52, 0.52, 0.52},
       {0.225, 0.225, 0.225}},
      {"greys near the frame's, dark theme", {{0.7, 0.8, 0.9}, white}, 0.8, {0.3, 0.3, 0.3}, black},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameColour got = focus_frame_colour(c.choices, c.grey, c.background);
    if (c.want.red < 0) {
      // The same hue, farther from the background: lighter in every channel here.
      const FrameColour& first = c.choices[0];
      EXPECT_GT(got.red, first.red);
      EXPECT_GT(got.blue, first.blue);
      EXPECT_GT(got.blue, got.red);
    } else {
      EXPECT_NEAR(got.red, c.want.red, 1e-9);
      EXPECT_NEAR(got.green, c.want.green, 1e-9);
      EXPECT_NEAR(got.blue, c.want.blue, 1e-9);
    }
    const double apart = std::max(
        {std::fabs(got.red - c.grey), std::fabs(got.green - c.grey), std::fabs(got.blue - c.grey)});
    EXPECT_GE(apart, 0.25);
    if (c.want.red != 0 && c.want.red != 1) {
      EXPECT_GE(contrast(got, c.background), 3.0);
    }
  }
}

}  // namespace
