// Counted text in the sets with shift states: where a count of characters
// ends inside a shift, and how the text goes on from there.

#include "core/platform/XLinuxTextConverter.h"

#include "core/VString.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace qirn {

namespace {

constexpr VSize kNone = static_cast<VSize>(-1);

bool IsBase64Byte(char inByte)
{
	return (inByte >= 'A' && inByte <= 'Z') || (inByte >= 'a' && inByte <= 'z') || (inByte >= '0' && inByte <= '9') ||
		   inByte == '+' || inByte == '/';
}

// The ISO-2022 escape sequence in force before inEnd (ESC, intermediate
// bytes 0x20-0x2F, a final byte 0x30-0x7E); empty for the initial state,
// ESC ( B. An escape the set does not take (a designation of another
// set's, read as U+FFFD) changes no state: the one before it is in force.
template <typename IsShift>
std::string ShiftInForce(const char* inBytes, VSize inEnd, IsShift inIsShift)
{
	for (VSize i = inEnd; i-- > 0;) {
		if (inBytes[i] != 0x1B)
			continue;
		VSize j = i + 1;
		while (j < inEnd && inBytes[j] >= 0x20 && inBytes[j] <= 0x2F)
			++j;
		if (j >= inEnd || inBytes[j] < 0x30 || inBytes[j] > 0x7E)
			continue;
		std::string escape(inBytes + i, j + 1 - i);
		if (escape == "\x1B(B")
			return std::string();
		if (inIsShift(escape))
			return escape;
	}
	return std::string();
}

// The first byte after the '+' that opened the UTF-7 base64 run that
// inPosition lies in; kNone outside a run. A run goes on at inPosition only
// when the byte there is one of its digits: any other byte closes it.
VSize Base64RunStart(const char* inBytes, VSize inPosition, VSize inSize)
{
	if (inPosition < inSize && !IsBase64Byte(inBytes[inPosition]))
		return kNone;
	VSize start = kNone;
	bool inBase64 = false;
	for (VSize i = 0; i < inPosition; ++i) {
		if (inBase64)
			inBase64 = IsBase64Byte(inBytes[i]);
		else if (inBytes[i] == '+') {
			inBase64 = true;
			start = i + 1;
		}
	}
	return inBase64 ? start : kNone;
}

} // namespace

VToUnicodeConverter::ECountedText XLinuxToUnicodeConverter::ConvertCounted(const char* inSource, VSize inSourceBytes,
																		   bool inAtEnd, VIndex inSkip,
																		   VIndex inCount, VString& ioText,
																		   VSize& outCut,
																		   std::string& outResumePrefix,
																		   VIndex& outResumeSkip)
{
	outCut = 0;
	outResumePrefix.clear();
	outResumeSkip = 0;
	if (fConverter == nullptr || !fStateful || inSourceBytes > static_cast<VSize>(INT32_MAX) / 2)
		return VToUnicodeConverter::ConvertCounted(inSource, inSourceBytes, inAtEnd, inSkip, inCount, ioText, outCut,
												   outResumePrefix, outResumeSkip);

	// Never more units than bytes, but for a U+FFFD a flush may add.
	std::vector<UChar> units(inSourceBytes + 16);
	std::vector<int32_t> offsets(units.size());
	VSize whole = 0;	// the bytes of whole characters
	int32_t produced = 0;
	{
		std::lock_guard lock(fMutex);
		ucnv_resetToUnicode(fConverter);
		fRead.fSubstituted = false;
		UChar* written = units.data();
		const char* read = inSource;
		UErrorCode error = U_ZERO_ERROR;
		ucnv_toUnicode(fConverter, &written, units.data() + units.size(), &read, inSource + inSourceBytes,
					   offsets.data(), fFlushed, &error);
		if (U_FAILURE(error))
			return ECountedText::kCutByEnd;
		produced = static_cast<int32_t>(written - units.data());
		int32_t pending = ucnv_toUCountPending(fConverter, &error);
		if (U_FAILURE(error) || pending < 0)
			pending = 0;
		whole = static_cast<VSize>(read - inSource) - std::min<VSize>(static_cast<VSize>(pending),
																	   static_cast<VSize>(read - inSource));
	}

	// One unit beyond the count tells where the count's characters end; a
	// second, that the first is no U+FFFD of a flush cutting the run.
	const int64 want = static_cast<int64>(inSkip) + inCount;
	if (!inAtEnd && produced < want + 2)
		return ECountedText::kNeedMore;
	const UniChar* text = reinterpret_cast<const UniChar*>(units.data());
	if (produced <= want) {
		const int32_t first = std::min<int32_t>(inSkip, produced);
		ioText.AppendUniChars(text + first, produced - first);
		outCut = whole;
		return whole < inSourceBytes ? ECountedText::kCutByEnd : ECountedText::kDone;
	}
	int32_t end = static_cast<int32_t>(want);
	if (U16_IS_LEAD(text[end - 1]) && U16_IS_TRAIL(text[end]))
		++end;
	ioText.AppendUniChars(text + inSkip, end - inSkip);
	if (end == produced) {
		outCut = whole;
		return whole < inSourceBytes ? ECountedText::kCutByEnd : ECountedText::kDone;
	}
	const VSize next = static_cast<VSize>(std::clamp<int32_t>(offsets[end], 0, static_cast<int32_t>(inSourceBytes)));
	if (ucnv_getType(fConverter) == UCNV_UTF7) {
		const VSize runStart = Base64RunStart(inSource, next, inSourceBytes);
		if (runStart == kNone) {
			outCut = next;
			return ECountedText::kDone;
		}
		// Three units are 48 bits, eight base64 bytes: a group of three
		// starts on a byte of its own.
		int32_t inRun = 0;
		for (int32_t i = 0; i < end; ++i) {
			if (offsets[i] >= static_cast<int32_t>(runStart) - 1)
				++inRun;
		}
		outCut = std::min<VSize>(runStart + 8 * static_cast<VSize>(inRun / 3), next);
		outResumePrefix = "+";
		outResumeSkip = inRun % 3;
		return ECountedText::kDone;
	}
	outCut = next;
	outResumePrefix = ShiftInForce(inSource, next, [this](const std::string& inEscape) {
		// A shift reads as no character of its own.
		std::lock_guard lock(fMutex);
		ucnv_resetToUnicode(fConverter);
		fRead.fSubstituted = false;
		UChar unit[4];
		UChar* written = unit;
		const char* read = inEscape.data();
		UErrorCode error = U_ZERO_ERROR;
		ucnv_toUnicode(fConverter, &written, unit + 4, &read, inEscape.data() + inEscape.size(), nullptr, true,
					   &error);
		return U_SUCCESS(error) && written == unit && !fRead.fSubstituted;
	});
	return ECountedText::kDone;
}

} // namespace qirn
