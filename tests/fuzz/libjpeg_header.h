#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What libjpeg-turbo's jpeg_read_header makes of the start of a JPEG file, read from memory.
struct LibjpegHeader {
  bool accepted = false;  // jpeg_read_header reached the first scan without an error
  int width = 0;
  int height = 0;
  int components = 0;
  bool progressive = false;
  int components_in_first_scan = 0;
  // Per component, up to libjpeg's ten.
  int h_sampling[10] = {};
  int v_sampling[10] = {};
  // Blocks of each component as the decoder counts them (width_in_blocks, height_in_blocks).
  std::uint32_t width_in_blocks[10] = {};
  std::uint32_t height_in_blocks[10] = {};
  // Output size and channels at a scale of 1 / scale_denominator.
  int output_width = 0;
  int output_height = 0;
  int output_components = 0;
  // The body of the first APP1 segment that begins "Exif\0\0"; empty when none came first.
  std::vector<std::uint8_t> exif_segment;
  bool has_exif_segment = false;
};

// Reads the header with libjpeg, keeping the APP1 segments and working out the output size
// at scale 1 / scale_denominator (1, 2, 4 or 8). Never prints, never ends the process.
LibjpegHeader read_libjpeg_header(const std::uint8_t* data, std::size_t size,
                                  int scale_denominator);

// The scan headers libjpeg reads when it takes in the whole file as the loader has it decoded
// (buffered-image mode, every scan read into the coefficients), up to an error or the end;
// -1 when it refuses the header or the picture has more than max_pixels pixels.
int libjpeg_scans(const std::uint8_t* data, std::size_t size, std::uint64_t max_pixels);
