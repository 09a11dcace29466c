// Crash sweeps: a batch with a rotation and a shift, its undo, and the recovery of either are
// killed (SIGSTOP from the preloaded shim, then SIGKILL) before every one of their renames,
// links, removals, flushes, writes and file creations in turn, and then the same calls fail
// one at a time (EIO, ENOSPC) instead; after each point the next opening of the folder must
// leave it whole. Each sweep runs on a file system as it is, on one without RENAME_NOREPLACE,
// and on one that refuses links too, and prints how many points it tried.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sweep_points.h"

namespace {

using namespace crash_sweep;

// One operation on one medium. The list at the end of the file pairs each operation with each
// medium.
struct SweepCase {
  Operation op;
  FsMedium medium;
};

// Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
// underscores. The names given to operations and media have to keep to that.
std::string case_name(const SweepCase& c) {
  return std::string(operation_name(c.op)) + "_" + fs_medium_name(c.medium);
}

// GoogleTest finds this by argument-dependent lookup and prints a failing parameter with it, so it
// has to stay in the namespace of SweepCase.
void PrintTo(const SweepCase& c, std::ostream* os) { *os << case_name(c); }

// The line of a trace that a stop or an injected error marks.
std::string marked_call(const std::string& trace) {
  // The first mark is only the beginning of what the shim writes for a stop, "<- stopped before
  // this call", and matches that too.
  for (const char* mark : {"<- stopped", "<- injected"}) {
    const auto at = trace.find(mark);
    if (at == std::string::npos) continue;
    const auto start = trace.rfind('\n', at);
    // When the marked call is on the first line, start is npos and start + 1 wraps to 0, so the
    // length is still right. The blanks before the mark are then cut: "2 unlink("b") = -1 EIO  <-
    // injected" gives "2 unlink("b") = -1 EIO".
    const std::string line =
        trace.substr(start == std::string::npos ? 0 : start + 1, at - (start + 1));
    return line.substr(0, line.find_last_not_of(' ') + 1);
  }
  return "(no call marked)";
}

// The points of one sweep and the ones that failed, with their traces.
class Tally {
 public:
  explicit Tally(std::string what) : title(std::move(what)) {}

  // The bodies handed to run_in_parallel share one tally, so this and the other recording methods
  // take the mutex. A sweep calls it before judging a point, so failed points are included in the
  // count.
  void tried(std::size_t n = 1) {
    std::lock_guard<std::mutex> lock(mutex);
    points += n;
  }
  // A point whose calls came in an order a crash could lose names by.
  void out_of_order(const std::string& point, const std::string& problem) {
    // Kept apart from the failures: such a point isn't counted as failed, but report() still turns
    // it into a test failure.
    std::lock_guard<std::mutex> lock(mutex);
    disorder.push_back(point + ": " + problem);
  }
  // A crash point whose folder came out as after the run, not as before it.
  void kept_the_run() {
    // Counts a legitimate outcome. A crash may leave the folder as before the run or as after it,
    // and the count shows how often it was the latter.
    std::lock_guard<std::mutex> lock(mutex);
    ++run_kept;
  }
  void failed(const std::string& point, const std::string& problems,
              const std::vector<std::pair<std::string, std::string>>& traces) {
    std::lock_guard<std::mutex> lock(mutex);
    std::string text = point + ": " + problems;
    // The first failures in full, with every call made; the rest in a line each.
    if (failures.size() < 2)
      for (const auto& [label, trace] : traces) text += "\n  " + label + ":\n" + indent(trace);
    failures.push_back(std::move(text));
  }
  // Prints the count of points and reports the failures.
  void report() {
    std::printf("[  SWEEP   ] %s: %zu points tried, %zu failed", title.c_str(), points,
                failures.size());
    if (run_kept > 0) std::printf(", %zu of them came out as after the run", run_kept);
    std::printf("\n");
    // At most ten of these are reported, each as a failure of its own.
    for (std::size_t i = 0; i < disorder.size() && i < 10; ++i)
      ADD_FAILURE() << title << ", calls out of order at " << disorder[i];
    std::string text;
    for (std::size_t i = 0; i < failures.size() && i < 40; ++i) text += failures[i] + "\n";
    // With 45 failures, 40 are written out and this line adds "... and 5 more".
    if (failures.size() > 40) text += "... and " + std::to_string(failures.size() - 40) + " more\n";
    // Flushed so that the summary line comes out ahead of the failure text that follows.
    std::fflush(stdout);
    // A sweep that tried no point at all must not pass as a success.
    EXPECT_GT(points, 0u);
    if (failures.empty()) return;
    ADD_FAILURE() << title << ": " << failures.size() << " of " << points << " points failed:\n"
                  << text;
  }

 private:
  // Puts four blanks before each line of a trace. The blanks added after a final line break are
  // cut again, so "x\ny\n" becomes "    x\n    y\n", and an empty trace gives an empty string.
  static std::string indent(const std::string& trace) {
    std::string out = "    ";
    for (char c : trace) {
      out += c;
      if (c == '\n') out += "    ";
    }
    return out.substr(0, out.find_last_not_of(' ') + 1);
  }
  std::string title;
  // Guards the two counters and the two lists below; the title doesn't change after construction.
  std::mutex mutex;
  std::size_t points = 0;
  std::size_t run_kept = 0;
  std::vector<std::string> failures;
  std::vector<std::string> disorder;
};

class CrashSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  Operation op = GetParam().op;
  FsMedium medium = GetParam().medium;

  // The word crash_sweep_child expects as its second argument, so the two have to agree.
  std::string child_op() const { return op == Operation::batch ? "apply" : "undo"; }
  std::string title(const char* what) const {
    return std::string(operation_name(op)) + " on " + fs_medium_name(medium) + ", " + what;
  }

  // Runs the operation once with nothing going wrong: whether it starts from the folder it
  // should and makes the one it should, and with how many calls.
  struct Plain {
    // False until proved, so a result that was never filled in can't pass as a good run.
    bool whole = false;
    long calls = 0;
    std::string trace;
  };
  // Works in a folder of its own with an empty fault, so nothing is stopped or failed. The run is
  // whole only if it started from the right files, ended with the right files and left no journal
  // behind.
  Plain plain_run() {
    PointFolder point;
    Scenario::rotation_and_shift().make(point.folder);
    const InProcessRun run = run_here(point.folder, op, medium, {});
    return {run.at_start == start_of(op) && files_of(point.folder) == end_of(op) &&
                journal_names(point.folder).empty(),
            run.calls, run.trace};
  }

  // The calls the operation makes when nothing goes wrong. A sweep of an operation that does
  // not work at all would pass for nothing: it fails instead.
  void count_calls_of_operation(long& calls) {
    calls = 0;
    const Plain plain = plain_run();
    if (!plain.whole) {
      ADD_FAILURE() << "the operation does not end whole; its calls:\n" << plain.trace;
      return;
    }
    calls = plain.calls;
  }
};

TEST_P(CrashSweep, EndsWholeWhenNothingGoesWrong) {
  const Plain plain = plain_run();
  EXPECT_TRUE(plain.whole) << "the calls made:\n" << plain.trace;
  // The helper answers with an empty string when the order of flushes is right, and with a
  // description otherwise.
  EXPECT_EQ(flush_order_problems(plain.trace), "") << plain.trace;
  EXPECT_GT(plain.calls, 0);
}

TEST_P(CrashSweep, KilledBeforeEachCallTheNextOpeningMakesTheFolderWhole) {
  Tally tally(title("killed before each call"));
  long calls = 0;
  count_calls_of_operation(calls);
  if (IsSkipped() || HasFailure()) return;
  // Calls are numbered from zero, so k runs from the first call to the last one counted in the
  // plain run.
  run_in_parallel(static_cast<std::size_t>(calls), [&](std::size_t k) {
    // Each point needs a folder of its own, because the points run side by side and each leaves
    // its folder changed.
    PointFolder point;
    Scenario::rotation_and_shift().make(point.folder);
    // With an error of 0 the chosen call isn't failed: the process stops before it and is then
    // killed. Call k itself has therefore not been made, while those before it have.
    const ChildRun crash =
        run_child(point.folder, child_op(), medium, {static_cast<long>(k), 0}, point.root / "op");
    tally.tried();
    const std::string label = std::string(operation_name(op)) + " killed before call " +
                              std::to_string(k) + " " + marked_call(crash.trace);
    // A child that ended in another way was not killed at this call, so its folder says nothing
    // about a crash there. The point fails without being judged.
    if (crash.end != ChildEnd::stopped_and_killed) {
      tally.failed(label, std::string("the child ") + child_end_name(crash.end),
                   {{"the operation's calls", crash.trace}});
      return;
    }
    // Has to be taken before the opening, which changes the folder. The judgement needs both the
    // state at the kill and the state after recovery.
    const Contents at_kill = testing_support::folder_contents(point.folder);
    const InProcessRun opening = open_here(point.folder, medium);
    std::string problems = judge_crash(op, at_kill, point.folder);
    if (problems.empty() && files_of(point.folder) == end_of(op)) tally.kept_the_run();
    // Looks at the calls of the crashed run and at those of the opening, since recovery has to
    // flush in the right order as well. What is found is added to the other problems, separated by
    // semicolons.
    for (const std::string& order :
         {flush_order_problems(crash.trace), flush_order_problems(opening.trace)})
      if (!order.empty()) problems += (problems.empty() ? "" : "; ") + order;
    if (!problems.empty())
      tally.failed(
          label, problems,
          {{"the operation's calls", crash.trace}, {"the opening's calls", opening.trace}});
  });
  tally.report();
}

TEST_P(CrashSweep, RecoveryKilledBeforeEachCallIsFinishedByTheNextOpening) {
  Tally tally(title("its recovery killed before each call"));
  long calls = 0;
  count_calls_of_operation(calls);
  if (IsSkipped() || HasFailure()) return;
  run_in_parallel(static_cast<std::size_t>(calls), [&](std::size_t k) {
    // For each kill of the operation, the recovery is killed before its call 0, then 1, and so on.
    // The number of its calls depends on where the operation died, so the loop simply runs until
    // the recovery survives. A recovery of five calls gives five points and ends at r = 5.
    for (long r = 0;; ++r) {
      PointFolder point;
      // The operation is run and killed again for each r, because the recovery of the previous
      // round has already altered that folder.
      Scenario::rotation_and_shift().make(point.folder);
      const ChildRun crash =
          run_child(point.folder, child_op(), medium, {static_cast<long>(k), 0}, point.root / "op");
      if (crash.end != ChildEnd::stopped_and_killed) {
        tally.tried();
        tally.failed(std::string(operation_name(op)) + " killed before call " + std::to_string(k),
                     std::string("the child ") + child_end_name(crash.end),
                     {{"the operation's calls", crash.trace}});
        return;
      }
      // The state at the first kill, before any recovery. The final folder is judged against this
      // and not against what the interrupted recovery left.
      const Contents at_kill = testing_support::folder_contents(point.folder);
      const ChildRun recovery =
          run_child(point.folder, "recover", medium, {r, 0}, point.root / "recovery");
      // Past its last call the recovery ends by itself: no more points for this kill.
      if (recovery.end == ChildEnd::exited) return;
      tally.tried();
      const std::string label = std::string(operation_name(op)) + " killed before call " +
                                std::to_string(k) + ", its recovery before call " +
                                std::to_string(r) + " " + marked_call(recovery.trace);
      if (recovery.end != ChildEnd::stopped_and_killed) {
        tally.failed(label, std::string("the recovery ") + child_end_name(recovery.end),
                     {{"the recovery's calls", recovery.trace}});
        return;
      }
      // The second opening runs without a fault and has to finish what the killed recovery began.
      const InProcessRun opening = open_here(point.folder, medium);
      const std::string problems = judge_crash(op, at_kill, point.folder);
      if (problems.empty() && files_of(point.folder) == end_of(op)) tally.kept_the_run();
      if (!problems.empty())
        tally.failed(label, problems,
                     {{"the operation's calls", crash.trace},
                      {"the recovery's calls", recovery.trace},
                      {"the next opening's calls", opening.trace}});
    }
  });
  tally.report();
}

TEST_P(CrashSweep, ErrorAtEachCallLosesNoNameAndTheNextOpeningKeepsTheOutcome) {
  Tally tally(title("one call failing (EIO, ENOSPC)"));
  long calls = 0;
  count_calls_of_operation(calls);
  if (IsSkipped() || HasFailure()) return;
  const int errors[] = {EIO, ENOSPC};
  run_in_parallel(static_cast<std::size_t>(calls) * 2, [&](std::size_t i) {
    // Two points for each call, one for each error: i = 4 is call 2 with EIO, and i = 5 is call 2
    // with ENOSPC.
    const long k = static_cast<long>(i / 2);
    const int error = errors[i % 2];
    PointFolder point;
    Scenario::rotation_and_shift().make(point.folder);
    // Runs inside the test process, because nothing is killed here: one call returns an error and
    // the operation carries on as it sees fit.
    const InProcessRun run = run_here(point.folder, op, medium, {k, error});
    tally.tried();
    const std::string label = std::string(operation_name(op)) + " with " +
                              ::strerrorname_np(error) + " at call " + std::to_string(k) + " " +
                              marked_call(run.trace);
    const InProcessRun opening = open_here(point.folder, medium);
    // Unlike a crash, the run came to an end and could report a result, so the judgement is given
    // the run along with the folder.
    std::string problems = judge_error(op, run, point.folder);
    for (const std::string& order :
         {flush_order_problems(run.trace), flush_order_problems(opening.trace)})
      if (!order.empty()) problems += (problems.empty() ? "" : "; ") + order;
    // If the chosen call was never reached, the run made fewer calls than the plain one and the
    // point tested nothing. That counts as a problem.
    if (!run.fault_reached) problems += (problems.empty() ? "" : "; ") + std::string("never came");
    if (!problems.empty())
      tally.failed(
          label, problems,
          {{"the operation's calls", run.trace}, {"the next opening's calls", opening.trace}});
  });
  tally.report();
}

TEST_P(CrashSweep, DeviceLostAtEachCallTheNextOpeningMakesTheFolderWhole) {
  Tally tally(title("every call failing (EIO) from each call on"));
  long calls = 0;
  count_calls_of_operation(calls);
  if (IsSkipped() || HasFailure()) return;
  run_in_parallel(static_cast<std::size_t>(calls), [&](std::size_t k) {
    PointFolder point;
    Scenario::rotation_and_shift().make(point.folder);
    // The third value makes the failure last: call k and each one after it return EIO, so the
    // operation can't clean up after itself on disk either.
    const InProcessRun run = run_here(point.folder, op, medium, {static_cast<long>(k), EIO, true});
    tally.tried();
    // Nothing reaches the disk after the loss: the folder is as a kill there leaves it.
    const Contents at_loss = testing_support::folder_contents(point.folder);
    const InProcessRun opening = open_here(point.folder, medium);
    // Judged as a crash and not as an error, with the state at the loss in the place of the state
    // at a kill.
    const std::string problems = judge_crash(op, at_loss, point.folder);
    if (problems.empty() && files_of(point.folder) == end_of(op)) tally.kept_the_run();
    if (!problems.empty())
      tally.failed(
          std::string(operation_name(op)) + " losing its device at call " + std::to_string(k) +
              " " + marked_call(run.trace),
          problems,
          {{"the operation's calls", run.trace}, {"the next opening's calls", opening.trace}});
  });
  tally.report();
}

TEST_P(CrashSweep, AnotherProgramTakingANameAtEachCallIsLeftAloneAndNoNameIsLost) {
  Tally tally(title("another program taking a wanted name before each call"));
  // Atomic because the parallel bodies increase it without the tally's mutex.
  std::atomic<int> checked_rename_races{0};
  long calls = 0;
  count_calls_of_operation(calls);
  if (IsSkipped() || HasFailure()) return;
  // A name of the rotation and the shift's new end, each wanted by the run.
  const std::vector<std::string> names = op == Operation::batch
                                             ? std::vector<std::string>{"b.png", "img_4.png"}
                                             : std::vector<std::string>{"a.png", "img_1.png"};
  // The points cover each name at each call: with two names, i = 3 is the second name before call
  // 1.
  run_in_parallel(static_cast<std::size_t>(calls) * names.size(), [&](std::size_t i) {
    const long k = static_cast<long>(i / names.size());
    const std::string& name = names[i % names.size()];
    PointFolder point;
    Scenario::rotation_and_shift().make(point.folder);
    // The fault keeps only a pointer to these characters, so the string has to live until run_here
    // returns.
    const std::string intruder = point.folder + "/" + name;
    FsFault fault;
    fault.at = k;
    fault.intruder = intruder.c_str();
    const InProcessRun run = run_here(point.folder, op, medium, fault);
    tally.tried();
    // The other program's file, when it could be made (the name was free then), must stay.
    Contents extra;
    // Without this line in the trace the other file never came into being, and extra stays empty.
    if (run.trace.find("creates \"photos/" + name + "\"\n") != std::string::npos) {
      const std::string reference = point.root / "reference";
      std::filesystem::create_directory(reference);
      // The same name is made in a separate folder so that folder_contents describes it in the
      // form the judge compares.
      testing_support::write_bytes(reference + "/" + name, "intruder");
      extra = testing_support::folder_contents(reference);
    }
    const std::string label = std::string(operation_name(op)) + " with " + name +
                              " taken before call " + std::to_string(k);
    // Where the medium offers neither the flag nor links, the last way checks that the name is
    // free and then renames: a file another program makes at that very name in between is
    // replaced. That race is the documented price of such a medium, not a fault to judge.
    const std::string created = "another program creates \"photos/" + name + "\"\n";
    const std::size_t at = run.trace.find(created);
    if (at != std::string::npos) {
      const std::size_t next = at + created.size();
      // Takes the one line that follows the creation, which is the call the operation made next.
      // If no line break follows, substr simply stops at the end of the trace.
      const std::string call = run.trace.substr(next, run.trace.find('\n', next) - next);
      // The opening bracket keeps renameat2 from matching, and the second test wants the name as
      // the last argument, the target. Only a plain rename onto that very name counts as the race.
      if (call.find(" renameat(") != std::string::npos &&
          call.find(", \"" + name + "\")") != std::string::npos) {
        ++checked_rename_races;
        // The point has already been counted as tried, but it is neither judged nor opened again.
        return;
      }
    }
    const InProcessRun opening = open_here(point.folder, medium);
    const std::string problems = judge_error(op, run, point.folder, extra);
    for (const std::string& order :
         {flush_order_problems(run.trace), flush_order_problems(opening.trace)})
      if (!order.empty()) tally.out_of_order(label, order);
    // Problems of order were recorded separately above, so only the judge's findings make the
    // point a failed one.
    if (!problems.empty())
      tally.failed(
          label, problems,
          {{"the operation's calls", run.trace}, {"the next opening's calls", opening.trace}});
  });
  if (checked_rename_races > 0)
    std::printf("[  SWEEP   ] %d of them the checked rename's race, left unjudged\n",
                checked_rename_races.load());
  tally.report();
}

TEST_P(CrashSweep, RecoveryErrorAtEachCallIsFinishedByTheNextOpening) {
  Tally tally(title("its recovery with one call failing (EIO, ENOSPC)"));
  long calls = 0;
  count_calls_of_operation(calls);
  if (IsSkipped() || HasFailure()) return;
  const int errors[] = {EIO, ENOSPC};
  run_in_parallel(static_cast<std::size_t>(calls) * 2, [&](std::size_t i) {
    const long k = static_cast<long>(i / 2);
    const int error = errors[i % 2];
    // The same scheme as with the killed recovery: a new crash for each r, and an end when r lies
    // past the last call. Here the recovery runs in this process, and one of its calls fails
    // instead of being its last.
    for (long r = 0;; ++r) {
      PointFolder point;
      Scenario::rotation_and_shift().make(point.folder);
      const ChildRun crash = run_child(point.folder, child_op(), medium, {k, 0}, point.root / "op");
      if (crash.end != ChildEnd::stopped_and_killed) {
        tally.tried();
        tally.failed(std::string(operation_name(op)) + " killed before call " + std::to_string(k),
                     std::string("the child ") + child_end_name(crash.end),
                     {{"the operation's calls", crash.trace}});
        return;
      }
      const Contents at_kill = testing_support::folder_contents(point.folder);
      const InProcessRun recovery = open_here(point.folder, medium, {r, error});
      // The chosen call didn't occur, so the recovery has fewer than r + 1 calls and this pair of
      // kill and error is finished. The round isn't counted.
      if (!recovery.fault_reached) return;
      tally.tried();
      const std::string label = std::string(operation_name(op)) + " killed before call " +
                                std::to_string(k) + ", its recovery with " +
                                ::strerrorname_np(error) + " at call " + std::to_string(r) + " " +
                                marked_call(recovery.trace);
      const InProcessRun opening = open_here(point.folder, medium);
      // As before, the state at the kill is the measure, whatever the recovery with its failing
      // call has changed since.
      const std::string problems = judge_crash(op, at_kill, point.folder);
      if (problems.empty() && files_of(point.folder) == end_of(op)) tally.kept_the_run();
      if (!problems.empty())
        tally.failed(label, problems,
                     {{"the operation's calls", crash.trace},
                      {"the recovery's calls", recovery.trace},
                      {"the next opening's calls", opening.trace}});
    }
  });
  tally.report();
}

// The shim itself: what a sweep's points rest on.
TEST(FsShim, EmulatesTheMediumCountsAndFailsTheChosenCallOnlyOnItsThread) {
  testing_support::TempDir dir;
  const std::string a = dir / "a", b = dir / "b", c = dir / "c";
  testing_support::write_bytes(a, "a");
  {
    // The scope counts from zero, so 2 picks the third call made within it: renameat2 is 0, link
    // is 1, and unlink is the one that fails.
    FsShimScope scope(FsMedium::no_noreplace, {2, EIO});
    EXPECT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE), -1);
    EXPECT_EQ(errno, EINVAL) << "no RENAME_NOREPLACE on this medium";
    EXPECT_EQ(::link(a.c_str(), b.c_str()), 0) << "links are there";
    EXPECT_EQ(::unlink(b.c_str()), -1) << "the chosen call fails";
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(std::filesystem::exists(b)) << "without being made";
    // The rename with RENAME_NOREPLACE that was refused above succeeds here, since the medium is
    // emulated only for the thread that opened the scope.
    std::thread other([&] {
      EXPECT_EQ(::renameat2(AT_FDCWD, b.c_str(), AT_FDCWD, c.c_str(), RENAME_NOREPLACE), 0)
          << "another thread sees the file system as it is";
    });
    other.join();
    // Three and not four: the other thread's rename isn't counted, while the refused and the
    // failed call are.
    EXPECT_EQ(scope.calls(), 3);
    EXPECT_TRUE(scope.fault_reached());
    EXPECT_NE(scope.trace().find("2 unlink(\"" + b + "\") = -1 EIO  <- injected"),
              std::string::npos)
        << scope.trace();
  }
  {
    // Without a fault the scope only emulates the medium, so fault_reached must stay false.
    FsShimScope scope(FsMedium::no_link);
    EXPECT_EQ(::link(a.c_str(), b.c_str()), -1);
    EXPECT_EQ(errno, EPERM) << "no links on this medium";
    EXPECT_EQ(::renameat(AT_FDCWD, c.c_str(), AT_FDCWD, b.c_str()), 0) << "a plain rename works";
    EXPECT_FALSE(scope.fault_reached());
  }
  // The first block leaves a and c, since the other thread moved b to c. The plain rename in the
  // second block moves c back to b.
  EXPECT_EQ(testing_support::join_names(testing_support::folder_names(dir.path())), "a, b");
}

TEST(FsShim, StopsAPreloadedProcessBeforeTheChosenCall) {
  PointFolder point;
  Scenario::rotation_and_shift().make(point.folder);
  // Call 0 with error 0 stops the child before its first counted call, which is why the folder
  // must still hold exactly the files it began with.
  const ChildRun run =
      run_child(point.folder, "apply", FsMedium::native, {0, 0}, point.root / "trace");
  EXPECT_EQ(run.end, ChildEnd::stopped_and_killed);
  EXPECT_NE(run.trace.find("<- stopped before this call"), std::string::npos) << run.trace;
  EXPECT_EQ(files_of(point.folder), Scenario::rotation_and_shift().before)
      << "nothing is renamed before the first call";
}

INSTANTIATE_TEST_SUITE_P(Media, CrashSweep,
                         ::testing::Values(SweepCase{Operation::batch, FsMedium::native},
                                           SweepCase{Operation::undo, FsMedium::native},
                                           SweepCase{Operation::batch, FsMedium::no_noreplace},
                                           SweepCase{Operation::undo, FsMedium::no_noreplace},
                                           SweepCase{Operation::batch, FsMedium::no_link},
                                           SweepCase{Operation::undo, FsMedium::no_link}),
                         [](const ::testing::TestParamInfo<SweepCase>& param) {
                           // Names each instance after its case instead of its number, so one
                           // combination can be picked out by name in a test filter.
                           return case_name(param.param);
                         });

}  // namespace
