/*
 * Checks the Pango markup made for a row of the list and the colours it uses. One test fixes the
 * exact bytes, and another has Pango read the markup back, so that odd names are judged by what is
 * shown. The palette tests turn "#rrggbb" texts into channels and measure contrast and hue on
 * them, to show that shades for dark backgrounds are readable and still the same colours. They end
 * by passing each palette to preview_markup and looking for its shades there.
 */
#include "renaming/preview_markup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "app/colour_contrast.h"
#include "support/pango_text.h"

namespace {

using testing_support::pango_text;

TEST(PreviewMarkup, ExactFormatOfChangedAndUnchangedRows) {
  // Called without a palette, preview_markup uses the light colours. A renamed row shows the old
  // name small above the new one.
  EXPECT_EQ(preview_markup("a.jpg", {"image_001.jpg", NameVerdict::renamed}, "JPEG 4x3"),
            "<span font='9'><span size='small' alpha='60%'>a.jpg</span>\n"
            "<span foreground='#3584e4' weight='bold'>image_001.jpg</span>"
            "\n<span size='x-small' alpha='70%'>JPEG 4x3</span></span>");
  // An unchanged row shows its name once, bold and with no colour of its own.
  EXPECT_EQ(preview_markup("a.jpg", {"a.jpg", NameVerdict::unchanged}, "JPEG 4x3"),
            "<span font='9'><span weight='bold'>a.jpg</span>"
            "\n<span size='x-small' alpha='70%'>JPEG 4x3</span></span>");
  // A row just appended has no values yet: empty bold name and empty info line.
  EXPECT_EQ(preview_markup("", {"", NameVerdict::unchanged}, ""),
            "<span font='9'><span weight='bold'></span>"
            "\n<span size='x-small' alpha='70%'></span></span>");
}

TEST(PreviewMarkup, StaysValidAndLiteralForAnyName) {
  struct Case {
    const char* what;
    std::string old_name;
    ProposedName proposed;
    std::string info;
    std::string shown;  // what Pango shows
  };
  // The replacement character, expected once for each invalid byte: "\xFF\xFE" gives two.
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"markup characters",
       "a&b<c>'\".jpg",
       {"x&<.jpg", NameVerdict::renamed},
       "i&<",
       "a&b<c>'\".jpg\nx&<.jpg\ni&<"},
      {"name not valid UTF-8",
       "bad\xFF\xFE.jpg",
       {"bad\xFF\xFE.jpg", NameVerdict::unchanged},
       "",
       "bad" + fffd + fffd + ".jpg\n"},
      {"new name not valid UTF-8",
       "bad\xFF.jpg",
       {"ok\xFF.jpg", NameVerdict::renamed},
       "",
       "bad" + fffd + ".jpg\nok" + fffd + ".jpg\n"},
      {"info line not valid UTF-8",
       "a.jpg",
       {"a.jpg", NameVerdict::unchanged},
       "x\xC3",
       "a.jpg\nx" + fffd},
      {"taken name marked",
       "a<.jpg",
       {"b&.jpg", NameVerdict::kept_taken},
       "",
       "a<.jpg\nb&.jpg (kept: name taken)\n"},
      {"repeated name marked",
       "a.jpg",
       {"b.jpg", NameVerdict::kept_duplicate},
       "",
       "a.jpg\nb.jpg (kept: duplicate name)\n"},
      {"invalid name marked",
       "a.jpg",
       {"/\xFF.jpg", NameVerdict::kept_invalid},
       "",
       "a.jpg\n/" + fffd + ".jpg (kept: invalid name)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string markup = preview_markup(c.old_name, c.proposed, c.info);
    // Compares the text Pango shows, so characters that were not escaped, or escaped twice, would
    // show up as a difference. The markup is printed on failure, as the shown text alone does not
    // tell which part went wrong.
    EXPECT_EQ(pango_text(markup), c.shown) << markup;
  }
}

// Red, green and blue, each from 0 to 1.
struct Channels {
  double r, g, b;
};

Channels channels_of(const std::string& text) {  // "#rrggbb"
  // Drops the "#" and reads the rest as one number: "#3584e4" gives 0x35, 0x84 and 0xe4, so about
  // 0.21, 0.52 and 0.89. Text that does not start with a hex digit after the "#" makes stoul
  // throw, which fails the test.
  const unsigned long v = std::stoul(text.substr(1), nullptr, 16);
  return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
}

double contrast(const Channels& a, const Channels& b) {
  return contrast_ratio(a.r, a.g, a.b, b.r, b.g, b.b);
}

// The hue of a colour, in degrees.
double hue(const Channels& c) {
  const double hi = std::max({c.r, c.g, c.b});
  const double lo = std::min({c.r, c.g, c.b});
  // The divisor below, so a hue needs a colour whose channels are not all equal.
  const double d = hi - lo;
  double h = 0;
  // Exact comparison works here because hi is a copy of one of the channels. The largest one picks
  // the third of the colour circle that the offset (0, 2 or 4) stands for.
  if (hi == c.r)
    h = std::fmod((c.g - c.b) / d, 6.0);
  else if (hi == c.g)
    h = (c.b - c.r) / d + 2;
  else
    h = (c.r - c.g) / d + 4;
  // From sixths of the circle to degrees. For #3584e4 blue is largest: (53 - 132) / 175 + 4 is
  // about 3.55, so the hue is about 213.
  h *= 60;
  // Red with more blue than green comes out negative: #c01c28 gives about -4.4, which is 355.6 on
  // the circle.
  return h < 0 ? h + 360 : h;
}

// The shorter way round the circle, so that 359 and 1 are 2 apart and not 358. The design's red
// lies close to 0, where this matters.
double hue_apart(double a, double b) {
  const double d = std::fabs(a - b);
  return std::min(d, 360 - d);
}

TEST(PreviewPalette, ContrastRatioFollowsWcag) {
  const Channels black{0, 0, 0}, white{1, 1, 1}, adwaita_dark{45 / 255.0, 45 / 255.0, 45 / 255.0};
  // The largest ratio there is: (1 + 0.05) / (0 + 0.05) = 21. The order of the two colours makes
  // no difference.
  EXPECT_NEAR(contrast(black, white), 21.0, 1e-9);
  EXPECT_NEAR(contrast(white, black), 21.0, 1e-9);
  EXPECT_NEAR(contrast(adwaita_dark, adwaita_dark), 1.0, 1e-9);
  // The design's colours on Adwaita-dark's view, as measured there.
  EXPECT_NEAR(contrast(channels_of("#3584e4"), adwaita_dark), 3.65, 0.01);
  EXPECT_NEAR(contrast(channels_of("#c01c28"), adwaita_dark), 2.25, 0.01);
}

// A light background keeps the design's colours, and so the markup's bytes; a dark one gets
// lighter shades of the same hues that reach 5:1 on it where a shade can.
TEST(PreviewPalette, DarkBackgroundsGetLighterShadesOfTheSameHues) {
  const PreviewPalette& light = light_preview_palette();
  EXPECT_EQ(light.proposed, "#3584e4");
  EXPECT_EQ(light.refused, "#c01c28");
  struct Case {
    const char* what;
    Channels background;
    // Left at 0 by the light cases, which compare whole palettes and do not read it.
    double wanted = 0;  // the least contrast of both shades
  };
  // The second background is over one half by a hair, and in blue alone, which pins the side of
  // the switch it falls on.
  const Case light_cases[] = {
      {"white", {1, 1, 1}},
      {"just above the middle", {0.5, 0.5, 0.5 + 1e-9}},
      {"Adwaita's window grey", {0xf6 / 255.0, 0xf5 / 255.0, 0xf4 / 255.0}},
  };
  for (const Case& c : light_cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(preview_palette_for_background(c.background.r, c.background.g, c.background.b),
              light);
  }
  const Case dark_cases[] = {
      {"black", {0, 0, 0}, 5.0},
      {"Adwaita-dark's view", {45 / 255.0, 45 / 255.0, 45 / 255.0}, 5.0},
      {"Adwaita-dark's window", {0x35 / 255.0, 0x35 / 255.0, 0x35 / 255.0}, 5.0},
      {"a dark blue", {0.1, 0.15, 0.3}, 5.0},
      // Near the middle grey only a pale shade reaches the least for small text.
      {"a grey a little darker than the middle", {0.35, 0.35, 0.35}, 4.5},
  };
  for (const Case& c : dark_cases) {
    SCOPED_TRACE(c.what);
    const PreviewPalette p =
        preview_palette_for_background(c.background.r, c.background.g, c.background.b);
    // Pairs each shade with the design colour whose hue it must keep.
    const std::pair<std::string, std::string> pairs[] = {{p.proposed, light.proposed},
                                                         {p.refused, light.refused}};
    for (const auto& [shade, design] : pairs) {
      SCOPED_TRACE(shade);
      const Channels got = channels_of(shade);
      EXPECT_GE(contrast(got, c.background), c.wanted);
      // A few degrees of slack, since a shade written as "#rrggbb" has only 256 steps to a channel
      // and cannot hit a hue exactly.
      EXPECT_LE(hue_apart(hue(got), hue(channels_of(design))), 3.0);
    }
    // The markup names the shades.
    const std::string renamed = preview_markup("a.jpg", {"b.jpg", NameVerdict::renamed}, "", p);
    EXPECT_NE(renamed.find("foreground='" + p.proposed + "'"), std::string::npos) << renamed;
    const std::string kept = preview_markup("a.jpg", {"b.jpg", NameVerdict::kept_taken}, "", p);
    // A kept row takes the refused shade, a renamed one the proposed shade.
    EXPECT_NE(kept.find("foreground='" + p.refused + "'"), std::string::npos) << kept;
  }
}

}  // namespace
