#include "ordering/natural_sort.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the digit run [begin, end) as std::stol base 10 would; false when it exceeds LONG_MAX.
// Hand-written so the hot path neither allocates a substring nor throws on overflow.
bool run_value(const char* begin, const char* end, std::int64_t& value) {
  constexpr std::uint64_t kMax = 9223372036854775807ULL;
  std::uint64_t v = 0;
  for (const char* p = begin; p != end; ++p) {
    const std::uint64_t d = static_cast<std::uint64_t>(*p - '0');
    if (v > (kMax - d) / 10) return false;
    v = v * 10 + d;
  }
  value = static_cast<std::int64_t>(v);
  return true;
}

// Byte-string order over unsigned bytes, the shorter string smaller on an equal common part.
int compare_bytes(const char* a, std::size_t na, const char* b, std::size_t nb) {
  const std::size_t common = na < nb ? na : nb;
  for (std::size_t k = 0; k < common; ++k) {
    const auto x = static_cast<unsigned char>(a[k]);
    const auto y = static_cast<unsigned char>(b[k]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (na == nb) return 0;
  return na < nb ? -1 : 1;
}

}  // namespace

bool NaturalSort::operator()(const std::string& a, const std::string& b) const {
  if (a.empty()) return !b.empty();

  const char* pa = a.data();
  const char* pb = b.data();
  const std::size_t na = a.size();
  const std::size_t nb = b.size();

  // Identical leading bytes decide nothing, except that a digit run reaching into the first
  // difference must be compared whole: resume at the start of that run. Up to there both
  // names hold the same runs at the same places, so the walk below would only step over them.
  const std::size_t common = na < nb ? na : nb;
  std::size_t p = 0;
  // Neighbours in a sorted folder share long prefixes: step over them a word at a time.
  while (p + sizeof(std::uint64_t) <= common) {
    std::uint64_t wa;
    std::uint64_t wb;
    std::memcpy(&wa, pa + p, sizeof wa);
    std::memcpy(&wb, pb + p, sizeof wb);
    if (wa != wb) break;
    p += sizeof(std::uint64_t);
  }
  while (p < common && pa[p] == pb[p]) ++p;
  while (p > 0 && is_digit(pa[p - 1])) --p;
  if (p >= na || p >= nb) return na < nb;

  std::size_t i = p;
  std::size_t j = p;
  while (j < nb) {
    const char x = pa[i];
    const char y = pb[j];
    if (is_digit(x) && is_digit(y)) {
      std::size_t ia = i;
      while (ia < na && is_digit(pa[ia])) ++ia;
      std::size_t jb = j;
      while (jb < nb && is_digit(pb[jb])) ++jb;

      std::int64_t va = 0;
      std::int64_t vb = 0;
      const bool ok_a = run_value(pa + i, pa + ia, va);
      const bool ok_b = run_value(pb + j, pb + jb, vb);
      if (ok_a && ok_b) {
        if (va != vb) return va < vb;
      } else {
        const int c = compare_bytes(pa + i, ia - i, pb + j, jb - j);
        if (c != 0) return c < 0;
      }
      i = ia;
      j = jb;
    } else {
      if (x != y) return static_cast<signed char>(x) < static_cast<signed char>(y);
      ++i;
      ++j;
    }
    if (i >= na) break;
  }
  return na < nb;
}
