#include "app/renamer_window.h"

void RenamerWindow::on_worker_notification() {}

