/*
 * Checks the mappings between combo row numbers and the zoom, sort and naming values in both
 * directions, including rows outside the list, which must give a fallback value.
 */
#include "app/combo_rows.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every row a combo can report, the value it stands for, and back: the shown row of a value
// must give that value again.
TEST(ComboRows, ZoomRows) {
  const std::pair<int, Zoom> cases[] = {
      {0, Zoom::small}, {1, Zoom::medium}, {2, Zoom::large}, {-1, Zoom::medium}, {3, Zoom::medium}};
  for (const auto& [row, zoom] : cases) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(zoom_for_row(row), zoom);
    // The trip starts from the value because a fallback row does not come back: row 3 gives
    // medium, and medium gives row 1.
    EXPECT_EQ(zoom_for_row(row_for(zoom)), zoom);
  }
  // The loop alone would accept row_for(Zoom::medium) returning -1 or 3, since both read back as
  // medium, so the rows are pinned here.
  EXPECT_EQ(row_for(Zoom::small), 0);
  EXPECT_EQ(row_for(Zoom::medium), 1);
  EXPECT_EQ(row_for(Zoom::large), 2);
}

TEST(ComboRows, SortRows) {
  const std::pair<int, SortMode> cases[] = {{0, SortMode::by_name},
                                            {1, SortMode::oldest_first},
                                            {2, SortMode::newest_first},
                                            {3, SortMode::manual},
                                            {-1, SortMode::newest_first}};
  for (const auto& [row, mode] : cases) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(sort_mode_for_row(row), mode);
    EXPECT_EQ(sort_mode_for_row(row_for(mode)), mode);
  }
  // Row -1 also reads back as newest_first, so only this check ties the value to its real row.
  EXPECT_EQ(row_for(SortMode::newest_first), 2);
}

TEST(ComboRows, NamingRows) {
  const std::pair<int, NamingMode> cases[] = {{0, NamingMode::numbering},
                                              {1, NamingMode::find_replace},
                                              {-1, NamingMode::none},
                                              {2, NamingMode::none}};
  for (const auto& [row, mode] : cases) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(naming_mode_for_row(row), mode);
    EXPECT_EQ(naming_mode_for_row(row_for(mode)), mode);
  }
  // No naming mode means no selected row: row 2 reads as none, which maps to -1.
  EXPECT_EQ(row_for(NamingMode::none), -1);
}

}  // namespace
