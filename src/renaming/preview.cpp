#include <algorithm>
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

  // The rows are read and written through the plain store interface: a pass touches every
  // row, and the wrapped iterators and values cost more than the naming rule itself.
  GtkTreeModel* model = GTK_TREE_MODEL(list_store->gobj());
  const int filename_column = columns.col_filename.index();
  const int include_column = columns.col_include.index();
  const int info_column = columns.col_info.index();
  const int markup_column = columns.col_markup.index();
  std::vector<GtkTreeIter> iters;
  std::vector<NamingRow> rows;
  const auto count = static_cast<std::size_t>(gtk_tree_model_iter_n_children(model, nullptr));
  iters.reserve(count);
  rows.reserve(count);
  GtkTreeIter iter;
  for (bool more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gchar* filename = nullptr;
    gboolean include = FALSE;
    gtk_tree_model_get(model, &iter, filename_column, &filename, include_column, &include, -1);
    iters.push_back(iter);
    rows.push_back({filename ? filename : "", include != FALSE});
    g_free(filename);
  }
  const std::vector<ProposedName> names = propose_names(inputs, rows, &folder_entry_names);

  pacing.pass_starts();
  for (std::size_t i = 0; i < iters.size(); ++i) {
    gchar* info = nullptr;
    gchar* old_markup = nullptr;
    gtk_tree_model_get(model, &iters[i], info_column, &info, markup_column, &old_markup, -1);
    const std::string markup = preview_markup(rows[i].old_name, names[i], info ? info : "");
    if (markup != (old_markup ? old_markup : "")) {
      pacing.row_rewritten(static_cast<int>(i), old_markup ? old_markup : "", markup);
      gtk_list_store_set(list_store->gobj(), &iters[i], markup_column, markup.c_str(), -1);
    }
    g_free(info);
    g_free(old_markup);
  }
  pacing.pass_ends();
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
  // The tick never changes an item's size: the view only draws the box again.
  const bool included = !it->get_value(columns.col_include);
  pacing.redraw_only([&] { it->set_value(columns.col_include, included); });
  announce_item_include_state(icon_view, tree_path[0], included);
  update_preview();
}
