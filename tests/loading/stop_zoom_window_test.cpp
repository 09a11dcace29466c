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

  // Nothing is queued after the stop: the rows are those before the file it came at.
  EXPECT_EQ(w.filenames(), std::vector<std::string>(names.begin(), names.begin() + 3))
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
  // The zoom's stop ends the load before the held file is queued; the update run over three
  // rows never reaches index 3, so it is not held.
  w.zoom_combo().set_active(row_for(Zoom::small));  // "Small"
  finish_run();

  // The rows present got 100; the held file never came in.
  EXPECT_EQ(w.filenames(), std::vector<std::string>(names.begin(), names.begin() + 3))
      << "rows: " << join_names(w.filenames());
  EXPECT_EQ(thumb_sizes(), fitted(shapes(0, 3), 100)) << describe_sizes(thumb_sizes());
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

  // The update held at row 3 queues nothing after the stop: rows 1 and 2 got the new size.
  EXPECT_EQ(w.filenames(), names);
  EXPECT_EQ(thumb_sizes(), concat(fitted(shapes(0, 2), 450), fitted(shapes(2, 6), 220)))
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

namespace {

// Where a camera's stored top-left (red) and top-right (green) corners show upright.
struct CameraShot {
  int orientation;  // 0: a JPEG without EXIF
  bool sideways;
  const char* red;
  const char* green;
};

const CameraShot kCameraShots[] = {
    {0, false, "tl", "tr"}, {1, false, "tl", "tr"}, {2, false, "tr", "tl"},
    {3, false, "br", "bl"}, {4, false, "bl", "br"}, {5, true, "tl", "bl"},
    {6, true, "tr", "br"},  {7, true, "br", "tr"},  {8, true, "bl", "tl"},
};

testing_support::Mark corner_mark(const Glib::RefPtr<Gdk::Pixbuf>& image,
                                  const std::string& corner) {
  const int x = corner[1] == 'l' ? image->get_width() / 8 : image->get_width() * 7 / 8;
  const int y = corner[0] == 't' ? image->get_height() / 8 : image->get_height() * 7 / 8;
  return testing_support::mark_at(image, x, y);
}

}  // namespace

// Camera photos stored on their side show upright, and their facts line gives the upright
// size, on the first load and again after a zoom update; a PNG stays as it is.
TEST_F(StopZoom, CameraOrientationsShowUprightOnLoadAndAfterAZoomUpdate) {
  for (const CameraShot& shot : kCameraShots) {
    const std::string path = dir / ("shot" + std::to_string(shot.orientation) + ".jpg");
    testing_support::write_marked_jpeg(path, 1600, 1200);
    if (shot.orientation) testing_support::add_exif_orientation(path, shot.orientation, true);
  }
  testing_support::write_png(dir / "zz.png", 90, 30);
  w.load_and_wait(dir.path());
  ASSERT_EQ(rows(), std::size(kCameraShots) + 1);

  const auto check = [&](int box) {
    const auto sizes = thumb_sizes();
    const auto info = infos();
    auto row = w.list_store()->children().begin();
    for (std::size_t i = 0; i < std::size(kCameraShots); ++i, ++row) {
      const CameraShot& shot = kCameraShots[i];
      SCOPED_TRACE("Orientation " + std::to_string(shot.orientation) + ", box " +
                   std::to_string(box));
      const ThumbnailSize want =
          shot.sideways ? fit_thumbnail(1200, 1600, box) : fit_thumbnail(1600, 1200, box);
      EXPECT_EQ(sizes[i], std::make_pair(want.width, want.height));
      EXPECT_NE(info[i].find(shot.sideways ? " | 1200x1600 | " : " | 1600x1200 | "),
                std::string::npos)
          << info[i];
      const auto image = row->get_value(w.columns().col_thumbnail);
      ASSERT_TRUE(image);
      EXPECT_EQ(corner_mark(image, shot.red), testing_support::Mark::red);
      EXPECT_EQ(corner_mark(image, shot.green), testing_support::Mark::green);
    }
    const ThumbnailSize png = fit_thumbnail(90, 30, box);
    EXPECT_EQ(sizes.back(), std::make_pair(png.width, png.height));
    EXPECT_NE(info.back().find("PNG | 90x30 | "), std::string::npos) << info.back();
  };
  check(220);
  w.zoom_combo().set_active(row_for(Zoom::large));  // every row gets a new thumbnail
  finish_run();
  check(450);
  w.zoom_combo().set_active(row_for(Zoom::small));
  finish_run();
  check(100);
}
