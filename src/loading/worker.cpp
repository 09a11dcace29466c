#include <ctime>
#include <functional>
#include <optional>

#include "app/renamer_window.h"
#include "loading/decode_budget.h"
#include "loading/decoder_pool.h"
#include "loading/file_facts.h"
#include "loading/thumbnail.h"
#include "renaming/retry.h"

namespace {

// How many files the decoders may run ahead of the hand-over, per decoder.
constexpr std::size_t kFilesAheadPerDecoder = 8;

// Pauses for 50 microseconds, sleeping again for the rest when a signal cuts the sleep short.
void pause_after_item() {
  timespec remaining{0, 50000};
  retry_interrupted([&] { return nanosleep(&remaining, &remaining); });
}

}  // namespace

void RenamerWindow::worker_thread_logic(std::vector<std::filesystem::path> files, int thumb_size,
                                        bool update_only) {
  loading_active = true;
  total_count = static_cast<int>(files.size());
  loaded_count = 0;

  {
    // The files are decoded on a few threads of their own, some files ahead, against one
    // budget for all; this thread takes the results in the files' order and alone hands them
    // on, so the UI thread sees the same run as from a single decoder. The decoders run below
    // the window's priority, so on a busy machine one of them is often held off its processor
    // for a while: eight files a decoder ahead keep the others busy meanwhile, where two made
    // them all wait for it. What waits is thumbnails, which become rows soon after anyway.
    DecodeBudget budget(kDecodeBudgetBytes);
    const std::size_t decoders = decoders_to_use(decoder_count);
    DecoderPool pool(files.size(), decoders, kFilesAheadPerDecoder * decoders,
                     [&](std::size_t i, const std::function<bool()>& cancelled) {
                       std::size_t checks = 0;
                       return load_thumbnail(
                           files[i].string(), thumb_size,
                           [&] {
                             if (worker_chunk_fed) worker_chunk_fed(i, ++checks);
                             return cancelled();
                           },
                           &budget);
                     });
    const auto stop_seen = [this] { return stop_requested.load(); };

    for (std::size_t i = 0; i < files.size(); ++i) {
      if (stop_requested) break;
      if (worker_file_started) worker_file_started(i);

      std::optional<Thumbnail> thumb;
      if (!pool.take(i, thumb, stop_seen)) break;  // stopped while file i was decoded
      bool queued = false;
      if (thumb) {
        LoadedItem item;
        item.path = files[i].string();
        item.is_update = update_only;
        if (update_only) item.row_path = Gtk::TreePath(std::to_string(i));
        item.thumbnail = thumb->image;
        if (!update_only) {
          item.filename = files[i].filename().string();
          item.extension = upper_extension(files[i]);
          item.width = thumb->full_width;
          item.height = thumb->full_height;
          // Read from the file that was decoded, not looked up again by name.
          item.mtime = thumb->mtime;
          item.file_size = thumb->file_size;
          item.identity = thumb->identity;
        }
        thumb.reset();
        // Nothing is queued once a stop has been asked for.
        if (stop_requested) break;
        std::lock_guard<std::mutex> lock(queue_mutex);
        loaded_queue.push_back(item);
        queued = true;
      }
      // A file that is not a readable regular image within the decode budgets is counted,
      // never shown or reported; the progress moves on for it all the same.
      ++loaded_count;
      notify_ui();
      if (queued) pause_after_item();
    }
    // Decodes still in flight are given up; the pool's end waits for its decoders.
    pool.cancel();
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
