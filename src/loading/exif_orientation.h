#pragma once

#include <cstddef>

// The EXIF Orientation value (1 to 8) that the JPEG data beginning at data carries in the first
// IFD of its APP1 "Exif" segment; 0 when the data is no JPEG, carries no such tag, holds a
// value outside 1 to 8, or ends before the tag. Reads only the size bytes given and never
// throws: a file's first read is enough for the cameras' layout, where the segment comes first.
int jpeg_exif_orientation(const unsigned char* data, std::size_t size);

// Whether an EXIF Orientation value shows the stored columns as rows (5 to 8): the upright
// image is as wide as the stored one is high.
inline bool orientation_swaps_sides(int orientation) {
  return orientation >= 5 && orientation <= 8;
}
