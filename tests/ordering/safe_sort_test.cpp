/*
 * Checks that sort_safely keeps every element even when the comparator contradicts itself, and
 * that it sorts stably when the comparator is consistent. The tests with bad comparators can only
 * compare the contents before and after, since no order is the right one; the others check the
 * order itself. Every random engine has a fixed seed, so a failing run can be repeated.
 */
#include "ordering/safe_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ordering/natural_sort.h"
#include "support/test_files.h"

namespace {

using testing_support::join_names;

// Distinct heap-allocated strings, so a read outside the range shows up under AddressSanitizer.
std::vector<std::string> numbered_names(std::size_t n) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < n; ++k)
    names.push_back("a fairly long file name number " + std::to_string(k));
  return names;
}

// Takes both vectors by value, so sorting them here leaves the caller's order alone. Plain string
// order is used, which does not depend on the comparator under test.
void expect_permutation(std::vector<std::string> before, std::vector<std::string> after) {
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(before, after) << "sorting lost or duplicated elements";
}

const std::vector<std::size_t> kSizes = {0, 1, 2, 3, 23, 24, 25, 48, 49, 100, 1000, 4097};

TEST(SortSafely, RandomComparatorAnswersGiveAPermutation) {
  for (std::size_t n : kSizes) {
    SCOPED_TRACE("size " + std::to_string(n));
    std::mt19937 rng(static_cast<unsigned>(n) + 1);
    std::bernoulli_distribution coin(0.5);
    const auto input = numbered_names(n);
    auto names = input;
    // The same pair can get a different answer each time it is asked. The engine is captured by
    // reference, so copies of the lambda still draw from one sequence.
    sort_safely(names.begin(), names.end(),
                [&](const std::string&, const std::string&) { return coin(rng); });
    expect_permutation(input, names);
  }
}

TEST(SortSafely, ConstantComparatorAnswersGiveAPermutation) {
  for (bool answer : {true, false}) {
    for (std::size_t n : kSizes) {
      SCOPED_TRACE("always " + std::string(answer ? "true" : "false") + ", size " +
                   std::to_string(n));
      const auto input = numbered_names(n);
      auto names = input;
      sort_safely(names.begin(), names.end(),
                  [answer](const std::string&, const std::string&) { return answer; });
      expect_permutation(input, names);
      // All-false means that all elements are equivalent, so a stable sort may move none. All-true
      // contradicts itself and promises no order.
      if (!answer) {
        EXPECT_EQ(names, input) << "an all-false comparator must leave the order alone";
      }
    }
  }
}

TEST(SortSafely, SortsAndKeepsEqualKeysInOrder) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> key(0, 50);
  for (std::size_t n : kSizes) {
    SCOPED_TRACE("size " + std::to_string(n));
    std::vector<std::pair<int, std::size_t>> items;
    // The second member records the starting place. Keys run from 0 to 50, so 100 or more items
    // must contain equal keys, and comparing whole pairs then exposes any tie that changed places.
    for (std::size_t k = 0; k < n; ++k) items.emplace_back(key(rng), k);
    auto expected = items;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    sort_safely(items.begin(), items.end(),
                [](const auto& x, const auto& y) { return x.first < y.first; });
    EXPECT_EQ(items, expected);
  }
}

TEST(SortSafely, NaturalSortWithNonTransitiveEquivalences) {
  // x01 is equivalent to x1a and to x1b, yet x1a sorts before x1b.
  std::vector<std::string> input;
  for (int k = 0; k < 40; ++k) {
    for (const char* name : {"x01", "x1a", "x1b", "x001", "x1", "x01b", "x1c"})
      input.push_back(name);
  }
  std::mt19937 rng(3);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(input.begin(), input.end(), rng);
    // The shuffled input is kept for the comparison, and the next round shuffles it further.
    auto names = input;
    sort_safely(names.begin(), names.end(), NaturalSort());
    expect_permutation(input, names);
  }
}

TEST(SortSafely, NaturalSortGivesNaturalOrder) {
  std::vector<std::string> names = {"img10.jpg", "img2.jpg", "img1.jpg"};
  sort_safely(names.begin(), names.end(), NaturalSort());
  EXPECT_EQ(join_names(names), "img1.jpg, img2.jpg, img10.jpg");

  // A camera folder, shuffled: without leading-zero ties the order is total.
  std::vector<std::string> folder;
  for (int k = 1; k <= 300; ++k) {
    folder.push_back("IMG_" + std::to_string(k) + ".JPG");
    folder.push_back("img_" + std::to_string(k) + ".jpg");
    folder.push_back("Holiday " + std::to_string(k % 17) + "-" + std::to_string(k) + ".png");
  }
  std::shuffle(folder.begin(), folder.end(), std::mt19937(11));
  sort_safely(folder.begin(), folder.end(), NaturalSort());
  const NaturalSort less;
  // Asks whether a name belongs before its left neighbour. Neighbours are enough here, because the
  // order of these names is transitive.
  for (std::size_t k = 1; k < folder.size(); ++k) {
    EXPECT_FALSE(less(folder[k], folder[k - 1])) << folder[k - 1] << " placed before " << folder[k];
  }
}

}  // namespace
