#include "app/renamer_window.h"

void RenamerWindow::start_loading_folder(std::string /*folder*/) {}

