/*
 * Tests two sorting paths. One is ISortable's multi-criteria quicksort, which works on a
 * null-terminated list of sortables through lock, compare and swap calls; the other is the QSort
 * template, which sorts a plain numeric array. KeySortable keeps int keys in a vector and counts
 * locks, unlocks and compares, so tests can check both the final order and the work done. A second
 * KeySortable listed past the criteria carries the original positions and so records every swap.
 * QSort is checked against std::sort over many types, sizes and shapes, and against the interface
 * sort bit for bit on reals, while adversarial and organ-pipe orders bound the comparison counts.
 */
#include "core/ISortable.h"
#include "core/QSort.h"
#include "core/VArrayDuration.h"
#include "core/VArrayLong.h"
#include "testing/SortAdversary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace qirn {
namespace {

// Keys in a vector; counts what the sort asks of it.
class KeySortable : public ISortable {
public:
	// The keys are moved in, and the sort works on this vector directly through the pointer that
	// LockAndGetData returns.
	explicit KeySortable(std::vector<int> inKeys) : fKeys(std::move(inKeys)) {}

	// The method is const, yet the sort swaps through the returned pointer, hence the const_cast.
	// The lock and unlock counters are mutable for the same reason.
	uBYTE* LockAndGetData() const override
	{
		++fLocks;
		return reinterpret_cast<uBYTE*>(const_cast<int*>(fKeys.data()));
	}
	void UnlockData() const override { ++fUnlocks; }
	void SwapElements(uBYTE* inData, sLONG inA, sLONG inB) override
	{
		int* keys = reinterpret_cast<int*>(inData);
		std::swap(keys[inA], keys[inB]);
	}
	// Keys equal to kIncomparable answer CR_UNRELEVANT, which lets tests see how the sort treats
	// that result. The method is not const, so fCompares needs no mutable.
	CompareResult CompareElements(uBYTE* inData, sLONG inA, sLONG inB) override
	{
		++fCompares;
		const int* keys = reinterpret_cast<const int*>(inData);
		if (keys[inA] == kIncomparable || keys[inB] == kIncomparable)
			return CR_UNRELEVANT;
		return keys[inA] < keys[inB] ? CR_SMALLER : (keys[inA] > keys[inB] ? CR_BIGGER : CR_EQUAL);
	}

	// Sentinel key that CompareElements reports as not comparable with anything, itself included.
	static constexpr int kIncomparable = -999;
	std::vector<int> fKeys;
	mutable int fLocks = 0;
	mutable int fUnlocks = 0;
	int fCompares = 0;
};

// Sorts keys (ascending or not) carrying their original positions along in a
// second sortable, and answers the positions in their final order.
std::vector<int> SortedPositions(const std::vector<int>& inKeys, bool inDescending, int* outCompares = nullptr)
{
	// Position i starts at index i in carried. Carried is listed while only one criterion is
	// given, so it is swapped along with keys but never compared, and its final contents are the
	// permutation applied. For example, keys {2,1} end as {1,2} and carried as {1,0}.
	KeySortable keys(inKeys);
	std::vector<int> positions(inKeys.size());
	std::iota(positions.begin(), positions.end(), 0);
	KeySortable carried(positions);
	ISortable* list[] = {&keys, &carried, nullptr};
	uBYTE descending = inDescending ? 1 : 0;
	// The range is inclusive at both ends, and an empty key list passes last = -1.
	ISortable::MultiCriteriaQSort(list, &descending, 1, 0, static_cast<sLONG>(inKeys.size()) - 1);
	EXPECT_EQ(carried.fCompares, 0) << "a sortable beyond the criteria is compared";
	if (outCompares != nullptr)
		*outCompares = keys.fCompares;
	return carried.fKeys;
}

TEST(Sorting, RangesOfNoneOrOneElementAreNotTouchedNorLocked)
{
	// last = -1 is an empty range and last = 0 a single element. Neither locks the sortable nor
	// changes {2,1}.
	for (int last : {-1, 0}) {
		KeySortable keys({2, 1});
		ISortable* list[] = {&keys, nullptr};
		uBYTE descending = 0;
		ISortable::MultiCriteriaQSort(list, &descending, 1, 0, last);
		EXPECT_EQ(keys.fKeys, (std::vector<int>{2, 1}));
		EXPECT_EQ(keys.fLocks, 0);
		EXPECT_EQ(keys.fUnlocks, 0);
	}
}

TEST(Sorting, EveryListedSortableIsLockedAndUnlockedOnce)
{
	KeySortable keys({2, 1, 3});
	KeySortable carried({0, 1, 2});
	ISortable* list[] = {&keys, &carried, nullptr};
	uBYTE descending = 0;
	// Keys {2,1,3} sort to {1,2,3}, and carried {0,1,2} follows the same swaps to {1,0,2}.
	ISortable::MultiCriteriaQSort(list, &descending, 1, 0, 2);
	for (const KeySortable* s : {&keys, &carried}) {
		EXPECT_EQ(s->fLocks, 1);
		EXPECT_EQ(s->fUnlocks, 1);
	}
	EXPECT_EQ(keys.fKeys, (std::vector<int>{1, 2, 3}));
	EXPECT_EQ(carried.fKeys, (std::vector<int>{1, 0, 2}));
}

// The permutations follow the pivot and selection rules exactly: equal
// elements end in an order that callers can see.
TEST(Sorting, PermutationsOfEqualElementsFollowThePivotAndSelectionRules)
{
	struct Case {
		const char* fName;
		std::vector<int> fKeys;
		bool fDescending;
		std::vector<int> fPositions;
	};
	// The positions record the exact swaps made, not just some valid order. Nine equal keys go
	// through selection and end as a rotation with position 0 last. Ten equal keys take one
	// partition, which exchanges positions 0 and 5 and leaves the rest alone.
	const Case cases[] = {
		{"two elements", {2, 1}, false, {1, 0}},
		{"nine equal: selection", std::vector<int>(9, 0), false, {1, 2, 3, 4, 5, 6, 7, 8, 0}},
		{"ten equal: one partition", std::vector<int>(10, 0), false, {5, 1, 2, 3, 4, 0, 6, 7, 8, 9}},
		{"five by selection", {2, 1, 2, 1, 0}, false, {4, 3, 1, 2, 0}},
		{"twelve, two keys", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, false, {5, 1, 11, 3, 9, 7, 4, 2, 8, 0, 10, 6}},
		{"twelve, two keys, descending",
		 {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0},
		 true,
		 {6, 0, 2, 4, 10, 8, 5, 3, 1, 9, 7, 11}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fName);
		EXPECT_EQ(SortedPositions(c.fKeys, c.fDescending), c.fPositions);
	}
}

TEST(Sorting, TenEqualElementsAreFinishedAfterOnePartition)
{
	int compares = 0;
	// Ten equal keys of value 7; only the compare count on the key sortable is kept.
	SortedPositions(std::vector<int>(10, 7), false, &compares);
	// One pass of each index over the nine elements besides the pivot.
	EXPECT_EQ(compares, 18);
}

TEST(Sorting, NineAndTenElementsGiveTheSameOrder)
{
	// The same data plus one element, so the two sizes fall on either side of the nine-and-ten
	// boundary named in the cases above. Both must match std::sort in either direction.
	std::vector<int> nine = {5, 3, 8, 1, 9, 2, 7, 4, 6};
	std::vector<int> ten = {5, 3, 8, 1, 9, 2, 7, 4, 6, 0};
	for (std::vector<int>* keys : {&nine, &ten}) {
		for (bool descending : {false, true}) {
			KeySortable sortable(*keys);
			ISortable* list[] = {&sortable, nullptr};
			uBYTE flag = descending ? 1 : 0;
			ISortable::MultiCriteriaQSort(list, &flag, 1, 0, static_cast<sLONG>(keys->size()) - 1);
			std::vector<int> expected = *keys;
			if (descending)
				std::sort(expected.begin(), expected.end(), std::greater<>());
			else
				std::sort(expected.begin(), expected.end());
			EXPECT_EQ(sortable.fKeys, expected) << keys->size() << (descending ? " descending" : "");
		}
	}
}

TEST(Sorting, ASubRangeLeavesTheRestInPlace)
{
	KeySortable keys({9, 4, 3, 2, 1, 0});
	ISortable* list[] = {&keys, nullptr};
	uBYTE descending = 0;
	// Only indices 1 to 4 are sorted: {4,3,2,1} becomes {1,2,3,4}, while the 9 at index 0 and the
	// 0 at index 5 stay where they are.
	ISortable::MultiCriteriaQSort(list, &descending, 1, 1, 4);
	EXPECT_EQ(keys.fKeys, (std::vector<int>{9, 1, 2, 3, 4, 0}));
}

TEST(Sorting, ASecondCriterionOrdersWhatTheFirstFindsEqualAndHasItsOwnDirection)
{
	// Sizes 6 and 14 lie on either side of that boundary, so both the small-range path and
	// partitioning are run with two criteria.
	for (int size : {6, 14}) {
		SCOPED_TRACE(size);
		std::vector<int> first;
		std::vector<int> second;
		// The first key alternates 0 and 1. The second is the index itself, unique, and must sort
		// descending among equal first keys.
		for (int i = 0; i < size; ++i) {
			first.push_back(i % 2);
			second.push_back(i);
		}
		KeySortable a(first);
		KeySortable b(second);
		KeySortable carried(second);
		// carried is third while only two criteria are given, so it must end equal to b through
		// swaps alone, without ever being compared.
		ISortable* list[] = {&a, &b, &carried, nullptr};
		uBYTE descending[] = {0, 1};
		ISortable::MultiCriteriaQSort(list, descending, 2, 0, size - 1);
		for (int i = 0; i + 1 < size; ++i) {
			ASSERT_LE(a.fKeys[i], a.fKeys[i + 1]);
			if (a.fKeys[i] == a.fKeys[i + 1]) {
				EXPECT_GT(b.fKeys[i], b.fKeys[i + 1]);
			}
		}
		EXPECT_EQ(carried.fKeys, b.fKeys);
		EXPECT_EQ(carried.fCompares, 0);
	}
}

TEST(Sorting, NotComparableCountsAsSmallerAscendingAndBiggerDescending)
{
	constexpr int x = KeySortable::kIncomparable;
	KeySortable keys({x, 5});
	ISortable* list[] = {&keys, nullptr};
	// MultiCriteriaCompare takes data pointers already obtained from LockAndGetData, one for each
	// sortable.
	uBYTE* data[] = {keys.LockAndGetData()};
	uBYTE ascending = 0;
	uBYTE descending = 1;
	// Index 1 (key 5) is compared with index 0 (the incomparable key). Ascending passes
	// CR_UNRELEVANT through, while descending reports CR_BIGGER.
	EXPECT_EQ(ISortable::MultiCriteriaCompare(list, data, &ascending, 1, 1, 0), CR_UNRELEVANT);
	EXPECT_EQ(ISortable::MultiCriteriaCompare(list, data, &descending, 1, 1, 0), CR_BIGGER);

	// 5 against the other is smaller: ascending the other goes last.
	ISortable::MultiCriteriaQSort(list, &ascending, 1, 0, 1);
	// When ascending, the incomparable key ends last; when descending, it stays first.
	EXPECT_EQ(keys.fKeys, (std::vector<int>{5, x}));
	keys.fKeys = {x, 5};
	ISortable::MultiCriteriaQSort(list, &descending, 1, 0, 1);
	EXPECT_EQ(keys.fKeys, (std::vector<int>{x, 5}));
}

TEST(Sorting, MultiCriteriaSwapExchangesInEverySortable)
{
	KeySortable a({1, 2});
	KeySortable b({3, 4});
	ISortable* list[] = {&a, &b, nullptr};
	uBYTE* data[] = {a.LockAndGetData(), b.LockAndGetData()};
	// Elements 0 and 1 are exchanged in both sortables, as the sort does in every listed one.
	ISortable::MultiCriteriaSwap(list, data, 0, 1);
	EXPECT_EQ(a.fKeys, (std::vector<int>{2, 1}));
	EXPECT_EQ(b.fKeys, (std::vector<int>{4, 3}));
}

// Orders that split every range one element at a time cost at most a few
// n log n comparisons: past twice the logarithm of the count the rest is heap
// sorted.
TEST(Sorting, NoOrderOfTheDataMakesTheInterfaceSortQuadratic)
{
	const int n = 20000;
	// Organ pipe: values rise from 0 to 9999 over the first half and then fall from 10000 to 1.
	// For example, index 9999 holds 9999, index 10000 holds 10000 and index 19999 holds 1.
	std::vector<int> pipe(n);
	for (int i = 0; i < n; ++i)
		pipe[i] = i < n / 2 ? i : n - i;
	struct Case {
		const char* fName;
		std::vector<int> fKeys;
	};
	const Case cases[] = {{"adversary", testing::QuicksortAdversary(n)}, {"organ pipe", pipe}};
	// With n = 20000, log2 n is about 14.3, so the bound is about 1.7 million compares, far below
	// the roughly 200 million that n squared over two would need.
	const double bound = 6.0 * n * std::log2(n);
	for (const Case& c : cases) {
		for (uBYTE descending : {0, 1}) {
			SCOPED_TRACE(std::string(c.fName) + (descending != 0 ? " descending" : ""));
			KeySortable keys(c.fKeys);
			ISortable* list[] = {&keys, nullptr};
			// Each run starts from a fresh copy of the keys, so each direction sees the order
			// exactly as it was built.
			ISortable::MultiCriteriaQSort(list, &descending, 1, 0, n - 1);
			EXPECT_LT(keys.fCompares, bound);
			std::vector<int> expected = c.fKeys;
			std::sort(expected.begin(), expected.end());
			if (descending != 0)
				std::reverse(expected.begin(), expected.end());
			EXPECT_EQ(keys.fKeys, expected);
		}
	}
}

// The orders that split the middle pivot badly are met after a few
// partitions: the rest of the sort costs what a random order costs, not the
// heap sort's double of it.
TEST(Sorting, OrdersMadeAgainstTheMiddlePivotCostNearlyWhatRandomOnesCost)
{
	const int n = 20000;
	std::vector<int> pipe(n);
	for (int i = 0; i < n; ++i)
		pipe[i] = i < n / 2 ? i : n - i;
	std::vector<int> adversary = testing::QuicksortAdversary(n);
	// About 571,000 compares for n = 20000, a third of the bound in the previous test.
	const double bound = 2.0 * n * std::log2(n);
	for (const std::vector<int>* keys : {&adversary, &pipe}) {
		for (bool descending : {false, true}) {
			SCOPED_TRACE(std::string(keys == &pipe ? "organ pipe" : "adversary") + (descending ? " descending" : ""));
			int compares = 0;
			// SortedPositions also checks that the carried sortable is never compared.
			SortedPositions(*keys, descending, &compares);
			EXPECT_LT(compares, bound);
		}
	}
}

// The arrays that sort through the interface (durations) and those that sort
// their own numbers (longs) both end an adversarial order in n log n.
TEST(Sorting, ArraysSortAdversarialAndOrganPipeOrders)
{
	// Both arrays use 1-based indices, hence i + 1. Each duration is built from the value times
	// 1000 and read back in milliseconds.
	const int n = 200000;
	const std::vector<int> adversary = testing::QuicksortAdversary(n);
	for (bool organPipe : {false, true}) {
		SCOPED_TRACE(organPipe ? "organ pipe" : "adversary");
		auto value = [&](int i) { return organPipe ? (i < n / 2 ? i : n - i) : adversary[i]; };
		VArrayDuration durations(n);
		VArrayLong longs(n);
		for (int i = 0; i < n; ++i) {
			durations.FromDuration(VDuration(static_cast<sLONG8>(value(i)) * 1000), i + 1);
			longs.FromLong(value(i), i + 1);
		}
		// With 0 as the third argument, both arrays are expected to match an ascending std::sort.
		durations.Sort(1, n, 0);
		longs.Sort(1, n, 0);
		std::vector<int> expected(n);
		for (int i = 0; i < n; ++i)
			expected[i] = value(i);
		std::sort(expected.begin(), expected.end());
		// The results fold into two flags, so a failure is reported once rather than for each of
		// 200000 elements.
		bool durationsSorted = true;
		bool longsSorted = true;
		for (int i = 0; i < n; ++i) {
			VDuration d;
			durations.GetDuration(d, i + 1);
			durationsSorted = durationsSorted && d.ConvertToMilliseconds() == static_cast<sLONG8>(expected[i]) * 1000;
			longsSorted = longsSorted && longs.GetLong(i + 1) == expected[i];
		}
		EXPECT_TRUE(durationsSorted);
		EXPECT_TRUE(longsSorted);
	}
}

template <typename T>
void CheckQSortAgainstStdSort(int inSize, unsigned inSeed)
{
	// Each type gets its own fixed seed, so runs are repeatable. The values, from -100 to 100,
	// stay within the range of a signed char.
	std::mt19937 random(inSeed);
	std::uniform_int_distribution<int> values(-100, 100);
	std::vector<T> data(static_cast<size_t>(inSize));
	for (T& v : data)
		v = static_cast<T>(values(random));
	for (uBYTE descending : {0, 1}) {
		std::vector<T> ours = data;
		QSort(ours.data(), inSize, descending);
		std::vector<T> expected = data;
		if (descending != 0)
			std::sort(expected.begin(), expected.end(), std::greater<>());
		else
			std::sort(expected.begin(), expected.end());
		EXPECT_EQ(ours, expected) << inSize << " descending " << int(descending);
	}
}

TEST(Sorting, QSortOrdersEveryNumericTypeBothWays)
{
	// The sizes include empty, a single element, and 9, 10 and 11 around the boundary the
	// interface sort tests point to.
	for (int size : {0, 1, 2, 9, 10, 11, 1000}) {
		CheckQSortAgainstStdSort<char>(size, 1);
		CheckQSortAgainstStdSort<short>(size, 2);
		CheckQSortAgainstStdSort<int>(size, 3);
		CheckQSortAgainstStdSort<long long>(size, 4);
		CheckQSortAgainstStdSort<double>(size, 5);
	}
}

// Shapes at sizes around the point where ranges are left to the insertion
// pass, and large: what the unguarded scans and the insertion pass rely on
// holds for each.
TEST(Sorting, QSortOrdersEveryShapeAtEverySizeLikeStdSort)
{
	std::mt19937 random(5);
	// fill turns a per-element rule into a generator for any count. Each call reseeds with 5, so
	// the same count always gives the same data.
	auto fill = [](int (*inValue)(int, int, std::mt19937&)) {
		return [inValue](int inCount) {
			std::mt19937 random(5);
			std::vector<int> values(static_cast<size_t>(inCount));
			for (int i = 0; i < inCount; ++i)
				values[static_cast<size_t>(i)] = inValue(i, inCount, random);
			return values;
		};
	};
	struct Shape {
		const char* fName;
		std::function<std::vector<int>(int)> fValues;
	};
	// Few distinct gives values 0 to 3, and descending in pairs repeats most values twice going
	// down. Equal but the last puts a single smaller value at the end, and sawtooth repeats 0 to
	// 36.
	const Shape shapes[] = {
		{"random", fill([](int, int, std::mt19937& r) { return static_cast<int>(r()); })},
		{"few distinct", fill([](int, int, std::mt19937& r) { return static_cast<int>(r() % 4); })},
		{"sorted, one out of place", fill([](int i, int n, std::mt19937&) { return i == n / 3 ? -1 : i; })},
		{"descending in pairs", fill([](int i, int n, std::mt19937&) { return (n - i) / 2; })},
		{"equal but the last", fill([](int i, int n, std::mt19937&) { return i == n - 1 ? 0 : 9; })},
		{"sawtooth", fill([](int i, int, std::mt19937&) { return i % 37; })},
		{"adversary", [](int n) { return testing::QuicksortAdversary(n); }},
	};
	for (const Shape& shape : shapes) {
		for (int n : {16, 17, 18, 31, 33, 129, 1000, 100000}) {
			const std::vector<int> data = shape.fValues(n);
			for (uBYTE descending : {0, 1}) {
				SCOPED_TRACE(std::string(shape.fName) + " of " + std::to_string(n) + (descending != 0 ? " descending" : ""));
				std::vector<int> ours = data;
				QSort(ours.data(), n, descending);
				std::vector<int> expected = data;
				if (descending != 0)
					std::sort(expected.begin(), expected.end(), std::greater<>());
				else
					std::sort(expected.begin(), expected.end());
				EXPECT_EQ(ours, expected);
			}
		}
	}
}

TEST(Sorting, QSortHandlesTheShapesThatBreakNaivePivots)
{
	const int n = 200000;
	// Four shapes of 200000 values each: ascending, descending, organ pipe and all equal.
	std::vector<std::vector<int>> shapes(4, std::vector<int>(n));
	for (int i = 0; i < n; ++i) {
		shapes[0][i] = i;
		shapes[1][i] = n - i;
		shapes[2][i] = i < n / 2 ? i : n - i;
		shapes[3][i] = 42;
	}
	for (std::vector<int>& shape : shapes) {
		std::vector<int> expected = shape;
		std::sort(expected.begin(), expected.end());
		QSort(shape.data(), n, 0);
		EXPECT_EQ(shape, expected);
	}
}

// Reals through the interface: the Part's algorithm with nothing else.
class RealSortable : public ISortable {
public:
	explicit RealSortable(std::vector<double> inValues) : fValues(std::move(inValues)) {}
	// Only the order matters here, so nothing is counted.
	uBYTE* LockAndGetData() const override { return reinterpret_cast<uBYTE*>(const_cast<double*>(fValues.data())); }
	void SwapElements(uBYTE* inData, sLONG inA, sLONG inB) override
	{
		double* values = reinterpret_cast<double*>(inData);
		std::swap(values[inA], values[inB]);
	}
	CompareResult CompareElements(uBYTE* inData, sLONG inA, sLONG inB) override
	{
		const double* values = reinterpret_cast<const double*>(inData);
		// NaN is neither smaller nor bigger than anything, so it compares CR_EQUAL, as 0.0 and
		// -0.0 do with each other.
		return values[inA] < values[inB] ? CR_SMALLER : (values[inA] > values[inB] ? CR_BIGGER : CR_EQUAL);
	}
	std::vector<double> fValues;
};

// QSort finishes ranges that its pivot splits badly some other way only
// where that cannot be seen: the values come out bit for bit as the
// interface sort leaves them, NaNs and signed zeros included.
TEST(Sorting, QSortLeavesTheSameBitsAsTheInterfaceSort)
{
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const int n = 3000;
	struct Case {
		const char* fName;
		std::function<double(int)> fValue;
	};
	// Organ pipe over 3000 values, rising to 1500 at index 1500 and falling after it.
	auto pipe = [](int i) { return static_cast<double>(i < n / 2 ? i : n - i); };
	const Case cases[] = {
		{"organ pipe", pipe},
		// Zeros of both signs among the middle values, where the badly split
		// ranges lie.
		{"organ pipe with signed zeros",
		 [pipe](int i) { return std::fabs(pipe(i) - n / 4) < 20 ? (i % 2 != 0 ? -0.0 : 0.0) : pipe(i) - n / 4; }},
		{"organ pipe with a NaN", [pipe, nan](int i) { return i == n / 3 ? nan : pipe(i); }},
		{"random with NaNs", [nan](int i) { return i % 17 == 0 ? nan : static_cast<double>((i * 7919) % 101); }},
	};
	// Bit patterns are compared because EXPECT_EQ on doubles would fail on any NaN and could not
	// tell 0.0 from -0.0.
	auto bits = [](const std::vector<double>& inValues) {
		std::vector<uint64> result(inValues.size());
		std::memcpy(result.data(), inValues.data(), inValues.size() * sizeof(double));
		return result;
	};
	for (const Case& c : cases) {
		for (uBYTE descending : {0, 1}) {
			SCOPED_TRACE(std::string(c.fName) + (descending != 0 ? " descending" : ""));
			std::vector<double> values(n);
			for (int i = 0; i < n; ++i)
				values[i] = c.fValue(i);
			// RealSortable copies the values, so the interface sort and QSort each start from the
			// same input.
			RealSortable reference(values);
			ISortable* list[] = {&reference, nullptr};
			ISortable::MultiCriteriaQSort(list, &descending, 1, 0, n - 1);
			QSort(values.data(), n, descending);
			EXPECT_EQ(bits(values), bits(reference.fValues));
		}
	}
	// An integer organ pipe sorted descending is compared with the interface sort by value.
	std::vector<int> integers(n);
	for (int i = 0; i < n; ++i)
		integers[i] = i < n / 2 ? i : n - i;
	KeySortable reference(integers);
	ISortable* list[] = {&reference, nullptr};
	uBYTE descending = 1;
	ISortable::MultiCriteriaQSort(list, &descending, 1, 0, n - 1);
	QSort(integers.data(), n, descending);
	EXPECT_EQ(integers, reference.fKeys);
}

TEST(Sorting, QSortCountsANaNAsEqualToEverything)
{
	const double nan = std::numeric_limits<double>::quiet_NaN();
	// The NaN starts first, and when sorting ascending it is expected to end last, after 1.0 and
	// 3.0.
	std::vector<double> small = {nan, 3.0, 1.0};
	QSort(small.data(), 3, 0);
	EXPECT_EQ(small[0], 1.0);
	EXPECT_EQ(small[1], 3.0);
	EXPECT_TRUE(std::isnan(small[2]));

	// Many NaNs among many values: the sort ends, stays in bounds and keeps
	// every value.
	std::mt19937 random(7);
	// Every seventh value is NaN among numbers from 0 to 99. Where the NaNs land is not checked;
	// only the multiset of numbers and the count of NaNs are compared.
	std::vector<double> data(5000);
	for (size_t i = 0; i < data.size(); ++i)
		data[i] = i % 7 == 0 ? nan : static_cast<double>(random() % 100);
	for (uBYTE descending : {0, 1}) {
		std::vector<double> sorted = data;
		QSort(sorted.data(), static_cast<sLONG>(sorted.size()), descending);
		// The lambda takes its argument by value, so removing NaNs and sorting change only a copy.
		auto numbers = [](std::vector<double> v) {
			v.erase(std::remove_if(v.begin(), v.end(), [](double d) { return std::isnan(d); }), v.end());
			std::sort(v.begin(), v.end());
			return v;
		};
		EXPECT_EQ(numbers(sorted), numbers(data));
		EXPECT_EQ(std::count_if(sorted.begin(), sorted.end(), [](double d) { return std::isnan(d); }),
				  std::count_if(data.begin(), data.end(), [](double d) { return std::isnan(d); }));
	}
}

} // namespace
} // namespace qirn
