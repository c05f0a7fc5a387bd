/*
 * Checks that sortFewRuns always gives std::sort's result, both when the input has few ascending
 * runs and when the run count passes maxRuns. ascending and joined build inputs from consecutive
 * runs, so each case's number of runs is known from how it is put together.
 */
#include "store/ndb/sorted_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

namespace qm::store {
namespace {

// Returns count consecutive integers starting at from: one ascending run.
std::vector<int> ascending(int from, int count) {
  std::vector<int> v(static_cast<std::size_t>(count));
  std::iota(v.begin(), v.end(), from);
  return v;
}

// Concatenates the runs in the order given; a later run starting below an earlier one's end begins
// a new run.
std::vector<int> joined(std::initializer_list<std::vector<int>> runs) {
  std::vector<int> out;
  for (const auto& r : runs) out.insert(out.end(), r.begin(), r.end());
  return out;
}

// Whatever the runs, the result is std::sort's: merged when they are few,
// sorted whole past the limit.
TEST(SortFewRuns, GivesWhatSortGives) {
  std::mt19937 rng(7);
  std::vector<int> shuffled = ascending(0, 500);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  struct Case {
    const char* name;
    std::vector<int> values;
    std::size_t maxRuns;
  };
  const std::vector<Case> cases{
      {"empty", {}, 64},
      {"one value", {5}, 64},
      {"in order", ascending(0, 100), 64},
      {"two runs", joined({ascending(50, 50), ascending(0, 50)}), 64},
      {"three runs, interleaved", joined({ascending(0, 40), ascending(-10, 30), ascending(15, 7)}), 64},
      {"descending: one run per value", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 64},
      {"runs up to the limit", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 10},
      {"past the limit", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 9},
      {"random", shuffled, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> expected = c.values;
    std::sort(expected.begin(), expected.end());
    std::vector<int> got = c.values;
    sortFewRuns(got.begin(), got.end(), std::less<>(), c.maxRuns);
    EXPECT_EQ(got, expected);
  }
}

// The order is the one given, not the elements' own.
TEST(SortFewRuns, FollowsTheGivenOrder) {
  std::vector<int> v = joined({ascending(0, 20), ascending(100, 20)});
  // Under std::greater the two ascending runs are out of order, so the result can only match if
  // the given comparator is the one used.
  sortFewRuns(v.begin(), v.end(), std::greater<>());
  std::vector<int> expected = joined({ascending(0, 20), ascending(100, 20)});
  std::sort(expected.begin(), expected.end(), std::greater<>());
  EXPECT_EQ(v, expected);
}

}  // namespace
}  // namespace qm::store
