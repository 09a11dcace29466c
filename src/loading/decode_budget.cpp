#include "loading/decode_budget.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// How often a reservation that waits looks at its stop question.
constexpr std::chrono::milliseconds kBudgetPoll{2};

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

int read16(const unsigned char* p) { return (p[0] << 8) | p[1]; }

// Frame headers libjpeg decodes: baseline, extended, progressive, and the arithmetic ones.
bool is_decoded_frame_marker(unsigned char m) {
  return m == 0xC0 || m == 0xC1 || m == 0xC2 || m == 0xC9 || m == 0xCA;
}

// Markers without a segment: RST0-RST7 and TEM.
bool is_parameterless_marker(unsigned char m) { return (m >= 0xD0 && m <= 0xD7) || m == 0x01; }

// Segments libjpeg reads without looking inside (APPn, COM, DNL) or checks only in ways that
// end the image when they fail (DHT, DQT, DAC, DRI).
bool is_skipped_segment_marker(unsigned char m) {
  return (m >= 0xE0 && m <= 0xEF) || m == 0xFE || m == 0xDC || m == 0xC4 || m == 0xDB ||
         m == 0xCC || m == 0xDD;
}

// Segments whose length field libjpeg may take below 2 and then reads on right after it.
bool tolerates_short_length(unsigned char m) {
  return (m >= 0xE0 && m <= 0xEF) || m == 0xFE || m == 0xDC;
}

std::uint64_t round_up(std::uint64_t a, std::uint64_t b) { return ceil_div(a, b) * b; }

}  // namespace

void JpegMarkerReader::read(const unsigned char* data, std::size_t size) {
  const unsigned char* p = data;
  const unsigned char* const end = data + size;
  while (p < end) {
    switch (state_) {
      case State::start:
        state_ = *p++ == 0xFF ? State::start_marker : State::ended;
        break;
      case State::start_marker:
        state_ = *p++ == 0xD8 ? State::seek : State::ended;
        break;
      case State::seek: {
        // Anything up to the next 0xFF: junk between segments, or entropy-coded data.
        const void* ff = std::memchr(p, 0xFF, static_cast<std::size_t>(end - p));
        if (!ff) return;
        p = static_cast<const unsigned char*>(ff) + 1;
        state_ = State::marker;
        break;
      }
      case State::marker: {
        const unsigned char m = *p++;
        if (m == 0xFF) break;  // fill byte
        if (m == 0x00) {       // a stuffed zero: data, not a marker
          state_ = State::seek;
          break;
        }
        marker_found(m);
        break;
      }
      case State::length_high:
        length_ = static_cast<std::size_t>(*p++) << 8;
        state_ = State::length_low;
        break;
      case State::length_low:
        length_ |= *p++;
        segment_started();
        break;
      case State::body: {
        const std::size_t n = std::min(wanted_ - kept_, static_cast<std::size_t>(end - p));
        std::memcpy(body_ + kept_, p, n);
        kept_ += n;
        p += n;
        left_ -= n;
        if (kept_ == wanted_) body_read();
        break;
      }
      case State::skip: {
        const std::size_t n = std::min(left_, static_cast<std::size_t>(end - p));
        p += n;
        left_ -= n;
        if (left_ == 0) state_ = State::seek;
        break;
      }
      case State::ended:
        return;
    }
  }
}

void JpegMarkerReader::marker_found(unsigned char m) {
  marker_ = m;
  if (is_parameterless_marker(m)) {
    state_ = State::seek;
  } else if (m == 0xD9 || m == 0xD8) {  // the end of the image; a second start is refused
    state_ = State::ended;
  } else if (is_decoded_frame_marker(m) || m == 0xDA || is_skipped_segment_marker(m)) {
    state_ = State::length_high;
  } else {  // a frame of a kind libjpeg refuses, or a reserved marker
    state_ = State::ended;
  }
}

void JpegMarkerReader::segment_started() {
  if (length_ < 2) {
    state_ = tolerates_short_length(marker_) ? State::seek : State::ended;
    return;
  }
  left_ = length_ - 2;
  if (is_decoded_frame_marker(marker_)) {
    // libjpeg refuses a second frame header, and one whose length does not fit its components.
    if (frame_.found || left_ < 6) {
      state_ = State::ended;
      return;
    }
    wanted_ = std::min(left_, sizeof body_);
  } else if (marker_ == 0xDA) {
    if (!frame_.found || left_ < 1) {
      state_ = State::ended;
      return;
    }
    wanted_ = 1;  // the number of components in the scan
  } else {
    state_ = left_ > 0 ? State::skip : State::seek;
    return;
  }
  kept_ = 0;
  state_ = State::body;
}

void JpegMarkerReader::body_read() {
  if (marker_ == 0xDA) {
    // libjpeg refuses a scan header whose length does not fit its one to four components.
    const std::size_t in_scan = body_[0];
    if (in_scan < 1 || in_scan > 4 || left_ != 2 * in_scan + 3) {
      state_ = State::ended;
      return;
    }
    if (scans_ == 0)
      frame_.whole_image = progressive_ || static_cast<int>(in_scan) < frame_.components;
    ++scans_;
  } else {
    const int components = body_[5];
    if (components < 1 || components > kMaxJpegComponents ||
        left_ + kept_ != 6 + 3 * static_cast<std::size_t>(components)) {
      state_ = State::ended;  // libjpeg refuses the frame
      return;
    }
    frame_.found = true;
    frame_.whole_image = true;  // until the first scan shows otherwise
    progressive_ = marker_ == 0xC2 || marker_ == 0xCA;
    frame_.height = read16(body_ + 1);
    frame_.width = read16(body_ + 3);
    frame_.components = components;
    for (int c = 0; c < components; ++c) {
      frame_.h_sampling[c] = std::max(1, body_[6 + 3 * c + 1] >> 4);
      frame_.v_sampling[c] = std::max(1, body_[6 + 3 * c + 1] & 0x0F);
    }
  }
  state_ = left_ > 0 ? State::skip : State::seek;
}

JpegFrame parse_jpeg_frame(const unsigned char* data, std::size_t size) {
  JpegMarkerReader reader;
  reader.read(data, size);
  return reader.frame();
}

std::uint64_t jpeg_frame_blocks(const JpegFrame& frame) {
  if (!frame.found) return 0;
  int h_max = 1, v_max = 1;
  for (int c = 0; c < frame.components; ++c) {
    h_max = std::max(h_max, frame.h_sampling[c]);
    v_max = std::max(v_max, frame.v_sampling[c]);
  }
  const std::uint64_t w = static_cast<std::uint64_t>(std::max(frame.width, 0));
  const std::uint64_t h = static_cast<std::uint64_t>(std::max(frame.height, 0));
  std::uint64_t blocks = 0;
  for (int c = 0; c < frame.components; ++c) {
    const std::uint64_t hs = static_cast<std::uint64_t>(frame.h_sampling[c]);
    const std::uint64_t vs = static_cast<std::uint64_t>(frame.v_sampling[c]);
    const std::uint64_t across =
        round_up(ceil_div(w * hs, 8 * static_cast<std::uint64_t>(h_max)), hs);
    const std::uint64_t down =
        round_up(ceil_div(h * vs, 8 * static_cast<std::uint64_t>(v_max)), vs);
    blocks += across * down;
  }
  return blocks;
}

std::uint64_t jpeg_scans_within_budget(std::uint64_t frame_blocks) {
  return std::max<std::uint64_t>(1, kJpegWorkBudget / (frame_blocks + kJpegScanOverheadBlocks));
}

int jpeg_scale_denominator(int width, int height, int wanted_width, int wanted_height) {
  int denominator = 1;
  for (int d = 2; d <= 8; d *= 2) {
    const std::uint64_t w = ceil_div(static_cast<std::uint64_t>(std::max(width, 0)), d);
    const std::uint64_t h = ceil_div(static_cast<std::uint64_t>(std::max(height, 0)), d);
    if (w < static_cast<std::uint64_t>(std::max(wanted_width, 0)) ||
        h < static_cast<std::uint64_t>(std::max(wanted_height, 0)))
      break;
    denominator = d;
  }
  return denominator;
}

std::uint64_t decode_bytes(const std::string& format, int width, int height, int wanted_width,
                           int wanted_height, const JpegFrame& frame) {
  const std::uint64_t w = static_cast<std::uint64_t>(std::max(width, 0));
  const std::uint64_t h = static_cast<std::uint64_t>(std::max(height, 0));
  if (format != "jpeg") return w * h * 4;

  // The output at the chosen scale, three bytes a pixel (four for CMYK), rows padded to four.
  const int d = jpeg_scale_denominator(width, height, wanted_width, wanted_height);
  const std::uint64_t channels = frame.found && frame.components == 4 ? 4 : 3;
  std::uint64_t bytes = round_up(ceil_div(w, d) * channels, 4) * ceil_div(h, d);
  if (!frame.found) {
    // Without a frame header, assume the most libjpeg keeps: every full-size component.
    JpegFrame most;
    most.found = true;
    most.width = width;
    most.height = height;
    most.components = kMaxJpegComponents;
    for (int c = 0; c < kMaxJpegComponents; ++c) most.h_sampling[c] = most.v_sampling[c] = 1;
    bytes += jpeg_frame_blocks(most) * 128;
  } else if (frame.whole_image) {
    // Every 8 x 8 block of every component is kept, 64 coefficients of two bytes each, for the
    // size the decoder announced.
    JpegFrame announced = frame;
    announced.width = width;
    announced.height = height;
    bytes += jpeg_frame_blocks(announced) * 128;
  }
  return bytes;
}

bool DecodeBudget::reserve(std::uint64_t bytes, const std::function<bool()>& should_stop) {
  if (bytes > capacity_) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  while (used_ + bytes > capacity_) {
    if (should_stop && should_stop()) return false;
    freed_.wait_for(lock, kBudgetPoll);
  }
  used_ += bytes;
  return true;
}

void DecodeBudget::release(std::uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    used_ -= std::min(bytes, used_);
  }
  freed_.notify_all();
}

std::uint64_t DecodeBudget::in_use() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return used_;
}
