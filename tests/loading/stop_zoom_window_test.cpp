#include "app/combo_rows.h"
#include "loading_fixture.h"

using testing_support::join_names;
using testing_support::run_until;

namespace {

// Images of distinct shapes, so every row's thumbnail size tells which box it was fitted into.
const std::vector<std::pair<int, int>> kShapes = {{64, 48}, {48, 64}, {90, 30},
                                                  {40, 40}, {30, 90}, {120, 45}};

class StopZoom : public LoadingWindow {
 protected:
  // Writes s1.png ... with the shapes above; returns the names in natural order.
  std::vector<std::string> write_shapes(std::size_t count) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
      names.push_back("s" + std::to_string(i + 1) + ".png");
      testing_support::write_png(dir / names.back(), kShapes[i % kShapes.size()].first,
                                 kShapes[i % kShapes.size()].second, static_cast<unsigned>(i + 1));
    }
    return names;
  }
  static std::vector<std::pair<int, int>> shapes(std::size_t from, std::size_t to) {
    std::vector<std::pair<int, int>> out;
    for (std::size_t i = from; i < to; ++i) out.push_back(kShapes[i % kShapes.size()]);
    return out;
  }
  static std::vector<std::pair<int, int>> concat(std::vector<std::pair<int, int>> a,
                                                 const std::vector<std::pair<int, int>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

TEST_F(StopZoom, StopKeepsTheRowsSoFarAndReloadRestoresEverything) {
  const auto names = write_shapes(10);
  hold_worker_at(3);
  w.start_loading_folder(dir.path());
  ASSERT_TRUE(run_until([&] { return held && rows() == 3; }));
  EXPECT_EQ(w.stop_reload_button().get_label(), "Stop Loading");

  w.on_stop_reload_clicked();
  // The click only asks; the label changes with the run's final notification.
  EXPECT_TRUE(w.stop_requested());
  EXPECT_EQ(w.stop_reload_button().get_label(), "Stop Loading");
  finish_run();

  // The file in progress was finished; nothing after it.
  EXPECT_EQ(w.filenames(), std::vector<std::string>(names.begin(), names.begin() + 4))
      << "rows: " << join_names(w.filenames());
  EXPECT_EQ(w.stop_reload_button().get_label(), "Reload Folder");
  EXPECT_TRUE(w.stop_reload_button().get_sensitive());

  for (auto& row : w.list_store()->children()) row.set_value(w.columns().col_include, false);
  w.worker_file_started() = nullptr;
  w.on_stop_reload_clicked();
  finish_run();
  EXPECT_EQ(w.filenames(), names) << "rows: " << join_names(w.filenames());
  EXPECT_EQ(w.includes(), std::vector<bool>(10, true));
}

TEST_F(StopZoom, ZoomToLargeKeepsNamesFlagsOrderAndProposedNames) {
  const auto names = write_shapes(6);
  w.load_and_wait(dir.path());
  auto rows_now = w.list_store()->children();
  (*std::next(rows_now.begin(), 1)).set_value(w.columns().col_include, false);
  (*std::next(rows_now.begin(), 4)).set_value(w.columns().col_include, false);
  w.update_preview();
  const auto includes = w.includes();
  const auto markups = w.markups();
  const auto infos_before = infos();

  w.zoom_combo().set_active(row_for(Zoom::large));  // "Large", through the combo's own signal
  EXPECT_EQ(item_width(), 450);
  const auto large = fitted(shapes(0, 6), 450);
  finish_run();

  EXPECT_EQ(w.filenames(), names);
  EXPECT_EQ(w.includes(), includes);
  EXPECT_EQ(w.markups(), markups);
  EXPECT_EQ(infos(), infos_before);
  EXPECT_EQ(thumb_sizes(), large);
}

TEST_F(StopZoom, ZoomDuringALoadEndsItAndUpdatesTheRowsPresent) {
  const auto names = write_shapes(6);
  hold_worker_at(3);
  w.start_loading_folder(dir.path());
  ASSERT_TRUE(run_until([&] { return held && rows() == 3; }));
  // The zoom's stop lets the held file finish; the update run over three rows never
  // reaches index 3, so it is not held.
  w.zoom_combo().set_active(row_for(Zoom::small));  // "Small"
  finish_run();

  // The file in progress came in afterwards at the old size; the rows present got 100.
  EXPECT_EQ(w.filenames(), std::vector<std::string>(names.begin(), names.begin() + 4))
      << "rows: " << join_names(w.filenames());
  EXPECT_EQ(thumb_sizes(), concat(fitted(shapes(0, 3), 100), fitted(shapes(3, 4), 220)))
      << describe_sizes(thumb_sizes());
  EXPECT_EQ(item_width(), 100);
}

TEST_F(StopZoom, StopDuringAZoomUpdateLeavesTheRestAtTheOldSize) {
  const auto names = write_shapes(6);
  w.load_and_wait(dir.path());
  hold_worker_at(2);

  w.zoom_combo().set_active(row_for(Zoom::large));
  ASSERT_TRUE(run_until([&] { return held.load(); }));
  w.on_stop_reload_clicked();
  finish_run();

  EXPECT_EQ(w.filenames(), names);
  EXPECT_EQ(thumb_sizes(), concat(fitted(shapes(0, 3), 450), fitted(shapes(3, 6), 220)))
      << describe_sizes(thumb_sizes());
}

TEST_F(StopZoom, ZoomWithAnEmptyListChangesNothingUntilTheNextLoad) {
  const auto names = write_shapes(4);
  w.zoom_combo().set_active(row_for(Zoom::large));
  EXPECT_EQ(item_width(), 220);
  EXPECT_FALSE(w.worker_thread().joinable());
  EXPECT_FALSE(w.loading_active());

  // A load that has not produced a row yet goes on at the size it started with.
  w.zoom_combo().set_active(row_for(Zoom::medium));
  hold_worker_at(0);
  w.start_loading_folder(dir.path());
  ASSERT_TRUE(run_until([&] { return held.load(); }));
  w.zoom_combo().set_active(row_for(Zoom::small));
  EXPECT_EQ(item_width(), 220);
  released = true;
  finish_run();
  EXPECT_EQ(thumb_sizes(), fitted(shapes(0, 4), 220));
}

TEST_F(StopZoom, NextLoadUsesTheZoomChosenWhileEmpty) {
  write_shapes(4);
  w.zoom_combo().set_active(row_for(Zoom::large));
  w.load_and_wait(dir.path());
  EXPECT_EQ(item_width(), 450);
  EXPECT_EQ(thumb_sizes(), fitted(shapes(0, 4), 450));
}

}  // namespace
