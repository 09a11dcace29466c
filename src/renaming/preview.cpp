#include "app/renamer_window.h"

void RenamerWindow::update_preview() {}

void RenamerWindow::on_mode_changed() {}

void RenamerWindow::on_cell_toggled(const Glib::ustring& /*path*/) {}

