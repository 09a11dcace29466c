#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// Most memory one image decode may take. Beyond it the file is skipped like a broken image.
// It also bounds the time of the steps a decoder runs without returning (filling a new
// pixel buffer, one output pass of a progressive JPEG), so a stop is never held up long.
constexpr std::uint64_t kDecodeBudgetBytes = std::uint64_t{128} << 20;

// The frame of a JPEG file as its header describes it.
struct JpegFrame {
  bool found = false;        // a frame header (SOFn) was read
  bool whole_image = false;  // the decoder keeps every coefficient (progressive, or several scans)
  int width = 0;
  int height = 0;
  int components = 0;
  int h_sampling[4] = {0, 0, 0, 0};
  int v_sampling[4] = {0, 0, 0, 0};
};

// Reads the frame header and the first scan header from the start of a JPEG file; stops at
// the end of the data given. A frame without its first scan header in data counts as
// whole_image (the costly case), as does one whose first scan does not hold every component.
JpegFrame parse_jpeg_frame(const unsigned char* data, std::size_t size);

// The largest JPEG scale-down (1, 2, 4 or 8) that leaves the output at least as large as the
// wanted size, as the JPEG loader chooses it.
int jpeg_scale_denominator(int width, int height, int wanted_width, int wanted_height);

// Bytes a decode of a width x height image allocates. format is the loader's name ("jpeg",
// "png", ...); for "jpeg" the output is scaled down towards wanted_width x wanted_height and
// frame tells whether the coefficients of the whole image are kept as well; any other format
// is decoded at full size with four bytes a pixel.
std::uint64_t decode_bytes(const std::string& format, int width, int height, int wanted_width,
                           int wanted_height, const JpegFrame& frame);

// Memory that the decodes running at the same time may take together. A decode reserves what
// it will allocate before it allocates and gives it back when it ends; a reservation that does
// not fit waits until others have given theirs back.
class DecodeBudget {
 public:
  explicit DecodeBudget(std::uint64_t capacity) : capacity_(capacity) {}

  // Waits until bytes fit beside the other reservations, then takes them; asks should_stop
  // every few milliseconds meanwhile and returns false, taking nothing, when it says true.
  // bytes beyond the whole capacity never fit: false at once.
  bool reserve(std::uint64_t bytes, const std::function<bool()>& should_stop);
  void release(std::uint64_t bytes);
  std::uint64_t in_use() const;

 private:
  const std::uint64_t capacity_;
  std::uint64_t used_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
};
