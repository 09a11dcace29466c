#include "loading/thumbnail.h"

#include <fcntl.h>
#include <gdkmm/pixbufloader.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "loading/exif_orientation.h"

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

constexpr std::size_t kChunkBytes = 64 * 1024;

// A read-only file descriptor closed on every way out.
class ReadFile {
 public:
  explicit ReadFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open");
  }
  ~ReadFile() { ::close(fd); }
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;

  // Reads up to size bytes; 0 at the end of the file. Retries when a signal interrupts.
  std::size_t read_some(unsigned char* buffer, std::size_t size) {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "read");
    }
  }

 private:
  int fd;
};

// The EXIF orientation the decoder found (its "orientation" option), 1 when it found none.
int embedded_orientation(const Glib::RefPtr<Gdk::Pixbuf>& image) {
  const Glib::ustring value = image->get_option("orientation");
  if (value.size() != 1 || value[0] < '1' || value[0] > '8') return 1;
  return static_cast<int>(value[0] - '0');
}

}  // namespace

Thumbnail load_thumbnail(const std::string& path, int box) {
  // Opened before the loader exists: a loader dropped unclosed complains on the console.
  ReadFile file(path);
  std::vector<unsigned char> buffer(kChunkBytes);

  Thumbnail out;
  int stored_width = 0;
  int stored_height = 0;
  // The EXIF orientation read from the first bytes, before the decoder asks for a size.
  int hinted_orientation = 0;
  auto loader = Gdk::PixbufLoader::create();
  // The decoder reports the stored size before it decodes; asking for the thumbnail size then
  // lets the JPEG decoder skip most of the work. The size rule holds for the upright picture,
  // and the decoder works in the stored frame: a picture stored on its side asks for the
  // sides the other way round.
  loader->signal_size_prepared().connect([&](int width, int height) {
    stored_width = width;
    stored_height = height;
    const bool swap = orientation_swaps_sides(hinted_orientation);
    const ThumbnailSize upright =
        swap ? fit_thumbnail(height, width, box) : fit_thumbnail(width, height, box);
    const int ask_width = swap ? upright.height : upright.width;
    const int ask_height = swap ? upright.width : upright.height;
    loader->set_size(std::max(1, ask_width), std::max(1, ask_height));
  });

  bool first_read = true;
  for (;;) {
    std::size_t n = 0;
    try {
      n = file.read_some(buffer.data(), buffer.size());
    } catch (...) {
      // The loader is still open here (a failing write closes it by itself).
      try {
        loader->close();
      } catch (...) {
      }
      throw;
    }
    if (n == 0) break;
    if (first_read) {
      hinted_orientation = jpeg_exif_orientation(buffer.data(), n);
      first_read = false;
    }
    loader->write(buffer.data(), n);
  }
  loader->close();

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

  // Turned while small: the decoder has already shrunk the picture.
  Glib::RefPtr<Gdk::Pixbuf> upright = decoded->apply_embedded_orientation();
  if (!upright) throw std::runtime_error("turning failed");
  if (upright->get_width() == target.width && upright->get_height() == target.height) {
    out.image = upright;
  } else {
    out.image = upright->scale_simple(target.width, target.height, Gdk::INTERP_BILINEAR);
  }
  if (!out.image) throw std::runtime_error("scaling failed");
  return out;
}
