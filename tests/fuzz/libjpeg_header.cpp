/*
 * Runs libjpeg's decompressor over bytes in memory and reports either the header's facts or the
 * number of scans. Both entry points take the same path: make_quiet prepares the structs, a helper
 * makes the libjpeg calls under setjmp, and the entry point destroys the decompressor however the
 * helper ended. The structs and results belong to the entry point, so they outlive a jump out of
 * the helper.
 */
#include "libjpeg_header.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// After <cstdio>: the header uses FILE without declaring it.
#include <jpeglib.h>

namespace {

// mgr must stay the first member: libjpeg keeps only a pointer to it, which leave casts back to
// the whole struct to find the jump target.
struct QuietError {
  jpeg_error_mgr mgr;
  std::jmp_buf back;
};

// libjpeg requires that error_exit does not return; its default would end the process.
void leave(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<QuietError*>(cinfo->err)->back, 1); }

void say_nothing(j_common_ptr, int) {}
void print_nothing(j_common_ptr) {}

// The part that may be left by longjmp: only plain data lives here.
bool read_into(jpeg_decompress_struct& cinfo, QuietError& error, const std::uint8_t* data,
               std::size_t size, int scale_denominator, LibjpegHeader& out) {
  // Set before the decompressor is created, since creating it can already fail through leave.
  if (setjmp(error.back)) return false;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  // Must precede jpeg_read_header, which otherwise skips these segments. A segment body is at most
  // 65533 bytes, so this limit never cuts one.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
  out.width = static_cast<int>(cinfo.image_width);
  out.height = static_cast<int>(cinfo.image_height);
  out.components = cinfo.num_components;
  out.progressive = cinfo.progressive_mode;
  out.components_in_first_scan = cinfo.comps_in_scan;
  for (int c = 0; c < cinfo.num_components && c < 10; ++c) {
    out.h_sampling[c] = cinfo.comp_info[c].h_samp_factor;
    out.v_sampling[c] = cinfo.comp_info[c].v_samp_factor;
    out.width_in_blocks[c] = cinfo.comp_info[c].width_in_blocks;
    out.height_in_blocks[c] = cinfo.comp_info[c].height_in_blocks;
  }
  // The list is in file order, so stopping at the first match keeps the earliest Exif segment.
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 ||
        std::memcmp(m->data, "Exif\0\0", 6) != 0)
      continue;
    out.has_exif_segment = true;
    out.exif_segment.assign(m->data, m->data + m->data_length);
    break;
  }
  // Set after the header is read, because reading it resets the scale. Sizes round up: a width of
  // 17 at 1/8 gives 3.
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(scale_denominator);
  jpeg_calc_output_dimensions(&cinfo);
  out.output_width = static_cast<int>(cinfo.output_width);
  out.output_height = static_cast<int>(cinfo.output_height);
  out.output_components = cinfo.output_components;
  return true;
}

// Reads the header, then the scans one after the other; scans counts those read so far when an
// error leaves by longjmp.
bool count_scans(jpeg_decompress_struct& cinfo, QuietError& error, const std::uint8_t* data,
                 std::size_t size, std::uint64_t max_pixels, int& scans) {
  // An error after the first scan header still counts as success with the scans so far; before it,
  // scans is 0 and the result is a refusal.
  if (setjmp(error.back)) return scans > 0;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
  // Checked before decompression starts, which sets aside memory for the whole picture's
  // coefficients.
  if (std::uint64_t{cinfo.image_width} * cinfo.image_height > max_pixels) return false;
  // jpeg_read_header stopped at the first scan, so the loop counts only later ones: a file of
  // three scans adds two here.
  scans = 1;
  cinfo.buffered_image = TRUE;
  jpeg_start_decompress(&cinfo);
  for (;;) {
    const int got = jpeg_consume_input(&cinfo);
    if (got == JPEG_REACHED_SOS) ++scans;
    if (got == JPEG_REACHED_EOI || got == JPEG_SUSPENDED) return true;
  }
}

void make_quiet(jpeg_decompress_struct& cinfo, QuietError& error) {
  // Zeroed before err is set, or the pointer would be wiped. jpeg_std_error then fills in every
  // handler, so the quiet ones must come after it.
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = leave;
  error.mgr.emit_message = say_nothing;
  error.mgr.output_message = print_nothing;
}

}  // namespace

int libjpeg_scans(const std::uint8_t* data, std::size_t size, std::uint64_t max_pixels) {
  jpeg_decompress_struct cinfo;
  QuietError error;
  make_quiet(cinfo, error);
  int scans = 0;
  const bool ok = count_scans(cinfo, error, data, size, max_pixels, scans);
  jpeg_destroy_decompress(&cinfo);
  return ok ? scans : -1;
}

LibjpegHeader read_libjpeg_header(const std::uint8_t* data, std::size_t size,
                                  int scale_denominator) {
  LibjpegHeader out;
  jpeg_decompress_struct cinfo;
  QuietError error;
  make_quiet(cinfo, error);
  const bool ok = read_into(cinfo, error, data, size, scale_denominator, out);
  jpeg_destroy_decompress(&cinfo);
  if (!ok) {
    // An error may come after some fields were filled, so a fresh result is returned instead of a
    // half-written one.
    LibjpegHeader refused;
    return refused;
  }
  out.accepted = true;
  return out;
}
