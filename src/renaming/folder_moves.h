#pragma once

#include <sys/types.h>

#include <string>
#include <unordered_set>

#include "renaming/rename_types.h"

// How a move keeps from replacing a file, strongest first; automatic takes the strongest way
// the folder's file system offers.
enum class NoReplaceMethod {
  automatic,       // renameat2 with RENAME_NOREPLACE; link and unlink, or a checked rename, where
                   // the file system refuses the stronger way
  link_unlink,     // never the flag: link and unlink, the checked rename where link is refused
  checked_rename,  // only the last way: see FolderMoves::move
};

// Whether anything (a dangling symbolic link included) stands under a name.
enum class Presence { absent, present, unknown };

// What stands under a name in a folder, looked at without following a link.
struct Looked {
  Presence presence = Presence::unknown;
  int error = 0;            // errno of the look when unknown
  FileIdentity identity;    // known when present; with_change set (it was looked at now)
  mode_t mode = 0;          // file type and permissions
  uid_t owner = 0;          // user owning it
  std::uint64_t links = 0;  // number of names the file has
};

// Looks at name in the folder of handle dir (AT_FDCWD: name is a path) through statx, with
// the birth time where the file system keeps one.
Looked look_at(int dir, const std::string& name);

// The moves, looks and removals of one batch, undo or recovery, all relative to one handle of
// the folder opened at its start, so that a folder renamed or replaced meanwhile keeps every
// file of the run together in the folder the run began in. The way a move keeps from
// replacing a file is learned at the first move that tells and kept for the handle's life.
class FolderMoves {
 public:
  // The ways of moving, strongest first.
  enum class Way { unknown, no_replace, link_unlink, checked_rename };

  explicit FolderMoves(NoReplaceMethod way = NoReplaceMethod::automatic) : method(way) {}
  // Uses dir (AT_FDCWD included) without owning it.
  FolderMoves(int handle, NoReplaceMethod way) : dir(handle), method(way) {}
  ~FolderMoves();
  FolderMoves(const FolderMoves&) = delete;
  FolderMoves& operator=(const FolderMoves&) = delete;

  // Opens the folder (an empty path names none). False when it cannot be opened.
  bool open(const std::string& folder);
  // The handle; -1 before open.
  int fd() const { return dir; }

  Looked look(const std::string& name) const { return look_at(dir, name); }

  // Moves the entry from to the name to, never replacing anything that stands there. Returns
  // 0 or the errno of the failure (EEXIST when to is taken). The ways, strongest first:
  // renameat2 with RENAME_NOREPLACE; where the file system refuses the flag, a second name
  // made with linkat and the first removed, so a taken name fails and the file always has a
  // name; where it refuses links too (FAT and exFAT through FUSE), a check that nothing stands
  // at to (or that to is from itself under another case, on a folder that folds case), a
  // plain renameat, and a look that to holds the file afterwards. The last way can replace a
  // file another program creates at to between the check and the rename.
  int move(const std::string& from, const std::string& to);
  // Removes the name; 0 or errno.
  int remove(const std::string& name);
  // Flushes the folder's entries to disk. A file system without such a flush counts as
  // flushed.
  bool flush();
  // Whether the folder looks names up without regard to case, learned once from name, an
  // entry of the folder (with an ASCII letter): its other-case spelling is looked up.
  bool folds_case(const std::string& name);
  // Whether folds_case has been learned, and what it learned.
  bool knows_case() const { return case_known; }
  bool learned_folding() const { return case_known && case_folds; }

  Way way() const { return learned; }

 private:
  int dir = -1;
  bool owned = false;
  NoReplaceMethod method;
  Way learned = Way::unknown;
  bool case_known = false;
  bool case_folds = false;
};

// Renames from to to unless something already exists at to; never replaces a file. Paths are
// taken as they are (relative to the working folder). Returns 0 on success, otherwise the
// errno value of the failure (EEXIST when taken).
int rename_no_replace(const std::string& from, const std::string& to,
                      NoReplaceMethod method = NoReplaceMethod::automatic);

// name with the case of its first ASCII letter swapped: a spelling no batch is likely to want,
// so a look-up of it (which a FUSE file system may remember for a while as an entry of its own)
// does not stand in the way of a case-only rename.
std::string swapped_case(const std::string& name);

// Whether folder looks names up without regard to case, learned from one of entry_names (its
// entries) that has an ASCII letter: its other spelling is found there, and the folder has no
// entry of that spelling of its own.
bool folder_folds_case_of(const std::string& folder,
                          const std::unordered_set<std::string>& entry_names);
