#include "json/VJSONParseStore.h"

#include "json/VJSONBlockAllocator.h"

#include "core/VMemToolHooks.h"
#include "core/VString.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace qirn {

// The header at the start of every slab; a piece finds it by masking its
// address, slabs being aligned on their size.
struct alignas(16) VJSONParseSlab {
	// The pieces alive, plus kOpenBias while the reading still carves it:
	// pieces it released meanwhile cannot take the count to zero.
	std::atomic<int64> fLive;
	// The region the slab was carved from, or null for a slab of its own.
	VJSONParseRegion* fRegion = nullptr;
};

// A run of slabs mapped at once, aligned on its size, counting its slabs in
// use plus the hold of the reading carving it; unmapped with the last.
// Slabs are never carved twice from it: a region serves one reading.
struct VJSONParseRegion {
	void* fBase = nullptr;
	std::atomic<int64> fLive{1};
};

namespace {

constexpr int64 kOpenBias = int64(1) << 40;
constexpr size_t kSlabHeader = 16;
constexpr size_t kCachedSlabs = 4;

std::atomic<size_t> sLiveSlabs{0};
std::atomic<size_t> sLiveRegions{0};
constexpr size_t kSlabsPerRegion = VJSONParseStore::kRegionSize / VJSONParseStore::kSlabSize;

// The slabs taken from the system, one bit each by address (slabs being
// aligned on their size): a root of leaves made on demand and never freed,
// each covering 4 GB of addresses in 8 KB. Addresses past 47 bits are not
// used for slabs.
constexpr unsigned kSlabShift = 16;
constexpr unsigned kLeafShift = 16;
constexpr uintptr_t kRootSlots = uintptr_t(1) << (47 - kSlabShift - kLeafShift);
constexpr size_t kLeafWords = (size_t(1) << kLeafShift) / 64;
static_assert(VJSONParseStore::kSlabSize == size_t(1) << kSlabShift);

std::atomic<std::atomic<uint64>*> sSlabMap[kRootSlots];

std::atomic<uint64>* SlabMapLeaf(uintptr_t inIndex, bool inMake)
{
	std::atomic<std::atomic<uint64>*>& root = sSlabMap[inIndex >> kLeafShift];
	std::atomic<uint64>* leaf = root.load(std::memory_order_acquire);
	if (leaf != nullptr || !inMake)
		return leaf;
	auto* made = new (std::nothrow) std::atomic<uint64>[kLeafWords]();
	if (made == nullptr)
		return nullptr;
	if (!root.compare_exchange_strong(leaf, made, std::memory_order_acq_rel)) {
		delete[] made;
		return leaf;
	}
	return made;
}

std::atomic<uint64>* SlabMapWord(std::atomic<uint64>* inLeaf, uintptr_t inIndex)
{
	return &inLeaf[(inIndex & ((uintptr_t(1) << kLeafShift) - 1)) >> 6];
}

// Adds or removes a slab; false when its address cannot be mapped.
bool MapSlab(void* inSlab, bool inIn)
{
	const uintptr_t index = reinterpret_cast<uintptr_t>(inSlab) >> kSlabShift;
	if ((index >> kLeafShift) >= kRootSlots)
		return false;
	std::atomic<uint64>* leaf = SlabMapLeaf(index, inIn);
	if (leaf == nullptr)
		return false;
	const uint64 bit = uint64(1) << (index & 63);
	if (inIn)
		SlabMapWord(leaf, index)->fetch_or(bit, std::memory_order_relaxed);
	else
		SlabMapWord(leaf, index)->fetch_and(~bit, std::memory_order_relaxed);
	return true;
}

thread_local VJSONParseStore* tBlockStore = nullptr;

size_t PieceSize(size_t inSize)
{
	return (inSize + 7) & ~size_t(7);
}

void PoisonPiece(void* inPiece, size_t inSize)
{
	if (__asan_poison_memory_region != nullptr)
		__asan_poison_memory_region(inPiece, inSize);
}

void UnpoisonPiece(void* inPiece, size_t inSize)
{
	if (__asan_unpoison_memory_region != nullptr)
		__asan_unpoison_memory_region(inPiece, inSize);
}

void FreeToSystem(void* inSlab)
{
	MapSlab(inSlab, false);
	UnpoisonPiece(inSlab, VJSONParseStore::kSlabSize);
	std::free(inSlab);
}

// A few emptied slabs kept by each thread, so that small documents read one
// after the other reuse their memory instead of asking the system each time.
// Once the thread's cache is gone (the thread ending), slabs go straight back.
thread_local bool tCacheGone = false;

struct SlabCache {
	void* fSlabs[kCachedSlabs];
	size_t fCount = 0;

	~SlabCache()
	{
		tCacheGone = true;
		while (fCount > 0)
			FreeToSystem(fSlabs[--fCount]);
	}
};

thread_local SlabCache tCache;

void* TakeSlab()
{
	if (!tCacheGone && tCache.fCount > 0)
		return tCache.fSlabs[--tCache.fCount];
	void* slab = std::aligned_alloc(VJSONParseStore::kSlabSize, VJSONParseStore::kSlabSize);
	if (slab == nullptr)
		return nullptr;
	if (!MapSlab(slab, true)) {
		std::free(slab);
		return nullptr;
	}
	// Out of bounds until pieces are handed out; the header stays readable.
	PoisonPiece(static_cast<char*>(slab) + kSlabHeader, VJSONParseStore::kSlabSize - kSlabHeader);
	return slab;
}

// A region aligned on its size: mapped twice as large, the ends trimmed off.
// The kernel is asked for huge pages where it grants them on request.
VJSONParseRegion* MapRegion()
{
	constexpr size_t size = VJSONParseStore::kRegionSize;
	void* mapped = ::mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (mapped == MAP_FAILED)
		return nullptr;
	const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
	const uintptr_t base = (start + size - 1) & ~(uintptr_t(size) - 1);
	if (base > start)
		::munmap(mapped, base - start);
	if (base + size < start + 2 * size)
		::munmap(reinterpret_cast<void*>(base + size), start + 2 * size - (base + size));
	void* memory = reinterpret_cast<void*>(base);
	::madvise(memory, size, MADV_HUGEPAGE);
	auto* region = new (std::nothrow) VJSONParseRegion{memory};
	if (region == nullptr) {
		::munmap(memory, size);
		return nullptr;
	}
	sLiveRegions.fetch_add(1, std::memory_order_relaxed);
	return region;
}

// Drops a slab's or the carving reading's hold; the last unmaps the region.
void ReleaseRegion(VJSONParseRegion* inRegion)
{
	if (inRegion->fLive.fetch_sub(1, std::memory_order_acq_rel) != 1)
		return;
	// Cleared so that whatever is mapped there next starts unpoisoned.
	UnpoisonPiece(inRegion->fBase, VJSONParseStore::kRegionSize);
	::munmap(inRegion->fBase, VJSONParseStore::kRegionSize);
	delete inRegion;
	sLiveRegions.fetch_sub(1, std::memory_order_relaxed);
}

void GiveSlabBack(void* inSlab)
{
	sLiveSlabs.fetch_sub(1, std::memory_order_relaxed);
	if (VJSONParseRegion* region = static_cast<VJSONParseSlab*>(inSlab)->fRegion; region != nullptr) {
		MapSlab(inSlab, false);
		ReleaseRegion(region);
		return;
	}
	if (!tCacheGone && tCache.fCount < kCachedSlabs) {
		tCache.fSlabs[tCache.fCount++] = inSlab;
		return;
	}
	FreeToSystem(inSlab);
}

void ReleaseStringBuffer(UniChar* inBuffer, VIndex inMaxLength)
{
	VJSONParseStore::ReleasePiece(inBuffer, ((static_cast<size_t>(inMaxLength) | 1) + 3) * sizeof(UniChar));
}


} // namespace

VJSONParseStore::~VJSONParseStore()
{
	_CloseSlab();
	_LeaveRegion();
}

void VJSONParseStore::_LeaveRegion()
{
	if (VJSONParseRegion* region = std::exchange(fRegion, nullptr); region != nullptr)
		ReleaseRegion(region);
}

void* VJSONParseStore::_TakeRegionSlab()
{
	if (fRegion == nullptr || fRegionNext == kSlabsPerRegion) {
		_LeaveRegion();
		fRegion = MapRegion();
		fRegionNext = 0;
		if (fRegion == nullptr)
			return nullptr;
	}
	void* slab = static_cast<char*>(fRegion->fBase) + fRegionNext++ * kSlabSize;
	if (!MapSlab(slab, true)) {
		// Addresses past the map's reach: the rest of the region is no use.
		fRegionNext = kSlabsPerRegion;
		return nullptr;
	}
	fRegion->fLive.fetch_add(1, std::memory_order_relaxed);
	PoisonPiece(static_cast<char*>(slab) + kSlabHeader, kSlabSize - kSlabHeader);
	return slab;
}

void VJSONParseStore::_OpenSlab()
{
	// Set before the first slab, whenever that is (static initialisation
	// included): no string carries a store's count before.
	[[maybe_unused]] static const bool sStoreReleaseSet = (VString::sStoreRelease = &ReleaseStringBuffer, true);
	void* memory = ++fSlabsOpened > kSlabsBeforeRegions ? _TakeRegionSlab() : nullptr;
	VJSONParseRegion* region = memory != nullptr ? fRegion : nullptr;
	if (memory == nullptr)
		memory = TakeSlab();
	if (memory == nullptr)
		return;
	sLiveSlabs.fetch_add(1, std::memory_order_relaxed);
	static_assert(sizeof(VJSONParseSlab) <= kSlabHeader);
	fSlab = new (memory) VJSONParseSlab{};
	fSlab->fRegion = region;
	fSlab->fLive.store(kOpenBias, std::memory_order_relaxed);
	fNext = static_cast<char*>(memory) + kSlabHeader;
	fEnd = static_cast<char*>(memory) + kSlabSize;
	fHandedOut = 0;
}

void VJSONParseStore::_CloseSlab()
{
	VJSONParseSlab* slab = std::exchange(fSlab, nullptr);
	if (slab == nullptr)
		return;
	const int64 settle = fHandedOut - kOpenBias;
	if (slab->fLive.fetch_add(settle, std::memory_order_acq_rel) + settle == 0)
		GiveSlabBack(slab);
}

void* VJSONParseStore::Allocate(size_t inSize, size_t inAlign)
{
	if (inSize > kLargestPiece || inAlign > 16)
		return nullptr;
	const size_t size = PieceSize(inSize);
	const uintptr_t mask = static_cast<uintptr_t>(inAlign < 8 ? 8 : inAlign) - 1;
	char* piece = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(fNext) + mask) & ~mask);
	if (fSlab == nullptr || piece + size > fEnd) {
		_CloseSlab();
		_OpenSlab();
		if (fSlab == nullptr)
			return nullptr;
		piece = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(fNext) + mask) & ~mask);
	}
	fNext = piece + size;
	++fHandedOut;
	UnpoisonPiece(piece, size);
	return piece;
}

UniChar* VJSONParseStore::NewStringBuffer(const UniChar* inUnits, VIndex inLength)
{
	if (inLength <= 0)
		return nullptr;
	const size_t countAt = (static_cast<size_t>(inLength) | 1) + 1;
	auto* buffer = static_cast<UniChar*>(Allocate((countAt + 2) * sizeof(UniChar), alignof(std::atomic<int32>)));
	if (buffer == nullptr)
		return nullptr;
	std::memcpy(buffer, inUnits, static_cast<size_t>(inLength) * sizeof(UniChar));
	buffer[inLength] = 0;
	new (buffer + countAt) std::atomic<int32>(VString::kCount_Store);
	return buffer;
}

void VJSONParseStore::ReleasePiece(void* inPiece, size_t inSize)
{
	auto* slab = reinterpret_cast<VJSONParseSlab*>(reinterpret_cast<uintptr_t>(inPiece) & ~(uintptr_t(kSlabSize) - 1));
	// Before the count drops: past it, another thread may free the slab.
	PoisonPiece(inPiece, PieceSize(inSize));
	if (slab->fLive.fetch_sub(1, std::memory_order_acq_rel) == 1)
		GiveSlabBack(slab);
}

bool VJSONParseStore::IsInSlab(const void* inBlock)
{
	const uintptr_t index = reinterpret_cast<uintptr_t>(inBlock) >> kSlabShift;
	if ((index >> kLeafShift) >= kRootSlots)
		return false;
	std::atomic<uint64>* leaf = sSlabMap[index >> kLeafShift].load(std::memory_order_acquire);
	return leaf != nullptr &&
		   (SlabMapWord(leaf, index)->load(std::memory_order_relaxed) & (uint64(1) << (index & 63))) != 0;
}

VJSONParseStore::StBlocksFrom::StBlocksFrom(VJSONParseStore& inStore) : fPrevious(std::exchange(tBlockStore, &inStore))
{
}

VJSONParseStore::StBlocksFrom::~StBlocksFrom()
{
	tBlockStore = fPrevious;
}

void* VJSONBlocks::Allocate(size_t inSize, size_t inAlign)
{
	if (tBlockStore != nullptr) {
		if (void* piece = tBlockStore->Allocate(inSize, inAlign); piece != nullptr)
			return piece;
	}
	return ::operator new(inSize);
}

void VJSONBlocks::Free(void* inBlock, size_t inSize)
{
	if (VJSONParseStore::IsInSlab(inBlock))
		VJSONParseStore::ReleasePiece(inBlock, inSize);
	else
		::operator delete(inBlock);
}

size_t VJSONParseStore::GetLiveSlabCount()
{
	return sLiveSlabs.load(std::memory_order_relaxed);
}

size_t VJSONParseStore::GetLiveRegionCount()
{
	return sLiveRegions.load(std::memory_order_relaxed);
}

} // namespace qirn
