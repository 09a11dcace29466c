// One batch renaming N files (a shift of a numbering by one, the case that needs both
// phases) and its undo, against the floor of two plain rename(2) calls per file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "renaming/batch_journal.h"
#include "renaming/batch_recovery.h"
#include "renaming/naming_rule.h"
#include "renaming/rename_batch.h"

namespace fs = std::filesystem;

namespace {

// Zero-pads n to five digits, so 7 with prefix image_ gives dir/image_00007.jpg; a number above
// 99999 is written in full, not cut to five digits.
std::string numbered(const std::string& dir, const char* prefix, int n) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%05d.jpg", prefix, n);
  return dir + "/" + name;
}

void make_files(const std::string& dir, int count) {
  for (int i = 0; i < count; ++i) {
    // O_EXCL fails on a name that already exists, so the folder must hold none of these names
    // beforehand; a leftover file ends the run with status 2.
    const int fd = ::open(numbered(dir, "image_", i).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || ::write(fd, "x", 1) != 1) std::exit(2);
    ::close(fd);
  }
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Two plain renames per file, to a temporary name and on to the next number.
double floor_run(const std::string& dir, int count) {
  const auto t0 = std::chrono::steady_clock::now();
  // The first pass empties the whole image_ range before the second fills it. rename(2) replaces
  // an existing target, so going straight from image_00000 to image_00001 would destroy the next
  // file.
  for (int i = 0; i < count; ++i)
    if (std::rename(numbered(dir, "image_", i).c_str(), numbered(dir, "__tmp_", i).c_str()) != 0)
      std::exit(3);
  for (int i = 0; i < count; ++i)
    if (std::rename(numbered(dir, "__tmp_", i).c_str(), numbered(dir, "image_", i + 1).c_str()) !=
        0)
      std::exit(3);
  return seconds_since(t0);
}

// A folder of three pictures beside a journal of 256 MiB of checksum-valid records: the time
// the opening's recovery (which runs on the UI thread) takes with it, median of rounds.
double journal_bomb_ms(const std::string& dir, int rounds) {
  make_files(dir, 3);
  const JournalEntry e{"a.jpg", "__tmp_0.jpg", "b.jpg", {1, 2, true}, {}, {1, 1}};
  const std::string header_and_record = journal_text({e});
  // The text for a single entry is split at its first newline: what follows is the repeatable
  // record, and the header is whatever length remains in front of it.
  const std::string record = header_and_record.substr(header_and_record.find('\n') + 1);
  const std::string journal = dir + "/" + std::string(journal_name_prefix);
  {
    const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) std::exit(2);
    // The chunk grows by whole records until it reaches at least 1 MiB, so repeating it never cuts
    // a record in two. The journal therefore ends at or slightly above 256 MiB.
    std::string chunk;
    while (chunk.size() < (std::size_t{1} << 20)) chunk += record;
    const std::string header =
        header_and_record.substr(0, header_and_record.size() - record.size());
    // A short write counts as failure too, since a truncated journal would give recovery less to
    // read than the reported size.
    if (::write(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size()))
      std::exit(2);
    for (std::size_t written = 0; written < (std::size_t{256} << 20); written += chunk.size())
      if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
        std::exit(2);
    ::close(fd);
  }
  std::vector<double> ms;
  for (int round = 0; round < rounds; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    recover_interrupted_batch(dir);
    ms.push_back(seconds_since(t0) * 1000);
  }
  // Only the middle element has to be in place: with five rounds that is index 2. rounds must be
  // at least 1, or there is no element to return.
  std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rounds = 5;
  std::string templ = (fs::temp_directory_path() / "quenbrell-bench-XXXXXX").string();
  // mkdtemp replaces the X characters inside templ itself, so dir may be copied from it only
  // afterwards.
  if (!::mkdtemp(templ.data())) return 1;
  const std::string dir = templ;

  std::vector<double> floor_s, batch_s, undo_s;
  for (int round = 0; round < rounds; ++round) {
    make_files(dir, count);
    floor_s.push_back(floor_run(dir, count));
    // The floor run leaves image_00001 up to image_count behind. Without an empty folder, the next
    // make_files would stop at the first of them.
    fs::remove_all(dir);
    fs::create_directory(dir);

    make_files(dir, count);
    std::vector<RenameAction> plan;
    plan.reserve(count);
    // Each target except the last is the present name of the next file, which makes the plan a
    // chain: with 3 files, 0 goes to 1, 1 to 2 and 2 to the free number 3. Building it stays
    // outside the timed part.
    for (int i = 0; i < count; ++i)
      plan.push_back({numbered(dir, "image_", i), numbered(dir, "image_", i + 1), {}});
    auto t0 = std::chrono::steady_clock::now();
    const BatchResult result = apply_rename_plan(plan);
    batch_s.push_back(seconds_since(t0));
    // A batch that renamed fewer files would look faster than it is, so its time counts only when
    // every action was recorded.
    if (result.recorded.actions.size() != static_cast<std::size_t>(count)) {
      std::fprintf(stderr, "batch renamed %zu of %d files\n", result.recorded.actions.size(),
                   count);
      return 4;
    }
    t0 = std::chrono::steady_clock::now();
    // The undo works from the actions the batch recorded, not from the plan, and must report every
    // file as moved.
    const auto undone = undo_rename_step(result.recorded.actions);
    undo_s.push_back(seconds_since(t0));
    if (std::count_if(undone.begin(), undone.end(),
                      [](const MoveOutcome& o) { return o.state == MoveState::moved; }) != count) {
      std::fprintf(stderr, "undo did not bring every file back\n");
      return 4;
    }
    fs::remove_all(dir);
    fs::create_directory(dir);
  }
  fs::remove_all(dir);

  // The naming pass that builds the plan (and every preview pass) over as many rows.
  std::vector<NamingRow> rows;
  for (int i = 0; i < count; ++i) rows.push_back({"IMG_" + std::to_string(i) + ".jpg", true});
  std::vector<double> pass_s;
  std::size_t renamed = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    // Only the call itself is timed; the renamed names are counted after the clock has been read.
    const auto names =
        propose_names(NamingInputs{NamingMode::numbering, "image_###", 1, "", ""}, rows);
    pass_s.push_back(seconds_since(t0));
    renamed = static_cast<std::size_t>(
        std::count_if(names.begin(), names.end(),
                      [](const ProposedName& p) { return p.verdict == NameVerdict::renamed; }));
  }
  // Every row must have received a new name, otherwise the pass time would cover less work than
  // the printed row count says.
  if (renamed != static_cast<std::size_t>(count)) return 4;

  // Medians: the file system's own jitter dwarfs the differences being measured.
  auto median = [](std::vector<double> v) {
    // v is a copy, so reordering it leaves the caller's samples as they were.
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  const double f = median(floor_s), b = median(batch_s), u = median(undo_s);
  std::printf("files: %d, median of %d rounds, folder on the file system of %s\n", count, rounds,
              fs::temp_directory_path().c_str());
  std::printf("floor (2 x rename(2) per file): %8.3f s  %10.0f files/s\n", f, count / f);
  std::printf("batch:                          %8.3f s  %10.0f files/s  %.2fx floor\n", b,
              count / b, b / f);
  std::printf("undo:                           %8.3f s  %10.0f files/s  %.2fx floor\n", u,
              count / u, u / f);
  std::printf("naming pass over %d rows:        %8.3f ms\n", count, median(pass_s) * 1000);
  // The folder was removed after the last round; the journal measurement starts from an empty one.
  fs::create_directory(dir);
  const double bomb = journal_bomb_ms(dir, rounds);
  fs::remove_all(dir);
  std::printf("opening beside a 256 MiB journal:  %8.3f ms (target: within 100 ms)\n", bomb);
  // Batch and undo are each held to the floor separately: a floor of 2.0 s allows each of them up
  // to 3.0 s.
  const bool ok = b <= 1.5 * f && u <= 1.5 * f && bomb <= 100;
  std::printf("targets (within 1.5x floor, 100 ms beside the journal): %s\n",
              ok ? "met" : "MISSED");
  return ok ? 0 : 1;
}
