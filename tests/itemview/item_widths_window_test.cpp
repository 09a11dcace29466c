// Every item of the view is as wide as its zoom's framed thumbnail, whatever its text: a name
// or info line wider than that wraps within the item, and still shows whole.
#include <pango/pango.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/combo_rows.h"
#include "loading/thumbnail.h"
#include "support/pango_text.h"
#include "support/window_test.h"

using testing_support::run_until;
using testing_support::TempDir;

namespace {

// What the text renderer draws of the text it shows in a cell of width by height: GTK's text
// renderer lays its text out in its own font and attributes, within the cell's width less its
// padding when it has a wrap width (at its full width otherwise), and clips it to the cell.
struct DrawnText {
  std::string text;
  bool ellipsized = false;
  bool fits_width = false;
  bool fits_height = false;
  int lines = 0;
};

DrawnText drawn_text(CellRendererCachedText& cell, Gtk::Widget& view, const std::string& markup,
                     int width, int height) {
  cell.show_markup(markup);
  gchar* text = nullptr;
  PangoAttrList* attributes = nullptr;
  PangoFontDescription* font = nullptr;
  PangoWrapMode wrap_mode = PANGO_WRAP_WORD;
  PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
  int wrap_width = -1;
  g_object_get(cell.gobj(), "text", &text, "attributes", &attributes, "font-desc", &font,
               "wrap-mode", &wrap_mode, "wrap-width", &wrap_width, "ellipsize", &ellipsize,
               nullptr);
  int xpad = 0;
  int ypad = 0;
  cell.get_padding(xpad, ypad);

  PangoLayout* layout = gtk_widget_create_pango_layout(view.gobj(), text);
  PangoAttrList* all = attributes ? pango_attr_list_copy(attributes) : pango_attr_list_new();
  pango_attr_list_insert(all, pango_attr_font_desc_new(font));
  pango_layout_set_attributes(layout, all);
  pango_layout_set_ellipsize(layout, ellipsize);
  const int room = (width - 2 * xpad) * PANGO_SCALE;
  if (wrap_width != -1 || ellipsize != PANGO_ELLIPSIZE_NONE) {
    PangoRectangle whole;
    pango_layout_get_extents(layout, nullptr, &whole);
    pango_layout_set_width(layout, std::min(room, whole.width));
    pango_layout_set_wrap(layout, wrap_mode);
  }
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);

  DrawnText out;
  out.text = pango_layout_get_text(layout);
  out.ellipsized = pango_layout_is_ellipsized(layout);
  out.fits_width = logical.x >= 0 && (logical.x + logical.width) * PANGO_SCALE <= room;
  out.fits_height = logical.y >= 0 && logical.y + logical.height + 2 * ypad <= height;
  out.lines = pango_layout_get_line_count(layout);

  g_object_unref(layout);
  pango_attr_list_unref(all);
  if (attributes) pango_attr_list_unref(attributes);
  pango_font_description_free(font);
  g_free(text);
  return out;
}

class ItemWidths : public testing::Test {
 protected:
  ItemWidths() : window(testing_support::window_speed_ups()), w(window) {
    for (int i = 1; i <= kShortNames; ++i) {
      const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
      testing_support::write_png(dir / ("p" + number + ".png"), 320, 240, static_cast<unsigned>(i));
    }
    // 86 characters and no space, last in natural order.
    long_stem = "zz_";
    while (long_stem.size() < 82) long_stem += "abcdefghijklmnopqrstuvwxyz";
    long_stem.resize(82);
    long_name = long_stem + ".png";
    testing_support::write_png(dir / long_name, 320, 240, 99);
    window.show();
    EXPECT_TRUE(run_until([&] { return window.get_mapped(); }));
    w.load_and_wait(dir.path());
  }

  void set_zoom(int row) {
    if (w.zoom_combo().get_active_row_number() == row) return;
    w.zoom_combo().set_active(row);
    w.wait_for_load();
    w.wait_for_view_painted();
  }

  // Checks every item against the zoom's framed thumbnail, and that its text shows whole.
  void expect_items_as_wide_as_their_frame(Zoom zoom) {
    w.wait_for_view_painted();
    auto& view = w.icon_view();
    auto& text_cell = static_cast<CellRendererCachedText&>(w.text_renderer());
    const int frame = zoom_size(zoom) + 2 * w.thumb_renderer().property_xpad().get_value();
    const auto markups = w.markups();
    const auto names = w.filenames();
    ASSERT_EQ(markups.size(), static_cast<std::size_t>(kShortNames + 1));
    for (std::size_t i = 0; i < markups.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i) + ": " + markups[i]);
      const Gtk::TreePath path(std::to_string(i));
      Gdk::Rectangle thumb;
      Gdk::Rectangle text;
      ASSERT_TRUE(view.get_cell_rect(path, w.thumb_renderer(), thumb));
      ASSERT_TRUE(view.get_cell_rect(path, w.text_renderer(), text));
      EXPECT_EQ(thumb.get_width(), frame);
      EXPECT_EQ(text.get_width(), frame);
      const DrawnText drawn =
          drawn_text(text_cell, view, markups[i], text.get_width(), text.get_height());
      EXPECT_EQ(drawn.text, testing_support::pango_text(markups[i]));
      EXPECT_NE(drawn.text.find(names[i]), std::string::npos);
      EXPECT_FALSE(drawn.ellipsized);
      EXPECT_TRUE(drawn.fits_width);
      EXPECT_TRUE(drawn.fits_height);
      if (names[i] == long_name) {  // the name wraps: more lines than paragraphs
        EXPECT_GT(drawn.lines, 1 + std::count(drawn.text.begin(), drawn.text.end(), '\n'));
      }
    }
    // As many columns as items of that width fit.
    const int item = frame + 2 * view.get_item_padding() + view.get_column_spacing();
    const int room = view.get_allocated_width() - 2 * view.get_margin() + view.get_column_spacing();
    int columns = 0;
    while (columns < static_cast<int>(markups.size()) &&
           view.get_item_row(Gtk::TreePath(std::to_string(columns))) == 0)
      ++columns;
    EXPECT_EQ(columns, std::max(1, room / item));
  }

  int long_row() {
    const auto names = w.filenames();
    return static_cast<int>(std::find(names.begin(), names.end(), long_name) - names.begin());
  }

  static constexpr int kShortNames = 24;
  TempDir dir;
  RenamerWindow window;
  RenamerWindowTestAccess w;
  std::string long_stem;
  std::string long_name;
};

TEST_F(ItemWidths, EveryItemIsAsWideAsItsZoomsFrameWhateverItsTextShows) {
  struct Case {
    const char* what;
    std::function<void()> set_up;
  };
  const std::vector<Case> cases = {
      {"numbering: the old name small above the new one",
       [&] {
         w.mode_combo().set_active(0);
         for (auto& row : w.list_store()->children()) row.set_value(w.columns().col_include, true);
         w.update_preview();
       }},
      // Left out far down the list, the long name shows in bold, wider than small.
      {"numbering, the long name left out and bold",
       [&] { w.on_cell_toggled(std::to_string(long_row())); }},
      {"find & replace, nothing found: every name bold",
       [&] {
         w.on_cell_toggled(std::to_string(long_row()));
         w.mode_combo().set_active(1);
         w.find_entry().set_text("nowhere");
       }},
      {"find & replace, the long name renamed to a longer one",
       [&] {
         w.find_entry().set_text("abc");
         w.replace_entry().set_text("_renamed_further_still_");
       }},
      {"find & replace, the long name kept with a note",
       [&] {
         w.find_entry().set_text(long_stem);
         w.replace_entry().set_text("p01");
       }},
  };
  for (const Zoom zoom : {Zoom::small, Zoom::medium, Zoom::large}) {
    set_zoom(row_for(zoom));
    for (const Case& c : cases) {
      SCOPED_TRACE("zoom " + std::to_string(zoom_size(zoom)) + ", " + c.what);
      c.set_up();
      expect_items_as_wide_as_their_frame(zoom);
    }
    // The kept name tells why.
    EXPECT_NE(w.markups()[long_row()].find("(kept: name taken)"), std::string::npos);
  }
}

}  // namespace
