#include "ordering/natural_sort.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct OrderCase {
  std::string a;
  std::string b;
  bool a_before_b;
};

std::string show(const std::string& s) { return s.empty() ? "(empty)" : "\"" + s + "\""; }

void check_cases(const std::vector<OrderCase>& cases) {
  const NaturalSort less;
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.a) + " < " + show(c.b));
    EXPECT_EQ(less(c.a, c.b), c.a_before_b);
  }
}

TEST(NaturalSort, DocumentedEdgeCases) {
  check_cases({
      {"", "", false},
      {"", "a", true},
      {"a", "", false},
      {"a", "a", false},
      {"img2.jpg", "img10.jpg", true},
      {"img10.jpg", "img2.jpg", false},
      {"a2b10", "a2b9", false},
      {"img1.jpg", "img01.jpg", true},
      {"img01.jpg", "img1.jpg", false},
      {"photo7.png", "photo007.png", true},
      {"0", "00", true},
      {"00", "0", false},
      {"a01b", "a1c", true},
      {"a", "a1", true},
      {"ab", "abc", true},
      {"abc", "ab", false},
      {"x01", "x1a", false},
      {"x1a", "x01", false},
      {"a1", "ab", true},
      {"a1", "a_", true},
      {"a_", "a1", false},
      {"img 2", "img2", true},
      {"\xc3\xa9.jpg", "a.jpg", true},
      {"a.jpg", "\xc3\xa9.jpg", false},
      {"99999999999999999999", "5", false},
      {"5", "99999999999999999999", true},
      {"10000000000000000000", "5", true},
      {"9223372036854775807", "9223372036854775806", false},
      {"9223372036854775807", "9223372036854775808", true},
  });
}

TEST(NaturalSort, ByteOrderConsequences) {
  check_cases({
      // No case folding: every upper-case letter before every lower-case one.
      {"Zebra.jpg", "apple.jpg", true},
      {"apple.jpg", "Zebra.jpg", false},
      {"IMG_1.jpg", "img_1.jpg", true},
      {"img_1.jpg", "IMG_1.jpg", false},
      // The hyphen is no sign.
      {"file-9", "file-10", true},
      {"file-10", "file-9", false},
      // Digits sit above space, hyphen and full stop.
      {"a-", "a1", true},
      {"a.", "a1", true},
      // Equivalent names are not transitive in their equivalence.
      {"x1a", "x1b", true},
      {"x01", "x1b", false},
      {"x1b", "x01", false},
  });
}

TEST(NaturalSort, SharedPrefixEndingInsideANumber) {
  // The whole run counts, not just its digits after the shared part.
  check_cases({
      {"img19.jpg", "img100.jpg", true},
      {"img100.jpg", "img19.jpg", false},
      {"DSC0199.jpg", "DSC01000.jpg", true},
      {"2024-05-01 12.03.44.png", "2024-05-01 12.3.9.png", false},
      {"IMG_0001.JPG", "IMG_0001.JPG", false},
  });
}

TEST(NaturalSort, LongRunsAroundTheConversionLimit) {
  check_cases({
      // Leading zeros do not overflow: the run still has a value.
      {"000000000000000000000009", "10", true},
      {"10", "000000000000000000000009", false},
      {"00000000000000000000009223372036854775807", "9223372036854775806", false},
      // Failed conversions that are equal as strings carry on to the rest of the name.
      {"99999999999999999999a", "99999999999999999999b", true},
      {"99999999999999999999b", "99999999999999999999a", false},
      // As strings a leading zero is below any other digit, even after a failed conversion.
      {"99999999999999999999x", "099999999999999999999x", false},
      {"099999999999999999999x", "99999999999999999999x", true},
      {"9223372036854775808", "9223372036854775807", false},
  });
}

// The comparison written out literally with std::stol, substrings and exceptions, as an
// oracle for the allocation-free version.
bool reference_less(const std::string& a, const std::string& b) {
  if (a.empty()) return !b.empty();
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  std::size_t j = 0;
  while (j < b.size()) {
    const char x = a[i];
    const char y = b[j];
    if (digit(x) && digit(y)) {
      std::size_t ia = i;
      while (ia < a.size() && digit(a[ia])) ++ia;
      std::size_t jb = j;
      while (jb < b.size() && digit(b[jb])) ++jb;
      const std::string ra = a.substr(i, ia - i);
      const std::string rb = b.substr(j, jb - j);
      try {
        const long va = std::stol(ra);
        const long vb = std::stol(rb);
        if (va != vb) return va < vb;
      } catch (const std::exception&) {
        if (ra != rb) return ra < rb;  // std::string compares bytes as unsigned
      }
      i = ia;
      j = jb;
    } else {
      if (x != y) return static_cast<signed char>(x) < static_cast<signed char>(y);
      ++i;
      ++j;
    }
    if (i >= a.size()) break;
  }
  return a.size() < b.size();
}

std::string random_name(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {"0",
                                                  "00",
                                                  "1",
                                                  "7",
                                                  "9",
                                                  "10",
                                                  "007",
                                                  "a",
                                                  "A",
                                                  "b",
                                                  "_",
                                                  "-",
                                                  ".",
                                                  " ",
                                                  "\xc3\xa9",
                                                  "\xff",
                                                  "9223372036854775807",
                                                  "9223372036854775808",
                                                  "99999999999999999999",
                                                  "000000000000000000001"};
  std::uniform_int_distribution<std::size_t> count(0, 5);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string name;
  for (std::size_t k = count(rng); k > 0; --k) name += pieces[pick(rng)];
  return name;
}

TEST(NaturalSort, AgreesWithStolReferenceOnRandomNames) {
  std::mt19937 rng(20240501);
  const NaturalSort less;
  for (int n = 0; n < 200000; ++n) {
    const std::string a = random_name(rng);
    // Half of the pairs share a prefix of a, cut anywhere, also inside a digit run.
    std::string b = random_name(rng);
    if (n % 2 == 1)
      b = a.substr(0, std::uniform_int_distribution<std::size_t>(0, a.size())(rng)) + b;
    if (less(a, b) != reference_less(a, b)) {
      FAIL() << show(a) << " < " << show(b) << ": got " << less(a, b) << ", stol reference says "
             << reference_less(a, b);
    }
  }
}

}  // namespace
