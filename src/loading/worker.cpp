#include <cerrno>
#include <ctime>

#include "app/renamer_window.h"
#include "loading/file_facts.h"
#include "loading/thumbnail.h"

namespace {

// Pauses for 50 microseconds, sleeping again for the rest when a signal cuts the sleep short.
void pause_after_item() {
  timespec remaining{0, 50000};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace

void RenamerWindow::worker_thread_logic(std::vector<std::filesystem::path> files, int thumb_size,
                                        bool update_only) {
  loading_active = true;
  total_count = static_cast<int>(files.size());
  loaded_count = 0;

  for (std::size_t i = 0; i < files.size(); ++i) {
    if (stop_requested) break;
    if (worker_file_started) worker_file_started(i);

    bool queued = false;
    try {
      LoadedItem item;
      item.path = files[i].string();
      item.is_update = update_only;
      if (update_only) item.row_path = Gtk::TreePath(std::to_string(i));

      Thumbnail thumb = load_thumbnail(item.path, thumb_size);
      item.thumbnail = thumb.image;
      if (!update_only) {
        item.filename = files[i].filename().string();
        item.extension = upper_extension(files[i]);
        item.width = thumb.full_width;
        item.height = thumb.full_height;
        item.mtime = std::filesystem::last_write_time(files[i]);
        item.file_size = std::filesystem::file_size(files[i]);
      }
      thumb.image.reset();

      std::lock_guard<std::mutex> lock(queue_mutex);
      loaded_queue.push_back(item);
      queued = true;
    } catch (...) {
      // Not a readable image, or its facts cannot be read: counted, never shown or reported.
    }
    ++loaded_count;
    if (queued) {
      dispatcher.emit();
      pause_after_item();
    }
  }

  loading_active = false;
  total_count = 0;
  dispatcher.emit();
}
