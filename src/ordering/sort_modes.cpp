#include <glibmm/main.h>
#include <gtk/gtk.h>

#include "app/combo_rows.h"
#include "app/renamer_window.h"
#include "ordering/row_compare.h"

void RenamerWindow::on_sort_changed() {
  // With no rows the choice waits for the next load's first rows (follow_sort_combo).
  if (!list_store || list_store->children().empty()) return;
  apply_sort_mode(sort_mode_for_row(sort_combo.get_active_row_number()));
}

void RenamerWindow::follow_sort_combo() {
  const SortMode chosen = sort_mode_for_row(sort_combo.get_active_row_number());
  if (chosen != sort_mode_in_force) apply_sort_mode(chosen);
}

void RenamerWindow::apply_sort_mode(SortMode mode) {
  sort_mode_in_force = mode;
  if (mode == SortMode::manual) {
    icon_view.set_selection_mode(Gtk::SELECTION_MULTIPLE);
    icon_view.set_reorderable(true);
    list_store->set_sort_column(GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID, Gtk::SORT_ASCENDING);
  } else {
    icon_view.set_selection_mode(Gtk::SELECTION_NONE);
    icon_view.set_reorderable(false);
    // The functions hold copies of the columns, not the window: the icon view keeps the store
    // alive a little longer than the window's own members.
    if (mode == SortMode::by_name) {
      list_store->set_sort_func(columns.col_filename,
                                [col = columns.col_filename](const Gtk::TreeModel::iterator& a,
                                                             const Gtk::TreeModel::iterator& b) {
                                  return compare_names(a->get_value(col), b->get_value(col));
                                });
      list_store->set_sort_column(columns.col_filename, Gtk::SORT_ASCENDING);
    } else {
      // Installing the function again re-sorts even when col_mtime already is the sort column.
      list_store->set_sort_func(columns.col_mtime,
                                [col = columns.col_mtime, mode](const Gtk::TreeModel::iterator& a,
                                                                const Gtk::TreeModel::iterator& b) {
                                  return compare_mtime(a->get_value(col), b->get_value(col), mode);
                                });
      list_store->set_sort_column(columns.col_mtime, Gtk::SORT_ASCENDING);
    }
  }

  // A member slot, not a lambda: it is dropped if the window goes before the idle call runs.
  Glib::signal_idle().connect_once(sigc::mem_fun(*this, &RenamerWindow::update_preview),
                                   Glib::PRIORITY_DEFAULT_IDLE);
}

void RenamerWindow::on_row_deleted(const Gtk::TreeModel::Path& /*path*/) {
  // A drag-and-drop move inserts the copy (refreshing the names with the old row still in
  // place) and only then deletes the old row. Rows are also deleted one by one when a load
  // clears the store, so the refresh is deferred to a single idle call rather than one pass
  // per deleted row; it runs before the next redraw (priority 120), so the stale names are
  // never painted.
  if (move_refresh_pending || !icon_view.get_reorderable()) return;
  move_refresh_pending = true;
  Glib::signal_idle().connect_once(sigc::mem_fun(*this, &RenamerWindow::refresh_after_move),
                                   Glib::PRIORITY_HIGH_IDLE);
}

void RenamerWindow::refresh_after_move() {
  move_refresh_pending = false;
  if (!list_store || list_store->children().empty()) return;
  update_preview();
}
