#include "app/renamer_window.h"

void RenamerWindow::on_sort_changed() {}

