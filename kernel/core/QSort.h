#pragma once

#include "core/VKernelTypes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace qirn {

namespace sorting {

// Heap sort of inFirst..inLast through the same Bigger and Swap as the
// quicksort: what a range gets once its partitions have gone deeper than an
// honest input ever drives them, so that no order of the data makes a sort
// quadratic.
template <class Ops>
void HeapSortRange(sLONG inFirst, sLONG inLast, Ops& inOps)
{
	const sLONG8 count = static_cast<sLONG8>(inLast) - inFirst + 1;
	auto at = [inFirst](sLONG8 inIndex) { return static_cast<sLONG>(inFirst + inIndex); };
	auto siftDown = [&](sLONG8 inRoot, sLONG8 inSize) {
		while (true) {
			sLONG8 child = 2 * inRoot + 1;
			if (child >= inSize)
				return;
			if (child + 1 < inSize && inOps.Bigger(at(child + 1), at(child)))
				++child;
			if (!inOps.Bigger(at(child), at(inRoot)))
				return;
			inOps.Swap(at(inRoot), at(child));
			inRoot = child;
		}
	};
	for (sLONG8 root = count / 2 - 1; root >= 0; --root)
		siftDown(root, count);
	for (sLONG8 end = count - 1; end > 0; --end) {
		inOps.Swap(at(0), at(end));
		siftDown(0, end);
	}
}

// The one quicksort of the kernel's interface sort. inOps answers
// Bigger(a, b) and Smaller(a, b) in the requested order and exchanges with
// Swap(a, b). The pending ranges live on a fixed stack: the larger part is
// always the one pushed, so 32 ranges serve any 32-bit count. The pivot is
// the upper middle, moved to the start of the range; callers see the
// resulting order of equal elements.
//
// That pivot splits some orders one element at a time, and arrays come from
// streams and JSON, where anyone can choose the order. A large range split
// that badly several times in a row takes the median of three (of three
// such medians when larger still) from then on, which no such order meets
// again; honest data almost never splits so. A range that still lies deeper
// than twice the logarithm of the count is heap sorted.
template <class Ops>
void QuickSortRange(sLONG inFirst, sLONG inLast, Ops& inOps)
{
	// Splits leaving less than a sixteenth on one side, of ranges this large,
	// in a row before the pivot rule changes.
	constexpr sLONG kWatchedFrom = 1024;
	constexpr int kBadSplitsInARow = 4;
	struct Range {
		sLONG fLo;
		sLONG fHi;
		int fLevel;
		int fBadSplits; // below 0: the range takes medians
	};
	int levelLimit = 2;
	for (sLONG n = inLast - inFirst + 1; n > 1; n >>= 1)
		levelLimit += 2;
	Range stack[32];
	int depth = 0;
	Range range{inFirst, inLast, 0, 0};
	while (true) {
		const sLONG lo = range.fLo;
		const sLONG hi = range.fHi;
		if (range.fLevel > levelLimit) {
			HeapSortRange(lo, hi, inOps);
			if (depth == 0)
				return;
			range = stack[--depth];
			continue;
		}
		const sLONG count = hi - lo + 1;
		const sLONG mid = lo + count / 2;
		if (range.fBadSplits < 0) {
			// The median of the first, middle and last elements at the
			// middle, of three such medians in a large range.
			auto medianToMiddle = [&inOps](sLONG inA, sLONG inB, sLONG inC) {
				if (inOps.Smaller(inB, inA))
					inOps.Swap(inB, inA);
				if (inOps.Smaller(inC, inB)) {
					inOps.Swap(inC, inB);
					if (inOps.Smaller(inB, inA))
						inOps.Swap(inB, inA);
				}
			};
			if (count > 128) {
				const sLONG step = count / 8;
				medianToMiddle(lo, lo + step, lo + 2 * step);
				medianToMiddle(mid - step, mid, mid + step);
				medianToMiddle(hi - 2 * step, hi - step, hi);
				medianToMiddle(lo + step, mid, hi - step);
			} else {
				medianToMiddle(lo, mid, hi);
			}
		}
		inOps.Swap(mid, lo);
		sLONG i = lo;
		sLONG j = hi + 1;
		while (true) {
			do
				++i;
			while (i <= hi && !inOps.Bigger(i, lo));
			do
				--j;
			while (j > lo && !inOps.Smaller(j, lo));
			if (j < i)
				break;
			inOps.Swap(i, j);
		}
		inOps.Swap(lo, j);

		// Left part [lo, j - 1], right part [i, hi]; what lies between equals
		// the pivot and is in place.
		int badSplits = range.fBadSplits;
		if (badSplits >= 0) {
			const bool bad = count >= kWatchedFrom && std::min(j - lo, hi - i + 1) < count / 16;
			badSplits = bad ? badSplits + 1 : 0;
			if (badSplits >= kBadSplitsInARow)
				badSplits = -1;
		}
		const bool leftWorth = j - lo >= 2;
		const bool rightWorth = hi - i + 1 >= 2;
		Range next{0, -1, range.fLevel + 1, badSplits};
		if (j - 1 - lo < hi - i) {
			if (rightWorth)
				stack[depth++] = Range{i, hi, range.fLevel + 1, badSplits};
			if (leftWorth)
				next = Range{lo, j - 1, range.fLevel + 1, badSplits};
		} else {
			if (leftWorth)
				stack[depth++] = Range{lo, j - 1, range.fLevel + 1, badSplits};
			if (rightWorth)
				next = Range{i, hi, range.fLevel + 1, badSplits};
		}
		if (next.fHi <= next.fLo) {
			if (depth == 0)
				return;
			next = stack[--depth];
		}
		range = next;
	}
}

// Below ten elements: the biggest of first..end goes to end, end moving
// down; among equal candidates the lowest position wins.
template <class Ops>
void SelectionSortRange(sLONG inFirst, sLONG inLast, Ops& inOps)
{
	for (sLONG end = inLast; end > inFirst; --end) {
		sLONG best = inFirst;
		for (sLONG k = inFirst + 1; k <= end; ++k) {
			if (inOps.Bigger(k, best))
				best = k;
		}
		if (best != end)
			inOps.Swap(best, end);
	}
}

// Ranges of ten elements or more are quicksorted, smaller ones selected.
template <class Ops>
void SortRange(sLONG inFirst, sLONG inLast, Ops& inOps)
{
	if (inLast - inFirst < 1)
		return;
	if (inLast - inFirst >= 9)
		QuickSortRange(inFirst, inLast, inOps);
	else
		SelectionSortRange(inFirst, inLast, inOps);
}

template <typename T, bool kDescending>
struct PlainOps {
	T* fValues;

	static bool Before(T inA, T inB)
	{
		if constexpr (kDescending)
			return inA > inB;
		else
			return inA < inB;
	}
	// A value neither smaller nor greater than another (a NaN) counts as equal.
	bool Bigger(sLONG inA, sLONG inB) const { return Before(fValues[inB], fValues[inA]); }
	bool Smaller(sLONG inA, sLONG inB) const { return Before(fValues[inA], fValues[inB]); }
	void Swap(sLONG inA, sLONG inB) const { std::swap(fValues[inA], fValues[inB]); }
};

// Ranges of at most this many values are left to the final insertion pass.
constexpr std::ptrdiff_t kInsertionCutoff = 16;

// Introsort of values whose equal ones cannot be told apart, so that the
// pivot may be any value of the range: the median of the second, middle and
// last values, moved to the start, which sorted, reversed and organ-pipe
// runs and the orders made against the middle pivot all split evenly. The
// partition stops on values equal to the pivot from both sides, so runs of
// equal values split in halves. Ranges of kInsertionCutoff values or fewer
// wait for one insertion pass over the whole run; a range deeper than twice
// the logarithm of the count is heap sorted. inBefore must be a strict weak
// order (no NaN).
template <typename T, class Before>
void IntroSortValues(T* inBegin, T* inEnd, Before inBefore)
{
	struct Range {
		T* fBegin;
		T* fEnd;
		int fLevelsLeft;
	};
	int levels = 0;
	for (std::ptrdiff_t n = inEnd - inBegin; n > 1; n >>= 1)
		levels += 2;
	Range stack[64];
	int depth = 0;
	Range range{inBegin, inEnd, levels};
	while (true) {
		T* const begin = range.fBegin;
		T* const end = range.fEnd;
		if (end - begin > kInsertionCutoff) {
			if (range.fLevelsLeft == 0) {
				std::make_heap(begin, end, inBefore);
				std::sort_heap(begin, end, inBefore);
			} else {
				T* const a = begin + 1;
				T* const b = begin + (end - begin) / 2;
				T* const c = end - 1;
				T* median;
				if (inBefore(*a, *b))
					median = inBefore(*b, *c) ? b : (inBefore(*a, *c) ? c : a);
				else
					median = inBefore(*a, *c) ? a : (inBefore(*b, *c) ? c : b);
				std::swap(*begin, *median);
				// Each scan is stopped by a value of the three medianed, or by
				// one an exchange has put behind it.
				const T pivot = *begin;
				T* first = begin + 1;
				T* last = end;
				while (true) {
					while (inBefore(*first, pivot))
						++first;
					--last;
					while (inBefore(pivot, *last))
						--last;
					if (!(first < last))
						break;
					std::swap(*first, *last);
					++first;
				}
				const Range left{begin, first, range.fLevelsLeft - 1};
				const Range right{first, end, range.fLevelsLeft - 1};
				if (first - begin < end - first) {
					stack[depth++] = right;
					range = left;
				} else {
					stack[depth++] = left;
					range = right;
				}
				continue;
			}
		}
		if (depth == 0)
			break;
		range = stack[--depth];
	}
	// Every range now holds values no smaller than those of the ranges before
	// it, so past the first range each value stops at its range's start
	// without a bound check.
	T* const bounded = inEnd - inBegin > kInsertionCutoff ? inBegin + kInsertionCutoff : inEnd;
	for (T* at = inBegin + 1; at < inEnd; ++at) {
		const T value = *at;
		T* hole = at;
		if (at < bounded) {
			for (; hole != inBegin && inBefore(value, hole[-1]); --hole)
				*hole = hole[-1];
		} else {
			for (; inBefore(value, hole[-1]); --hole)
				*hole = hole[-1];
		}
		*hole = value;
	}
}

template <typename T, bool kDescending>
void PlainSort(T* inValues, sLONG inCount)
{
	// Integers equal in order are equal in every bit, so any sort leaves the
	// same values; so do reals, unless a NaN (equal to everything) or a
	// negative zero (equal to the positive one) could end elsewhere: those
	// are sorted exactly as the interface sort sorts them.
	if constexpr (std::is_floating_point_v<T>) {
		if (std::any_of(inValues, inValues + inCount, [](T v) { return std::isnan(v) || (v == 0 && std::signbit(v)); })) {
			PlainOps<T, kDescending> exact{inValues};
			SortRange(0, inCount - 1, exact);
			return;
		}
	}
	// A run already in order, or in the opposite order, is finished in one
	// pass; on other data the pass stops at the first pair out of order.
	const auto before = [](T inA, T inB) { return PlainOps<T, kDescending>::Before(inA, inB); };
	T* const end = inValues + inCount;
	if (std::is_sorted(inValues, end, before))
		return;
	if (std::is_sorted(inValues, end, [&before](T inA, T inB) { return before(inB, inA); })) {
		std::reverse(inValues, end);
		return;
	}
	IntroSortValues(inValues, end, before);
}

} // namespace sorting

// Sorts inCount values in place, ascending when inDescending is 0, with the
// type's own order and no indirect call.
template <typename T>
void QSort(T* inValues, sLONG inCount, uBYTE inDescending)
{
	if (inValues == nullptr || inCount < 2)
		return;
	if (inDescending != 0)
		sorting::PlainSort<T, true>(inValues, inCount);
	else
		sorting::PlainSort<T, false>(inValues, inCount);
}

} // namespace qirn
