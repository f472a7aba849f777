#include "core/platform/XLinuxShiftStates.h"

#include <unicode/ucnv.h>

#include <algorithm>

namespace qirn {

namespace {

// Reads more bytes from the state the reader is in, holding back a cut
// character or escape as a piece of a longer text would; the units are
// not kept.
void ReadThrough(UConverter* ioConverter, const char* inBytes, VSize inCount)
{
	UChar units[256];
	const char* read = inBytes;
	UErrorCode error = U_ZERO_ERROR;
	do {
		error = U_ZERO_ERROR;
		UChar* written = units;
		ucnv_toUnicode(ioConverter, &written, units + 256, &read, inBytes + inCount, nullptr, false, &error);
	} while (error == U_BUFFER_OVERFLOW_ERROR);
}

// The state of the reader, asked of a copy so that it reads on unchanged;
// false when no copy could be made.
bool StateOfCopy(UConverter* inConverter, XLinuxShiftStates::ReaderState& outState)
{
	UErrorCode error = U_ZERO_ERROR;
	UConverter* copy = ucnv_clone(inConverter, &error);
	if (U_FAILURE(error) || copy == nullptr)
		return false;
	outState = XLinuxShiftStates::StateOf(copy);
	ucnv_close(copy);
	return true;
}

// The bytes at which an ISO-2022-JP reader may change its shift.
bool MayShift(char inByte)
{
	return inByte == 0x1B || inByte == '\n' || inByte == '\r';
}

} // namespace

bool XLinuxShiftStates::IsBase64Byte(char inByte)
{
	return (inByte >= 'A' && inByte <= 'Z') || (inByte >= 'a' && inByte <= 'z') || (inByte >= '0' && inByte <= '9') ||
		   inByte == '+' || inByte == '/';
}

std::u16string XLinuxShiftStates::ReadOn(UConverter* inConverter, std::string_view inBytes)
{
	UChar units[8];
	int32_t offsets[8];
	UChar* written = units;
	const char* read = inBytes.data();
	UErrorCode error = U_ZERO_ERROR;
	ucnv_toUnicode(inConverter, &written, units + 8, &read, inBytes.data() + inBytes.size(), offsets, false, &error);
	std::u16string text;
	for (int32_t i = 0; i < written - units; ++i) {
		if (offsets[i] >= 0 && offsets[i] < static_cast<int32_t>(inBytes.size()))
			text += static_cast<char16_t>(units[i]);
	}
	return text;
}

VSize XLinuxShiftStates::ReadInto(UConverter* ioConverter, const char* inBytes, VSize inEnd)
{
	ucnv_resetToUnicode(ioConverter);
	ReadThrough(ioConverter, inBytes, inEnd);
	UErrorCode error = U_ZERO_ERROR;
	const int32_t pending = ucnv_toUCountPending(ioConverter, &error);
	return U_SUCCESS(error) ? std::min<VSize>(static_cast<VSize>(std::max(pending, 0)), inEnd) : 0;
}

XLinuxShiftStates::ReaderState XLinuxShiftStates::StateOf(UConverter* ioConverter)
{
	ReaderState state;
	UErrorCode error = U_ZERO_ERROR;
	UConverter* other = ucnv_clone(ioConverter, &error);
	if (U_FAILURE(error))
		return state;
	state.fReads = ReadOn(other, "\x5C\x21");
	ucnv_close(other);
	state.fAfterEscape = ReadOn(ioConverter, "\x1B(B").find(u'\uFFFD') != std::u16string::npos;
	return state;
}

std::vector<char> XLinuxShiftStates::InitialPositions(UConverter* ioConverter, const char* inBytes, int32_t inEnd,
													  const int32_t* inOffsets, int32_t inUnits)
{
	std::vector<char> initial(static_cast<size_t>(std::max(inEnd, 0)) + 1, 0);
	initial[0] = 1;
	if (ucnv_getType(ioConverter) == UCNV_UTF7) {
		// Outside a base64 run; the byte that closes one (any but a digit)
		// belongs to it.
		bool inBase64 = false;
		for (int32_t i = 0; i < inEnd; ++i) {
			if (inBase64)
				inBase64 = IsBase64Byte(inBytes[i]);
			else if (inBytes[i] == '+')
				inBase64 = true;
			initial[static_cast<size_t>(i) + 1] = !inBase64;
		}
		return initial;
	}
	// The shift holds from one escape or line end to the next: the reader is
	// asked before each, and what it answers holds at every character that
	// starts after the escape's or line end's own bytes. An escape straight
	// after another one would be refused where one run reads both, so the
	// place between them is no place to stop, but at the end, which cannot
	// tell.
	ucnv_resetToUnicode(ioConverter);
	ReaderState initialState;
	if (!StateOfCopy(ioConverter, initialState))
		return initial;
	bool wasInitial = true;
	int32_t unit = 0;
	for (int32_t start = 0; start < inEnd;) {
		int32_t end = start + 1;
		while (end < inEnd && !MayShift(inBytes[end]))
			++end;
		ReadThrough(ioConverter, inBytes + start, static_cast<VSize>(end - start));
		bool isInitial = false;
		if (wasInitial && inBytes[start] != 0x1B) {
			// Plain text and line ends leave the initial state as it is.
			isInitial = true;
		} else {
			UErrorCode error = U_ZERO_ERROR;
			ReaderState state;
			isInitial = ucnv_toUCountPending(ioConverter, &error) == 0 && U_SUCCESS(error) &&
						StateOfCopy(ioConverter, state) && state.fReads == initialState.fReads &&
						(!state.fAfterEscape || end == inEnd);
		}
		initial[static_cast<size_t>(end)] = isInitial;
		for (; unit < inUnits && inOffsets[unit] < end; ++unit) {
			if (inOffsets[unit] > start)
				initial[static_cast<size_t>(inOffsets[unit])] = isInitial;
		}
		wasInitial = isInitial;
		start = end;
	}
	return initial;
}

} // namespace qirn
