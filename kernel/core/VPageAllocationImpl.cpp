/*
 * Carves a page, laid over a big block's data, into blocks of one size. Malloc reuses a freed
 * block first, else carves the next one at fFirstUnused, and writes the block's 8-byte header.
 * Free pushes the block onto the freed list, whose link is stored in the block's data. Header
 * words go through relaxed atomic loads and stores, so that a thread cache's Reissue and
 * MarkCached may run while statistics read them. PageOf finds the page from a header's negated
 * offset, and Check and IsCarvedBlock test the counts and links against the carved part.
 */
#include "core/VPageAllocationImpl.h"

#include <cstring>

namespace qirn {

namespace {

int32 ReadWord(const void* inAddress, size_t inOffset)
{
	return __atomic_load_n(reinterpret_cast<const int32*>(static_cast<const char*>(inAddress) + inOffset),
						   __ATOMIC_RELAXED);
}

void WriteWord(void* inAddress, size_t inOffset, int32 inWord)
{
	__atomic_store_n(reinterpret_cast<int32*>(static_cast<char*>(inAddress) + inOffset), inWord, __ATOMIC_RELAXED);
}

int32 HeaderWord(size_t inOffset, bool inFlag)
{
	// The offset is at least kHeaderSize (56), so the word is always negative. For example, offset
	// 72 gives -72, or -73 with the flag.
	return -static_cast<int32>(inOffset) - (inFlag ? 1 : 0);
}

// Block offsets are even (the page header and every block size are), so the
// object flag can live in the low bit of the negated offset.
size_t OffsetOf(int32 inWord)
{
	// For example, -73 is odd, and ~(-73) gives 72; -72 is even, and negating it gives 72.
	return static_cast<size_t>((inWord & 1) != 0 ? ~inWord : -inWord);
}

} // namespace

VPageAllocationImpl::VPageAllocationImpl(VMemThreadImpl* inOwner, size_t inPageSize, uint16 inBlockSize)
	: fOwner(inOwner), fFreed(nullptr), fNext(nullptr), fPrevious(nullptr), fPageSize(inPageSize),
	  fFirstUnused(kHeaderSize), fNbFreed(0), fNbUsed(0),
	  fCapacity(static_cast<uint16>((inPageSize - kHeaderSize) / inBlockSize)), fBlockSize(inBlockSize)
{
}

void* VPageAllocationImpl::Malloc(bool inFlag, int32 inTag)
{
	char* header;
	if (fFreed != nullptr) {
		header = static_cast<char*>(fFreed);
		fFreed = NextFreed(header);
		--fNbFreed;
	} else if (fFirstUnused + fBlockSize <= fPageSize) {
		// The tail is carved only while a whole block still fits before fPageSize.
		header = reinterpret_cast<char*>(this) + fFirstUnused;
		fFirstUnused += fBlockSize;
	} else {
		return nullptr;
	}
	++fNbUsed;
	// The offset is measured from the page's start, which is how PageOf walks back to the page.
	WriteWord(header, 0, HeaderWord(static_cast<size_t>(header - reinterpret_cast<char*>(this)), inFlag));
	WriteWord(header, 4, inTag);
	return header + kBlockHeaderSize;
}

bool VPageAllocationImpl::Free(void* inBlockHeader)
{
	// Read before the counts change, so the caller learns that a full page has room again.
	bool wasFull = IsFull();
	SetNextFreed(inBlockHeader, fFreed);
	fFreed = inBlockHeader;
	++fNbFreed;
	--fNbUsed;
	return wasFull;
}

void* VPageAllocationImpl::NextFreed(const void* inBlockHeader)
{
	void* next;
	std::memcpy(&next, static_cast<const char*>(inBlockHeader) + kBlockHeaderSize, sizeof(next));
	return next;
}

void VPageAllocationImpl::SetNextFreed(void* inBlockHeader, void* inNext)
{
	std::memcpy(static_cast<char*>(inBlockHeader) + kBlockHeaderSize, &inNext, sizeof(inNext));
}

void VPageAllocationImpl::MarkCached(void* inBlockHeader)
{
	WriteWord(inBlockHeader, 4, kCachedTag);
}

void VPageAllocationImpl::Reissue(void* inBlockHeader, bool inFlag, int32 inTag)
{
	// Only the flag and tag change; the offset is kept, so PageOf still finds the page.
	WriteWord(inBlockHeader, 0, HeaderWord(OffsetOf(ReadWord(inBlockHeader, 0)), inFlag));
	WriteWord(inBlockHeader, 4, inTag);
}

void* VPageAllocationImpl::SmallBlockHeader(const void* inBlock)
{
	const char* header = static_cast<const char*>(inBlock) - kBlockHeaderSize;
	// Read before any lock is taken, to find the block's pool: in a big
	// block this is the distance to the previous block, which that pool may
	// be rewriting (it is never negative).
	const int32 word = __atomic_load_n(reinterpret_cast<const int32*>(header), __ATOMIC_RELAXED);
	return word < 0 ? const_cast<char*>(header) : nullptr;
}

VPageAllocationImpl* VPageAllocationImpl::PageOf(const void* inBlockHeader)
{
	const char* header = static_cast<const char*>(inBlockHeader);
	return reinterpret_cast<VPageAllocationImpl*>(const_cast<char*>(header - OffsetOf(ReadWord(header, 0))));
}

bool VPageAllocationImpl::HoldsObject(const void* inBlockHeader)
{
	return (ReadWord(inBlockHeader, 0) & 1) != 0;
}

int32 VPageAllocationImpl::TagOf(const void* inBlockHeader)
{
	return ReadWord(inBlockHeader, 4);
}

bool VPageAllocationImpl::IsCarvedBlock(const void* inBlockHeader) const
{
	const char* start = reinterpret_cast<const char*>(this);
	const char* header = static_cast<const char*>(inBlockHeader);
	if (header < start + kHeaderSize || header >= start + fFirstUnused)
		return false;
	return (static_cast<size_t>(header - start) - kHeaderSize) % fBlockSize == 0;
}

bool VPageAllocationImpl::IsInFreedList(const void* inBlockHeader) const
{
	const void* link = fFreed;
	// The walk stops after fNbFreed + 1 steps, so a list that loops cannot hold it forever.
	for (uint32 steps = 0; link != nullptr && steps <= fNbFreed; ++steps) {
		if (link == inBlockHeader)
			return true;
		link = NextFreed(link);
	}
	return false;
}

bool VPageAllocationImpl::Check() const
{
	if (fBlockSize == 0 || fFirstUnused < kHeaderSize || fFirstUnused > fPageSize)
		return false;
	// For example, fFirstUnused 184 with 64-byte blocks means (184 - 56) / 64 = 2 carved blocks,
	// used and freed together.
	if (fNbUsed + fNbFreed != (fFirstUnused - kHeaderSize) / fBlockSize || fNbUsed > fCapacity)
		return false;
	const void* link = fFreed;
	for (uint32 steps = 0; steps < fNbFreed; ++steps) {
		if (link == nullptr || !IsCarvedBlock(link))
			return false;
		link = NextFreed(link);
	}
	// Exactly fNbFreed links must be followed before the list ends.
	return link == nullptr;
}

} // namespace qirn
