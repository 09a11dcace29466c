#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace safe_sort_detail {

// Below this length a run is sorted by insertion before merging.
constexpr std::ptrdiff_t kInsertionRun = 24;

// Sorts [first, last) by binary insertion, placing each element after its equals. The search
// narrows a bounded interval whatever less answers, so no answer can lead outside the range.
template <class RandomIt, class Less>
void insertion_sort(RandomIt first, RandomIt last, Less& less) {
  const std::ptrdiff_t n = last - first;
  for (std::ptrdiff_t i = 1; i < n; ++i) {
    if (!less(first[i], first[i - 1])) continue;
    std::ptrdiff_t lo = 0;
    std::ptrdiff_t hi = i - 1;  // first[i] goes before first[i - 1]
    while (lo < hi) {
      const std::ptrdiff_t mid = lo + (hi - lo) / 2;
      if (less(first[i], first[mid])) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    auto moving = std::move(first[i]);
    std::move_backward(first + lo, first + i, first + i + 1);
    first[lo] = std::move(moving);
  }
}

// Merges the adjacent runs [0, mid) and [mid, end) of src into dst, taking the left element on
// ties.
template <class SrcIt, class DstIt, class Less>
void merge_runs(SrcIt src, std::ptrdiff_t mid, std::ptrdiff_t end, DstIt dst, Less& less) {
  std::ptrdiff_t l = 0;
  std::ptrdiff_t r = mid;
  std::ptrdiff_t out = 0;
  while (l < mid && r < end) {
    if (less(src[r], src[l])) {
      dst[out++] = std::move(src[r++]);
    } else {
      dst[out++] = std::move(src[l++]);
    }
  }
  while (l < mid) dst[out++] = std::move(src[l++]);
  while (r < end) dst[out++] = std::move(src[r++]);
}

// One bottom-up pass: merges neighbouring runs of length width from src into dst.
template <class SrcIt, class DstIt, class Less>
void merge_pass(SrcIt src, DstIt dst, std::ptrdiff_t n, std::ptrdiff_t width, Less& less) {
  for (std::ptrdiff_t start = 0; start < n; start += 2 * width) {
    const std::ptrdiff_t mid = std::min(start + width, n);
    const std::ptrdiff_t end = std::min(start + 2 * width, n);
    merge_runs(src + start, mid - start, end - start, dst + start, less);
  }
}

}  // namespace safe_sort_detail

// Stable merge sort of [first, last) by less. Stays inside the range and terminates for any
// comparator, even one that is inconsistent or random; the result is always a permutation.
template <class RandomIt, class Less>
void sort_safely(RandomIt first, RandomIt last, Less less) {
  using Value = typename std::iterator_traits<RandomIt>::value_type;
  const std::ptrdiff_t n = last - first;
  if (n < 2) return;

  for (std::ptrdiff_t start = 0; start < n; start += safe_sort_detail::kInsertionRun) {
    const std::ptrdiff_t end = std::min(start + safe_sort_detail::kInsertionRun, n);
    safe_sort_detail::insertion_sort(first + start, first + end, less);
  }
  if (n <= safe_sort_detail::kInsertionRun) return;

  std::vector<Value> buffer(std::make_move_iterator(first), std::make_move_iterator(last));
  bool in_buffer = true;
  for (std::ptrdiff_t width = safe_sort_detail::kInsertionRun; width < n; width *= 2) {
    if (in_buffer) {
      safe_sort_detail::merge_pass(buffer.begin(), first, n, width, less);
    } else {
      safe_sort_detail::merge_pass(first, buffer.begin(), n, width, less);
    }
    in_buffer = !in_buffer;
  }
  if (in_buffer) std::move(buffer.begin(), buffer.end(), first);
}
