/*
 * Keeps the elements of every array kind in one raw byte block (fData to fDataEnd, with room to
 * fBlockEnd) whose unused bytes are kept zero, and whose layout per element is left to subclasses
 * through virtual hooks. Counting, inserting, deleting and copying move raw bytes and resize the
 * block, calling DeleteElements, MoveElements and InitElements so that subclasses owning elements
 * can release or clear them. Each change to the count or storage ends by resynchronising the
 * append limit. Sorting goes through ISortable's multi-criteria quicksort, and the Append methods
 * insert one slot and then fill it through the kind's setter. The stream form is an optional kind,
 * then the count, then the subclass's elements.
 */
#include "core/VArrayValue.h"

#include "core/VDuration.h"
#include "core/VMemory.h"
#include "core/VString.h"
#include "core/VTime.h"
#include "files/VStream.h"
#include "runtime/VError.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>

namespace qirn {

namespace {

constexpr sLONG kVVAL = 'VVAL';
// Upper bound on the arrays SynchronizedSort reads, the first one included; the sortables array
// has one extra slot for its null terminator.
constexpr int kMaxSynchronizedArrays = 15;

} // namespace

VArrayValue::~VArrayValue()
{
	_FreeStorage();
}

void VArrayValue::_FreeStorage()
{
	// Resets every pointer, so an array whose storage was freed is indistinguishable from one
	// never sized.
	VMemory::DisposePtr(fData);
	fData = nullptr;
	fDataEnd = nullptr;
	fBlockEnd = nullptr;
	fAppendLimit = nullptr;
}

bool VArrayValue::_ResizeStorageOutOfRoom(sLONG8 inBytes)
{
	// The byte count is limited to INT_MAX because the sizes elsewhere are 32-bit.
	if (inBytes < 0 || inBytes > INT_MAX) {
		_ThrowError(VE_MEMORY_FULL);
		return false;
	}
	// Zero bytes releases the block entirely rather than keeping an empty one.
	if (inBytes == 0) {
		_FreeStorage();
		return true;
	}
	const sLONG8 oldCapacity = fBlockEnd - fData;
	const sLONG8 oldSize = GetDataSize();
	if (inBytes > oldCapacity) {
		// Half as much again as asked, so that appends one by one are not
		// quadratic; exactly what is asked when that much is refused.
		sLONG8 wanted = std::min<sLONG8>(inBytes + inBytes / 2, INT_MAX);
		// For example, a first request for 40 bytes gets exactly 40, while growing from 40 to 48
		// asks for 72 and falls back to 48 if 72 is refused.
		if (oldCapacity == 0 && fCount == 0)
			wanted = inBytes; // the first sizing is often the last one
		uBYTE* block = nullptr;
		sLONG8 capacity = 0;
		// Tries the generous size and then the exact one, stopping at the first allocation that
		// succeeds.
		for (sLONG8 size : {wanted, inBytes}) {
			block = static_cast<uBYTE*>(fData == nullptr ? VMemory::NewPtr(static_cast<size_t>(size), 'varr')
														  : VMemory::SetPtrSize(fData, static_cast<size_t>(size)));
			if (block != nullptr) {
				capacity = size;
				break;
			}
		}
		if (block == nullptr) {
			_ThrowError(VE_MEMORY_FULL);
			return false;
		}
		// The old spare room is zero already; only the bytes gained are not.
		std::memset(block + oldCapacity, 0, static_cast<size_t>(capacity - oldCapacity));
		// The block may have moved, so both the start and the capacity end are taken from the new
		// allocation.
		fData = block;
		fBlockEnd = block + capacity;
	} else if (inBytes < oldSize) {
		// Bytes dropped from the end are zeroed, so they read as empty if the count grows again.
		std::memset(fData + inBytes, 0, static_cast<size_t>(oldSize - inBytes));
		// Give back most of a block that shrank a lot; keeping it is no fault.
		if (inBytes < oldCapacity / 4) {
			// Only shrinking below a quarter of the capacity is worth a reallocation; if it fails,
			// the larger block is simply kept.
			if (uBYTE* block = static_cast<uBYTE*>(VMemory::SetPtrSize(fData, static_cast<size_t>(inBytes)))) {
				fData = block;
				fBlockEnd = block + inBytes;
			}
		}
	}
	// fDataEnd always follows the requested size, whatever capacity was obtained.
	fDataEnd = fData + inBytes;
	_SyncAppendLimit();
	return true;
}

bool VArrayValue::SetCount(sLONG inCount)
{
	if (inCount < 0)
		inCount = 0;
	if (inCount == fCount)
		return true;
	// Computed up front so that an oversized count is refused before any element is released.
	const sLONG8 bytes = _StorageBytes(inCount);
	if (bytes > INT_MAX) {
		_ThrowError(VE_MEMORY_FULL);
		return false;
	}
	if (inCount < fCount) {
		// Elements are released before the resize, because the resize zeroes the bytes that held
		// them.
		DeleteElements(inCount, fCount - inCount);
		// Shrinking gives nothing up that the count still needs.
		_ResizeStorage(bytes);
		fCount = inCount;
		_SyncAppendLimit();
		return true;
	}
	if (!_ResizeStorage(bytes))
		return false;
	fCount = inCount;
	_SyncAppendLimit();
	return true;
}

bool VArrayValue::SetDataSize(sLONG inBytes)
{
	// The count never claims more than the storage holds.
	if (inBytes < _StorageBytes(fCount) && fCount > 0)
		return false;
	// A negative size is treated as zero.
	return _ResizeStorage(std::max<sLONG>(inBytes, 0));
}

bool VArrayValue::Insert(sLONG inPosition, sLONG inCount)
{
	if (inPosition < 1 || inPosition > fCount + 1 || inCount < 0)
		return false;
	if (inCount == 0)
		return true;
	const sLONG oldCount = fCount;
	// The new count is checked in 64 bits so the sum cannot overflow.
	if (static_cast<sLONG8>(oldCount) + inCount > INT_MAX) {
		_ThrowError(VE_MEMORY_FULL);
		return false;
	}
	if (!SetCount(oldCount + inCount))
		return false;
	// Elements added at the end are the storage's new bytes, already zero.
	if (inPosition <= oldCount) {
		// For example, with 5 elements, Insert(2, 3) grows the count to 8 and moves indices 1..4
		// to 4..7.
		MoveElements(inPosition - 1, inPosition - 1 + inCount, oldCount - inPosition + 1);
		// The moved-from slots still hold copies of the moved bytes; zeroing them makes the new
		// elements empty and keeps owned pointers from being held twice.
		InitElements(inPosition - 1, inCount);
	}
	return true;
}

void VArrayValue::Delete(sLONG inPosition, sLONG inCount)
{
	if (fData == nullptr || !ValidIndex(inPosition) || inCount < 1)
		return;
	// The count is clipped to the end. For example, with 10 elements, Delete(8, 5) deletes 3.
	inCount = std::min(inCount, fCount - inPosition + 1);
	DeleteElements(inPosition - 1, inCount);
	// The number of elements after the deleted run. For example, with 10 elements, Delete(4, 3)
	// gives 4, so indices 6..9 move to 3..6.
	const sLONG behind = fCount - inPosition - inCount + 1;
	if (behind > 0)
		MoveElements(inPosition - 1 + inCount, inPosition - 1, behind);
	// The places left behind are not released again: they are gone with the
	// count, not deleted elements.
	fCount -= inCount;
	// Storage follows the smaller count, zeroing the bytes that held the now-duplicate tail.
	_ResizeStorage(_StorageBytes(fCount));
}

void VArrayValue::MoveElements(sLONG inFrom, sLONG inTo, sLONG inCount)
{
	if (inFrom < 0 || inTo < 0 || inCount < 1 || inFrom == inTo)
		return;
	// Both ranges must lie within the current count; otherwise nothing moves.
	if (static_cast<sLONG8>(inFrom) + inCount > fCount || static_cast<sLONG8>(inTo) + inCount > fCount)
		return;
	std::memmove(fData + static_cast<size_t>(inTo) * fElemSize, fData + static_cast<size_t>(inFrom) * fElemSize,
				 static_cast<size_t>(inCount) * fElemSize);
}

void VArrayValue::DeleteElements(sLONG, sLONG) {}

void VArrayValue::InitElements(sLONG inFrom, sLONG inCount)
{
	if (inFrom < 0 || inCount < 1 || static_cast<sLONG8>(inFrom) + inCount > fCount)
		return;
	std::memset(fData + static_cast<size_t>(inFrom) * fElemSize, 0, static_cast<size_t>(inCount) * fElemSize);
}

bool VArrayValue::Copy(const VArrayValue& inSource)
{
	// Self-copy is a no-op, since clearing first would destroy the source.
	if (&inSource == this)
		return true;
	// Another layout would be read as this one: pointers taken for numbers,
	// bits for bytes.
	if (inSource.fElemSize != fElemSize ||
		((DoOwnsElements() || inSource.DoOwnsElements()) && inSource.GetElemValueKind() != GetElemValueKind()))
		return false;
	// Clears this array first so that owned elements are released before their bytes are
	// overwritten.
	if (fCount != 0)
		SetCount(0);
	const sLONG bytes = inSource.GetDataSize();
	// If the source's size cannot be had, the array ends empty with no storage.
	if (!_ResizeStorage(bytes)) {
		SetCount(0);
		_FreeStorage();
		return false;
	}
	if (bytes > 0)
		std::memcpy(fData, inSource.fData, static_cast<size_t>(bytes));
	// The count comes from the source, and its bytes were copied whole above.
	fCount = inSource.fCount;
	_SyncAppendLimit();
	return true;
}

void VArrayValue::Sort(sLONG inFrom, sLONG inTo, uBYTE inDescending)
{
	if (inFrom < 1 || inFrom >= inTo || inTo > fCount)
		return;
	// A null-terminated list of one sortable, with one descending flag, over 0-based indices
	// inFrom - 1 to inTo - 1.
	ISortable* sortables[2] = {this, nullptr};
	uBYTE descending = inDescending;
	ISortable::MultiCriteriaQSort(sortables, &descending, 1, inFrom - 1, inTo - 1);
}

void VArrayValue::Unsort()
{
	if (fCount < 2)
		return;
	// Deterministically scrambles the order by swapping the even indices with positions that step
	// back by 3 and wrap.
	const sLONG last = fCount - 1;
	sLONG q = last;
	// With an even count p steps over the last element: it stops there too.
	for (sLONG p = 0; p < last; p += 2) {
		if (p != q)
			SwapElements(fData, p, q);
		// For example, with 5 elements it swaps 0 with 4, then 2 with 1; q goes from 4 to 1 to -2,
		// which wraps to 4, and p stops at 4.
		q -= 3;
		if (q < 0)
			q = last;
	}
}

bool VArrayValue::SynchronizedSort(uBYTE inDescending, VArrayValue* inFirst, ...)
{
	if (inFirst == nullptr)
		return false;
	ISortable* sortables[kMaxSynchronizedArrays + 1];
	sortables[0] = inFirst;
	int count = 1;
	bool longEnough = true;
	va_list args;
	va_start(args, inFirst);
	// Reads arrays until a null argument, taking at most 14 after the first; any beyond that are
	// not read.
	while (count < kMaxSynchronizedArrays) {
		VArrayValue* array = va_arg(args, VArrayValue*);
		if (array == nullptr)
			break;
		// Every other array must have at least the first array's count, or nothing is sorted and
		// false is returned.
		if (array->GetCount() < inFirst->GetCount())
			longEnough = false;
		sortables[count++] = array;
	}
	va_end(args);
	sortables[count] = nullptr;
	if (!longEnough)
		return false;
	uBYTE descending = inDescending;
	// The sort covers all of the first array's positions, with one criterion and one descending
	// flag.
	ISortable::MultiCriteriaQSort(sortables, &descending, 1, 0, inFirst->GetCount() - 1);
	return true;
}

// ---------------------------------------------------------------------------
// Appending

sLONG VArrayValue::AppendBoolean(uint8 inValue)
{
	// If Insert fails, the count is unchanged and is returned as is; otherwise fCount is the new
	// last position, filled through the kind's virtual setter.
	if (Insert(fCount + 1, 1))
		FromBoolean(inValue, fCount);
	return fCount;
}

sLONG VArrayValue::AppendByte(sBYTE inValue)
{
	if (Insert(fCount + 1, 1))
		FromByte(inValue, fCount);
	return fCount;
}

sLONG VArrayValue::AppendWord(sWORD inValue)
{
	if (Insert(fCount + 1, 1))
		FromWord(inValue, fCount);
	return fCount;
}

sLONG VArrayValue::AppendLong(sLONG inValue)
{
	if (Insert(fCount + 1, 1))
		FromLong(inValue, fCount);
	return fCount;
}

sLONG VArrayValue::AppendLong8(sLONG8 inValue)
{
	if (Insert(fCount + 1, 1))
		FromLong8(inValue, fCount);
	return fCount;
}

sLONG VArrayValue::AppendReal(Real inValue)
{
	if (Insert(fCount + 1, 1))
		FromReal(inValue, fCount);
	return fCount;
}

sLONG VArrayValue::AppendDuration(const VDuration& inValue)
{
	if (Insert(fCount + 1, 1))
		FromDuration(inValue, fCount);
	return fCount;
}

sLONG VArrayValue::AppendTime(const VTime& inValue)
{
	if (Insert(fCount + 1, 1))
		FromTime(inValue, fCount);
	return fCount;
}

sLONG VArrayValue::AppendString(const VString& inValue)
{
	if (Insert(fCount + 1, 1))
		FromString(inValue, fCount);
	return fCount;
}

// ---------------------------------------------------------------------------
// Stream form

VError VArrayValue::WriteToStream(VStream* ioStream, sLONG inParam) const
{
	// Only with this parameter is the value kind written before the count; ReadFromStream starts
	// at the count either way.
	if (inParam == kVVAL)
		ioStream->PutLong(static_cast<sLONG>(GetValueKind()));
	ioStream->PutLong(fCount);
	// Elements are written only when there are some and the stream has not failed already.
	if (fCount > 0 && ioStream->GetLastError() == VE_OK)
		DoWriteElements(ioStream);
	return ioStream->GetLastError();
}

VError VArrayValue::ReadFromStream(VStream* ioStream, sLONG)
{
	sLONG count = 0;
	// A failed read of the count returns at once, and the array keeps its contents.
	VError err = ioStream->GetLong(count);
	if (err != VE_OK)
		return err;
	// A forged count never sizes the storage: the bytes must be there first.
	if (count < 0 || DoGetMinStreamBytes(count) > ioStream->GetSize() - ioStream->GetPos())
		return ioStream->SetError(VE_STREAM_EOF);
	// Resizing happens only after the check above; a failure is reported on the stream as memory
	// full.
	if (!SetCount(count))
		return ioStream->SetError(VE_MEMORY_FULL);
	// The stream's last error, from the count or from any element, is the result.
	if (count > 0)
		DoReadElements(ioStream);
	return ioStream->GetLastError();
}

} // namespace qirn
