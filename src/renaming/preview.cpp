#include <string>
#include <vector>

#include "app/accessibility.h"
#include "app/combo_rows.h"
#include "app/renamer_window.h"
#include "renaming/naming_controls.h"
#include "renaming/naming_rule.h"
#include "renaming/preview_markup.h"

void RenamerWindow::update_preview() {
  if (!list_store || list_store->children().empty()) return;
  ++preview_pass_count;
  const NamingInputs inputs =
      read_naming_inputs(mode_combo, pattern_entry, start_spin, find_entry, replace_entry);

  const auto children = list_store->children();
  std::vector<Gtk::TreeIter> iters;
  std::vector<NamingRow> rows;
  iters.reserve(children.size());
  rows.reserve(children.size());
  for (auto it = children.begin(); it != children.end(); ++it) {
    iters.push_back(it);
    rows.push_back({it->get_value(columns.col_filename), it->get_value(columns.col_include)});
  }
  const std::vector<ProposedName> names = propose_names(inputs, rows, &folder_entry_names);

  // Each row change makes the icon view forget every item's size and queue a relayout, so a
  // pass that changed k rows would cost k times the whole list. The view's own handler is held
  // back while the rows are written, and one relayout is queued for the pass; its layout
  // measures every item afresh. Other handlers (the accessible's) see every row change.
  gpointer store = list_store->gobj();
  const bool hold_view = view_row_changed_id != 0;
  if (hold_view) g_signal_handler_block(store, view_row_changed_id);
  bool changed_any = false;
  for (std::size_t i = 0; i < iters.size(); ++i) {
    const std::string markup =
        preview_markup(rows[i].old_name, names[i], iters[i]->get_value(columns.col_info));
    if (iters[i]->get_value(columns.col_markup) != markup) {
      iters[i]->set_value(columns.col_markup, markup);
      changed_any = true;
    }
  }
  if (!hold_view) return;
  g_signal_handler_unblock(store, view_row_changed_id);
  if (changed_any) icon_view.queue_resize();
}

void RenamerWindow::on_mode_changed() {
  const NamingMode mode = naming_mode_for_row(mode_combo.get_active_row_number());
  mode_stack.set_visible_child(mode == NamingMode::numbering ? "Pattern" : "Replace");
  update_preview();
}

void RenamerWindow::on_cell_toggled(const Glib::ustring& path) {
  if (!list_store) return;
  // The list is flat: only a plain row number names a row. GTK warns about malformed path
  // text, and its list store reads just the first index of a deeper path.
  const std::string& text = path.raw();
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return;
  const Gtk::TreePath tree_path(path);
  const auto it = list_store->get_iter(tree_path);
  if (!it) return;
  const bool included = !it->get_value(columns.col_include);
  it->set_value(columns.col_include, included);
  announce_item_include_state(icon_view, tree_path[0], included);
  update_preview();
}
