#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Which file a name stood for: device and inode number as lstat gives them.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool known = false;  // false when nothing was recorded; such an identity matches any file

  bool operator==(const FileIdentity& o) const {
    return known == o.known && device == o.device && inode == o.inode;
  }
  bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};

// One planned rename: full paths before and after the batch, and the file that was renamed
// (recorded when the batch moved it, so an undo touches only that file).
struct RenameAction {
  std::string old_path;
  std::string new_path;
  FileIdentity identity;
};

// One applied batch, its actions in plan order.
struct UndoStep {
  std::vector<RenameAction> actions;
};
