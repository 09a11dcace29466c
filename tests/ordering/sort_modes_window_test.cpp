#include <gtk/gtk.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/selectiondata.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/combo_rows.h"
#include "support/window_test.h"

namespace {

using testing_support::drain_events;
using testing_support::join_names;

constexpr SortMode kName = SortMode::by_name;
constexpr SortMode kOldest = SortMode::oldest_first;
constexpr SortMode kNewest = SortMode::newest_first;
constexpr SortMode kManual = SortMode::manual;

constexpr long long kSecond = 1000000000LL;

struct Item {
  std::string name;
  long long mtime;
};

// Rows as the intake leaves them, with times chosen so that no two orders agree:
// natural:  IMG_5.jpg Zebra.jpg apple.jpg img2.jpg img10.jpg
// oldest:   img10.jpg (1969) apple.jpg IMG_5.jpg img2.jpg Zebra.jpg
const std::vector<Item> kItems = {
    {"img10.jpg", -400 * 86400 * kSecond},  // before 1970
    {"img2.jpg", 1700000300 * kSecond},    {"apple.jpg", 1600000000 * kSecond},
    {"Zebra.jpg", 1700000400 * kSecond},   {"IMG_5.jpg", 1650000000 * kSecond},
};
const std::vector<std::string> kNatural = {"IMG_5.jpg", "Zebra.jpg", "apple.jpg", "img2.jpg",
                                           "img10.jpg"};
const std::vector<std::string> kOldestOrder = {"img10.jpg", "apple.jpg", "IMG_5.jpg", "img2.jpg",
                                               "Zebra.jpg"};
const std::vector<std::string> kNewestOrder = {"Zebra.jpg", "img2.jpg", "IMG_5.jpg", "apple.jpg",
                                               "img10.jpg"};

class SortModes : public ::testing::Test {
 protected:
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w{window};
  testing_support::TempDir dir;

  void add_rows(const std::vector<Item>& items) {
    for (const auto& item : items) {
      auto row = *w.list_store()->append();
      row.set_value(w.columns().col_path, dir / item.name);
      row.set_value(w.columns().col_filename, item.name);
      row.set_value(w.columns().col_include, true);
      row.set_value(w.columns().col_info, std::string("JPEG  |  10x10  |  1 KB"));
      row.set_value(w.columns().col_mtime, item.mtime);
    }
    w.update_preview();
    drain_events();
  }

  // Chooses a sort mode as the user does and lets the main loop settle.
  void choose(SortMode mode) {
    w.sort_combo().set_active(row_for(mode));
    drain_events();
  }

  int sort_column_id() {
    int id = 0;
    Gtk::SortType order = Gtk::SORT_ASCENDING;
    w.list_store()->get_sort_column_id(id, order);
    return id;
  }

  // Moves the row at from so that it lands before the row now at before, the way GtkIconView
  // carries out a drop: row data into a selection, insertion of a copy at the drop place,
  // then deletion of the dragged row.
  void drag_row(int from, int before) {
    GtkTreeModel* model = GTK_TREE_MODEL(w.list_store()->gobj());
    // A same-process selection hands us a GtkSelectionData whose target is the tree-row type.
    auto clipboard = Gtk::Clipboard::get(gdk_atom_intern_static_string("QUENBRELL_TEST_ROW_DRAG"));
    const std::vector<Gtk::TargetEntry> targets = {
        Gtk::TargetEntry("GTK_TREE_MODEL_ROW", Gtk::TARGET_SAME_APP)};
    ASSERT_TRUE(clipboard->set(
        targets,
        [model, from](Gtk::SelectionData& data, guint) {
          GtkTreePath* source = gtk_tree_path_new_from_indices(from, -1);
          EXPECT_TRUE(gtk_tree_set_row_drag_data(data.gobj(), model, source));
          gtk_tree_path_free(source);
        },
        [] {}));
    Gtk::SelectionData data = clipboard->wait_for_contents("GTK_TREE_MODEL_ROW");
    ASSERT_EQ(data.get_target(), "GTK_TREE_MODEL_ROW");

    GtkTreePath* dest = gtk_tree_path_new_from_indices(before, -1);
    const bool received =
        gtk_tree_drag_dest_drag_data_received(GTK_TREE_DRAG_DEST(model), dest, data.gobj());
    gtk_tree_path_free(dest);
    ASSERT_TRUE(received);

    const int old_place = before <= from ? from + 1 : from;
    GtkTreePath* old_path = gtk_tree_path_new_from_indices(old_place, -1);
    const bool deleted =
        gtk_tree_drag_source_drag_data_delete(GTK_TREE_DRAG_SOURCE(model), old_path);
    gtk_tree_path_free(old_path);
    ASSERT_TRUE(deleted);
    clipboard->clear();
  }
};

std::string numbered(int n, const std::string& ext) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "image_%03d", n);
  return buf + ext;
}

// Says which rows do not show the proposed name that their place in the list gives them.
std::string numbering_mismatches(const std::vector<std::string>& names,
                                 const std::vector<std::string>& markups) {
  std::string out;
  for (std::size_t k = 0; k < names.size() && k < markups.size(); ++k) {
    const std::string expected =
        numbered(static_cast<int>(k) + 1, names[k].substr(names[k].rfind('.')));
    if (markups[k].find(expected) == std::string::npos ||
        markups[k].find(names[k]) == std::string::npos) {
      out += "\n  row " + std::to_string(k) + " " + names[k] + " should show " + expected +
             ", markup: " + markups[k];
    }
  }
  if (names.size() != markups.size()) out += "\n  row and markup counts differ";
  return out;
}

TEST_F(SortModes, DateModesOrderByTimeAndSwitchDirection) {
  add_rows(kItems);
  choose(kOldest);
  EXPECT_EQ(join_names(w.filenames()), join_names(kOldestOrder))
      << "Oldest First, the 1969 file first";
  // Same sort column and type: only the newly installed function can reverse the order.
  choose(kNewest);
  EXPECT_EQ(join_names(w.filenames()), join_names(kNewestOrder))
      << "Newest First straight after Oldest First";
  EXPECT_EQ(w.icon_view().get_selection_mode(), Gtk::SELECTION_NONE);
  EXPECT_FALSE(w.icon_view().get_reorderable());
  EXPECT_EQ(numbering_mismatches(w.filenames(), w.markups()), "");
}

// Files whose natural, oldest-first and newest-first orders all differ; one dates from 1969.
void write_dated_folder(const testing_support::TempDir& dir) {
  const std::vector<std::pair<std::string, long long>> files = {{"a10.png", 1500000000},
                                                                {"a2.png", -400LL * 86400},
                                                                {"b1.jpg", 1700000000},
                                                                {"b20.jpg", 1000}};
  unsigned seed = 1;
  for (const auto& [name, seconds] : files) {
    if (name.compare(name.size() - 4, 4, ".png") == 0) {
      testing_support::write_png(dir / name, 16, 12, seed++);
    } else {
      testing_support::write_jpeg(dir / name, 16, 12, seed++);
    }
    testing_support::set_mtime(dir / name, seconds);
  }
}

TEST_F(SortModes, DateModesOnALoadedFolderFollowTheFilesTimes) {
  write_dated_folder(dir);
  w.load_and_wait(dir.path());
  ASSERT_EQ(join_names(w.filenames()), "a2.png, a10.png, b1.jpg, b20.jpg");
  choose(kOldest);
  EXPECT_EQ(join_names(w.filenames()), "a2.png, b20.jpg, a10.png, b1.jpg");
  choose(kNewest);
  EXPECT_EQ(join_names(w.filenames()), "b1.jpg, a10.png, b20.jpg, a2.png");
  EXPECT_EQ(numbering_mismatches(w.filenames(), w.markups()), "")
      << "proposed names follow the new order";
}

TEST_F(SortModes, ManualKeepsTheOrderAndNameModeRestoresNaturalOrder) {
  add_rows(kItems);
  choose(kNewest);
  choose(kManual);
  EXPECT_EQ(join_names(w.filenames()), join_names(kNewestOrder))
      << "Manual must keep the order it finds";
  EXPECT_EQ(w.icon_view().get_selection_mode(), Gtk::SELECTION_MULTIPLE);
  EXPECT_TRUE(w.icon_view().get_reorderable());
  EXPECT_EQ(sort_column_id(), GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID);

  // Rows added in manual mode stay where they are put.
  add_rows({{"aaa.jpg", 0}});
  EXPECT_EQ(w.filenames().back(), "aaa.jpg");

  choose(kName);
  EXPECT_EQ(join_names(w.filenames()),
            "IMG_5.jpg, Zebra.jpg, aaa.jpg, apple.jpg, img2.jpg, img10.jpg")
      << "img2 before img10, Zebra before apple";
  EXPECT_EQ(w.icon_view().get_selection_mode(), Gtk::SELECTION_NONE);
  EXPECT_FALSE(w.icon_view().get_reorderable());
  EXPECT_EQ(numbering_mismatches(w.filenames(), w.markups()), "");
}

TEST_F(SortModes, DragMoveInManualModeRenumbersToTheNewOrder) {
  add_rows(kItems);
  choose(kOldest);
  choose(kName);
  choose(kManual);
  ASSERT_EQ(join_names(w.filenames()), join_names(kNatural));

  struct Move {
    int from;
    int before;
    std::vector<std::string> after;
  };
  const std::vector<Move> moves = {
      {0, 5, {"Zebra.jpg", "apple.jpg", "img2.jpg", "img10.jpg", "IMG_5.jpg"}},  // first to the end
      {4,
       0,
       {"IMG_5.jpg", "Zebra.jpg", "apple.jpg", "img2.jpg", "img10.jpg"}},  // last to the front
      {1, 4, {"IMG_5.jpg", "apple.jpg", "img2.jpg", "Zebra.jpg", "img10.jpg"}},  // forward inside
      {3, 1, {"IMG_5.jpg", "Zebra.jpg", "apple.jpg", "img2.jpg", "img10.jpg"}},  // backward inside
  };
  for (const auto& move : moves) {
    const auto before = w.filenames();
    SCOPED_TRACE("move row " + std::to_string(move.from) + " before row " +
                 std::to_string(move.before) + " of " + join_names(before));
    drag_row(move.from, move.before);
    drain_events();
    ASSERT_EQ(join_names(w.filenames()), join_names(move.after));
    EXPECT_EQ(numbering_mismatches(w.filenames(), w.markups()), "");
  }
}

TEST_F(SortModes, EveryChangeWithRowsRunsOneIdleRefresh) {
  add_rows(kItems);
  for (SortMode mode : {kOldest, kNewest, kManual, kName, kManual, kOldest}) {
    SCOPED_TRACE("row " + std::to_string(row_for(mode)));
    const unsigned before = w.preview_pass_count();
    w.sort_combo().set_active(row_for(mode));
    EXPECT_EQ(w.preview_pass_count(), before) << "the refresh must wait for the main loop";
    drain_events();
    EXPECT_EQ(w.preview_pass_count(), before + 1);
  }
}

TEST_F(SortModes, ChangeWithEmptyListTouchesNeitherViewNorStore) {
  const int column_before = sort_column_id();
  const unsigned passes_before = w.preview_pass_count();
  for (SortMode mode : {kManual, kOldest, kNewest}) {
    SCOPED_TRACE("row " + std::to_string(row_for(mode)));
    choose(mode);
    EXPECT_EQ(w.icon_view().get_selection_mode(), Gtk::SELECTION_NONE);
    EXPECT_FALSE(w.icon_view().get_reorderable());
    EXPECT_EQ(sort_column_id(), column_before);
    EXPECT_EQ(w.preview_pass_count(), passes_before);
  }
}

const char* const kDatedNatural = "a2.png, a10.png, b1.jpg, b20.jpg";
const char* const kDatedOldest = "a2.png, b20.jpg, a10.png, b1.jpg";
const char* const kDatedNewest = "b1.jpg, a10.png, b20.jpg, a2.png";

struct ChosenBeforeLoad {
  const char* label;
  std::vector<SortMode> chosen;  // chosen in this order while the list is empty
  const char* order;             // the rows after the first load
};

class SortModeChosenBeforeLoad : public SortModes,
                                 public ::testing::WithParamInterface<ChosenBeforeLoad> {};

// The order the sort combo shows when a load's first rows arrive is the order they stand in,
// however the list was empty when it was chosen; it is applied once for the load, not per row.
TEST_P(SortModeChosenBeforeLoad, OrdersTheFirstLoad) {
  const ChosenBeforeLoad& c = GetParam();
  write_dated_folder(dir);
  for (SortMode mode : c.chosen) choose(mode);
  const SortMode shown = c.chosen.back();
  int sort_changes = 0;
  w.list_store()->signal_sort_column_changed().connect([&] { ++sort_changes; });

  w.load_and_wait(dir.path());
  drain_events();
  EXPECT_EQ(join_names(w.filenames()), c.order);
  EXPECT_EQ(numbering_mismatches(w.filenames(), w.markups()), "")
      << "proposed names follow the order";
  const bool manual = shown == kManual;
  EXPECT_EQ(w.icon_view().get_selection_mode(),
            manual ? Gtk::SELECTION_MULTIPLE : Gtk::SELECTION_NONE);
  EXPECT_EQ(w.icon_view().get_reorderable(), manual);
  // A fresh store is unsorted, so rows keep their natural arrival order in the name mode
  // and in manual mode: then only the view changes.
  const bool dated = shown == kOldest || shown == kNewest;
  EXPECT_EQ(sort_column_id(),
            dated ? w.columns().col_mtime.index() : GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID);
  EXPECT_EQ(sort_changes, dated ? 1 : 0) << "the mode is applied once per load, not per row";

  // The next load of the same mode finds it in force.
  w.load_and_wait(dir.path());
  EXPECT_EQ(join_names(w.filenames()), c.order);
  EXPECT_EQ(sort_changes, dated ? 1 : 0);

  if (manual) {
    drag_row(0, 3);
    drain_events();
    EXPECT_EQ(join_names(w.filenames()), "a10.png, b1.jpg, a2.png, b20.jpg");
    EXPECT_EQ(numbering_mismatches(w.filenames(), w.markups()), "")
        << "the drag renumbers the items";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SortModeChosenBeforeLoad,
    ::testing::Values(ChosenBeforeLoad{"oldest", {kOldest}, kDatedOldest},
                      ChosenBeforeLoad{"newest", {kNewest}, kDatedNewest},
                      ChosenBeforeLoad{"manual", {kManual}, kDatedNatural},
                      ChosenBeforeLoad{"newest_then_oldest", {kNewest, kOldest}, kDatedOldest},
                      ChosenBeforeLoad{"oldest_then_name", {kOldest, kName}, kDatedNatural}),
    [](const ::testing::TestParamInfo<ChosenBeforeLoad>& param) { return param.param.label; });

// A mode chosen with an empty list between two loads orders the second one, even though the
// first load's mode is still installed on the store.
TEST_F(SortModes, ModeChosenBetweenLoadsOrdersTheNextLoad) {
  write_dated_folder(dir);
  w.load_and_wait(dir.path());
  choose(kOldest);
  ASSERT_EQ(join_names(w.filenames()), kDatedOldest);
  w.list_store()->clear();
  choose(kNewest);
  choose(kName);
  w.load_and_wait(dir.path());
  drain_events();
  EXPECT_EQ(join_names(w.filenames()), kDatedNatural) << "the combo shows Name (Natural)";
  EXPECT_EQ(sort_column_id(), w.columns().col_filename.index());
  EXPECT_EQ(numbering_mismatches(w.filenames(), w.markups()), "");
}

TEST_F(SortModes, ClearingAManualListRunsNoPassPerDeletedRow) {
  std::vector<Item> many;
  for (int k = 0; k < 200; ++k) many.push_back({"f" + std::to_string(k) + ".jpg", k});
  add_rows(many);
  choose(kManual);
  const unsigned before = w.preview_pass_count();
  w.list_store()->clear();
  drain_events();
  EXPECT_LE(w.preview_pass_count(), before + 1)
      << "passes run while clearing " << many.size() << " rows";
}

}  // namespace

namespace {

// The id the main context gives the next source added to it (ids only grow).
guint next_source_id() {
  const guint id = g_idle_add([](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
  g_source_remove(id);
  return id + 1;
}

// A refresh still queued when the window goes must go with it: run later, it would work on
// the destroyed window.
TEST(SortModesLifetime, QueuedRefreshesDieWithTheWindow) {
  testing_support::TempDir dir;
  // The idle sources added while the window queued its refreshes, by id and priority.
  std::vector<std::pair<guint, int>> refreshes;
  {
    RenamerWindow window{testing_support::window_speed_ups()};
    RenamerWindowTestAccess w(window);
    for (const char* name : {"b.jpg", "a.jpg"}) {
      auto row = *w.list_store()->append();
      row.set_value(w.columns().col_path, dir / name);
      row.set_value(w.columns().col_filename, std::string(name));
      row.set_value(w.columns().col_include, true);
    }
    const guint first = next_source_id();
    w.sort_combo().set_active(row_for(kManual));                // queues the mode-change refresh
    w.list_store()->erase(w.list_store()->children().begin());  // queues the after-move refresh
    const guint end = next_source_id();
    for (guint id = first; id < end; ++id) {
      GSource* source = g_main_context_find_source_by_id(nullptr, id);
      if (!source) continue;
      const int priority = g_source_get_priority(source);
      if (priority == G_PRIORITY_DEFAULT_IDLE || priority == G_PRIORITY_HIGH_IDLE)
        refreshes.emplace_back(id, priority);
    }
    const auto queued_at = [&](int priority) {
      return std::count_if(refreshes.begin(), refreshes.end(),
                           [priority](const auto& r) { return r.second == priority; });
    };
    ASSERT_EQ(queued_at(G_PRIORITY_DEFAULT_IDLE), 1) << "the mode-change refresh is not queued";
    ASSERT_EQ(queued_at(G_PRIORITY_HIGH_IDLE), 1) << "the after-move refresh is not queued";
  }
  for (const auto& [id, priority] : refreshes) {
    GSource* left = g_main_context_find_source_by_id(nullptr, id);
    EXPECT_TRUE(left == nullptr) << "the refresh queued at priority " << priority
                                 << " outlives the window";
    if (left) g_source_destroy(left);  // it must not run on the destroyed window
  }
  drain_events();
}

}  // namespace
