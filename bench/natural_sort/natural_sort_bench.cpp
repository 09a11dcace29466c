// Sorts shuffled camera-style file names with sort_safely + NaturalSort and, in the same run,
// the same names with GNU `sort -V` on one thread; prints names per second for both.
// Two like-for-like measurements stand beside that in-memory one: this program as a process
// doing sort's whole job (start, read the file, split it into names, sort, write the sorted
// list), and `sort -V` against a plain byte-wise `sort` of the same file, whose difference is
// what the version comparison itself costs sort.
//
//   natural_sort_bench                  runs the measurements
//   natural_sort_bench --sort-file F    reads names from F (one a line), writes them sorted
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

// sort's whole job done with sort_safely + NaturalSort: read the file, split it into lines,
// sort them, write them out (to stdout) with a newline each.
int sort_file(const char* file) {
  std::FILE* in = std::fopen(file, "rb");
  if (!in) {
    std::perror(file);
    return 1;
  }
  std::string data;
  char chunk[1 << 16];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
    data.append(chunk, got);
  std::fclose(in);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < data.size();) {
    std::size_t end = data.find('\n', at);
    if (end == std::string::npos) end = data.size();
    lines.emplace_back(data, at, end - at);
    at = end + 1;
  }
  sort_safely(lines.begin(), lines.end(), NaturalSort());
  std::string out;
  out.reserve(data.size() + 1);
  for (const auto& line : lines) {
    out += line;
    out += '\n';
  }
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}

// Wall and CPU time of one process of args reading the file and writing to output (/dev/null
// unless given), in the C locale.
ProcessTime time_process(std::vector<std::string> args, const char* output = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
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
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    std::perror(argv[0]);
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
    std::fprintf(stderr, "%s failed\n", args.front().c_str());
    std::exit(1);
  }
  return t;
}

// The best of runs of one process.
ProcessTime best_process(const std::vector<std::string>& args, int runs) {
  ProcessTime best{1e300, 1e300};
  for (int r = 0; r < runs; ++r) {
    const ProcessTime t = time_process(args);
    best.wall = std::min(best.wall, t.wall);
    best.cpu = std::min(best.cpu, t.cpu);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--sort-file") return sort_file(argv[2]);
  char exe[4096] = {};
  if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) {
    std::perror("/proc/self/exe");
    return 1;
  }
  const std::string self = exe;
  const int runs = 3;
  bool all_met = true;
  std::printf("%-8s %13s %13s %7s | %13s %8s | %13s %9s\n", "names", "ours in mem/s", "sort -V/s",
              "ratio", "ours whole/s", "ratio", "plain sort/s", "-V/plain");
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
    const ProcessTime sort_v = best_process({"sort", "-V", "--parallel=1", "-S", "1G", path}, runs);
    const ProcessTime ours_whole = best_process({self, "--sort-file", path}, runs);
    {
      // The whole job must give exactly the order the in-memory sort gives.
      const std::string sorted_path = std::string(path) + ".sorted";
      time_process({self, "--sort-file", path}, sorted_path.c_str());
      auto expected = names;
      sort_safely(expected.begin(), expected.end(), NaturalSort());
      std::ifstream in(sorted_path);
      std::vector<std::string> got;
      for (std::string line; std::getline(in, line);) got.push_back(line);
      unlink(sorted_path.c_str());
      if (got != expected) {
        std::fprintf(stderr, "--sort-file wrote another order than the in-memory sort\n");
        return 1;
      }
    }
    const ProcessTime plain = best_process({"sort", "--parallel=1", "-S", "1G", path}, runs);
    unlink(path);

    const double ratio = sort_v.wall / ours;
    all_met = all_met && ratio >= 2.0;
    std::printf("%-8zu %13.0f %13.0f %6.1fx | %13.0f %7.1fx | %13.0f %8.1fx\n", n, n / ours,
                n / sort_v.wall, ratio, n / ours_whole.wall, sort_v.wall / ours_whole.wall,
                n / plain.wall, sort_v.wall / plain.wall);
  }
  std::printf(
      "ours in mem: sort_safely + NaturalSort on names already in memory; sort -V: a whole\n"
      "process (start, read, split, sort, write), LC_ALL=C, one thread; ours whole: this program\n"
      "doing that same whole job; plain sort: byte-wise sort of the same file (-V/plain is what\n"
      "the version comparison costs sort beyond its fixed work).\n");
  std::printf("target: at least 2x the names per second of sort -V (wall, in memory): %s\n",
              all_met ? "met" : "NOT met");
  return all_met ? 0 : 1;
}
