// Sorting tables that are mostly in order already: the node tables the index
// builders lay out are a few ascending runs (items in id order, a folder made
// ahead of its items, the internal nodes after them).  Merging those runs costs
// a pass or two over the table where a full sort costs a logarithm's worth.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace qm::store {

// Sorts [first, last) by `less` (a strict weak order) as std::sort does.  Up to
// `maxRuns` ascending runs are merged; with more, the range is sorted whole.
// Equal elements may change places, as with std::sort.
template <typename It, typename Less>
void sortFewRuns(It first, It last, Less less, std::size_t maxRuns = 64) {
  using Diff = typename std::iterator_traits<It>::difference_type;
  const auto at = [first](std::size_t i) { return first + static_cast<Diff>(i); };
  const auto count = static_cast<std::size_t>(std::distance(first, last));
  std::vector<std::size_t> bounds{0};
  for (std::size_t i = 1; i < count; ++i) {
    if (!less(*at(i), *at(i - 1))) continue;
    if (bounds.size() >= maxRuns) {
      std::sort(first, last, less);
      return;
    }
    bounds.push_back(i);
  }
  bounds.push_back(count);
  while (bounds.size() > 2) {
    std::vector<std::size_t> merged;
    for (std::size_t i = 0; i + 2 < bounds.size(); i += 2) {
      std::inplace_merge(at(bounds[i]), at(bounds[i + 1]), at(bounds[i + 2]), less);
      merged.push_back(bounds[i]);
    }
    if (bounds.size() % 2 == 0) merged.push_back(bounds[bounds.size() - 2]);
    merged.push_back(count);
    bounds = std::move(merged);
  }
}

}  // namespace qm::store
