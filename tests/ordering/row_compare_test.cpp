/*
 * Checks the int answers of the name and time comparisons against tables of cases, each run under
 * a trace that names the pair. The name comparison has no zero: a tie answers 1 whichever way
 * round it is asked. The time comparison does answer 0 for equal times, and otherwise its sign
 * flips with the sort mode.
 */
#include "ordering/row_compare.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "app/combo_rows.h"

namespace {

TEST(CompareNames, MinusOneOrPlusOneNeverZero) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // In the natural order x01 and x1a tie: 01 and 1 have the same value, that ends x01, and both
  // names are three characters long. Neither is less, so both directions expect 1.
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

TEST(CompareMtime, DirectionFollowsTheMode) {
  struct Case {
    long long a;
    long long b;
    SortMode mode;
    int expected;
  };
  const Case cases[] = {
      {5, 5, SortMode::oldest_first, 0},
      {5, 5, SortMode::newest_first, 0},
      {1, 2, SortMode::oldest_first, -1},
      {2, 1, SortMode::oldest_first, 1},
      {1, 2, SortMode::newest_first, 1},
      {2, 1, SortMode::newest_first, -1},
      // No active row (-1) sorts like "Newest First".
      {1, 2, sort_mode_for_row(-1), 1},
      {2, 1, sort_mode_for_row(-1), -1},
      // Before 1970.
      {-86400LL * 365 * 1000000000LL, 1, SortMode::oldest_first, -1},
      {-3, -2, SortMode::newest_first, 1},
      // Extremes, where a comparison by subtraction would overflow.
      {LLONG_MIN, LLONG_MAX, SortMode::oldest_first, -1},
      {LLONG_MAX, LLONG_MIN, SortMode::oldest_first, 1},
      {LLONG_MIN, LLONG_MAX, SortMode::newest_first, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b) + " in mode " +
                 std::to_string(static_cast<int>(c.mode)));
    EXPECT_EQ(compare_mtime(c.a, c.b, c.mode), c.expected);
  }
}

}  // namespace
