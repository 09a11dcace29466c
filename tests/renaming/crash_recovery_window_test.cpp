#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "renaming/batch_journal.h"
#include "support/window_test.h"

extern char** environ;

namespace {

using testing_support::folder_contents;
using testing_support::folder_names;
using testing_support::join_names;
using Contents = testing_support::FolderContents;

// The names of the folder's journals.
std::vector<std::string> journals_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& name : folder_names(dir))
    if (is_journal_name(name)) out.push_back(name);
  return out;
}

// The folder's names, every journal's shown as the prefix all their names begin with.
std::string names_with_journals_as_one(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& name : folder_names(dir))
    names.push_back(is_journal_name(name) ? std::string(journal_name_prefix) : name);
  return join_names(names);
}

// How the child ended: stopped at the chosen step (and then killed), or something else.
enum class ChildEnd { killed_at_step, exited, not_started, timed_out };

// Runs the crash child on folder with the given arguments, waits (polling, against a
// deadline) until it stops itself at its chosen step, and kills it there with SIGKILL.
ChildEnd run_child_until_stop(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = RENAME_CRASH_CHILD;
  argv.push_back(program.data());
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    return ChildEnd::not_started;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (got == pid && WIFSTOPPED(status)) break;
    if (got == pid) return ChildEnd::exited;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return ChildEnd::timed_out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? ChildEnd::killed_at_step
                                                            : ChildEnd::exited;
}

// A rotation among three files (a to b, b to c, c to a) and one plain rename: interrupted
// anywhere, each file must come back under its own name.
const std::vector<std::string> batch = {"a.png", "b.png", "b.png", "c.png",
                                        "c.png", "a.png", "d.png", "image_009.png"};

struct CrashCase {
  const char* label;
  const char* mode;            // apply, or undo (a whole batch, then its undo cut short)
  const char* step;            // the step the child is killed just before
  int index;                   // of that action
  const char* names_at_crash;  // the folder as the kill left it, or "" to skip that check
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.label; }

class CrashRecovery : public ::testing::TestWithParam<CrashCase> {
 protected:
  RenamerWindow window;
  RenamerWindowTestAccess w{window};
  testing_support::TempDir dir;
  Contents before;

  void SetUp() override {
    unsigned seed = 40;
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
      testing_support::write_png(dir / name, 9, 7, ++seed);
    before = folder_contents(dir.path());
  }

  void crash(const char* mode, const char* step, int index) {
    std::vector<std::string> args{dir.path(), mode, step, std::to_string(index)};
    args.insert(args.end(), batch.begin(), batch.end());
    ASSERT_EQ(run_child_until_stop(args), ChildEnd::killed_at_step);
    ASSERT_EQ(journals_in(dir.path()).size(), 1u)
        << "killed in the middle, the batch must have left its journal: "
        << join_names(folder_names(dir.path()));
  }

  void expect_contents(const Contents& expected, const char* when) {
    EXPECT_TRUE(testing_support::folder_holds(dir.path(), expected)) << when;
  }

  std::vector<JournalEntry> journal_entries() {
    const auto names = journals_in(dir.path());
    if (names.size() != 1) return {};
    return parse_journal(testing_support::read_bytes(dir / names[0])).entries;
  }
};

TEST_P(CrashRecovery, OpeningTheFolderGivesEveryFileItsOldNameBack) {
  const CrashCase& c = GetParam();
  crash(c.mode, c.step, c.index);
  const Contents crashed = folder_contents(dir.path());
  EXPECT_NE(crashed, before) << "the kill came before any rename";
  if (*c.names_at_crash) {
    EXPECT_EQ(names_with_journals_as_one(dir.path()), c.names_at_crash);
  }

  w.load_and_wait(dir.path());
  expect_contents(before, "after opening the folder");
  EXPECT_EQ(join_names(w.filenames()), "a.png, b.png, c.png, d.png");
}

INSTANTIATE_TEST_SUITE_P(
    KilledAt, CrashRecovery,
    ::testing::Values(CrashCase{"BatchInPhase1", "apply", "to_temporary", 2,
                                ".quenbrell-journal, __tmp_0.png, __tmp_1.png, c.png, d.png"},
                      CrashCase{
                          "BatchAfterPhase1", "apply", "to_final", 0,
                          ".quenbrell-journal, __tmp_0.png, __tmp_1.png, __tmp_2.png, __tmp_3.png"},
                      CrashCase{"BatchInPhase2", "apply", "to_final", 2,
                                ".quenbrell-journal, __tmp_2.png, __tmp_3.png, b.png, c.png"},
                      CrashCase{"UndoInPhase1", "undo", "to_temporary", 2,
                                ".quenbrell-journal, __u_0.png, __u_1.png, a.png, image_009.png"},
                      CrashCase{"UndoInPhase2", "undo", "to_final", 2,
                                ".quenbrell-journal, __u_2.png, __u_3.png, a.png, b.png"}),
    [](const ::testing::TestParamInfo<CrashCase>& param) { return param.param.label; });

class TamperedJournal : public CrashRecovery {};

TEST_F(TamperedJournal, TemporaryFileRenamedByHandStaysWhereItIs) {
  crash("apply", "to_final", 0);
  // b.png's file sits at __tmp_1.png; someone names it by hand before the folder is opened.
  ASSERT_EQ(::rename((dir / "__tmp_1.png").c_str(), (dir / "by hand.png").c_str()), 0);
  w.load_and_wait(dir.path());
  Contents expected = before;
  expected.erase("b.png");
  expected["by hand.png"] = before.at("b.png");
  expect_contents(expected, "after opening the folder");
}

TEST_F(TamperedJournal, OldNameTakenSinceIsNotReplacedAndTheJournalKeepsThatFile) {
  crash("apply", "to_final", 0);
  // a.png's file sits at __tmp_0.png; another file takes the name a.png meanwhile.
  testing_support::write_png(dir / "a.png", 5, 5, 99);
  const std::uint64_t newcomer = folder_contents(dir.path()).at("a.png");
  w.load_and_wait(dir.path());
  Contents expected = before;
  expected.erase("a.png");
  expected["a.png"] = newcomer;
  expected["__tmp_0.png"] = before.at("a.png");
  const Contents after = folder_contents(dir.path());
  Contents without_journal = after;
  for (const auto& name : journals_in(dir.path())) without_journal.erase(name);
  EXPECT_EQ(without_journal, expected)
      << "expected: " << testing_support::describe_contents(expected)
      << "\nafter:    " << testing_support::describe_contents(after);
  const auto left = journal_entries();
  ASSERT_EQ(left.size(), 1u) << "only the file that could not go home stays in the journal";
  EXPECT_EQ(left[0].old_name, "a.png");
  EXPECT_EQ(left[0].temp_name, "__tmp_0.png");

  // Once the newcomer has gone, the next opening finishes the work and the journal goes.
  std::filesystem::remove(dir / "a.png");
  w.load_and_wait(dir.path());
  expect_contents(before, "after the newcomer went and the folder was opened again");
}

class InterruptedRecovery : public CrashRecovery {};

TEST_F(InterruptedRecovery, KilledHalfwayIsFinishedByTheNextOpening) {
  // Killed in phase 2, two files sit at their final names and two at temporary ones; the
  // recovery moves the first two to their temporary names and then all four home: six renames.
  for (int kill_at = 0; kill_at < 6; ++kill_at) {
    SCOPED_TRACE("recovery killed before its rename " + std::to_string(kill_at));
    testing_support::TempDir d;
    unsigned seed = 40;  // the files of SetUp, byte for byte
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
      testing_support::write_png(d / name, 9, 7, ++seed);
    std::vector<std::string> args{d.path(), "apply", "to_final", "2"};
    args.insert(args.end(), batch.begin(), batch.end());
    ASSERT_EQ(run_child_until_stop(args), ChildEnd::killed_at_step);
    ASSERT_EQ(run_child_until_stop({d.path(), "recover", std::to_string(kill_at)}),
              ChildEnd::killed_at_step);
    ASSERT_FALSE(journals_in(d.path()).empty());

    w.load_and_wait(d.path());
    EXPECT_TRUE(testing_support::folder_holds(d.path(), before));
    EXPECT_EQ(join_names(w.filenames()), "a.png, b.png, c.png, d.png");
  }
}

}  // namespace
