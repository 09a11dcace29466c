#pragma once

#include <string>
#include <vector>

// One planned rename: full paths before and after the batch.
struct RenameAction {
  std::string old_path;
  std::string new_path;
};

// One applied batch, its actions in plan order.
struct UndoStep {
  std::vector<RenameAction> actions;
};
