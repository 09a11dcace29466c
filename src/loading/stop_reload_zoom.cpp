#include <algorithm>
#include <utility>

#include "app/combo_rows.h"
#include "app/renamer_window.h"
#include "loading/thumbnail.h"

void RenamerWindow::on_stop_reload_clicked() {
  if (loading_active) {
    // The worker ends after the file it is on; its final notification shows "Reload Folder".
    stop_requested = true;
    return;
  }
  if (!current_folder.empty()) start_loading_folder(current_folder);
}

void RenamerWindow::on_size_changed() {
  if (list_store->children().empty()) return;

  stop_worker();

  const int box = zoom_size(zoom_for_row(zoom_combo.get_active_row_number()));
  // The scroll offset is kept in pixels, which at another size shows other items.
  zoom_anchor.hold_first_in_view();
  set_item_width(box);
  update_thumbnails(box);
}

void RenamerWindow::on_scale_factor_changed() {
  // An empty list has nothing to make again; the next load asks for the scale itself.
  if (list_store->children().empty()) return;
  if (std::max(1, icon_view.get_scale_factor()) == thumbnail_scale) return;
  // The old thumbnails measure at the new scale until their successors come in.
  zoom_anchor.hold_first_in_view();
  update_thumbnails(zoom_size(zoom_for_row(zoom_combo.get_active_row_number())));
}

void RenamerWindow::update_thumbnails(int box) {
  stop_worker();
  std::vector<std::filesystem::path> files;
  for (const auto& row : list_store->children())
    files.emplace_back(row.get_value(columns.col_path));
  start_worker(std::move(files), box, true);
}
