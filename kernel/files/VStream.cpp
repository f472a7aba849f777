/*
 * Implements the stream's generic layer over the subclass Do hooks: opening and closing one
 * direction at a time, positioning, byte moves, progress reporting, and the typed array readers
 * and writers. The shared state is a sticky error, fError. SetError keeps the first failure, and
 * most operations answer it at once while it is set, so a caller can chain calls and test once.
 * Refusals go through _Refuse, which raises the error but leaves fError alone. The order of calls
 * is Open, then Get or Put, then Close, which answers the sticky error; a new opening replaces it
 * with the storage's opening result.
 */
#include "files/VStream.h"

#include "core/TextUnits.h"
#include "core/VByteSwap.h"
#include "core/VMemory.h"
#include "runtime/VError.h"
#include "runtime/VProgressIndicator.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qirn {

namespace {

// Size of the stack buffer that PutContentInto copies through, one block per read and write.
constexpr size_t kCopyBlockSize = 4096;
// Tag handed to VMemory for the temporary swapped copies made by _PutArray.
constexpr int32 kSwapBufferTag = 'stm ';

} // namespace

// Every failure is raised, but only the first is stored; the answer is inError itself, not the
// stored error.
VError VStream::SetError(VError inError)
{
	if (inError != VE_OK) {
		if (fError == VE_OK)
			fError = inError;
		_ThrowError(inError);
	}
	return inError;
}

VError VStream::_Refuse(VError inError)
{
	_ThrowError(inError);
	return inError;
}

// ---------------------------------------------------------------------------
// Opening and closing

VError VStream::OpenReading()
{
	// A stray opening must not stop a stream at work: a writer that got it
	// would lose everything it writes afterwards.
	if (fIsReading || fIsWriting)
		return _Refuse(VE_STREAM_ALREADY_OPENED);
	if (fIsWriteOnly)
		return _Refuse(VE_STREAM_CANNOT_READ);
	// A character set with no decoder refuses the opening before any state is touched.
	VError err = _PrepareDecoder();
	if (err != VE_OK)
		return _Refuse(err);
	fPosition = 0;
	// The text resume belongs to a position of the previous session, so it goes with the reset.
	_ForgetTextResume();
	// This replaces any sticky error left from an earlier session.
	fError = DoOpenReading();
	if (fError != VE_OK)
		return _Refuse(fError);
	fIsReading = true;
	// The session begins only after the opening succeeds, so a refused opening never leaves one
	// open.
	_BeginProgressSession(true);
	return VE_OK;
}

VError VStream::OpenReading(uint32 inSignature)
{
	VError err = OpenReading();
	if (err != VE_OK)
		return err;
	// The signature is 4 bytes: 0x11223344 written in the other byte order arrives as 0x44332211,
	// its swap matches, and the swap flag is toggled for the rest of the stream.
	uint32 signature = 0;
	err = GetLong(signature);
	if (err != VE_OK)
		return err;
	if (signature == inSignature)
		return VE_OK;
	if (ByteSwap(signature) == inSignature) {
		// The writer's byte order differs from the one assumed so far.
		fNeedSwap = !fNeedSwap;
		return VE_OK;
	}
	// A mismatch rewinds to the start but leaves the stream open for reading, so the caller must
	// still close it.
	DoSetPos(0);
	fPosition = 0;
	return _Refuse(VE_STREAM_BAD_SIGNATURE);
}

VError VStream::OpenWriting()
{
	if (fIsReading || fIsWriting)
		return _Refuse(VE_STREAM_ALREADY_OPENED);
	if (fIsReadOnly)
		return _Refuse(VE_STREAM_CANNOT_WRITE);
	// A missing encoder only matters to text: bytes can still be written.
	VError err = _PrepareEncoder();
	if (err != VE_OK)
		_ThrowError(err);
	fPosition = 0;
	fError = DoOpenWriting();
	if (fError != VE_OK)
		return _Refuse(fError);
	fIsWriting = true;
	_BeginProgressSession(false);
	return VE_OK;
}

VError VStream::CloseReading()
{
	if (!fIsReading)
		return _Refuse(VE_STREAM_CANNOT_READ);
	// The stream is marked closed even when the hook fails, and the answer is the sticky error,
	// which may come from an earlier read.
	VError err = DoCloseReading();
	if (err != VE_OK)
		SetError(err);
	_EndProgressSession();
	fIsReading = false;
	return fError;
}

VError VStream::CloseWriting(bool inSetSize)
{
	if (!fIsWriting)
		return _Refuse(VE_STREAM_CANNOT_WRITE);
	// Buffered bytes are flushed only while no error is set; the close hook runs either way.
	if (fError == VE_OK)
		SetError(DoFlush());
	VError err = DoCloseWriting(inSetSize);
	if (err != VE_OK)
		SetError(err);
	_EndProgressSession();
	fIsWriting = false;
	return fError;
}

// ---------------------------------------------------------------------------
// Positions and size

VError VStream::SetPos(sLONG8 inPosition)
{
	if (fError != VE_OK)
		return fError;
	if (!fIsReading && !fIsWriting)
		return SetError(VE_STREAM_NOT_OPENED);
	if (inPosition < 0)
		return SetError(VE_STREAM_BAD_OFFSET);
	VError err = DoSetPos(inPosition);
	if (err != VE_OK)
		return SetError(err);
	fPosition = inPosition;
	// Any change of position drops the text resume, which is only valid where it was kept.
	_ForgetTextResume();
	return VE_OK;
}

VError VStream::SetPosByOffset(sLONG8 inOffset)
{
	if (fError != VE_OK)
		return fError;
	if (!fIsReading && !fIsWriting)
		return SetError(VE_STREAM_NOT_OPENED);
	// Neither before the start nor past what a position can hold.
	if (inOffset < -fPosition || inOffset > std::numeric_limits<sLONG8>::max() - fPosition)
		return SetError(VE_STREAM_BAD_OFFSET);
	// Example: at position 10, an offset of -11 is refused and -4 moves to 6.
	return SetPos(fPosition + inOffset);
}

VError VStream::SetSize(sLONG8 inSize)
{
	if (fError != VE_OK)
		return fError;
	if (!fIsWriting)
		return SetError(VE_STREAM_CANNOT_WRITE);
	if (inSize < 0)
		return SetError(VE_STREAM_BAD_OFFSET);
	VError err = DoSetSize(inSize);
	if (err != VE_OK)
		return SetError(err);
	// Truncation pulls the position back to the new end: at 100, a size of 40 leaves the position
	// at 40.
	if (fPosition > inSize)
		fPosition = inSize;
	return VE_OK;
}

VError VStream::Flush()
{
	if (fError != VE_OK)
		return fError;
	// Flushing a stream not open for writing is refused without making the error sticky.
	if (!fIsWriting)
		return _Refuse(VE_STREAM_CANNOT_WRITE);
	return SetError(DoFlush());
}

// ---------------------------------------------------------------------------
// Bytes

VError VStream::_GetDataFailed(VSize inAsked, VSize* ioCount, VError inError)
{
	// The hook's count is capped at what was asked before the position advances by the bytes
	// actually read.
	if (*ioCount > inAsked)
		*ioCount = inAsked;
	fPosition += static_cast<sLONG8>(*ioCount);
	// A short read that the hook reports as success becomes 200 here and is made sticky.
	if (inError == VE_OK && *ioCount < inAsked)
		inError = VE_STREAM_EOF;
	SetError(inError);
	// The indicator is told the whole count asked for, not the bytes read.
	if (fProgress != nullptr)
		_ReportProgress(inAsked);
	return inError;
}

// ---------------------------------------------------------------------------
// Progress

void VStream::SetProgressIndicator(VProgressIndicator* inIndicator)
{
	if (inIndicator == fProgress)
		return;
	// A session begun on the old indicator ends there.
	_EndProgressSession();
	// The new indicator is retained before the old one is released; it gets no session until the
	// next opening.
	VProgressIndicator* old = fProgress;
	fProgress = RetainRefCountable(inIndicator);
	ReleaseRefCountable(&old);
}

void VStream::_BeginProgressSession(bool inReading)
{
	if (fProgress == nullptr)
		return;
	// Reading knows its total, the stream's size; writing does not, so its session is
	// undetermined.
	if (inReading)
		fProgress->BeginSession(GetSize(), VString("Reading From Stream"));
	else
		fProgress->BeginUndeterminedSession(VString("Writing to Stream"));
	fProgressSessionOpen = true;
}

void VStream::_EndProgressSession()
{
	if (fProgress != nullptr && fProgressSessionOpen)
		fProgress->EndSession();
	fProgressSessionOpen = false;
}

VError VStream::_ReportProgress(VSize inCount)
{
	// Called only with an indicator set; a false answer becomes a sticky 206 that stops later
	// reads and writes.
	if (fProgress->Increment(static_cast<sLONG8>(inCount)))
		return VE_OK;
	return SetError(VE_STREAM_USER_ABORTED);
}

VError VStream::_GetDataRefused(VSize* ioCount)
{
	*ioCount = 0;
	// A sticky error is answered unchanged; otherwise the stream is not open for reading.
	if (fError != VE_OK)
		return fError;
	return SetError(VE_STREAM_CANNOT_READ);
}

VError VStream::_PutDataRefused()
{
	if (fError != VE_OK)
		return fError;
	if (!fIsWriting)
		return SetError(VE_STREAM_CANNOT_WRITE);
	// Also reached by a zero-byte write on an open stream with no error, which succeeds without
	// calling the hook.
	return VE_OK;	// nothing to write
}

VError VStream::_GetDataFromBlock(const void* inBlock, VSize inSize, void* outBuffer, VSize* ioCount) const
{
	VSize position = static_cast<VSize>(fPosition);
	// The bytes left after the position, 0 once at or past the end: a 10-byte block at 8 asked for
	// 5 gives 2 bytes and 200. The position is not moved here; GetData does that.
	VSize available = position < inSize ? inSize - position : 0;
	VError err = VE_OK;
	if (*ioCount > available) {
		*ioCount = available;
		err = VE_STREAM_EOF;
	}
	// An empty block may have no address at all.
	if (*ioCount > 0)
		std::memcpy(outBuffer, static_cast<const char*>(inBlock) + position, *ioCount);
	return err;
}

VError VStream::UngetData(const void* inBuffer, VSize inCount)
{
	// Pushing back nothing succeeds even on a stream that is closed or has failed.
	if (inCount == 0)
		return VE_OK;
	// Running into the end does not prevent pushing back what was read.
	if (fError != VE_OK && fError != VE_STREAM_EOF)
		return fError;
	if (!fIsReading)
		return SetError(VE_STREAM_CANNOT_READ);
	// Only bytes at or before the position can go back: at 3, pushing back 4 is refused.
	if (inCount > static_cast<VSize>(fPosition))
		return SetError(VE_STREAM_CANNOT_UNGET_DATA);
	VError err = DoUngetData(inBuffer, inCount);
	if (err != VE_OK)
		return SetError(err);
	fPosition -= static_cast<sLONG8>(inCount);
	return VE_OK;
}

VError VStream::PutContentInto(VStream* inDestination)
{
	VError err = SetPos(0);
	if (err != VE_OK)
		return err;
	char buffer[kCopyBlockSize];
	// The copy starts from the beginning and moves GetSize bytes in blocks, so 10000 bytes go as
	// 4096, 4096 and 1808; the first failing read or write ends it and is answered.
	sLONG8 remaining = GetSize();
	while (remaining > 0 && err == VE_OK) {
		VSize count = static_cast<VSize>(std::min<sLONG8>(remaining, kCopyBlockSize));
		err = GetData(buffer, count);
		if (err == VE_OK)
			err = inDestination->PutData(buffer, count);
		remaining -= static_cast<sLONG8>(count);
	}
	return err;
}

VError VStream::PutHexBytes(const char* inBytes, VSize inCount)
{
	const char* const kDigits = kUpperHexDigits;
	char buffer[2 * 256];
	// With a sticky error set, nothing is written and that error is answered.
	VError err = fError;
	while (inCount > 0 && err == VE_OK) {
		// At most 256 source bytes per pass fill the 512-character buffer; each byte gives two
		// digits, high half first, so 0xA7 gives the digit for 10, then 7.
		VSize count = std::min<VSize>(inCount, 256);
		for (VSize i = 0; i < count; ++i) {
			uBYTE byte = static_cast<uBYTE>(inBytes[i]);
			buffer[2 * i] = kDigits[byte >> 4];
			buffer[2 * i + 1] = kDigits[byte & 0x0F];
		}
		err = PutData(buffer, 2 * count);
		inBytes += count;
		inCount -= count;
	}
	return err;
}

// ---------------------------------------------------------------------------
// Typed numbers

VError VStream::GetBoolean(bool& outValue)
{
	uBYTE byte = 0;
	VError err = GetByte(byte);
	// Any nonzero byte reads as true.
	if (err == VE_OK)
		outValue = byte != 0;
	return err;
}

template <typename T>
VError VStream::_PutArray(const T* inValues, sLONG inCount)
{
	// A count below 1 writes nothing and answers the sticky error.
	if (inCount < 1)
		return fError;
	VSize size = static_cast<VSize>(inCount) * sizeof(T);
	// Without swapping, the caller's array is written as it is.
	if (!fNeedSwap)
		return PutData(inValues, size);
	if (fError != VE_OK)
		return fError;
	// The caller's array is never changed: a copy is swapped and written.
	T* copy = static_cast<T*>(VMemory::NewPtr(size, kSwapBufferTag));
	if (copy == nullptr)
		return SetError(VE_MEMORY_FULL);
	for (sLONG i = 0; i < inCount; ++i)
		copy[i] = ByteSwap(inValues[i]);
	VError err = PutData(copy, size);
	VMemory::DisposePtr(copy);
	return err;
}

template <typename T>
VError VStream::_GetArray(T* outValues, sLONG* ioCount)
{
	if (*ioCount < 1) {
		*ioCount = 0;
		return fError;
	}
	// Only whole items are counted: asking for 3 longs (12 bytes) and getting 10 bytes answers 2,
	// and only those 2 are swapped; the 2 bytes of the cut item stay consumed.
	VSize size = static_cast<VSize>(*ioCount) * sizeof(T);
	VError err = GetData(outValues, &size);
	*ioCount = static_cast<sLONG>(size / sizeof(T));
	if (fNeedSwap)
		ByteSwapInPlace(outValues, static_cast<size_t>(*ioCount));
	return err;
}

// Each typed array reader and writer is _PutArray or _GetArray for its element type.
VError VStream::PutWords(const sWORD* inValues, sLONG inCount) { return _PutArray(inValues, inCount); }
VError VStream::PutLongs(const sLONG* inValues, sLONG inCount) { return _PutArray(inValues, inCount); }
VError VStream::PutLong8s(const sLONG8* inValues, sLONG inCount) { return _PutArray(inValues, inCount); }
VError VStream::PutReals(const Real* inValues, sLONG inCount) { return _PutArray(inValues, inCount); }
VError VStream::GetWords(sWORD* outValues, sLONG* ioCount) { return _GetArray(outValues, ioCount); }
VError VStream::GetLongs(sLONG* outValues, sLONG* ioCount) { return _GetArray(outValues, ioCount); }
VError VStream::GetLong8s(sLONG8* outValues, sLONG* ioCount) { return _GetArray(outValues, ioCount); }
VError VStream::GetReals(Real* outValues, sLONG* ioCount) { return _GetArray(outValues, ioCount); }

} // namespace qirn
