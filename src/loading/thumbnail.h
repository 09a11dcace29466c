#pragma once

#include <gdkmm/pixbuf.h>

#include <string>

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

// A decoded thumbnail, upright, with the upright pixel size of the full image it was made from.
struct Thumbnail {
  Glib::RefPtr<Gdk::Pixbuf> image;  // empty when a side of the fitted size is 0
  int full_width = 0;
  int full_height = 0;
};

// Decodes the image file at path at the size fit_thumbnail gives for box, letting the decoder
// shrink while it reads where the format allows, with bilinear scaling for the rest. A picture
// with an EXIF Orientation tag is turned (and mirrored) upright as GdkPixbuf's embedded
// orientation handling does, after shrinking; its full size and the size rule are those of
// the upright picture. Throws (Glib::Error, std::exception) when the file cannot be read or
// is not a decodable image.
Thumbnail load_thumbnail(const std::string& path, int box);
