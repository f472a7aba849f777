#pragma once

#include <numeric>
#include <utility>
#include <vector>

namespace qirn::testing {

// The values 0..inCount-1 in the order that makes the kernel's quicksort
// (pivot at the upper middle, moved to the start) meet the smallest value of
// the range as its pivot every time, so that each partition peels off one
// element. Follows the quicksort's exchanges on the positions: with the
// smallest value as pivot, a partition moves nothing but the pivot.
inline std::vector<int> QuicksortAdversary(int inCount)
{
	std::vector<int> at(static_cast<size_t>(inCount));
	std::iota(at.begin(), at.end(), 0);
	std::vector<int> values(static_cast<size_t>(inCount));
	for (int lo = 0; lo < inCount; ++lo) {
		const int mid = lo + (inCount - lo) / 2;
		std::swap(at[static_cast<size_t>(lo)], at[static_cast<size_t>(mid)]);
		values[static_cast<size_t>(at[static_cast<size_t>(lo)])] = lo;
	}
	return values;
}

} // namespace qirn::testing
