// The window on folders that are hostile to a batch: stray entries under journal names, files
// replaced behind the list's back, a folder moved while a batch or an undo runs, a journal far
// larger than the folder could need.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "renaming/batch_journal.h"
#include "renaming/folder_moves.h"
#include "support/window_test.h"

namespace {

using testing_support::folder_contents;
using testing_support::folder_names;
using testing_support::join_names;
using Contents = testing_support::FolderContents;

class HostileFolder : public ::testing::Test {
 protected:
  RenamerWindow window;
  RenamerWindowTestAccess w{window};
  testing_support::TempDir dir;
  unsigned seed = 0;

  void make(const std::vector<std::string>& names) {
    for (const auto& name : names) testing_support::write_png(dir / name, 8, 6, ++seed);
  }
  std::vector<std::string> journals() {
    std::vector<std::string> out;
    for (const auto& name : folder_names(dir.path()))
      if (is_journal_name(name)) out.push_back(name);
    return out;
  }
};

// Whatever stands under a journal's name, a batch and its undo run: nothing under any name
// keeps a folder from being renamed, and the stray is left as it was.
TEST_F(HostileFolder, StrayJournalOfAnyKindBlocksNeitherBatchNorUndo) {
  const std::string stray = std::string(journal_name_prefix);
  struct Case {
    const char* label;
    std::function<void()> make_stray;
  } cases[] = {
      {"a folder", [&] { std::filesystem::create_directory(dir / stray); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo((dir / stray).c_str(), 0644), 0); }},
      {"a dangling link", [&] { ASSERT_EQ(::symlink("gone", (dir / stray).c_str()), 0); }},
      {"a file of garbage", [&] { testing_support::write_bytes(dir / stray, "\x01garbage"); }},
      {"a journal kept because its file's old name is taken",
       [&] {
         testing_support::write_bytes(dir / "__tmp_7.txt", "away from home");
         testing_support::write_bytes(dir / "home.txt", "the newcomer at its old name");
         FileIdentity id = look_at(AT_FDCWD, dir / "__tmp_7.txt").identity;
         id.with_change = false;
         testing_support::write_bytes(
             dir / stray,
             journal_text({{"home.txt", "__tmp_7.txt", "x.txt", id, {}, {id.size, id.mtime_ns}}}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directory(dir.path());
    make({"a.png", "b.png"});
    c.make_stray();
    w.load_and_wait(dir.path());
    const Contents before = folder_contents(dir.path());
    ASSERT_EQ(join_names(w.filenames()), "a.png, b.png");

    w.on_rename_execute();
    w.wait_for_load();
    EXPECT_EQ(join_names(w.filenames()), "image_001.png, image_002.png");
    EXPECT_TRUE(w.undo_button().get_sensitive());
    EXPECT_EQ(journals(), std::vector<std::string>{stray}) << "only the stray stays";

    w.on_undo_clicked();
    w.wait_for_load();
    EXPECT_TRUE(testing_support::folder_holds(dir.path(), before));
    EXPECT_FALSE(w.undo_button().get_sensitive());
  }
}

// A file replaced under its name between the load and Apply (another window's batch, a sync
// client) is not the picture the list shows: it keeps its name, as a refused row's file does.
// A batch in which every file was replaced renames nothing and leaves nothing to undo.
TEST_F(HostileFolder, FileReplacedBetweenLoadAndApplyIsLeftAlone) {
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "every file replaced" : "one file replaced");
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directory(dir.path());
    make({"a.png", "b.png", "c.png"});
    w.load_and_wait(dir.path());
    for (const char* name : {"a.png", "b.png", "c.png"}) {
      if (!all && std::string(name) != "b.png") continue;
      testing_support::write_png(dir / "incoming.png", 5, 5, ++seed);
      ASSERT_EQ(::rename((dir / "incoming.png").c_str(), (dir / name).c_str()), 0);
    }
    const Contents before = folder_contents(dir.path());
    const std::size_t steps = w.undo_stack().size();

    w.on_rename_execute();
    w.wait_for_load();
    if (all) {
      EXPECT_TRUE(testing_support::folder_holds(dir.path(), before));
      EXPECT_EQ(w.undo_stack().size(), steps) << "a batch that renamed nothing is no step";
      EXPECT_EQ(w.undo_button().get_sensitive(), steps > 0);
    } else {
      EXPECT_TRUE(testing_support::folder_holds(
          dir.path(), testing_support::renamed_contents(
                          before, {{"a.png", "image_001.png"}, {"c.png", "image_003.png"}})));
    }
  }
}

// The folder renamed while the batch runs, and again while its undo runs, and a new folder made
// in its place each time: the files stay together, in the folder the run began in.
TEST_F(HostileFolder, FolderRenamedDuringABatchAndDuringItsUndo) {
  testing_support::TempDir parent;
  const std::string folder = parent / "photos";
  const std::string moved = parent / "photos, moved";
  std::filesystem::create_directory(folder);
  for (const char* name : {"a.png", "b.png", "c.png"})
    testing_support::write_png(folder + "/" + name, 8, 6, ++seed);
  const Contents start = folder_contents(folder);
  w.load_and_wait(folder);
  std::string to = moved;
  w.rename_options().before_step = [&](MoveStep step, std::size_t i) {
    if (step != MoveStep::to_temporary || i != 1) return;
    ASSERT_EQ(::rename(folder.c_str(), to.c_str()), 0);
    std::filesystem::create_directory(folder);
  };
  w.on_rename_execute();
  w.wait_for_load();
  const Contents renamed = testing_support::renamed_contents(
      start, {{"a.png", "image_001.png"}, {"b.png", "image_002.png"}, {"c.png", "image_003.png"}});
  EXPECT_TRUE(testing_support::folder_holds(moved, renamed));
  EXPECT_TRUE(folder_contents(folder).empty());
  EXPECT_TRUE(w.filenames().empty()) << "the folder shown is the new, empty one";

  // The undo takes the recorded paths, which name the folder's old place: put the batch's
  // folder back there, and move it away again in the middle of the undo.
  std::filesystem::remove(folder);
  ASSERT_EQ(::rename(moved.c_str(), folder.c_str()), 0);
  to = parent / "photos, moved again";
  w.on_undo_clicked();
  w.wait_for_load();
  EXPECT_TRUE(testing_support::folder_holds(to, start));
  EXPECT_FALSE(w.undo_button().get_sensitive());
}

// ext4 gives a deleted file's inode number to the next file made; the undo tells the newcomer
// from the renamed file by its birth time.
TEST_F(HostileFolder, UndoAfterTheInodeWasReusedLeavesTheNewcomerAlone) {
  make({"a.png"});
  w.load_and_wait(dir.path());
  w.on_rename_execute();
  w.wait_for_load();
  ASSERT_EQ(join_names(folder_names(dir.path())), "image_001.png");
  const FileIdentity renamed = look_at(AT_FDCWD, dir / "image_001.png").identity;
  bool reused = false;
  for (int attempt = 0; attempt < 200 && !reused; ++attempt) {
    std::filesystem::remove(dir / "image_001.png");
    testing_support::write_png(dir / "image_001.png", 5, 5, 900 + attempt);
    reused = look_at(AT_FDCWD, dir / "image_001.png").identity.same_inode(renamed);
  }
  if (!reused) GTEST_SKIP() << "this file system gave the inode number to no newcomer";
  const Contents newcomer = folder_contents(dir.path());
  w.on_undo_clicked();
  w.wait_for_load();
  EXPECT_TRUE(testing_support::folder_holds(dir.path(), newcomer));
  EXPECT_EQ(join_names(w.filenames()), "image_001.png");
}

// A journal of 256 MiB in a folder of three pictures is more than any run on that folder could
// have written: it is not read, the folder lists, and a batch runs beside it.
TEST_F(HostileFolder, JournalBombIsLeftUnreadAndTheFolderLists) {
  make({"a.png", "b.png", "c.png"});
  const std::string bomb = dir / (std::string(journal_name_prefix) + "-1-1");
  testing_support::write_bytes(bomb, "quenbrell-journal 2\n");
  ASSERT_EQ(::truncate(bomb.c_str(), off_t{256} << 20), 0);
  w.load_and_wait(dir.path());
  EXPECT_EQ(join_names(w.filenames()), "a.png, b.png, c.png");
  EXPECT_EQ(journals().size(), 1u);
  w.on_rename_execute();
  w.wait_for_load();
  EXPECT_EQ(join_names(w.filenames()), "image_001.png, image_002.png, image_003.png");
  struct stat st;
  ASSERT_EQ(::stat(bomb.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{256} << 20);
  EXPECT_EQ(journals().size(), 1u);
}

}  // namespace
