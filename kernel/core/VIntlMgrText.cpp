// Characters, case and words of an intl manager.

#include "core/VIntlMgr.h"

#include "core/VCollator.h"
#include "core/VCompareOptions.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>

namespace qirn {

// ICU's letter test: letters of any script count, not only A-Z; a lone surrogate unit is never a
// letter.
bool VIntlMgr::IsAlpha(UniChar inChar) const
{
	return u_isalpha(inChar);
}

// Any numeric type counts, fractions and Roman numerals too, so CharDigitValue answers -1 for many
// characters accepted here, such as U+0663.
bool VIntlMgr::IsDigit(UniChar inChar) const
{
	return u_getIntPropertyValue(inChar, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool VIntlMgr::IsPunctuation(UniChar inChar) const
{
	// ICU's punctuation categories only: symbols such as '+' or '$' are not punctuation here.
	return u_ispunct(inChar);
}

sLONG VIntlMgr::CharDigitValue(UniChar inChar) const
{
	return (inChar >= u'0' && inChar <= u'9') ? inChar - u'0' : -1;
}

bool VIntlMgr::IsSpace(UniChar inChar, bool /*inFlag*/) const
{
	return inChar == 0x0020 || inChar == 0x00A0 || (inChar >= 0x2000 && inChar <= 0x200B) || inChar == 0x3000;
}

bool VIntlMgr::ToUpperLowerCase(VString& ioText, bool inUpper, bool /*inFlag*/) const
{
	VString mapped;
	// The mapping is built in a separate string and swapped in only on success, so a failure
	// leaves ioText as it was.
	if (!XLinuxIntlMgr::ToUpperLowerCase(ioText.GetCPointer(), ioText.GetLength(), mapped, inUpper))
		return false;
	ioText.Swap(mapped);
	return true;
}

void VIntlMgr::GetBidiRuns(const UniChar* inText, VIndex inLength, std::vector<VBidiRun>& outRuns,
						   std::vector<uBYTE>& ioLevels, sLONG inDirection, bool /*inFlag*/) const
{
	outRuns.clear();
	// A null text or a length of zero or below gives one empty run; ioLevels is appended to, never
	// cleared. With inDirection 1, "ab\r" gives one run of length 2.
	VIndex length = (inText != nullptr && inLength > 0) ? inLength : 0;
	if (inDirection == 1 && length > 0 && inText[length - 1] == u'\r')
		--length;
	outRuns.push_back(VBidiRun{0, length, 0});
	ioLevels.push_back(0);
}

bool VIntlMgr::TextLogicalToVisual(VString& ioText, sLONG /*inDirection*/) const
{
	return ioText.GetLength() == 0 || (ioText.GetLength() == 1 && ioText.GetCPointer()[0] == u'\r');
}

bool VIntlMgr::_SplitWordRangeOnDot(const VString& inText, VIndex inStart, VIndex inLength,
									std::vector<std::pair<VIndex, VIndex>>& ioRanges, bool inKeepDots)
{
	// The range is kept within the text: units beyond it are never read.
	const VIndex first = std::max<VIndex>(inStart, 1);
	// The end, one past the last 1-based position, is figured in 64 bits so a start plus a length
	// near the top of VIndex cannot wrap. Example: "a.b" from 1 for 3 gives end 4 and the ranges
	// (1,1), (2,1) with inKeepDots, then (3,1).
	const VIndex end = static_cast<VIndex>(
		std::min<sLONG8>(inText.GetLength() + 1, static_cast<sLONG8>(inStart) + std::max<VIndex>(inLength, 0)));
	const UniChar* units = inText.GetCPointer();
	bool found = false;
	VIndex pieceStart = first;
	for (VIndex position = first; position < end; ++position) {
		if (units[position - 1] != u'.')
			continue;
		found = true;
		if (position > pieceStart)
			ioRanges.emplace_back(pieceStart, position - pieceStart);
		if (inKeepDots)
			ioRanges.emplace_back(position, 1);
		pieceStart = position + 1;
	}
	if (end > pieceStart)
		ioRanges.emplace_back(pieceStart, end - pieceStart);
	return found;
}

bool VIntlMgr::_HasApostropheSecondFollowedByVowel(const VString& inText, VIndex inPosition, VIndex inLength)
{
	// The last test keeps the word's end inside the text: "l'homme" at 1 for 7 passes, as 0 > 7 -
	// 7 is false.
	if (inLength < 4 || inPosition < 1 || inPosition - 1 > inText.GetLength() - inLength)
		return false;
	const UniChar* word = inText.GetCPointer() + inPosition - 1;
	if (word[1] != 0x0027 && word[1] != 0x2019)
		return false;
	const UChar32 third = u_tolower(word[2]);
	// Only ASCII results are narrowed to char, and zero is refused because strchr would find the
	// terminator; an accented vowel, lowered to U+00E9 say, answers false.
	return third < 0x80 && std::strchr("aeiouhy", static_cast<char>(third)) != nullptr && third != 0;
}

bool VIntlMgr::GetWordBoundariesWithOptions(const VString& inText, std::vector<std::pair<VIndex, VIndex>>& outRanges,
											uint32 inOptions) const
{
	outRanges.clear();
	if ((inOptions & eKW_WordsOfLettersAndDigits) == 0 || inText.GetLength() == 0)
		return false;
	const UniChar* units = inText.GetCPointer();
	const VIndex length = inText.GetLength();
	// Units are tested one by one: a surrogate unit is neither letter nor digit, so a character
	// beyond U+FFFF ends a word.
	auto inWord = [this](UniChar inUnit) { return inUnit >= 0x20 && (IsAlpha(inUnit) || IsDigit(inUnit)); };
	VIndex i = 0;
	while (i < length) {
		if (!inWord(units[i])) {
			++i;
			continue;
		}
		const VIndex start = i;
		while (i < length && inWord(units[i]))
			++i;
		// Example: "ab, 12" gives (1,2) and (5,2).
		outRanges.emplace_back(start + 1, i - start);
		++i; // the unit that ended the word
	}
	return true;
}

bool VIntlMgr::FindWord(const VString& inText, const VString& inWord, const VCompareOptions& inOptions) const
{
	const bool diacritical = inOptions.IsDiacritical();
	const UniChar wild = fCollator->GetWildChar();
	// FindUniChar answers a 1-based position or 0, so only a word holding the wildcard is matched
	// word by word; those words come from fCollationKind read as word options, and without bit 1
	// no word is found and the answer is false.
	if (inOptions.IsLike() && inWord.FindUniChar(wild) != 0) {
		std::vector<std::pair<VIndex, VIndex>> words;
		GetWordBoundariesWithOptions(inText, words, static_cast<uint32>(fCollationKind));
		for (const auto& [start, length] : words) {
			if (fCollator->EqualString_Like(inText.GetCPointer() + start - 1, length, inWord.GetCPointer(),
											inWord.GetLength(), diacritical))
				return true;
		}
		return false;
	}
	const UniChar* text = inText.GetCPointer();
	const VIndex textLength = inText.GetLength();
	auto isWordUnit = [this](UniChar inUnit) { return IsAlpha(inUnit) || IsDigit(inUnit); };
	VIndex from = 0;
	while (from < textLength) {
		VIndex matched = 0;
		// FindString gives the match's 1-based position within the slice starting at from, or 0,
		// and the length it covers in the text through matched.
		VIndex pos = fCollator->FindString(text + from, textLength - from, inWord.GetCPointer(), inWord.GetLength(),
										   diacritical, &matched);
		if (pos == 0 || inWord.GetLength() == 0)
			return false;
		const VIndex start = from + pos - 1;
		const VIndex end = start + matched;
		const bool freeBefore = start == 0 || !isWordUnit(text[start - 1]);
		const bool freeAfter = end >= textLength || !isWordUnit(text[end]);
		if (freeBefore && freeAfter)
			return true;
		// The search resumes one unit past the match's start, so overlapping candidates are tried:
		// in "cats cat" for "cat", the first match fails on 's', and the next, at 0-based 5, is
		// free on both sides.
		from = start + 1;
	}
	return false;
}

void VIntlMgr::FindStrings(const VString& inText, const VString& inPattern, EFindStringMode inMode,
						   bool inDiacritical, std::vector<std::pair<VIndex, VIndex>>& outRanges, bool inAll) const
{
	outRanges.clear();
	if (inPattern.GetLength() == 0 || inPattern.IsNull())
		return;
	std::vector<std::pair<VIndex, VIndex>> words;
	GetWordBoundariesWithOptions(inText, words, static_cast<uint32>(fCollationKind));
	// Whether a 1-based position lies strictly inside a word (not at its
	// first unit).
	auto insideWord = [&words](VIndex inPos) {
		for (const auto& [start, length] : words) {
			if (inPos > start && inPos < start + length)
				return true;
		}
		return false;
	};
	const UniChar* text = inText.GetCPointer();
	const VIndex textLength = inText.GetLength();
	VIndex from = 0;
	while (from < textLength) {
		VIndex matched = 0;
		VIndex pos = fCollator->FindString(text + from, textLength - from, inPattern.GetCPointer(),
										   inPattern.GetLength(), inDiacritical, &matched);
		// A zero-length match stops the search: with pos 1 and matched 0, from would not advance
		// and the loop would not end.
		if (pos == 0 || matched <= 0)
			break;
		const VIndex start = from + pos; // 1-based
		const VIndex after = start + matched; // the position after the match
		const bool startsInside = insideWord(start);
		// after may be the first unit of the next word, which is not inside it. In "foobar baz"
		// for "foo", after is 4, inside the word (1,6): whole-word and word-end modes reject the
		// match, word-start mode accepts it.
		const bool endsInside = insideWord(after);
		bool accepted = true;
		if (inMode == eFindWholeWords)
			accepted = !startsInside && !endsInside;
		else if (inMode == eFindWordStarts)
			accepted = !startsInside;
		else if (inMode == eFindWordEnds)
			accepted = !endsInside;
		if (accepted) {
			outRanges.emplace_back(start, matched);
			if (!inAll)
				break;
		}
		// Back to a 0-based index, the first unit past the match, so matches never overlap and a
		// rejected match is skipped whole.
		from = after - 1;
	}
}

} // namespace qirn
