/*
 * Tests VJSONBlockVector, a vector-like container, using elements that own heap memory so that a
 * lost, doubled or misplaced move shows as a sanitizer report or as wrong contents. Letters builds
 * a filled vector and Contents flattens one into plain strings for comparison. Each test builds
 * its own vectors, so no state passes between tests.
 */
#include "json/VJSONBlockVector.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace qirn {
namespace {

// Elements that own memory: a moved-from or twice-destroyed element shows
// under the sanitizers, a wrong move in the contents.
using Element = std::unique_ptr<std::string>;

// Null elements are written as "<moved>", so a moved-from slot left inside the range shows up as a
// mismatch in the expected strings rather than as a crash.
std::vector<std::string> Contents(const VJSONBlockVector<Element>& inVector)
{
	std::vector<std::string> contents;
	for (const Element& element : inVector)
		contents.push_back(element == nullptr ? "<moved>" : *element);
	return contents;
}

// Element i holds the single letter 'a' + i; for example, a count of 3 gives "a", "b", "c".
VJSONBlockVector<Element> Letters(size_t inCount)
{
	VJSONBlockVector<Element> letters;
	for (size_t i = 0; i < inCount; ++i)
		letters.emplace_back(std::make_unique<std::string>(1, static_cast<char>('a' + i)));
	return letters;
}

TEST(JSONBlockVector, GrowsKeepingItsElementsInOrder)
{
	// Nineteen letters end at 's' ('a' + 18), so back() checks that the last element pushed
	// survived every growth of the block.
	VJSONBlockVector<Element> letters = Letters(19);
	ASSERT_EQ(letters.size(), 19u);
	EXPECT_GE(letters.capacity(), 19u);
	EXPECT_EQ(*letters[0], "a");
	EXPECT_EQ(*letters.back(), "s");
	// Move construction is expected to leave the source empty with all 19 elements in the new
	// vector.
	VJSONBlockVector<Element> moved(std::move(letters));
	EXPECT_TRUE(letters.empty());
	EXPECT_EQ(moved.size(), 19u);
}

TEST(JSONBlockVector, ErasingARangeClosesTheGap)
{
	struct Case {
		size_t fFrom;
		size_t fTo;
		std::vector<std::string> fLeft;
	};
	// Each case erases the half-open range [fFrom, fTo) from "a".."e". For example, 0..0 is an
	// empty range and leaves all five, 1..3 removes "b" and "c", and 0..5 removes everything.
	const Case cases[] = {
		{0, 0, {"a", "b", "c", "d", "e"}}, {0, 2, {"c", "d", "e"}}, {1, 3, {"a", "d", "e"}},
		{3, 5, {"a", "b", "c"}},		   {0, 5, {}},				{4, 5, {"a", "b", "c", "d"}},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(::testing::Message() << test.fFrom << ".." << test.fTo);
		VJSONBlockVector<Element> letters = Letters(5);
		letters.erase(letters.begin() + test.fFrom, letters.begin() + test.fTo);
		EXPECT_EQ(Contents(letters), test.fLeft);
	}
}

TEST(JSONBlockVector, ResizingGrowsWithCopiesAndShrinksFromTheEnd)
{
	VJSONBlockVector<std::string> words;
	words.resize(3, "x");
	words.push_back("y");
	EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), (std::vector<std::string>{"x", "x", "x", "y"}));
	// Shrinking keeps the first element, and the fill value "z" is not used.
	words.resize(1, "z");
	EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), (std::vector<std::string>{"x"}));
	std::vector<std::string> source{"p", "q"};
	// assign from move iterators replaces the whole contents, so the earlier "x" is gone.
	words.assign(std::make_move_iterator(source.begin()), std::make_move_iterator(source.end()));
	EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), (std::vector<std::string>{"p", "q"}));
	words.clear();
	EXPECT_TRUE(words.empty());
	EXPECT_GE(words.capacity(), 2u) << "clearing keeps the block";
}

// Arrays concatenated with themselves push their own elements.
TEST(JSONBlockVector, PushingOneOfItsOwnElementsCopiesItBeforeTheBlockMoves)
{
	const std::string text = "long enough to be kept on the heap, not in the string";
	VJSONBlockVector<std::string> words;
	words.push_back(text);
	// The block is full here, so the next push_back must grow it while its argument still refers
	// into the old block.
	ASSERT_EQ(words.capacity(), words.size());
	words.push_back(words[0]);
	// The same case for resize: it grows past capacity with a fill value that is itself an element
	// of the vector.
	words.resize(words.capacity() + 1, words[1]);
	for (const std::string& word : words)
		EXPECT_EQ(word, text);
}

} // namespace
} // namespace qirn
