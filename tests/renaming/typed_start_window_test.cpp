// A start number typed into "Start at" and not yet taken (no Enter, no Tab) is what the
// preview shows and what Apply uses.

#include <map>
#include <string>
#include <vector>

#include "support/pango_text.h"
#include "support/window_test.h"

namespace {

using testing_support::folder_names;
using testing_support::join_names;

class TypedStart : public ::testing::Test {
 protected:
  RenamerWindow window;
  RenamerWindowTestAccess w{window};
  testing_support::TempDir dir;

  // The proposed names the preview shows, in row order.
  std::string shown() {
    std::vector<std::string> out;
    for (const auto& m : w.markups()) {
      const std::string t = testing_support::pango_text(m);
      const std::string names = t.substr(0, t.rfind('\n'));
      out.push_back(names.substr(names.find('\n') + 1));
    }
    return join_names(out);
  }
};

TEST_F(TypedStart, ThePreviewFollowsTheTypedNumberAndApplyUsesIt) {
  unsigned seed = 3;
  for (const char* name : {"a.png", "b.png"}) testing_support::write_png(dir / name, 8, 6, ++seed);
  window.show();
  w.load_and_wait(dir.path());
  ASSERT_EQ(shown(), "image_001.png, image_002.png");

  struct Step {
    const char* typed;
    const char* preview;
  };
  // What is not a number the spin takes leaves the number it has (1), as leaving the
  // field would.
  const Step steps[] = {
      {"7", "image_007.png, image_008.png"},      {"", "image_001.png, image_002.png"},
      {"4", "image_004.png, image_005.png"},      {"1", "image_001.png, image_002.png"},
      {"200000", "image_001.png, image_002.png"}, {"12", "image_012.png, image_013.png"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string("typed \"") + s.typed + "\"");
    w.start_spin().set_text(s.typed);
    testing_support::drain_events();
    EXPECT_EQ(w.start_spin().get_value_as_int(), 1) << "the typed number was taken already";
    EXPECT_EQ(shown(), s.preview);
  }

  // Taking the typed number changes no name; setting another refreshes them once.
  const unsigned passes = w.preview_pass_count();
  w.start_spin().update();
  testing_support::drain_events();
  EXPECT_EQ(w.start_spin().get_value_as_int(), 12);
  EXPECT_EQ(w.preview_pass_count(), passes);
  w.start_spin().set_value(20);
  testing_support::drain_events();
  EXPECT_EQ(w.preview_pass_count(), passes + 1);
  EXPECT_EQ(shown(), "image_020.png, image_021.png");

  w.start_spin().set_text("30");
  w.on_rename_execute();
  w.wait_for_load();
  EXPECT_EQ(join_names(folder_names(dir.path())), "image_030.png, image_031.png");
}

TEST_F(TypedStart, LeavingTheFieldWithNoNumberKeepsTheNumberItHad) {
  testing_support::write_png(dir / "a.png", 8, 6);
  window.show();
  w.load_and_wait(dir.path());
  w.start_spin().set_value(5);
  w.start_spin().set_text("");
  w.start_spin().update();  // what leaving the field does
  testing_support::drain_events();
  EXPECT_EQ(w.start_spin().get_value_as_int(), 5);
  EXPECT_EQ(w.start_spin().get_text(), "5");
  EXPECT_EQ(shown(), "image_005.png");
}

}  // namespace
