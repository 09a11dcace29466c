#include "app/renamer_window.h"

void RenamerWindow::worker_thread_logic(std::vector<std::filesystem::path> /*files*/, int /*thumb_size*/, bool /*update_only*/) {}

