// The size shortcuts of the item list: remembered text sizes, fixed cell sizes and the single
// notice of a preview pass must leave every item as large as a fresh measurement makes it.
#include "support/window_test.h"

#include <gtkmm/cellrenderertext.h>

#include <string>

using testing_support::drain_events;
using testing_support::run_until;
using testing_support::TempDir;
using testing_support::write_png;

namespace {

struct TextSize {
  int width = 0;
  int height = 0;
};

// What a plain text renderer measures for markup at width on widget.
TextSize plain_size(Gtk::Widget& widget, const std::string& markup, int width) {
  Gtk::CellRendererText plain;
  plain.property_markup() = markup;
  TextSize out;
  int ignored = 0;
  plain.get_preferred_width(widget, out.width, ignored);
  plain.get_preferred_height_for_width(widget, width, out.height, ignored);
  return out;
}

// What the window's text renderer reports for markup at width, handed the markup the way the
// icon view hands it: the attribute, then the cell data function.
TextSize cached_size(RenamerWindowTestAccess& w, const std::string& markup, int width) {
  auto& cell = static_cast<CellRendererCachedText&>(w.text_renderer());
  cell.property_markup() = markup;
  cell.set_size_key(markup);
  TextSize out;
  int ignored = 0;
  cell.get_preferred_width(w.icon_view(), out.width, ignored);
  cell.get_preferred_height_for_width(w.icon_view(), width, out.height, ignored);
  return out;
}

}  // namespace

TEST(ItemSizes, RememberedTextSizesMatchAFreshMeasurementAndLongNamesStillWrap) {
  RenamerWindow window;
  RenamerWindowTestAccess w(window);
  const std::string long_name(60, 'a');
  const std::string markups[] = {
      "<span font='9'><span weight='bold'>a.jpg</span>\n"
      "<span size='x-small' alpha='70%'>JPG | 10x10 | 1.0 KB</span></span>",
      "<span font='9'><span weight='bold'>" + long_name + " " + long_name +
          ".jpg</span>\n<span size='x-small' alpha='70%'>PNG | 1x1 | 5 B</span></span>",
  };
  for (const std::string& markup : markups) {
    for (int width : {100, 220, 450, 100}) {  // 100 twice: the second answer comes remembered
      SCOPED_TRACE(markup + " at width " + std::to_string(width));
      const TextSize fresh = plain_size(w.icon_view(), markup, width);
      const TextSize cached = cached_size(w, markup, width);
      EXPECT_EQ(cached.width, fresh.width);
      EXPECT_EQ(cached.height, fresh.height);
    }
  }
  // The long name wraps: narrower cells make it taller.
  EXPECT_GT(cached_size(w, markups[1], 100).height, cached_size(w, markups[1], 450).height);

}

class ItemSizesWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    w.stop_requested() = true;
    if (w.worker_thread().joinable()) w.worker_thread().join();
  }
  // The fixed size of the thumbnail cell, -1 x -1 for none.
  std::pair<int, int> thumb_cell() {
    int width = 0;
    int height = 0;
    w.thumb_renderer().get_fixed_size(width, height);
    return {width, height};
  }
  TempDir dir;
  RenamerWindow window;
  RenamerWindowTestAccess w{window};
};

TEST_F(ItemSizesWindow, ThumbnailCellFitsTheLargestImageAndShrinksWithTheZoom) {
  write_png(dir / "a_wide.png", 400, 100, 1);
  write_png(dir / "b_tall.png", 100, 400, 2);
  EXPECT_EQ(thumb_cell(), std::make_pair(-1, -1)) << "no rows, nothing to fix yet";

  w.load_and_wait(dir.path());
  // Medium fits both into 220 x 220; the frame renderer pads 10 on each side.
  EXPECT_EQ(thumb_cell(), std::make_pair(240, 240));

  w.zoom_combo().set_active(0);  // Small, 100
  if (w.worker_thread().joinable()) w.worker_thread().join();
  ASSERT_TRUE(run_until([&] { return w.idle(); }));
  drain_events();
  EXPECT_EQ(thumb_cell(), std::make_pair(120, 120));

  // A folder of one landscape image: the cell is no taller than that image needs.
  TempDir wide;
  write_png(wide / "only.png", 400, 100, 3);
  w.load_and_wait(wide.path());
  EXPECT_EQ(thumb_cell(), std::make_pair(120, 45));

  // The check box has its measured size on every row.
  int toggle_width = 0;
  int toggle_height = 0;
  w.toggle_renderer().get_fixed_size(toggle_width, toggle_height);
  EXPECT_GT(toggle_width, 0);
  EXPECT_GT(toggle_height, 0);
}

TEST_F(ItemSizesWindow, EveryItemIsMeasuredAgainAfterAPassThatChangesManyRows) {
  for (int i = 0; i < 6; ++i) write_png(dir / ("p" + std::to_string(i) + ".png"), 64, 48, i + 1);
  window.show();
  w.load_and_wait(dir.path());
  const Gtk::TreePath last("5");
  const auto text_height = [&] {
    Gdk::Rectangle rect;
    run_until([&] { return window.get_mapped(); }, std::chrono::seconds(10));
    drain_events();
    return w.icon_view().get_cell_rect(last, w.text_renderer(), rect) ? rect.get_height() : -1;
  };
  // Every row is renamed: three lines each.
  const int renamed = text_height();
  ASSERT_GT(renamed, 0);

  // No pattern: every row shows its own name only, two lines, and every item gets shorter,
  // the last one too, though only the first row's change reached the view.
  w.pattern_entry().set_text("");
  drain_events();
  const int unchanged = text_height();
  EXPECT_LT(unchanged, renamed) << "markups: " << w.markups().back();

  w.pattern_entry().set_text("image_###");
  drain_events();
  EXPECT_EQ(text_height(), renamed);
}
