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
