/*
 * Checks VString comparison and search: raw and case-folded ordering, equality with ASCII C
 * strings, prefix and suffix tests, and 1-based searches for a single unit or a substring. A
 * pseudo-random test checks FindRawString against std::u16string::find. A parameterised suite
 * covers ExchangeRawString, and further tests cover single-unit exchange, the similarity score and
 * the hash function. In each exchange case a copy made beforehand shows that the edit does not
 * reach the buffer the two strings shared.
 */
#include "core/VString.h"

#include <gtest/gtest.h>

#include <string>

namespace qirn {
namespace {

// A string that is a prefix of another sorts before it, and two empty strings compare equal.
TEST(StringSearch, RawComparison)
{
	EXPECT_EQ(VString("abc").CompareToStringRaw(VString("abd")), CR_SMALLER);
	EXPECT_EQ(VString("abc").CompareToStringRaw(VString("ab")), CR_BIGGER);
	EXPECT_EQ(VString("ab").CompareToStringRaw(VString("abc")), CR_SMALLER);
	EXPECT_EQ(VString().CompareToStringRaw(VString()), CR_EQUAL);
	// The case-insensitive compare folds ASCII letters, but this pair shows it does not make
	// uppercase and lowercase accented E equal.
	EXPECT_EQ(VString("ABC").CompareToStringRawCase(VString("abc")), CR_EQUAL);
	EXPECT_NE(VString("\xC3\x89").CompareToStringRawCase(VString("\xC3\xA9")), CR_EQUAL);
	EXPECT_TRUE(VString("abc").EqualToStringRaw(VString("abc")));
	EXPECT_FALSE(VString("abc").EqualToStringRaw(VString("abC")));
	// Units are compared unsigned: U+00E9 sorts after 'z'.
	EXPECT_EQ(VString("\xC3\xA9").CompareToStringRaw(VString("z")), CR_BIGGER);
}

TEST(StringSearch, USASCIIAndAffixes)
{
	// Equality needs the same length too; a shorter or longer C string fails.
	EXPECT_TRUE(VString("abc").EqualToUSASCIICString("abc"));
	EXPECT_FALSE(VString("abc").EqualToUSASCIICString("ab"));
	EXPECT_FALSE(VString("ab").EqualToUSASCIICString("abc"));
	EXPECT_TRUE(VString().EqualToUSASCIICString(""));
	VString s("prefix-body-suffix");
	EXPECT_TRUE(s.BeginsWithRawString(VString("prefix")));
	EXPECT_FALSE(s.BeginsWithRawString(VString("Prefix")));
	EXPECT_TRUE(s.EndsWithRawString(VString("suffix")));
	EXPECT_FALSE(VString("fix").EndsWithRawString(VString("suffix")));
	// An empty prefix always matches.
	EXPECT_TRUE(s.BeginsWithRawString(VString()));
}

// Positions count from 1 and 0 means not found. The third argument searches backwards from the
// start, so from 5 it finds the 'c' at 3.
TEST(StringSearch, FindUniChar)
{
	VString s("abcabc");
	EXPECT_EQ(s.FindUniChar(u'c', 4), 6);
	EXPECT_EQ(s.FindUniChar(u'c', 5, true), 3);
	// A start past the end finds nothing, while a negative start is treated as the first position.
	EXPECT_EQ(s.FindUniChar(u'c', 7), 0);
	EXPECT_EQ(s.FindUniChar(u'a', -3), 1);
	EXPECT_EQ(s.FindUniChar(u'z'), 0);
	EXPECT_EQ(VString().FindUniChar(u'a'), 0);
	// Long enough for the wide scan, with the match after it.
	VString longText;
	for (int i = 0; i < 100; ++i)
		longText.AppendUniChar(u'.');
	longText.AppendUniChar(u'!');
	EXPECT_EQ(longText.FindUniChar(u'!'), 101);
	EXPECT_EQ(longText.FindUniChar(u'.', 40), 40);
}

TEST(StringSearch, FindRawString)
{
	VString s("the cat sat on the mat");
	// The result is 1-based, and the start is the first position a match may begin at.
	EXPECT_EQ(s.FindRawString(VString("the")), 1);
	EXPECT_EQ(s.FindRawString(VString("the"), 2), 16);
	EXPECT_EQ(s.FindRawString(VString("mat"), 20), 20);
	EXPECT_EQ(s.FindRawString(VString("mat"), 21), 0);
	EXPECT_EQ(s.FindRawString(VString("dog")), 0);
	// A start of 0 is rejected and reports not found, while an empty pattern matches at position
	// 1.
	EXPECT_EQ(s.FindRawString(VString("the"), 0), 0);
	EXPECT_EQ(s.FindRawString(VString()), 1);
	// Partial matches that overlap the real one.
	EXPECT_EQ(VString("aaaaab").FindRawString(VString("aab")), 4);
	// After the partial match "abab" at 1 fails on 'a', the search must resume inside it to find
	// the match at 3.
	EXPECT_EQ(VString("abababcab").FindRawString(VString("ababc")), 3);
	EXPECT_EQ(VString("abcabcabd").FindRawString(VString("abcabd")), 4);
}

TEST(StringSearch, FindRawStringAgreesWithAPlainSearch)
{
	// Small alphabets make many partial matches; long patterns use the
	// allocated failure table.
	std::u16string text;
	// A fixed seed keeps the text the same on every run.
	uint32 seed = 12345;
	for (int i = 0; i < 5000; ++i) {
		seed = seed * 1103515245 + 12345;
		text.push_back(static_cast<char16_t>(u'a' + (seed >> 16) % 3));
	}
	// The haystack is 5000 units drawn from 'a', 'b' and 'c'.
	VString haystack(text.data(), static_cast<VIndex>(text.size()));
	for (size_t patternLength : {2u, 3u, 5u, 9u, 300u}) {
		for (size_t at : {0u, 17u, 1000u, 4000u}) {
			// Each pattern is cut from the text, so every pattern occurs at least once; whether it
			// occurs after a given start varies.
			std::u16string pattern = text.substr(at, patternLength);
			VString needle(pattern.data(), static_cast<VIndex>(pattern.size()));
			for (VIndex start : {1, 10, 2000}) {
				// find is 0-based and returns npos, so start 1 becomes offset 0, and the result is
				// mapped to VString's 1-based index or 0.
				size_t expected = text.find(pattern, static_cast<size_t>(start - 1));
				VIndex found = haystack.FindRawString(needle, start);
				EXPECT_EQ(found, expected == std::u16string::npos ? 0 : static_cast<VIndex>(expected) + 1)
					<< patternLength << " " << at << " " << start;
			}
		}
	}
}

// One exchange case: the source text, the pattern and its replacement, the start position, the
// maximum number of replacements, and the expected text and count.
struct ExchangeCase {
	const char* fText;
	const char* fPattern;
	const char* fReplacement;
	VIndex fStart;
	VIndex fMaxCount;
	const char* fExpected;
	VIndex fCount;
};

class StringExchange : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(StringExchange, Result)
{
	const ExchangeCase& c = GetParam();
	VString s(c.fText);
	// shared holds the same buffer as s, and must keep the original text after s is edited.
	VString shared(s);
	EXPECT_EQ(s.ExchangeRawString(VString(c.fPattern), VString(c.fReplacement), c.fStart, c.fMaxCount), c.fCount);
	EXPECT_EQ(to_string(s), c.fExpected);
	EXPECT_EQ(to_string(shared), c.fText);
}

// The cases show that fMaxCount caps replacements (2 of 3), that the search skips text it has
// already replaced ("aaaa" gives "bb"), and that start 3 skips the first 'a'. An empty or absent
// pattern, or a maximum of 0, returns 0 and changes nothing.
INSTANTIATE_TEST_SUITE_P(
	Cases, StringExchange,
	::testing::Values(ExchangeCase{"banana", "a", "xy", 1, 2, "bxynxyna", 2},
					  ExchangeCase{"banana", "a", "xy", 1, 100, "bxynxynxy", 3},
					  ExchangeCase{"banana", "a", "o", 1, 100, "bonono", 3},
					  ExchangeCase{"banana", "an", "", 1, 100, "ba", 2},
					  ExchangeCase{"banana", "ana", "ANA", 1, 100, "bANAna", 1},
					  ExchangeCase{"banana", "a", "xy", 3, 100, "banxynxy", 2},
					  ExchangeCase{"banana", "a", "xy", 1, 0, "banana", 0},
					  ExchangeCase{"banana", "", "xy", 1, 100, "banana", 0},
					  ExchangeCase{"banana", "q", "xy", 1, 100, "banana", 0},
					  ExchangeCase{"aaaa", "aa", "b", 1, 100, "bb", 2},
					  ExchangeCase{"a.b.c", ".", "::", 1, 100, "a::b::c", 2}));

TEST(StringSearch, ExchangeWithItself)
{
	VString s("abab");
	// The pattern is the string itself, so it has to be read before the string is rewritten; one
	// replacement gives "x".
	EXPECT_EQ(s.ExchangeRawString(s, VString("x")), 1);
	EXPECT_EQ(to_string(s), "x");
}

TEST(StringSearch, ExchangeUniChar)
{
	VString s("a-b-c-d");
	// The fourth argument caps replacements: two here, starting at position 1.
	s.Exchange(u'-', u'+', 1, 2);
	EXPECT_EQ(to_string(s), "a+b+c-d");
	// Starting at 7 leaves no '-' to replace, and start 0 is ignored. The default call finishes
	// the remaining one.
	s.Exchange(u'-', u'+', 7, 5);
	EXPECT_EQ(to_string(s), "a+b+c-d");
	s.Exchange(u'-', u'+', 0, 5);
	EXPECT_EQ(to_string(s), "a+b+c-d");
	s.Exchange(u'-', u'+');
	EXPECT_EQ(to_string(s), "a+b+c+d");
}

TEST(StringSearch, SimilarToString)
{
	// One of three units differs, giving 2/3. Against "xaxbx", both units of "ab" are found in
	// order, so the extra units do not lower the score of 1.0.
	EXPECT_DOUBLE_EQ(VString("abc").SimilarToString(VString("axc")), 2.0 / 3.0);
	EXPECT_DOUBLE_EQ(VString("abc").SimilarToString(VString("abc")), 1.0);
	EXPECT_DOUBLE_EQ(VString("abc").SimilarToString(VString()), 0.0);
	EXPECT_DOUBLE_EQ(VString("ab").SimilarToString(VString("xaxbx")), 1.0);
}

} // namespace
} // namespace qirn

namespace qirn {
namespace {

// The hash starts from the length, folds units in with a multiply by 257, and adds a final shifted
// copy; the shift is 1 for length 1 and 2 for length 2.
TEST(StringHash, ReadsTheLengthAndAtMostSixteenUnits)
{
	EXPECT_EQ(VString::ComputeHashValue(nullptr, 0), 0u);
	EXPECT_EQ(VString("A").ComputeHashValue(), 966u); // h = 1 * 257 + 65 = 322, then (322 << 1) + 322
	// For "ab" this starts at 2, then gives 2*257+97 and multiplies by 257 again before adding 98.
	uint32 expected = 2;
	expected = expected * 257 + u'a';
	expected = expected * 257 + u'b';
	EXPECT_EQ(VString("ab").ComputeHashValue(), (expected << 2) + expected);
	// From 17 units on, the units between the first and last 8 are not read.
	EXPECT_EQ(VString("abcdefghXYZijklmnop").ComputeHashValue(), VString("abcdefgh___ijklmnop").ComputeHashValue());
	// With 17 units, a change in the last unit still changes the hash.
	EXPECT_NE(VString("abcdefghXijklmnop").ComputeHashValue(), VString("abcdefghXijklmnoq").ComputeHashValue());
	// At exactly 16 units every unit is read, so a change in the middle changes the hash.
	EXPECT_NE(VString("abcdefghijklmnop").ComputeHashValue(), VString("abcdefghXjklmnop").ComputeHashValue());
}

} // namespace
} // namespace qirn
