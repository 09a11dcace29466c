// A change of zoom keeps the person's place: the first item in view before it is in view after
// it, at every zoom, however far down the list it is, once the thumbnails of the new size are
// in; and the person's own scrolling afterwards is left alone.

#include <string>
#include <utility>

#include "app/combo_rows.h"
#include "loading/thumbnail.h"
#include "support/window_test.h"

namespace {

class ZoomPlace : public ::testing::Test {
 protected:
  RenamerWindow window;
  RenamerWindowTestAccess w{window};
  testing_support::TempDir dir;

  void SetUp() override {
    for (int i = 0; i < 90; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "p%02d.png", i);
      testing_support::write_png(dir / name, 16, 12, static_cast<unsigned>(i + 1));
    }
    window.show();
    w.load_and_wait(dir.path());
  }

  std::pair<int, int> visible() {
    Gtk::TreeModel::Path first, last;
    if (!w.icon_view().get_visible_range(first, last)) return {-1, -1};
    return {first[0], last[0]};
  }

  void zoom_to(Zoom zoom) {
    w.zoom_combo().set_active(row_for(zoom));
    w.wait_for_load();
    for (int frame = 0; frame < 3; ++frame) w.wait_for_view_painted();
  }
};

TEST_F(ZoomPlace, TheFirstItemInViewStaysInView) {
  w.icon_view().scroll_to_path(Gtk::TreeModel::Path("40"), true, 0.0, 0.0);
  w.wait_for_view_painted();
  for (Zoom zoom : {Zoom::large, Zoom::small, Zoom::medium, Zoom::large, Zoom::medium}) {
    const int first_before = visible().first;
    SCOPED_TRACE("to zoom " + std::to_string(zoom_size(zoom)) + ", item " +
                 std::to_string(first_before) + " first in view");
    ASSERT_GT(first_before, 20);
    zoom_to(zoom);
    const auto [first, last] = visible();
    EXPECT_LE(first, first_before);
    EXPECT_GE(last, first_before);
  }
}

TEST_F(ZoomPlace, ScrollingAfterAZoomIsThePersonsOwn) {
  w.icon_view().scroll_to_path(Gtk::TreeModel::Path("40"), true, 0.0, 0.0);
  w.wait_for_view_painted();
  zoom_to(Zoom::small);
  // A turn of the mouse wheel over the view, then a change of the items' sizes.
  testing_support::pointer_on(w.icon_view(), {"click", "4"});
  testing_support::run_until([&] { return visible().first < 40; }, std::chrono::seconds(10));
  w.wait_for_view_painted();
  const double offset = w.scroller().get_vadjustment()->get_value();
  w.on_cell_toggled("0");  // every later name moves up a number
  w.wait_for_view_painted();
  w.toggle_renderer().property_xpad() = 12;  // the items change size
  w.icon_view().queue_resize();
  w.wait_for_view_painted();
  w.wait_for_view_painted();
  EXPECT_EQ(w.scroller().get_vadjustment()->get_value(), offset);
}

}  // namespace
