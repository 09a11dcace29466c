// "Apply New Names" and "Undo Last Rename" as a person uses them: a double-click, sent
// through the X server as real pointer events, is one request; the keyboard focus stays in
// the window.

#include <map>
#include <string>
#include <vector>

#include "support/window_test.h"

namespace {

using testing_support::folder_names;
using testing_support::join_names;

class ApplyUndoButtons : public ::testing::Test {
 protected:
  RenamerWindow window;
  RenamerWindowTestAccess w{window};
  testing_support::TempDir dir;
  testing_support::FolderContents before;

  // A double-click of the first button on the middle of button, made through the X server:
  // real pointer events with the server's times, 60 ms apart.
  void double_click(Gtk::Button& button) {
    testing_support::pointer_on(button, {"click", "--repeat", "2", "--delay", "60", "1"});
  }

  // Handles whatever the clicks started, every reload included.
  void wait_until_handled(std::size_t steps) {
    ASSERT_TRUE(testing_support::run_until([&] { return w.undo_stack().size() == steps; }))
        << "the click was never handled";
    for (int round = 0; round < 3; ++round) {
      w.settle();
      w.wait_for_load();
    }
  }
};

TEST_F(ApplyUndoButtons, OnApplyRunsOneBatchAndOnUndoTakesOneBack) {
  unsigned seed = 7;
  for (const char* name : {"a.png", "b.png", "c.png"})
    testing_support::write_png(dir / name, 8, 6, ++seed);
  before = testing_support::folder_contents(dir.path());
  window.show();
  w.load_and_wait(dir.path());
  w.on_cell_toggled("1");  // b.png stays as it is
  w.wait_for_view_painted();

  double_click(w.apply_button());
  wait_until_handled(1);
  EXPECT_TRUE(testing_support::folder_holds(
      dir.path(), testing_support::renamed_contents(
                      before, {{"a.png", "image_001.png"}, {"c.png", "image_002.png"}})))
      << "after a double-click on Apply: " << join_names(folder_names(dir.path()));
  EXPECT_EQ(w.undo_stack().size(), 1u);

  // A second batch on top, so a repeated Undo would have something more to take back.
  w.on_rename_execute();
  wait_until_handled(2);
  ASSERT_EQ(join_names(folder_names(dir.path())), "image_001.png, image_002.png, image_003.png");
  w.wait_for_view_painted();

  double_click(w.undo_button());
  wait_until_handled(1);
  EXPECT_TRUE(testing_support::folder_holds(
      dir.path(), testing_support::renamed_contents(
                      before, {{"a.png", "image_001.png"}, {"c.png", "image_002.png"}})))
      << "after a double-click on Undo: " << join_names(folder_names(dir.path()));
  EXPECT_EQ(w.undo_stack().size(), 1u);

  w.on_undo_clicked();
  wait_until_handled(0);
  EXPECT_TRUE(testing_support::folder_holds(dir.path(), before))
      << join_names(folder_names(dir.path()));
}

// The last Undo turns the button insensitive: the keyboard focus goes on to the next control
// instead of leaving the window's controls altogether.
TEST_F(ApplyUndoButtons, TheKeyboardFocusStaysInTheWindowWhenUndoTurnsInsensitive) {
  testing_support::write_png(dir / "a.png", 8, 6);
  window.show();
  w.load_and_wait(dir.path());
  w.on_rename_execute();
  wait_until_handled(1);
  w.undo_button().grab_focus();
  ASSERT_TRUE(w.undo_button().has_focus());
  w.on_undo_clicked();
  wait_until_handled(0);
  EXPECT_FALSE(w.undo_button().get_sensitive());
  Gtk::Widget* focus = window.get_focus();
  ASSERT_NE(focus, nullptr) << "no control has the keyboard focus";
  EXPECT_NE(focus, &w.undo_button());
  EXPECT_TRUE(focus->is_sensitive());
  EXPECT_TRUE(focus->is_visible());
}

}  // namespace
