#include "app/renamer_window.h"

void RenamerWindow::on_rename_execute() {}

