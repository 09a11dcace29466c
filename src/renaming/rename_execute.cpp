#include <filesystem>
#include <vector>

#include "app/renamer_window.h"
#include "renaming/naming_controls.h"
#include "renaming/naming_rule.h"
#include "renaming/rename_batch.h"

void RenamerWindow::on_rename_execute() {
  if (!list_store) return;
  const NamingInputs inputs =
      read_naming_inputs(mode_combo, pattern_entry, start_spin, find_entry, replace_entry);
  std::vector<NamingRow> rows;
  std::vector<std::string> paths;
  for (const auto& row : list_store->children()) {
    rows.push_back({row.get_value(columns.col_filename), row.get_value(columns.col_include)});
    paths.push_back(row.get_value(columns.col_path));
  }
  const std::vector<ProposedName> names =
      propose_names(inputs, rows, &folder_entry_names, folder_folds_case);

  std::vector<RenameAction> plan;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (names[i].verdict != NameVerdict::renamed) continue;
    std::filesystem::path target = std::filesystem::path(paths[i]).parent_path();
    target /= names[i].name;
    // The file the worker read for the row: a file put under its name since is left alone.
    const auto seen = row_identity.find(paths[i]);
    plan.push_back(
        {paths[i], target.string(), seen == row_identity.end() ? FileIdentity{} : seen->second});
  }
  if (plan.empty()) return;

  BatchResult result = apply_rename_plan(plan, rename_options);
  // A batch in which no file changed its name leaves nothing an undo could take back.
  if (!result.recorded.actions.empty()) undo_stack.push(std::move(result.recorded));
  undo_button.set_sensitive(!undo_stack.empty());
  start_loading_folder(std::string(current_folder));
}
