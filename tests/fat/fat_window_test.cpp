// The window on a real FAT32 and a real exFAT file system (image files mounted through FUSE,
// as a camera's memory card is): case-only renames, a name held by another file in another
// case, a swap, undo, and a batch killed in the middle and recovered by opening the folder.

#include <gtkmm/treepath.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/combo_rows.h"
#include "crash_sweep/sweep_points.h"
#include "fuse_volume.h"
#include "ordering/row_compare.h"
#include "renaming/naming_controls.h"
#include "renaming/rename_batch.h"
#include "support/pango_text.h"
#include "support/window_test.h"

namespace {

using testing_support::folder_contents;
using testing_support::join_names;
using Contents = testing_support::FolderContents;
using Kind = FuseVolume::Kind;

class FatWindow : public ::testing::TestWithParam<Kind> {
 protected:
  FuseVolume volume{GetParam()};
  RenamerWindow window;
  RenamerWindowTestAccess w{window};
  std::string folder;
  Contents before;
  testing_support::TempDir traces;  // beside the volume, not on it

  void SetUp() override {
    if (!volume.mounted()) GTEST_SKIP() << volume.why_not();
    folder = volume.new_folder("DCIM");
  }

  void make(const std::vector<std::string>& names) {
    unsigned seed = 10;
    for (const auto& name : names) testing_support::write_png(folder + "/" + name, 8, 6, ++seed);
    before = folder_contents(folder);
  }

  // The folder must hold the files of before under the names given (old -> new), each name
  // in exactly the case given.
  void expect_folder(const std::map<std::string, std::string>& renamed) {
    FuseVolume::settle(folder);
    EXPECT_TRUE(
        testing_support::folder_holds(folder, testing_support::renamed_contents(before, renamed)))
        << "before:   " << testing_support::describe_contents(before);
  }

  void find_and_replace(const char* find, const char* replace) {
    w.mode_combo().set_active(row_for(NamingMode::find_replace));
    w.find_entry().set_text(find);
    w.replace_entry().set_text(replace);
  }

  // The names the preview shows, one "name\nproposed" per row.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (const auto& m : w.markups()) {
      const std::string t = testing_support::pango_text(m);
      out.push_back(t.substr(0, t.rfind('\n')));
    }
    return out;
  }

  void apply() {
    w.on_rename_execute();
    w.wait_for_load();
  }
  void undo() {
    w.on_undo_clicked();
    w.wait_for_load();
  }
};

TEST_P(FatWindow, CaseOnlyRenamesAreMadeAndUndone) {
  if (IsSkipped()) return;
  testing_support::write_jpeg(folder + "/IMG_0001.JPG", 16, 12, 1);
  testing_support::write_jpeg(folder + "/IMG_0002.JPG", 16, 12, 2);
  before = folder_contents(folder);
  w.load_and_wait(folder);
  ASSERT_EQ(join_names(w.filenames()), "IMG_0001.JPG, IMG_0002.JPG");

  find_and_replace(".JPG", ".jpg");
  EXPECT_EQ(join_names(shown()), "IMG_0001.JPG\nIMG_0001.jpg, IMG_0002.JPG\nIMG_0002.jpg")
      << "the file's own entry in another case does not take the name";
  apply();
  expect_folder({{"IMG_0001.JPG", "IMG_0001.jpg"}, {"IMG_0002.JPG", "IMG_0002.jpg"}});
  EXPECT_EQ(join_names(w.filenames()), "IMG_0001.jpg, IMG_0002.jpg");

  find_and_replace("IMG_", "img_");
  apply();
  expect_folder({{"IMG_0001.JPG", "img_0001.jpg"}, {"IMG_0002.JPG", "img_0002.jpg"}});
  EXPECT_EQ(join_names(w.filenames()), "img_0001.jpg, img_0002.jpg");
  ASSERT_EQ(w.undo_stack().size(), 2u);

  undo();
  expect_folder({{"IMG_0001.JPG", "IMG_0001.jpg"}, {"IMG_0002.JPG", "IMG_0002.jpg"}});
  undo();
  expect_folder({});
  EXPECT_EQ(join_names(w.filenames()), "IMG_0001.JPG, IMG_0002.JPG");
  EXPECT_FALSE(w.undo_button().get_sensitive());
}

TEST_P(FatWindow, ANameHeldByAnotherFileInAnotherCaseIsTaken) {
  make({"a.png", "B.PNG", "c.png"});
  w.load_and_wait(folder);
  ASSERT_EQ(join_names(w.filenames()), "B.PNG, a.png, c.png");
  // a.png -> b.png, which is B.PNG on this file system; c.png -> b.png too would be twice.
  find_and_replace("a.", "b.");
  EXPECT_EQ(join_names(shown()), "B.PNG, a.png\nb.png (kept: name taken), c.png");
  apply();
  expect_folder({});
  EXPECT_EQ(join_names(w.filenames()), "B.PNG, a.png, c.png");

  // The same with the holder's exact case: the preview and Apply agree as well.
  find_and_replace("a.png", "B.PNG");
  EXPECT_EQ(join_names(shown()), "B.PNG, a.png\nB.PNG (kept: name taken), c.png");
  apply();
  expect_folder({});
}

TEST_P(FatWindow, ASwapIsMadeAndUndone) {
  make({"image_001.png", "image_002.png", "image_003.png"});
  w.load_and_wait(folder);
  w.sort_combo().set_active(row_for(SortMode::manual));
  testing_support::drain_events();
  const auto rows = w.list_store()->children();
  w.list_store()->iter_swap(rows[0], rows[1]);
  w.update_preview();
  EXPECT_EQ(join_names(shown()),
            "image_002.png\nimage_001.png, image_001.png\nimage_002.png, image_003.png");
  apply();
  expect_folder({{"image_001.png", "image_002.png"}, {"image_002.png", "image_001.png"}});
  undo();
  expect_folder({});
}

TEST_P(FatWindow, ABatchKilledInTheMiddleIsRecoveredWhenTheFolderIsOpened) {
  using namespace crash_sweep;
  // The calls of a whole batch on this volume, counted in a folder of its own.
  long calls = 0;
  {
    const std::string scratch = volume.new_folder("count");
    Scenario::rotation_and_shift().make(scratch);
    calls = run_here(scratch, Operation::batch, FsMedium::native, {}).calls;
    FuseVolume::settle(scratch);
    ASSERT_EQ(files_of(scratch), end_of(Operation::batch)) << "the batch itself does not work";
  }
  // Killed a quarter, half and three quarters of the way, and its recovery killed half-way.
  for (const long k : {calls / 4, calls / 2, 3 * calls / 4}) {
    for (const bool recovery_killed : {false, true}) {
      SCOPED_TRACE("killed before call " + std::to_string(k) + " of " + std::to_string(calls) +
                   (recovery_killed ? ", its recovery killed half-way" : ""));
      const std::string photos =
          volume.new_folder("k" + std::to_string(k) + (recovery_killed ? "r" : ""));
      Scenario::rotation_and_shift().make(photos);
      const ChildRun crash = run_child(photos, "apply", FsMedium::native, {k, 0}, traces / "op");
      ASSERT_EQ(crash.end, ChildEnd::stopped_and_killed) << crash.trace;
      FuseVolume::settle(photos);
      const Contents at_kill = folder_contents(photos);
      if (recovery_killed) {
        InProcessRun counted;
        // How far a recovery of this kill goes is not known before; half of its first run's
        // calls, taken from a second kill at the same call in another folder.
        const std::string probe = photos + "-probe";
        ::mkdir(probe.c_str(), 0755);
        Scenario::rotation_and_shift().make(probe);
        ASSERT_EQ(run_child(probe, "apply", FsMedium::native, {k, 0}, traces / "probe").end,
                  ChildEnd::stopped_and_killed);
        counted = open_here(probe, FsMedium::native);
        const ChildRun recovery = run_child(photos, "recover", FsMedium::native,
                                            {counted.calls / 2, 0}, traces / "recovery");
        ASSERT_EQ(recovery.end, ChildEnd::stopped_and_killed) << recovery.trace;
      }
      w.load_and_wait(photos);
      FuseVolume::settle(photos);
      const std::string problems = judge_crash(Operation::batch, at_kill, photos);
      EXPECT_EQ(problems, "") << "the batch's calls:\n" << crash.trace;
      std::vector<std::string> images;
      for (const auto& [name, hash] : files_of(photos)) images.push_back(name);
      EXPECT_EQ(join_names(w.filenames()), join_names(images));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, FatWindow, ::testing::Values(Kind::vfat, Kind::exfat),
                         [](const ::testing::TestParamInfo<Kind>& param) {
                           return FuseVolume::kind_name(param.param);
                         });

}  // namespace
