#pragma once

#include <string>

// Order of the item list chosen in the window.
enum class SortMode { by_name, oldest_first, newest_first, manual };

// Row comparison for the name mode: -1 when a sorts before b by NaturalSort, else +1 (never 0).
int compare_names(const std::string& a, const std::string& b);

// Row comparison for the date modes: 0 on equal times; older first for oldest_first, newer
// first for any other mode.
int compare_mtime(long long a, long long b, SortMode mode);
