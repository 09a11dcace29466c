// A pass that leaves every item's size as it was is answered with a redraw only; whatever the
// path, the window must look exactly as after a fresh relayout, and a change of size must
// move the items.
#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <string>
#include <vector>

#include "app/combo_rows.h"
#include "support/window_test.h"

using testing_support::drain_events;
using testing_support::run_until;
using testing_support::TempDir;
using testing_support::write_png;

namespace {

// Everything a relayout decides: where every cell of every item stands.
struct Layout {
  std::vector<int> boxes;  // x, y, width, height of the thumbnail, box and text cell per item
  bool operator==(const Layout& other) const { return boxes == other.boxes; }
};

class RedrawWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Names from 95 on: with the pattern x_# the numbers cross from two digits to three.
    for (int i = 95; i < 125; ++i)
      write_png(dir / ("p_" + std::to_string(i) + ".png"), 64, 48, static_cast<unsigned>(i));
    window.show();
    ASSERT_TRUE(run_until([&] { return window.get_mapped(); }));
    w.icon_view().signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>&) {
          ++draws;
          return false;
        },
        false);
    w.icon_view().signal_size_allocate().connect([this](Gtk::Allocation&) { ++allocations; });
    w.load_and_wait(dir.path());
    w.pattern_entry().set_text("x_#");
    settle();
  }
  void TearDown() override {
    w.stop_requested() = true;
    if (w.worker_thread().joinable()) w.worker_thread().join();
  }

  // Runs the main loop until a frame has been drawn since before and the view has come to
  // rest: a layout that shows or hides a scroll bar takes another.
  void settle() {
    const int before = draws;
    EXPECT_TRUE(run_until([&] { return draws > before; }, std::chrono::seconds(30)));
    int seen = -1;
    auto quiet_since = std::chrono::steady_clock::now();
    EXPECT_TRUE(run_until(
        [&] {
          if (draws + allocations != seen) {
            seen = draws + allocations;
            quiet_since = std::chrono::steady_clock::now();
          }
          return std::chrono::steady_clock::now() - quiet_since > std::chrono::milliseconds(150);
        },
        std::chrono::seconds(30)));
  }

  // Where the cells stand in the whole list, whatever part of it is scrolled into view.
  Layout layout() {
    Layout out;
    const int scrolled = static_cast<int>(w.scroller().get_vadjustment()->get_value());
    const int count = static_cast<int>(w.list_store()->children().size());
    Gtk::CellRenderer* cells[] = {&w.thumb_renderer(), &w.toggle_renderer(), &w.text_renderer()};
    for (int i = 0; i < count; ++i) {
      for (Gtk::CellRenderer* cell : cells) {
        Gdk::Rectangle rect;
        w.icon_view().get_cell_rect(Gtk::TreePath(std::to_string(i)), *cell, rect);
        out.boxes.insert(out.boxes.end(), {rect.get_x(), rect.get_y() + scrolled, rect.get_width(),
                                           rect.get_height()});
      }
    }
    return out;
  }

  // The pixels of the icon view as it draws itself now.
  std::vector<unsigned char> pixels() {
    const int width = w.icon_view().get_allocated_width();
    const int height = w.icon_view().get_allocated_height();
    const auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
    {
      const auto cr = Cairo::Context::create(surface);
      gtk_widget_draw(GTK_WIDGET(w.icon_view().gobj()), cr->cobj());
    }
    surface->flush();
    const unsigned char* data = surface->get_data();
    return {data, data + surface->get_stride() * height};
  }

  // Makes the view measure and place every item afresh, as a change of a row that reaches it.
  void relayout_afresh() {
    GtkTreeModel* model = GTK_TREE_MODEL(w.list_store()->gobj());
    GtkTreeIter iter;
    GtkTreePath* first = gtk_tree_path_new_first();
    ASSERT_TRUE(gtk_tree_model_get_iter(model, &iter, first));
    gtk_tree_model_row_changed(model, first, &iter);
    gtk_tree_path_free(first);
    settle();
  }

  // Checks that what is shown now is what a fresh relayout shows, at the top, the middle and
  // the end of the list; returns the layout.
  Layout expect_as_fresh(const std::string& step) {
    SCOPED_TRACE(step);
    const Layout now = layout();
    std::vector<std::vector<unsigned char>> shown;
    const int count = static_cast<int>(w.list_store()->children().size());
    for (const int row : {0, count / 2, count - 1}) {
      w.icon_view().scroll_to_path(Gtk::TreePath(std::to_string(row)), true, 0.5, 0.0);
      w.icon_view().queue_draw();
      settle();
      shown.push_back(pixels());
    }
    relayout_afresh();
    const Layout fresh = layout();
    std::size_t differ = 0;
    while (differ < now.boxes.size() && differ < fresh.boxes.size() &&
           now.boxes[differ] == fresh.boxes[differ])
      ++differ;
    EXPECT_TRUE(fresh == now) << "the items stand elsewhere after a fresh relayout, from value "
                              << differ << " of " << now.boxes.size() << ": "
                              << (differ < now.boxes.size() ? now.boxes[differ] : -1) << " against "
                              << (differ < fresh.boxes.size() ? fresh.boxes[differ] : -1);
    std::size_t k = 0;
    for (const int row : {0, count / 2, count - 1}) {
      w.icon_view().scroll_to_path(Gtk::TreePath(std::to_string(row)), true, 0.5, 0.0);
      w.icon_view().queue_draw();
      settle();
      EXPECT_TRUE(pixels() == shown[k++]) << "row " << row << " draws otherwise afresh";
    }
    return now;
  }

  TempDir dir;
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w{window};
  int draws = 0;
  int allocations = 0;
};

TEST_F(RedrawWindow, TogglesAndRenumberingRedrawOnlyAndLeaveNothingStale) {
  expect_as_fresh("after the load");
  struct Step {
    const char* label;
    std::function<void()> act;
  };
  const int count = static_cast<int>(w.list_store()->children().size());
  const Step steps[] = {
      {"first item unticked", [&] { w.on_cell_toggled("0"); }},
      {"middle item unticked", [&] { w.on_cell_toggled(std::to_string(count / 2)); }},
      {"last item unticked", [&] { w.on_cell_toggled(std::to_string(count - 1)); }},
      {"first item ticked again", [&] { w.on_cell_toggled("0"); }},
      {"numbers from 3", [&] { w.start_spin().set_value(3); }},
      {"numbers from 90: two digits to three", [&] { w.start_spin().set_value(90); }},
      {"numbers from 1 again", [&] { w.start_spin().set_value(1); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    const int allocated = allocations;
    step.act();
    settle();
    // GTK's own way lays the view out again after every row change.
    if (!testing_support::speed_ups_off()) {
      EXPECT_EQ(allocations, allocated) << "the view was laid out again";
    }
    expect_as_fresh(step.label);
  }
  // What is drawn is the model's: every row's text cell shows its current markup.
  const std::vector<std::string> markups = w.markups();
  EXPECT_NE(markups.front().find("x_1.png"), std::string::npos) << markups.front();
  EXPECT_EQ(markups.back().find("x_"), std::string::npos) << "the last row stays unticked";
}

TEST_F(RedrawWindow, ChangesOfSizeMoveTheItems) {
  const Layout start = expect_as_fresh("after the load");
  // Only the first name changes: its visual row is a line taller than the others.
  w.mode_combo().set_active(row_for(NamingMode::find_replace));
  w.find_entry().set_text("p_95");
  settle();
  const Layout one_renamed = expect_as_fresh("one name changed");
  // No name changes: that row loses its line again.
  w.find_entry().set_text("nothing");
  settle();
  const Layout none_renamed = expect_as_fresh("no name changed");
  EXPECT_FALSE(none_renamed == one_renamed);
  // A name wider than the item wraps within it: its visual row grows taller, every item keeps
  // its width.
  w.find_entry().set_text("p_95");
  w.replace_entry().set_text(std::string(80, 'w') + " " + std::string(80, 'w'));
  settle();
  const Layout wrapped = expect_as_fresh("a name wider than the item");
  EXPECT_EQ(wrapped.boxes[10], one_renamed.boxes[10]) << w.markups().front();
  EXPECT_GT(wrapped.boxes[11], one_renamed.boxes[11]) << w.markups().front();
  // Back to the short name: the row loses its lines again.
  w.replace_entry().set_text("");
  settle();
  const Layout again = expect_as_fresh("the short name again");
  std::size_t differ = 0;
  while (differ < again.boxes.size() && again.boxes[differ] == one_renamed.boxes[differ]) ++differ;
  EXPECT_TRUE(again == one_renamed)
      << "from value " << differ << ": " << (differ < again.boxes.size() ? again.boxes[differ] : -1)
      << " against " << one_renamed.boxes[differ];

  // A zoom, with its thumbnail update.
  w.mode_combo().set_active(row_for(NamingMode::numbering));
  w.zoom_combo().set_active(row_for(Zoom::small));
  w.wait_for_load();
  settle();
  const Layout small = expect_as_fresh("zoomed to Small");
  EXPECT_FALSE(small == start);

  // A style change: another font family for the item texts, at a resolution that makes them
  // taller.
  const auto css = Gtk::CssProvider::create();
  css->load_from_data("iconview { font-family: Monospace; -gtk-dpi: 144; }");
  w.icon_view().get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  settle();
  const Layout styled = expect_as_fresh("another font");
  EXPECT_FALSE(styled == small);
}

// A long list's layouts go on from the first item that changed: rows taken in at the end of
// it, names changed from its middle on; every item stands where a fresh relayout puts it.
TEST_F(RedrawWindow, LayoutsGoingOnFromAChangeStandAsFresh) {
  TempDir long_dir;
  for (int i = 0; i < 400; ++i) {
    // Every seventh name wraps: visual rows of two heights.
    const std::string tail = i % 7 == 0 ? "_" + std::string(40, 'l') : "";
    write_png(long_dir / ("q_" + std::to_string(i) + tail + ".png"), 64, 48,
              static_cast<unsigned>(i));
  }
  w.load_and_wait(long_dir.path());
  expect_as_fresh("after a load");

  struct Step {
    const char* label;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"Find & Replace", [&] { w.mode_combo().set_active(row_for(NamingMode::find_replace)); }},
      {"names from q_35 on wrap",
       [&] {
         w.find_entry().set_text("q_35");
         w.replace_entry().set_text(std::string(30, 'w') + " " + std::string(30, 'w'));
       }},
      {"and lose their lines again", [&] { w.replace_entry().set_text("r"); }},
      {"rows unticked far down the list",
       [&] {
         w.mode_combo().set_active(row_for(NamingMode::numbering));
         w.on_cell_toggled("370");
       }},
      {"rows put in another order",
       [&] { w.sort_combo().set_active(row_for(SortMode::newest_first)); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    const std::size_t carried = w.icon_view().layouts_carried_on();
    step.act();
    settle();
    if (std::string(step.label) == "names from q_35 on wrap" && !testing_support::speed_ups_off()) {
      EXPECT_GT(w.icon_view().layouts_carried_on(), carried) << "the layout began afresh";
    }
    expect_as_fresh(step.label);
  }
}

}  // namespace
