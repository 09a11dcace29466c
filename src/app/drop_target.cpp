#include "app/renamer_window.h"

void RenamerWindow::on_drag_data_received(const Glib::RefPtr<Gdk::DragContext>& /*context*/, int /*x*/, int /*y*/, const Gtk::SelectionData& /*selection_data*/, guint /*info*/, guint /*time*/) {}

