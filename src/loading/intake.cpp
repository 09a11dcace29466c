#include <glib/gi18n.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <iterator>

#include "app/renamer_window.h"
#include "loading/file_facts.h"
#include "loading/run_state.h"

namespace {

// Appends one row with all its values in one insertion: a single row-inserted and no
// row-changed, and a sorted store puts the row at its sorted place at once.
void insert_loaded_row(const Glib::RefPtr<Gtk::ListStore>& store,
                       const RenamerWindow::ModelColumns& columns, const LoadedItem& item) {
  const long long mtime = to_system_nanoseconds(item.mtime);
  const std::string info =
      info_line(item.extension, item.width, item.height, item.file_size, mtime);

  // The values in the order the columns are set for a new row.
  gint indices[] = {columns.col_path.index(),      columns.col_filename.index(),
                    columns.col_thumbnail.index(), columns.col_include.index(),
                    columns.col_info.index(),      columns.col_mtime.index()};
  GValue values[6] = {G_VALUE_INIT, G_VALUE_INIT, G_VALUE_INIT,
                      G_VALUE_INIT, G_VALUE_INIT, G_VALUE_INIT};
  g_value_init(&values[0], columns.col_path.type());
  g_value_set_string(&values[0], item.path.c_str());
  g_value_init(&values[1], columns.col_filename.type());
  g_value_set_string(&values[1], item.filename.c_str());
  g_value_init(&values[2], columns.col_thumbnail.type());
  g_value_set_object(&values[2], item.thumbnail ? item.thumbnail->gobj() : nullptr);
  g_value_init(&values[3], columns.col_include.type());
  g_value_set_boolean(&values[3], TRUE);
  g_value_init(&values[4], columns.col_info.type());
  g_value_set_string(&values[4], info.c_str());
  g_value_init(&values[5], columns.col_mtime.type());
  g_value_set_int64(&values[5], mtime);

  GtkTreeIter iter;
  gtk_list_store_insert_with_valuesv(store->gobj(), &iter, -1, indices, values, 6);
  for (GValue& v : values) g_value_unset(&v);
}

// Puts an update's thumbnail on the row of its file: the row at its position when that is
// still the file's row, else the row that holds the path. Rows may have moved (a sort change,
// a drag, rows of a stopped load sorted in) since the update run was started.
void apply_thumbnail_update(const Glib::RefPtr<Gtk::ListStore>& store,
                            const RenamerWindow::ModelColumns& columns, const LoadedItem& item) {
  Gtk::TreeModel::iterator row = store->get_iter(item.row_path);
  if (!row || row->get_value(columns.col_path) != item.path) {
    const auto rows = store->children();
    row = std::find_if(rows.begin(), rows.end(), [&](const Gtk::TreeModel::Row& r) {
      return r.get_value(columns.col_path) == item.path;
    });
    if (row == rows.end()) return;  // the file has no row any more
  }
  row->set_value(columns.col_thumbnail, item.thumbnail);
}

}  // namespace

void show_run_in_progress(Gtk::ProgressBar& progress_bar, Gtk::Button& stop_reload_button,
                          double fraction) {
  progress_bar.set_fraction(std::min(fraction, 1.0));
  progress_bar.show();
  // Setting a button's label builds its label widget anew, even for the same text.
  const Glib::ustring stop_text = _("Stop Loading");
  if (stop_reload_button.get_label() != stop_text) stop_reload_button.set_label(stop_text);
  stop_reload_button.set_sensitive(true);
}

void RenamerWindow::on_worker_notification() {
  ++worker_notification_count;
  // Cleared before anything is read: whatever the worker queues from now on comes with a
  // wake-up of its own.
  notification_pending = false;
  // With few rows a take-in is cheap and rows appear one by one; with many, the pacing
  // gathers items for a few frame costs.
  pacing.worker_notified(total_count > 0,
                         sigc::mem_fun(*this, &RenamerWindow::take_in_loaded_items));
}

void RenamerWindow::take_in_loaded_items() {
  pacing.take_in_starts(list_store->children().empty());
  // The lock is held only to take the queue: the worker never waits on rows or a pass. When
  // inserting rows has become costly, a take-in leaves the items beyond its share queued for
  // the next one.
  const std::size_t limit = pacing.take_in_limit();
  std::deque<LoadedItem> batch;
  bool rest_queued = false;
  {
    std::lock_guard<std::mutex> lock(queue_mutex);
    if (loaded_queue.size() <= limit) {
      batch.swap(loaded_queue);
    } else {
      const auto end = loaded_queue.begin() + static_cast<std::ptrdiff_t>(limit);
      batch.assign(std::make_move_iterator(loaded_queue.begin()), std::make_move_iterator(end));
      loaded_queue.erase(loaded_queue.begin(), end);
      rest_queued = true;
    }
  }

  // The first rows of a load stand in the order the sort combo shows, also one chosen while
  // the list was empty.
  if (list_store->children().empty() && !batch.empty()) follow_sort_combo();
  // Passes run between insertions of one notification are never drawn: the names are
  // refreshed once, below, for all the rows taken in.
  bool appended = false;
  const gint64 inserts_started_us = g_get_monotonic_time();
  const auto new_rows = static_cast<std::size_t>(std::count_if(
      batch.begin(), batch.end(), [](const LoadedItem& item) { return !item.is_update; }));
  const bool detached = pacing.detach_for_appending(new_rows);
  for (const LoadedItem& item : batch) {
    pacing.thumbnail_arrived(item.thumbnail);
    if (item.is_update) {
      apply_thumbnail_update(list_store, columns, item);
    } else {
      insert_loaded_row(list_store, columns, item);
      row_identity[item.path] = item.identity;
      appended = true;
    }
  }

  if (detached) pacing.reattach();
  pacing.items_inserted(batch.size(), g_get_monotonic_time() - inserts_started_us);

  // The run is over for the window once the worker has ended it and every item is in.
  const int total = total_count;
  const bool run_over = total == 0 && !rest_queued;
  pacing.rows_taken_in(run_over);
  if (total > 0) {
    show_run_in_progress(progress_bar, stop_reload_button,
                         static_cast<double>(loaded_count) / static_cast<double>(total));
  } else if (run_over) {
    progress_bar.hide();
    const Glib::ustring reload_text = _("Reload Folder");
    if (stop_reload_button.get_label() != reload_text) stop_reload_button.set_label(reload_text);
    stop_reload_button.set_sensitive(!current_folder.empty());
  }

  // One pass covers both the rows just appended and the end of a run.
  if (pacing.names_due(appended, !run_over)) update_preview();
  pacing.take_in_ends();
  if (rest_queued) pacing.take_in_rest(sigc::mem_fun(*this, &RenamerWindow::take_in_loaded_items));
}
