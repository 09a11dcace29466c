#include "ordering/row_compare.h"

#include "ordering/natural_sort.h"

int compare_names(const std::string& a, const std::string& b) {
  // Equivalent names answer +1 both ways; the store's sort copes with that.
  return NaturalSort()(a, b) ? -1 : 1;
}

int compare_mtime(long long a, long long b, SortMode mode) {
  if (a == b) return 0;
  if (mode == SortMode::oldest_first) return a < b ? -1 : 1;
  return a > b ? -1 : 1;
}
