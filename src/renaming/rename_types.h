#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

// Which file a name stood for: device and inode number, and what tells a file apart from a
// later one given the same inode number once the first is deleted: its birth time, where the
// file system keeps one; otherwise its change time together with its size and modification
// time. A rename changes the change time, so it is compared only where it was recorded after
// the last rename the program made (with_change).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool known = false;  // false when nothing was recorded; such an identity matches any file
  bool has_birth = false;
  std::int64_t birth_ns = 0;  // birth time, nanoseconds since 1970, when has_birth
  bool with_change = false;   // the change time, size and modification time below count
  std::int64_t change_ns = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;

  // The same device and inode number: the same file unless the number was given again.
  bool same_inode(const FileIdentity& o) const {
    return known && o.known && device == o.device && inode == o.inode;
  }
};

// Whether seen (as looked at now) is the file recorded: the same inode, and the same birth time
// where both have one, or else, when recorded counts its change time, the same change time,
// size and modification time. An unknown recorded identity matches any file there is.
bool same_file(const FileIdentity& recorded, const FileIdentity& seen);

// The identity of a file as fstat gives it: device, inode, change time, size and modification
// time (with_change set), no birth time.
FileIdentity identity_of(const struct stat& st);

// One planned rename: full paths before and after the batch, and the file that was renamed
// (recorded when the batch moved it, so an undo touches only that file; for a plan, the file
// the list showed, so Apply leaves alone a file that has been replaced since).
struct RenameAction {
  std::string old_path;
  std::string new_path;
  FileIdentity identity;
};

// One applied batch, its actions in plan order.
struct UndoStep {
  std::vector<RenameAction> actions;
};
