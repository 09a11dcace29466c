// The natural comparison on up to three names split from the input at '/' (which no file name
// holds). It agrees with a plain reading of its rule, never holds both ways nor for a name
// against itself; among names whose digit runs are written without leading zeros and fit its
// integers it is a strict total order (transitive, any two different names ordered).
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "ordering/natural_sort.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digit strings by number value, without any integer type: leading zeros dropped, then the
// longer is the larger, then the first differing digit decides.
int compare_numbers(std::string a, std::string b) {
  a.erase(0, std::min(a.find_first_not_of('0'), a.size()));
  b.erase(0, std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

bool fits_long(const std::string& digits) {
  return compare_numbers(digits, "9223372036854775807") <= 0;
}

// The rule read plainly, one piece at a time from the start: a run of digits against a run of
// digits by value when both fit a long (by their bytes otherwise); every other pair of
// bytes as signed chars; when one name ends, the shorter name first.
bool plain_less(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      std::size_t ia = i;
      while (ia < a.size() && is_digit(a[ia])) ++ia;
      std::size_t jb = j;
      while (jb < b.size() && is_digit(b[jb])) ++jb;
      const std::string x = a.substr(i, ia - i);
      const std::string y = b.substr(j, jb - j);
      const int c = fits_long(x) && fits_long(y) ? compare_numbers(x, y) : x.compare(y);
      if (c != 0) return c < 0;
      i = ia;
      j = jb;
    } else {
      if (a[i] != b[j]) return static_cast<signed char>(a[i]) < static_cast<signed char>(b[j]);
      ++i;
      ++j;
    }
  }
  return a.size() < b.size();
}

// Every digit run written as a number is: no leading zero, and within a long.
bool canonical(const std::string& name) {
  for (std::size_t i = 0; i < name.size();) {
    if (!is_digit(name[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < name.size() && is_digit(name[end])) ++end;
    const std::string run = name.substr(i, end - i);
    if ((run.size() > 1 && run[0] == '0') || !fits_long(run)) return false;
    i = end;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names;
  std::size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    const std::size_t end = k < 2 ? std::min(input.find('/', at), input.size()) : input.size();
    names.push_back(at < end ? input.substr(at, end - at) : std::string());
    at = end < input.size() ? end + 1 : input.size();
  }

  const NaturalSort less;
  for (const auto& a : names) {
    FUZZ_CHECK(!less(a, a));
    for (const auto& b : names) {
      const bool ab = less(a, b);
      FUZZ_CHECK(ab == plain_less(a, b));
      FUZZ_CHECK(!(ab && less(b, a)));
    }
  }

  bool all_canonical = true;
  for (const auto& n : names) all_canonical = all_canonical && canonical(n);
  if (all_canonical) {
    for (const auto& a : names)
      for (const auto& b : names) {
        FUZZ_CHECK(a == b || less(a, b) || less(b, a));
        for (const auto& c : names) FUZZ_CHECK(!(less(a, b) && less(b, c)) || less(a, c));
      }
  }
  return 0;
}
