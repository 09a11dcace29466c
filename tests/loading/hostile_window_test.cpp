// Hostile folders through the real window and its worker: special files, images that claim or
// hold huge sizes, a main loop that falls far behind, and a stop in the middle of one file.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "app/combo_rows.h"
#include "loading/decode_budget.h"
#include "loading_fixture.h"
#include "support/hostile_files.h"

namespace fs = std::filesystem;
using testing_support::join_names;
using testing_support::run_until;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Polls pred without running the main loop, as a UI thread busy elsewhere would.
bool wait_busy(const std::function<bool()>& pred, std::chrono::seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!pred()) {
    if (Clock::now() > deadline) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct HostileCase {
  const char* name;  // the hostile file's name, between a.png and z.png
  std::function<void(const std::string& path)> make;
  bool shown;
};

TEST_F(LoadingWindow, HostileFilesEndTheLoadAndBlockNothing) {
  const HostileCase cases[] = {
      {"m.png", [](const std::string& p) { testing_support::make_fifo(p); }, false},
      {"m.png", [](const std::string& p) { testing_support::make_socket(p); }, false},
      {"m.png", [](const std::string& p) { testing_support::make_symlink("/dev/zero", p); }, false},
      {"m.png", [](const std::string& p) { testing_support::write_png_claim(p, 50000, 50000); },
       false},
      {"m.png", [](const std::string& p) { testing_support::write_blank_png(p, 30000, 30000); },
       false},
      {"m.jpg",
       [](const std::string& p) { testing_support::write_flat_jpeg(p, 20000, 20000, true); },
       false},
      {"m.jpg", [](const std::string& p) { testing_support::write_flat_jpeg(p, 20000, 20000); },
       true},
  };
  const char* kinds[] = {"FIFO",
                         "socket",
                         "link to /dev/zero",
                         "PNG claiming 50000x50000",
                         "30000x30000 PNG",
                         "20000x20000 progressive JPEG",
                         "20000x20000 JPEG"};
  int n = 0;
  for (const HostileCase& c : cases) {
    const char* kind = kinds[n++];
    SCOPED_TRACE(kind);
    const std::string folder = dir / ("case" + std::to_string(n));
    fs::create_directory(folder);
    testing_support::write_png(folder + "/a.png", 40, 30, 1);
    c.make(folder + "/" + c.name);
    testing_support::write_png(folder + "/z.png", 30, 40, 2);

    const auto t0 = Clock::now();
    w.load_and_wait(folder);
    const double load_ms = ms_since(t0);
    const std::vector<std::string> expected =
        c.shown ? std::vector<std::string>{"a.png", c.name, "z.png"}
                : std::vector<std::string>{"a.png", "z.png"};
    EXPECT_EQ(w.filenames(), expected) << "rows: " << join_names(w.filenames());
    EXPECT_EQ(w.loaded_count(), 3);

    // Nothing left blocked: a zoom change joins the worker and starts an update run.
    const auto t1 = Clock::now();
    w.zoom_combo().set_active(n % 2 == 0 ? 1 : 2);
    const double zoom_ms = ms_since(t1);
    w.wait_for_load();
    EXPECT_EQ(w.filenames(), expected);
    std::printf("%-30s %s, load %.0f ms, zoom change returned in %.1f ms\n", kind,
                c.shown ? "shown" : "skipped", load_ms, zoom_ms);
  }
}

TEST_F(LoadingWindow, BusyMainLoopWhileThousandsArriveThenZoom) {
  // More items than the dispatcher's pipe holds wake-ups.
  constexpr int kFiles = 5200;
  std::vector<std::string> names;
  for (int i = 1; i <= kFiles; ++i) {
    names.push_back("t" + std::to_string(i) + ".png");
    testing_support::write_png(dir / names.back(), 8, 6, static_cast<unsigned>(i));
  }
  window.show();
  w.start_loading_folder(dir.path());
  ASSERT_TRUE(run_until([&] { return rows() >= 1; }));

  // The main loop is held while the worker goes through every file.
  ASSERT_TRUE(wait_busy([&] { return !w.loading_active(); }, std::chrono::seconds(300)))
      << "the worker did not finish while the main loop was busy (" << w.loaded_count() << " of "
      << kFiles << " files)";
  EXPECT_EQ(w.loaded_count(), kFiles);

  const auto t0 = Clock::now();
  w.zoom_combo().set_active(row_for(Zoom::large));  // joins the worker before the update run starts
  std::printf("zoom change after %d queued items returned in %.1f ms\n", kFiles, ms_since(t0));
  w.wait_for_load();

  std::vector<std::string> listed = w.filenames();
  ASSERT_EQ(listed.size(), names.size());
  std::sort(listed.begin(), listed.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(listed, names);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), names.size());
  std::printf("%u notifications for %d items\n", w.worker_notification_count(), kFiles);
}

TEST_F(LoadingWindow, StopIsHonouredInsideAHugeDecode) {
  testing_support::write_flat_jpeg(dir / "huge.jpg", 20000, 20000);
  testing_support::write_png(dir / "later.png", 40, 30);
  const std::uintmax_t pieces =
      (fs::file_size(dir / "huge.jpg") + kDecodeChunkBytes - 1) / kDecodeChunkBytes;

  // The decoder of huge.jpg waits at its third stop check inside it until the stop comes.
  std::atomic<std::size_t> last_check{0};
  std::atomic<std::size_t> last_file{0};
  w.worker_chunk_fed() = [&](std::size_t file, std::size_t check) {
    last_file = file;
    last_check = check;
    if (check != 3) return;
    held = true;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!w.stop_requested() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  };
  w.start_loading_folder(dir.path());
  ASSERT_TRUE(wait_busy([&] { return held.load(); }, std::chrono::seconds(60)));

  const auto t0 = Clock::now();
  w.on_stop_reload_clicked();
  ASSERT_TRUE(wait_busy([&] { return !w.loading_active(); }, std::chrono::seconds(60)));
  std::printf(
      "stop inside huge.jpg: the run ended %.1f ms after the click, after %zu of %ju "
      "pieces\n",
      ms_since(t0), last_check.load(), pieces);
  finish_run();

  // Given up inside the file, at one of the first checks after the stop reached its decoder:
  // far fewer pieces fed than the file has. The worker saw the stop while it waited for
  // huge.jpg, so nothing was counted or queued.
  EXPECT_EQ(last_file, 0u);
  EXPECT_GE(last_check, 3u);
  EXPECT_LT(last_check, pieces);
  EXPECT_GT(pieces, 100u);
  EXPECT_TRUE(w.filenames().empty()) << join_names(w.filenames());
  EXPECT_EQ(w.loaded_count(), 0);
  EXPECT_EQ(w.stop_reload_button().get_label(), "Reload Folder");
}

// A progressive JPEG of 8000 x 8000 grey pixels with 5,000 scans, half a megabyte: without a
// bound on its work the decoder makes 5,000 passes over a million blocks (minutes of one core).
constexpr int kBombScans = 5000;
void write_bomb(const std::string& path) {
  testing_support::write_scan_bomb_jpeg(path, 8000, 8000, kBombScans);
}

TEST_F(LoadingWindow, AScanBombIsSkippedWithinItsBudgetAndTheRestLists) {
  testing_support::write_png(dir / "a.png", 40, 30, 1);
  write_bomb(dir / "m.jpg");
  testing_support::write_png(dir / "z.png", 30, 40, 2);
  ASSERT_LT(fs::file_size(dir / "m.jpg"), 1024u * 1024);
  JpegFrame frame;
  frame.found = true;
  frame.width = frame.height = 8000;
  frame.components = 1;
  frame.h_sampling[0] = frame.v_sampling[0] = 1;
  const std::uint64_t allowed = jpeg_scans_within_budget(jpeg_frame_blocks(frame));
  ASSERT_GT(static_cast<std::uint64_t>(kBombScans), 100 * allowed);

  // What the whole budget costs on this machine now: the same picture with just the scans it
  // allows, decoded whole. The folder around the bomb must load within a bound made of that,
  // generous for a busy machine, yet far below the bomb's unbounded work (over 100 times more).
  const std::string full = dir / "full.jpg";  // removed again before the load
  testing_support::write_scan_bomb_jpeg(full, 8000, 8000, static_cast<int>(allowed));
  const auto t_budget = Clock::now();
  EXPECT_TRUE(load_thumbnail(full, 220).image);
  const double budget_ms = ms_since(t_budget);
  fs::remove(full);
  const auto bound = std::chrono::milliseconds(static_cast<long long>(10 * budget_ms) + 30000);

  const auto t0 = Clock::now();
  w.start_loading_folder(dir.path());
  // Every file counted and the worker done (the count starts from 0 in this window).
  const bool ended = run_until([&] { return w.loaded_count() == 3 && !w.loading_active(); }, bound);
  const double load_ms = ms_since(t0);
  if (!ended) w.on_stop_reload_clicked();
  finish_run();
  EXPECT_TRUE(ended) << "the load went on beyond " << bound.count() << " ms";
  EXPECT_EQ(w.filenames(), (std::vector<std::string>{"a.png", "z.png"}))
      << join_names(w.filenames());
  EXPECT_EQ(w.loaded_count(), 3);
  std::printf("a folder around a %d-scan bomb loaded in %.0f ms (the whole budget: %.0f ms)\n",
              kBombScans, load_ms, budget_ms);
}

TEST_F(LoadingWindow, AScanBombShowsTheLoadAndStops) {
  write_bomb(dir / "a.jpg");
  testing_support::write_png(dir / "z.png", 30, 40, 2);
  // The decoder of the bomb waits at its third stop check inside it until the stop comes.
  std::atomic<std::size_t> last_check{0};
  w.worker_chunk_fed() = [&](std::size_t file, std::size_t check) {
    if (file != 0) return;
    last_check = check;
    if (check != 3) return;
    held = true;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!w.stop_requested() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  };
  window.show();
  w.start_loading_folder(dir.path());
  ASSERT_TRUE(run_until([&] { return held.load(); }));
  // Inside the first file, before any item: the load shows, and it can be stopped.
  EXPECT_TRUE(w.progress_bar().get_visible());
  EXPECT_EQ(w.stop_reload_button().get_label(), "Stop Loading");
  EXPECT_TRUE(w.stop_reload_button().get_sensitive());
  EXPECT_TRUE(w.filenames().empty());

  const auto t0 = Clock::now();
  w.stop_reload_button().clicked();
  ASSERT_TRUE(run_until([&] { return !w.loading_active(); }));
  std::printf("stop inside the bomb: the run ended %.1f ms after the click, at check %zu\n",
              ms_since(t0), last_check.load());
  finish_run();
  EXPECT_GE(last_check, 3u);
  EXPECT_TRUE(w.filenames().empty()) << join_names(w.filenames());
  EXPECT_EQ(w.stop_reload_button().get_label(), "Reload Folder");
  EXPECT_FALSE(w.progress_bar().get_visible());
}

TEST_F(LoadingWindow, MoreBigImagesThanTheBudgetHoldsAtOnceAllLoad) {
  // Each decode takes more than half the budget: they run one after another, each waiting for
  // the one before to give its share back.
  constexpr int kSide = 4200;
  ASSERT_GT(2ull * kSide * kSide * 4, kDecodeBudgetBytes);
  ASSERT_LE(1ull * kSide * kSide * 4, kDecodeBudgetBytes);
  std::vector<std::string> names;
  for (int i = 1; i <= 4; ++i) {
    names.push_back("big" + std::to_string(i) + ".png");
    testing_support::write_blank_png(dir / names.back(), kSide, kSide);
  }
  w.decoder_count() = 4;
  w.start_loading_folder(dir.path());
  const bool ended = run_until([&] { return w.loaded_count() == 4 && !w.loading_active(); },
                               std::chrono::seconds(120));
  if (!ended) w.on_stop_reload_clicked();
  finish_run();
  EXPECT_TRUE(ended) << "the load stalled after " << w.loaded_count() << " of 4 files";
  EXPECT_EQ(w.filenames(), names) << join_names(w.filenames());
}

// The resident memory the process has held at most since the last reset, in bytes; the reset
// starts the count from what it holds now. -1 when the kernel offers neither.
long long peak_resident_bytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long long kib = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %lld kB", &kib) == 1) break;
  std::fclose(status);
  return kib < 0 ? -1 : kib * 1024;
}
bool reset_peak_resident() {
  std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
  if (!clear) return false;
  const bool done = std::fputs("5", clear) >= 0;
  return std::fclose(clear) == 0 && done;
}

TEST_F(LoadingWindow, BigImagesAreDecodedOneAtATimeWhenTwoWouldExceedTheBudget) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer keeps freed memory in quarantine: the peak says nothing here";
#endif
  // Each decode reserves more than half the budget: with four decoders they still run one at a
  // time, so the process never holds two of their pixel buffers at once.
  constexpr int kSide = 4200;
  constexpr long long kPixelBuffer = 1ll * kSide * kSide * 3;  // what the PNG loader allocates
  ASSERT_GT(2ull * kSide * kSide * 4, kDecodeBudgetBytes);
  std::vector<std::string> names;
  for (int i = 1; i <= 4; ++i) {
    names.push_back("big" + std::to_string(i) + ".png");
    testing_support::write_blank_png(dir / names.back(), kSide, kSide);
  }
  w.decoder_count() = 4;
  w.load_and_wait(dir.path());  // the window, its fonts and caches settle in
  ASSERT_EQ(w.filenames(), names);
  if (!reset_peak_resident()) GTEST_SKIP() << "the peak resident memory cannot be reset";
  const long long before = peak_resident_bytes();
  w.load_and_wait(dir.path());
  const long long grew = peak_resident_bytes() - before;
  std::printf(
      "peak memory of a load of four %dx%d PNGs: %.1f MB above the start, %.1f MB a buffer\n",
      kSide, kSide, grew / 1e6, kPixelBuffer / 1e6);
  EXPECT_EQ(w.filenames(), names);
  EXPECT_LT(grew, kPixelBuffer * 3 / 2) << "two decodes held their buffers at once";
}

}  // namespace
