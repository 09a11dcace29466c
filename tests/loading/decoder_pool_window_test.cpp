// Loads with several decoder threads: the UI sees the same run as with one decoder.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "loading_fixture.h"

namespace fs = std::filesystem;
using testing_support::join_names;
using testing_support::run_until;

namespace {

class DecoderPoolWindow : public LoadingWindow {
 protected:
  // Writes a folder of images whose decodes take very different times (some of more than a
  // million pixels, so their decoders report their stop checks), broken files among them;
  // returns the names expected in the list, in natural order.
  std::vector<std::string> write_mixed_folder(int count) {
    std::vector<std::string> expected;
    for (int i = 1; i <= count; ++i) {
      const std::string name = "img" + std::to_string(i) + (i % 5 == 0 ? ".jpg" : ".png");
      if (i % 7 == 0) {
        testing_support::write_bytes(dir / name, "not an image");
        continue;
      }
      if (i % 9 == 1) {
        testing_support::write_png(dir / name, 1300, 1000, static_cast<unsigned>(i));
      } else if (i % 5 == 0) {
        testing_support::write_jpeg(dir / name, 640, 480, static_cast<unsigned>(i));
      } else {
        testing_support::write_png(dir / name, 24 + i, 18, static_cast<unsigned>(i));
      }
      expected.push_back(name);
    }
    return expected;
  }
};

TEST_F(DecoderPoolWindow, ItemsArriveInNaturalOrderEachOnceWithAnyNumberOfDecoders) {
  const std::vector<std::string> expected = write_mixed_folder(60);
  std::mutex mutex;
  std::set<std::thread::id> decoding_threads;
  w.worker_chunk_fed() = [&](std::size_t, std::size_t) {
    std::lock_guard<std::mutex> lock(mutex);
    decoding_threads.insert(std::this_thread::get_id());
  };
  // Rows are recorded as they are inserted, so a duplicate or a late out-of-order row shows.
  std::vector<std::string> inserted;
  w.list_store()->signal_row_inserted().connect(
      [&](const Gtk::TreeModel::Path&, const Gtk::TreeModel::iterator& it) {
        inserted.push_back(it->get_value(w.columns().col_filename));
      });

  for (std::size_t decoders : {1u, 3u, 8u}) {
    SCOPED_TRACE(std::to_string(decoders) + " decoders");
    {
      std::lock_guard<std::mutex> lock(mutex);
      decoding_threads.clear();
    }
    inserted.clear();
    w.decoder_count() = decoders;
    w.load_and_wait(dir.path());
    EXPECT_EQ(w.filenames(), expected) << "rows: " << join_names(w.filenames());
    EXPECT_EQ(inserted, expected) << "inserted: " << join_names(inserted);
    EXPECT_EQ(w.loaded_count(), 60);
    std::lock_guard<std::mutex> lock(mutex);
    if (decoders == 1) {
      EXPECT_EQ(decoding_threads.size(), 1u);
    } else {
      EXPECT_GE(decoding_threads.size(), 1u);
    }
    EXPECT_EQ(decoding_threads.count(std::this_thread::get_id()), 0u);
  }
}

TEST_F(DecoderPoolWindow, AStopWithSeveralDecodersQueuesNothingAfterIt) {
  const auto names = write_pngs("s", 40);
  w.decoder_count() = 4;
  // The worker is held as it turns to file 11; the decoders meanwhile run ahead of it.
  hold_worker_at(10);
  w.start_loading_folder(dir.path());
  ASSERT_TRUE(run_until([&] { return held && rows() == 10; }));
  w.on_stop_reload_clicked();
  finish_run();

  EXPECT_EQ(w.filenames(), std::vector<std::string>(names.begin(), names.begin() + 10))
      << "rows: " << join_names(w.filenames());
  {
    std::lock_guard<std::mutex> lock(w.queue_mutex());
    EXPECT_TRUE(w.loaded_queue().empty());
  }
  // Nothing comes later either.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  run_until([&] { return std::chrono::steady_clock::now() > until; });
  EXPECT_EQ(rows(), 10u);
  EXPECT_EQ(w.stop_reload_button().get_label(), "Reload Folder");

  // The same folder loads whole again.
  w.worker_file_started() = nullptr;
  w.on_stop_reload_clicked();
  finish_run();
  EXPECT_EQ(w.filenames(), names);
}

// The window's end stops the load where it is: the decoders give up the files they are inside
// and start no more, however many files are left.
TEST(DecoderPoolWindowLifetime, ClosingTheWindowDuringALoadWithSeveralDecoders) {
  constexpr std::size_t kFiles = 40;
  constexpr std::size_t kHeldFrom = 4;  // decoders wait inside these files until the close
  testing_support::TempDir dir;
  for (std::size_t i = 0; i < kFiles; ++i)
    testing_support::write_png(dir / ("f" + std::to_string(i) + ".png"), 1300, 1000,
                               static_cast<unsigned>(i));
  auto window = std::make_unique<RenamerWindow>(testing_support::window_speed_ups());
  RenamerWindowTestAccess w(*window);
  w.decoder_count() = 8;
  std::mutex mutex;
  std::set<std::size_t> decoded;  // files whose decode got under way
  std::atomic<bool> held{false};
  // Called at each stop check inside a decode; from file kHeldFrom on, the decoder stays
  // inside its file until the window asks the load to stop.
  w.worker_chunk_fed() = [&](std::size_t i, std::size_t) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      decoded.insert(i);
    }
    if (i < kHeldFrom) return;
    held = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!w.stop_requested() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  window->show();
  w.start_loading_folder(dir.path());
  ASSERT_TRUE(run_until([&] { return held && w.list_store()->children().size() >= 2; }));
  const auto t0 = std::chrono::steady_clock::now();
  window.reset();  // stops the worker, which gives up and joins its decoders
  std::printf(
      "window closed during a load with 8 decoders in %.1f ms\n",
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  testing_support::drain_events();
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_LT(decoded.size(), kFiles) << "the window's end waited for the whole load ("
                                    << decoded.size() << " of " << kFiles << " files decoded)";
}

}  // namespace
