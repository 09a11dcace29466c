// What a FAT32 or exFAT volume through FUSE does to the calls a batch relies on: the facts the
// rename unit has to live with there, checked on the real thing so that the window tests on
// these volumes test what they claim to.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "crash_sweep/sweep_points.h"
#include "fuse_volume.h"
#include "renaming/rename_batch.h"

namespace {

using Kind = FuseVolume::Kind;

class FatVolume : public ::testing::TestWithParam<Kind> {
 protected:
  FuseVolume volume{GetParam()};
  std::string folder;
  testing_support::TempDir traces;  // beside the volume

  void SetUp() override {
    if (!volume.mounted()) GTEST_SKIP() << volume.why_not();
    folder = volume.new_folder("DCIM");
  }
};

TEST_P(FatVolume, IsCaseInsensitiveAndOffersNeitherNoReplaceNorLinks) {
  testing_support::write_bytes(folder + "/IMG_0001.JPG", "one");
  testing_support::write_bytes(folder + "/b.jpg", "two");
  EXPECT_EQ(testing_support::join_names(testing_support::folder_names(folder)),
            "IMG_0001.JPG, b.jpg")
      << "names keep the case they were given";
  struct stat st;
  EXPECT_EQ(::lstat((folder + "/img_0001.jpg").c_str(), &st), 0)
      << "a name in another case finds the file";

  EXPECT_EQ(::renameat2(AT_FDCWD, (folder + "/b.jpg").c_str(), AT_FDCWD,
                        (folder + "/c.jpg").c_str(), RENAME_NOREPLACE),
            -1);
  EXPECT_EQ(errno, EINVAL) << "RENAME_NOREPLACE is refused";
  EXPECT_EQ(::link((folder + "/b.jpg").c_str(), (folder + "/c.jpg").c_str()), -1);
  EXPECT_EQ(errno, EPERM) << "links are refused";
  EXPECT_EQ(testing_support::join_names(testing_support::folder_names(folder)),
            "IMG_0001.JPG, b.jpg");
  // A plain rename works, and replaces what it finds: the one the rename unit must not use
  // blindly.
  EXPECT_EQ(::rename((folder + "/b.jpg").c_str(), (folder + "/B.JPG").c_str()), 0);
  EXPECT_EQ(testing_support::join_names(testing_support::folder_names(folder)),
            "B.JPG, IMG_0001.JPG");
}

// Runs one batch of renames (old name -> new name) on files named for their old names.
BatchResult batch(const std::string& folder,
                  const std::vector<std::pair<std::string, std::string>>& renames) {
  std::vector<RenameAction> plan;
  for (const auto& [from, to] : renames) {
    RenameAction action;
    action.old_path = folder + "/" + from;
    action.new_path = folder + "/" + to;
    plan.push_back(action);
  }
  return apply_rename_plan(plan);
}

TEST_P(FatVolume, ABatchThereRenamesWithoutReplacing) {
  for (const char* name : {"a.jpg", "d.jpg", "taken.jpg"})
    testing_support::write_bytes(folder + "/" + name, name);
  const BatchResult result = batch(folder, {{"a.jpg", "TAKEN.JPG"}, {"d.jpg", "e.jpg"}});
  FuseVolume::settle(folder);
  ASSERT_EQ(result.outcomes.size(), 2u);
  EXPECT_EQ(result.outcomes[0].state, MoveState::refused) << "TAKEN.JPG is taken.jpg, another file";
  EXPECT_EQ(result.outcomes[1].state, MoveState::moved);
  EXPECT_EQ(testing_support::join_names(testing_support::folder_names(folder)),
            "a.jpg, e.jpg, taken.jpg");
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"a.jpg", "a.jpg"}, {"e.jpg", "d.jpg"}, {"taken.jpg", "taken.jpg"}})
    EXPECT_EQ(testing_support::read_bytes(folder + "/" + name), bytes) << name;
}

TEST_P(FatVolume, ABatchThereMakesCaseOnlyRenames) {
  for (const char* name : {"IMG_0001.JPG", "b.jpg"})
    testing_support::write_bytes(folder + "/" + name, name);
  const BatchResult result = batch(folder, {{"IMG_0001.JPG", "img_0001.jpg"}, {"b.jpg", "B.JPG"}});
  FuseVolume::settle(folder);
  ASSERT_EQ(result.outcomes.size(), 2u);
  EXPECT_EQ(result.outcomes[0].state, MoveState::moved);
  EXPECT_EQ(result.outcomes[1].state, MoveState::moved);
  EXPECT_EQ(testing_support::join_names(testing_support::folder_names(folder)),
            "B.JPG, img_0001.jpg");
  EXPECT_EQ(testing_support::read_bytes(folder + "/B.JPG"), "b.jpg");
}

// The crash sweep on the real thing: the batch and its undo killed before each of their calls
// in turn, each point in a folder of its own on the volume, and the folder opened again.
TEST_P(FatVolume, EveryKillOfABatchOrItsUndoIsMadeWholeByTheNextOpening) {
  using namespace crash_sweep;
  for (const Operation op : {Operation::batch, Operation::undo}) {
    SCOPED_TRACE(operation_name(op));
    const std::string plain = volume.new_folder(std::string("plain-") + operation_name(op));
    Scenario::rotation_and_shift().make(plain);
    const InProcessRun run = run_here(plain, op, FsMedium::native, {});
    FuseVolume::settle(plain);
    ASSERT_EQ(files_of(plain), end_of(op)) << run.trace;
    std::mutex mutex;
    std::vector<std::string> failures;
    run_in_parallel(static_cast<std::size_t>(run.calls), [&](std::size_t k) {
      const std::string point =
          volume.new_folder(std::string(operation_name(op)) + "-" + std::to_string(k));
      Scenario::rotation_and_shift().make(point);
      const ChildRun crash =
          run_child(point, op == Operation::batch ? "apply" : "undo", FsMedium::native,
                    {static_cast<long>(k), 0},
                    traces / (std::string(operation_name(op)) + std::to_string(k)));
      std::string problems;
      if (crash.end != ChildEnd::stopped_and_killed) {
        problems = std::string("the child ") + child_end_name(crash.end);
      } else {
        FuseVolume::settle(point);
        const Contents at_kill = testing_support::folder_contents(point);
        open_here(point, FsMedium::native);
        FuseVolume::settle(point);
        problems = judge_crash(op, at_kill, point);
      }
      if (problems.empty()) return;
      std::lock_guard<std::mutex> lock(mutex);
      failures.push_back("killed before call " + std::to_string(k) + ": " + problems +
                         (failures.empty() ? "\n" + crash.trace : ""));
    });
    std::printf("[  SWEEP   ] %s on %s, killed before each call: %ld points tried, %zu failed\n",
                operation_name(op), FuseVolume::kind_name(GetParam()), run.calls, failures.size());
    std::string text;
    for (const auto& f : failures) text += f + "\n";
    EXPECT_TRUE(failures.empty()) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, FatVolume, ::testing::Values(Kind::vfat, Kind::exfat),
                         [](const ::testing::TestParamInfo<Kind>& param) {
                           return FuseVolume::kind_name(param.param);
                         });

}  // namespace
