#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loading/thumbnail.h"
#include "support/window_test.h"

// A real window, a real temporary folder and the local time fixed to UTC for the info lines.
class LoadingWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    // The worker may be inside a test hook that refers to this fixture: end it first.
    w.stop_requested() = true;
    w.join_worker();
  }

  // Thumbnail sizes in row order; 0 x 0 for a row without one.
  std::vector<std::pair<int, int>> thumb_sizes() {
    std::vector<std::pair<int, int>> out;
    for (const auto& row : w.list_store()->children()) {
      const auto pixbuf = row.get_value(w.columns().col_thumbnail);
      out.emplace_back(pixbuf ? pixbuf->get_width() : 0, pixbuf ? pixbuf->get_height() : 0);
    }
    return out;
  }
  std::vector<std::string> infos() { return column_values(w.columns().col_info); }
  std::vector<std::string> paths() { return column_values(w.columns().col_path); }
  std::size_t rows() { return w.list_store()->children().size(); }
  int item_width() { return w.icon_view().property_item_width().get_value(); }

  // The sizes fit_thumbnail gives for images of the given sizes.
  static std::vector<std::pair<int, int>> fitted(const std::vector<std::pair<int, int>>& images,
                                                 int box) {
    std::vector<std::pair<int, int>> out;
    for (const auto& [width, height] : images) {
      const ThumbnailSize s = fit_thumbnail(width, height, box);
      out.emplace_back(s.width, s.height);
    }
    return out;
  }

  // Writes PNGs name0.png ... of a small size; returns their names in natural order.
  std::vector<std::string> write_pngs(const std::string& stem, int count, int width = 64,
                                      int height = 48) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
      names.push_back(stem + std::to_string(i) + ".png");
      testing_support::write_png(dir / names.back(), width, height, static_cast<unsigned>(i));
    }
    return names;
  }

  // Waits for the running worker to end, then for the window to take in its last notification.
  void finish_run() {
    w.join_worker();
    ASSERT_TRUE(testing_support::run_until([this] { return w.idle(); }));
    testing_support::drain_events();
  }

  // Makes the worker wait at file `index` of each run until a stop is requested or the test
  // sets `released` (or ten seconds pass), so a test can act while that file is in progress.
  void hold_worker_at(std::size_t index) {
    held = false;
    released = false;
    w.worker_file_started() = [this, index](std::size_t i) {
      if (i != index) return;
      held = true;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!w.stop_requested() && !released && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
  }

  testing_support::ScopedTimeZone time_zone{"UTC0"};  // the info lines' dates in UTC
  testing_support::TempDir dir;
  std::atomic<bool> held{false};
  std::atomic<bool> released{false};
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w{window};

 private:
  std::vector<std::string> column_values(const Gtk::TreeModelColumn<std::string>& column) {
    std::vector<std::string> out;
    for (const auto& row : w.list_store()->children()) out.push_back(row.get_value(column));
    return out;
  }
};

// "a, b, c" of sizes, for failure messages.
inline std::string describe_sizes(const std::vector<std::pair<int, int>>& sizes) {
  std::string out;
  for (const auto& [width, height] : sizes) {
    out += (out.empty() ? "" : ", ") + std::to_string(width) + "x" + std::to_string(height);
  }
  return out;
}
