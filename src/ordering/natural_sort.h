#pragma once

#include <string>

// Natural order of file names: digit runs compare by value, all other bytes as signed chars.
struct NaturalSort {
  // Returns true when a sorts strictly before b. Not a strict weak order: sort with sort_safely.
  bool operator()(const std::string& a, const std::string& b) const;
};
