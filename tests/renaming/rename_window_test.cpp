/*
 * Drives a real window through its test access on temporary folders of small generated pictures,
 * and compares both the names it shows and the files on disk. The usual path is to write pictures,
 * load the folder, set controls or toggle rows, read the preview, rename, wait for the reload, and
 * then perhaps undo. Files are followed by their contents, so the right names on the wrong
 * pictures would fail. A rename or undo has to be followed by a wait before the row names are
 * read, because the rows are loaded again. Cases where nothing may be renamed only let the window
 * settle.
 */
#include <gtkmm/treepath.h>
#include <stdio.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/combo_rows.h"
#include "renaming/naming_controls.h"
#include "renaming/naming_rule.h"
#include "renaming/preview_markup.h"
#include "support/pango_text.h"
#include "support/window_test.h"

namespace {

using testing_support::folder_contents;
using testing_support::folder_names;
using testing_support::join_names;

// A window on a real folder of real images, with the checks the cases share.
class RenameWindow : public ::testing::Test {
 protected:
  // Declared before the access object, which is built from it: members are initialised in order of
  // declaration.
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w{window};
  testing_support::TempDir dir;
  // Contents by file name as they were when make() returned. Later renames do not update it, so
  // expectations start from the original names even after several batches.
  std::map<std::string, std::uint64_t> before;
  // Counted up before each picture, so pictures of one test get the seeds 1, 2, 3 and so on. The
  // ones written by hand use 77, 500 and 600, out of reach of this count.
  unsigned seed = 0;

  // The snapshot is taken after the last picture is written and covers the whole folder. Files a
  // test adds afterwards are not in it and have to be added to the expectation by hand.
  void make(const std::vector<std::string>& names) {
    for (const auto& name : names) testing_support::write_png(dir / name, 8, 6, ++seed);
    before = folder_contents(dir.path());
  }

  void wait_idle() { w.wait_for_load(); }

  // The folder must hold the files of `before` under the names given (old -> new).
  void expect_folder(const std::map<std::string, std::string>& renamed) {
    // A file that is not in the map is expected under its old name, so an empty map asks for the
    // folder exactly as make() left it.
    EXPECT_TRUE(testing_support::folder_holds(dir.path(),
                                              testing_support::renamed_contents(before, renamed)))
        << "before:   " << testing_support::describe_contents(before);
  }

  // Markup lines Pango would show in the preview of each row, in row order.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (const auto& m : w.markups()) {
      const std::string t = testing_support::pango_text(m);
      // A row with a proposal has three lines, and cutting at the last line break leaves
      // "a.png\nimage_001.png". A row without one leaves just "a.png". Text without a line break
      // is kept whole, since rfind then gives npos.
      out.push_back(t.substr(0, t.rfind('\n')));  // names only, without the info line
    }
    return out;
  }
};

TEST_F(RenameWindow, ApplyRenamesAsPreviewedAndUndoTakesItBack) {
  make({"a.png", "b.png", "c.png"});
  w.load_and_wait(dir.path());
  ASSERT_EQ(join_names(w.filenames()), "a.png, b.png, c.png");
  // The line break parts old from new name inside a row, and the comma parts the rows.
  EXPECT_EQ(join_names(shown()),
            "a.png\nimage_001.png, b.png\nimage_002.png, c.png\nimage_003.png");

  w.on_rename_execute();
  wait_idle();
  expect_folder(
      {{"a.png", "image_001.png"}, {"b.png", "image_002.png"}, {"c.png", "image_003.png"}});
  EXPECT_EQ(join_names(w.filenames()), "image_001.png, image_002.png, image_003.png");
  // The stack counts batches, not files: three renames make one entry.
  EXPECT_EQ(w.undo_stack().size(), 1u);
  EXPECT_TRUE(w.undo_button().get_sensitive());
  // The reloaded names already follow the pattern, so nothing more is proposed.
  EXPECT_EQ(join_names(shown()), "image_001.png, image_002.png, image_003.png");

  w.on_undo_clicked();
  wait_idle();
  expect_folder({});
  EXPECT_EQ(join_names(w.filenames()), "a.png, b.png, c.png");
  EXPECT_TRUE(w.undo_stack().empty());
  EXPECT_FALSE(w.undo_button().get_sensitive());
}

// Two batches are taken back newest first: the second undo finds the names the first one
// restored. (Undoing the older batch first would find none of its new names on disk.)
TEST_F(RenameWindow, UndoTakesBackTheNewestBatchFirst) {
  make({"a.png", "b.png", "c.png"});
  w.load_and_wait(dir.path());
  // One # gives a number without leading zeros, so a.png becomes p_1.png; the extension is kept.
  w.pattern_entry().set_text("p_#");
  w.on_rename_execute();
  wait_idle();
  // Kept in a variable because the same state has to come back after the first of the two undos.
  const std::map<std::string, std::string> first = {
      {"a.png", "p_1.png"}, {"b.png", "p_2.png"}, {"c.png", "p_3.png"}};
  expect_folder(first);

  w.mode_combo().set_active(row_for(NamingMode::find_replace));
  w.find_entry().set_text("p_");
  w.replace_entry().set_text("q_");
  w.on_rename_execute();
  wait_idle();
  // The map still starts at a.png although this batch renamed p_1.png, because the snapshot is
  // older than both batches.
  expect_folder({{"a.png", "q_1.png"}, {"b.png", "q_2.png"}, {"c.png", "q_3.png"}});
  ASSERT_EQ(w.undo_stack().size(), 2u);

  w.on_undo_clicked();
  wait_idle();
  expect_folder(first);
  EXPECT_EQ(join_names(w.filenames()), "p_1.png, p_2.png, p_3.png");
  EXPECT_TRUE(w.undo_button().get_sensitive()) << "the first batch is still to be undone";

  w.on_undo_clicked();
  wait_idle();
  expect_folder({});
  EXPECT_EQ(join_names(w.filenames()), "a.png, b.png, c.png");
  EXPECT_FALSE(w.undo_button().get_sensitive());
}

TEST_F(RenameWindow, NothingToRenameTouchesNothingAndDoesNotReload) {
  make({"a.png", "b.png"});
  w.load_and_wait(dir.path());
  w.on_cell_toggled("0");  // a reload would tick it again
  w.pattern_entry().set_text("");
  // Read after the toggle and the new pattern, which may run passes of their own; from here on the
  // count must stand still.
  const unsigned passes = w.preview_pass_count();
  w.on_rename_execute();
  w.settle();
  expect_folder({});
  EXPECT_TRUE(w.undo_stack().empty());
  EXPECT_FALSE(w.undo_button().get_sensitive());
  // A reload would give true for both rows, so the first row's false shows that the list was left
  // as it was.
  EXPECT_EQ(w.includes(), (std::vector<bool>{false, true}));
  EXPECT_EQ(w.preview_pass_count(), passes);
}

TEST_F(RenameWindow, UndoAfterAnotherFolderWasOpened) {
  make({"a.png", "b.png"});
  testing_support::TempDir other;
  testing_support::write_png(other / "other.png", 5, 5, 77);
  w.load_and_wait(dir.path());
  w.on_rename_execute();
  wait_idle();
  expect_folder({{"a.png", "image_001.png"}, {"b.png", "image_002.png"}});

  // The window now shows a folder that the batch has nothing to do with. The undo must still find
  // the renamed files in the first folder, and must leave the window on the second.
  w.load_and_wait(other.path());
  w.on_undo_clicked();
  wait_idle();
  expect_folder({});
  EXPECT_EQ(w.current_folder(), other.path());
  EXPECT_EQ(join_names(w.filenames()), "other.png");
}

TEST_F(RenameWindow, TogglingAnIncludeBoxRenumbersLaterRows) {
  make({"a.png", "b.png", "c.png"});
  w.load_and_wait(dir.path());
  w.on_cell_toggled("0");
  // An unticked row uses up no number: b.png moves from 002 to 001 and c.png from 003 to 002.
  EXPECT_EQ(join_names(shown()), "a.png, b.png\nimage_001.png, c.png\nimage_002.png");
  // Paths that name no row change nothing and run no pass.
  const unsigned passes = w.preview_pass_count();
  // In turn: one past the last of three rows, an empty path, text that is no number, and a child
  // of a row, which a flat list does not have.
  for (const char* path : {"3", "", "x", "0:1"}) {
    SCOPED_TRACE(path);
    w.on_cell_toggled(path);
    EXPECT_EQ(w.includes(), (std::vector<bool>{false, true, true}));
  }
  EXPECT_EQ(w.preview_pass_count(), passes);
  w.on_cell_toggled("0");
  EXPECT_EQ(join_names(shown()),
            "a.png\nimage_001.png, b.png\nimage_002.png, c.png\nimage_003.png");
}

TEST_F(RenameWindow, ModeSwitchShowsReplacePageAndItsNames) {
  make({"a_b.png", "c.png"});
  w.load_and_wait(dir.path());
  // The texts are entered while numbering is still active, and count only once the mode is
  // switched.
  w.find_entry().set_text("_");
  w.replace_entry().set_text("-");
  w.mode_combo().set_active(row_for(NamingMode::find_replace));
  EXPECT_EQ(w.mode_stack().get_visible_child_name(), "Replace");
  // c.png has no underscore, so its name would not change and the row shows a single line.
  EXPECT_EQ(join_names(shown()), "a_b.png\na-b.png, c.png");
  w.mode_combo().set_active(row_for(NamingMode::numbering));
  EXPECT_EQ(w.mode_stack().get_visible_child_name(), "Pattern");
  // The find and replace texts are still filled in here, but numbering ignores them.
  EXPECT_EQ(join_names(shown()), "a_b.png\nimage_001.png, c.png\nimage_002.png");
}

TEST_F(RenameWindow, PassWritesOnlyRowsWhoseTextChanged) {
  make({"a.png", "b.png", "c.png"});
  w.load_and_wait(dir.path());
  // A running total that is not reset between the checks: 0 after the idle pass, 2 after the
  // toggle, and 4 after the new start number, which rewrites only the two rows still ticked.
  int changed = 0;
  auto counting = w.list_store()->signal_row_changed().connect(
      [&](const Gtk::TreeModel::Path&, const Gtk::TreeModel::iterator&) { ++changed; });
  const unsigned passes = w.preview_pass_count();
  w.update_preview();
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(w.preview_pass_count(), passes + 1);
  w.on_cell_toggled("2");  // one include write, one markup write
  EXPECT_EQ(changed, 2);
  w.start_spin().set_value(5);  // every included row gets a new number
  EXPECT_EQ(changed, 4);
  // The handler refers to a local variable, while the window lives on after the test body; a later
  // signal would write to a variable that is gone.
  counting.disconnect();
}

TEST_F(RenameWindow, APassShowsTheStoreAsItIsNowWhoeverChangedIt) {
  // A pass reads again only the rows changed since the last one; every change of a row, made
  // through any path of the store, must reach it.
  make({"a.png", "b.png", "c.png", "d.png", "e.png"});
  w.load_and_wait(dir.path());
  const auto& cols = w.columns();
  // Looks the row up by position at each call, so steps that erase or replace rows do not leave it
  // pointing at an old one.
  const auto row = [&](int i) { return w.list_store()->children()[static_cast<unsigned>(i)]; };
  // What a pass over the store's values as they are now writes, computed afresh.
  const auto expected = [&] {
    // Reads each row from the store and calls the naming functions directly, so nothing remembered
    // from an earlier pass can slip into the expectation.
    std::vector<NamingRow> rows;
    std::vector<std::string> infos;
    for (const auto& r : w.list_store()->children()) {
      rows.push_back({r.get_value(cols.col_filename), r.get_value(cols.col_include)});
      infos.push_back(r.get_value(cols.col_info));
    }
    const auto names =
        propose_names(read_naming_inputs(w.mode_combo(), w.pattern_entry(), w.start_spin(),
                                         w.find_entry(), w.replace_entry()),
                      rows);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
      out.push_back(preview_markup(rows[i].old_name, names[i], infos[i]));
    return out;
  };
  // Adds an empty row and then sets its values one at a time, so each value arrives as a change of
  // a row that already exists.
  const auto append = [&](const std::string& name, const std::string& info) {
    auto r = *w.list_store()->append();
    r.set_value(cols.col_filename, name);
    r.set_value(cols.col_include, true);
    r.set_value(cols.col_info, info);
  };
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  // The steps build on each other and their order matters: each works on the rows the one before
  // left. The fourth overwrites only the shown text, which the pass has to put right although
  // name, info and tick are unchanged.
  const Step steps[] = {
      {"a name", [&] { row(1).set_value(cols.col_filename, std::string("z.jpg")); }},
      {"an info line", [&] { row(2).set_value(cols.col_info, std::string("PNG | other")); }},
      {"an include box", [&] { row(0).set_value(cols.col_include, false); }},
      {"a markup", [&] { row(3).set_value(cols.col_markup, std::string("<b>stale</b>")); }},
      {"a row removed, another added",
       [&] {
         // One row goes and one comes, so the count stays at five and cannot give the change away.
         w.list_store()->erase(row(4));
         append("new.bmp", "BMP | 1x1");
       }},
      {"rows removed, as many inserted with their values at once",
       [&] {
         // The intake's way. With enough rows gone, the store reuses their nodes for the new
         // rows, which then have the keys of rows seen before.
         const auto insert = [&](const std::string& name) {
           GtkTreeIter iter;
           // GTK announces such a row with row-inserted alone, its values already in place, and
           // sends no row-changed. The position -1 appends, and the last -1 ends the list of
           // columns.
           gtk_list_store_insert_with_values(
               w.list_store()->gobj(), &iter, -1, cols.col_filename.index(), name.c_str(),
               cols.col_include.index(), TRUE, cols.col_info.index(), "GIF | 2x2", -1);
         };
         for (int i = 0; i < 40; ++i) insert("old_" + std::to_string(i) + ".gif");
         // This pass makes the 40 old rows known before they are erased. Without it, reused nodes
         // would not carry keys that a pass had seen.
         w.update_preview();
         while (w.list_store()->children().size() > 1) w.list_store()->erase(row(1));
         for (int i = 0; i < 40; ++i) insert("new_" + std::to_string(i) + ".gif");
       }},
      {"every row replaced",
       [&] {
         w.list_store()->clear();
         append("p.png", "PNG | p");
         append("q.png", "PNG | q");
       }},
      {"rows swapped", [&] { w.list_store()->iter_swap(row(0), row(1)); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    w.update_preview();
    EXPECT_EQ(w.markups(), expected());
  }
}

TEST_F(RenameWindow, NameTakenByAnExcludedRowIsMarkedAndKept) {
  make({"a.png", "b.png", "image_001.png"});
  w.load_and_wait(dir.path());
  ASSERT_EQ(join_names(w.filenames()), "a.png, b.png, image_001.png");
  w.on_cell_toggled("2");  // image_001.png keeps its name; a.png would take it
  // The number 1 is spent on a.png even though that row keeps its name, so b.png gets 002 and does
  // not move up.
  EXPECT_EQ(join_names(shown()),
            "a.png\nimage_001.png (kept: name taken), b.png\nimage_002.png, image_001.png");
  w.on_rename_execute();
  wait_idle();
  expect_folder({{"b.png", "image_002.png"}});
  ASSERT_EQ(w.undo_stack().size(), 1u);
  // Only the rename that took place is recorded; the kept a.png leaves nothing to undo.
  EXPECT_EQ(w.undo_stack().top().actions.size(), 1u);
}

TEST_F(RenameWindow, NameHeldByAFileWithoutARowIsMarkedAndApplyAgrees) {
  struct Case {
    const char* what;
    std::vector<std::string> images;
    std::function<void(const testing_support::TempDir&)> unlisted;  // entries without a row
    std::function<void(RenamerWindowTestAccess&)> controls;
    const char* preview;
    std::map<std::string, std::string> renamed;  // what Apply must do
  };
  const auto numbering = [](RenamerWindowTestAccess&) {};
  // The last case is a chain. Starting at 2, image_002.png wants the name image_003.png, which a
  // folder holds, so it stays. It then still holds the name image_001.png wants, and that one
  // stays too.
  const std::vector<Case> cases = {
      {"a broken image",
       {"a.png", "b.png", "c.png"},
       [](const auto& d) { testing_support::write_bytes(d / "image_002.png", "no PNG at all"); },
       numbering,
       "a.png\nimage_001.png, b.png\nimage_002.png (kept: name taken), c.png\nimage_003.png",
       {{"a.png", "image_001.png"}, {"c.png", "image_003.png"}}},
      {"a text file",
       {"notes.png", "photo.png"},
       [](const auto& d) { testing_support::write_bytes(d / "notes.txt", "a text file"); },
       [](RenamerWindowTestAccess& a) {
         a.find_entry().set_text(".png");
         a.replace_entry().set_text(".txt");
         a.mode_combo().set_active(row_for(NamingMode::find_replace));
       },
       "notes.png\nnotes.txt (kept: name taken), photo.png\nphoto.txt",
       {{"photo.png", "photo.txt"}}},
      {"a folder named like an image, blocking a shift",
       {"image_001.png", "image_002.png"},
       [](const auto& d) { std::filesystem::create_directory(d / "image_003.png"); },
       [](RenamerWindowTestAccess& a) { a.start_spin().set_value(2); },
       "image_001.png\nimage_002.png (kept: name taken), "
       "image_002.png\nimage_003.png (kept: name taken)",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir d;
    for (const auto& name : c.images) testing_support::write_png(d / name, 8, 6, ++seed);
    c.unlisted(d);
    // Each case has a folder of its own, so the fixture's snapshot does not apply. This one is
    // taken with the unlisted entry already in place, which must come through the rename as well.
    const auto start = folder_contents(d.path());
    w.load_and_wait(d.path());
    // Shows that the unlisted entry really got no row; otherwise the case would test a clash
    // between two rows.
    ASSERT_EQ(join_names(w.filenames()), join_names(c.images));
    c.controls(w);
    EXPECT_EQ(join_names(shown()), c.preview);
    w.on_rename_execute();
    wait_idle();
    auto expected = start;
    // All old names are erased before any new one is entered. In a single loop, x to y followed by
    // y to z would erase the y just entered. The contents come from the first snapshot because the
    // entry is gone from the copy by then.
    for (const auto& [from, to] : c.renamed) expected.erase(from);
    for (const auto& [from, to] : c.renamed) expected[to] = start.at(from);
    EXPECT_EQ(folder_contents(d.path()), expected) << join_names(folder_names(d.path()));
    // Back to the defaults for the next case.
    w.mode_combo().set_active(row_for(NamingMode::numbering));
    w.start_spin().set_value(1);
  }
}

TEST_F(RenameWindow, SlashInReplaceTextIsMarkedAndNothingMoves) {
  make({"a_b.png"});
  w.load_and_wait(dir.path());
  w.find_entry().set_text("_");
  w.replace_entry().set_text("/");
  w.mode_combo().set_active(row_for(NamingMode::find_replace));
  // With the slash, the new name would be a path into a folder "a", so the row is marked and keeps
  // its old name.
  EXPECT_EQ(join_names(shown()), "a_b.png\na/b.png (kept: invalid name)");
  w.on_rename_execute();
  w.settle();
  expect_folder({});
  EXPECT_TRUE(w.undo_stack().empty());
}

TEST_F(RenameWindow, UndoLeavesAloneAFileThatIsNotTheOneRenamed) {
  make({"a.png", "b.png", "c.png"});
  testing_support::TempDir aside;
  w.load_and_wait(dir.path());
  w.on_rename_execute();
  wait_idle();
  expect_folder(
      {{"a.png", "image_001.png"}, {"b.png", "image_002.png"}, {"c.png", "image_003.png"}});
  // The renamed picture is taken away and another one put in its place.
  ASSERT_EQ(::rename((dir / "image_001.png").c_str(), (aside / "original.png").c_str()), 0);
  testing_support::write_png(dir / "image_001.png", 5, 5, 500);
  const auto other = folder_contents(dir.path()).at("image_001.png");

  w.on_undo_clicked();
  wait_idle();
  // b.png and c.png are back, a.png is still missing, and the foreign picture sits untouched at
  // image_001.png.
  auto expected = before;
  expected.erase("a.png");
  expected["image_001.png"] = other;
  EXPECT_EQ(folder_contents(dir.path()), expected) << join_names(folder_names(dir.path()));
  ASSERT_EQ(w.undo_stack().size(), 1u) << "what could not be taken back stays on the stack";
  // The two renames already taken back have left the entry, so the next press has only this one to
  // do.
  EXPECT_EQ(w.undo_stack().top().actions.size(), 1u);
  EXPECT_TRUE(w.undo_button().get_sensitive());

  // With the picture back in its place, the next press finishes the undo.
  std::filesystem::remove(dir / "image_001.png");
  ASSERT_EQ(::rename((aside / "original.png").c_str(), (dir / "image_001.png").c_str()), 0);
  w.on_undo_clicked();
  wait_idle();
  expect_folder({});
  EXPECT_TRUE(w.undo_stack().empty());
  EXPECT_FALSE(w.undo_button().get_sensitive());
}

TEST_F(RenameWindow, UndoBlockedByAFileAtAnOldNameCanBeFinishedLater) {
  make({"a.png", "b.png"});
  w.load_and_wait(dir.path());
  w.on_rename_execute();
  wait_idle();
  testing_support::write_png(dir / "a.png", 5, 5, 600);  // a newcomer under a former name
  const auto newcomer = folder_contents(dir.path()).at("a.png");

  w.on_undo_clicked();
  wait_idle();
  // Here the renamed file is the right one but its old name is occupied. The newcomer is not
  // overwritten, image_001.png keeps the first picture, and b.png is restored regardless.
  auto expected = before;
  expected["a.png"] = newcomer;
  expected["image_001.png"] = before.at("a.png");
  EXPECT_EQ(folder_contents(dir.path()), expected) << join_names(folder_names(dir.path()));
  ASSERT_EQ(w.undo_stack().size(), 1u);
  EXPECT_TRUE(w.undo_button().get_sensitive());

  // Once the old name is free, the entry left on the stack is enough to finish the undo.
  std::filesystem::remove(dir / "a.png");
  w.on_undo_clicked();
  wait_idle();
  expect_folder({});
  EXPECT_TRUE(w.undo_stack().empty());
  EXPECT_FALSE(w.undo_button().get_sensitive());
}

}  // namespace
