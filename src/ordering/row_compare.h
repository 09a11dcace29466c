#pragma once

#include <string>

// Sort mode rows of the sort combo, in their order.
enum SortModeRow { kSortByName = 0, kSortOldestFirst = 1, kSortNewestFirst = 2, kSortManual = 3 };

// Row comparison for the name mode: -1 when a sorts before b by NaturalSort, else +1 (never 0).
int compare_names(const std::string& a, const std::string& b);

// Row comparison for the date modes: 0 on equal times; older first for mode_row 1, newer first
// for any other row.
int compare_mtime(long long a, long long b, int mode_row);
