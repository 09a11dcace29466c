#pragma once

#include <cstdint>
#include <string>

// JPEG files written and read by libjpeg itself, the decoder behind the JPEG loader.
namespace libjpeg_files {

enum class Colours { grey, ycc, cmyk };

struct JpegRecipe {
  int width = 64;
  int height = 48;
  Colours colours = Colours::ycc;
  bool subsampled = true;               // 4:2:0 chroma (ycc only)
  bool progressive = false;             // libjpeg's usual progression (ten scans for ycc)
  bool one_scan_per_component = false;  // a sequential image in one scan for each component
  bool noisy = false;                   // photo-like noise instead of a smooth ramp
};

// The bytes of a JPEG that libjpeg writes for recipe.
std::string write_jpeg(const JpegRecipe& recipe);

// The same picture in libjpeg's usual progression, written from the coefficients of jpeg (as
// jpegtran -progressive does): no decoding, no loss.
std::string progressive_copy(const std::string& jpeg);

// What jpeg_read_header makes of the bytes.
struct Header {
  bool read = false;  // false when libjpeg refused the data
  int width = 0;
  int height = 0;
  int components = 0;
  int h_sampling[10] = {};
  int v_sampling[10] = {};
  bool multiple_scans = false;  // jpeg_has_multiple_scans: every coefficient is kept
  int scans = 0;                // scans libjpeg reads through to the end of the image
};
Header read_header(const std::string& jpeg);

}  // namespace libjpeg_files
