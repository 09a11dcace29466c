// Loads generated folders through the real RenamerWindow and reports, per folder: images per
// second from the start of the load to the idle window, the longest main-loop stall during the
// load, the time from an include toggle to the next drawn frame, and the peak resident memory.
// A bare single-threaded decode of the same files at one eighth scale is timed as the floor.
//
//   load_bench all <cache-dir>       generates the folders once, times the floors, and runs
//                                    each folder's load in a fresh process (needs a display)
//   load_bench window <folder>       one load, one result line (needs a display)
#include <gdkmm/pixbufloader.h>
#include <gdkmm/wrap_init.h>
#include <glibmm/init.h>
#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/renamer_window.h"
#include "support/test_files.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The window's private members, reached the way the window tests reach them.
struct RenamerWindowTestAccess {
  explicit RenamerWindowTestAccess(RenamerWindow& window) : w(window) {}
  RenamerWindow& w;

  void start_loading_folder(const std::string& folder) { w.start_loading_folder(folder); }
  void on_cell_toggled(const Glib::ustring& path) { w.on_cell_toggled(path); }
  Gtk::IconView& icon_view() { return w.icon_view; }
  std::size_t rows() { return w.list_store->children().size(); }
  unsigned notifications() const { return w.worker_notification_count; }
  // No run, nothing queued, and the intake has shown the idle state.
  bool idle() {
    if (w.loading_active || w.total_count != 0) return false;
    {
      std::lock_guard<std::mutex> lock(w.queue_mutex);
      if (!w.loaded_queue.empty()) return false;
    }
    return w.stop_reload_button.get_label() == "Reload Folder" && !w.progress_bar.get_visible();
  }
};

namespace {

struct FolderKind {
  const char* name;
  int count;
  int width;
  int height;
  bool jpeg;
};

const FolderKind kFolders[] = {
    {"jpeg-4000x3000-200", 200, 4000, 3000, true},
    {"jpeg-1920x1080-1000", 1000, 1920, 1080, true},
    {"png-320x240-500", 500, 320, 240, false},
    {"png-320x240-5000", 5000, 320, 240, false},
};

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Writes the folder's files on all cores, once: a marker file says the folder is complete.
void generate(const fs::path& dir, const FolderKind& kind) {
  const fs::path marker = dir / ".complete";
  if (fs::exists(marker)) return;
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::fprintf(stderr, "generating %s ...\n", kind.name);
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  const unsigned n_threads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned t = 0; t < n_threads; ++t) {
    threads.emplace_back([&] {
      for (int i = next++; i < kind.count; i = next++) {
        char name[64];
        std::snprintf(name, sizeof name, "photo_%05d.%s", i + 1, kind.jpeg ? "jpg" : "png");
        const std::string path = (dir / name).string();
        if (kind.jpeg)
          testing_support::write_jpeg(path, kind.width, kind.height, static_cast<unsigned>(i + 1),
                                      90);
        else
          testing_support::write_png(path, kind.width, kind.height, static_cast<unsigned>(i + 1));
      }
    });
  }
  for (auto& t : threads) t.join();
  std::ofstream(marker) << "ok\n";
}

// Decodes every file of the folder on one thread, JPEGs at one eighth scale (what the window's
// worker asks the decoder for at the default zoom), PNGs in full. Returns images per second.
double floor_rate(const fs::path& dir, const FolderKind& kind) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string()[0] != '.') files.push_back(e.path());
  std::vector<unsigned char> buffer(64 * 1024);
  const auto t0 = Clock::now();
  for (const auto& f : files) {
    auto loader = Gdk::PixbufLoader::create();
    if (kind.jpeg)
      loader->signal_size_prepared().connect(
          [&loader](int w, int h) { loader->set_size(std::max(1, w / 8), std::max(1, h / 8)); });
    std::ifstream in(f, std::ios::binary);
    while (in) {
      in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
      if (in.gcount() > 0) loader->write(buffer.data(), static_cast<gsize>(in.gcount()));
    }
    loader->close();
    if (!loader->get_pixbuf()) std::exit(3);
  }
  return static_cast<double>(files.size()) / (ms_since(t0) / 1000.0);
}

long vm_hwm_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// One load of folder in a shown window; prints one line of results.
int run_window(int argc, char** argv, const std::string& folder) {
  int app_argc = 1;
  auto app = Gtk::Application::create(app_argc, argv, "org.quenbrell.Quenbrell.LoadBench",
                                      Gio::APPLICATION_NON_UNIQUE);
  (void)argc;
  auto context = Glib::MainContext::get_default();
  RenamerWindow window;
  RenamerWindowTestAccess w(window);
  window.show();

  int draws = 0;
  Clock::time_point last_draw;
  w.icon_view().signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        ++draws;
        last_draw = Clock::now();
        return false;
      },
      true);

  // Runs the loop until quiet_ms have passed with nothing drawn.
  const auto settle = [&](double quiet_ms) {
    const auto t = Clock::now();
    while (ms_since(std::max(t, last_draw)) < quiet_ms)
      if (!context->iteration(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  while (!window.get_mapped()) context->iteration(true);
  settle(300);

  // A 1 ms timeout on the main loop: the gap between its runs is how long the loop was held.
  double longest_stall = 0;
  bool measuring = false;
  Clock::time_point last_tick = Clock::now();
  auto ticker = Glib::signal_timeout().connect(
      [&] {
        const auto now = Clock::now();
        if (measuring)
          longest_stall = std::max(
              longest_stall, std::chrono::duration<double, std::milli>(now - last_tick).count());
        last_tick = now;
        return true;
      },
      1);

  const unsigned notes_before = w.notifications();
  const auto t0 = Clock::now();
  last_tick = t0;
  measuring = true;
  w.start_loading_folder(folder);
  while (!(w.notifications() > notes_before && w.idle())) context->iteration(true);
  const double load_ms = ms_since(t0);
  // The last rows are drawn with the frame after the final notification, if it changed any.
  settle(300);
  measuring = false;
  const double drawn_ms = std::chrono::duration<double, std::milli>(last_draw - t0).count();

  // Unticking the first row renumbers every later row: the heaviest toggle there is.
  std::vector<double> toggles;
  std::vector<double> passes;
  for (int i = 0; i < 5; ++i) {
    const int before = draws;
    const auto t = Clock::now();
    w.on_cell_toggled("0");
    passes.push_back(ms_since(t));
    while (draws == before) context->iteration(true);
    toggles.push_back(std::chrono::duration<double, std::milli>(last_draw - t).count());
    settle(100);
  }
  ticker.disconnect();
  std::sort(toggles.begin(), toggles.end());
  std::sort(passes.begin(), passes.end());

  const std::size_t rows = w.rows();
  std::printf(
      "%-22s rows %5zu  to idle %8.1f ms  drawn %8.1f ms  %7.1f img/s  stall max %6.1f ms"
      "  toggle median %6.1f ms max %6.1f ms (its preview pass %5.1f ms)  VmHWM %6.1f MiB\n",
      fs::path(folder).filename().c_str(), rows, load_ms, drawn_ms,
      static_cast<double>(rows) / (load_ms / 1000.0), longest_stall, toggles[2], toggles.back(),
      passes[2], static_cast<double>(vm_hwm_kib()) / 1024.0);
  std::fflush(stdout);
  return 0;
}

int run_all(const char* self, const fs::path& cache) {
  for (const auto& kind : kFolders) generate(cache / kind.name, kind);
  std::printf("decode floor, one thread (JPEG at 1/8 scale, PNG in full):\n");
  for (const auto& kind : kFolders)
    std::printf("%-22s %8.1f img/s\n", kind.name, floor_rate(cache / kind.name, kind));
  std::printf("window loads, each in a fresh process:\n");
  std::fflush(stdout);
  int status_all = 0;
  for (const auto& kind : kFolders) {
    const std::string folder = (cache / kind.name).string();
    char* args[] = {const_cast<char*>(self), const_cast<char*>("window"),
                    const_cast<char*>(folder.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, environ) != 0) return 1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) status_all = 1;
  }
  return status_all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "all") {
    Glib::init();
    Gdk::wrap_init();
    return run_all(argv[0], argv[2]);
  }
  if (argc == 3 && std::string(argv[1]) == "window") return run_window(argc, argv, argv[2]);
  std::fprintf(stderr, "usage: %s all <cache-dir> | window <folder>\n", argv[0]);
  return 2;
}
