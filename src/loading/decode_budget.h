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

// The most components a JPEG frame may have (libjpeg's limit).
constexpr int kMaxJpegComponents = 10;

// The frame of a JPEG file as its header describes it.
struct JpegFrame {
  bool found = false;        // a frame header (SOFn) was read
  bool whole_image = false;  // the decoder keeps every coefficient (progressive, or several scans)
  int width = 0;
  int height = 0;
  int components = 0;
  int h_sampling[kMaxJpegComponents] = {};
  int v_sampling[kMaxJpegComponents] = {};
};

// Follows the markers of a JPEG file as libjpeg reads them, piece by piece as the file is read:
// bytes before a marker that are not 0xFF, and 0xFF fill bytes, are passed over as libjpeg
// passes over them (its next_marker), and so is entropy-coded data, so every scan header is
// seen. Reading ends at the end of the image, and at anything libjpeg would refuse (no start
// marker, a second frame header, a marker it does not know); what was read so far stays.
class JpegMarkerReader {
 public:
  // The next size bytes of the file.
  void read(const unsigned char* data, std::size_t size);
  // The frame header, once read; whole_image is true from the frame header on until the first
  // scan header shows that one scan holds every component of a sequential image.
  const JpegFrame& frame() const { return frame_; }
  // Scan headers read after the frame header.
  std::uint64_t scans() const { return scans_; }
  // The image has ended, or the data is no JPEG libjpeg would read on: nothing more is looked at.
  bool ended() const { return state_ == State::ended; }

 private:
  enum class State {
    start,
    start_marker,
    seek,
    marker,
    length_high,
    length_low,
    body,
    skip,
    ended
  };
  void marker_found(unsigned char marker);
  void segment_started();
  void body_read();

  State state_ = State::start;
  unsigned char marker_ = 0;
  std::size_t length_ = 0;  // the segment's length field
  std::size_t left_ = 0;    // bytes of the segment still to skip
  std::size_t wanted_ = 0;  // bytes of the segment's body kept in body_
  unsigned char body_[6 + 3 * 255] = {};
  std::size_t kept_ = 0;
  JpegFrame frame_;
  bool progressive_ = false;
  std::uint64_t scans_ = 0;
};

// Reads the frame header and the first scan header from the start of a JPEG file, as
// JpegMarkerReader does; stops at the end of the data given. A frame without its first scan
// header in data counts as whole_image (the costly case), as does one whose first scan does not
// hold every component.
JpegFrame parse_jpeg_frame(const unsigned char* data, std::size_t size);

// The 8 x 8 blocks libjpeg keeps for a frame that keeps the whole image: every component's
// blocks, padded to whole groups of its sampling factors. 0 when no frame was found.
std::uint64_t jpeg_frame_blocks(const JpegFrame& frame);

// Most decode work one JPEG that keeps the whole image may take, in block visits: each of its
// scans costs the frame's blocks plus kJpegScanOverheadBlocks (the decoder reads the scan into
// the kept coefficients, and the loader puts out the whole picture after every scan). Beyond it
// the file is skipped like a broken image. The count is the same on every machine: a camera
// photo of 24 megapixels in the usual ten scans takes a third of it, and a decode of the whole
// budget takes one desktop core from a fifth of a second (a large picture, shrunk while
// decoded) to a little over one second (a small one, decoded at full scale).
constexpr std::uint64_t kJpegWorkBudget = std::uint64_t{16} << 20;
constexpr std::uint64_t kJpegScanOverheadBlocks = 256;

// The work budget for a frame of frame_blocks blocks covers this many scans (at least 1).
std::uint64_t jpeg_scans_within_budget(std::uint64_t frame_blocks);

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
