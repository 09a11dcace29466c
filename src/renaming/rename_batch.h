#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "renaming/batch_journal.h"
#include "renaming/folder_moves.h"
#include "renaming/rename_types.h"

// The steps of a two-phase move, as the failure seam sees them.
enum class MoveStep {
  to_temporary,  // phase 1: from the current name to a temporary name
  to_final,      // phase 2: from the temporary name to the wanted name
  back,          // phase 2 fallback: from the temporary name back to the starting name
  aside,         // last resort: from the temporary name to "<old stem> (2)<ext>", "(3)", ...
};

// Knobs of a batch; the defaults are what the program uses.
struct BatchOptions {
  NoReplaceMethod method = NoReplaceMethod::automatic;
  // Test seam: returning true makes that step of the move at that index fail as a
  // refusing file system would (EIO), before the file is touched.
  std::function<bool(MoveStep step, std::size_t index)> fail_step;
  // Test seam: called just before the to_temporary, to_final and aside step of the move at that
  // index is tried (the journal is on disk by then), so a test can stop the process there.
  std::function<void(MoveStep step, std::size_t index)> before_step;
  // Test seam: sees every write and flush of the run's journal and of its folder.
  JournalObserver journal_calls;
};

// Where one planned move ended.
enum class MoveState {
  refused,     // left out before any file was touched (name taken, repeated or unusable)
  missing,     // nothing is at the starting name
  other_file,  // the starting name holds another file than the one recorded; left alone
  not_moved,   // phase 1 failed (or the journal could not be written); starting name kept
  moved,       // the file has its wanted name
  returned,    // the wanted name could not be taken; the file is back at its starting name
  stranded,    // neither the wanted nor the starting name could be taken; see location
};

// Outcome of one planned move.
struct MoveOutcome {
  MoveState state = MoveState::refused;
  std::string location;   // full path the file has now
  FileIdentity identity;  // the file as looked at under location after the run, when moved
};

// Outcome of a batch: what to record for undo, and every action's end.
struct BatchResult {
  UndoStep recorded;                  // actions that changed a file's name, for undo
  std::vector<MoveOutcome> outcomes;  // one per plan action, in plan order
};

// Renames the files of a plan in two phases (all to "__tmp_<i><ext>", then all to their
// final names) so that names may be exchanged or shifted among them. Actions whose final
// name is taken by a file that stays, is wanted twice, is unusable, or whose file is gone
// are left out before any file is touched; so is an action whose identity is known and is not
// the file now at its old path (other_file). On a folder that folds case, names are compared
// as it does: a target that is the file's own name in another case is free, and one held by
// another file in another case is taken. No rename replaces an existing file (FolderMoves).
// A file whose final name fails tries it once more after every other file has had its turn,
// then goes back to its old name; one whose old name another file holds by then takes the
// first free "<old stem> (n)<ext>", n = 2, 3, ..., and one that cannot go back for another
// error waits under its temporary name (both stranded). Before the first rename, a journal
// (batch_journal.h) is written and flushed in the folder; if that fails nothing is renamed
// (not_moved). Every rename, link, unlink and look is relative to one handle of each folder
// opened at the start. The folder is flushed after each phase; the journal then ends, or,
// while files are stranded, is replaced by one that lists only them, which the next opening
// retries. The recorded actions carry the identity of each file moved.
BatchResult apply_rename_plan(const std::vector<RenameAction>& plan,
                              const BatchOptions& options = {});

// Takes back the actions of a batch in two phases through "__u_<k><ext>" names, journaled
// like a batch (an interrupted undo is finished by the recovery): every new_path that still
// holds the file recorded there (same_file; any file, when no identity was recorded) goes back
// to its old_path unless another file now holds that name. Returns one outcome per action.
std::vector<MoveOutcome> undo_rename_step(const std::vector<RenameAction>& actions,
                                          const BatchOptions& options = {});

// What an undo with these outcomes left to take back: every action whose file is still
// under a name of the batch (its old name was taken, a rename failed, another file stands
// at its name), at the name it holds now. Actions whose file was moved back, or is gone
// from its name, are done.
UndoStep undo_left_over(const std::vector<RenameAction>& actions,
                        const std::vector<MoveOutcome>& outcomes);
