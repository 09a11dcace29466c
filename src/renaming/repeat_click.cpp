#include "renaming/repeat_click.h"

bool RepeatClick::is_new_request(std::uint32_t event_ms, int interval_ms) {
  if (event_ms == 0) return true;
  // Event times are a wrapping 32-bit millisecond count, so the difference is taken modulo
  // 2^32; a time before the last one (another device's clock) is a request of its own.
  const std::uint32_t since = event_ms - last_ms;
  const bool repeat =
      have_last && interval_ms > 0 && since < static_cast<std::uint32_t>(interval_ms);
  if (repeat) return false;
  last_ms = event_ms;
  have_last = true;
  return true;
}
