#include <glib/gi18n.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "app/renamer_window.h"
#include "loading/file_facts.h"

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

namespace {

// A frame slower than this leaves the window visibly sluggish while rows keep arriving.
constexpr gint64 kSmoothFrameUs = 16000;
// While frames are slow, the queue is taken in at most once per this many frame costs, so
// the main loop spends most of its time on events and drawing rather than relayouts.
constexpr gint64 kFramesPerIntake = 4;
// The longest a queued item waits for its row.
constexpr gint64 kLongestWaitUs = 1000000;

}  // namespace

void RenamerWindow::on_worker_notification() {
  ++worker_notification_count;
  // Cleared before anything is read: whatever the worker queues from now on comes with a
  // wake-up of its own.
  notification_pending = false;
  // Every take-in costs a preview pass over every row now and a relayout of every item at the
  // next frame. With few rows that is cheap and rows appear one by one; with many, items are
  // gathered for a few such costs. The take-in's own cost counts too: while notifications
  // queue up, the main loop runs no frame, and the last frame's cost says little.
  const gint64 intake_cost = frame_cost_us + take_in_cost_us;
  if (total_count > 0 && intake_cost > kSmoothFrameUs) {
    const gint64 interval = std::min(kFramesPerIntake * intake_cost, kLongestWaitUs);
    const gint64 wait = last_intake_us + interval - g_get_monotonic_time();
    if (wait > 0) {
      if (!intake_timer.connected())
        intake_timer = Glib::signal_timeout().connect(
            [this] {
              take_in_loaded_items();
              return false;
            },
            static_cast<unsigned>((wait + 999) / 1000));
      return;
    }
  }
  take_in_loaded_items();
}

void RenamerWindow::take_in_loaded_items() {
  intake_timer.disconnect();
  last_intake_us = g_get_monotonic_time();
  struct Timed {
    gint64 started;
    gint64& cost;
    ~Timed() { cost = g_get_monotonic_time() - started; }
  } timed{last_intake_us, take_in_cost_us};
  // The lock is held only to take the queue: the worker never waits on rows or a pass.
  std::deque<LoadedItem> batch;
  {
    std::lock_guard<std::mutex> lock(queue_mutex);
    batch.swap(loaded_queue);
  }

  bool appended = false;
  // A cleared list (a new load) starts the thumbnail cell's size afresh.
  if (list_store->children().empty()) {
    largest_thumb_width = 0;
    largest_thumb_height = 0;
  }
  {
    // Passes run between insertions of one notification are never drawn: the names are
    // refreshed once, below, for all the rows taken in.
    intake_in_progress = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{intake_in_progress};

    for (const LoadedItem& item : batch) {
      if (item.is_update) {
        note_thumbnail_size(item.thumbnail);
        apply_thumbnail_update(list_store, columns, item);
      } else {
        note_thumbnail_size(item.thumbnail);
        insert_loaded_row(list_store, columns, item);
        appended = true;
      }
    }
  }

  const int total = total_count;
  // At the end of a run the replaced thumbnails may all be smaller than before (a zoom out).
  if (total == 0) rescan_thumbnail_sizes();
  if (total > 0) {
    const double fraction = static_cast<double>(loaded_count) / static_cast<double>(total);
    progress_bar.set_fraction(std::min(fraction, 1.0));
    progress_bar.show();
    // Setting a button's label builds its label widget anew, even for the same text.
    const Glib::ustring stop_text = _("Stop Loading");
    if (stop_reload_button.get_label() != stop_text) stop_reload_button.set_label(stop_text);
    stop_reload_button.set_sensitive(true);
  } else {
    progress_bar.hide();
    const Glib::ustring reload_text = _("Reload Folder");
    if (stop_reload_button.get_label() != reload_text) stop_reload_button.set_label(reload_text);
    stop_reload_button.set_sensitive(!current_folder.empty());
  }

  // One pass covers both the rows just appended and the end of a run. The worker's emissions
  // are one per file, and a take-in may have drained the queue for many of them: the
  // notifications still pending after the run then find nothing new, and a pass over every
  // row for each of them would hold the window for nothing. Every other change of the names'
  // inputs runs its own pass, so the names stay current.
  if (total_count != 0) {
    idle_names_current = false;
    if (appended) update_preview();
  } else if (appended || !idle_names_current) {
    update_preview();
    idle_names_current = true;
  }
}
