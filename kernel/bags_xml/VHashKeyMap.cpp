/*
 * Sizes, fills, copies and serializes the bucket vector of _VHashKeyMap. Rebuild(count) takes a
 * bucket count from kSizes and hands it to Reset, which sets every bucket to tag_empty. Put and
 * PutInOrder then store key indexes. WriteToStream and Rebuild(stream) move the buckets to and
 * from a stream as a count followed by one 32-bit value per bucket. The table stays null while the
 * map has no buckets, so entry points check it first.
 */
#include "bags_xml/VHashKeyMap.h"

#include "files/VStream.h"

#include <iterator>
#include <new>

namespace qirn {

namespace {

// Bound (first count that needs the next size) and bucket count. The
// bucket counts grow by about the golden ratio and keep the map at most
// about 60% full.
struct SizeRow {
	uint32 fBound;
	uint32 fBuckets;
};

constexpr SizeRow kSizes[] = {
	{5, 5},
	{9, 11},
	{18, 23},
	{30, 41},
	{48, 67},
	{77, 113},
	{124, 199},
	{200, 317},
	{323, 521},
	{522, 839},
	{844, 1361},
	{1365, 2207},
	{2208, 3571},
	{3572, 5779},
	{5779, 9349},
	{9350, 15121},
	{15128, 24473},
	{24477, 39607},
	{39604, 64081},
	{64080, 103681},
	{103683, 167759},
	{167762, 271429},
	{271444, 439199},
	{439205, 710641},
	{710648, 1149857},
	{1149852, 1860503},
	{1860499, 3010349},
	{3010350, 4870843},
	{4870848, 7881193},
	{7881197, 12752029},
	{12752044, 20633237},
	{20633240, 33385273},
	{33385283, 54018521},
	{54018522, 87403763},
	{87403804, 141422317},
	{141422325, 228826121},
	{228826128, 370248451},
	{370248452, 599074561},
	{599074579, 969323023},
	{969323030, 1568397599},
	{1568397608, 2537720629u},
};

constexpr size_t kLargestBucketCount = 4106118251u;

} // namespace

size_t _VHashKeyMap::_ComputeHashVectorSize(size_t inCount)
{
	// Takes the first row whose bound exceeds the count: 0 to 4 keys give 5 buckets, and 7 keys,
	// past the bound 5 but under 9, give 11.
	for (const SizeRow& row : kSizes) {
		if (row.fBound > inCount)
			return row.fBuckets;
	}
	// Every count at or past the last bound gets this one size.
	return kLargestBucketCount;
}

_VHashKeyMap::_VHashKeyMap(const _VHashKeyMap& inOther)
	: fTable(inOther.fTable != nullptr ? std::make_unique<_Table>(*inOther.fTable) : nullptr)
{
}

_VHashKeyMap& _VHashKeyMap::operator=(const _VHashKeyMap& inOther)
{
	if (this != &inOther) {
		// The copy is made first and then swapped in, so if it throws std::bad_alloc this map is
		// left as it was.
		_VHashKeyMap copy(inOther);
		fTable.swap(copy.fTable);
	}
	return *this;
}

const std::vector<uint32>& _VHashKeyMap::GetBuckets() const
{
	// A map without a table answers one shared empty vector, so callers can walk the buckets in
	// either case.
	static const std::vector<uint32> sNone;
	return fTable != nullptr ? fTable->fBuckets : sNone;
}

bool _VHashKeyMap::Rebuild(size_t inCount)
{
	return Reset(_ComputeHashVectorSize(inCount));
}

bool _VHashKeyMap::Reset(size_t inBucketCount)
{
	Clear();
	if (inBucketCount == 0)
		return true;
	try {
		fTable = std::make_unique<_Table>();
		fTable->fBuckets.assign(inBucketCount, tag_empty);
		fTable->fStoredBucketCount = inBucketCount;
	} catch (const std::bad_alloc&) {
		Clear();
		return false;
	}
	return true;
}

bool _VHashKeyMap::Put(size_t inHash, uint32 inIndex)
{
	if (fTable == nullptr)
		return false;
	std::vector<uint32>& buckets = fTable->fBuckets;
	// Linear probing from hash modulo size, wrapping to bucket 0: with 5 buckets, hash 12 starts
	// at 2 and tries 3, 4, 0 and 1 before a full map answers false.
	size_t start = inHash % buckets.size();
	size_t bucket = start;
	do {
		if (buckets[bucket] == tag_empty || buckets[bucket] == tag_free) {
			buckets[bucket] = inIndex;
			return true;
		}
		bucket = bucket + 1 == buckets.size() ? 0 : bucket + 1;
	} while (bucket != start);
	return false;
}

bool _VHashKeyMap::PutInOrder(const std::vector<uint32>& inHashes)
{
	const size_t count = GetBucketCount();
	if (inHashes.size() > count)
		return false;
	if (inHashes.empty())
		return true;
	std::vector<uint32>& buckets = fTable->fBuckets;
	// next[b] leads, step by step, to the first free bucket from b on; a
	// bucket taken leads to the one after it (the last to the first).
	std::vector<uint32> next;
	try {
		next.resize(count);
	} catch (const std::bad_alloc&) {
		return false;
	}
	for (size_t bucket = 0; bucket < count; ++bucket)
		next[bucket] = static_cast<uint32>(bucket);
	for (size_t index = 0; index < inHashes.size(); ++index) {
		size_t bucket = inHashes[index] % count;
		// Path halving: each hop also points next[bucket] two steps on, so later hashes landing in
		// the same run skip it. With 5 buckets and hashes 7, 2, 2: index 0 takes bucket 2, index 1
		// hops from 2 to 3, and index 2 hops from 2 straight to 4, after which next[4] wraps to 0.
		while (next[bucket] != bucket) {
			next[bucket] = next[next[bucket]];
			bucket = next[bucket];
		}
		buckets[bucket] = static_cast<uint32>(index);
		next[bucket] = static_cast<uint32>(bucket + 1 == count ? 0 : bucket + 1);
	}
	return true;
}

VError _VHashKeyMap::WriteToStream(VStream* ioStream) const
{
	// An empty map writes only a count of 0, which Rebuild(stream) reads back as an empty map;
	// stream errors are checked once, at the end.
	ioStream->PutLong(static_cast<uLONG>(GetBucketCount()));
	for (uint32 bucket : GetBuckets())
		ioStream->PutLong(static_cast<uLONG>(bucket));
	return ioStream->GetLastError();
}

bool _VHashKeyMap::Rebuild(VStream* ioStream, size_t inMaxBuckets)
{
	Clear();
	uLONG count = 0;
	if (ioStream->GetLong(count) != VE_OK)
		return false;
	if (count > inMaxBuckets) {
		ioStream->SetError(VE_STREAM_EOF);
		return false;
	}
	if (count == 0)
		return true;
	try {
		fTable = std::make_unique<_Table>();
		fTable->fBuckets.resize(count);
		fTable->fStoredBucketCount = count;
	} catch (const std::bad_alloc&) {
		// The keys are still good: step over the stored buckets and let the
		// next lookup build a map of its own.
		Clear();
		ioStream->SetPosByOffset(static_cast<sLONG8>(count) * 4);
		return false;
	}
	for (uint32& bucket : fTable->fBuckets) {
		uLONG value = 0;
		if (ioStream->GetLong(value) != VE_OK) {
			Clear();
			return false;
		}
		bucket = value;
	}
	return true;
}

} // namespace qirn
