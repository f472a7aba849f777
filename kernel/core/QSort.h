#pragma once

#include "core/VKernelTypes.h"

#include <algorithm>
#include <cmath>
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

template <class Ops>
constexpr bool AnyPivot()
{
	if constexpr (requires { Ops::kAnyPivot; })
		return Ops::kAnyPivot;
	else
		return false;
}

// The one quicksort of the kernel, shared by the interface sort and the typed
// one. inOps answers Bigger(a, b) and Smaller(a, b) in the requested order
// and exchanges with Swap(a, b). The pending ranges live on a fixed stack:
// the larger part is always the one pushed, so 32 ranges serve any 32-bit
// count. The pivot is the upper middle, moved to the start of the range;
// callers rely on the resulting order of equal elements.
//
// Ops whose equal elements cannot be told apart (kAnyPivot) take the median
// of three as the pivot instead, since no caller can see the difference.
// Ranges of fewer than inSmallest elements are left as they are, for a
// caller that finishes them with one insertion pass. A range that lies
// deeper than twice the logarithm of the count is heap sorted: the upper
// middle pivot splits some inputs one element at a time, and arrays come
// from streams and JSON, where anyone can choose that order.
template <class Ops>
void QuickSortRange(sLONG inFirst, sLONG inLast, Ops& inOps, sLONG inSmallest = 2)
{
	struct Range {
		sLONG fLo;
		sLONG fHi;
		int fLevel;
	};
	int levelLimit = 2;
	for (sLONG n = inLast - inFirst + 1; n > 1; n >>= 1)
		levelLimit += 2;
	Range stack[32];
	int depth = 0;
	sLONG lo = inFirst;
	sLONG hi = inLast;
	int level = 0;
	while (true) {
		if (level > levelLimit) {
			HeapSortRange(lo, hi, inOps);
			if (depth == 0)
				return;
			--depth;
			lo = stack[depth].fLo;
			hi = stack[depth].fHi;
			level = stack[depth].fLevel;
			continue;
		}
		const sLONG mid = lo + (hi - lo + 1) / 2;
		if constexpr (AnyPivot<Ops>()) {
			// The median of the first, middle and last elements at the
			// middle, of three such medians in a large range: sorted,
			// reversed and organ-pipe ranges split evenly, and an order made
			// against the middle pivot no longer meets its smallest value.
			auto medianToMiddle = [&inOps](sLONG inA, sLONG inB, sLONG inC) {
				if (inOps.Smaller(inB, inA))
					inOps.Swap(inB, inA);
				if (inOps.Smaller(inC, inB)) {
					inOps.Swap(inC, inB);
					if (inOps.Smaller(inB, inA))
						inOps.Swap(inB, inA);
				}
			};
			const sLONG count = hi - lo + 1;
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
		const bool leftWorth = j - lo >= inSmallest;
		const bool rightWorth = hi - i + 1 >= inSmallest;
		Range next{0, -1, level + 1};
		if (j - 1 - lo < hi - i) {
			if (rightWorth)
				stack[depth++] = Range{i, hi, level + 1};
			if (leftWorth)
				next = Range{lo, j - 1, level + 1};
		} else {
			if (leftWorth)
				stack[depth++] = Range{lo, j - 1, level + 1};
			if (rightWorth)
				next = Range{i, hi, level + 1};
		}
		if (next.fHi <= next.fLo) {
			if (depth == 0)
				return;
			next = stack[--depth];
		}
		lo = next.fLo;
		hi = next.fHi;
		level = next.fLevel;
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

template <typename T, bool kDescending, bool kAnyPivotOK>
struct PlainOps {
	static constexpr bool kAnyPivot = kAnyPivotOK;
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

	// Moves each value down past the bigger ones before it; cheap when every
	// value is already near its place.
	void InsertionPass(sLONG inFirst, sLONG inLast) const
	{
		for (sLONG k = inFirst + 1; k <= inLast; ++k) {
			const T value = fValues[k];
			sLONG hole = k;
			for (; hole > inFirst && Before(value, fValues[hole - 1]); --hole)
				fValues[hole] = fValues[hole - 1];
			fValues[hole] = value;
		}
	}
};

// Below this many elements the typed sort leaves a range to its insertion
// pass, which costs less than partitioning it.
constexpr sLONG kInsertionCutoff = 16;

template <typename T, bool kDescending>
void PlainSort(T* inValues, sLONG inCount)
{
	// Integers equal in order are equal in every bit, so any sort leaves the
	// same values; so do reals, unless a NaN (equal to everything) or a
	// negative zero (equal to the positive one) could end elsewhere: those
	// are sorted exactly as the interface sort sorts them.
	if constexpr (std::is_floating_point_v<T>) {
		if (std::any_of(inValues, inValues + inCount, [](T v) { return std::isnan(v) || (v == 0 && std::signbit(v)); })) {
			PlainOps<T, kDescending, false> exact{inValues};
			SortRange(0, inCount - 1, exact);
			return;
		}
	}
	PlainOps<T, kDescending, true> ops{inValues};
	// A run already in order, or in the opposite order, is finished in one
	// pass; on other data the pass stops at the first pair out of order.
	const auto before = [](T inA, T inB) { return PlainOps<T, kDescending, true>::Before(inA, inB); };
	T* const end = inValues + inCount;
	if (std::is_sorted(inValues, end, before))
		return;
	if (std::is_sorted(inValues, end, [&before](T inA, T inB) { return before(inB, inA); })) {
		std::reverse(inValues, end);
		return;
	}
	if (inCount >= kInsertionCutoff)
		QuickSortRange(0, inCount - 1, ops, kInsertionCutoff);
	ops.InsertionPass(0, inCount - 1);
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
