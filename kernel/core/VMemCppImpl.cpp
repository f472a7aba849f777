/*
 * A memory pool that hands out small blocks through fThread and big blocks from areas reserved
 * from the system. Each big block has a header naming its area, the distance back to its
 * predecessor and a size word, negative when free, whose low three bits flag a used block as
 * holding an object or a page of small blocks. A request takes a free block from size-indexed
 * lists, a bitmap marking the non-empty ones, else carves it from the free end of an area, else
 * maps a new area when fAutoAllocation is set. Freeing merges a block with free neighbours,
 * shrinks an area's used prefix when the block ends it, and may release an emptied area. A block
 * freed through another pool is passed to its owner.
 */
#include "core/VMemCppImpl.h"

#include "core/VCppMemMgr.h"
#include "core/VMemStats.h"
#include "core/VMemToolHooks.h"
#include "core/VObject.h"
#include "core/VPageAllocationImpl.h"
#include "runtime/VSystem.h"
#include "runtime/platform/XLinuxSystem.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <typeinfo>
#include <vector>

namespace qirn {

namespace {

// Set on a used block that holds a VObject, whose class the stats then report.
constexpr int32 kObjectFlag = 1;
// Set on a block that holds a page of small blocks; CheckPtr refuses such a block and GetStats
// walks its small blocks.
constexpr int32 kPageFlag = 2;
// Flags fit in these bits because every big block size is a multiple of 8.
constexpr int32 kFlagMask = 7;
// The size word is a signed 32-bit value, so merges that would reach 2^31 bytes are skipped.
constexpr uint64 kSizeLimit = uint64(1) << 31;
// An area's size is its usable size plus these bytes.
constexpr size_t kAllocationOverhead = 64;
constexpr size_t kListedUpTo = 1048553;
// The list for blocks over 1 MiB; the lists below it hold sizes in steps of 1024.
constexpr int32 kHugeList = 1025;
// A split leaves a rest only when it reaches 8 KiB; a smaller rest stays in the served block.
constexpr uint64 kMinSplitRest = 8192;
constexpr size_t kMinAutoBlock = 20970432;
constexpr size_t kAutoExtra = 1088;

// A free big block keeps the links of its list in its data.
struct FreeLinks {
	VMemBigBlock* fNext;
	VMemBigBlock* fPrevious;
};

FreeLinks& LinksOf(VMemBigBlock* inBlock)
{
	// The links sit just past the header, in data a free block no longer serves.
	return *reinterpret_cast<FreeLinks*>(inBlock + 1);
}

bool IsFree(const VMemBigBlock* inBlock)
{
	return inBlock->fSize < 0;
}

uint64 SizeOf(const VMemBigBlock* inBlock)
{
	return inBlock->fSize < 0 ? static_cast<uint64>(-static_cast<int64>(inBlock->fSize))
							  : static_cast<uint64>(inBlock->fSize & ~kFlagMask);
}

VMemBigBlock* BlockAt(void* inAddress)
{
	return static_cast<VMemBigBlock*>(inAddress);
}

VMemBigBlock* After(VMemBigBlock* inBlock, uint64 inSize)
{
	return BlockAt(reinterpret_cast<char*>(inBlock) + inSize);
}

VMemBigBlock* Before(VMemBigBlock* inBlock)
{
	return BlockAt(reinterpret_cast<char*>(inBlock) - inBlock->fPreviousDistance);
}

VMemBigBlock* BigBlockOf(const void* inBlock)
{
	// The header lies right before the data pointer handed out.
	return const_cast<VMemBigBlock*>(static_cast<const VMemBigBlock*>(inBlock) - 1);
}

size_t RoundUp(size_t inSize, size_t inStep)
{
	return (inSize + inStep - 1) / inStep * inStep;
}

size_t AreaSize(const VMemImplAllocation* inAllocation)
{
	return static_cast<size_t>(inAllocation->fUsableSize) + kAllocationOverhead;
}

// The next block starts there, or the carved prefix ends there.
void SetDistanceAfter(VMemImplAllocation* inAllocation, VMemBigBlock* inBlock, uint64 inSize)
{
	VMemBigBlock* next = After(inBlock, inSize);
	// The next block may be in use: a thread freeing it reads this word,
	// without this pool's lock, to learn that it is a big block.
	if (reinterpret_cast<char*>(next) < inAllocation->UsedEnd())
		__atomic_store_n(&next->fPreviousDistance, static_cast<uint32>(inSize), __ATOMIC_RELAXED);
	else
		inAllocation->fLastBlockSize = inSize;
}

// A block marked as holding an object is read as one.
std::string ClassNameOf(void* inData)
{
	const VObject* object = static_cast<const VObject*>(inData);
	// typeid on the object gives its dynamic class, whose name is then demangled.
	return XLinuxSystem::DemangleSymbol(typeid(*object).name());
}

} // namespace

VMemCppImpl::VMemCppImpl(int32 inPoolNumber) : fThread(this), fPoolNumber(inPoolNumber) {}

VMemCppImpl::~VMemCppImpl()
{
	// Every area goes back to the system whatever it still holds, so no block of this pool may be
	// used afterwards.
	while (fAllocations != nullptr) {
		VMemImplAllocation* allocation = fAllocations;
		fAllocations = allocation->fNext;
		size_t size = AreaSize(allocation);
		memtools::AreaUnmapping(allocation, size);
		VSystem::VirtualFree(allocation, size, false);
	}
}

void VMemCppImpl::Init(VCppMemMgr* inManager)
{
	fManager = inManager;
}

int32 VMemCppImpl::ListIndex(uint64 inSize)
{
	// List i holds free sizes from i*1024 to (i+1)*1024 - 1, and 1 MiB itself goes to list 1024:
	// 3500 lands in list 3, 1048577 in the huge list.
	return inSize > 1024 * 1024 ? kHugeList : static_cast<int32>(inSize / 1024);
}

VMemCppImpl* VMemCppImpl::_OwnerOf(const void* inBlock)
{
	// A small block leads through its page's owner to the pool; a big block through its area, and
	// a block without an area has no owner.
	if (void* header = VPageAllocationImpl::SmallBlockHeader(inBlock))
		return VPageAllocationImpl::PageOf(header)->fOwner->GetOwner();
	VMemImplAllocation* allocation = BigBlockOf(inBlock)->fAllocation;
	return allocation != nullptr ? allocation->fOwner : nullptr;
}

void* VMemCppImpl::Malloc(size_t inSize, uint8 inPage, uint8 inFlag, int32 inTag)
{
	// Compared before the header is added: a size near the top of size_t
	// would wrap into a small request.
	if (inPage == 0 && inSize < VMemThreadImpl::kSmallLimit - VPageAllocationImpl::kBlockHeaderSize) {
		// The size passed on includes the small block header; a non-zero inPage always takes the
		// big path.
		void* block = fThread.Malloc(inSize + VPageAllocationImpl::kBlockHeaderSize, inFlag != 0, inTag);
		if (block != nullptr)
			memtools::BlockHandedOut(block, GetPtrSize(block));
		return block;
	}
	void* block = _MallocBig(inSize, inPage != 0, inFlag != 0, inTag);
	// Pages are not reported to the memory tools as handed-out blocks.
	if (block != nullptr && inPage == 0)
		memtools::BlockHandedOut(block, GetPtrSize(block));
	return block;
}

// Up to inCount small blocks are taken with the cached tag and chained through their headers, the
// last taken at the head; fewer are taken when the pool runs out, and the chain keeps those.
int32 VMemCppImpl::TakeCachedBlocks(size_t inSizeWithHeader, int32 inCount, void*& ioChain)
{
	int32 taken = 0;
	for (; taken < inCount; ++taken) {
		void* block = fThread.Malloc(inSizeWithHeader, false, VPageAllocationImpl::kCachedTag);
		if (block == nullptr)
			break;
		void* header = static_cast<char*>(block) - VPageAllocationImpl::kBlockHeaderSize;
		VPageAllocationImpl::SetNextFreed(header, ioChain);
		ioChain = header;
	}
	return taken;
}

int32 VMemCppImpl::PoolNumberOfSmall(const void* inBlockHeader)
{
	return VPageAllocationImpl::PageOf(inBlockHeader)->fOwner->GetOwner()->fPoolNumber;
}

void* VMemCppImpl::MallocPage(size_t inPageSize)
{
	return _MallocBig(inPageSize, true, false, 0);
}

void* VMemCppImpl::_MallocBig(size_t inSize, bool inPage, bool inFlag, int32 inTag)
{
	if (inSize > kMaxRequest)
		return nullptr;
	size_t needed;
	int32 index;
	// Listed sizes round to 1 KiB so needed/1024 is an exact list index: a request that comes with
	// its header to 3000 bytes needs 3072, index 3. Larger ones round to 8 and use the huge list.
	if (inSize < kListedUpTo) {
		needed = RoundUp(inSize + kBigHeaderSize, 1024);
		index = static_cast<int32>(needed / 1024);
	} else {
		needed = RoundUp(inSize + kBigHeaderSize, 8);
		index = kHugeList;
	}
	VMemBigBlock* block = _TakeBlock(needed, index);
	if (block == nullptr)
		return nullptr;
	uint64 size = SizeOf(block);
	// The block can exceed the need when its rest was too small to split; fUsedBytes counts it
	// whole, header included, and the data starts right after the header.
	block->fSize = static_cast<int32>(size) | (inPage ? kPageFlag : 0) | (inFlag ? kObjectFlag : 0);
	block->fTag = inTag;
	fUsedBytes += size;
	return block + 1;
}

VMemBigBlock* VMemCppImpl::_TakeBlock(size_t inNeeded, int32 inIndex)
{
	VMemBigBlock* found = nullptr;
	if (inIndex < kHugeList) {
		// Every block of this list is at least the needed size: the first
		// one serves whole. Failing that, the smallest larger block is cut
		// before the free end of an area is: carving first would let the
		// used prefix grow while freed holes behind it stay resident.
		const int32 index = _FirstListFrom(inIndex);
		// The bitmap search may land on the huge list, whose blocks all exceed 1 MiB and so still
		// serve.
		if (index >= 0)
			found = fFreeLists[index];
	} else {
		// Best fit over the huge list: an exact size ends the scan, otherwise the smallest larger
		// block wins.
		for (VMemBigBlock* block = fFreeLists[kHugeList]; block != nullptr; block = LinksOf(block).fNext) {
			uint64 size = SizeOf(block);
			if (size == inNeeded) {
				found = block;
				break;
			}
			if (size > inNeeded && (found == nullptr || size < SizeOf(found)))
				found = block;
		}
	}
	if (found != nullptr) {
		// Unlinking comes first: it finds the list head by the block's size, which splitting
		// changes.
		_UnlinkFree(found);
		return _SplitOff(found, inNeeded);
	}
	if (VMemBigBlock* carved = _Carve(inNeeded))
		return carved;
	if (fAutoAllocation && _AddAutoAllocation(inNeeded))
		return _Carve(inNeeded);
	return nullptr;
}

int32 VMemCppImpl::_FirstListFrom(int32 inIndex) const
{
	// The bitmap is read 64 lists per word, the bits below inIndex masked in its first word: from
	// 70, word 1 drops bits 0-5 and its lowest set bit names the list.
	for (int32 word = inIndex / 64; word < kListWords; ++word) {
		uint64 bits = fNonEmptyLists[word];
		if (word == inIndex / 64)
			bits &= ~uint64(0) << (inIndex % 64);
		if (bits != 0)
			return word * 64 + __builtin_ctzll(bits);
	}
	return -1;
}

VMemBigBlock* VMemCppImpl::_SplitOff(VMemBigBlock* ioBlock, size_t inNeeded)
{
	uint64 size = SizeOf(ioBlock);
	uint64 rest = size - inNeeded;
	// Example: a 40960-byte block asked for 8192 leaves 32768, pushed to list 32; a rest under 8
	// KiB stays, and the block keeps its whole size, made positive as used.
	if (rest < kMinSplitRest) {
		ioBlock->fSize = static_cast<int32>(size);
		return ioBlock;
	}
	VMemImplAllocation* allocation = ioBlock->fAllocation;
	ioBlock->fSize = static_cast<int32>(inNeeded);
	VMemBigBlock* restBlock = After(ioBlock, inNeeded);
	restBlock->fAllocation = allocation;
	restBlock->fPreviousDistance = static_cast<uint32>(inNeeded);
	restBlock->fTag = 0;
	// The block after the rest now measures back to the rest, or the rest becomes the area's last
	// block.
	SetDistanceAfter(allocation, restBlock, rest);
	_PushFree(restBlock, rest);
	return ioBlock;
}

VMemBigBlock* VMemCppImpl::_Carve(size_t inNeeded)
{
	for (VMemImplAllocation* allocation = fAllocations; allocation != nullptr; allocation = allocation->fNext) {
		// The first area with room serves; new areas join at the front of the list.
		if (allocation->fUsableSize - allocation->fUsed < inNeeded)
			continue;
		VMemBigBlock* block = BlockAt(allocation->UsedEnd());
		block->fAllocation = allocation;
		// A zero distance marks an area's first block: freeing and trimming stop walking back
		// there.
		block->fPreviousDistance = allocation->fUsed == 0 ? 0 : static_cast<uint32>(allocation->fLastBlockSize);
		block->fSize = static_cast<int32>(inNeeded);
		block->fTag = 0;
		allocation->fUsed += inNeeded;
		allocation->fLastBlockSize = inNeeded;
		return block;
	}
	return nullptr;
}

bool VMemCppImpl::_AddAutoAllocation(size_t inNeeded)
{
	// The new area's usable size is this less 64 bytes, still above inNeeded, and it heads the
	// area list, so the _Carve that follows finds room in it.
	size_t size = std::max(inNeeded, kMinAutoBlock) + kAutoExtra;
	void* area = VSystem::VirtualAlloc(size, nullptr);
	if (area == nullptr)
		return false;
	_LinkAllocation(area, size, false);
	return true;
}

void VMemCppImpl::Free(void* inBlock)
{
	if (inBlock == nullptr)
		return;
	VMemCppImpl* owner = _OwnerOf(inBlock);
	if (owner == nullptr)
		return;
	if (owner != this) {
		// Another pool's block goes to its owner, so it joins the owner's lists and counts.
		owner->Free(inBlock);
		return;
	}
	memtools::BlockGivenBack(inBlock, GetPtrSize(inBlock));
	if (void* header = VPageAllocationImpl::SmallBlockHeader(inBlock))
		_FreeSmall(header);
	else
		_FreeBig(BigBlockOf(inBlock));
}

void VMemCppImpl::_FreeSmall(void* inBlockHeader)
{
	fThread.Free(VPageAllocationImpl::PageOf(inBlockHeader), inBlockHeader);
}

void VMemCppImpl::FreePage(VPageAllocationImpl* inPage)
{
	_FreeBig(BigBlockOf(inPage));
}

void VMemCppImpl::_FreeBig(VMemBigBlock* inBlock)
{
	VMemImplAllocation* allocation = inBlock->fAllocation;
	VMemBigBlock* block = inBlock;
	uint64 size = SizeOf(block);
	fUsedBytes -= size;

	// Merging backward keeps the merged block at the predecessor's address, unlinked from its list
	// first.
	if (block->fPreviousDistance != 0) {
		VMemBigBlock* previous = Before(block);
		uint64 merged = SizeOf(previous) + size;
		if (IsFree(previous) && merged < kSizeLimit) {
			_UnlinkFree(previous);
			block = previous;
			size = merged;
		}
	}
	block->fSize = -static_cast<int32>(size);

	// A block that ends the used prefix is not listed: the prefix shrinks instead.
	if (reinterpret_cast<char*>(After(block, size)) == allocation->UsedEnd()) {
		_GiveBackToEnd(block);
		return;
	}
	// Example: free 8192, then the 4096 being freed, free 16384, then a used block: the three
	// merge into 28672, pushed to list 28, and the used block's distance becomes 28672.
	VMemBigBlock* next = After(block, size);
	if (IsFree(next) && size + SizeOf(next) < kSizeLimit) {
		_UnlinkFree(next);
		size += SizeOf(next);
		block->fSize = -static_cast<int32>(size);
	}
	SetDistanceAfter(allocation, block, size);
	_PushFree(block, size);
}

void VMemCppImpl::_GiveBackToEnd(VMemBigBlock* inBlock)
{
	VMemImplAllocation* allocation = inBlock->fAllocation;
	VMemBigBlock* first = inBlock;
	// Free blocks left unmerged (their sum would not fit a size word) go too.
	while (first->fPreviousDistance != 0 && IsFree(Before(first))) {
		first = Before(first);
		_UnlinkFree(first);
	}
	// inBlock itself was never listed, so only the blocks walked over are unlinked; the prefix
	// ends where the first of them starts, and the last block becomes the one before it, if any.
	allocation->fUsed = static_cast<uint64>(reinterpret_cast<char*>(first) - allocation->BlockArea());
	allocation->fLastBlockSize = first->fPreviousDistance;
	// Only areas mapped on demand are released, and not the one an emptied pool keeps.
	if (allocation->fUsed == 0 && fAutoAllocation && !_KeepsEmpty(allocation))
		_ReleaseAllocation(allocation);
}

// A pool that empties keeps one empty area of the size it takes on its own:
// giving back its last one would map a fresh area on the very next request,
// and a program that takes and frees one block at a time would pay for an
// area each time. Larger areas, taken for one large request, go back.
bool VMemCppImpl::_KeepsEmpty(VMemImplAllocation* inAllocation) const
{
	// Only an area of the on-demand default size is kept, and only when no other area is empty.
	if (AreaSize(inAllocation) != kMinAutoBlock + kAutoExtra)
		return false;
	for (VMemImplAllocation* other = fAllocations; other != nullptr; other = other->fNext) {
		if (other != inAllocation && other->fUsed == 0)
			return false;
	}
	return true;
}

void VMemCppImpl::_PushFree(VMemBigBlock* inBlock, uint64 inSize)
{
	const int32 index = ListIndex(inSize);
	VMemBigBlock*& head = fFreeLists[index];
	fNonEmptyLists[index / 64] |= uint64(1) << (index % 64);
	// Pushed at the head: the most recently freed block of a list is the next one taken.
	inBlock->fSize = -static_cast<int32>(inSize);
	LinksOf(inBlock).fNext = head;
	LinksOf(inBlock).fPrevious = nullptr;
	if (head != nullptr)
		LinksOf(head).fPrevious = inBlock;
	head = inBlock;
}

void VMemCppImpl::_UnlinkFree(VMemBigBlock* inBlock)
{
	FreeLinks& links = LinksOf(inBlock);
	if (links.fPrevious != nullptr)
		LinksOf(links.fPrevious).fNext = links.fNext;
	else {
		// Only the head needs the list index, found from the size the block was pushed with.
		const int32 index = ListIndex(SizeOf(inBlock));
		fFreeLists[index] = links.fNext;
		if (links.fNext == nullptr)
			fNonEmptyLists[index / 64] &= ~(uint64(1) << (index % 64));
	}
	if (links.fNext != nullptr)
		LinksOf(links.fNext).fPrevious = links.fPrevious;
}

void* VMemCppImpl::Realloc(void* inBlock, size_t inNewSize)
{
	if (inBlock == nullptr)
		return Malloc(inNewSize, 0, 0, 0);
	int32 tag;
	if (void* header = VPageAllocationImpl::SmallBlockHeader(inBlock))
		tag = VPageAllocationImpl::TagOf(header);
	else
		tag = BigBlockOf(inBlock)->fTag;
	// Realloc always moves, even to a smaller size: a new block with the old tag but without the
	// object flag, a copy of the smaller size, then the old block freed; on failure the old block
	// stays as it was.
	void* block = Malloc(inNewSize, 0, 0, tag);
	if (block == nullptr)
		return nullptr;
	std::memcpy(block, inBlock, std::min(GetPtrSize(inBlock), inNewSize));
	Free(inBlock);
	return block;
}

size_t VMemCppImpl::GetPtrSize(const void* inBlock)
{
	if (inBlock == nullptr)
		return 0;
	if (void* header = VPageAllocationImpl::SmallBlockHeader(inBlock))
		return VPageAllocationImpl::PageOf(header)->fBlockSize - VPageAllocationImpl::kBlockHeaderSize;
	return static_cast<size_t>(SizeOf(BigBlockOf(inBlock))) - kBigHeaderSize;
}

int32 VMemCppImpl::GetAllocationBlockNumber(const void* inBlock)
{
	VMemCppImpl* owner = inBlock != nullptr ? _OwnerOf(inBlock) : nullptr;
	// 0 for null or for a block with no owner.
	return owner != nullptr ? owner->fPoolNumber : 0;
}

void* VMemCppImpl::ReserveArea(size_t inSize, const void* inAddress, bool inPhysical)
{
	if (!inPhysical)
		return VSystem::VirtualAlloc(inSize, inAddress);
	bool resident = false;
	// Physical memory is asked resident; whether it became so is not used.
	return VSystem::VirtualAllocPhysicalMemory(inSize, inAddress, &resident);
}

bool VMemCppImpl::AddAllocation(size_t inSize, const void* inAddress, uint8 inPhysical)
{
	if (inSize < kMinAllocation)
		return false;
	void* area = ReserveArea(inSize, inAddress, inPhysical != 0);
	if (area == nullptr)
		return false;
	_LinkAllocation(area, inSize, inPhysical != 0);
	return true;
}

bool VMemCppImpl::AddAlreadyAllocatedMem(size_t inSize, void* inAddress, bool inPhysical)
{
	if (inSize < kMinAllocation || inAddress == nullptr)
		return false;
	_LinkAllocation(inAddress, inSize, inPhysical);
	return true;
}

void VMemCppImpl::_LinkAllocation(void* inArea, size_t inSize, bool inPhysical)
{
	// The area's header is built in place at its start and pushed at the front of the list; its
	// usable size is the area less kAllocationOverhead, as AreaSize expects.
	auto* allocation = new (inArea) VMemImplAllocation{this, fAllocations, nullptr, inSize - kAllocationOverhead, 0, 0,
													  static_cast<uint8>(inPhysical ? 1 : 0)};
	if (fAllocations != nullptr)
		fAllocations->fPrevious = allocation;
	fAllocations = allocation;
	fTotalAllocation += inSize;
	if (fManager != nullptr)
		fManager->AddToTotalAllocation(inSize);
	memtools::AreaMapped(inArea, inSize, true);
}

void VMemCppImpl::_ReleaseAllocation(VMemImplAllocation* inAllocation)
{
	if (inAllocation->fPrevious != nullptr)
		inAllocation->fPrevious->fNext = inAllocation->fNext;
	else
		fAllocations = inAllocation->fNext;
	if (inAllocation->fNext != nullptr)
		inAllocation->fNext->fPrevious = inAllocation->fPrevious;
	size_t size = AreaSize(inAllocation);
	fTotalAllocation -= size;
	if (fManager != nullptr)
		fManager->RemoveFromTotalAllocation(size);
	memtools::AreaUnmapping(inAllocation, size);
	VSystem::VirtualFree(inAllocation, size, false);
}

int32 VMemCppImpl::CountAllocations()
{
	int32 count = 0;
	for (VMemImplAllocation* allocation = fAllocations; allocation != nullptr; allocation = allocation->fNext)
		++count;
	return count;
}

void VMemCppImpl::GetMemUsageInfo(size_t& outAllocated, size_t& outUsed)
{
	outAllocated = static_cast<size_t>(fTotalAllocation);
	outUsed = static_cast<size_t>(fUsedBytes);
}

bool VMemCppImpl::CheckPtr(const void* inBlock)
{
	if (inBlock == nullptr)
		return false;
	if (void* header = VPageAllocationImpl::SmallBlockHeader(inBlock)) {
		const VPageAllocationImpl* page = VPageAllocationImpl::PageOf(header);
		// A small block is live when carved, not on its page's freed list and not held in a cache;
		// a big block when it has an area, is not free and is not a page.
		return page->IsCarvedBlock(header) && !page->IsInFreedList(header) && !VPageAllocationImpl::IsCached(header);
	}
	const VMemBigBlock* block = BigBlockOf(inBlock);
	return block->fAllocation != nullptr && !IsFree(block) && (block->fSize & kPageFlag) == 0;
}

bool VMemCppImpl::Check(void* /*inBlock*/)
{
	for (VMemImplAllocation* allocation = fAllocations; allocation != nullptr; allocation = allocation->fNext)
		if (!_CheckAllocation(allocation))
			return false;
	for (int32 index = 0; index < kListCount; ++index) {
		// Each list's bitmap bit must agree with whether it has blocks, and each listed block must
		// be free, sized for its list, back-linked to the one before it and owned by this pool.
		const bool marked = (fNonEmptyLists[index / 64] >> (index % 64) & 1) != 0;
		if (marked != (fFreeLists[index] != nullptr))
			return false;
		VMemBigBlock* previous = nullptr;
		for (VMemBigBlock* block = fFreeLists[index]; block != nullptr; block = LinksOf(block).fNext) {
			if (!IsFree(block) || ListIndex(SizeOf(block)) != index || LinksOf(block).fPrevious != previous ||
				block->fAllocation == nullptr || block->fAllocation->fOwner != this)
				return false;
			previous = block;
		}
	}
	return true;
}

uint32 VMemCppImpl::_AddSmallBlockStats(VMemStats& ioStats, VPageAllocationImpl* inPage)
{
	uint32 cached = 0;
	char* start = reinterpret_cast<char*>(inPage);
	// Blocks are carved in order past the page header up to fFirstUnused: with 480 bytes carved
	// and 48-byte blocks, 10 are carved.
	const size_t carved = (inPage->fFirstUnused - VPageAllocationImpl::kHeaderSize) / inPage->fBlockSize;
	std::vector<bool> freed(carved, false);
	for (void* link = inPage->fFreed; link != nullptr; link = VPageAllocationImpl::NextFreed(link))
		freed[(static_cast<char*>(link) - start - VPageAllocationImpl::kHeaderSize) / inPage->fBlockSize] = true;
	for (size_t i = 0; i < carved; ++i) {
		if (freed[i])
			continue;
		char* header = start + VPageAllocationImpl::kHeaderSize + i * inPage->fBlockSize;
		if (VPageAllocationImpl::IsCached(header)) {
			++cached;
			continue;
		}
		ioStats.fUsedMem += inPage->fBlockSize;
		if (VPageAllocationImpl::HoldsObject(header))
			ioStats.AddObject(ClassNameOf(header + VPageAllocationImpl::kBlockHeaderSize), inPage->fBlockSize);
		else
			ioStats.AddTaggedBlock(static_cast<OsType>(VPageAllocationImpl::TagOf(header)), inPage->fBlockSize);
	}
	return cached;
}

bool VMemCppImpl::_CheckAllocation(VMemImplAllocation* inAllocation)
{
	if (inAllocation->fOwner != this || inAllocation->fUsed > inAllocation->fUsableSize)
		return false;
	char* end = inAllocation->UsedEnd();
	uint64 previousSize = 0;
	for (char* at = inAllocation->BlockArea(); at < end;) {
		VMemBigBlock* block = BlockAt(at);
		uint64 size = SizeOf(block);
		// Each block must name this area, measure back exactly its predecessor's size (0 for the
		// first), and be at least a header, a multiple of 8 and within the used prefix.
		if (block->fAllocation != inAllocation || block->fPreviousDistance != previousSize || size < kBigHeaderSize ||
			size % 8 != 0 || size > static_cast<uint64>(end - at))
			return false;
		if (!IsFree(block) && (block->fSize & kPageFlag) != 0) {
			const auto* page = reinterpret_cast<const VPageAllocationImpl*>(block + 1);
			// A page must belong to fThread, fit in its block and pass its own check.
			if (page->fOwner != &fThread || page->fPageSize > size - kBigHeaderSize || !page->Check())
				return false;
		}
		previousSize = size;
		at += size;
	}
	// The last block walked must be the one the area records, unless the area is empty.
	return inAllocation->fUsed == 0 || inAllocation->fLastBlockSize == previousSize;
}

void VMemCppImpl::GetStats(VMemStats& ioStats, int16 /*inAllocatorIndex*/)
{
	for (VMemImplAllocation* allocation = fAllocations; allocation != nullptr; allocation = allocation->fNext) {
		char* end = allocation->UsedEnd();
		for (char* at = allocation->BlockArea(); at < end; at += SizeOf(BlockAt(at))) {
			VMemBigBlock* block = BlockAt(at);
			uint64 size = SizeOf(block);
			++ioStats.fNbBigBlocks;
			ioStats.fBiggestBlock = std::max(ioStats.fBiggestBlock, size);
			if (IsFree(block)) {
				++ioStats.fNbFreeBigBlocks;
				ioStats.fFreeMem += size;
				ioStats.fBiggestFreeBlock = std::max(ioStats.fBiggestFreeBlock, size);
				++ioStats.fOtherBigBlocksBySize[size].fFree;
				continue;
			}
			++ioStats.fNbUsedBigBlocks;
			if ((block->fSize & kPageFlag) == 0) {
				ioStats.fUsedMem += size;
				++ioStats.fOtherBigBlocksBySize[size].fUsed;
				if ((block->fSize & kObjectFlag) != 0)
					ioStats.AddObject(ClassNameOf(block + 1), size);
				else
					ioStats.AddTaggedBlock(static_cast<OsType>(block->fTag), size);
				continue;
			}
			auto* page = reinterpret_cast<VPageAllocationImpl*>(block + 1);
			++ioStats.fNbPages;
			VPageCount& pages = ioStats.fPagesBySize[page->fPageSize];
			++(page->IsFull() ? pages.fFull : pages.fPartial);
			// Blocks kept in threads' caches are free to the caller.
			const uint32 cached = _AddSmallBlockStats(ioStats, page);
			// Cached blocks count as used to the page but are free to callers, so they move from
			// used to free.
			const uint32 used = page->fNbUsed - cached;
			const uint32 freed = page->fNbFreed + cached;
			VUsedFreeCount& smalls = ioStats.fSmallBlocksBySize[page->fBlockSize];
			smalls.fUsed += used;
			smalls.fFree += freed;
			ioStats.fNbSmallBlocks += used + freed;
			ioStats.fNbUsedSmallBlocks += used;
			ioStats.fNbFreeSmallBlocks += freed;
			// A page's free bytes are its freed blocks plus its uncarved tail beyond fFirstUnused.
			ioStats.fFreeMem += static_cast<uint64>(freed) * page->fBlockSize + page->fPageSize - page->fFirstUnused;
		}
		// Each area's uncarved end is free too, and may be the biggest free block.
		uint64 freeEnd = allocation->fUsableSize - allocation->fUsed;
		ioStats.fFreeMem += freeEnd;
		ioStats.fBiggestFreeBlock = std::max(ioStats.fBiggestFreeBlock, freeEnd);
	}
}

} // namespace qirn
