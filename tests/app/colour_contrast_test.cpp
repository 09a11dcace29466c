#include "app/colour_contrast.h"

#include <gtest/gtest.h>

namespace {

Colour bytes(int red, int green, int blue) { return {red / 255.0, green / 255.0, blue / 255.0}; }

// A colour is mixed with white or black by the least of its shares of the way that reaches the
// contrast, the share counted in the caller's steps; where none does, by the last share allowed.
TEST(ColourContrast, MixedByTheLeastShareThatReachesTheContrast) {
  const Colour white{1, 1, 1};
  const Colour black{0, 0, 0};
  const Colour grey{0.5, 0.5, 0.5};
  const Colour red{1, 0, 0};
  struct Case {
    const char* name;
    Colour colour;
    double towards;
    Colour background;
    double wanted;
    int steps, last;
    bool as_bytes;
    double share;  // of the way to towards, in the result
  };
  const Case cases[] = {
      {"black on white stands out as it is", black, 1, white, 3, 20, 20, false, 0},
      {"black on black, lightened by twentieths: 0.30 falls short", black, 1, black, 3, 20, 20,
       false, 7 / 20.0},
      {"black on black, lightened by tenths", black, 1, black, 3, 10, 10, false, 4 / 10.0},
      {"white on white, darkened", white, 0, white, 3, 20, 20, false, 9 / 20.0},
      {"darkening grey on black never stands out: the whole way", grey, 0, black, 21, 20, 20, false,
       1},
      {"red on white never reaches 5:1 lighter: stops at 7/8", red, 1, white, 5, 40, 35, true,
       35 / 40.0},
      {"Adwaita's blue on Adwaita-dark's view, as markup writes it", bytes(0x35, 0x84, 0xe4), 1,
       bytes(45, 45, 45), 5, 40, 35, true, 9 / 40.0},
      {"a green whose mix reaches 4.5:1 only unrounded", bytes(26, 161, 81), 1, bytes(67, 52, 57),
       4.5, 10, 10, false, 3 / 10.0},
      {"the same green as bytes reaches it a step earlier", bytes(26, 161, 81), 1,
       bytes(67, 52, 57), 4.5, 10, 10, true, 2 / 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Colour got = mixed_for_contrast(c.colour, c.towards, c.background, c.wanted, c.steps,
                                          c.last, c.as_bytes);
    EXPECT_NEAR(got.red, c.colour.red + (c.towards - c.colour.red) * c.share, 1e-12);
    EXPECT_NEAR(got.green, c.colour.green + (c.towards - c.colour.green) * c.share, 1e-12);
    EXPECT_NEAR(got.blue, c.colour.blue + (c.towards - c.colour.blue) * c.share, 1e-12);
  }
}

}  // namespace
