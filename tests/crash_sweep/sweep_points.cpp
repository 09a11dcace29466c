/*
 * Runs a rename batch, its undo or the recovery with one file-system call cut, and compares the
 * folder, by name and content hash, with the two known states of the scenario. run_child uses a
 * process of its own that can be killed; run_here and open_here work in the calling thread under a
 * shim scope. The order for a point is: Scenario::make, the operation, a new opening of the
 * folder, and only then judge_crash or judge_error, which read the folder as it stands. The lock
 * named spawning ties the two kinds of run together.
 */
#include "sweep_points.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <shared_mutex>
#include <thread>

extern char** environ;

namespace crash_sweep {

namespace {

namespace fs = std::filesystem;

std::string name_of(const std::string& path) { return fs::path(path).filename().string(); }

// A journal as a reader of the folder sees it: any name beginning with the journals' prefix.
bool is_journal_entry(const std::string& name) {
  // With 0 as the last position to try, rfind compares only the beginning, so a name that holds
  // the prefix further on is no journal.
  return name.rfind(std::string(journal_name_prefix), 0) == 0;
}

Contents without_journals(const Contents& contents) {
  Contents out;
  for (const auto& [name, hash] : contents)
    if (!is_journal_entry(name)) out.emplace(name, hash);
  return out;
}

// "a.png=c b.png=a __tmp_3.png=img_1": each name with the name its bytes had before the batch.
std::string describe(const Contents& contents) {
  const Contents& before = Scenario::rotation_and_shift().before;
  std::map<std::uint64_t, std::string> origin;
  // The hash is what identifies a file here, whatever its name. After the whole batch the text
  // begins "a.png=c b.png=a c.png=b".
  for (const auto& [name, hash] : before) origin[hash] = fs::path(name).stem().string();
  std::string out;
  for (const auto& [name, hash] : contents) {
    if (!out.empty()) out += ' ';
    out += name;
    if (is_journal_entry(name)) continue;
    const auto o = origin.find(hash);
    out += '=';
    out += o == origin.end() ? "?" : o->second;
  }
  return out.empty() ? "(empty)" : out;
}

// The name "<stem> (n)<ext>" stands next to: "<stem><ext>", or "" for any other name.
std::string numbered_base(const std::string& name) {
  // For "a (2).png" the stem is "a (2)", the last " (" is at 1, the digit at 3 is checked, and the
  // result is "a" plus ".png".
  const fs::path p(name);
  const std::string stem = p.stem().string();
  const auto open = stem.rfind(" (");
  // At least one digit must stand between the brackets: "a ()" has 4 characters, fewer than 1 + 4,
  // and gives "".
  if (open == std::string::npos || stem.size() < open + 4 || stem.back() != ')') return "";
  for (std::size_t i = open + 2; i + 1 < stem.size(); ++i)
    if (stem[i] < '0' || stem[i] > '9') return "";
  return stem.substr(0, open) + p.extension().string();
}

std::string shim_library() { return QUENBRELL_FS_SHIM_LIBRARY; }

// A process started while another thread holds a journal open shares that open file (and its
// lock) until it has replaced itself with the child program; a recovery in this process would
// take the journal for a running batch's then. So the operations made here (shared) and the
// starts of children (exclusive) take turns.
std::shared_mutex spawning;

// A trace with the paths made relative to the point's own temporary folder.
std::string relative_trace(std::string trace, const std::string& folder) {
  const std::string root = fs::path(folder).parent_path().string() + "/";
  // The search goes on at the same position, because erasing moves the rest of the trace there.
  // "/tmp/x/photos/a.png" becomes "photos/a.png".
  for (auto at = trace.find(root); at != std::string::npos; at = trace.find(root, at))
    trace.erase(at, root.size());
  return trace;
}

}  // namespace

const Scenario& Scenario::rotation_and_shift() {
  // A local static is made once even when several threads of run_in_parallel get here first
  // together; afterwards it is only read.
  static const Scenario scenario = [] {
    Scenario s;
    s.plan = {{"a.png", "b.png"},         {"b.png", "c.png"},         {"c.png", "a.png"},
              {"img_1.png", "img_2.png"}, {"img_2.png", "img_3.png"}, {"img_3.png", "img_4.png"}};
    testing_support::TempDir dir;
    s.make(dir.path());
    s.before = testing_support::folder_contents(dir.path());
    std::map<std::string, std::string> renamed(s.plan.begin(), s.plan.end());
    // The wanted state is worked out from before and the plan, not by running the batch, so a
    // mistake in the batch cannot slip into what it is measured against.
    s.after = testing_support::renamed_contents(s.before, renamed);
    return s;
  }();
  return scenario;
}

void Scenario::make(const std::string& folder) const {
  fs::create_directories(folder);
  // Each picture gets its own seed, 61 for a.png up to 67 for keep.png, because the checks tell
  // files apart by their hash alone.
  unsigned seed = 60;
  for (const char* name :
       {"a.png", "b.png", "c.png", "img_1.png", "img_2.png", "img_3.png", "keep.png"})
    testing_support::write_png(folder + "/" + name, 7, 5, ++seed);
}

std::vector<RenameAction> Scenario::actions(const std::string& folder) const {
  std::vector<RenameAction> out;
  // The order of the plan is kept; run_here later pairs outcomes with actions by index.
  for (const auto& [from, to] : plan) {
    RenameAction action;
    action.old_path = folder + "/" + from;
    action.new_path = folder + "/" + to;
    out.push_back(action);
  }
  return out;
}

const char* operation_name(Operation op) { return op == Operation::batch ? "batch" : "undo"; }

// root is declared before folder, so the temporary folder exists and the path is built when this
// body runs. create_directory makes only the last level.
PointFolder::PointFolder() { fs::create_directory(folder); }

const char* child_end_name(ChildEnd end) {
  switch (end) {
    case ChildEnd::stopped_and_killed:
      return "stopped and killed";
    case ChildEnd::exited:
      return "ended without reaching the point";
    case ChildEnd::failed:
      return "failed";
    case ChildEnd::not_started:
      return "could not be started";
    case ChildEnd::timed_out:
      return "timed out";
  }
  return "?";
}

// Everything the child needs is prepared before the lock is taken, so the time in which runs in
// this process must wait is only the start itself. The result stays not_started, with an empty
// trace, when the start fails.
ChildRun run_child(const std::string& folder, const std::string& op, FsMedium medium, FsFault fault,
                   const std::string& trace_file) {
  ChildRun run;
  std::vector<std::string> args{CRASH_SWEEP_CHILD, folder, op};
  // The plan goes as a flat list of pairs, "a.png b.png b.png c.png ..."; a recovery is given the
  // folder alone.
  if (op != "recover")
    for (const auto& [from, to] : Scenario::rotation_and_shift().plan) {
      args.push_back(from);
      args.push_back(to);
    }
  std::vector<std::string> env;
  std::string preload = shim_library();
  std::string asan = "verify_asan_link_order=0";
  // The child inherits the environment except for the shim's own variables, which would otherwise
  // mix with the ones set below. Libraries already preloaded are kept behind the shim.
  // AddressSanitizer objects when its runtime is not first in the library list, so that check is
  // turned off, placed last so that it wins over an inherited setting.
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("LD_PRELOAD=", 0) == 0)
      preload += " " + entry.substr(11);
    else if (entry.rfind("ASAN_OPTIONS=", 0) == 0)
      asan = entry.substr(13) + ":" + asan;
    else if (entry.rfind("QUENBRELL_FS", 0) != 0)
      env.push_back(entry);
  }
  env.push_back("LD_PRELOAD=" + preload);
  env.push_back("ASAN_OPTIONS=" + asan);
  env.push_back(std::string("QUENBRELL_FS=") + fs_medium_name(medium));
  // Of the fault, only at and error are handed to the child.
  env.push_back("QUENBRELL_FS_AT=" + std::to_string(fault.at));
  env.push_back("QUENBRELL_FS_FAULT=" +
                (fault.error == 0 ? std::string("stop") : std::to_string(fault.error)));
  env.push_back("QUENBRELL_FS_TRACE=" + trace_file);
  // These arrays point into the strings of args and env, so neither vector may change until
  // posix_spawn has returned. Both arrays must end with a null pointer.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  {
    // Waits until no run in this process holds the lock shared. The block ends right after the
    // start, so children run side by side with other work.
    std::unique_lock<std::shared_mutex> alone(spawning);
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  auto pause = std::chrono::microseconds(50);
  int status = 0;
  for (;;) {
    // WUNTRACED makes a stopped child show up here; without it a stop would look like a child
    // still running until the deadline. WNOHANG returns at once, so that the deadline can be
    // checked.
    const pid_t got = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
    // SIGKILL also ends a stopped process, with no need to continue it first. The second waitpid
    // returns once the child is gone, so the folder is no longer changed by it when the caller
    // looks.
    if (got == pid && WIFSTOPPED(status)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.end = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? ChildEnd::stopped_and_killed
                                                                   : ChildEnd::failed;
      break;
    }
    // Reached when the child ended by itself; an exit code other than 0, or a signal, counts as
    // failed.
    if (got == pid) {
      run.end = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::exited : ChildEnd::failed;
      break;
    }
    // Checked after waitpid, so a child that has already ended is judged by its end even when the
    // time is up.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.end = ChildEnd::timed_out;
      break;
    }
    std::this_thread::sleep_for(pause);
    // The waits grow from 50 to 100, 200 and so on up to 3200, then stay at 4000 microseconds:
    // quick for short runs, cheap for long ones.
    pause = std::min(pause * 2, std::chrono::microseconds(4000));
  }
  std::error_code ec;
  // A child may end before a trace exists; the trace is then left empty.
  if (fs::exists(trace_file, ec))
    run.trace = relative_trace(testing_support::read_bytes(trace_file), folder);
  return run;
}

InProcessRun run_here(const std::string& folder, Operation op, FsMedium medium, FsFault fault) {
  InProcessRun run;
  // Held to the end of the run, so no child is started while the operation may have a journal
  // open.
  std::shared_lock<std::shared_mutex> no_spawn(spawning);
  const Scenario& s = Scenario::rotation_and_shift();
  std::vector<RenameAction> actions = s.actions(folder);
  if (op == Operation::undo) {
    BatchResult done;
    {
      // This scope must close before the counted one below opens, since scopes do not nest. The
      // fault's number therefore counts from the first call of the undo.
      FsShimScope batch(medium);
      done = apply_rename_plan(actions);
    }
    // The undo works on the actions the batch recorded, not on the ones asked for.
    actions = done.recorded.actions;
  }
  run.at_start = files_of(folder);
  FsShimScope scope(medium, fault);
  if (op == Operation::batch) {
    run.outcomes = apply_rename_plan(actions).outcomes;
  } else {
    run.outcomes = undo_rename_step(actions);
  }
  // An undo moves each file from new_path back to old_path, so its starting name is the new one.
  for (const auto& a : actions)
    run.from_names.push_back(name_of(op == Operation::batch ? a.old_path : a.new_path));
  run.calls = scope.calls();
  run.fault_reached = scope.fault_reached();
  run.trace = relative_trace(scope.trace(), folder);
  return run;
}

// Only calls, fault_reached and trace are filled in; the outcomes and at_start stay empty.
InProcessRun open_here(const std::string& folder, FsMedium medium, FsFault fault) {
  InProcessRun run;
  std::shared_lock<std::shared_mutex> no_spawn(spawning);
  FsShimScope scope(medium, fault);
  recover_interrupted_batch(folder);
  run.calls = scope.calls();
  run.fault_reached = scope.fault_reached();
  run.trace = relative_trace(scope.trace(), folder);
  return run;
}

std::vector<std::string> journal_names(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list, the same as one without journals.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (is_journal_entry(name)) out.push_back(name);
  }
  // Directory order is not specified; sorting keeps the messages the same from run to run.
  std::sort(out.begin(), out.end());
  return out;
}

Contents files_of(const std::string& folder) {
  return without_journals(testing_support::folder_contents(folder));
}

// An undo runs the batch backwards, so its start is the batch's end.
const Contents& start_of(Operation op) {
  const Scenario& s = Scenario::rotation_and_shift();
  return op == Operation::batch ? s.before : s.after;
}

const Contents& end_of(Operation op) {
  const Scenario& s = Scenario::rotation_and_shift();
  return op == Operation::batch ? s.after : s.before;
}

std::string judge_crash(Operation op, const Contents& at_kill, const std::string& folder) {
  std::string problems;
  const auto journals = journal_names(folder);
  if (!journals.empty()) problems += "journal left: " + testing_support::join_names(journals);
  const Contents now = files_of(folder);
  const Contents killed = without_journals(at_kill);
  const Contents& start = start_of(op);
  const Contents& end = end_of(op);
  // For both operations the names from before the batch pass. The names from after it pass only if
  // the folder already had them at the kill: a batch cut halfway must not be completed by the
  // opening, and an undo cut halfway must not be turned back.
  const bool whole = op == Operation::batch ? now == start || (now == end && killed == end)
                                            : now == end || (now == start && killed == start);
  if (!whole) {
    if (!problems.empty()) problems += "; ";
    problems += "not whole: after the opening " + describe(now) + ", wanted " +
                describe(op == Operation::batch ? start : end);
  }
  if (!problems.empty()) problems += "\n  at the kill: " + describe(at_kill);
  return problems;
}

std::string judge_error(Operation op, const InProcessRun& run, const std::string& folder,
                        const Contents& extra) {
  std::string problems;
  const auto add = [&problems](const std::string& problem) {
    problems += (problems.empty() ? "" : "; ") + problem;
  };
  // Both are the plain scenario; the other program's files are handled apart, through extra.
  Contents start = start_of(op);
  Contents end = end_of(op);
  for (const auto& [name, hash] : extra) {
    const Contents now_extra = files_of(folder);
    const auto at = now_extra.find(name);
    if (at == now_extra.end() || at->second != hash)
      add("the other program's " + name + " is gone");
  }
  Contents now = files_of(folder);
  Contents others;  // the folder's files with the other program's among them
  // Keeps the other program's files, because one of them may hold the name that forced a file
  // aside; now loses them so that they do not count as doubled.
  others = now;
  for (const auto& [name, hash] : extra) now.erase(name);
  std::map<std::uint64_t, std::string> name_now;
  for (const auto& [name, hash] : now) name_now[hash] = name;

  // Every file once, under a name of before or after the operation, or under "<stem> (n)<ext>"
  // next to its own name when another file really holds that.
  std::multiset<std::uint64_t> had, has;
  // Multisets count copies: hashes {1, 2} against {1, 2, 2} differ, where plain sets would hide
  // the double.
  for (const auto& [name, hash] : start) had.insert(hash);
  for (const auto& [name, hash] : now) has.insert(hash);
  if (had != has) add("files lost or doubled");
  std::set<std::string> names;
  for (const auto& [name, hash] : start) names.insert(name);
  for (const auto& [name, hash] : end) names.insert(name);
  bool aside = false;
  for (const auto& [name, hash] : now) {
    if (names.count(name)) continue;
    const std::string base = numbered_base(name);
    // "b (2).png" is accepted only while b.png is taken by some file, the other program's
    // included.
    if (!base.empty() && others.count(base)) {
      aside = true;
      continue;
    }
    add("a file under " + name);
  }
  // A journal stays only for a file given a name aside, to be retried at later openings.
  const auto journals = journal_names(folder);
  if (!journals.empty() && !aside) add("journal left: " + testing_support::join_names(journals));

  // The opening keeps what the operation did: each file where the operation said it left it,
  // or, for one it gave a name aside, also at the name that name stands next to.
  Contents reported = start;
  // All old names are erased before any new one is entered. In one loop, a.png's bytes entered as
  // b.png would be erased again when b.png's own turn came.
  for (std::size_t i = 0; i < run.outcomes.size() && i < run.from_names.size(); ++i)
    reported.erase(run.from_names[i]);
  for (std::size_t i = 0; i < run.outcomes.size() && i < run.from_names.size(); ++i) {
    const auto from = start.find(run.from_names[i]);
    if (from == start.end()) continue;
    const std::string said = name_of(run.outcomes[i].location);
    reported[said] = from->second;
    const auto at = name_now.find(from->second);
    // A file with no name now has already been reported by the comparison of hashes.
    if (at == name_now.end() || at->second == said) continue;
    // A stranded file said to be at "b (2).png" may be found at b.png after the opening.
    if (run.outcomes[i].state == MoveState::stranded && at->second == numbered_base(said)) continue;
    add(run.from_names[i] + "'s file is under " + at->second + ", not where the " +
        operation_name(op) + " said (" + said + ")");
  }
  if (!problems.empty())
    problems += "\n  the " + std::string(operation_name(op)) + " said: " + describe(reported) +
                "\n  after the opening: " + describe(now);
  return problems;
}

// Reads the trace line by line and keeps two states, the journals with unflushed writes and the
// journal whose folder entry is unflushed. A move of another file is in order only when both are
// empty.
std::string flush_order_problems(const std::string& trace) {
  // The quoted names of a trace line, in order.
  const auto quoted = [](const std::string& line) {
    std::vector<std::string> out;
    for (std::size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at)) {
      const std::size_t end = line.find('"', at + 1);
      if (end == std::string::npos) break;
      out.push_back(line.substr(at + 1, end - at - 1));
      at = end + 1;
    }
    return out;
  };
  const auto succeeded = [](const std::string& line) {
    // A failed call shows "= -1 " and an errno name; the one stopped at was not made.
    return line.find(" = -1 ") == std::string::npos && line.find("<- stopped") == std::string::npos;
  };
  std::set<std::string> unflushed;  // journals written to since their last flush
  std::string created;              // a journal created since the folder's last flush
  std::size_t start = 0;
  while (start < trace.size()) {
    std::size_t end = trace.find('\n', start);
    if (end == std::string::npos) end = trace.size();
    const std::string line = trace.substr(start, end - start);
    start = end + 1;
    const auto space = line.find(' ');
    const auto paren = line.find('(');
    if (space == std::string::npos || paren == std::string::npos || paren < space) continue;
    // In "3 renameat2(dir 5, ..." the space is at 1 and the bracket at 11, which leaves the 9
    // characters of "renameat2".
    const std::string call = line.substr(space + 1, paren - space - 1);
    const std::vector<std::string> names = quoted(line);
    bool journal = false;
    for (const auto& n : names) journal = journal || is_journal_entry(fs::path(n).filename());
    if (call == "write" || call == "pwrite" || call == "pwrite64" || call == "writev") {
      // A write counts whether or not it succeeded, while a flush below counts only when it did.
      if (journal) unflushed.insert(names.front());
    } else if (call == "fsync" || call == "fdatasync") {
      if (!succeeded(line) || names.empty()) continue;
      if (journal)
        unflushed.erase(names.front());
      else
        created.clear();  // the folder
    } else if (call.rfind("open", 0) == 0) {
      // Flushing the journal itself does not clear this; only a flush of something that is no
      // journal does, which is taken for the folder.
      if (journal && succeeded(line)) created = names.back();
    } else if (call.find("rename") != std::string::npos || call.find("link") != std::string::npos) {
      // "link" also matches unlink and unlinkat, so removals are checked too.
      if (journal) continue;  // the journals' own names
      if (!unflushed.empty()) return "moved before " + *unflushed.begin() + " was flushed: " + line;
      if (!created.empty())
        return "moved before the folder was flushed after " + created + " was created: " + line;
    }
  }
  return "";
}

void run_in_parallel(std::size_t count, const std::function<void(std::size_t)>& job) {
  // hardware_concurrency may return 0, which the outer max turns into one thread.
  const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      // The atomic counter gives each index to one thread, and a thread that finishes early takes
      // the next. job must not throw, since an exception leaving a thread ends the process.
      for (std::size_t i = next++; i < count; i = next++) job(i);
    });
  // The threads use next, count and job by reference, so they must end before this function
  // returns.
  for (auto& thread : pool) thread.join();
}

}  // namespace crash_sweep
