// A sample of the crash sweep's points opened through the real window: the batch or the undo
// killed before one call in four (and its recovery killed half-way through at some), then the
// folder loaded by the window on the same medium, whose recovery runs on this thread. The
// files must be whole and the list must show exactly the images on disk.

#include <cstdio>
#include <string>
#include <vector>

#include "support/window_test.h"
#include "sweep_points.h"

namespace {

using namespace crash_sweep;
using testing_support::join_names;

struct SampleCase {
  Operation op;
  FsMedium medium;
};

void PrintTo(const SampleCase& c, std::ostream* os) {
  *os << operation_name(c.op) << "_" << fs_medium_name(c.medium);
}

class CrashSweepWindow : public ::testing::TestWithParam<SampleCase> {
 protected:
  RenamerWindow window;
  RenamerWindowTestAccess w{window};
  Operation op = GetParam().op;
  FsMedium medium = GetParam().medium;

  // Opens folder through the window on the medium; "" when the folder is whole and listed as
  // it is, else what is wrong.
  std::string open_in_window(const std::string& folder, const Contents& at_kill) {
    {
      FsShimScope here(medium);
      w.load_and_wait(folder);
    }
    std::string problems = judge_crash(op, at_kill, folder);
    std::vector<std::string> images;
    for (const auto& [name, hash] : files_of(folder)) images.push_back(name);
    if (join_names(w.filenames()) != join_names(images))
      problems += "; the list shows " + join_names(w.filenames());
    return problems;
  }
};

TEST_P(CrashSweepWindow, SampledPointsAreWholeOnceTheWindowOpensTheFolder) {
  long calls = 0;
  {
    PointFolder plain;
    Scenario::rotation_and_shift().make(plain.folder);
    const InProcessRun run = run_here(plain.folder, op, medium, {});
    if (run.at_start != start_of(op) || files_of(plain.folder) != end_of(op))
      FAIL() << "the operation does not end whole:\n" << run.trace;
    calls = run.calls;
  }
  std::size_t points = 0;
  std::vector<std::string> failures;
  for (long k = 0; k < calls; k += 4) {
    for (const bool recovery_killed : {false, true}) {
      if (recovery_killed && k % 8 != 0) continue;
      PointFolder point;
      Scenario::rotation_and_shift().make(point.folder);
      const std::string child_op = op == Operation::batch ? "apply" : "undo";
      const ChildRun crash = run_child(point.folder, child_op, medium, {k, 0}, point.root / "op");
      ASSERT_EQ(crash.end, ChildEnd::stopped_and_killed) << crash.trace;
      const Contents at_kill = testing_support::folder_contents(point.folder);
      std::string label =
          std::string(operation_name(op)) + " killed before call " + std::to_string(k);
      if (recovery_killed) {
        // Half-way through the recovery, as far as a recovery of the same kill goes.
        PointFolder probe;
        Scenario::rotation_and_shift().make(probe.folder);
        ASSERT_EQ(run_child(probe.folder, child_op, medium, {k, 0}, probe.root / "op").end,
                  ChildEnd::stopped_and_killed);
        const long r = open_here(probe.folder, medium).calls / 2;
        const ChildRun recovery =
            run_child(point.folder, "recover", medium, {r, 0}, point.root / "recovery");
        if (recovery.end != ChildEnd::stopped_and_killed) continue;  // nothing to recover
        label += ", its recovery before call " + std::to_string(r);
      }
      ++points;
      const std::string problems = open_in_window(point.folder, at_kill);
      if (!problems.empty()) failures.push_back(label + ": " + problems);
    }
  }
  std::printf("[  SWEEP   ] %s on %s through the window: %zu points tried, %zu failed\n",
              operation_name(op), fs_medium_name(medium), points, failures.size());
  std::string text;
  for (const auto& f : failures) text += f + "\n";
  EXPECT_TRUE(failures.empty()) << text;
  EXPECT_GT(points, 0u);
}

INSTANTIATE_TEST_SUITE_P(Media, CrashSweepWindow,
                         ::testing::Values(SampleCase{Operation::batch, FsMedium::native},
                                           SampleCase{Operation::undo, FsMedium::native},
                                           SampleCase{Operation::batch, FsMedium::no_noreplace},
                                           SampleCase{Operation::undo, FsMedium::no_noreplace},
                                           SampleCase{Operation::batch, FsMedium::no_link},
                                           SampleCase{Operation::undo, FsMedium::no_link}),
                         [](const ::testing::TestParamInfo<SampleCase>& param) {
                           return std::string(operation_name(param.param.op)) + "_" +
                                  fs_medium_name(param.param.medium);
                         });

}  // namespace
