#include "core/VIntlMgr.h"
#include "core/VRefPtr.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qirn {
namespace {

using Ranges = std::vector<std::pair<VIndex, VIndex>>;

VRefPtr<VIntlMgr> English()
{
	return VRefPtr<VIntlMgr>::Adopt(VIntlMgr::Create(DC_ENGLISH_US, DC_ENGLISH_US, 0));
}

// The word-range utilities are the manager's own; a subclass reaches them.
struct WordRanges : VIntlMgr {
	using VIntlMgr::_HasApostropheSecondFollowedByVowel;
	using VIntlMgr::_SplitWordRangeOnDot;
};

TEST(IntlMgrBidi, OneRunOverTheWholeTextAtLevelZero)
{
	struct Case {
		const char16_t* fText;
		sLONG fDirection;
		VIndex fLength;
	};
	const Case cases[] = {
		{u"abc\u05D0\u05D1", 0, 5},	 // mixed scripts: still one run, no analysis
		{u"abc\r", 0, 4},			 // a final CR stays unless the direction is 1
		{u"abc\r", 1, 3},
		{u"\r", 1, 0},
		{u"", 1, 0},
		{u"a\rb", 1, 3},			 // only a final CR is left out
	};
	VRefPtr<VIntlMgr> manager = English();
	for (const Case& c : cases) {
		const VString text(c.fText);
		std::vector<VBidiRun> runs = {VBidiRun{4, 4, 4}, VBidiRun{9, 9, 9}};
		std::vector<uBYTE> levels = {7};
		manager->GetBidiRuns(text.GetCPointer(), text.GetLength(), runs, levels, c.fDirection);
		ASSERT_EQ(runs.size(), 1u) << text.GetLength();
		EXPECT_EQ(runs[0].fFirst, 0);
		EXPECT_EQ(runs[0].fLength, c.fLength) << c.fDirection;
		EXPECT_EQ(runs[0].fBidiLevel, 0);
		// The levels are appended to, not emptied.
		EXPECT_EQ(levels, (std::vector<uBYTE>{7, 0}));
	}
}

TEST(IntlMgrBidi, LogicalToVisualReordersNothing)
{
	VRefPtr<VIntlMgr> manager = English();
	struct Case {
		const char16_t* fText;
		bool fResult;
	};
	const Case cases[] = {{u"", true}, {u"\r", true}, {u"a", false}, {u"\u05D0\u05D1", false}, {u"\r\r", false}};
	for (const Case& c : cases) {
		VString text(c.fText);
		EXPECT_EQ(manager->TextLogicalToVisual(text, 1), c.fResult) << text.GetLength();
		EXPECT_EQ(std::u16string(text.GetCPointer(), static_cast<size_t>(text.GetLength())), c.fText);
	}
}

TEST(IntlMgrWordRanges, SplitOnDotGivesThePiecesAndTheDots)
{
	struct Case {
		const char16_t* fText;
		VIndex fStart, fLength;
		bool fKeepDots;
		bool fFound;
		Ranges fRanges;
	};
	const Case cases[] = {
		{u"a.bc.d", 1, 6, false, true, {{1, 1}, {3, 2}, {6, 1}}},
		{u"a.bc.d", 1, 6, true, true, {{1, 1}, {2, 1}, {3, 2}, {5, 1}, {6, 1}}},
		// Empty pieces (leading, doubled and trailing dots) are left out.
		{u".a..b.", 1, 6, false, true, {{2, 1}, {5, 1}}},
		{u".a..b.", 1, 6, true, true, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}},
		// Positions stay those of the text for a range inside it.
		{u"xx www.site yy", 4, 8, false, true, {{4, 3}, {8, 4}}},
		{u"word", 1, 4, true, false, {{1, 4}}},
		// A range beyond the text is read as far as the text goes.
		{u"a.b", 1, 40, false, true, {{1, 1}, {3, 1}}},
		{u"a.b", 1, 0, true, false, {}},
	};
	for (const Case& c : cases) {
		Ranges ranges = {{99, 99}};
		EXPECT_EQ(WordRanges::_SplitWordRangeOnDot(VString(c.fText), c.fStart, c.fLength, ranges, c.fKeepDots),
				  c.fFound);
		Ranges expected = {{99, 99}};
		expected.insert(expected.end(), c.fRanges.begin(), c.fRanges.end());
		EXPECT_EQ(ranges, expected) << c.fStart << " " << c.fLength << " " << c.fKeepDots;
	}
}

TEST(IntlMgrWordRanges, ApostropheSecondFollowedByVowel)
{
	struct Case {
		const char16_t* fText;
		VIndex fPosition, fLength;
		bool fResult;
	};
	const Case cases[] = {
		{u"l'homme", 1, 7, true},
		{u"d\u2019ici", 1, 5, true},
		{u"L'EAU", 1, 5, true},		 // the third unit is lower-cased
		{u"s'y", 1, 3, false},		 // under 4 units
		{u"l'bar", 1, 5, false},	 // no vowel third
		{u"ab'ord", 1, 6, false},	 // the apostrophe not second
		{u"le l'avion", 4, 7, true}, // a word inside the text
		{u"l'a", 1, 4, false},		 // a range beyond the text
		{u"l'avion", 0, 4, false},
	};
	for (const Case& c : cases)
		EXPECT_EQ(WordRanges::_HasApostropheSecondFollowedByVowel(VString(c.fText), c.fPosition, c.fLength), c.fResult)
			<< c.fPosition << " " << c.fLength;
}

} // namespace
} // namespace qirn
