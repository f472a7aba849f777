// Counted text in the sets with shift states: where a count of characters
// ends inside a shift, and how the text goes on from there.

#include "core/platform/XLinuxTextConverter.h"
#include "core/platform/XLinuxShiftStates.h"

#include "core/VString.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qirn {

namespace {

constexpr VSize kNone = static_cast<VSize>(-1);

using ReaderState = XLinuxShiftStates::ReaderState;

// The escape that puts an ISO-2022-JP reader, started in the initial
// state, in the state it is in after the first inEnd bytes; empty for the
// initial state. Escapes are not all that moves it: a line end inside the
// two-byte shift goes back to ASCII (but not from JIS-Roman, nor as the
// second byte of a pair that cannot be read), an escape the set does not
// take changes nothing, and an escape straight after another one is
// refused. So the reader is asked, not the bytes scanned, and the escape
// is the first that leaves it in the same state; the same shift will do
// when only an escape straight after it would tell. Bytes it holds back at
// inEnd (a first byte, the start of an escape, one after the other) become
// replacements there, which shift nothing and after which an escape is
// taken: the state before them is asked.
std::string ShiftInForce(UConverter* ioConverter, const char* inBytes, VSize inEnd)
{
	VSize end = inEnd;
	VSize held = XLinuxShiftStates::ReadInto(ioConverter, inBytes, end);
	const bool whole = held == 0;
	while (held > 0) {
		end -= held;
		held = XLinuxShiftStates::ReadInto(ioConverter, inBytes, end);
	}
	ReaderState inForce = XLinuxShiftStates::StateOf(ioConverter);
	inForce.fAfterEscape = inForce.fAfterEscape && whole;
	const char* sameShift = "";
	for (const char* escape : {"", "\x1B(B", "\x1B(J", "\x1B(I", "\x1B$B"}) {
		XLinuxShiftStates::ReadInto(ioConverter, escape, std::strlen(escape));
		const ReaderState state = XLinuxShiftStates::StateOf(ioConverter);
		if (state == inForce)
			return escape;
		if (state.fReads == inForce.fReads && *sameShift == 0)
			sameShift = escape;
	}
	return sameShift;
}

// The first byte after the '+' that opened the UTF-7 base64 run that
// inPosition lies in; kNone outside a run. A run goes on at inPosition only
// when the byte there is one of its digits: any other byte closes it.
VSize Base64RunStart(const char* inBytes, VSize inPosition, VSize inSize)
{
	if (inPosition < inSize && !XLinuxShiftStates::IsBase64Byte(inBytes[inPosition]))
		return kNone;
	VSize start = kNone;
	bool inBase64 = false;
	for (VSize i = 0; i < inPosition; ++i) {
		if (inBase64)
			inBase64 = XLinuxShiftStates::IsBase64Byte(inBytes[i]);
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
	std::lock_guard lock(fMutex);
	outResumePrefix = ShiftInForce(fConverter, inSource, next);
	ucnv_resetToUnicode(fConverter);
	return ECountedText::kDone;
}

} // namespace qirn
