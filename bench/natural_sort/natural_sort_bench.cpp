// Sorts shuffled camera-style file names with sort_safely + NaturalSort and, in the same run,
// the same names with GNU `sort -V` on one thread; prints names per second for both.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ordering/natural_sort.h"
#include "ordering/safe_sort.h"

extern char** environ;

namespace {

std::string format(const char* fmt, int a, int b = 0, int c = 0, int d = 0, int e = 0, int f = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, a, b, c, d, e, f);
  return buf;
}

// Deterministic mix of what cameras, phones and screenshot tools write.
std::vector<std::string> camera_names(std::size_t n) {
  std::mt19937 rng(20240501);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<std::string> names;
  names.reserve(n);
  while (names.size() < n) {
    switch (pick(0, 7)) {
      case 0:
        names.push_back(format("IMG_%04d.JPG", pick(1, 9999)));
        break;
      case 1:
        names.push_back(format("DSC%05d.jpg", pick(1, 99999)));
        break;
      case 2:
        names.push_back(format("%04d-%02d-%02d ", pick(2005, 2025), pick(1, 12), pick(1, 28)) +
                        format("%02d.%02d.%02d.png", pick(0, 23), pick(0, 59), pick(0, 59)));
        break;
      case 3:
        names.push_back(
            format("PXL_%04d%02d%02d_", pick(2019, 2025), pick(1, 12), pick(1, 28)) +
            format("%02d%02d%02d%03d.jpg", pick(0, 23), pick(0, 59), pick(0, 59), pick(0, 999)));
        break;
      case 4:
        names.push_back(format("IMG_%04d (%d).jpeg", pick(1, 9999), pick(1, 3)));
        break;
      case 5:
        names.push_back(format("holiday-%d.jpg", pick(1, 2000)));
        break;
      case 6:
        names.push_back(
            format("Screenshot from %04d-%02d-%02d ", pick(2019, 2025), pick(1, 12), pick(1, 28)) +
            format("%02d-%02d-%02d.png", pick(0, 23), pick(0, 59), pick(0, 59)));
        break;
      default:
        names.push_back(format("P%07d.JPG", pick(1, 9999999)));
        break;
    }
  }
  std::shuffle(names.begin(), names.end(), rng);
  return names;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best wall time of a few runs, each on a fresh copy of the shuffled names.
double time_natural_sort(const std::vector<std::string>& names, int runs) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    auto copy = names;
    const auto start = std::chrono::steady_clock::now();
    sort_safely(copy.begin(), copy.end(), NaturalSort());
    best = std::min(best, seconds_since(start));
    const NaturalSort less;
    for (std::size_t k = 1; k < copy.size(); ++k) {
      if (less(copy[k], copy[k - 1]) && !less(copy[k - 1], copy[k])) {
        std::fprintf(stderr, "out of order: %s before %s\n", copy[k - 1].c_str(), copy[k].c_str());
        std::exit(1);
      }
    }
  }
  return best;
}

struct ProcessTime {
  double wall = 0;
  double cpu = 0;
};

// Wall and CPU time of one `sort -V` process reading the file and writing to /dev/null.
ProcessTime time_sort_v(const std::string& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"sort", "-V", "--parallel=1", "-S", "1G", file};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = {"LC_ALL=C"};
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("LC_ALL=", 0) != 0) env_strings.push_back(*e);
  }
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "sort", &actions, nullptr, argv.data(), envp.data()) != 0) {
    std::perror("spawn sort");
    std::exit(1);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  ProcessTime t;
  t.wall = seconds_since(start);
  t.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
          (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "sort -V failed\n");
    std::exit(1);
  }
  return t;
}

}  // namespace

int main() {
  const int runs = 3;
  bool all_met = true;
  std::printf("%-10s %22s %22s %22s %8s\n", "names", "sort_safely+Natural/s", "sort -V (wall)/s",
              "sort -V (cpu)/s", "ratio");
  for (std::size_t n : {std::size_t{100000}, std::size_t{1000000}}) {
    const auto names = camera_names(n);
    char path[] = "/tmp/quenbrell-bench-names-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
      std::perror("mkstemp");
      return 1;
    }
    close(fd);
    {
      std::ofstream out(path);
      for (const auto& name : names) out << name << '\n';
    }

    const double ours = time_natural_sort(names, runs);
    ProcessTime best_sort{1e300, 1e300};
    for (int r = 0; r < runs; ++r) {
      const ProcessTime t = time_sort_v(path);
      best_sort.wall = std::min(best_sort.wall, t.wall);
      best_sort.cpu = std::min(best_sort.cpu, t.cpu);
    }
    unlink(path);

    const double ratio = best_sort.wall / ours;
    all_met = all_met && ratio >= 2.0;
    std::printf("%-10zu %22.0f %22.0f %22.0f %7.1fx\n", n, n / ours, n / best_sort.wall,
                n / best_sort.cpu, ratio);
  }
  std::printf("target: at least 2x the names per second of sort -V (wall): %s\n",
              all_met ? "met" : "NOT met");
  return all_met ? 0 : 1;
}
