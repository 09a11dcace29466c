#include "loading/thumbnail.h"

#include <fcntl.h>
#include <gdkmm/pixbufloader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "loading/decode_budget.h"
#include "loading/exif_orientation.h"
#include "loading/file_facts.h"

int zoom_size(Zoom zoom) {
  switch (zoom) {
    case Zoom::small:
      return 100;
    case Zoom::large:
      return 450;
    case Zoom::medium:
      break;
  }
  return 220;
}

ThumbnailSize fit_thumbnail(int width, int height, int box) {
  if (width <= 0 || height <= 0) return {};
  // Single precision on purpose: 4000 x 3000 into 220 must give 165, which a double
  // division of the float ratio would truncate to 164.
  const float ratio = static_cast<float>(width) / static_cast<float>(height);
  const float s = static_cast<float>(box);
  ThumbnailSize out;
  if (ratio > 1.0f) {
    const float h = s / ratio;
    out.width = box;
    out.height = static_cast<int>(h);
  } else {
    const float w = s * ratio;
    out.width = static_cast<int>(w);
    out.height = box;
  }
  return out;
}

namespace {

// The first piece fed to the decoder, and the bounds of later ones. A piece of highly
// compressed data can hold a great many rows (a kilobyte of a blank PNG is a million pixels),
// so pieces start small and grow only while the decoder takes them quickly.
constexpr std::size_t kFirstPieceBytes = 1024;
constexpr std::size_t kSmallestPieceBytes = 64;
constexpr gint64 kQuickPieceUs = 2000;  // a piece this quick lets the next one be twice as big
constexpr gint64 kSlowPieceUs = 8000;   // a piece this slow halves the next one
// Images up to this many pixels are always decoded whole: they take a few milliseconds. A
// stop is looked at inside larger ones, and inside any file whose size is not known after
// this many bytes.
constexpr std::uint64_t kWholeDecodePixels = std::uint64_t{1} << 20;
constexpr std::size_t kWholeDecodeBytes = 1024 * 1024;
// A JPEG whose scans have cost the decoder as many block visits as one pass over a picture of
// kWholeDecodePixels is no quick decode either, however small the picture.
constexpr std::uint64_t kWholeDecodeBlockVisits = kWholeDecodePixels / 64;
// How often an open refused for a lease is tried again, and for how long at most (the kernel
// breaks a lease by force after its lease-break time, 45 s by default).
constexpr std::chrono::milliseconds kLeaseRetry{5};
constexpr std::chrono::seconds kLeaseWait{60};
// Source pixels scaled between two stop checks.
constexpr std::uint64_t kScalePixelsPerBand = 4u << 20;

// A regular file opened read-only, closed on every way out. The path is looked at before it is
// opened, so a FIFO, socket or device is never opened at all (opening one can block, or act on
// the device); the open itself does not block either, and the open file must be the regular
// file that was looked at. A regular file another process holds a lease on (a file server, say)
// refuses the open until the holder lets go, which the kernel asks of it at the first try:
// the open is tried again every few milliseconds, and should_stop is asked between tries.
class ReadFile {
 public:
  ReadFile(const std::string& path, const std::function<bool()>& should_stop) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0)
      throw std::system_error(errno, std::generic_category(), "stat");
    if (!S_ISREG(named.st_mode)) throw std::runtime_error("not a regular file");
    const auto give_up = std::chrono::steady_clock::now() + kLeaseWait;
    for (;;) {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (fd >= 0 || errno != EWOULDBLOCK) break;
      if (should_stop && should_stop()) throw DecodeStopped();
      if (std::chrono::steady_clock::now() > give_up) break;
      std::this_thread::sleep_for(kLeaseRetry);
    }
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open");
    if (::fstat(fd, &facts) != 0) {
      const int error = errno;
      ::close(fd);
      throw std::system_error(error, std::generic_category(), "fstat");
    }
    if (!S_ISREG(facts.st_mode) || facts.st_dev != named.st_dev || facts.st_ino != named.st_ino) {
      ::close(fd);
      throw std::runtime_error("not the regular file looked at");
    }
    // Reads of a regular file never block; the flag is dropped all the same.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  ~ReadFile() { ::close(fd); }
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;

  // Size and times of the open file.
  const struct stat& status() const { return facts; }

  // Reads up to size bytes; 0 at the end of the file. Retries when a signal interrupts.
  std::size_t read_some(unsigned char* buffer, std::size_t size) {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "read");
    }
  }

 private:
  int fd = -1;
  struct stat facts {};
};

// image without its alpha channel when every pixel is opaque: three bytes a pixel instead of
// four for the many PNGs and every GIF that carry an alpha channel they do not use.
Glib::RefPtr<Gdk::Pixbuf> without_opaque_alpha(const Glib::RefPtr<Gdk::Pixbuf>& image) {
  if (!image || !image->get_has_alpha() || image->get_n_channels() != 4 ||
      image->get_bits_per_sample() != 8 || image->get_colorspace() != Gdk::COLORSPACE_RGB)
    return image;
  const int width = image->get_width();
  const int height = image->get_height();
  const int stride = image->get_rowstride();
  const guint8* pixels = gdk_pixbuf_read_pixels(image->gobj());
  for (int y = 0; y < height; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x)
      if (row[x * 4 + 3] != 0xff) return image;
  }
  const Glib::RefPtr<Gdk::Pixbuf> opaque =
      Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
  guint8* out = opaque->get_pixels();
  const int out_stride = opaque->get_rowstride();
  for (int y = 0; y < height; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    guint8* to = out + static_cast<std::ptrdiff_t>(y) * out_stride;
    for (int x = 0; x < width; ++x) {
      to[x * 3 + 0] = row[x * 4 + 0];
      to[x * 3 + 1] = row[x * 4 + 1];
      to[x * 3 + 2] = row[x * 4 + 2];
    }
  }
  return opaque;
}

// The EXIF orientation the decoder found (its "orientation" option), 1 when it found none.
int embedded_orientation(const Glib::RefPtr<Gdk::Pixbuf>& image) {
  const Glib::ustring value = image->get_option("orientation");
  if (value.size() != 1 || value[0] < '1' || value[0] > '8') return 1;
  return static_cast<int>(value[0] - '0');
}

// The loader's name for the format it has recognised, empty before it knows; whether that
// format renders at any asked size by itself.
std::string loader_format(const Glib::RefPtr<Gdk::PixbufLoader>& loader, bool& scalable) {
  scalable = false;
  GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader->gobj());
  if (!format) return {};
  scalable = gdk_pixbuf_format_is_scalable(format);
  gchar* name = gdk_pixbuf_format_get_name(format);
  std::string out = name ? name : "";
  g_free(name);
  return out;
}

// Closes a loader that is being given up; its complaint about the unfinished image is moot.
void abandon(const Glib::RefPtr<Gdk::PixbufLoader>& loader) {
  try {
    loader->close();
  } catch (...) {
  }
}

// Closes loaders given up for a stop on a thread of its own. Closing a loader in the middle
// of an image makes some decoders (JPEG) run through every remaining row first, which for a
// huge image takes far longer than a stop may; the caller hands the loader over and is free
// at once. Loaders are closed one by one in the order they come. The thread starts with the
// first loader and is never joined: when the process ends, whatever it is closing no longer
// matters, so an exit never waits for it (the object is never destroyed for that reason).
class LoaderCloser {
 public:
  static LoaderCloser& instance() {
    static LoaderCloser* const closer = new LoaderCloser;
    return *closer;
  }

  void hand_over(Glib::RefPtr<Gdk::PixbufLoader> loader) {
    std::lock_guard<std::mutex> lock(mutex);
    pending.push_back(std::move(loader));
    if (!thread.joinable()) thread = std::thread(&LoaderCloser::run, this);
    wake.notify_one();
  }

 private:
  LoaderCloser() = default;

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return !pending.empty(); });
      Glib::RefPtr<Gdk::PixbufLoader> loader = std::move(pending.front());
      pending.pop_front();
      lock.unlock();
      abandon(loader);
      loader.reset();
      lock.lock();
    }
  }

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Glib::RefPtr<Gdk::PixbufLoader>> pending;
  std::thread thread;
};

// Bilinear scaling to width x height, the same as scale_simple, done in bands of rows so that
// should_stop is asked every few million source pixels.
Glib::RefPtr<Gdk::Pixbuf> scale_in_bands(const Glib::RefPtr<Gdk::Pixbuf>& source, int width,
                                         int height, const std::function<bool()>& should_stop) {
  const auto out =
      Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, source->get_has_alpha(), 8, width, height);
  if (!out) throw std::runtime_error("scaling failed");
  const double scale_x = static_cast<double>(width) / source->get_width();
  const double scale_y = static_cast<double>(height) / source->get_height();
  const std::uint64_t source_pixels_per_row =
      static_cast<std::uint64_t>(source->get_width()) *
      (static_cast<std::uint64_t>(source->get_height()) / static_cast<std::uint64_t>(height) + 1);
  const int band = static_cast<int>(
      std::clamp<std::uint64_t>(kScalePixelsPerBand / source_pixels_per_row, 1, height));
  for (int y = 0; y < height; y += band) {
    if (y > 0 && should_stop && should_stop()) throw DecodeStopped();
    source->scale(out, 0, y, width, std::min(band, height - y), 0.0, 0.0, scale_x, scale_y,
                  Gdk::INTERP_BILINEAR);
  }
  return out;
}

}  // namespace

Thumbnail load_thumbnail(const std::string& path, int box, const std::function<bool()>& should_stop,
                         DecodeBudget* shared_budget) {
  // Opened before the loader exists: a loader dropped unclosed complains on the console.
  ReadFile file(path, should_stop);
  std::vector<unsigned char> buffer(kDecodeChunkBytes);
  // Follows a JPEG's markers through every byte handed to the decoder, a piece ahead of it:
  // the frame for the size of the decode, the scans for its work.
  JpegMarkerReader jpeg;

  Thumbnail out;
  out.file_size = static_cast<std::uintmax_t>(file.status().st_size);
  out.mtime = file_time_from(file.status().st_mtim);
  out.identity = identity_of(file.status());
  int stored_width = 0;
  int stored_height = 0;
  // The EXIF orientation read from the first bytes, before the decoder asks for a size.
  int hinted_orientation = 0;
  bool refused = false;
  bool stoppable = false;  // a stop is looked at between pieces of this file
  // What this decode holds of the shared budget, given back on every way out.
  struct Held {
    DecodeBudget* budget = nullptr;
    std::uint64_t bytes = 0;
    ~Held() {
      if (budget) budget->release(bytes);
    }
  } held;
  auto loader = Gdk::PixbufLoader::create();
  // The decoder reports the stored size before it allocates or decodes. A JPEG decoder asked
  // for the thumbnail size then skips most of the work; other raster formats are decoded at
  // full size and scaled here, where a stop can cut in. The size rule holds for the upright
  // picture, and the decoder works in the stored frame: a picture stored on its side asks for
  // the sides the other way round. A decode beyond the budget is refused: a zero size makes
  // every decoder give up before it allocates.
  loader->signal_size_prepared().connect([&](int width, int height) {
    stored_width = width;
    stored_height = height;
    const bool swap = orientation_swaps_sides(hinted_orientation);
    const ThumbnailSize upright =
        swap ? fit_thumbnail(height, width, box) : fit_thumbnail(width, height, box);
    const int ask_width = std::max(1, swap ? upright.height : upright.width);
    const int ask_height = std::max(1, swap ? upright.width : upright.height);
    bool scalable = false;
    const std::string format = loader_format(loader, scalable);
    std::uint64_t bytes = 0;
    if (scalable) {
      bytes = static_cast<std::uint64_t>(ask_width) * static_cast<std::uint64_t>(ask_height) * 4;
    } else {
      bytes = decode_bytes(format, width, height, ask_width, ask_height, jpeg.frame());
    }
    stoppable = stoppable || static_cast<std::uint64_t>(std::max(width, 0)) *
                                     static_cast<std::uint64_t>(std::max(height, 0)) >
                                 kWholeDecodePixels;
    if (bytes <= kDecodeBudgetBytes && shared_budget) {
      // Waits here, inside the decoder's call, while the decodes beside this one hold too much.
      if (shared_budget->reserve(bytes, should_stop)) {
        held.budget = shared_budget;
        held.bytes = bytes;
      } else {
        bytes = kDecodeBudgetBytes + 1;  // stopped while waiting: given up like a refusal
      }
    }
    if (bytes > kDecodeBudgetBytes) {
      refused = true;
      loader->set_size(0, 0);
    } else if (scalable || format == "jpeg") {
      loader->set_size(ask_width, ask_height);
    }
  });

  bool first_read = true;
  std::size_t piece = kFirstPieceBytes;
  std::size_t fed = 0;
  for (;;) {
    std::size_t n = 0;
    try {
      n = file.read_some(buffer.data(), buffer.size());
    } catch (...) {
      // The loader is still open here (a failing write closes it by itself).
      abandon(loader);
      throw;
    }
    if (n == 0) break;
    if (first_read) {
      hinted_orientation = jpeg_exif_orientation(buffer.data(), n);
      first_read = false;
    }
    for (std::size_t offset = 0; offset < n;) {
      if (refused) {
        abandon(loader);
        throw std::runtime_error("image too large to decode");
      }
      const std::size_t size = std::min(piece, n - offset);
      // A JPEG that keeps the whole image costs a pass over all its blocks for every scan: a
      // piece that would take the scans beyond the work budget is never handed over.
      jpeg.read(buffer.data() + offset, size);
      if (jpeg.frame().whole_image && jpeg.scans() > 0) {
        const std::uint64_t blocks = jpeg_frame_blocks(jpeg.frame());
        if (jpeg.scans() > jpeg_scans_within_budget(blocks)) {
          abandon(loader);
          throw std::runtime_error("image takes too much work to decode");
        }
        stoppable = stoppable || (jpeg.scans() - 1) * (blocks + kJpegScanOverheadBlocks) >=
                                     kWholeDecodeBlockVisits;
      }
      stoppable = stoppable || fed >= kWholeDecodeBytes;
      if (fed > 0 && stoppable && should_stop && should_stop()) {
        LoaderCloser::instance().hand_over(std::move(loader));
        throw DecodeStopped();
      }
      const gint64 started = g_get_monotonic_time();
      loader->write(buffer.data() + offset, size);
      const gint64 took = g_get_monotonic_time() - started;
      if (took < kQuickPieceUs && size == piece) piece = std::min(piece * 2, kDecodeChunkBytes);
      if (took > kSlowPieceUs) piece = std::max(piece / 2, kSmallestPieceBytes);
      offset += size;
      fed += size;
    }
  }
  if (refused) {
    abandon(loader);
    throw std::runtime_error("image too large to decode");
  }
  loader->close();
  if (refused) throw std::runtime_error("image too large to decode");

  Glib::RefPtr<Gdk::Pixbuf> decoded = loader->get_pixbuf();
  if (!decoded) throw std::runtime_error("no image decoded");
  if (stored_width <= 0 || stored_height <= 0) {
    stored_width = decoded->get_width();
    stored_height = decoded->get_height();
  }
  // The decoder's own reading of the orientation decides; the early reading only chose the
  // size asked for.
  const bool swap = orientation_swaps_sides(embedded_orientation(decoded));
  out.full_width = swap ? stored_height : stored_width;
  out.full_height = swap ? stored_width : stored_height;
  const ThumbnailSize target = fit_thumbnail(out.full_width, out.full_height, box);
  if (target.width <= 0 || target.height <= 0) return out;  // no image for a 0-pixel side

  // Turned while small where the decoder has already shrunk the picture.
  Glib::RefPtr<Gdk::Pixbuf> upright = decoded->apply_embedded_orientation();
  if (!upright) throw std::runtime_error("turning failed");
  if (upright->get_width() == target.width && upright->get_height() == target.height) {
    out.image = upright;
  } else {
    out.image = scale_in_bands(upright, target.width, target.height,
                               stoppable ? should_stop : std::function<bool()>());
  }
  out.image = without_opaque_alpha(out.image);
  return out;
}
