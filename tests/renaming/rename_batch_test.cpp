#include "renaming/rename_batch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "renaming/batch_journal.h"
#include "renaming/batch_recovery.h"
#include "renaming/folder_moves.h"
#include "renaming/naming_rule.h"
#include "support/test_files.h"

namespace {

using testing_support::folder_contents;
using Contents = testing_support::FolderContents;
using Renames = std::map<std::string, std::string>;  // old name -> new name

std::string states(const std::vector<MoveOutcome>& outcomes) {
  static const char* names[] = {"refused", "missing",  "other_file", "not_moved",
                                "moved",   "returned", "stranded"};
  std::string out;
  for (const auto& o : outcomes)
    out += std::string(out.empty() ? "" : " ") + names[static_cast<int>(o.state)];
  return out;
}

// A real folder of real images with distinct content, and the checks every case shares:
// afterwards each file of the folder must be there exactly once, under the expected name.
class RenameFolder : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  Contents before;

  void make(const std::vector<std::string>& names) {
    for (const auto& name : names) testing_support::write_jpeg(dir / name, 6, 5, ++seed);
    before = folder_contents(dir.path());
  }

  // Full-path plan from (old name, new name) pairs.
  std::vector<RenameAction> plan(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<RenameAction> out;
    for (const auto& [from, to] : pairs) out.push_back({dir / from, dir / to, {}});
    return out;
  }

  // The plan the window builds: the naming rule over the rows, renamed verdicts only.
  std::vector<RenameAction> plan_by_rule(const NamingInputs& inputs,
                                         const std::vector<NamingRow>& rows) {
    const auto names = propose_names(inputs, rows);
    std::vector<RenameAction> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (names[i].verdict == NameVerdict::renamed)
        out.push_back({dir / rows[i].old_name, dir / names[i].name, {}});
    return out;
  }

  // The folder must hold the files of `before`, renamed as given, and nothing else but the
  // given number of journals (kept while a file is away from its names).
  void expect_folder(const Renames& renamed, const Contents& extra = {}, std::size_t journals = 0) {
    Contents found = folder_contents(dir.path());
    std::size_t journals_found = 0;
    for (auto it = found.begin(); it != found.end();) {
      if (is_journal_name(it->first)) {
        ++journals_found;
        it = found.erase(it);
      } else {
        ++it;
      }
    }
    const Contents expected = testing_support::renamed_contents(before, renamed, extra);
    EXPECT_EQ(found, expected) << "before:   " << testing_support::describe_contents(before)
                               << "\nexpected: " << testing_support::describe_contents(expected)
                               << "\nfound:    " << testing_support::describe_contents(found);
    EXPECT_EQ(journals_found, journals) << "journals kept";
  }

  // Names an undo step holds, relative to the folder.
  std::vector<std::pair<std::string, std::string>> recorded(const UndoStep& step) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& a : step.actions)
      out.push_back({std::filesystem::path(a.old_path).filename().string(),
                     std::filesystem::path(a.new_path).filename().string()});
    return out;
  }

  unsigned seed = 0;
};

NamingInputs numbering(const std::string& pattern, int start) {
  return NamingInputs{NamingMode::numbering, pattern, start, "", ""};
}

// Fails the chosen steps of the chosen actions, as a refusing file system would.
BatchOptions failing(std::set<std::pair<MoveStep, std::size_t>> steps) {
  BatchOptions options;
  options.fail_step = [steps](MoveStep step, std::size_t i) { return steps.count({step, i}) > 0; };
  return options;
}

// Batches over a folder of the given files: the folder afterwards, each action's outcome and
// the undo record. A case gives its plan as pairs, or as the naming rule over rows (the plan
// the window builds).
struct BatchCase {
  const char* what;
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::optional<NamingInputs> rule;
  std::vector<NamingRow> rows;
  std::set<std::pair<MoveStep, std::size_t>> failing_steps;
  Renames renamed;
  const char* states;
  std::vector<std::pair<std::string, std::string>> recorded;
};

class RenameBatch : public RenameFolder, public ::testing::WithParamInterface<BatchCase> {};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.what; }

TEST_P(RenameBatch, FolderOutcomesAndRecord) {
  const BatchCase& c = GetParam();
  make(c.files);
  const auto p = c.rule ? plan_by_rule(*c.rule, c.rows) : plan(c.pairs);
  const auto result =
      apply_rename_plan(p, c.failing_steps.empty() ? BatchOptions{} : failing(c.failing_steps));
  expect_folder(c.renamed);
  EXPECT_EQ(states(result.outcomes), c.states);
  EXPECT_EQ(recorded(result.recorded), c.recorded);
}

const BatchCase kBatchCases[] = {
    {"shift by one loses no file",
     {"image_001.jpg", "image_002.jpg", "image_003.jpg"},
     {},
     numbering("image_###", 2),
     {{"image_001.jpg"}, {"image_002.jpg"}, {"image_003.jpg"}},
     {},
     {{"image_001.jpg", "image_002.jpg"},
      {"image_002.jpg", "image_003.jpg"},
      {"image_003.jpg", "image_004.jpg"}},
     "moved moved moved",
     {{"image_001.jpg", "image_002.jpg"},
      {"image_002.jpg", "image_003.jpg"},
      {"image_003.jpg", "image_004.jpg"}}},
    {"swap by hand order exchanges names",
     {"image_001.jpg", "image_002.jpg"},
     {},
     numbering("image_###", 1),
     {{"image_002.jpg"}, {"image_001.jpg"}},
     {},
     {{"image_002.jpg", "image_001.jpg"}, {"image_001.jpg", "image_002.jpg"}},
     "moved moved",
     {{"image_002.jpg", "image_001.jpg"}, {"image_001.jpg", "image_002.jpg"}}},
    {"excluded rows keep their names and take no number",
     {"a.jpg", "b.jpg", "c.jpg"},
     {},
     numbering("image_###", 1),
     {{"a.jpg"}, {"b.jpg", false}, {"c.jpg"}},
     {},
     {{"a.jpg", "image_001.jpg"}, {"c.jpg", "image_002.jpg"}},
     "moved moved",
     {{"a.jpg", "image_001.jpg"}, {"c.jpg", "image_002.jpg"}}},
    // b's wanted name is a's temporary name, and a only leaves it after b wants it: a must
    // pick another temporary name.
    {"final name that is a temporary name still works",
     {"a.jpg", "b.jpg"},
     {{"b.jpg", "__tmp_1.jpg"}, {"a.jpg", "z.jpg"}},
     {},
     {},
     {},
     {{"a.jpg", "z.jpg"}, {"b.jpg", "__tmp_1.jpg"}},
     "moved moved",
     {{"b.jpg", "__tmp_1.jpg"}, {"a.jpg", "z.jpg"}}},
    {"name wanted twice goes to neither",
     {"a.jpg", "b.jpg", "c.jpg"},
     {{"a.jpg", "same.jpg"}, {"b.jpg", "same.jpg"}, {"c.jpg", "d.jpg"}},
     {},
     {},
     {},
     {{"c.jpg", "d.jpg"}},
     "refused refused moved",
     {{"c.jpg", "d.jpg"}}},
    {"failed final rename sends the file back and is not recorded",
     {"a.jpg", "b.jpg", "c.jpg"},
     {{"a.jpg", "x.jpg"}, {"b.jpg", "y.jpg"}, {"c.jpg", "z.jpg"}},
     {},
     {},
     {{MoveStep::to_final, 1}},
     {{"a.jpg", "x.jpg"}, {"c.jpg", "z.jpg"}},
     "moved returned moved",
     {{"a.jpg", "x.jpg"}, {"c.jpg", "z.jpg"}}},
    // A rotation c->a->b->c in which b cannot leave: a must not take b's name, so a goes home,
    // so c must not take a's name either, though c comes first in phase 2.
    {"failed first phase keeps chains off its name",
     {"a.jpg", "b.jpg", "c.jpg", "d.jpg"},
     {{"c.jpg", "a.jpg"}, {"a.jpg", "b.jpg"}, {"b.jpg", "c.jpg"}, {"d.jpg", "e.jpg"}},
     {},
     {},
     {{MoveStep::to_temporary, 2}},
     {{"d.jpg", "e.jpg"}},
     "returned returned not_moved moved",
     {{"d.jpg", "e.jpg"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RenameBatch, ::testing::ValuesIn(kBatchCases));

TEST_F(RenameFolder, FileOutsideThePlanHoldingATargetIsNeverReplaced) {
  make({"a.jpg", "b.jpg", "c.jpg"});
  testing_support::write_bytes(dir / "image_002.jpg", "not an image, so it has no row");
  before = folder_contents(dir.path());
  // b wants the outsider's name; c wants b's name, which b now keeps.
  const auto result = apply_rename_plan(
      plan({{"a.jpg", "image_001.jpg"}, {"b.jpg", "image_002.jpg"}, {"c.jpg", "b.jpg"}}));
  expect_folder({{"a.jpg", "image_001.jpg"}});
  EXPECT_EQ(states(result.outcomes), "moved refused refused");
  ASSERT_EQ(result.recorded.actions.size(), 1u);
  EXPECT_EQ(recorded(result.recorded)[0].second, "image_001.jpg");
}

TEST_F(RenameFolder, DanglingSymlinkCountsAsTaken) {
  make({"a.jpg"});
  ASSERT_EQ(::symlink("nowhere", (dir / "image_001.jpg").c_str()), 0);
  before = folder_contents(dir.path());
  const auto result = apply_rename_plan(plan({{"a.jpg", "image_001.jpg"}}));
  expect_folder({});
  EXPECT_EQ(std::filesystem::read_symlink(dir / "image_001.jpg"), "nowhere");
  EXPECT_EQ(states(result.outcomes), "refused") << "found before any file was touched";
  EXPECT_TRUE(result.recorded.actions.empty());
}

TEST_F(RenameFolder, TakenTemporaryNameIsNotReplaced) {
  // An outsider under the first temporary name, and a listed file under the second one.
  make({"a.jpg", "b.jpg", "__tmp_0.jpg"});
  testing_support::write_bytes(dir / "__tmp_1.jpg", "left over, not in the plan");
  before = folder_contents(dir.path());
  const auto result = apply_rename_plan(
      plan({{"a.jpg", "x_1.jpg"}, {"b.jpg", "x_2.jpg"}, {"__tmp_0.jpg", "x_3.jpg"}}));
  expect_folder({{"a.jpg", "x_1.jpg"}, {"b.jpg", "x_2.jpg"}, {"__tmp_0.jpg", "x_3.jpg"}});
  EXPECT_EQ(states(result.outcomes), "moved moved moved");
}

TEST_F(RenameFolder, NameThatLeavesTheFolderIsRefused) {
  make({"a.jpg", "b.jpg", "c.jpg"});
  std::filesystem::create_directory(dir / "sub");
  before = folder_contents(dir.path());
  // What a "/" in the replace text would give if the window let it through.
  const auto result =
      apply_rename_plan(plan({{"a.jpg", "sub/a.jpg"}, {"b.jpg", ".."}, {"c.jpg", "../c.jpg"}}));
  expect_folder({});
  EXPECT_TRUE(std::filesystem::is_empty(dir / "sub"));
  EXPECT_EQ(states(result.outcomes), "refused refused refused");
}

TEST_F(RenameFolder, SlashInReplaceTextTouchesNothing) {
  // With a folder "a" beside it, a_b.jpg -> a/b.jpg would be a move the file system allows.
  std::filesystem::create_directory(dir / "a");
  make({"a_b.jpg", "c.jpg"});
  const auto planned = plan_by_rule(NamingInputs{NamingMode::find_replace, "", 1, "_", "/"},
                                    {{"a_b.jpg"}, {"c.jpg"}});
  EXPECT_TRUE(planned.empty()) << "the naming rule refuses a name with a slash";
  // Applied anyway, the batch's own check of each name must keep the file where it is.
  const auto result = apply_rename_plan(planned);
  expect_folder({});
  EXPECT_TRUE(std::filesystem::is_empty(dir / "a"));
  EXPECT_TRUE(result.recorded.actions.empty());
}

// Makes a folder refuse renames: without write permission, or, for root (whom permissions
// do not stop), with the immutable attribute. Undone in the destructor.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::string& path) : dir(path) {
    if (::geteuid() != 0) {
      ok = ::chmod(dir.c_str(), 0555) == 0;
      return;
    }
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      immutable = ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
  }
  ~ReadOnlyFolder() {
    if (immutable) {
      const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) ::close(fd);
    } else if (ok) {
      ::chmod(dir.c_str(), 0755);
    }
  }
  bool ok = false;

 private:
  std::string dir;
  bool immutable = false;
};

TEST_F(RenameFolder, ReadOnlyFolderKeepsEveryNameAndRecordsNothing) {
  make({"image_001.jpg", "image_002.jpg"});
  ReadOnlyFolder read_only(dir.path());
  if (!read_only.ok)
    GTEST_SKIP() << "neither write permission nor the immutable attribute can be taken "
                    "from a folder here, so a folder that refuses renames cannot be made";
  const auto result = apply_rename_plan(
      plan({{"image_001.jpg", "image_002.jpg"}, {"image_002.jpg", "image_003.jpg"}}));
  expect_folder({});
  EXPECT_EQ(states(result.outcomes), "not_moved not_moved");
  EXPECT_TRUE(result.recorded.actions.empty());
}

// The journal's removal at the end of a batch fails (the folder refuses changes from then on):
// the journal says the batch ended, so the next opening removes it and takes nothing back.
TEST_F(RenameFolder, JournalWhoseRemovalFailedDoesNotTakeTheBatchBack) {
  make({"a.jpg", "b.jpg"});
  std::optional<ReadOnlyFolder> read_only;
  BatchOptions options;
  int writes = 0;
  options.journal_calls = [&](JournalCall call) {
    // The second write is the ended record; the folder refuses the removal that follows.
    if (call == JournalCall::write && ++writes == 2) read_only.emplace(dir.path());
  };
  apply_rename_plan(plan({{"a.jpg", "b.jpg"}, {"b.jpg", "a.jpg"}}), options);
  ASSERT_EQ(writes, 2);
  if (!read_only->ok)
    GTEST_SKIP() << "neither write permission nor the immutable attribute can be taken "
                    "from a folder here, so a removal that fails cannot be made";
  read_only.reset();
  expect_folder({{"a.jpg", "b.jpg"}, {"b.jpg", "a.jpg"}}, {}, 1);
  const RecoveryResult r = recover_interrupted_batch(dir.path());
  EXPECT_EQ(r.restored, 0u);
  expect_folder({{"a.jpg", "b.jpg"}, {"b.jpg", "a.jpg"}});
}

// A run killed while its journal's header was being written leaves a journal that lists no
// file; a recovery whose removal of it fails must leave it readable as this program's, or no
// later opening would ever remove it.
TEST_F(RenameFolder, JournalCutShortInItsHeaderStaysOursWhenItsRemovalFails) {
  for (const std::string text : {"", "quenbrell-jou"}) {
    SCOPED_TRACE("journal \"" + text + "\"");
    const std::string journal = dir / std::string(journal_name_prefix);
    testing_support::write_bytes(journal, text);
    {
      ReadOnlyFolder read_only(dir.path());
      if (!read_only.ok)
        GTEST_SKIP() << "neither write permission nor the immutable attribute can be taken "
                        "from a folder here, so a removal that fails cannot be made";
      recover_interrupted_batch(dir.path());
    }
    EXPECT_TRUE(parse_journal(testing_support::read_bytes(journal)).ours);
    recover_interrupted_batch(dir.path());
    expect_folder({});
  }
}

TEST_F(RenameFolder, FileRemovedBetweenPreviewAndApply) {
  make({"a.jpg", "b.jpg", "c.jpg"});
  const auto p = plan({{"a.jpg", "x.jpg"}, {"b.jpg", "y.jpg"}, {"c.jpg", "b.jpg"}});
  std::filesystem::remove(dir / "b.jpg");
  before.erase("b.jpg");
  const auto result = apply_rename_plan(p);
  expect_folder({{"a.jpg", "x.jpg"}, {"c.jpg", "b.jpg"}});
  EXPECT_EQ(states(result.outcomes), "moved missing moved");
}

// Another program takes the old name while the file is away under its temporary name.
BatchOptions old_name_taken_at(std::size_t index, const std::string& path, BatchOptions options) {
  options.before_step = [index, path, seam = options.before_step](MoveStep step, std::size_t i) {
    if (seam) seam(step, i);
    if (step == MoveStep::to_final && i == index)
      testing_support::write_bytes(path, "taken while the batch ran");
  };
  return options;
}

TEST_F(RenameFolder, StrandedFileTakesTheFirstFreeNumberedNameAndUndoFindsIt) {
  make({"a.jpg", "b.png", "c.jpg"});
  testing_support::write_bytes(dir / "b (2).png", "someone else's file");
  before = folder_contents(dir.path());
  // The first file never leaves; the second can reach neither name (its old one is taken
  // while it is away), and "(2)" is taken.
  const auto result = apply_rename_plan(
      plan({{"a.jpg", "x.jpg"}, {"b.png", "y.png"}, {"c.jpg", "z.jpg"}}),
      old_name_taken_at(1, dir / "b.png",
                        failing({{MoveStep::to_temporary, 0}, {MoveStep::to_final, 1}})));
  const auto newcomer = folder_contents(dir.path()).at("b.png");
  expect_folder({{"b.png", "b (3).png"}, {"c.jpg", "z.jpg"}}, {{"b.png", newcomer}}, 1);
  EXPECT_EQ(states(result.outcomes), "not_moved stranded moved");
  EXPECT_EQ(recorded(result.recorded), (std::vector<std::pair<std::string, std::string>>{
                                           {"b.png", "b (3).png"}, {"c.jpg", "z.jpg"}}));
  // Once the newcomer has gone, the undo brings the file home.
  std::filesystem::remove(dir / "b.png");
  undo_rename_step(result.recorded.actions);
  expect_folder({}, {}, 1);
  recover_interrupted_batch(dir.path());
  expect_folder({});
}

// A failure that is no taken name (a full disk, an I/O error) on the way back makes no
// "(2)" name: the file waits under its temporary name in a journal of its own, and the next
// opening brings it home.
TEST_F(RenameFolder, FileThatCannotGoBackForAnErrorWaitsUnderItsTemporaryName) {
  make({"a.jpg", "b.jpg"});
  const auto result = apply_rename_plan(plan({{"a.jpg", "x.jpg"}, {"b.jpg", "y.jpg"}}),
                                        failing({{MoveStep::to_final, 0}, {MoveStep::back, 0}}));
  EXPECT_EQ(states(result.outcomes), "stranded moved");
  expect_folder({{"a.jpg", "__tmp_0.jpg"}, {"b.jpg", "y.jpg"}}, {}, 1);
  const RecoveryResult r = recover_interrupted_batch(dir.path());
  EXPECT_EQ(r.restored, 1u);
  expect_folder({{"b.jpg", "y.jpg"}});
}

TEST_F(RenameFolder, FileThatCanTakeNoNameKeepsItsTemporaryNumberAndUndoFindsIt) {
  make({"a.jpg", "b.png", "c.jpg"});
  const auto result =
      apply_rename_plan(plan({{"a.jpg", "x.jpg"}, {"b.png", "y.png"}, {"c.jpg", "z.jpg"}}),
                        failing({{MoveStep::to_temporary, 0},
                                 {MoveStep::to_final, 1},
                                 {MoveStep::back, 1},
                                 {MoveStep::aside, 1}}));
  expect_folder({{"b.png", "__tmp_1.png"}, {"c.jpg", "z.jpg"}}, {}, 1);
  EXPECT_EQ(states(result.outcomes), "not_moved stranded moved");
  EXPECT_EQ(recorded(result.recorded), (std::vector<std::pair<std::string, std::string>>{
                                           {"b.png", "__tmp_1.png"}, {"c.jpg", "z.jpg"}}));
  undo_rename_step(result.recorded.actions);
  expect_folder({}, {}, 1);
  recover_interrupted_batch(dir.path());
  expect_folder({});
}

TEST_F(RenameFolder, FailedFinalRenameInAShiftIsUndoneWhole) {
  make({"image_001.jpg", "image_002.jpg", "image_003.jpg"});
  const auto result =
      apply_rename_plan(plan_by_rule(numbering("image_###", 2),
                                     {{"image_001.jpg"}, {"image_002.jpg"}, {"image_003.jpg"}}),
                        failing({{MoveStep::to_final, 1}}));
  // The second file's old name went to the first, so it takes a numbered name of its own.
  expect_folder({{"image_001.jpg", "image_002.jpg"},
                 {"image_002.jpg", "image_002 (2).jpg"},
                 {"image_003.jpg", "image_004.jpg"}},
                {}, 1);
  undo_rename_step(result.recorded.actions);
  expect_folder({}, {}, 1);
}

TEST_F(RenameFolder, UndoTakesBackABatch) {
  make({"a.jpg", "b.jpg"});
  const auto result =
      apply_rename_plan(plan({{"a.jpg", "image_001.jpg"}, {"b.jpg", "image_002.jpg"}}));
  expect_folder({{"a.jpg", "image_001.jpg"}, {"b.jpg", "image_002.jpg"}});
  // Stop the undo between its phases to see its temporary names.
  const auto held = undo_rename_step(result.recorded.actions, failing({{MoveStep::to_final, 0},
                                                                       {MoveStep::back, 0},
                                                                       {MoveStep::aside, 0},
                                                                       {MoveStep::to_final, 1},
                                                                       {MoveStep::back, 1},
                                                                       {MoveStep::aside, 1}}));
  expect_folder({{"a.jpg", "__u_0.jpg"}, {"b.jpg", "__u_1.jpg"}}, {}, 1);
  EXPECT_EQ(states(held), "stranded stranded");
  // The journal kept for them finishes the undo at the next opening.
  recover_interrupted_batch(dir.path());
  expect_folder({});
}

TEST_F(RenameFolder, UndoOfASwap) {
  make({"x.jpg", "y.jpg"});
  const auto result = apply_rename_plan(plan({{"x.jpg", "y.jpg"}, {"y.jpg", "x.jpg"}}));
  expect_folder({{"x.jpg", "y.jpg"}, {"y.jpg", "x.jpg"}});
  const auto undone = undo_rename_step(result.recorded.actions);
  expect_folder({});
  EXPECT_EQ(states(undone), "moved moved");
}

TEST_F(RenameFolder, UndoNumbersOnlyFilesStillThere) {
  make({"a.jpg", "b.jpg", "c.jpg"});
  const auto result =
      apply_rename_plan(plan({{"a.jpg", "n1.jpg"}, {"b.jpg", "n2.jpg"}, {"c.jpg", "n3.jpg"}}));
  std::filesystem::remove(dir / "n1.jpg");
  before.erase("a.jpg");
  const auto held = undo_rename_step(
      result.recorded.actions,
      failing({{MoveStep::to_final, 1}, {MoveStep::back, 1}, {MoveStep::aside, 1}}));
  expect_folder({{"b.jpg", "__u_0.jpg"}}, {}, 1);
  EXPECT_EQ(states(held), "missing stranded moved");
}

TEST_F(RenameFolder, TwoUndosAfterTwoBatches) {
  make({"a.jpg", "b.jpg"});
  const auto first = apply_rename_plan(plan({{"a.jpg", "p_1.jpg"}, {"b.jpg", "p_2.jpg"}}));
  const auto second = apply_rename_plan(plan({{"p_1.jpg", "p_2.jpg"}, {"p_2.jpg", "p_1.jpg"}}));
  expect_folder({{"a.jpg", "p_2.jpg"}, {"b.jpg", "p_1.jpg"}});
  undo_rename_step(second.recorded.actions);
  expect_folder({{"a.jpg", "p_1.jpg"}, {"b.jpg", "p_2.jpg"}});
  undo_rename_step(first.recorded.actions);
  expect_folder({});
}

TEST_F(RenameFolder, UndoNeverReplacesAFileThatTookAFormerName) {
  make({"a.jpg", "b.jpg"});
  const auto result =
      apply_rename_plan(plan({{"a.jpg", "image_001.jpg"}, {"b.jpg", "image_002.jpg"}}));
  testing_support::write_jpeg(dir / "a.jpg", 7, 7, 99);  // a new file under a former name
  const auto newcomer = folder_contents(dir.path()).at("a.jpg");
  const auto undone = undo_rename_step(result.recorded.actions);
  expect_folder({{"a.jpg", "image_001.jpg"}}, {{"a.jpg", newcomer}});
  EXPECT_EQ(states(undone), "refused moved");
}

TEST(NoReplaceRename, NeitherPathReplacesAnExistingFile) {
  for (const auto method : {NoReplaceMethod::automatic, NoReplaceMethod::link_unlink,
                            NoReplaceMethod::checked_rename}) {
    SCOPED_TRACE(method == NoReplaceMethod::automatic     ? "renameat2"
                 : method == NoReplaceMethod::link_unlink ? "link and unlink"
                                                          : "checked rename");
    testing_support::TempDir dir;
    testing_support::write_jpeg(dir / "a.jpg", 4, 4, 1);
    testing_support::write_jpeg(dir / "b.jpg", 4, 4, 2);
    const auto before = folder_contents(dir.path());
    EXPECT_EQ(rename_no_replace(dir / "a.jpg", dir / "b.jpg", method), EEXIST);
    EXPECT_EQ(folder_contents(dir.path()), before);

    EXPECT_EQ(rename_no_replace(dir / "a.jpg", dir / "c.jpg", method), 0);
    const auto after = folder_contents(dir.path());
    EXPECT_EQ(after.count("a.jpg"), 0u);
    EXPECT_EQ(after.at("c.jpg"), before.at("a.jpg"));
    struct stat st;
    ASSERT_EQ(::stat((dir / "c.jpg").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u) << "the moved file must keep exactly one name";

    EXPECT_EQ(rename_no_replace(dir / "missing.jpg", dir / "d.jpg", method), ENOENT);
  }
}

TEST_F(RenameFolder, WholeBatchByEveryWeakerWayExchangesNames) {
  make({"image_001.jpg", "image_002.jpg", "image_003.jpg"});
  for (NoReplaceMethod method : {NoReplaceMethod::link_unlink, NoReplaceMethod::checked_rename}) {
    SCOPED_TRACE(method == NoReplaceMethod::link_unlink ? "link and unlink" : "checked renames");
    BatchOptions options;
    options.method = method;
    const auto result = apply_rename_plan(plan({{"image_001.jpg", "image_002.jpg"},
                                                {"image_002.jpg", "image_003.jpg"},
                                                {"image_003.jpg", "image_001.jpg"}}),
                                          options);
    expect_folder({{"image_001.jpg", "image_002.jpg"},
                   {"image_002.jpg", "image_003.jpg"},
                   {"image_003.jpg", "image_001.jpg"}});
    undo_rename_step(result.recorded.actions, options);
    expect_folder({});
  }
}

// The calls a run makes, in order, as the seams see them: journal writes (W), journal flushes
// (J), folder flushes (D), and the renames about to be tried (1: to a temporary name, 2: to the
// final one, A: aside).
struct CallLog {
  std::string calls;
  BatchOptions options(std::set<std::pair<MoveStep, std::size_t>> failing_steps = {}) {
    BatchOptions o = failing(std::move(failing_steps));
    o.journal_calls = [this](JournalCall c) {
      calls += c == JournalCall::write ? 'W' : c == JournalCall::sync_journal ? 'J' : 'D';
    };
    o.before_step = [this](MoveStep step, std::size_t) {
      calls += step == MoveStep::to_temporary ? '1' : step == MoveStep::to_final ? '2' : 'A';
    };
    return o;
  }
};

TEST_F(RenameFolder, JournalAndFolderAreOnDiskBeforeTheFirstRename) {
  for (const bool undo : {false, true}) {
    SCOPED_TRACE(undo ? "undo" : "batch");
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directory(dir.path());
    make({"a.jpg", "b.jpg"});
    CallLog log;
    const auto result = apply_rename_plan(plan({{"a.jpg", "b.jpg"}, {"b.jpg", "a.jpg"}}),
                                          undo ? BatchOptions{} : log.options());
    if (undo) undo_rename_step(result.recorded.actions, log.options());
    // Written, then the journal flushed, then its folder entry, all before the first rename.
    EXPECT_EQ(log.calls.substr(0, log.calls.find('1')), "WJD") << log.calls;
    // The folder is flushed after each phase; the journal ends with its ended record flushed
    // before it goes, and the folder flushed after.
    EXPECT_EQ(log.calls.substr(log.calls.find('1')), "11D22DWJD") << log.calls;
  }
}

TEST_F(RenameFolder, AsideRecordIsOnDiskBeforeTheAsideRename) {
  make({"a.png", "b.png"});
  testing_support::write_bytes(dir / "a (2).png", "someone else's file");
  before = folder_contents(dir.path());
  CallLog log;
  apply_rename_plan(plan({{"a.png", "x.png"}, {"b.png", "y.png"}}),
                    old_name_taken_at(0, dir / "a.png", log.options({{MoveStep::to_final, 0}})));
  const auto newcomer = folder_contents(dir.path()).at("a.png");
  expect_folder({{"a.png", "a (3).png"}, {"b.png", "y.png"}}, {{"a.png", newcomer}}, 1);
  const std::size_t aside = log.calls.find('A');
  ASSERT_NE(aside, std::string::npos) << log.calls;
  EXPECT_EQ(log.calls.substr(aside - 2, 2), "WJ") << "the aside name is written and flushed "
                                                  << "before the file takes it: " << log.calls;
}

// A link-and-unlink move killed between its two calls leaves the file under both names. When
// the second name is another file's old name, that file can only come home once exactly that
// link is gone.
TEST_F(RenameFolder, RecoveryDropsTheSecondLinkOfACutShortMoveAndBringsEveryFileHome) {
  make({"a.jpg", "b.jpg"});
  const auto a = look_at(AT_FDCWD, dir / "a.jpg").identity;
  const auto b = look_at(AT_FDCWD, dir / "b.jpg").identity;
  // A swap, killed in phase 2 just after the link of a's file to b.jpg.
  ASSERT_EQ(::rename((dir / "a.jpg").c_str(), (dir / "__tmp_0.jpg").c_str()), 0);
  ASSERT_EQ(::rename((dir / "b.jpg").c_str(), (dir / "__tmp_1.jpg").c_str()), 0);
  ASSERT_EQ(::link((dir / "__tmp_0.jpg").c_str(), (dir / "b.jpg").c_str()), 0);
  auto journal_id = [](FileIdentity id) {
    id.with_change = false;
    return id;
  };
  testing_support::write_bytes(
      dir / std::string(journal_name_prefix),
      journal_text({{"a.jpg", "__tmp_0.jpg", "b.jpg", journal_id(a), {}, {a.size, a.mtime_ns}},
                    {"b.jpg", "__tmp_1.jpg", "a.jpg", journal_id(b), {}, {b.size, b.mtime_ns}}}));
  const RecoveryResult r = recover_interrupted_batch(dir.path());
  EXPECT_EQ(r.restored, 2u);
  EXPECT_EQ(r.left, 0u);
  expect_folder({});
  struct stat st;
  ASSERT_EQ(::stat((dir / "a.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
}

// Apply renames the files the list showed: a file put under a listed name since (a sync
// client, another window's batch) is left alone, as the file a refused row names is.
TEST_F(RenameFolder, FileReplacedSinceThePlanWasMadeIsLeftAlone) {
  make({"a.jpg", "b.jpg"});
  auto actions = plan({{"a.jpg", "x.jpg"}, {"b.jpg", "y.jpg"}});
  for (auto& a : actions) a.identity = look_at(AT_FDCWD, a.old_path).identity;
  testing_support::write_jpeg(dir / "new.jpg", 3, 3, 77);
  ASSERT_EQ(::rename((dir / "new.jpg").c_str(), (dir / "b.jpg").c_str()), 0);
  before = folder_contents(dir.path());
  const auto result = apply_rename_plan(actions);
  EXPECT_EQ(states(result.outcomes), "moved other_file");
  expect_folder({{"a.jpg", "x.jpg"}});
}

// ext4 gives a deleted file's inode number to the next file made: the undo must tell the
// newcomer apart from the file it renamed.
TEST_F(RenameFolder, UndoLeavesAloneANewcomerThatWasGivenTheRenamedFilesInode) {
  make({"a.jpg"});
  const auto result = apply_rename_plan(plan({{"a.jpg", "x.jpg"}}));
  ASSERT_EQ(result.recorded.actions.size(), 1u);
  const FileIdentity renamed = result.recorded.actions[0].identity;
  bool reused = false;
  for (int attempt = 0; attempt < 200 && !reused; ++attempt) {
    std::filesystem::remove(dir / "x.jpg");
    testing_support::write_jpeg(dir / "x.jpg", 5, 5, 100 + attempt);
    reused = look_at(AT_FDCWD, dir / "x.jpg").identity.same_inode(renamed);
  }
  if (!reused) GTEST_SKIP() << "this file system gave the inode number to no newcomer";
  const auto newcomer = folder_contents(dir.path()).at("x.jpg");
  const auto undone = undo_rename_step(result.recorded.actions);
  EXPECT_EQ(states(undone), "other_file");
  before.erase("a.jpg");
  expect_folder({}, {{"x.jpg", newcomer}});
}

// The folder renamed (or replaced) while a batch or an undo runs: every file stays in the
// folder the run began in and gets its name there, and no journal is left.
TEST_F(RenameFolder, FolderRenamedDuringARunKeepsItsFilesTogether) {
  for (const bool undo : {false, true}) {
    SCOPED_TRACE(undo ? "undo" : "batch");
    testing_support::TempDir parent;
    const std::string folder = parent / "photos";
    const std::string moved = parent / "photos, moved";
    std::filesystem::create_directory(folder);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
      testing_support::write_jpeg(folder + "/" + name, 4, 4, ++seed);
    const Contents start = folder_contents(folder);
    std::vector<RenameAction> actions;
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"a.jpg", "b.jpg"}, {"b.jpg", "c.jpg"}, {"c.jpg", "a.jpg"}})
      actions.push_back({folder + "/" + from, folder + "/" + to, {}});
    BatchOptions move_folder;
    move_folder.before_step = [&](MoveStep step, std::size_t i) {
      if (step == MoveStep::to_temporary && i == 1) {
        ASSERT_EQ(::rename(folder.c_str(), moved.c_str()), 0);
        std::filesystem::create_directory(folder);  // and another one in its place
      }
    };
    BatchResult result = apply_rename_plan(actions, undo ? BatchOptions{} : move_folder);
    Contents expected = testing_support::renamed_contents(
        start, {{"a.jpg", "b.jpg"}, {"b.jpg", "c.jpg"}, {"c.jpg", "a.jpg"}});
    if (undo) {
      const auto undone = undo_rename_step(result.recorded.actions, move_folder);
      EXPECT_EQ(states(undone), "moved moved moved");
      expected = start;
    } else {
      EXPECT_EQ(states(result.outcomes), "moved moved moved");
    }
    EXPECT_TRUE(testing_support::folder_holds(moved, expected));
    EXPECT_TRUE(folder_contents(folder).empty());
  }
}

// The whole folder moved away since the batch: its files are gone from the recorded paths, and
// nothing is left for a later press, or the undo could never end.
TEST_F(RenameFolder, UndoOfAFolderThatIsGoneLeavesNothingOver) {
  testing_support::TempDir parent;
  const std::string folder = parent / "photos";
  std::filesystem::create_directory(folder);
  testing_support::write_jpeg(folder + "/a.jpg", 4, 4, 1);
  const auto result = apply_rename_plan({{folder + "/a.jpg", folder + "/x.jpg", {}}});
  ASSERT_EQ(::rename(folder.c_str(), (parent / "elsewhere").c_str()), 0);
  const auto outcomes = undo_rename_step(result.recorded.actions);
  EXPECT_EQ(states(outcomes), "missing");
  EXPECT_TRUE(undo_left_over(result.recorded.actions, outcomes).actions.empty());
}

TEST_F(RenameFolder, UndoLeftOverKeepsNoFileThatIsGone) {
  make({"a.jpg", "b.jpg", "c.jpg"});
  testing_support::write_bytes(dir / "c2.jpg", "holds c's old name later");
  const auto result =
      apply_rename_plan(plan({{"a.jpg", "x.jpg"}, {"b.jpg", "y.jpg"}, {"c.jpg", "z.jpg"}}));
  std::filesystem::remove(dir / "x.jpg");  // deleted since the batch
  ASSERT_EQ(::rename((dir / "c2.jpg").c_str(), (dir / "c.jpg").c_str()), 0);
  const auto outcomes = undo_rename_step(result.recorded.actions);
  EXPECT_EQ(states(outcomes), "missing moved refused");
  const UndoStep rest = undo_left_over(result.recorded.actions, outcomes);
  // Only z.jpg, blocked by the file at c.jpg, is left for a later press; the deleted file is
  // not, or the undo could never end.
  EXPECT_EQ(recorded(rest), (std::vector<std::pair<std::string, std::string>>{{"c.jpg", "z.jpg"}}));
}

}  // namespace
