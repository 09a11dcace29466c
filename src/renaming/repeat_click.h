#pragma once

#include <cstdint>

// Tells a new request on one button from the second click of a double-click: a person who
// double-clicks "Apply New Names" asks for one batch, not two.
class RepeatClick {
 public:
  // True when an activation whose event came at event_ms (the toolkit's event time in
  // milliseconds; 0 when no event caused it) is a request of its own; false when it follows
  // the last request taken within interval_ms (the desktop's double-click time). Activations
  // without an event (a program or an assistive technology pressing the button) are always
  // requests of their own.
  bool is_new_request(std::uint32_t event_ms, int interval_ms);

 private:
  std::uint32_t last_ms = 0;  // event time of the last request taken; 0 before the first
  bool have_last = false;
};
