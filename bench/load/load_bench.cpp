// Loads generated folders through the real RenamerWindow and reports, per folder: the time
// from the start of the load to the idle window, the longest main-loop stall during the load,
// the time from an include toggle to the next drawn frame (first, middle and last item), what
// one full relayout costs per item, and the peak resident memory per row beside the bytes of
// its thumbnail. The 5,000-image folder also runs with the accessibility bridge loaded, once
// with nobody listening and once with an AT-SPI client registered for every object event. A
// bare single-threaded decode of the same files (JPEGs at one eighth scale) is timed as the floor;
// the two camera folders also load with 1, 2, 4 and 8 decoder threads beside the default (one
// per core), each with its speed-up over the floor.
//
//   load_bench all <cache-dir> [run ...]   generates the folders once, times the floors and runs
//                                          each load in a fresh process (needs a display and,
//                                          for the runs with the bridge, a D-Bus session); names
//                                          of runs, as printed, pick some of them
//   load_bench window <folder> <label>     one load, one block of results (needs a display)
#include <gdkmm/pixbufloader.h>
#include <gdkmm/wrap_init.h>
#include <glibmm/init.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/renamer_window.h"
#include "loading/decoder_pool.h"
#include "support/test_files.h"
#include "support/window_test.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The processor time the calling thread has used: unlike the clock, it does not count the
// time the thread waited for the processor on a busy machine.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The processor time of the calling thread, or of the whole process with every thread it has
// had (ended ones included), in milliseconds.
double rusage_ms(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The pixel bytes of every row's thumbnail.
std::size_t thumbnail_bytes(RenamerWindowTestAccess& w) {
  std::size_t bytes = 0;
  for (const auto& row : w.list_store()->children()) {
    const Glib::RefPtr<Gdk::Pixbuf> image = row.get_value(w.columns().col_thumbnail);
    if (image) bytes += image->get_byte_length();
  }
  return bytes;
}

}  // namespace

namespace {

struct FolderKind {
  const char* name;
  int count;
  int width;
  int height;
  bool jpeg;
};

const FolderKind kFolders[] = {
    {"jpeg-4000x3000-200", 200, 4000, 3000, true}, {"jpeg-1920x1080-1000", 1000, 1920, 1080, true},
    {"png-320x240-500", 500, 320, 240, false},     {"png-320x240-5000", 5000, 320, 240, false},
    {"png-320x240-20000", 20000, 320, 240, false},
};

// The one-minute load average, for the record: the machine may be shared.
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string first;
  in >> first;
  return first;
}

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

// Decodes every file of the folder, JPEGs at one eighth scale (what the window's worker asks
// the decoder for at the default zoom), PNGs in full, on threads threads (each takes the next
// file), at the priority of the caller. Returns images per second.
double floor_rate(const fs::path& dir, const FolderKind& kind, std::size_t threads = 1) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string()[0] != '.') files.push_back(e.path());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto decode = [&] {
    std::vector<unsigned char> buffer(64 * 1024);
    for (std::size_t i = next++; i < files.size(); i = next++) {
      auto loader = Gdk::PixbufLoader::create();
      if (kind.jpeg)
        loader->signal_size_prepared().connect(
            [&loader](int w, int h) { loader->set_size(std::max(1, w / 8), std::max(1, h / 8)); });
      std::ifstream in(files[i], std::ios::binary);
      while (in) {
        in.read(reinterpret_cast<char*>(buffer.data()),
                static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0) loader->write(buffer.data(), static_cast<gsize>(in.gcount()));
      }
      loader->close();
      if (!loader->get_pixbuf()) failed = true;
    }
  };
  const auto t0 = Clock::now();
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(decode);
  decode();
  for (auto& t : pool) t.join();
  if (failed) std::exit(3);
  return static_cast<double>(files.size()) / (ms_since(t0) / 1000.0);
}

long proc_status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n);
  return -1;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double largest(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// One load of folder in a shown window; prints one block of results under label.
int run_window(char** argv, const std::string& folder, const std::string& label,
               std::size_t decoders, double floor_ms) {
  int app_argc = 1;
  auto app = Gtk::Application::create(app_argc, argv, "org.quenbrell.Quenbrell.LoadBench",
                                      Gio::APPLICATION_NON_UNIQUE);
  auto context = Glib::MainContext::get_default();
  RenamerWindow window;
  RenamerWindowTestAccess w(window);
  w.decoder_count() = decoders;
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
  // Runs the loop until the icon view has been drawn since before; the milliseconds from t.
  const auto until_drawn = [&](int before, Clock::time_point t) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (draws == before && Clock::now() < deadline)
      if (!context->iteration(false)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (draws == before) {
      std::fprintf(stderr, "%s: no frame drawn within 60 s\n", label.c_str());
      std::exit(4);
    }
    return std::chrono::duration<double, std::milli>(last_draw - t).count();
  };
  while (!window.get_mapped()) context->iteration(true);
  settle(300);
  const long rss_before_kib = proc_status_kib("VmRSS:");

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

  const unsigned notes_before = w.worker_notification_count();
  const double ui_cpu0 = rusage_ms(RUSAGE_THREAD);
  const double all_cpu0 = rusage_ms(RUSAGE_SELF);
  const auto t0 = Clock::now();
  last_tick = t0;
  measuring = true;
  w.start_loading_folder(folder);
  // The worker's end (every file decoded and queued) is seen at the next turn of the loop, or
  // within a millisecond, the ticker's period.
  double worker_ms = -1;
  bool worker_seen = false;
  while (!(w.worker_notification_count() > notes_before && w.idle())) {
    context->iteration(true);
    // The worker marks its run active once it has started, and inactive at its end.
    if (!worker_seen) worker_seen = w.loading_active() || w.loaded_count() > 0;
    if (worker_seen && worker_ms < 0 && !w.loading_active()) worker_ms = ms_since(t0);
  }
  const double load_ms = ms_since(t0);
  const double ui_cpu_ms = rusage_ms(RUSAGE_THREAD) - ui_cpu0;
  const double others_cpu_ms = rusage_ms(RUSAGE_SELF) - all_cpu0 - ui_cpu_ms;
  // The last rows are drawn with the frame after the final notification, if it changed any.
  settle(300);
  measuring = false;
  ticker.disconnect();
  const double drawn_ms = std::chrono::duration<double, std::milli>(last_draw - t0).count();
  const std::size_t rows = w.list_store()->children().size();
  if (rows == 0) return 5;

  // Toggles where a user would click them: the item is scrolled into the middle of the view
  // first. Unticking the first row renumbers every later row; the last renumbers only itself.
  struct Place {
    const char* name;
    std::size_t row;
    std::vector<double> redraws;
  };
  Place places[] = {{"first", 0, {}}, {"middle", rows / 2, {}}, {"last", rows - 1, {}}};
  std::vector<double> toggles;
  std::vector<double> passes;
  for (Place& place : places) {
    const Gtk::TreePath path(std::to_string(place.row));
    w.icon_view().scroll_to_path(path, true, 0.5, 0.0);
    settle(200);
    for (int i = 0; i < 4; ++i) {
      const int before = draws;
      const auto t = Clock::now();
      w.on_cell_toggled(std::to_string(place.row));
      passes.push_back(ms_since(t));
      place.redraws.push_back(until_drawn(before, t));
      toggles.push_back(place.redraws.back());
      settle(100);
    }
  }

  // A full relayout (every item measured and placed again, as after any row change that
  // reaches the view) against a plain redraw of the same view.
  std::vector<double> redraw_only;
  std::vector<double> relayout;
  std::vector<double> redraw_cpu;
  std::vector<double> relayout_cpu;
  GtkTreeModel* model = GTK_TREE_MODEL(w.list_store()->gobj());
  // Seven rounds: a relayout is short enough for a busy machine to make single rounds vary.
  for (int i = 0; i < 7; ++i) {
    int before = draws;
    auto t = Clock::now();
    double cpu = thread_cpu_ms();
    w.icon_view().queue_draw();
    redraw_only.push_back(until_drawn(before, t));
    redraw_cpu.push_back(thread_cpu_ms() - cpu);
    settle(100);
    before = draws;
    t = Clock::now();
    cpu = thread_cpu_ms();
    GtkTreeIter iter;
    GtkTreePath* first = gtk_tree_path_new_first();
    if (gtk_tree_model_get_iter(model, &iter, first))
      gtk_tree_model_row_changed(model, first, &iter);
    gtk_tree_path_free(first);
    relayout.push_back(until_drawn(before, t));
    relayout_cpu.push_back(thread_cpu_ms() - cpu);
    settle(100);
  }
  const double relayout_us_per_item =
      std::max(0.0, median(relayout) - median(redraw_only)) * 1000.0 / static_cast<double>(rows);
  const double relayout_cpu_us_per_item =
      std::max(0.0, median(relayout_cpu) - median(redraw_cpu)) * 1000.0 / static_cast<double>(rows);

  const double thumb_bytes = static_cast<double>(thumbnail_bytes(w)) / static_cast<double>(rows);
  const long hwm_kib = proc_status_kib("VmHWM:");
  const double per_row =
      static_cast<double>(hwm_kib - rss_before_kib) * 1024.0 / static_cast<double>(rows);

  std::printf("%s\n", label.c_str());
  std::printf(
      "  rows %zu  to idle %.1f ms (last drawn %.1f ms, %.1f img/s)  longest stall %.1f ms  "
      "UI thread's processor time %.1f ms\n",
      rows, load_ms, drawn_ms, static_cast<double>(rows) / (load_ms / 1000.0), longest_stall,
      ui_cpu_ms);
  std::printf(
      "  toggle redraw median %.1f ms max %.1f ms over %zu (median/max: first %.1f/%.1f, "
      "middle %.1f/%.1f, last %.1f/%.1f; preview pass median %.1f ms)\n",
      median(toggles), largest(toggles), toggles.size(), median(places[0].redraws),
      largest(places[0].redraws), median(places[1].redraws), largest(places[1].redraws),
      median(places[2].redraws), largest(places[2].redraws), median(passes));
  if (floor_ms > 0)
    std::printf(
        "  %zu decoders: %.2fx the single-thread floor's speed (floor %.0f ms, load %.0f ms; "
        "load average %s)\n",
        decoders_to_use(decoders), floor_ms / load_ms, floor_ms, load_ms, load_average().c_str());
  // Where the time went: the worker's end against the idle window is the UI thread's tail; its
  // processor time against the load's is how busy it was; the other threads' (decoders, worker)
  // per row against the floor's per image is what the decodes cost beside one another.
  std::printf(
      "  worker ended at %.0f ms; UI thread busy %.0f%% of the load; other threads %.2f ms of "
      "processor time per row\n",
      worker_ms, 100.0 * ui_cpu_ms / load_ms, others_cpu_ms / static_cast<double>(rows));
  std::printf(
      "  relayout %.1f us per item (full relayout %.1f ms, redraw alone %.1f ms; UI thread's "
      "processor time %.1f us per item)\n",
      relayout_us_per_item, median(relayout), median(redraw_only), relayout_cpu_us_per_item);
  std::printf(
      "  peak memory %.1f MiB (%.1f MiB before the load); %.1f KiB per row against "
      "%.1f KiB of thumbnail\n",
      static_cast<double>(hwm_kib) / 1024.0, static_cast<double>(rss_before_kib) / 1024.0,
      per_row / 1024.0, thumb_bytes / 1024.0);
  std::fflush(stdout);
  return 0;
}

// Runs one window load in a fresh process; with_bridge loads the accessibility bridge.
bool spawn_window(const char* self, const std::string& folder, const std::string& label,
                  bool with_bridge, std::size_t decoders = 0, double floor_ms = 0) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "NO_AT_BRIDGE=", 13) != 0) env_strings.emplace_back(*e);
  if (!with_bridge) env_strings.emplace_back("NO_AT_BRIDGE=1");
  std::vector<char*> env;
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  const std::string decoders_arg = std::to_string(decoders);
  const std::string floor_arg = std::to_string(floor_ms);
  char* args[] = {const_cast<char*>(self),
                  const_cast<char*>("window"),
                  const_cast<char*>(folder.c_str()),
                  const_cast<char*>(label.c_str()),
                  const_cast<char*>(decoders_arg.c_str()),
                  const_cast<char*>(floor_arg.c_str()),
                  nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, env.data()) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An AT-SPI client registered for every object event, for as long as it lives.
class Listener {
 public:
  Listener() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char* args[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(LISTENER_SCRIPT),
                    nullptr};
    if (posix_spawn(&pid, args[0], &actions, nullptr, args, environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out = fdopen(fds[0], "r");
    char line[128] = {};
    ready = pid > 0 && out && std::fgets(line, sizeof line, out) &&
            std::string(line).rfind("ready", 0) == 0;
  }
  ~Listener() { stop(); }
  // Ends the client; its count of events received, or -1. The children-changed:add events
  // among them go to added, and those that named an index beyond the first ten again to
  // repeated.
  long stop(long* added = nullptr, long* repeated = nullptr) {
    long events = -1;
    long adds = -1;
    long again = -1;
    if (pid > 0) {
      kill(pid, SIGTERM);
      char line[128] = {};
      if (out && std::fgets(line, sizeof line, out))
        std::sscanf(line, "events %ld added %ld repeated %ld", &events, &adds, &again);
      int status = 0;
      waitpid(pid, &status, 0);
      pid = 0;
    }
    if (out) std::fclose(out);
    out = nullptr;
    if (added) *added = adds;
    if (repeated) *repeated = again;
    return events;
  }
  bool ready = false;

 private:
  pid_t pid = 0;
  FILE* out = nullptr;
};

// A window load of one folder, with or without assistive technology listening.
struct Run {
  const FolderKind* kind;
  const char* how;           // "", "bridge" (loaded, nobody listening) or "listener"
  std::size_t decoders = 0;  // decoder threads, 0 for one per core
  std::string label() const {
    return std::string(kind->name) + (*how ? std::string(" with ") + how : "") +
           (decoders > 0 ? " with " + std::to_string(decoders) + " decoders" : "");
  }
};

int run_all(const char* self, const fs::path& cache, const std::vector<std::string>& only) {
  std::vector<Run> runs;
  for (const auto& kind : kFolders) runs.push_back({&kind, ""});
  // The camera folders with other decoder counts, beside the default above.
  for (const FolderKind* kind : {&kFolders[0], &kFolders[1]})
    for (std::size_t decoders : {1u, 2u, 4u, 8u}) runs.push_back({kind, "", decoders});
  runs.push_back({&kFolders[3], "bridge"});
  runs.push_back({&kFolders[3], "listener"});
  if (!only.empty())
    runs.erase(std::remove_if(runs.begin(), runs.end(),
                              [&](const Run& r) {
                                return std::find(only.begin(), only.end(), r.label()) == only.end();
                              }),
               runs.end());
  for (const auto& run : runs) generate(cache / run.kind->name, *run.kind);
  // The floor is timed for every folder run, so each run can report its speed-up.
  std::vector<double> floor_ms(std::size(kFolders), 0.0);
  std::printf("decode floor, one thread (JPEG at 1/8 scale, PNG in full):\n");
  for (std::size_t k = 0; k < std::size(kFolders); ++k) {
    const bool used =
        std::any_of(runs.begin(), runs.end(), [&](const Run& r) { return r.kind == &kFolders[k]; });
    if (!used) continue;
    const double rate = floor_rate(cache / kFolders[k].name, kFolders[k]);
    floor_ms[k] = 1000.0 * kFolders[k].count / rate;
    std::printf("%-22s %8.1f img/s (%.0f ms)", kFolders[k].name, rate, floor_ms[k]);
    // The same bare decodes on every core show what the machine allows at best.
    if (kFolders[k].jpeg) {
      const double all = floor_rate(cache / kFolders[k].name, kFolders[k], usable_processors());
      std::printf("; on %zu threads %.1f img/s, %.2fx", usable_processors(), all, all / rate);
    }
    std::printf("\n");
  }
  std::printf("decoders by default on this machine: %zu\n", default_decoder_count());
  std::printf("window loads, each in a fresh process (load average %s):\n", load_average().c_str());
  std::fflush(stdout);
  int status_all = 0;
  for (const auto& run : runs) {
    const std::string folder = (cache / run.kind->name).string();
    const std::string how = run.how;
    if (how == "listener") {
      Listener listener;
      if (!listener.ready) {
        std::fprintf(stderr, "the AT-SPI listener did not start (needs a D-Bus session)\n");
        status_all = 1;
        continue;
      }
      if (!spawn_window(self, folder, run.label(), true)) status_all = 1;
      long added = 0;
      long repeated = 0;
      const long events = listener.stop(&added, &repeated);
      std::printf(
          "  events received by the listener: %ld (children-changed:add %ld, of which %ld named "
          "an index beyond the first ten heard before)\n",
          events, added, repeated);
    } else if (!spawn_window(self, folder, run.label(), how == "bridge", run.decoders,
                             floor_ms[static_cast<std::size_t>(run.kind - kFolders)])) {
      status_all = 1;
    }
    std::fflush(stdout);
  }
  return status_all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "all") {
    Glib::init();
    Gdk::wrap_init();
    return run_all(argv[0], argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  if ((argc == 4 || argc == 6) && std::string(argv[1]) == "window")
    return run_window(argv, argv[2], argv[3],
                      argc == 6 ? static_cast<std::size_t>(std::atol(argv[4])) : 0,
                      argc == 6 ? std::atof(argv[5]) : 0.0);
  std::fprintf(stderr, "usage: %s all <cache-dir> [run ...] | window <folder> <label>\n", argv[0]);
  return 2;
}
