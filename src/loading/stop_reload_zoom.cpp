#include "app/renamer_window.h"

void RenamerWindow::on_stop_reload_clicked() {}

void RenamerWindow::on_size_changed() {}

