#include "bags_xml/VInlineVector.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace qirn {
namespace {

using Small = VInlineVector<int, 4>;

Small Make(int inCount, int inFirst = 0)
{
	Small values;
	for (int i = 0; i < inCount; ++i)
		values.push_back(inFirst + i);
	return values;
}

std::vector<int> Contents(const Small& inValues)
{
	return std::vector<int>(inValues.begin(), inValues.end());
}

std::vector<int> Range(int inCount, int inFirst = 0)
{
	std::vector<int> values(static_cast<size_t>(inCount));
	std::iota(values.begin(), values.end(), inFirst);
	return values;
}

TEST(InlineVector, KeepsItsValuesInsideUntilTheyOutgrowIt)
{
	Small values;
	EXPECT_TRUE(values.IsInline());
	for (int i = 0; i < 4; ++i)
		values.push_back(i);
	EXPECT_TRUE(values.IsInline());
	values.push_back(4);
	EXPECT_FALSE(values.IsInline());
	EXPECT_EQ(Contents(values), Range(5));
	values.Reset();
	EXPECT_TRUE(values.IsInline());
	EXPECT_TRUE(values.empty());
}

// Copies and swaps between every pairing of inline and heap vectors: each
// side must end with the other's values in storage of its own.
TEST(InlineVector, CopiesAndSwapsKeepValuesWhereverTheyLie)
{
	for (int left : {0, 3, 4, 9}) {
		for (int right : {0, 2, 4, 12}) {
			SCOPED_TRACE(std::to_string(left) + " and " + std::to_string(right));
			Small a = Make(left, 100);
			Small b = Make(right, 200);
			a.swap(b);
			EXPECT_EQ(Contents(a), Range(right, 200));
			EXPECT_EQ(Contents(b), Range(left, 100));
			EXPECT_EQ(a.IsInline(), right <= 4);
			Small copy(a);
			Small assigned = Make(left, 300);
			assigned = b;
			// Changing the originals leaves the copies as they were.
			a.clear();
			a.push_back(-1);
			b.Reset();
			EXPECT_EQ(Contents(copy), Range(right, 200));
			EXPECT_EQ(Contents(assigned), Range(left, 100));
		}
	}
}

// The heap block's address lies in the inline room: a room smaller than
// an address must still hold values and the address in turn.
TEST(InlineVector, ARoomSmallerThanAnAddressGrowsAndSwaps)
{
	using Bytes = VInlineVector<uint8_t, 2>;
	for (int left : {0, 2, 3, 40}) {
		for (int right : {1, 2, 9}) {
			SCOPED_TRACE(std::to_string(left) + " and " + std::to_string(right));
			Bytes a;
			Bytes b;
			for (int i = 0; i < left; ++i)
				a.push_back(static_cast<uint8_t>(i));
			for (int i = 0; i < right; ++i)
				b.push_back(static_cast<uint8_t>(100 + i));
			a.swap(b);
			ASSERT_EQ(a.size(), static_cast<size_t>(right));
			ASSERT_EQ(b.size(), static_cast<size_t>(left));
			for (int i = 0; i < right; ++i)
				EXPECT_EQ(a[static_cast<size_t>(i)], 100 + i);
			for (int i = 0; i < left; ++i)
				EXPECT_EQ(b[static_cast<size_t>(i)], i);
			EXPECT_EQ(a.IsInline(), right <= 2);
			Bytes copy(b);
			b.erase(b.begin(), b.end());
			b.push_back(7);
			EXPECT_EQ(copy.size(), static_cast<size_t>(left));
			if (left > 0) {
				EXPECT_EQ(copy.back(), left - 1);
			}
		}
	}
}

TEST(InlineVector, InsertsAndErasesAcrossTheInlineBoundary)
{
	Small values = Make(3);
	const int inserted[] = {10, 11, 12};
	values.insert(values.begin() + 1, inserted, inserted + 3);
	EXPECT_EQ(Contents(values), (std::vector<int>{0, 10, 11, 12, 1, 2}));
	values.insert(values.begin(), 9);
	values.erase(values.begin() + 2, values.begin() + 5);
	EXPECT_EQ(Contents(values), (std::vector<int>{9, 0, 1, 2}));
	values.erase(values.begin());
	EXPECT_EQ(Contents(values), Range(3));
	values.resize(7, 5);
	EXPECT_EQ(Contents(values), (std::vector<int>{0, 1, 2, 5, 5, 5, 5}));
	values.resize(2);
	EXPECT_EQ(Contents(values), Range(2));
}

TEST(InlineVector, AValueOfItsOwnIsAppendedWhileItGrows)
{
	Small values = Make(4);
	values.push_back(values[0]);
	values.resize(9, values[1]);
	EXPECT_EQ(Contents(values), (std::vector<int>{0, 1, 2, 3, 0, 1, 1, 1, 1}));
}

// One of its own values inserted: the value is taken before the others
// shift (inline, where the shift overwrites it) or move to a new block (on
// the heap, where the old block is freed). The same for a range of its own
// when the vector grows for it.
TEST(InlineVector, AValueOfItsOwnIsInsertedWhereverItLies)
{
	struct Case {
		const char* fWhat;
		int fHeld;
		size_t fReserved;
		size_t fFrom;
		size_t fAt;
	};
	const Case cases[] = {
		{"full room, last in front", 4, 4, 3, 0},
		{"room to spare, last in front", 3, 4, 2, 0},
		{"full block, last in front", 8, 8, 7, 0},
		{"full block, first at the end", 8, 8, 0, 8},
		{"block to spare, middle in front", 6, 16, 3, 0},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.fWhat);
		Small values;
		values.reserve(test.fReserved);
		for (int i = 0; i < test.fHeld; ++i)
			values.push_back(10 + i);
		ASSERT_EQ(values.capacity(), std::max<size_t>(test.fReserved, 4));
		std::vector<int> expected = Contents(values);
		expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(test.fAt), expected[test.fFrom]);
		values.insert(values.begin() + test.fAt, values[test.fFrom]);
		EXPECT_EQ(Contents(values), expected);
	}
	Small values = Make(4);
	values.insert(values.begin() + 1, values.begin(), values.end());
	EXPECT_EQ(Contents(values), (std::vector<int>{0, 0, 1, 2, 3, 1, 2, 3}));
}

// An extension written in place: inside the room, up to its edge and past
// it the values already held stay; one past what the sizes count is
// refused, the vector left as it was.
TEST(InlineVector, ExtendsInPlaceAcrossTheInlineBoundary)
{
	for (int held : {0, 1, 3, 4, 6}) {
		for (int added : {0, 1, 3, 9}) {
			SCOPED_TRACE(std::to_string(held) + " then " + std::to_string(added));
			Small values = Make(held);
			int* first = values.Extend(static_cast<size_t>(added));
			for (int i = 0; i < added; ++i)
				first[i] = held + i;
			EXPECT_EQ(Contents(values), Range(held + added));
			EXPECT_EQ(values.IsInline(), held + added <= 4);
		}
	}
	Small values = Make(2);
	EXPECT_THROW(values.Extend(0xFFFFFFFFu), std::bad_alloc);
	EXPECT_EQ(Contents(values), Range(2));
}

} // namespace
} // namespace qirn
