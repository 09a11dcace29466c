#include "app/renamer_window.h"

void RenamerWindow::on_undo_clicked() {}

