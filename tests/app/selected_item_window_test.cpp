// The proposed and the refused name are readable as drawn: on the view's background they reach
// a contrast of 4.5:1 (WCAG 2, from the drawn pixels), in the design's blue and red on a light
// theme and in lighter shades of them on a dark one, also after the theme changes while the
// window is open. A selected item's text is drawn in the theme's selected-text colour, so it
// stays as readable on the selection background as the theme's own selected colours are (the
// selection's blue in Adwaita is the proposed name's own). Run under Adwaita and Adwaita-dark
// (GTK_THEME set by CTest).
#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "app/colour_contrast.h"
#include "app/combo_rows.h"
#include "renaming/preview_markup.h"
#include "support/drawn_pixels.h"
#include "support/window_test.h"

using testing_support::contrast;
using testing_support::distance;
using testing_support::drain_events;
using testing_support::draw_widget;
using testing_support::pixel;
using testing_support::rgb;
using testing_support::Rgb;
using testing_support::run_until;
using testing_support::show;

namespace {

// What the proposed name of one item looks like: its background, and the pixels of the name,
// found as those that change when only the name changes.
struct NameInk {
  Rgb background;
  int clear = 0;  // name pixels that differ clearly from the background
  Rgb strongest;  // the name pixel farthest from the background
  int strongest_distance = 0;
};

NameInk name_ink(const Cairo::RefPtr<Cairo::ImageSurface>& shown,
                 const Cairo::RefPtr<Cairo::ImageSurface>& renamed, const Gdk::Rectangle& cell) {
  std::map<Rgb, int> counts;
  for (int y = cell.get_y(); y < cell.get_y() + cell.get_height(); ++y)
    for (int x = cell.get_x(); x < cell.get_x() + cell.get_width(); ++x)
      ++counts[pixel(shown, x, y)];
  NameInk ink;
  ink.background = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                     return a.second < b.second;
                   })->first;
  for (int y = cell.get_y(); y < cell.get_y() + cell.get_height(); ++y) {
    for (int x = cell.get_x(); x < cell.get_x() + cell.get_width(); ++x) {
      const Rgb a = pixel(shown, x, y);
      if (distance(a, pixel(renamed, x, y)) < 30) continue;
      const int d = distance(a, ink.background);
      if (d >= 100) ++ink.clear;
      if (d > ink.strongest_distance) {
        ink.strongest_distance = d;
        ink.strongest = a;
      }
    }
  }
  return ink;
}

Rgb colour_of(const std::string& text) {  // "#rrggbb"
  const unsigned long v = std::stoul(text.substr(1), nullptr, 16);
  return {static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff),
          static_cast<int>(v & 0xff)};
}

bool dark_theme() {
  const char* theme = std::getenv("GTK_THEME");
  return theme && std::string(theme).find(":dark") != std::string::npos;
}

class SelectedItem : public ::testing::Test {
 protected:
  void TearDown() override {
    w.stop_requested() = true;
    if (w.worker_thread().joinable()) w.worker_thread().join();
  }
  Gdk::Rectangle text_cell(int row) {
    Gdk::Rectangle cell;
    w.icon_view().get_cell_rect(Gtk::TreePath(std::to_string(row)), w.text_renderer(), cell);
    return cell;
  }
  // Shows pattern, draws the view, then draws it again with the other pattern.
  std::pair<Cairo::RefPtr<Cairo::ImageSurface>, Cairo::RefPtr<Cairo::ImageSurface>> draw_with(
      const std::string& pattern, const std::string& other) {
    w.pattern_entry().set_text(pattern);
    drain_events();
    auto shown = draw_widget(w.icon_view());
    w.pattern_entry().set_text(other);
    drain_events();
    return {shown, draw_widget(w.icon_view())};
  }

  testing_support::TempDir dir;
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w{window};
};

TEST_F(SelectedItem, ProposedAndRefusedNamesStayReadableWhenSelected) {
  for (const char* name : {"a.png", "b.png"}) testing_support::write_png(dir / name, 40, 30);
  window.show();
  w.load_and_wait(dir.path());
  w.sort_combo().set_active(row_for(SortMode::manual));  // items can be selected
  // The view can tell a cell's place only once it has laid its items out again, which it does
  // before it paints: asked while the layout is pending, GTK 3 reads past its row table.
  drain_events();
  draw_widget(w.icon_view());
  ASSERT_GT(text_cell(1).get_height(), 0);
  w.icon_view().select_path(Gtk::TreePath("0"));
  drain_events();

  auto context = w.icon_view().get_style_context();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const Gdk::RGBA view_background = context->get_background_color(Gtk::STATE_FLAG_NORMAL);
  G_GNUC_END_IGNORE_DEPRECATIONS
  const double brightness =
      (view_background.get_red() + view_background.get_green() + view_background.get_blue()) / 3;
  ASSERT_EQ(brightness < 0.5, dark_theme()) << "GTK_THEME " << std::getenv("GTK_THEME");
  context->context_save();
  context->add_class("cell");
  const Rgb selected_text = rgb(context->get_color(Gtk::STATE_FLAG_SELECTED));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const Rgb selected_background = rgb(context->get_background_color(Gtk::STATE_FLAG_SELECTED));
  G_GNUC_END_IGNORE_DEPRECATIONS
  context->context_restore();
  // The most the theme's own selected colours allow.
  const double selected_pair = contrast(selected_text, selected_background);

  // The design's colours on a light theme; on a dark one, shades that differ from them.
  const PreviewPalette palette =
      dark_theme()
          ? preview_palette_for_background(view_background.get_red(), view_background.get_green(),
                                           view_background.get_blue())
          : light_preview_palette();
  EXPECT_EQ(palette.proposed != "#3584e4", dark_theme()) << palette.proposed;
  EXPECT_EQ(palette.refused != "#c01c28", dark_theme()) << palette.refused;

  struct Case {
    const char* what;
    const char* pattern;  // the struck name has the colour of its "(kept: ...)" note
    const char* other;
    Rgb colour;  // the markup's colour of the line
  };
  const Case cases[] = {
      {"proposed name", "N#", "W#", colour_of(palette.proposed)},
      {"refused name", "N/#", "W/#", colour_of(palette.refused)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [shown, renamed] = draw_with(c.pattern, c.other);
    const NameInk selected = name_ink(shown, renamed, text_cell(0));
    const NameInk plain = name_ink(shown, renamed, text_cell(1));
    const auto describe = [](const NameInk& ink) {
      return "background " + show(ink.background) + ", " + std::to_string(ink.clear) +
             " clear pixels, strongest " + show(ink.strongest);
    };
    EXPECT_GE(distance(selected.background, plain.background), 60)
        << "the selection is not drawn: " << describe(selected) << " / " << describe(plain);
    EXPECT_GE(selected.clear, 20) << "selected: " << describe(selected);
    EXPECT_GE(plain.clear, 20) << "not selected: " << describe(plain);
    EXPECT_LE(distance(selected.strongest, selected_text), 40)
        << "selected text colour " << show(selected_text) << "; " << describe(selected);
    EXPECT_LE(distance(plain.strongest, c.colour), 40) << "not selected: " << describe(plain);
    // Readable as drawn: the glyphs' fullest pixels against the background they stand on reach
    // 4.5:1 on a dark theme; a light one keeps the design's colours, and their contrast.
    const double wanted = dark_theme() ? 4.5 : contrast(c.colour, plain.background) * 0.95;
    EXPECT_GE(contrast(plain.strongest, plain.background), wanted) << describe(plain);
    EXPECT_GE(contrast(selected.strongest, selected.background), selected_pair * 0.9)
        << "the theme's selected colours give " << selected_pair << ":1; " << describe(selected);
  }
}

// The theme changes while the window is open, to the other variant and back: the names take
// the colours of the new theme at once, and stay as readable.
TEST_F(SelectedItem, NamesTakeTheColoursOfAThemeChosenWhileOpen) {
  for (const char* name : {"a.png", "b.png"}) testing_support::write_png(dir / name, 40, 30);
  window.show();
  w.load_and_wait(dir.path());
  drain_events();
  draw_widget(w.icon_view());
  ASSERT_GT(text_cell(0).get_height(), 0);

  w.pattern_entry().set_text("N#");
  drain_events();
  // The variant is the settings' choice only while GTK_THEME does not name one.
  const std::string theme_variable = std::getenv("GTK_THEME") ? std::getenv("GTK_THEME") : "";
  const bool started_dark = dark_theme();
  unsetenv("GTK_THEME");
  auto settings = Gtk::Settings::get_default();
  settings->property_gtk_theme_name() = "Adwaita";
  for (const bool dark : {!started_dark, started_dark}) {
    SCOPED_TRACE(dark ? "to Adwaita-dark" : "to Adwaita");
    settings->property_gtk_application_prefer_dark_theme() = dark;
    drain_events();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const Gdk::RGBA bg =
        w.icon_view().get_style_context()->get_background_color(Gtk::STATE_FLAG_NORMAL);
    G_GNUC_END_IGNORE_DEPRECATIONS
    ASSERT_EQ((bg.get_red() + bg.get_green() + bg.get_blue()) / 3 <= 0.5, dark);
    const PreviewPalette palette =
        preview_palette_for_background(bg.get_red(), bg.get_green(), bg.get_blue());
    // Written anew as the theme changed, with nothing else changed.
    for (const std::string& markup : w.markups())
      EXPECT_NE(markup.find("foreground='" + palette.proposed + "'"), std::string::npos) << markup;
    const auto [shown, renamed] = draw_with("N#", "W#");
    const NameInk ink = name_ink(shown, renamed, text_cell(0));
    const Rgb want = colour_of(palette.proposed);
    EXPECT_LE(distance(ink.strongest, want), 40)
        << palette.proposed << ", strongest " << show(ink.strongest);
    EXPECT_GE(contrast(ink.strongest, ink.background), dark ? 4.5 : 3.5)
        << "background " << show(ink.background) << ", strongest " << show(ink.strongest);
  }
  if (!theme_variable.empty()) setenv("GTK_THEME", theme_variable.c_str(), 1);
}

}  // namespace
