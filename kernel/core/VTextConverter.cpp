/*
 * Gives the converter base classes their shared driving loops, and supplies the UTF-16 converters:
 * a plain copy, a byte-swapped copy and one that always fails. Decoding into a VString goes
 * through ConvertString, which calls the subclass's Convert straight into the string's storage,
 * grows that storage as needed and sets the final length. Encoding goes through ConvertRealloc or
 * ConvertToBuffer. These size a byte block from GetCharSize and call Convert into the room after
 * the bytes already held. Each path reports how far it read, so a character cut by the end of the
 * input stays with the caller.
 */
#include "core/VTextConverter.h"

#include "core/VByteSwap.h"
#include "core/VMemory.h"
#include "core/VString.h"
#include "runtime/VError.h"

#include <algorithm>
#include <cstring>

namespace qirn {

namespace {

void ThrowConversionError(const char* inText)
{
	VString text(inText);
	_ThrowError(VE_TEXT_CONVERSION_FAILED, &text);
}

// Checks the count against VString::kMaxLength while it is still 64-bit, so a total beyond the
// range of VIndex is refused instead of being cut by the cast.
bool GrowForDecoding(VString& ioString, int64 inUnits)
{
	if (inUnits > VString::kMaxLength || !ioString._EnsureSize(static_cast<VIndex>(inUnits))) {
		ThrowConversionError("conversion failed (EnsureSize failed).");
		return false;
	}
	return true;
}

} // namespace

// ---------------------------------------------------------------------------

bool VToUnicodeConverter::ConvertString(const void* inSource, VSize inSourceBytes, VSize* outBytesConsumed,
										VString& ioString)
{
	if (outBytesConsumed != nullptr)
		*outBytesConsumed = 0;
	VIndex oldLength = ioString.GetLength();
	// Assumes at first at most one unit per source byte, plus one spare: 5 units already held and
	// 10 bytes ask for 16 units, and room starts at 10.
	if (!GrowForDecoding(ioString, static_cast<int64>(oldLength) + static_cast<int64>(inSourceBytes) + 1))
		return false;
	const char* source = static_cast<const char*>(inSource);
	VSize remaining = inSourceBytes;
	VSize consumedTotal = 0;
	int64 producedTotal = 0;
	int64 room = static_cast<int64>(inSourceBytes);
	while (true) {
		VSize consumed = 0;
		VIndex produced = 0;
		// Taken anew on each pass, because growing the string below may move its storage; writing
		// starts after the old text and every unit produced so far.
		UniChar* dest = const_cast<UniChar*>(ioString.GetCPointer()) + oldLength + producedTotal;
		Convert(source + consumedTotal, remaining, &consumed, dest,
				static_cast<VIndex>(std::min<int64>(room, VString::kMaxLength)), &produced);
		consumedTotal += consumed;
		producedTotal += produced;
		// A pass that consumes nothing, or consumes bytes without producing a unit, ends the run;
		// its bytes are still counted, and the rest is left for the caller.
		if (consumed == 0 || produced == 0)
			break;
		room -= produced;
		remaining -= consumed;
		if (consumedTotal >= inSourceBytes)
			break;
		// Fewer free units than bytes left: the length is set to the units produced so far, then
		// room is made for every remaining byte plus 100. For example, with 40 produced, room 20
		// and 30 bytes left, the string grows to the old length plus 171 and room becomes 130.
		if (room < static_cast<int64>(remaining)) {
			ioString.Validate(static_cast<VIndex>(oldLength + producedTotal));
			if (!GrowForDecoding(ioString, oldLength + producedTotal + static_cast<int64>(remaining) + 100 + 1))
				return false;
			room = static_cast<int64>(remaining) + 100;
		}
	}
	// Answers true even when bytes remain unread; outBytesConsumed tells how far the run got.
	ioString.Validate(static_cast<VIndex>(oldLength + producedTotal));
	if (outBytesConsumed != nullptr)
		*outBytesConsumed = consumedTotal;
	return true;
}

VToUnicodeConverter::ECountedText VToUnicodeConverter::ConvertCounted(const char*, VSize, bool, VIndex, VIndex,
																	   VString&, VSize& outCut,
																	   std::string& outResumePrefix,
																	   VIndex& outResumeSkip)
{
	outCut = 0;
	outResumePrefix.clear();
	outResumeSkip = 0;
	return ECountedText::kCutByEnd;
}

bool VFromUnicodeConverter::ConvertRealloc(const UniChar* inSource, VIndex inSourceChars, void*& ioBuffer,
										   VSize& ioBytesInBuffer, VSize inTrailingBytes)
{
	// Room for every source unit plus two, at GetCharSize bytes each, after the bytes already
	// held: 10 units at 3 bytes with 4 bytes held give 40. inTrailingBytes is allocated on top but
	// never offered to Convert, so it stays free at the end.
	VSize size = GetCharSize() * (static_cast<VSize>(std::max(inSourceChars, 0)) + 2) + ioBytesInBuffer;
	void* block = ioBuffer == nullptr ? VMemory::NewPtr(size + inTrailingBytes, 'memb')
									  : VMemory::SetPtrSize(ioBuffer, size + inTrailingBytes);
	if (block == nullptr) {
		ThrowConversionError("mem failure");
		return false;
	}
	ioBuffer = block;
	while (inSourceChars > 0) {
		VIndex consumed = 0;
		VSize produced = 0;
		if (!Convert(inSource, inSourceChars, &consumed, static_cast<char*>(ioBuffer) + ioBytesInBuffer,
					 size - ioBytesInBuffer, &produced))
			return false;
		ioBytesInBuffer += produced;
		inSource += consumed;
		inSourceChars -= consumed;
		if (produced == 0 || consumed == 0) {
			// The buffer was too small for the next character: grow again,
			// but only when growing gives more room than there was. A run
			// that ends inside a character (a high surrogate without its low
			// half) stops there instead of growing for ever.
			VSize room = size - ioBytesInBuffer;
			VSize grownRoom = GetCharSize() * (static_cast<VSize>(inSourceChars) + 2);
			// For example, with 5 units left at 3 bytes each and 4 bytes free, 21 > 4, so the
			// recursive call resizes for the rest. With 16 or more bytes free, the stop was not
			// for lack of room.
			if (inSourceChars > 0 && room < 16 && grownRoom > room)
				return ConvertRealloc(inSource, inSourceChars, ioBuffer, ioBytesInBuffer, inTrailingBytes);
			break;
		}
	}
	return true;
}

bool VFromUnicodeConverter::ConvertToBuffer(const UniChar* inSource, VIndex inSourceChars,
											VMemoryBuffer<>& ioBuffer, VSize inTrailingBytes)
{
	VSize used = ioBuffer.GetDataSize();
	VSize size = GetCharSize() * (static_cast<VSize>(std::max(inSourceChars, 0)) + 2) + used;
	if (!ioBuffer.SetAllocatedSize(size + inTrailingBytes)) {
		ThrowConversionError("mem failure");
		return false;
	}
	// The text is encoded straight into the room reserved after the data,
	// taken out of the buffer meanwhile: made part of the data first, the
	// room (three bytes a unit for UTF-8) would be zeroed, and its pages
	// touched, for nothing.
	void* block = nullptr;
	size_t capacity = 0;
	// The buffer holds nothing from here until SetDataPtr hands the block back with the grown data
	// size; no path below skips that call.
	ioBuffer.ForgetData(&block, nullptr, &capacity);
	bool ok = true;
	while (inSourceChars > 0) {
		VIndex consumed = 0;
		VSize produced = 0;
		// Unlike ConvertRealloc, a stop for lack of room is not retried with more memory: the
		// sizing above is all the room there is.
		ok = Convert(inSource, inSourceChars, &consumed, static_cast<char*>(block) + used, size - used, &produced);
		used += produced;
		inSource += consumed;
		inSourceChars -= consumed;
		if (!ok || produced == 0 || consumed == 0)
			break;
	}
	ioBuffer.SetDataPtr(block, used, capacity);
	return ok;
}

// ---------------------------------------------------------------------------
// UTF-16, same order

bool VToUnicodeConverter_Null::ConvertString(const void* inSource, VSize inSourceBytes, VSize* outBytesConsumed,
											 VString& ioString)
{
	bool ok = ioString.AppendBlock(inSource, inSourceBytes, VTC_UTF_16);
	// A last odd byte is half a unit: left for the caller, as any cut
	// character is, never counted as read.
	if (outBytesConsumed != nullptr)
		*outBytesConsumed = ok ? inSourceBytes & ~VSize(1) : 0;
	return ok;
}

bool VToUnicodeConverter_Null::Convert(const void* inSource, VSize inSourceBytes, VSize* outBytesConsumed,
									   UniChar* inDestination, VIndex inDestinationChars, VIndex* outProducedChars)
{
	// Copies whole units only, as many as both the source and the room hold: 7 bytes into a room
	// of 10 units copy 6 bytes, 3 units; a negative room copies nothing.
	VSize bytes = std::min<VSize>(inSourceBytes, 2 * static_cast<VSize>(std::max(inDestinationChars, 0))) & ~VSize(1);
	if (bytes > 0)
		std::memcpy(inDestination, inSource, bytes);
	*outBytesConsumed = bytes;
	*outProducedChars = static_cast<VIndex>(bytes / 2);
	return true;
}

bool VFromUnicodeConverter_Null::Convert(const UniChar* inSource, VIndex inSourceChars, VIndex* outCharsConsumed,
										 void* inBuffer, VSize inBufferSize, VSize* outBytesProduced)
{
	VSize bytes = std::min<VSize>(2 * static_cast<VSize>(std::max(inSourceChars, 0)), inBufferSize) & ~VSize(1);
	if (bytes > 0)
		std::memcpy(inBuffer, inSource, bytes);
	*outCharsConsumed = static_cast<VIndex>(bytes / 2);
	*outBytesProduced = bytes;
	return true;
}

// ---------------------------------------------------------------------------
// UTF-16, other order

bool VToUnicodeConverter_Swap::ConvertString(const void* inSource, VSize inSourceBytes, VSize* outBytesConsumed,
											 VString& ioString)
{
	// Marks where the appended units start, so only they are swapped and the text already in the
	// string keeps its order.
	VIndex oldLength = ioString.GetLength();
	bool ok = ioString.AppendBlock(inSource, inSourceBytes, VTC_UTF_16);
	if (ok) {
		UniChar* units = ioString.GetCPointerForWrite();
		if (units != nullptr)
			ByteSwapUnalignedInPlace<uint16>(units + oldLength, static_cast<VSize>(ioString.GetLength() - oldLength));
	}
	if (outBytesConsumed != nullptr)
		*outBytesConsumed = ok ? inSourceBytes & ~VSize(1) : 0;
	return ok;
}

bool VToUnicodeConverter_Swap::Convert(const void* inSource, VSize inSourceBytes, VSize* outBytesConsumed,
									   UniChar* inDestination, VIndex inDestinationChars, VIndex* outProducedChars)
{
	VToUnicodeConverter_Null copier;
	copier.Convert(inSource, inSourceBytes, outBytesConsumed, inDestination, inDestinationChars, outProducedChars);
	ByteSwapUnalignedInPlace<uint16>(inDestination, static_cast<VSize>(*outProducedChars));
	return true;
}

bool VFromUnicodeConverter_Swap::Convert(const UniChar* inSource, VIndex inSourceChars, VIndex* outCharsConsumed,
										 void* inBuffer, VSize inBufferSize, VSize* outBytesProduced)
{
	VFromUnicodeConverter_Null copier;
	copier.Convert(inSource, inSourceChars, outCharsConsumed, inBuffer, inBufferSize, outBytesProduced);
	// The buffer is a byte pointer, and ConvertRealloc offsets it by any byte count, hence the
	// unaligned swap; half the bytes produced is the count of units.
	ByteSwapUnalignedInPlace<uint16>(inBuffer, *outBytesProduced / 2);
	return true;
}

// ---------------------------------------------------------------------------

bool VToUnicodeConverter_Void::ConvertString(const void*, VSize, VSize* outBytesConsumed, VString&)
{
	// Answers false with nothing read, so a set without a converter is never mistaken for an empty
	// text converted.
	if (outBytesConsumed != nullptr)
		*outBytesConsumed = 0;
	return false;
}

bool VToUnicodeConverter_Void::Convert(const void*, VSize, VSize* outBytesConsumed, UniChar*, VIndex,
									   VIndex* outProducedChars)
{
	*outBytesConsumed = 0;
	*outProducedChars = 0;
	return false;
}

bool VFromUnicodeConverter_Void::Convert(const UniChar*, VIndex, VIndex* outCharsConsumed, void*, VSize,
										 VSize* outBytesProduced)
{
	*outCharsConsumed = 0;
	*outBytesProduced = 0;
	return false;
}

} // namespace qirn
