// A pass over a long list leaves the rows below the screen to get their markup in idle calls;
// whoever reads a row meanwhile (the store's readers, the view's drawing, its accessible) must
// get the markup of the last pass, and a second pass must leave nothing of the first behind.
#include <atk/atk.h>
#include <atkmm/object.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/window_test.h"

using testing_support::drain_events;
using testing_support::run_until;
using testing_support::TempDir;
using testing_support::write_png;

namespace {

constexpr int kRows = 120;

// The name shown for row i: prefix and the number when numbered, in markup as the preview
// writes a name (between a tag's end and the next tag).
std::string shown(const std::string& prefix, int number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", number);
  return ">" + prefix + digits + ".png<";
}

class LateMarkupWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kRows; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "p%03d.png", i);
      write_png(dir / name, 32, 24, static_cast<unsigned>(i + 1));
    }
    window.show();
    ASSERT_TRUE(run_until([&] { return window.get_mapped(); }));
    w.load_and_wait(dir.path());
    w.wait_for_view_painted();
  }
  void TearDown() override {
    w.stop_requested() = true;
    w.join_worker();
  }

  // Every row's markup against the names numbered from first on with prefix, row 0 left out
  // when unticked; empty when all match.
  std::string mismatches(const std::vector<std::string>& markups, const std::string& prefix,
                         bool first_unticked) {
    std::string out;
    if (markups.size() != static_cast<std::size_t>(kRows))
      return "rows: " + std::to_string(markups.size());
    for (int i = 0; i < kRows; ++i) {
      const std::string& markup = markups[static_cast<std::size_t>(i)];
      const bool numbered = !(first_unticked && i == 0);
      const int number = first_unticked ? i : i + 1;
      const bool right = numbered ? markup.find(shown(prefix, number)) != std::string::npos
                                  : markup.find("foreground") == std::string::npos;
      if (!right) out += "row " + std::to_string(i) + ": " + markup + "\n";
    }
    return out;
  }

  // The text of the view's accessible item at index, made now if nobody held it.
  std::string accessible_text(int index) {
    AtkObject* view = w.icon_view().get_accessible()->gobj();
    AtkObject* item = atk_object_ref_accessible_child(view, index);
    if (!item) return "(no item)";
    gchar* text = ATK_IS_TEXT(item) ? atk_text_get_text(ATK_TEXT(item), 0, -1) : nullptr;
    std::string out = text ? text : "(no text)";
    g_free(text);
    g_object_unref(item);
    return out;
  }

  TempDir dir;
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w{window};
};

// Unticking the first row renumbers every row; read before the main loop runs again, every
// reader gets the new names, through the view's accessible (an item far off screen) and through
// the store, all rows at once.
TEST_F(LateMarkupWindow, EveryReaderGetsTheNewNamesBeforeTheIdleWrites) {
  ASSERT_EQ(mismatches(w.markups(), "image_", false), "");
  w.on_cell_toggled("0");
  if (!testing_support::speed_ups_off()) {
    EXPECT_GT(w.preview_rows().deferred_rows(), 0u) << "the rows below the screen wait";
  }
  const std::string far_item = accessible_text(kRows - 2);
  EXPECT_NE(far_item.find("image_" + std::to_string(kRows - 2) + ".png"), std::string::npos)
      << far_item;
  EXPECT_EQ(mismatches(w.markups(), "image_", true), "");
  EXPECT_EQ(w.preview_rows().deferred_rows(), 0u) << "reading every row wrote them all";

  // And once the idle calls have run, the store holds the same.
  w.on_cell_toggled("0");
  drain_events();
  EXPECT_EQ(w.preview_rows().deferred_rows(), 0u);
  EXPECT_EQ(mismatches(w.markups(), "image_", false), "");
}

// A second pass before the first one's rows are written leaves none of the first one's names:
// whether it changes every row again or brings them back to what the store holds.
TEST_F(LateMarkupWindow, ASecondPassLeavesNoOlderNamesAnywhere) {
  struct Case {
    const char* name;
    std::function<void()> second;
    const char* prefix;
    bool unticked;
  };
  const std::vector<Case> cases = {
      {"ticked again", [&] { w.on_cell_toggled("0"); }, "image_", false},
      {"another pattern", [&] { w.pattern_entry().set_text("y_###"); }, "y_", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.pattern_entry().set_text("image_###");
    if (!w.includes().front()) w.on_cell_toggled("0");
    drain_events();
    ASSERT_EQ(mismatches(w.markups(), "image_", false), "");

    w.on_cell_toggled("0");
    c.second();
    drain_events();
    EXPECT_EQ(w.preview_rows().deferred_rows(), 0u);
    EXPECT_EQ(mismatches(w.markups(), c.prefix, c.unticked), "");
    const std::string last = accessible_text(kRows - 1);
    const std::string name = shown(c.prefix, c.unticked ? kRows - 1 : kRows);
    EXPECT_NE(last.find(name.substr(1, name.size() - 2)), std::string::npos) << last;
  }
}

// Scrolled to the end right after a pass, the view draws the new names: every text the text
// cell is given while the view paints names row i (pNNN.png) image_NNN.png.
TEST_F(LateMarkupWindow, ScrollingToTheEndShowsTheCurrentNames) {
  std::vector<std::string> drawn;
  sigc::connection watch = w.text_renderer().property_text().signal_changed().connect(
      [&] { drawn.push_back(w.text_renderer().property_text().get_value()); });
  w.on_cell_toggled("0");
  const Gtk::TreePath last(std::to_string(kRows - 1));
  w.icon_view().scroll_to_path(last, true, 1.0, 0.0);
  const auto last_shown = [&] {
    Gtk::TreePath first_path;
    Gtk::TreePath last_path;
    return w.icon_view().get_visible_range(first_path, last_path) && last_path == last;
  };
  EXPECT_TRUE(run_until([&] {
    w.wait_for_view_painted();
    return last_shown();
  }));
  drawn.clear();
  w.wait_for_view_painted();
  watch.disconnect();

  bool saw_last = false;
  for (const std::string& text : drawn) {
    int row = -1;
    int number = -1;
    if (std::sscanf(text.c_str(), "p%d.png\nimage_%d.png", &row, &number) != 2) continue;
    EXPECT_EQ(number, row) << text;
    saw_last = saw_last || row == kRows - 1;
  }
  EXPECT_TRUE(saw_last) << drawn.size() << " texts drawn";
  EXPECT_EQ(mismatches(w.markups(), "image_", true), "");
}

}  // namespace
