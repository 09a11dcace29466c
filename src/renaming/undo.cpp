#include <vector>

#include "app/renamer_window.h"
#include "renaming/rename_batch.h"

void RenamerWindow::on_undo_clicked() {
  if (undo_stack.empty()) return;
  const std::vector<RenameAction> actions = undo_stack.top().actions;
  undo_stack.pop();
  undo_button.set_sensitive(!undo_stack.empty());
  undo_rename_step(actions);
  start_loading_folder(std::string(current_folder));
}
