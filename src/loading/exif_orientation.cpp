#include "loading/exif_orientation.h"

#include <cstdint>
#include <cstring>

namespace {

// Reads TIFF integers in the byte order the EXIF block declares, within its bounds.
class TiffReader {
 public:
  TiffReader(const unsigned char* data, std::size_t size, bool big_endian)
      : data_(data), size_(size), big_endian_(big_endian) {}

  bool u16(std::size_t at, std::uint32_t& out) const {
    if (at > size_ || size_ - at < 2) return false;
    const std::uint32_t a = data_[at];
    const std::uint32_t b = data_[at + 1];
    out = big_endian_ ? (a << 8 | b) : (b << 8 | a);
    return true;
  }
  bool u32(std::size_t at, std::uint32_t& out) const {
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    if (!u16(at, big_endian_ ? high : low) || !u16(at + 2, big_endian_ ? low : high)) return false;
    out = high << 16 | low;
    return true;
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  bool big_endian_;
};

// The Orientation tag of the first IFD of a TIFF block (the "Exif\0\0" header stripped).
int tiff_orientation(const unsigned char* tiff, std::size_t size) {
  if (size < 8) return 0;
  bool big_endian = false;
  if (tiff[0] == 'M' && tiff[1] == 'M')
    big_endian = true;
  else if (!(tiff[0] == 'I' && tiff[1] == 'I'))
    return 0;
  const TiffReader r(tiff, size, big_endian);
  std::uint32_t magic = 0;
  std::uint32_t ifd = 0;
  std::uint32_t count = 0;
  if (!r.u16(2, magic) || magic != 42 || !r.u32(4, ifd) || !r.u16(ifd, count)) return 0;
  constexpr std::uint32_t kOrientationTag = 0x0112;
  constexpr std::uint32_t kShortType = 3;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = std::size_t{ifd} + 2 + std::size_t{i} * 12;
    std::uint32_t tag = 0;
    std::uint32_t type = 0;
    std::uint32_t value = 0;
    if (!r.u16(entry, tag)) return 0;
    if (tag != kOrientationTag) continue;
    // A SHORT value sits in the first two bytes of the entry's value field.
    if (!r.u16(entry + 2, type) || type != kShortType || !r.u16(entry + 8, value)) return 0;
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
  }
  return 0;
}

}  // namespace

int jpeg_exif_orientation(const unsigned char* data, std::size_t size) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 0;
  std::size_t at = 2;
  for (;;) {
    // Between segments, as the decoder reads them: any byte but 0xFF is skipped, so are the
    // fill bytes 0xFF before a marker, and 0xFF 0x00 is no marker.
    while (at < size && data[at] != 0xFF) ++at;
    while (at + 1 < size && data[at + 1] == 0xFF) ++at;
    if (at + 1 >= size) return 0;
    const unsigned char marker = data[at + 1];
    if (marker == 0x00) {
      at += 2;
      continue;
    }
    // Start of scan or end of image: the header segments are over.
    if (marker == 0xDA || marker == 0xD9) return 0;
    // Markers without a length field.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (at + 4 > size) return 0;
    const std::size_t length = std::size_t{data[at + 2]} << 8 | data[at + 3];
    const std::size_t body = at + 4;
    // A length below 2 (which cannot count its own two bytes) is taken as no body at all, as the
    // decoder takes it.
    const std::size_t body_size = length < 2 ? 0 : length - 2;
    if (marker == 0xE1 && body_size >= 6 && body + 6 <= size &&
        std::memcmp(data + body, "Exif\0\0", 6) == 0) {
      const std::size_t available = size - body < body_size ? size - body : body_size;
      return tiff_orientation(data + body + 6, available - 6);
    }
    at = body + body_size;
  }
}
