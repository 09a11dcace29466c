#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "renaming/folder_moves.h"

// What a recovery may read of the journals in a folder, per entry of the folder: a journal
// lists at most every file there, each in a few hundred bytes, so anything larger is no
// journal of a run on this folder and is left unread.
inline constexpr std::size_t journal_bytes_per_folder_entry = 4096;

// What recover_interrupted_batch found and did, over every journal of the folder.
struct RecoveryResult {
  bool journal_found = false;  // the folder held a journal of this program
  bool batch_running = false;  // a journal's run is still going (in another process): left alone
  std::size_t restored = 0;    // files given their old name back
  std::size_t left = 0;        // files still away from their old name, kept in a journal
  std::size_t left_alone = 0;  // journal names not read: no regular file, not the user's, a
                               // journal of another program, or more than the folder can hold
};

// Puts back the old name of every file that an interrupted batch's or undo's journal in folder
// names and that is still under one of the run's names and is the same file, replacing
// nothing. Every entry of the folder whose name begins with journal_name_prefix is looked at:
// only regular files owned by the user running the program are opened, never through a link
// and never waiting on a FIFO, and no more is read of them all than
// journal_bytes_per_folder_entry times the folder's number of entries. The same file means the
// same identity (same_file); under the run's temporary and aside names, which only the run
// gives, the same size and modification time will do when the identity does not (the folder
// was mounted again since). A file found under a second name of the run's as well (a link and
// unlink cut short) loses exactly that second name. A journal keeps only the files that could
// not be given their old name back (their name is taken) and is retried at the next opening;
// one with none left, or that says its run ended, is removed. A file the journal names that is
// found under none of its names is no longer the run's to move, and leaves the journal. A
// journal whose run is still running is left alone. Never throws. All of it is done relative to
// one handle of the folder. before_move is a test seam: called with 0, 1, 2, ... just before
// each rename it makes.
RecoveryResult recover_interrupted_batch(
    const std::string& folder, const std::function<void(std::size_t move)>& before_move = {},
    NoReplaceMethod method = NoReplaceMethod::automatic);
