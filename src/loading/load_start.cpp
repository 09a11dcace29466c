#include <algorithm>
#include <utility>

#include "app/combo_rows.h"
#include "app/renamer_window.h"
#include "loading/decoder_pool.h"
#include "loading/folder_scan.h"
#include "loading/run_state.h"
#include "loading/thumbnail.h"
#include "renaming/batch_recovery.h"
#include "renaming/folder_moves.h"
#include "renaming/naming_rule.h"

void RenamerWindow::start_loading_folder(std::string folder) {
  current_folder = folder;

  stop_worker();
  {
    // Whatever the previous run left behind belongs to the previous folder (or, for a zoom
    // update, to rows about to go): none of it may land in the new list.
    std::lock_guard<std::mutex> lock(queue_mutex);
    loaded_queue.clear();
  }
  list_store->clear();

  // A batch or undo cut short (the process killed, the power gone) left its journal in the
  // folder: the files get their names back before the folder is listed.
  recover_interrupted_batch(folder);
  FolderScan scan = scan_folder(folder);
  row_identity.clear();
  folder_folds_case = folder_folds_case_of(folder, scan.entry_names);
  folder_entry_names.clear();
  if (folder_folds_case) {
    for (const std::string& name : scan.entry_names)
      folder_entry_names.insert(fold_ascii_case(name));
  } else {
    folder_entry_names = std::move(scan.entry_names);
  }

  const int box = zoom_size(zoom_for_row(zoom_combo.get_active_row_number()));
  set_item_width(box);

  start_worker(std::move(scan.image_files), box, false);
  stop_reload_button.set_sensitive(true);
}

void RenamerWindow::set_item_width(int thumb_size) {
  // A name or info line wider than the framed thumbnail would widen every item of the view;
  // it wraps within the frame instead.
  text_renderer.wrap_within(thumb_size + 2 * thumb_renderer.property_xpad().get_value());
  icon_view.set_item_width(thumb_size);
}

void RenamerWindow::stop_worker() {
  stop_requested = true;
  if (worker_thread.joinable()) worker_thread.join();
}

void RenamerWindow::start_worker(std::vector<std::filesystem::path> files, int box,
                                 bool update_only) {
  stop_requested = false;
  // The item width and the cells stay in logical pixels; the thumbnails have a pixel for each
  // pixel of the screen, so the decoders (their budgets included) see the box at that scale.
  thumbnail_scale = std::max(1, icon_view.get_scale_factor());
  const int thumb_size = box * thumbnail_scale;
  // The decoders and this thread, counted against the processors there are.
  item_view.share_processors(decoders_to_use(decoder_count) + 1 > usable_processors());
  // The run shows from its start, with its stop, before its first file (which may take long)
  // is done. The run's final notification shows idle again.
  if (!files.empty()) show_run_in_progress(progress_bar, stop_reload_button, 0.0);
  // Active from here, not only once the thread runs: whoever sees the flag down after this
  // knows the run has ended.
  loading_active = true;
  worker_thread = std::thread(&RenamerWindow::worker_thread_logic, this, std::move(files),
                              thumb_size, update_only);
}
