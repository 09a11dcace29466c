// The decode-cost estimate on any bytes, against the libraries that decode them. The marker
// reader finds the same frame and scans however the data is cut into pieces. Where
// libjpeg-turbo reads a JPEG header, the reader counts at least the scans libjpeg reads, its
// frame is the one libjpeg reads (size, components, sampling; every coefficient kept wherever
// libjpeg keeps them), and the estimate is never below what the decode holds: libjpeg's
// coefficient arrays, padded to whole MCUs as libjpeg pads them, and the output image in
// GdkPixbuf's rows. Where libpng reads a PNG header, the estimate is never below GdkPixbuf's
// image of it.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>

#include "fuzz_check.h"
#include "libjpeg_header.h"
#include "loading/decode_budget.h"
#include "loading/exif_orientation.h"
#include "loading/thumbnail.h"

namespace {

std::uint64_t round_up(std::uint64_t value, std::uint64_t step) {
  return (value + step - 1) / step * step;
}

// Bytes of a GdkPixbuf of width x height with channels bytes a pixel: rows padded to four bytes.
std::uint64_t pixbuf_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t channels) {
  return round_up(width * channels, 4) * height;
}

// The thumbnail box and the size the loader asks the decoder for, as load_thumbnail works
// them out: the fitted size of the upright picture, turned back to the stored frame.
struct Ask {
  int width = 1;
  int height = 1;
};

Ask ask_for(int width, int height, int box, int orientation) {
  const bool swap = orientation_swaps_sides(orientation);
  const ThumbnailSize upright =
      swap ? fit_thumbnail(height, width, box) : fit_thumbnail(width, height, box);
  return {std::max(1, swap ? upright.height : upright.width),
          std::max(1, swap ? upright.width : upright.height)};
}

bool same_frame(const JpegFrame& a, const JpegFrame& b) {
  if (a.found != b.found || a.whole_image != b.whole_image || a.width != b.width ||
      a.height != b.height || a.components != b.components)
    return false;
  for (int c = 0; c < kMaxJpegComponents; ++c)
    if (a.h_sampling[c] != b.h_sampling[c] || a.v_sampling[c] != b.v_sampling[c]) return false;
  return true;
}

// The marker reader fed the data in pieces, as the loader reads a file: the sizes of the pieces
// come from the data itself.
JpegMarkerReader read_in_pieces(const std::uint8_t* data, std::size_t size) {
  JpegMarkerReader reader;
  std::size_t at = 0;
  std::size_t k = 0;
  while (at < size) {
    const std::size_t piece = std::min<std::size_t>(size - at, 1 + data[k++ % size] % 37);
    reader.read(data + at, piece);
    at += piece;
  }
  return reader;
}

// Pictures up to this size have their scans counted by libjpeg (which decodes them for that).
constexpr std::uint64_t kScanCountPixels = 256 * 256;

void check_jpeg(const std::uint8_t* data, std::size_t size, int box, int orientation) {
  // The loader reads a file in pieces; the frame and the scans are the same however it is cut.
  JpegMarkerReader whole_read;
  whole_read.read(data, size);
  const JpegMarkerReader pieces = read_in_pieces(data, size);
  const JpegFrame frame = parse_jpeg_frame(data, size);
  FUZZ_CHECK(same_frame(pieces.frame(), frame));
  FUZZ_CHECK(same_frame(whole_read.frame(), frame));
  FUZZ_CHECK(pieces.scans() == whole_read.scans());
  FUZZ_CHECK(pieces.ended() == whole_read.ended());

  const LibjpegHeader full = read_libjpeg_header(data, size, 1);
  if (!full.accepted) return;
  // Every scan libjpeg reads is counted for the work budget.
  const int libjpeg_scan_count = libjpeg_scans(data, size, kScanCountPixels);
  FUZZ_CHECK(libjpeg_scan_count < 0 || whole_read.scans() >= std::uint64_t(libjpeg_scan_count));

  FUZZ_CHECK(frame.found);
  FUZZ_CHECK(frame.width == full.width);
  FUZZ_CHECK(frame.height == full.height);
  FUZZ_CHECK(frame.components == full.components);
  for (int c = 0; c < full.components; ++c) {
    FUZZ_CHECK(frame.h_sampling[c] == full.h_sampling[c]);
    FUZZ_CHECK(frame.v_sampling[c] == full.v_sampling[c]);
  }
  // libjpeg keeps every coefficient for a file of several scans, and the loader asks for it
  // for a progressive one. The estimate may assume so where libjpeg does not: a first scan
  // header cut off by the end of the data (libjpeg reads on into the end marker it makes up).
  const bool whole = full.progressive || full.components_in_first_scan < full.components;
  FUZZ_CHECK(frame.whole_image || !whole);
  // The loader decodes one, three or four components (grey, colour, CMYK) and refuses others
  // before the decoder allocates.
  if (full.components == 2 || full.components > 4) return;

  // The loader's scale: the largest that leaves the output at least the asked size.
  const Ask ask = ask_for(full.width, full.height, box, orientation);
  LibjpegHeader scaled = full;
  for (int d = 2; d <= 8; d *= 2) {
    const LibjpegHeader at = read_libjpeg_header(data, size, d);
    if (!at.accepted || at.output_width < ask.width || at.output_height < ask.height) break;
    scaled = at;
  }
  std::uint64_t held = pixbuf_bytes(static_cast<std::uint64_t>(scaled.output_width),
                                    static_cast<std::uint64_t>(scaled.output_height),
                                    scaled.output_components == 4 ? 4 : 3);
  if (whole) {
    // jdcoefct.c: one array per component, padded to a multiple of its sampling factors in
    // blocks, 64 coefficients of two bytes a block.
    for (int c = 0; c < full.components; ++c)
      held += round_up(full.width_in_blocks[c], static_cast<std::uint64_t>(full.h_sampling[c])) *
              round_up(full.height_in_blocks[c], static_cast<std::uint64_t>(full.v_sampling[c])) *
              128;
  }
  const std::uint64_t estimate =
      decode_bytes("jpeg", full.width, full.height, ask.width, ask.height, frame);
  FUZZ_CHECK(estimate >= held);
}

// What libpng's header says of a PNG.
struct PngHeader {
  bool read = false;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool alpha = false;  // an alpha channel, or transparency from a tRNS chunk
};

void on_png_info(png_structp png, png_infop info) {
  auto* out = static_cast<PngHeader*>(png_get_progressive_ptr(png));
  int depth = 0;
  int color = 0;
  png_get_IHDR(png, info, &out->width, &out->height, &depth, &color, nullptr, nullptr, nullptr);
  out->alpha = (color & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  out->read = true;
  png_error(png, "header read");  // nothing more is needed
}

void png_quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet_warning(png_structp, png_const_charp) {}

// Only plain data lives in the frame that libpng's longjmp leaves.
void read_png_into(png_structp png, png_infop info, const std::uint8_t* data, std::size_t size) {
  if (setjmp(png_jmpbuf(png))) return;
  png_process_data(png, info, const_cast<png_bytep>(data), size);
}

PngHeader read_png_header(const std::uint8_t* data, std::size_t size) {
  PngHeader out;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
  if (!png) return out;
  png_infop info = png_create_info_struct(png);
  if (info) {
    // Checksums are not what the estimate is about: let the fuzzer change bytes freely.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_progressive_read_fn(png, &out, on_png_info, nullptr, nullptr);
    read_png_into(png, info, data, size);
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  return out;
}

void check_png(const std::uint8_t* data, std::size_t size, int box, int orientation) {
  const PngHeader header = read_png_header(data, size);
  if (!header.read || header.width > INT32_MAX || header.height > INT32_MAX) return;
  const int width = static_cast<int>(header.width);
  const int height = static_cast<int>(header.height);
  const Ask ask = ask_for(width, height, box, orientation);
  const std::uint64_t estimate =
      decode_bytes("png", width, height, ask.width, ask.height, parse_jpeg_frame(data, size));
  FUZZ_CHECK(estimate >= pixbuf_bytes(header.width, header.height, header.alpha ? 4 : 3));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const JpegFrame frame = parse_jpeg_frame(data, size);
  FUZZ_CHECK(frame.components >= 0 && frame.components <= kMaxJpegComponents);
  FUZZ_CHECK(!frame.found || frame.components >= 1);
  FUZZ_CHECK(frame.width >= 0 && frame.width <= 65535 && frame.height >= 0 &&
             frame.height <= 65535);

  // The thumbnail box and the EXIF orientation the loader would have: from the input, so the
  // fuzzer tries every case.
  static const int boxes[] = {100, 220, 450};
  const int box = boxes[size % 3];
  const int orientation = jpeg_exif_orientation(data, size);
  check_jpeg(data, size, box, orientation);
  check_png(data, size, box, orientation);
  return 0;
}
