#include <vector>

#include "app/renamer_window.h"
#include "renaming/rename_batch.h"

void RenamerWindow::on_undo_clicked() {
  if (undo_stack.empty()) return;
  const std::vector<RenameAction> actions = undo_stack.top().actions;
  undo_stack.pop();
  // What could not be taken back stays on top, so a later press can finish it once the
  // obstacle (a file standing at an old name, a refusing folder) has gone.
  UndoStep rest = undo_left_over(actions, undo_rename_step(actions, rename_options));
  if (!rest.actions.empty()) undo_stack.push(std::move(rest));
  undo_button.set_sensitive(!undo_stack.empty());
  start_loading_folder(std::string(current_folder));
}
