// Batches on a real FAT file system, mounted through FUSE from an image file: names looked up
// without regard to case, neither RENAME_NOREPLACE nor links.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unordered_set>

#include "fat/fuse_volume.h"
#include "renaming/folder_moves.h"
#include "renaming/naming_rule.h"
#include "renaming/rename_batch.h"
#include "support/test_files.h"

namespace {

using testing_support::folder_contents;
using Contents = testing_support::FolderContents;

class FatFolder : public ::testing::Test {
 protected:
  FuseVolume volume{FuseVolume::Kind::vfat};
  std::string mount_point;

  void SetUp() override {
    if (!volume.mounted()) GTEST_SKIP() << volume.why_not();
    mount_point = volume.new_folder("DCIM");
  }
  void make(const std::vector<std::string>& names) {
    unsigned seed = 0;
    for (const auto& name : names)
      testing_support::write_bytes(mount_point + "/" + name, "picture " + std::to_string(++seed));
  }
  std::string path(const std::string& name) { return mount_point + "/" + name; }
  // Whether the folder holds what is expected, once FUSE has let go of the files removed while
  // still open (it hides them a moment under ".fuse_hidden..." names).
  bool holds(const Contents& expected) {
    FuseVolume::settle(mount_point);
    return testing_support::folder_holds(mount_point, expected);
  }
};

TEST_F(FatFolder, CaseOnlyRenamesTakeEffectAndAnotherFileInAnotherCaseKeepsItsName) {
  make({"IMG_0001.JPG", "IMG_0002.JPG", "other.jpg"});
  const Contents before = folder_contents(mount_point);
  ASSERT_TRUE(folder_folds_case_of(mount_point, {"IMG_0001.JPG", "IMG_0002.JPG", "other.jpg"}));
  // The preview's verdicts, with names compared as the folder compares them.
  const auto names = propose_names({NamingMode::find_replace, "", 1, "IMG_000", "img_000"},
                                   {{"IMG_0001.JPG"}, {"IMG_0002.JPG"}}, nullptr, true);
  EXPECT_EQ(names[0].verdict, NameVerdict::renamed);
  const std::unordered_set<std::string> folded{"img_0001.jpg", "img_0002.jpg", "other.jpg"};
  const auto taken = propose_names({NamingMode::find_replace, "", 1, "IMG_0002", "OTHER"},
                                   {{"IMG_0002.JPG"}}, &folded, true);
  EXPECT_EQ(taken[0].verdict, NameVerdict::kept_taken);

  const auto result = apply_rename_plan({{path("IMG_0001.JPG"), path("img_0001.jpg"), {}},
                                         {path("IMG_0002.JPG"), path("OTHER.JPG"), {}}});
  EXPECT_EQ(result.outcomes[0].state, MoveState::moved);
  EXPECT_EQ(result.outcomes[1].state, MoveState::refused);
  Contents expected = before;
  expected["img_0001.jpg"] = before.at("IMG_0001.JPG");
  expected.erase("IMG_0001.JPG");
  EXPECT_TRUE(holds(expected));

  undo_rename_step(result.recorded.actions);
  EXPECT_TRUE(holds(before));
}

TEST_F(FatFolder, SwapWithoutNoReplaceOrLinksAndItsUndo) {
  make({"a.jpg", "b.jpg", "c.jpg"});
  const Contents before = folder_contents(mount_point);
  const auto result = apply_rename_plan({{path("a.jpg"), path("b.jpg"), {}},
                                         {path("b.jpg"), path("c.jpg"), {}},
                                         {path("c.jpg"), path("a.jpg"), {}}});
  EXPECT_TRUE(holds(testing_support::renamed_contents(
      before, {{"a.jpg", "b.jpg"}, {"b.jpg", "c.jpg"}, {"c.jpg", "a.jpg"}})));
  undo_rename_step(result.recorded.actions);
  EXPECT_TRUE(holds(before));
}

}  // namespace
