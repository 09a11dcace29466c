#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "renaming/rename_types.h"

// How rename_no_replace moves a file.
enum class NoReplaceMethod {
  automatic,    // renameat2 with RENAME_NOREPLACE, link and unlink where that flag is refused
  link_unlink,  // always link and unlink (the path taken on file systems without the flag)
};

// Renames from to to unless something already exists at to; never replaces a file.
// Returns 0 on success, otherwise the errno value of the failure (EEXIST when taken).
int rename_no_replace(const std::string& from, const std::string& to,
                      NoReplaceMethod method = NoReplaceMethod::automatic);

// The steps of a two-phase move, as the failure seam sees them.
enum class MoveStep {
  to_temporary,  // phase 1: from the current name to a temporary name
  to_final,      // phase 2: from the temporary name to the wanted name
  back,          // phase 2 fallback: from the temporary name back to the starting name
};

// Knobs of a batch; the defaults are what the program uses.
struct BatchOptions {
  NoReplaceMethod method = NoReplaceMethod::automatic;
  // Test seam: returning true makes that step of the move at that index fail as a
  // refusing file system would (EIO), before the file is touched.
  std::function<bool(MoveStep step, std::size_t index)> fail_step;
};

// Where one planned move ended.
enum class MoveState {
  refused,    // left out before any file was touched (name taken, repeated, unusable, gone)
  not_moved,  // phase 1 failed; the file keeps its starting name
  moved,      // the file has its wanted name
  returned,   // the wanted name could not be taken; the file is back at its starting name
  stranded,   // neither the wanted nor the starting name could be taken; see location
};

// Outcome of one planned move.
struct MoveOutcome {
  MoveState state = MoveState::refused;
  std::string location;  // full path the file has now
};

// Outcome of a batch: what to record for undo, and every action's end.
struct BatchResult {
  UndoStep recorded;                  // actions that changed a file's name, for undo
  std::vector<MoveOutcome> outcomes;  // one per plan action, in plan order
};

// Renames the files of a plan in two phases (all to "__tmp_<i><ext>", then all to their
// final names) so that names may be exchanged or shifted among them. Actions whose final
// name is taken by a file that stays, is wanted twice, is unusable, or whose file is gone
// are left out before any file is touched. No rename replaces an existing file.
BatchResult apply_rename_plan(const std::vector<RenameAction>& plan,
                              const BatchOptions& options = {});

// Takes back the actions of a batch in two phases through "__u_<k><ext>" names: every
// existing new_path goes back to its old_path unless another file now holds that name.
// Returns one outcome per action (refused for a file that no longer exists).
std::vector<MoveOutcome> undo_rename_step(const std::vector<RenameAction>& actions,
                                          const BatchOptions& options = {});
