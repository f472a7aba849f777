#pragma once

#include "core/VKernelTypes.h"

#include <memory>
#include <vector>

namespace qirn {

class VStream;

// What a damaged dictionary read from a stream answers: the data are not in
// the form this code writes.
constexpr VError VE_PACKED_DICTIONARY_DAMAGED = MAKE_VERROR('qirn', 207);

// The open-addressing map of a packed dictionary from a key's hash to the
// slot where the scan for that key starts. It only chooses a starting
// point: the dictionary still compares keys, so a collision never hides one.
// A dictionary keeps one in memory by KeyIndexHash and writes the one of
// StPackedDictionaryKey::GetHashCode to streams.
class _VHashKeyMap {
public:
	static constexpr uint32 tag_empty = 0xFFFFFFFF;
	// Also free for an insertion.
	static constexpr uint32 tag_free = 0xFFFFFFFE;

	// The bucket count for a number of keys.
	static size_t _ComputeHashVectorSize(size_t inCount);

	_VHashKeyMap() = default;
	// Copies throw std::bad_alloc when memory runs out, as vectors do.
	_VHashKeyMap(const _VHashKeyMap& inOther);
	_VHashKeyMap& operator=(const _VHashKeyMap& inOther);
	_VHashKeyMap(_VHashKeyMap&&) noexcept = default;
	_VHashKeyMap& operator=(_VHashKeyMap&&) noexcept = default;

	bool IsEmpty() const { return fTable == nullptr; }
	size_t GetBucketCount() const { return fTable != nullptr ? fTable->fBuckets.size() : 0; }
	uint32 GetBucket(size_t inHash) const { return fTable->fBuckets[inHash % fTable->fBuckets.size()]; }
	const std::vector<uint32>& GetBuckets() const;
	void Clear() { fTable.reset(); }

	// The bucket count of the map the stream form stores with the same
	// keys. That map grows only when every bucket is taken, and readers of
	// the stream form check it, so its size is followed apart from the
	// buckets here, which grow before they fill: a full map makes every
	// absent name a walk through all of them. 0 when the map is empty.
	size_t GetStoredBucketCount() const { return fTable != nullptr ? fTable->fStoredBucketCount : 0; }
	void SetStoredBucketCount(size_t inCount)
	{
		if (fTable != nullptr)
			fTable->fStoredBucketCount = inCount;
	}

	// Replaces the buckets by empty ones for inCount keys; false, the map
	// left empty, when memory runs out.
	bool Rebuild(size_t inCount);
	// The same with a given number of buckets. Either sets the stored
	// bucket count to the bucket count.
	bool Reset(size_t inBucketCount);
	// False when every bucket is taken.
	bool Put(size_t inHash, uint32 inIndex);
	// Into empty buckets, puts inHashes[i] with the index i in order, as
	// Put would one by one; false when there are more hashes than buckets.
	// A table of the next free bucket takes the place of Put's probing, so
	// that a run of equal hashes costs no scan of the buckets taken before.
	bool PutInOrder(const std::vector<uint32>& inHashes);

	VError WriteToStream(VStream* ioStream) const;
	// Reads a stored map as it is. False, the map left empty, when the
	// stream fails, when the count exceeds inMaxBuckets (what the stream
	// holds: it is then set at its end), or when the buckets cannot be
	// allocated (the stream then stands after them).
	bool Rebuild(VStream* ioStream, size_t inMaxBuckets);

private:
	struct _Table {
		std::vector<uint32> fBuckets;
		size_t fStoredBucketCount = 0;
	};
	// Made when the map gets buckets, never empty: most dictionaries are
	// too small for a map, and a bag holds two of them.
	std::unique_ptr<_Table> fTable;
};

} // namespace qirn
