#include "ordering/row_compare.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(CompareNames, MinusOneOrPlusOneNeverZero) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"img2.jpg", "img10.jpg", -1},
      {"img10.jpg", "img2.jpg", 1},
      {"Zebra.jpg", "apple.jpg", -1},
      // Equal and equivalent names answer +1 in both orders.
      {"a.jpg", "a.jpg", 1},
      {"x01", "x1a", 1},
      {"x1a", "x01", 1},
      {"", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(compare_names(c.a, c.b), c.expected);
  }
}

TEST(CompareMtime, DirectionFollowsTheModeRow) {
  struct Case {
    long long a;
    long long b;
    int mode_row;
    int expected;
  };
  const Case cases[] = {
      {5, 5, kSortOldestFirst, 0},
      {5, 5, kSortNewestFirst, 0},
      {1, 2, kSortOldestFirst, -1},
      {2, 1, kSortOldestFirst, 1},
      {1, 2, kSortNewestFirst, 1},
      {2, 1, kSortNewestFirst, -1},
      // No active row (-1) sorts like "Newest First".
      {1, 2, -1, 1},
      {2, 1, -1, -1},
      // Before 1970.
      {-86400LL * 365 * 1000000000LL, 1, kSortOldestFirst, -1},
      {-3, -2, kSortNewestFirst, 1},
      // Extremes, where a comparison by subtraction would overflow.
      {LLONG_MIN, LLONG_MAX, kSortOldestFirst, -1},
      {LLONG_MAX, LLONG_MIN, kSortOldestFirst, 1},
      {LLONG_MIN, LLONG_MAX, kSortNewestFirst, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b) + " in mode " +
                 std::to_string(c.mode_row));
    EXPECT_EQ(compare_mtime(c.a, c.b, c.mode_row), c.expected);
  }
}

}  // namespace
