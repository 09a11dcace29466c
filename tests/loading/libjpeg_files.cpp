/*
 * Produces JPEG bytes in memory through libjpeg, re-encodes existing ones as progressive from
 * their coefficients, and reads back header facts and the scan count. The three public functions
 * share one pattern: quiet installs the error handlers, the reading or writing runs under guarded,
 * and the libjpeg objects are destroyed before the outcome is reported. A failed write or copy
 * throws, while a failed header read only leaves read false. Compressed output passes through
 * Sink's fixed buffer into a string.
 */
#include "libjpeg_files.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace libjpeg_files {

namespace {

// Errors end the call through longjmp; warnings and messages are never printed.
struct QuietErrors {
  // Must stay the first member: on_error casts libjpeg's pointer to it back to the whole
  // QuietErrors.
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
};

void on_error(j_common_ptr info) {
  // libjpeg requires error_exit not to return, so control goes back to the setjmp in guarded.
  std::longjmp(reinterpret_cast<QuietErrors*>(info->err)->jump, 1);
}
void on_message(j_common_ptr) {}

void quiet(QuietErrors& errors) {
  // Fills in every handler, so the two overrides have to come after it.
  jpeg_std_error(&errors.manager);
  errors.manager.error_exit = on_error;
  errors.manager.output_message = on_message;
}

// Runs work, which calls libjpeg and keeps no objects of its own across those calls; false when
// libjpeg reported an error (which ends the work at once). Everything work touches lives in the
// caller, outside the reach of the jump.
template <typename Work>
bool guarded(QuietErrors& errors, const Work& work) {
  // setjmp gives 0 on the direct call and 1 when on_error jumps back here.
  if (setjmp(errors.jump)) return false;
  work();
  return true;
}

// Collects what libjpeg writes.
struct Sink {
  // First member for the same reason as in QuietErrors: the callbacks cast info->dest back to
  // Sink.
  jpeg_destination_mgr manager{};
  std::vector<unsigned char> buffer = std::vector<unsigned char>(64 * 1024);
  std::string out;
};

void sink_start(j_compress_ptr info) {
  Sink* sink = reinterpret_cast<Sink*>(info->dest);
  sink->manager.next_output_byte = sink->buffer.data();
  sink->manager.free_in_buffer = sink->buffer.size();
}
// Called when the buffer has run full, so all of it is appended whatever free_in_buffer says. TRUE
// tells libjpeg that there is room again.
boolean sink_full(j_compress_ptr info) {
  Sink* sink = reinterpret_cast<Sink*>(info->dest);
  sink->out.append(reinterpret_cast<const char*>(sink->buffer.data()), sink->buffer.size());
  sink_start(info);
  return TRUE;
}
// Runs from jpeg_finish_compress and appends just the used part: with 60000 of 65536 bytes free,
// 5536 are added.
void sink_end(j_compress_ptr info) {
  Sink* sink = reinterpret_cast<Sink*>(info->dest);
  sink->out.append(reinterpret_cast<const char*>(sink->buffer.data()),
                   sink->buffer.size() - sink->manager.free_in_buffer);
}

void use_sink(jpeg_compress_struct& info, Sink& sink) {
  sink.manager.init_destination = sink_start;
  sink.manager.empty_output_buffer = sink_full;
  sink.manager.term_destination = sink_end;
  info.dest = &sink.manager;
}

// libjpeg reads straight from the string's memory, so jpeg must outlive the decompression.
void from_memory(jpeg_decompress_struct& info, const std::string& jpeg) {
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()),
               static_cast<unsigned long>(jpeg.size()));
}

}  // namespace

std::string write_jpeg(const JpegRecipe& recipe) {
  QuietErrors errors;
  quiet(errors);
  jpeg_compress_struct info{};
  Sink sink;
  const int channels = recipe.colours == Colours::grey   ? 1
                       : recipe.colours == Colours::cmyk ? 4
                                                         : 3;
  std::vector<unsigned char> row(static_cast<std::size_t>(recipe.width) * channels);
  // Declared out here because libjpeg keeps a pointer to the scans until compression finishes.
  std::vector<jpeg_scan_info> scans(10);
  // The fixed seed makes equal recipes give equal pixels.
  unsigned noise = 12345;
  info.err = &errors.manager;
  const bool written = guarded(errors, [&] {
    jpeg_create_compress(&info);
    use_sink(info, sink);
    info.image_width = static_cast<JDIMENSION>(recipe.width);
    info.image_height = static_cast<JDIMENSION>(recipe.height);
    info.input_components = channels;
    info.in_color_space = recipe.colours == Colours::grey   ? JCS_GRAYSCALE
                          : recipe.colours == Colours::cmyk ? JCS_CMYK
                                                            : JCS_RGB;
    // Needs in_color_space to be set, and resets the parameters that the following lines adjust.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    // The defaults sample luma 2x2 against chroma; factors of 1 throughout keep chroma at full
    // resolution.
    if (recipe.colours == Colours::ycc && !recipe.subsampled) {
      for (int c = 0; c < 3; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
    // progressive wins when one_scan_per_component is set too.
    if (recipe.progressive) {
      jpeg_simple_progression(&info);
    } else if (recipe.one_scan_per_component) {
      for (int c = 0; c < info.num_components; ++c) {
        scans[c] = jpeg_scan_info{};
        scans[c].comps_in_scan = 1;
        scans[c].component_index[0] = c;
        scans[c].Ss = 0;
        scans[c].Se = 63;
      }
      info.scan_info = scans.data();
      info.num_scans = info.num_components;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      const unsigned y = info.next_scanline;
      for (int x = 0; x < recipe.width; ++x) {
        for (int c = 0; c < channels; ++c) {
          // At width 64, x 32, y 10 and c 1 this gives 127 + 10 + 40 = 177; larger sums wrap at
          // 256.
          unsigned v =
              (static_cast<unsigned>(x) * 255 / std::max(recipe.width, 1) + y + 40 * c) & 0xFF;
          if (recipe.noisy) {
            noise = noise * 1103515245u + 12345u;
            // Adds 0 to 63, taken from the generator's upper bits.
            v = (v + (noise >> 16) % 64) & 0xFF;
          }
          row[static_cast<std::size_t>(x) * channels + c] = static_cast<unsigned char>(v);
        }
      }
      JSAMPROW rows[1] = {row.data()};
      jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
  });
  jpeg_destroy_compress(&info);
  if (!written) throw std::runtime_error("libjpeg could not write the test image");
  return sink.out;
}

std::string progressive_copy(const std::string& jpeg) {
  QuietErrors errors;
  quiet(errors);
  jpeg_decompress_struct in{};
  jpeg_compress_struct out{};
  Sink sink;
  in.err = &errors.manager;
  out.err = &errors.manager;
  jpeg_create_decompress(&in);
  jpeg_create_compress(&out);
  const bool copied = guarded(errors, [&] {
    from_memory(in, jpeg);
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
    // Sets defaults on out as well, so the progression has to be chosen afterwards.
    jpeg_copy_critical_parameters(&in, &out);
    jpeg_simple_progression(&out);
    use_sink(out, sink);
    // The coefficient arrays belong to in and are written out during jpeg_finish_compress, so in
    // is finished last.
    jpeg_write_coefficients(&out, coefficients);
    jpeg_finish_compress(&out);
    jpeg_finish_decompress(&in);
  });
  jpeg_destroy_compress(&out);
  jpeg_destroy_decompress(&in);
  if (!copied) throw std::runtime_error("libjpeg could not copy the test image");
  return sink.out;
}

Header read_header(const std::string& jpeg) {
  QuietErrors errors;
  quiet(errors);
  jpeg_decompress_struct info{};
  Header header;
  info.err = &errors.manager;
  jpeg_create_decompress(&info);
  header.read = guarded(errors, [&] {
    from_memory(info, jpeg);
    jpeg_read_header(&info, TRUE);
    header.width = static_cast<int>(info.image_width);
    header.height = static_cast<int>(info.image_height);
    header.components = info.num_components;
    // The bound of 10 matches the sampling arrays in Header.
    for (int c = 0; c < info.num_components && c < 10; ++c) {
      header.h_sampling[c] = info.comp_info[c].h_samp_factor;
      header.v_sampling[c] = info.comp_info[c].v_samp_factor;
    }
    header.multiple_scans = jpeg_has_multiple_scans(&info);
    // Every scan, read through to the end of the image without putting anything out.
    header.scans = info.input_scan_number;
    if (header.multiple_scans) {
      // Has to be set before jpeg_start_decompress; it lets the input be consumed without any
      // output being taken.
      info.buffered_image = TRUE;
      jpeg_start_decompress(&info);
      // Truncated data also ends the loop, since the memory source supplies an end marker when the
      // bytes run out.
      while (jpeg_consume_input(&info) != JPEG_REACHED_EOI) {
      }
      header.scans = info.input_scan_number;
    }
  });
  jpeg_destroy_decompress(&info);
  return header;
}

}  // namespace libjpeg_files
