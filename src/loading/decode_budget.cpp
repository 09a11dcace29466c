#include "loading/decode_budget.h"

#include <algorithm>
#include <chrono>

namespace {

// How often a reservation that waits looks at its stop question.
constexpr std::chrono::milliseconds kBudgetPoll{2};

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

std::uint64_t round_up(std::uint64_t a, std::uint64_t step) { return ceil_div(a, step) * step; }

int read16(const unsigned char* p) { return (p[0] << 8) | p[1]; }

bool is_frame_marker(unsigned char m) {
  // SOF0-SOF15 except DHT (C4), JPG (C8) and DAC (CC).
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

bool is_progressive_marker(unsigned char m) {
  return m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE;
}

}  // namespace

JpegFrame parse_jpeg_frame(const unsigned char* data, std::size_t size) {
  JpegFrame frame;
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return frame;
  std::size_t pos = 2;
  while (pos + 4 <= size) {
    if (data[pos] != 0xFF) return frame;  // not at a marker: give up
    const unsigned char marker = data[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(read16(data + pos + 2));
    if (length < 2) return frame;
    const unsigned char* body = data + pos + 4;
    const std::size_t body_size = length - 2;
    const bool whole = pos + 2 + length <= size;
    if (is_frame_marker(marker)) {
      if (!whole || body_size < 6) return frame;
      frame.found = true;
      frame.whole_image = true;  // until the first scan shows otherwise
      frame.height = read16(body + 1);
      frame.width = read16(body + 3);
      frame.components = body[5];
      if (frame.components < 1 || frame.components > 4 ||
          body_size < 6 + 3 * static_cast<std::size_t>(frame.components)) {
        frame.components = std::clamp(frame.components, 1, 4);
        return frame;
      }
      for (int c = 0; c < frame.components; ++c) {
        frame.h_sampling[c] = std::max(1, body[6 + 3 * c + 1] >> 4);
        frame.v_sampling[c] = std::max(1, body[6 + 3 * c + 1] & 0x0F);
      }
      if (is_progressive_marker(marker)) return frame;
    } else if (marker == 0xDA) {
      if (frame.found && whole && body_size >= 1) frame.whole_image = body[0] < frame.components;
      return frame;
    } else if (marker == 0xD9) {
      return frame;
    }
    pos += 2 + length;
  }
  return frame;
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

  // The output at the chosen scale, three bytes a pixel (four for CMYK), each row of the
  // pixel buffer padded to a multiple of four bytes.
  const int d = jpeg_scale_denominator(width, height, wanted_width, wanted_height);
  const std::uint64_t channels = frame.found && frame.components == 4 ? 4 : 3;
  std::uint64_t bytes = round_up(ceil_div(w, d) * channels, 4) * ceil_div(h, d);
  if (!frame.found || frame.whole_image) {
    // Every 8 x 8 block of every component is kept, 64 coefficients of two bytes each; the
    // decoder pads a component's blocks to whole MCUs, a multiple of its sampling factors.
    // Without a frame header, assume three full-resolution components.
    int h_max = 1, v_max = 1;
    const int components = frame.found ? frame.components : 3;
    for (int c = 0; c < components; ++c) {
      h_max = std::max(h_max, frame.found ? frame.h_sampling[c] : 1);
      v_max = std::max(v_max, frame.found ? frame.v_sampling[c] : 1);
    }
    for (int c = 0; c < components; ++c) {
      const std::uint64_t hs = frame.found ? frame.h_sampling[c] : 1;
      const std::uint64_t vs = frame.found ? frame.v_sampling[c] : 1;
      // A frame header too short to give the sampling leaves it 0: count whole blocks then.
      const std::uint64_t mcu_w = std::max<std::uint64_t>(hs, 1);
      const std::uint64_t mcu_h = std::max<std::uint64_t>(vs, 1);
      const std::uint64_t cw = ceil_div(w * hs, h_max);
      const std::uint64_t ch = ceil_div(h * vs, v_max);
      bytes += round_up(ceil_div(cw, 8), mcu_w) * round_up(ceil_div(ch, 8), mcu_h) * 128;
    }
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
