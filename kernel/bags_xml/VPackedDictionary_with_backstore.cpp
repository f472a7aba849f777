/*
 * Stores a bag's single values packed in one vector of 16-bit units beside the base dictionary's
 * keys: each slot points at a run made of the value's kind word and its flat data, padded to whole
 * units. Reads of another kind, and writes that do not fit their run, go to clones kept per slot;
 * fPackNeeded marks clones newer than their runs, and _Pack writes them back before a copy or a
 * write to a stream. The stream form is the keys block, a unit count and the runs, swapped to the
 * stream's byte order only while written and checked run by run when read.
 */
#include "bags_xml/VPackedDictionary_with_backstore.h"

#include "core/VByteSwap.h"
#include "core/VString.h"
#include "core/VValueInfo.h"
#include "core/VValueSingle.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace qirn {

namespace {

using Dictionary = VPackedDictionary_with_backstore<VPackedValue_VValueSingle>;

// Kinds whose data begins with a 32-bit length: strings count UniChar units, blobs count bytes,
// and a read checks both against the backstore.
constexpr uint16 kStringKind = 10;
constexpr uint16 kBlobKind = 11;

uint16 KindOf(const VValue& inValue)
{
	return inValue.GetValueInfo()->GetKind();
}

// The units a value takes once packed: its kind word and its flat data,
// padded to a whole unit.
size_t UnitsFor(const VValueSingle& inValue)
{
	// A value of 5 bytes takes (5 + 3) / 2 = 4 units: 2 bytes of kind, 5 of data and one of
	// padding.
	return (inValue.GetSpace(0) + 3) / 2;
}

void WriteRun(uint16* ioRun, const VValueSingle& inValue)
{
	ioRun[0] = KindOf(inValue);
	inValue.WriteToPtr(ioRun + 1, false, 0);
}

// Whether the value can overwrite the run in place.
bool FitsRun(const uint16* inRun, const VValueSingle& inValue)
{
	// Byte sizes must be equal, not merely fit: a run's length is read back from its kind and
	// data, so a shorter value would leave units that no run accounts for.
	return Dictionary::_GetPackedSize(inRun) == inValue.GetSpace(0) + 2;
}

} // namespace

Dictionary::VPackedDictionary_with_backstore(const VPackedDictionary_with_backstore& inOther)
	: VPackedDictionary_base()
{
	_CopyFrom(inOther);
}

// The self test matters: RemoveAll would otherwise empty the source before it is copied.
Dictionary& Dictionary::operator=(const VPackedDictionary_with_backstore& inOther)
{
	if (this != &inOther) {
		RemoveAll();
		_CopyFrom(inOther);
	}
	return *this;
}

// Clones are owned as raw pointers and are deleted here.
Dictionary::~VPackedDictionary_with_backstore()
{
	_DeleteClones();
}

// Answers the run's size in bytes, kind word included; some kinds have fixed sizes answered
// without a lookup, and a kind with no known info is sized as its kind word alone. A 3-byte run
// still takes 2 units of the backstore.
VSize Dictionary::_GetPackedSize(const uint16* inRun)
{
	switch (inRun[0]) {
		case 1:
		case 2:
			return 3;
		case 3:
			return 4;
		case 4:
			return 6;
		case 5:
		case 6:
		case 9:
			return 10;
		case kStringKind:
			return VString::sInfo.GetSizeOfValueDataPtr(inRun + 1) + 2;
		default: {
			const VValueInfo* info = VValue::ValueInfoFromValueKind(inRun[0]);
			return info != nullptr ? info->GetSizeOfValueDataPtr(inRun + 1) + 2 : 2;
		}
	}
}

bool Dictionary::GetValue(const StPackedDictionaryKey& inKey, VValueSingle& outValue) const
{
	size_t index = _Find(inKey);
	return index != End() && GetValueAt(index, outValue);
}

// A clone is the latest form of the value and wins over the run. Without one, a run of the
// output's own kind loads straight from the backstore; any other kind is built from the run and
// converted into outValue.
bool Dictionary::GetValueAt(size_t inIndex, VValueSingle& outValue) const
{
	VValueSingle* clone = _GetClone(inIndex);
	if (clone == nullptr) {
		const uint16* run = _Run(inIndex);
		if (run[0] == KindOf(outValue)) {
			outValue.LoadFromPtr(run + 1, false);
			return true;
		}
		std::unique_ptr<VValueSingle> made(NewValueAt(inIndex));
		if (made == nullptr)
			return true;
		// Kept, so that the next read of this kind converts nothing; without
		// room to keep it, this read still answers it.
		made->GetValue(outValue);
		// _KeepClone takes ownership only on success; otherwise the unique_ptr still frees the
		// value. A clone kept here matches its run, so the pack flag is left as it is.
		if (_KeepClone(inIndex, made.get()))
			made.release();
		return true;
	}
	clone->GetValue(outValue);
	return true;
}

// Makes the clone table on first use and grows it to the slot count; a clone already in the slot
// is deleted unless it is inClone itself. False, with inClone still the caller's, when memory runs
// out.
bool Dictionary::_KeepClone(size_t inIndex, VValueSingle* inClone) const
{
	try {
		if (fClones == nullptr)
			fClones = std::make_unique<Clones>();
		if (fClones->fValues.size() <= inIndex)
			fClones->fValues.resize(fSlots.size(), nullptr);
	} catch (const std::bad_alloc&) {
		return false;
	}
	VValueSingle*& kept = fClones->fValues[inIndex];
	if (kept != inClone)
		delete kept;
	kept = inClone;
	return true;
}

// The caller owns the answer: a copy of the clone, or a value loaded from the run; null for a kind
// with no info or a value that is not single.
VValueSingle* Dictionary::NewValueAt(size_t inIndex) const
{
	if (const VValueSingle* clone = _GetClone(inIndex))
		return clone->Clone();
	const uint16* run = _Run(inIndex);
	const VValueInfo* info = VValue::ValueInfoFromValueKind(run[0]);
	if (info == nullptr)
		return nullptr;
	std::unique_ptr<VValue> value(info->LoadFromPtr(run + 1, false));
	if (value == nullptr || value->IsVValueSingle() == nullptr)
		return nullptr;
	return value.release()->IsVValueSingle();
}

// The clone's kind goes first, since SetValueAt may have replaced the value by one of another kind
// that the run does not show yet.
uint16 Dictionary::GetKindAt(size_t inIndex) const
{
	const VValueSingle* clone = _GetClone(inIndex);
	return clone != nullptr ? KindOf(*clone) : _Run(inIndex)[0];
}

// Points into the backstore without copying, so the units stay valid only until the backstore
// changes. Refused when a clone exists, as the run may be stale. The length is copied out because
// run + 1 need not be aligned for a 32-bit read; a negative one reads as 0.
bool Dictionary::GetStringUnitsAt(size_t inIndex, const UniChar*& outUnits, VIndex& outLength) const
{
	if (inIndex >= fSlots.size() || _GetClone(inIndex) != nullptr)
		return false;
	const uint16* run = _Run(inIndex);
	if (run[0] != kStringKind)
		return false;
	int32 length = 0;
	std::memcpy(&length, run + 1, sizeof(length));
	outUnits = reinterpret_cast<const UniChar*>(run + 3);
	outLength = std::max<int32>(length, 0);
	return true;
}

bool Dictionary::SetExistingValue(const StPackedDictionaryKey& inKey, const VValueSingle& inValue)
{
	size_t index = _Find(inKey);
	return index != End() && SetValueAt(index, inValue);
}

// Four cases: with no clone, a value of the run's exact size is written in place and needs no
// pack; with no clone otherwise, or a clone of another kind, a new clone of inValue is kept; a
// clone of the same kind takes the value; and inValue being the clone itself needs no copy. Each
// path that leaves the value in a clone marks the dictionary for a pack.
bool Dictionary::SetValueAt(size_t inIndex, const VValueSingle& inValue)
{
	VValueSingle* clone = _GetClone(inIndex);
	if (clone == nullptr || (clone != &inValue && KindOf(*clone) != KindOf(inValue))) {
		if (clone == nullptr && FitsRun(_Run(inIndex), inValue)) {
			WriteRun(_Run(inIndex), inValue);
			return true;
		}
		std::unique_ptr<VValueSingle> made(inValue.Clone());
		if (made == nullptr || !_KeepClone(inIndex, made.get()))
			return false;
		made.release();
	} else if (clone != &inValue) {
		clone->FromValueSameKind(&inValue);
	}
	fClones->fPackNeeded = true;
	return true;
}

size_t Dictionary::Append(const StPackedDictionaryKey& inKey, const VValueSingle& inValue)
{
	if (!inKey.IsUsable())
		return End();
	// Offsets count units; the test keeps offset + units within a slot's 32-bit offset without
	// overflowing the sum.
	const size_t offset = fBackstore.size();
	const size_t units = UnitsFor(inValue);
	if (units > kMaxOffset - offset)
		return End();
	try {
		// Zero-filled, so a value with an odd byte count leaves its padding byte zero.
		fBackstore.resize(offset + units, 0);
	} catch (const std::bad_alloc&) {
		return End();
	}
	WriteRun(fBackstore.data() + offset, inValue);
	return _AppendSlot(inKey, offset);
}

size_t Dictionary::AppendString(const StPackedDictionaryKey& inKey, const VString& inText)
{
	return AppendString(inKey, inText.GetCPointer(), inText.GetLength());
}

// Builds the string run straight from the units, with no VString: kind, the length over two units
// in native order, then the units; "abc" takes 3 + 3 = 6 units.
size_t Dictionary::AppendString(const StPackedDictionaryKey& inKey, const UniChar* inUnits, VIndex inLength)
{
	if (!inKey.IsUsable() || inLength < 0)
		return End();
	const size_t offset = fBackstore.size();
	const int32 length = inLength;
	// The kind, the 32-bit length, the units: what the string writes.
	const size_t units = 3 + static_cast<size_t>(length);
	if (units > kMaxOffset - offset)
		return End();
	uint16* run;
	try {
		run = fBackstore.Extend(units);
	} catch (const std::bad_alloc&) {
		return End();
	}
	run[0] = kStringKind;
	std::memcpy(run + 1, &length, sizeof(length));
	if (length != 0)
		std::memcpy(run + 3, inUnits, static_cast<size_t>(length) * sizeof(UniChar));
	return _AppendSlot(inKey, offset);
}

// When the key cannot be added, the run appended for it is cut off again, so the backstore holds
// no run without a slot.
size_t Dictionary::_AppendSlot(const StPackedDictionaryKey& inKey, size_t inOffset)
{
	Slot slot;
	slot.fValueOffset = static_cast<uint32>(inOffset);
	size_t index = _AppendKeyAndSlot(inKey, slot);
	if (index == End())
		fBackstore.resize(inOffset);
	return index;
}

void Dictionary::Clear(const StPackedDictionaryKey& inKey)
{
	size_t index = _Find(inKey);
	if (index != End())
		ClearAt(index);
}

// The clone entry is erased, not just deleted, so clone indexes keep following slot indexes. The
// run is then cut out of the backstore and the slots after inIndex move down by its length before
// the key record goes.
void Dictionary::ClearAt(size_t inIndex)
{
	if (fClones != nullptr && inIndex < fClones->fValues.size()) {
		delete fClones->fValues[inIndex];
		fClones->fValues.erase(fClones->fValues.begin() + static_cast<std::ptrdiff_t>(inIndex));
	}
	size_t start = fSlots[inIndex].fValueOffset;
	size_t end = _RunEnd(inIndex);
	fBackstore.erase(fBackstore.begin() + static_cast<std::ptrdiff_t>(start),
					 fBackstore.begin() + static_cast<std::ptrdiff_t>(end));
	for (size_t later = inIndex + 1; later < fSlots.size(); ++later)
		fSlots[later].fValueOffset -= static_cast<uint32>(end - start);
	_EraseKeyAndSlot(inIndex);
}

void Dictionary::RemoveAll()
{
	_DeleteClones();
	_ClearKeys();
	fBackstore.Reset();
}

void Dictionary::_DeleteClones()
{
	if (fClones == nullptr)
		return;
	for (VValueSingle* clone : fClones->fValues)
		delete clone;
	fClones.reset();
}

// Const because copies and writes pack too. It first writes every clone of its run's exact size in
// place, and rebuilds the backstore only when one does not fit; the clones stay as cached values
// either way.
void Dictionary::_Pack() const
{
	bool allFit = true;
	for (size_t index = 0; index < fSlots.size(); ++index) {
		const VValueSingle* clone = _GetClone(index);
		if (clone == nullptr)
			continue;
		uint16* run = _Run(index);
		if (FitsRun(run, *clone))
			WriteRun(run, *clone);
		else
			allFit = false;
	}
	// The rebuild lays the runs out again in slot order, fresh from clones and copied from the
	// backstore otherwise, and is swapped in only when complete, so a failure leaves the pack flag
	// set and nothing lost.
	if (!allFit) {
		Backstore backstore;
		std::vector<uint32> offsets;
		try {
			offsets.reserve(fSlots.size());
			for (size_t index = 0; index < fSlots.size(); ++index) {
				const VValueSingle* clone = _GetClone(index);
				const size_t offset = backstore.size();
				// Past what a slot can point at, the clones keep the values.
				if (offset > kMaxOffset)
					return;
				offsets.push_back(static_cast<uint32>(offset));
				if (clone != nullptr) {
					backstore.resize(offset + UnitsFor(*clone), 0);
					WriteRun(backstore.data() + offset, *clone);
				} else {
					backstore.insert(backstore.end(), _Run(index), fBackstore.data() + _RunEnd(index));
				}
			}
		} catch (const std::bad_alloc&) {
			// Left as it was: the clones still hold the values.
			return;
		}
		fBackstore.swap(backstore);
		for (size_t index = 0; index < fSlots.size(); ++index)
			fSlots[index].fValueOffset = offsets[index];
	}
	if (fClones != nullptr)
		fClones->fPackNeeded = false;
}

// Packs the source first so its runs hold every value; only that packed form is copied, and
// clones, which then merely cache the runs, stay behind. On memory failure this dictionary ends
// empty and false is answered.
bool Dictionary::_CopyFrom(const VPackedDictionary_with_backstore& inOther)
{
	if (inOther.IsPackNeeded())
		inOther._Pack();
	_DeleteClones();
	try {
		fKeys = inOther.fKeys;
		fSlots = inOther.fSlots;
		fHashMap = inOther.fHashMap;
		fBackstore = inOther.fBackstore;
		// After a pack the runs hold every value. Only a pack that ran out
		// of memory leaves clones that are the sole good form of their values.
		if (inOther.IsPackNeeded()) {
			fClones = std::make_unique<Clones>();
			fClones->fValues.resize(inOther.fClones->fValues.size(), nullptr);
			fClones->fPackNeeded = true;
			for (size_t index = 0; index < fClones->fValues.size(); ++index) {
				if (const VValueSingle* source = inOther.fClones->fValues[index])
					fClones->fValues[index] = source->Clone();
			}
		}
	} catch (const std::bad_alloc&) {
		_DeleteClones();
		_ClearKeys();
		fBackstore.Reset();
		return false;
	}
	return true;
}

// Swaps every run in place between native and stream byte order, kind word and data. Leaving
// native order, the kind is read before its word is swapped; returning, it is read by swapping
// that word back. A kind with no info has only its kind word swapped.
void Dictionary::_SwapRuns(bool inFromNative) const
{
	for (size_t index = 0; index < fSlots.size(); ++index) {
		uint16* run = _Run(index);
		uint16 kind = inFromNative ? run[0] : ByteSwap(run[0]);
		run[0] = ByteSwap(run[0]);
		if (const VValueInfo* info = VValue::ValueInfoFromValueKind(kind))
			info->ByteSwapPtr(run + 1, inFromNative);
	}
}

// Packing first makes the runs hold every value. When the stream needs swapping, the runs are
// swapped for the write and swapped back after it, so the dictionary stays in native order; the
// answer is the stream's last error.
VError Dictionary::WriteToStream(VStream* ioStream, bool inWithHashMap) const
{
	if (IsPackNeeded())
		_Pack();
	_WriteKeysToStream(ioStream, inWithHashMap);
	ioStream->PutLong(static_cast<uLONG>(fBackstore.size()));
	if (!fBackstore.empty()) {
		if (ioStream->NeedSwap())
			_SwapRuns(true);
		ioStream->PutData(fBackstore.data(), fBackstore.size() * 2);
		if (ioStream->NeedSwap())
			_SwapRuns(false);
	}
	return ioStream->GetLastError();
}

VError Dictionary::ReadFromStream(VStream* ioStream)
{
	RemoveAll();
	// A stream already in error is answered without reading anything.
	if (ioStream->GetLastError() != VE_OK)
		return ioStream->GetLastError();
	VError err = _ReadKeysFromStream(ioStream);
	if (err != VE_OK)
		return _FailReadingValues(ioStream, err);
	uLONG units = 0;
	if (ioStream->GetLong(units) != VE_OK)
		return _FailReadingValues(ioStream, VE_OK);
	// The stream must hold units * 2 bytes before anything is allocated, so a damaged count cannot
	// ask for a huge backstore.
	if (!_HasBytes(ioStream, uint64(units) * 2))
		return _FailReadingValues(ioStream, VE_STREAM_EOF);
	try {
		fBackstore.resize(units);
	} catch (const std::bad_alloc&) {
		return _FailReadingValues(ioStream, VE_MEMORY_FULL);
	}
	if (units != 0 && ioStream->GetData(fBackstore.data(), size_t(units) * 2) != VE_OK)
		return _FailReadingValues(ioStream, VE_OK);
	// Each run's length comes from its own kind and data: check it lies in
	// the backstore before anything reads or swaps it.
	size_t offset = 0;
	bool swap = ioStream->NeedSwap();
	for (Slot& slot : fSlots) {
		if (offset >= fBackstore.size())
			return _FailReadingValues(ioStream, VE_PACKED_DICTIONARY_DAMAGED);
		uint16* run = fBackstore.data() + offset;
		size_t left = fBackstore.size() - offset;
		if (swap)
			run[0] = ByteSwap(run[0]);
		// Strings and blobs begin with their length (units or bytes): it must
		// lie in the backstore, in the stream's order, before it is read.
		if (run[0] == kStringKind || run[0] == kBlobKind) {
			// Three units hold the kind and the length. Room counts what follows: with 10 units
			// left, a string may hold 7 units and a blob 14 bytes.
			if (left < 3)
				return _FailReadingValues(ioStream, VE_PACKED_DICTIONARY_DAMAGED);
			int32 length;
			std::memcpy(&length, run + 1, sizeof(length));
			if (swap)
				length = ByteSwap(length);
			const size_t room = run[0] == kStringKind ? left - 3 : (left - 3) * 2;
			if (length < 0 || size_t(length) > room)
				return _FailReadingValues(ioStream, VE_PACKED_DICTIONARY_DAMAGED);
		} else if (_GetPackedSize(run) > left * 2) {
			return _FailReadingValues(ioStream, VE_PACKED_DICTIONARY_DAMAGED);
		}
		// The data is swapped to native order before the offset advances, since a string's size is
		// read from its length in native order.
		if (swap) {
			if (const VValueInfo* info = VValue::ValueInfoFromValueKind(run[0]))
				info->ByteSwapPtr(run + 1, false);
		}
		slot.fValueOffset = static_cast<uint32>(offset);
		// Sizes are in bytes: a 6-byte run advances 3 units and a 3-byte run 2, its padding byte
		// included.
		offset += (_GetPackedSize(run) + 1) / 2;
	}
	// Every unit must belong to a run: leftover units mark the block damaged.
	if (offset != fBackstore.size())
		return _FailReadingValues(ioStream, VE_PACKED_DICTIONARY_DAMAGED);
	return VE_OK;
}

VError Dictionary::_FailReadingValues(VStream* ioStream, VError inError)
{
	// Empties values and keys, then lets the base set and answer the error.
	RemoveAll();
	return _FailReading(ioStream, inError);
}

} // namespace qirn
