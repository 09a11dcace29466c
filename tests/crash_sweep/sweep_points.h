#pragma once

// The points of a crash sweep: one folder with a rotation and a shift, a batch, its undo or
// the recovery of either, cut at one file-system call (killed there, or that call failing),
// and the checks that the next opening of the folder makes it whole again.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fs_shim.h"
#include "renaming/batch_journal.h"
#include "renaming/batch_recovery.h"
#include "renaming/rename_batch.h"
#include "support/test_files.h"

namespace crash_sweep {

using Contents = testing_support::FolderContents;

// The folder every point starts from: files a rotation (a.png -> b.png -> c.png -> a.png) and
// a shift (img_1.png -> img_2.png, img_2.png -> img_3.png, img_3.png -> img_4.png) rename,
// and a bystander that no plan names.
struct Scenario {
  std::vector<std::pair<std::string, std::string>> plan;  // old name -> new name
  Contents before;                                        // the folder before the batch
  Contents after;                                         // the folder after the batch

  static const Scenario& rotation_and_shift();
  // Writes the files of before into folder.
  void make(const std::string& folder) const;
  // The plan as the rename unit takes it, for the files in folder.
  std::vector<RenameAction> actions(const std::string& folder) const;
};

// What is swept.
enum class Operation { batch, undo };
const char* operation_name(Operation op);

// A point's own place: a temporary folder holding the swept folder "photos" and the traces.
struct PointFolder {
  testing_support::TempDir root;
  std::string folder = root / "photos";
  PointFolder();
};

// How a child process ended.
enum class ChildEnd { stopped_and_killed, exited, failed, not_started, timed_out };
const char* child_end_name(ChildEnd end);

// A run of crash_sweep_child under the preloaded shim.
struct ChildRun {
  ChildEnd end = ChildEnd::not_started;
  std::string trace;  // the counted calls, the one it stopped before marked
};

// Runs the child on folder: the operation (op "apply", "undo" or "recover") on the medium,
// with the fault. A stop is waited for (polling, against a generous deadline) and answered
// with SIGKILL. trace_file is where the shim writes its trace.
ChildRun run_child(const std::string& folder, const std::string& op, FsMedium medium, FsFault fault,
                   const std::string& trace_file);

// Runs op on folder in this thread, under a shim scope with the medium and the fault; for an
// undo, the batch it takes back runs first, on the same medium but uncounted. Returns the
// outcomes of the operation (one per action), the calls counted and their trace.
struct InProcessRun {
  std::vector<MoveOutcome> outcomes;
  std::vector<std::string> from_names;  // the name each outcome's file started from
  Contents at_start;                    // the folder just before the operation
  long calls = 0;
  bool fault_reached = false;
  std::string trace;
};
InProcessRun run_here(const std::string& folder, Operation op, FsMedium medium, FsFault fault);

// Opens the folder as the program does before listing it (the recovery), in this thread
// under a shim scope with the medium and the fault.
InProcessRun open_here(const std::string& folder, FsMedium medium, FsFault fault = {});

// Names in a folder that belong to a journal of the program.
std::vector<std::string> journal_names(const std::string& folder);
// The folder's contents without its journals.
Contents files_of(const std::string& folder);

// The check of a crash point: once the folder has been opened again it holds no journal and
// is whole: for a batch, every file under its old name (or every file under its new one, when
// the batch had made all its renames by the time it was killed); for an undo, every file under
// its name from before the batch (or every file still under its batch name, when nothing had
// moved yet). at_kill is the folder as the kill left the operation. Returns "" when it holds,
// else what is wrong.
std::string judge_crash(Operation op, const Contents& at_kill, const std::string& folder);

// The check of a point where one call failed: once opened again the folder holds no journal,
// every file under its old or its new name (no name given aside) and exactly where the
// operation said it left it. Returns "" when it holds, else what is wrong.
// extra are files another program made in the folder meanwhile: they must stay as they are.
std::string judge_error(Operation op, const InProcessRun& run, const std::string& folder,
                        const Contents& extra = {});

// The order of a run's calls as a crash-safe run needs it, read from its trace: no file is
// renamed, linked or removed while a journal has a write not yet flushed (fsync) or while a
// journal created since the folder was last flushed could still be lost with the folder's
// entries. Returns "" when it holds, else the first call out of order.
std::string flush_order_problems(const std::string& trace);

// The contents a point starts its operation from, and the one the operation makes.
const Contents& start_of(Operation op);
const Contents& end_of(Operation op);

// Runs job(0), job(1), ..., job(count - 1) on a few threads.
void run_in_parallel(std::size_t count, const std::function<void(std::size_t)>& job);

}  // namespace crash_sweep
