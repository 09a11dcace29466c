#pragma once

#include <gdkmm/pixbuf.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "renaming/rename_types.h"

class DecodeBudget;

// Pixel size of a thumbnail; a side may be 0 for images of extreme aspect ratio.
struct ThumbnailSize {
  int width = 0;
  int height = 0;
};

// Thumbnail size chosen in the window.
enum class Zoom { small, medium, large };

// Thumbnail box side, also the icon view's item width: 100, 220 or 450 pixels.
int zoom_size(Zoom zoom);

// Size of a width x height image fitted into a box x box square, long side equal to box
// (small images grow), short side truncated from a single-precision ratio. Non-positive
// image sides give 0 x 0.
ThumbnailSize fit_thumbnail(int width, int height, int box);

// A decoded thumbnail, upright, with the upright pixel size of the full image it was made from,
// and the size, last write time and identity of the file it was read from.
struct Thumbnail {
  Glib::RefPtr<Gdk::Pixbuf> image;  // empty when a side of the fitted size is 0
  int full_width = 0;
  int full_height = 0;
  std::uintmax_t file_size = 0;
  std::filesystem::file_time_type mtime{};
  FileIdentity identity;  // of the open file that was decoded (no birth time)
};

// Thrown by load_thumbnail when its stop check asked it to give the file up.
struct DecodeStopped : std::runtime_error {
  DecodeStopped() : std::runtime_error("decode stopped") {}
};

// The most bytes of a file handed to the decoder at a time; a stop is seen between two pieces.
constexpr std::size_t kDecodeChunkBytes = 16 * 1024;

// Decodes the image file at path at the size fit_thumbnail gives for box, letting the decoder
// shrink while it reads where the format allows, with bilinear scaling for the rest. A picture
// with an EXIF Orientation tag is turned (and mirrored) upright as GdkPixbuf's embedded
// orientation handling does, after shrinking; its full size and the size rule are those of
// the upright picture.
// Only a regular file is read (a FIFO, socket or device is never opened), and its size and
// time come from the same open file. A file held under a lease by another process is waited
// for (should_stop is asked meanwhile) until the holder lets it go. A decode that would take more
// than kDecodeBudgetBytes is refused as soon as the image announces its size, before the decoder
// allocates; a JPEG that keeps the whole image is refused before it is handed the scan that
// would take it beyond kJpegWorkBudget. should_stop, when given, is asked between two pieces fed to
// the decoder and between bands of the scaling of an image of more than a million pixels (smaller
// ones take milliseconds and are always decoded whole, unless their scans add up to as much work);
// when it says true the file is given up with DecodeStopped. Throws (Glib::Error, std::exception)
// when the file cannot be read, is no regular file, is not a decodable image or does not fit the
// budgets. With shared_budget, the decode also reserves its bytes there (waiting, should_stop
// asked, while decodes running beside it hold too much) and gives them back when it ends.
Thumbnail load_thumbnail(const std::string& path, int box,
                         const std::function<bool()>& should_stop = {},
                         DecodeBudget* shared_budget = nullptr);
