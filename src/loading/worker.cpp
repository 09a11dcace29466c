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

      // The stop is also seen inside a file, between the pieces fed to its decoder.
      std::size_t checks = 0;
      Thumbnail thumb = load_thumbnail(item.path, thumb_size, [this, i, &checks] {
        if (worker_chunk_fed) worker_chunk_fed(i, ++checks);
        return stop_requested.load();
      });
      item.thumbnail = thumb.image;
      if (!update_only) {
        item.filename = files[i].filename().string();
        item.extension = upper_extension(files[i]);
        item.width = thumb.full_width;
        item.height = thumb.full_height;
        // Read from the file that was decoded, not looked up again by name.
        item.mtime = thumb.mtime;
        item.file_size = thumb.file_size;
      }
      thumb.image.reset();

      std::lock_guard<std::mutex> lock(queue_mutex);
      loaded_queue.push_back(item);
      queued = true;
    } catch (...) {
      // Not a readable regular image within the decode budget, or given up for a stop:
      // counted, never shown or reported.
    }
    ++loaded_count;
    if (queued) {
      notify_ui();
      pause_after_item();
    }
  }

  loading_active = false;
  total_count = 0;
  notify_ui();
}

void RenamerWindow::notify_ui() {
  // One wake-up at a time: the notification drains the whole queue and reads the counters
  // after it has cleared the flag, so a wake-up skipped here loses nothing, and the
  // dispatcher's pipe never fills, so this thread never waits for the UI thread.
  if (!notification_pending.exchange(true)) dispatcher.emit();
}
