/*
 * Checks that typed_whole_number takes a text only when all of it is an optionally signed decimal
 * number inside the given bounds.
 */
#include "renaming/typed_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(TypedWholeNumber, TakesSignedDigitsWithinTheRangeOnly) {
  struct Case {
    const char* text;
    // Empty means refused, which keeps a refusal apart from a typed 0.
    std::optional<int> number;
  };
  const Case cases[] = {
      {"7", 7},           {"0", 0},       {"007", 7},  {"+12", 12},
      {"100000", 100000}, {"100001", {}}, {"-1", {}},  {"", {}},
      {"-", {}},          {"+", {}},      {"7x", {}},  {" 7", {}},
      {"7 ", {}},         {"7.5", {}},    {"1e3", {}}, {"99999999999999999999", {}},
      {"--1", {}},        {"0x10", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(typed_whole_number(c.text, 0, 100000), c.number);
  }
  // A minus sign is refused above for the range, not the sign.
  EXPECT_EQ(typed_whole_number("-5", -10, 10), -5);
  EXPECT_EQ(typed_whole_number("-11", -10, 10), std::nullopt);
}

}  // namespace
