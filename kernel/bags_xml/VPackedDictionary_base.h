#pragma once

#include "bags_xml/KeyIndexHash.h"
#include "bags_xml/StPackedDictionaryKey.h"
#include "bags_xml/VHashKeyMap.h"
#include "bags_xml/VInlineVector.h"
#include "core/VObject.h"
#include "files/VStream.h"

#include <cstring>
#include <new>
#include <vector>

namespace qirn {

// The name-to-slot store behind a bag: every key lies in one byte vector (a
// length byte, then the bytes, in insertion order) and every slot starts
// with the offset of its key there. Small dictionaries are scanned; from
// kHashMapThreshold keys on, a hash map chooses where the scan starts. The
// map in memory places keys by KeyIndexHash, which nobody can aim at; the
// map written with the keys is the one of GetHashCode, which readers of
// the stream form expect, built only to be written or checked.
template <class Slot>
class VPackedDictionary_base : public VObject {
public:
	static constexpr size_t kHashMapThreshold = 6;
	using Keys = VInlineVector<uint8, Slot::kInlineKeyBytes>;
	using Slots = VInlineVector<Slot, Slot::kInlineSlots>;

	VPackedDictionary_base() = default;
	VPackedDictionary_base(const VPackedDictionary_base&) = default;
	VPackedDictionary_base& operator=(const VPackedDictionary_base&) = default;

	size_t GetCount() const { return fSlots.size(); }
	bool IsEmpty() const { return fSlots.empty(); }
	// The position answered by a search or an insertion that finds or makes
	// nothing.
	size_t End() const { return fSlots.size(); }

	const char* GetKeyBytesAt(size_t inIndex) const
	{
		return reinterpret_cast<const char*>(fKeys.data() + fSlots[inIndex].fKeyOffset + 1);
	}
	size_t GetKeyLengthAt(size_t inIndex) const { return fKeys[fSlots[inIndex].fKeyOffset]; }
	// A key that points into this dictionary: valid until it changes.
	StPackedDictionaryKey GetKeyAt(size_t inIndex) const
	{
		return StPackedDictionaryKey::NoCopy(GetKeyBytesAt(inIndex), GetKeyLengthAt(inIndex));
	}
	size_t GetHashMapBucketCount() const { return fHashMap.GetBucketCount(); }

	size_t _Find(const StPackedDictionaryKey& inKey) const
	{
		if (!inKey.IsUsable() || fSlots.empty())
			return End();
		if (fHashMap.IsEmpty() && fSlots.size() >= kHashMapThreshold)
			_BuildHashMap();
		if (fHashMap.IsEmpty())
			return _Scan(inKey);
		// The buckets a key's insertion probed, from its own on: a missing
		// name stops at the first empty bucket instead of comparing every
		// key, which would make filling a large bag quadratic.
		const std::vector<uint32>& buckets = fHashMap.GetBuckets();
		size_t bucket = inKey.GetHash() % buckets.size();
		for (size_t step = 0; step < buckets.size(); ++step) {
			uint32 index = buckets[bucket];
			if (index == _VHashKeyMap::tag_empty)
				return End();
			if (index < fSlots.size() && inKey.Equal(GetKeyBytesAt(index), GetKeyLengthAt(index)))
				return index;
			bucket = bucket + 1 == buckets.size() ? 0 : bucket + 1;
		}
		return End();
	}

	size_t _AppendKeyAndSlot(const StPackedDictionaryKey& inKey, const Slot& inSlot)
	{
		if (!inKey.IsUsable() || fSlots.size() >= _VHashKeyMap::tag_free)
			return End();
		const size_t keyOffset = fKeys.size();
		if (keyOffset + 1 + inKey.GetKeyLength() > kMaxOffset)
			return End();
		// The vectors grow by their own geometric rule: an exact reserve
		// per key would copy them on every append.
		try {
			uint8* record = fKeys.Extend(1 + inKey.GetKeyLength());
			record[0] = static_cast<uint8>(inKey.GetKeyLength());
			std::memcpy(record + 1, inKey.GetKey(), inKey.GetKeyLength());
			fSlots.push_back(inSlot);
		} catch (const std::bad_alloc&) {
			fKeys.resize(keyOffset);
			return End();
		}
		fSlots.back().fKeyOffset = static_cast<uint32>(keyOffset);
		size_t index = fSlots.size() - 1;
		if (!fHashMap.IsEmpty())
			_PutAppended(inKey, index);
		return index;
	}

	// Cuts a key record and its slot out; the map is built again on demand.
	void _EraseKeyAndSlot(size_t inIndex)
	{
		size_t keyOffset = fSlots[inIndex].fKeyOffset;
		size_t recordSize = 1 + size_t(fKeys[keyOffset]);
		fKeys.erase(fKeys.begin() + static_cast<std::ptrdiff_t>(keyOffset),
					fKeys.begin() + static_cast<std::ptrdiff_t>(keyOffset + recordSize));
		fSlots.erase(fSlots.begin() + static_cast<std::ptrdiff_t>(inIndex));
		for (Slot& slot : fSlots) {
			if (slot.fKeyOffset > keyOffset)
				slot.fKeyOffset -= recordSize;
		}
		fHashMap.Clear();
	}

	// Puts the entries in the order given (a permutation of the indexes).
	bool _Reorder(const std::vector<size_t>& inOrder)
	{
		try {
			Keys keys;
			Slots slots;
			keys.reserve(fKeys.size());
			slots.reserve(fSlots.size());
			for (size_t index : inOrder) {
				size_t offset = fSlots[index].fKeyOffset;
				slots.push_back(fSlots[index]);
				slots.back().fKeyOffset = static_cast<uint32>(keys.size());
				keys.insert(keys.end(), fKeys.data() + offset, fKeys.data() + offset + 1 + fKeys[offset]);
			}
			fKeys.swap(keys);
			fSlots.swap(slots);
		} catch (const std::bad_alloc&) {
			return false;
		}
		fHashMap.Clear();
		return true;
	}

	void _ClearKeys()
	{
		fKeys.Reset();
		fSlots.Reset();
		fHashMap.Clear();
	}

	VError _WriteKeysToStream(VStream* ioStream, bool inWithHashMap) const
	{
		if (inWithHashMap && fHashMap.IsEmpty() && fSlots.size() >= kHashMapThreshold)
			_BuildHashMap();
		ioStream->PutLong(static_cast<uLONG>(fSlots.size()));
		ioStream->PutLong(static_cast<uLONG>(fKeys.size()));
		if (!fKeys.empty())
			ioStream->PutData(fKeys.data(), fKeys.size());
		_VHashKeyMap stored;
		bool withMap =
			inWithHashMap && !fHashMap.IsEmpty() && _BuildStoredMap(stored, fHashMap.GetStoredBucketCount());
		ioStream->PutByte(static_cast<uBYTE>(withMap ? 1 : 0));
		if (withMap)
			stored.WriteToStream(ioStream);
		return ioStream->GetLastError();
	}

	// Every count, length and stored bucket is checked against the stream
	// and the keys before it is used: a damaged block empties the
	// dictionary and answers an error.
	VError _ReadKeysFromStream(VStream* ioStream)
	{
		_ClearKeys();
		uLONG count = 0;
		uLONG byteCount = 0;
		if (ioStream->GetLong(count) != VE_OK || ioStream->GetLong(byteCount) != VE_OK)
			return _FailReading(ioStream, VE_OK);
		// Every key takes at least its length byte. Bytes that the stream
		// does not hold are the stream's end, as a read of them would be.
		if (count > byteCount)
			return _FailReading(ioStream, VE_PACKED_DICTIONARY_DAMAGED);
		if (!_HasBytes(ioStream, uint64(byteCount) + 1))
			return _FailReading(ioStream, VE_STREAM_EOF);
		try {
			fKeys.resize(byteCount);
			fSlots.resize(count);
		} catch (const std::bad_alloc&) {
			return _FailReading(ioStream, VE_MEMORY_FULL);
		}
		if (byteCount != 0 && ioStream->GetData(fKeys.data(), byteCount) != VE_OK)
			return _FailReading(ioStream, VE_OK);
		size_t offset = 0;
		for (Slot& slot : fSlots) {
			if (offset >= fKeys.size() || offset + 1 + fKeys[offset] > fKeys.size())
				return _FailReading(ioStream, VE_PACKED_DICTIONARY_DAMAGED);
			slot.fKeyOffset = static_cast<uint32>(offset);
			offset += 1 + size_t(fKeys[offset]);
		}
		if (offset != fKeys.size())
			return _FailReading(ioStream, VE_PACKED_DICTIONARY_DAMAGED);
		uBYTE withMap = 0;
		if (ioStream->GetByte(withMap) != VE_OK)
			return _FailReading(ioStream, VE_OK);
		if (withMap > 1)
			return _FailReading(ioStream, VE_PACKED_DICTIONARY_DAMAGED);
		if (withMap == 1) {
			sLONG8 left = ioStream->GetSize() - ioStream->GetPos();
			size_t maxBuckets = left > 4 ? static_cast<size_t>(left / 4 - 1) : 0;
			_VHashKeyMap stored;
			stored.Rebuild(ioStream, maxBuckets);
			if (ioStream->GetLastError() != VE_OK)
				return _FailReading(ioStream, VE_OK);
			if (!_StoredMapFitsKeys(stored))
				return _FailReading(ioStream, VE_PACKED_DICTIONARY_DAMAGED);
			// Writing again stores the same map.
			if (!stored.IsEmpty()) {
				_BuildHashMap();
				fHashMap.SetStoredBucketCount(stored.GetBucketCount());
			}
		} else if (fSlots.size() >= kHashMapThreshold) {
			_BuildHashMap();
		}
		return VE_OK;
	}

protected:
	// The largest offset a slot keeps: the stream form counts in 32 bits.
	static constexpr size_t kMaxOffset = 0xFFFFFFFFu;

	static bool _HasBytes(VStream* ioStream, uint64 inBytes)
	{
		sLONG8 left = ioStream->GetSize() - ioStream->GetPos();
		return left >= 0 && static_cast<uint64>(left) >= inBytes;
	}

	// Empties the keys and answers the stream's error, setting inError on
	// it first when the stream has none (a damaged block is no success).
	VError _FailReading(VStream* ioStream, VError inError)
	{
		_ClearKeys();
		if (ioStream->GetLastError() == VE_OK)
			ioStream->SetError(inError != VE_OK ? inError : VE_PACKED_DICTIONARY_DAMAGED);
		return ioStream->GetLastError();
	}

	Keys fKeys;
	Slots fSlots;
	mutable _VHashKeyMap fHashMap;

private:
	// Names are short and a scan meets few of them: compared here, the
	// length first, without a call for each.
	size_t _Scan(const StPackedDictionaryKey& inKey) const
	{
		const size_t length = inKey.GetKeyLength();
		const uint8* key = reinterpret_cast<const uint8*>(inKey.GetKey());
		const uint8* keys = fKeys.data();
		for (size_t index = 0; index < fSlots.size(); ++index) {
			const uint8* record = keys + fSlots[index].fKeyOffset;
			if (record[0] != length)
				continue;
			size_t at = 0;
			while (at < length && record[1 + at] == key[at])
				++at;
			if (at == length)
				return index;
		}
		return End();
	}

	// The stored map grows only when a key finds every bucket taken; the map
	// in memory grows at the bound of its size, before it fills.
	void _PutAppended(const StPackedDictionaryKey& inKey, size_t inIndex)
	{
		const size_t count = fSlots.size();
		size_t stored = fHashMap.GetStoredBucketCount();
		if (count > stored)
			stored = _VHashKeyMap::_ComputeHashVectorSize(count);
		if (_VHashKeyMap::_ComputeHashVectorSize(count) > fHashMap.GetBucketCount() ||
			!fHashMap.Put(inKey.GetHash(), static_cast<uint32>(inIndex)))
			_BuildHashMap();
		fHashMap.SetStoredBucketCount(stored);
	}

	void _BuildHashMap() const
	{
		if (fHashMap.Rebuild(fSlots.size()) && !_PutAllKeys(fHashMap))
			fHashMap.Clear();
	}

	// A stored map must be the map these keys give with its bucket count:
	// anything else is no map this code wrote. One that cannot be checked
	// for want of memory is taken for good: it is not used for lookups.
	bool _StoredMapFitsKeys(const _VHashKeyMap& inStored) const
	{
		if (inStored.IsEmpty())
			return true;
		_VHashKeyMap expected;
		if (!expected.Reset(inStored.GetBucketCount()))
			return true;
		return _BuildStoredMap(expected, inStored.GetBucketCount()) && expected.GetBuckets() == inStored.GetBuckets();
	}

	// The map of the stream form, with inBucketCount buckets; false when
	// memory runs out.
	bool _BuildStoredMap(_VHashKeyMap& outMap, size_t inBucketCount) const
	{
		try {
			std::vector<uint32> hashes;
			hashes.reserve(fSlots.size());
			for (size_t index = 0; index < fSlots.size(); ++index)
				hashes.push_back(StPackedDictionaryKey::GetHashCode(GetKeyBytesAt(index), GetKeyLengthAt(index)));
			return outMap.Reset(inBucketCount) && outMap.PutInOrder(hashes);
		} catch (const std::bad_alloc&) {
			return false;
		}
	}

	bool _PutAllKeys(_VHashKeyMap& ioMap) const
	{
		for (size_t index = 0; index < fSlots.size(); ++index) {
			const uint64 hash = KeyIndexHash(GetKeyBytesAt(index), GetKeyLengthAt(index));
			if (!ioMap.Put(static_cast<size_t>(hash), static_cast<uint32>(index)))
				return false;
		}
		return true;
	}
};

} // namespace qirn
