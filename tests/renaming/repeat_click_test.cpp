/*
 * Feeds short click sequences to RepeatClick and checks, click by click, whether is_new_request
 * takes the click as a new request or as a repeat. Each row carries its own double-click time and
 * expected answers.
 */
#include "renaming/repeat_click.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Click {
  // The clock wraps at 32 bits: from 0xFFFFFF00 to 0x10 is 272 ms, inside 400, and to 0x200 it is
  // 768 ms, outside.
  std::uint32_t at_ms;
  bool new_request;
};

struct RepeatCase {
  const char* label;
  int interval_ms;
  std::vector<Click> clicks;
};

TEST(RepeatClick, ASecondClickWithinTheDoubleClickTimeIsTheSameRequest) {
  const std::vector<RepeatCase> cases = {
      {"double-click", 400, {{1000, true}, {1150, false}}},
      {"two clicks farther apart", 400, {{1000, true}, {1400, true}}},
      {"a triple click counts from the request taken",
       400,
       {{1000, true}, {1200, false}, {1399, false}, {1401, true}}},
      {"activations without an event are always requests", 400, {{0, true}, {0, true}}},
      {"an event after one without counts alone", 400, {{0, true}, {5, true}, {6, false}}},
      {"the clock wraps", 400, {{0xFFFFFF00u, true}, {0x00000010u, false}, {0x00000200u, true}}},
      {"a time before the last one is a new request", 400, {{5000, true}, {4000, true}}},
      {"no double-click time", 0, {{1000, true}, {1001, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh object per case, since an answer depends on earlier clicks.
    RepeatClick clicks;
    for (std::size_t i = 0; i < c.clicks.size(); ++i) {
      SCOPED_TRACE("click " + std::to_string(i));
      EXPECT_EQ(clicks.is_new_request(c.clicks[i].at_ms, c.interval_ms), c.clicks[i].new_request);
    }
  }
}

}  // namespace
