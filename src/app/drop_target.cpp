#include "app/renamer_window.h"
#include "app/uri_folder.h"

void RenamerWindow::on_drag_data_received(const Glib::RefPtr<Gdk::DragContext>& context, int /*x*/,
                                          int /*y*/, const Gtk::SelectionData& selection_data,
                                          guint /*info*/, guint time) {
  std::vector<std::string> uris;
  for (const auto& uri : selection_data.get_uris()) uris.push_back(uri.raw());
  const auto folder = folder_for_dropped_uris(uris);
  if (!folder) {
    context->drag_finish(false, false, time);
    return;
  }
  start_loading_folder(*folder);
  context->drag_finish(true, false, time);
}

// The toolkit sets the window's drop-active state at the first motion of a drag that offers
// "text/uri-list" and clears it when the drag leaves and just before a drop; the icon view
// follows it, so the theme's drop-target colour edges the item area exactly as long.
void RenamerWindow::on_window_state_flags_changed(Gtk::StateFlags previous) {
  const auto was_over = (previous & Gtk::STATE_FLAG_DROP_ACTIVE) == Gtk::STATE_FLAG_DROP_ACTIVE;
  const auto over =
      (get_state_flags() & Gtk::STATE_FLAG_DROP_ACTIVE) == Gtk::STATE_FLAG_DROP_ACTIVE;
  if (over == was_over) return;
  if (over)
    icon_view.drag_highlight();
  else
    icon_view.drag_unhighlight();
}
