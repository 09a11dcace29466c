// The EXIF Orientation reader on any bytes: an answer from 0 to 8, fewer bytes give the same
// answer or none, and where libjpeg reads the file's header, the reader takes its answer from
// the same Exif segment as libjpeg keeps (the one the decoder turns the picture by).
#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "libjpeg_header.h"
#include "loading/exif_orientation.h"

namespace {

// The reader's answer on a copy of exactly size bytes, so a read past them is caught.
int orientation_of(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<unsigned char[]> copy(new unsigned char[size]);
  std::copy(data, data + size, copy.get());
  return jpeg_exif_orientation(copy.get(), size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int orientation = jpeg_exif_orientation(data, size);
  FUZZ_CHECK(orientation >= 0 && orientation <= 8);

  if (size > 0) {
    const std::size_t cut = (std::size_t{data[size - 1]} * 131 + size) % size;
    const int shorter = orientation_of(data, cut);
    FUZZ_CHECK(shorter == 0 || shorter == orientation);
  }

  const LibjpegHeader header = read_libjpeg_header(data, size, 1);
  if (header.accepted) {
    if (!header.has_exif_segment) {
      FUZZ_CHECK(orientation == 0);
    } else {
      // The segment alone, right after the start marker.
      std::vector<std::uint8_t> alone = {0xFF, 0xD8, 0xFF, 0xE1};
      const std::size_t length = header.exif_segment.size() + 2;
      alone.push_back(static_cast<std::uint8_t>(length >> 8));
      alone.push_back(static_cast<std::uint8_t>(length & 0xFF));
      alone.insert(alone.end(), header.exif_segment.begin(), header.exif_segment.end());
      FUZZ_CHECK(orientation_of(alone.data(), alone.size()) == orientation);
    }
  }
  return 0;
}
