/*
 * Wraps one open file descriptor for a VFile, which it retains for its whole lifetime. Reads,
 * writes, size and position go through fImpl, and _Wrap turns system failures into a VFileError
 * that names the file; data calls also attach the byte count, the offset and the current size. End
 * of stream is reported as VE_STREAM_EOF and pushed with no native cause.
 */
#include "files/VFileDesc.h"

#include "files/FileErrorCodes.h"
#include "files/VFileError.h"
#include "files/VStream.h"
#include "runtime/VError.h"
#include "runtime/VErrorBase.h"

namespace qirn {

VFileDesc::VFileDesc(const VFile* inFile, int inDescriptor, FileAccess inAccess)
: fFile(inFile), fAccess(inAccess), fImpl(inDescriptor)
{
	// inFile must not be null, and the reference is released in the destructor.
	fFile->Retain();
}

VFileDesc::~VFileDesc()
{
	fFile->Release();
}

VError VFileDesc::_Wrap(VError inNative, VError inDefault, VSize inCount, sLONG8 inOffset, bool inWithSize) const
{
	// Success and errors that the system did not cause pass through untouched, except end of
	// stream, which is always pushed.
	const bool endOfFile = inNative == VE_STREAM_EOF;
	if (inNative == VE_OK || (!IsSystemCause(inNative) && !endOfFile))
		return inNative;
	VFileError* error = new VFileError(fFile, endOfFile ? VE_STREAM_EOF
														: VErrorBase::EncodedNativeErrorToVError(inNative, inDefault));
	if (inWithSize) {
		error->SetLong(CVSTR("count"), static_cast<int32>(inCount));
		error->SetLong8(CVSTR("offset"), inOffset);
		sLONG8 size = 0;
		// The size is added only when it can be read, so a failing size query cannot replace the
		// error being reported.
		if (fImpl.GetSize(&size) == VE_OK)
			error->SetLong8(CVSTR("size"), size);
	}
	const VError code = error->GetError();
	_PushRetainedError(error, endOfFile ? VE_OK : inNative);
	return code;
}

sLONG8 VFileDesc::GetSize() const
{
	sLONG8 size = 0;
	// On failure the error is pushed and the size stays 0.
	_Wrap(fImpl.GetSize(&size), VE_FILE_CANNOT_GET_SIZE, 0, 0, false);
	return size;
}

VError VFileDesc::SetSize(sLONG8 inSize) const
{
	// Handled apart from _Wrap so the error records the requested size rather than a count and an
	// offset.
	const VError native = fImpl.SetSize(inSize);
	if (native == VE_OK || !IsSystemCause(native))
		return native;
	VFileError* error = new VFileError(fFile, VErrorBase::EncodedNativeErrorToVError(native, VE_FILE_CANNOT_SET_SIZE));
	error->SetLong8(CVSTR("size"), inSize);
	const VError code = error->GetError();
	_PushRetainedError(error, native);
	return code;
}

VError VFileDesc::GetData(void* outData, VSize inCount, sLONG8 inPosition, VSize* outRead) const
{
	VSize count = inCount;
	// The count goes in and comes back out. fImpl gets the absolute position (true), and outRead
	// receives what it read, even on failure.
	const VError error = fImpl.GetData(outData, count, inPosition, true);
	if (outRead != nullptr)
		*outRead = count;
	return _Wrap(error, VE_FILE_CANNOT_READ, inCount, inPosition, true);
}

VError VFileDesc::GetDataAtPos(void* outData, VSize inCount, sLONG8 inOffset, VSize* outRead)
{
	// Reads here are relative to the current position, so the offset reported in an error is the
	// position plus inOffset: at position 100 with inOffset 20, that is 120.
	const sLONG8 offset = fImpl.GetPos() + inOffset;
	VSize count = inCount;
	const VError error = fImpl.GetData(outData, count, inOffset, false);
	if (outRead != nullptr)
		*outRead = count;
	// The end of the file is an answer here, not a failure.
	if (error == VE_STREAM_EOF)
		return error;
	return _Wrap(error, VE_FILE_CANNOT_READ, inCount, offset, true);
}

VError VFileDesc::PutData(const void* inData, VSize inCount, sLONG8 inPosition, VSize* outWritten) const
{
	VSize count = inCount;
	const VError error = fImpl.PutData(inData, count, inPosition, true);
	if (outWritten != nullptr)
		*outWritten = count;
	return _Wrap(error, VE_FILE_CANNOT_WRITE, inCount, inPosition, true);
}

VError VFileDesc::PutDataAtPos(const void* inData, VSize inCount, sLONG8 inOffset, VSize* outWritten)
{
	// As in GetDataAtPos, except that end of stream is wrapped and pushed here.
	const sLONG8 offset = fImpl.GetPos() + inOffset;
	VSize count = inCount;
	const VError error = fImpl.PutData(inData, count, inOffset, false);
	if (outWritten != nullptr)
		*outWritten = count;
	return _Wrap(error, VE_FILE_CANNOT_WRITE, inCount, offset, true);
}

sLONG8 VFileDesc::GetPos() const
{
	return fImpl.GetPos();
}

VError VFileDesc::SetPos(sLONG8 inPosition, bool inAbsolute)
{
	// A relative move is checked from the current position. At 10 with inPosition -15 the target
	// is -5, which is refused with an EINVAL cause and the file's size, and the position is left
	// as it is.
	const sLONG8 target = inAbsolute ? inPosition : fImpl.GetPos() + inPosition;
	if (target < 0) {
		VFileError* error = new VFileError(fFile, VE_FILE_CANNOT_SET_POS);
		error->SetLong8(CVSTR("offset"), target);
		error->SetLong8(CVSTR("size"), GetSize());
		_PushRetainedError(error, MAKE_VERROR(kCOMPONENT_SIGNATURE_POSIX, EINVAL));
		return VE_FILE_CANNOT_SET_POS;
	}
	fImpl.SetPos(inPosition, inAbsolute);
	return VE_OK;
}

VError VFileDesc::Flush() const
{
	return _Wrap(fImpl.Flush(), VE_FILE_CANNOT_FLUSH, 0, 0, false);
}

CharSet VFileDesc::DebugDump(char* ioBuffer, int32& ioSize) const
{
	// Dumps the path of the file this descriptor belongs to.
	return fFile->DebugDump(ioBuffer, ioSize);
}

} // namespace qirn
