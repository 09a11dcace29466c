// Hostile inputs through the real window's worker, one fresh process each: the time from the
// start of the load to the idle window and the peak resident memory of the process, and for
// huge images that do decode, how long a stop takes when it comes in the middle of the file.
//
//   hostile_bench all <dir>               writes the inputs, then runs each in a child process
//   hostile_bench load <folder>           one load; prints "<ms> <rows>"
//   hostile_bench stop <folder> <pieces>  a stop after the given number of pieces of the first
//                                         file; prints "<ms from stop to end of run> <rows>"
#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/renamer_window.h"
#include "support/hostile_files.h"
#include "support/test_files.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The window's private members, reached the way the window tests reach them.
struct RenamerWindowTestAccess {
  explicit RenamerWindowTestAccess(RenamerWindow& window) : w(window) {}
  RenamerWindow& w;
  void start_loading_folder(const std::string& folder) { w.start_loading_folder(folder); }
  void on_stop_reload_clicked() { w.on_stop_reload_clicked(); }
  bool loading() const { return w.loading_active; }
  int loaded() const { return w.loaded_count; }
  std::size_t rows() { return w.list_store->children().size(); }
  std::function<void(std::size_t)>& worker_file_started() { return w.worker_file_started; }
  std::function<void(std::size_t, std::size_t)>& worker_chunk_fed() { return w.worker_chunk_fed; }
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

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Input {
  const char* name;  // file name inside its own folder
  const char* what;  // for the report
  std::function<void(const std::string&)> make;
  int stop_after_pieces;  // > 0: also time a stop in the middle of this file
};

const std::vector<Input>& inputs() {
  using namespace testing_support;
  static const std::vector<Input> list = {
      {"small.png", "64x48 PNG (the baseline)", [](const std::string& p) { write_png(p, 64, 48); },
       0},
      {"fifo.png", "FIFO", [](const std::string& p) { make_fifo(p); }, 0},
      {"socket.png", "Unix socket", [](const std::string& p) { make_socket(p); }, 0},
      {"zero.png", "symlink to /dev/zero",
       [](const std::string& p) { make_symlink("/dev/zero", p); }, 0},
      {"claim.png", "PNG claiming 50000x50000",
       [](const std::string& p) { write_png_claim(p, 50000, 50000); }, 0},
      {"blank.png", "30000x30000 PNG (1-bit, real)",
       [](const std::string& p) { write_blank_png(p, 30000, 30000); }, 0},
      {"edge.png", "5700x5700 PNG (1-bit; 124 MiB decoded)",
       [](const std::string& p) { write_blank_png(p, 5700, 5700); }, 2},
      {"prog.jpg", "20000x20000 progressive JPEG",
       [](const std::string& p) { write_flat_jpeg(p, 20000, 20000, true); }, 0},
      {"prog-small.jpg", "4000x3000 progressive JPEG",
       [](const std::string& p) { write_flat_jpeg(p, 4000, 3000, true); }, 0},
      {"flat20k.jpg", "20000x20000 JPEG",
       [](const std::string& p) { write_flat_jpeg(p, 20000, 20000); }, 20},
      {"flat40k.jpg", "40000x40000 JPEG",
       [](const std::string& p) { write_flat_jpeg(p, 40000, 40000); }, 20},
      {"bomb.jpg", "8000x8000 progressive JPEG, 5000 scans",
       [](const std::string& p) { write_scan_bomb_jpeg(p, 8000, 8000, 5000); }, 2},
      {"bomb-small.jpg", "640x480 progressive JPEG, 50000 scans",
       [](const std::string& p) { write_scan_bomb_jpeg(p, 640, 480, 50000); }, 2},
  };
  return list;
}

// Runs the main loop until pred holds or the timeout passes.
bool run_until(const std::function<bool()>& pred, std::chrono::seconds timeout) {
  auto context = Glib::MainContext::get_default();
  const auto deadline = Clock::now() + timeout;
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    if (!context->iteration(false)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

int run_child(int argc, char** argv, const std::string& mode, const std::string& folder,
              int pieces) {
  int app_argc = 1;
  auto app = Gtk::Application::create(app_argc, argv, "org.quenbrell.Quenbrell.HostileBench",
                                      Gio::APPLICATION_NON_UNIQUE);
  (void)argc;
  RenamerWindow window;
  RenamerWindowTestAccess w(window);
  window.show();
  std::atomic<bool> reached{false};
  // The longest the worker went inside the file without a stop check (from the file's start
  // to its first check, between checks, and from the last check to the row's arrival).
  const auto start = Clock::now();
  auto now_us = [start] {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  };
  std::atomic<long long> last_check_us{0};
  std::atomic<long long> longest_gap_us{0};
  auto note_gap = [&] {
    const long long now = now_us();
    const long long gap = now - last_check_us.exchange(now);
    if (gap > longest_gap_us) longest_gap_us = gap;
  };
  w.worker_file_started() = [&](std::size_t) { last_check_us = now_us(); };
  w.worker_chunk_fed() = [&](std::size_t file, std::size_t check) {
    note_gap();
    if (mode == "stop" && file == 0 && static_cast<int>(check) >= pieces) reached = true;
  };
  const auto t0 = Clock::now();
  w.start_loading_folder(folder);
  if (mode == "stop") {
    if (!run_until([&] { return reached.load(); }, std::chrono::seconds(120))) return 4;
    const auto t1 = Clock::now();
    w.on_stop_reload_clicked();
    while (w.loading()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const double stop_ms = ms_since(t1);
    if (!run_until([&] { return w.idle(); }, std::chrono::seconds(120))) return 5;
    std::printf("%.1f %zu\n", stop_ms, w.rows());
    return 0;
  }
  // Each folder holds one file: the run has ended once it is counted and the window is idle.
  if (!run_until([&] { return w.loaded() == 1 && w.idle(); }, std::chrono::seconds(300))) return 5;
  const double load_ms = ms_since(t0);
  if (w.rows() > 0) note_gap();
  std::printf("%.1f %zu %.1f\n", load_ms, w.rows(), longest_gap_us / 1000.0);
  return 0;
}

// Runs this program in a child with args; returns its output and fills its peak memory.
std::string spawn(const std::vector<std::string>& args, long& peak_kib, int& status) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  if (rc == 0) {
    char buffer[256];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    peak_kib = usage.ru_maxrss;
  }
  close(out[0]);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

int run_all(const std::string& self, const fs::path& root) {
  fs::remove_all(root);
  fs::create_directories(root);
  std::printf("%-40s %9s %5s %9s %11s   %s\n", "input", "load ms", "rows", "peak MiB",
              "longest ms*", "stop in the file");
  for (const Input& input : inputs()) {
    const fs::path folder = root / fs::path(input.name).stem();
    fs::create_directories(folder);
    input.make((folder / input.name).string());
    long peak = 0;
    int status = 0;
    const std::string load = spawn({self, "load", folder.string()}, peak, status);
    std::string stop = "-";
    if (input.stop_after_pieces > 0) {
      long stop_peak = 0;
      int stop_status = 0;
      const std::string line =
          spawn({self, "stop", folder.string(), std::to_string(input.stop_after_pieces)}, stop_peak,
                stop_status);
      double ms = 0;
      std::size_t rows = 0;
      if (std::sscanf(line.c_str(), "%lf %zu", &ms, &rows) == 2)
        stop = "run ended " + std::to_string(ms).substr(0, std::to_string(ms).find('.') + 2) +
               " ms after a stop at piece " + std::to_string(input.stop_after_pieces) + ", " +
               std::to_string(rows) + " rows";
      else
        stop = "failed (status " + std::to_string(stop_status) + ")";
    }
    double ms = 0, gap = 0;
    std::size_t rows = 0;
    if (std::sscanf(load.c_str(), "%lf %zu %lf", &ms, &rows, &gap) == 3) {
      std::printf("%-40s %9.1f %5zu %9.1f %11.1f   %s\n", input.what, ms, rows, peak / 1024.0, gap,
                  stop.c_str());
    } else {
      std::printf("%-40s failed (status %d)\n", input.what, status);
    }
    std::fflush(stdout);
    fs::remove_all(folder);
  }
  std::printf(
      "* the longest stretch inside one file without a look at the stop flag, up to the "
      "row's arrival (0: the file never reached the decoder)\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "all") return run_all("/proc/self/exe", argv[2]);
  if (argc == 3 && std::string(argv[1]) == "load") return run_child(argc, argv, "load", argv[2], 0);
  if (argc == 4 && std::string(argv[1]) == "stop")
    return run_child(argc, argv, "stop", argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: %s all <dir> | load <folder> | stop <folder> <pieces>\n", argv[0]);
  return 2;
}
