#include "bags_xml/VBagSlabs.h"

#include "core/VMemToolHooks.h"

#include <atomic>
#include <cstdlib>
#include <utility>

namespace qirn {

// The header at the start of every slab.
struct alignas(16) VBagSlabs::Slab {
	// The pieces alive, plus kOpenBias while a loading still carves it:
	// pieces released meanwhile cannot take the count to zero.
	std::atomic<int64_t> fLive;
};

// Named apart: the kernel's sources are compiled several in one unit.
namespace {
namespace bagslabs {

constexpr int64_t kOpenBias = int64_t(1) << 40;
constexpr size_t kSlabHeader = 16;
constexpr size_t kCachedSlabs = 4;

std::atomic<size_t> sLiveSlabs{0};

// The slabs taken from the system, one bit each by address: a root of
// leaves made on demand and never freed, each covering 4 GB of addresses in
// 8 KB. Addresses past 47 bits are not used for slabs.
constexpr unsigned kSlabShift = 15;
constexpr unsigned kLeafShift = 16;
constexpr uintptr_t kRootSlots = uintptr_t(1) << (47 - kSlabShift - kLeafShift);
constexpr size_t kLeafWords = (size_t(1) << kLeafShift) / 64;
static_assert(VBagSlabs::kSlabSize == size_t(1) << kSlabShift);

std::atomic<std::atomic<uint64_t>*> sSlabMap[kRootSlots];

std::atomic<uint64_t>* MapLeaf(uintptr_t inIndex, bool inMake)
{
	std::atomic<std::atomic<uint64_t>*>& root = sSlabMap[inIndex >> kLeafShift];
	std::atomic<uint64_t>* leaf = root.load(std::memory_order_acquire);
	if (leaf != nullptr || !inMake)
		return leaf;
	auto* made = new (std::nothrow) std::atomic<uint64_t>[kLeafWords]();
	if (made == nullptr)
		return nullptr;
	if (!root.compare_exchange_strong(leaf, made, std::memory_order_acq_rel)) {
		delete[] made;
		return leaf;
	}
	return made;
}

std::atomic<uint64_t>& MapWord(std::atomic<uint64_t>* inLeaf, uintptr_t inIndex)
{
	return inLeaf[(inIndex & ((uintptr_t(1) << kLeafShift) - 1)) >> 6];
}

// Adds or removes a slab; false when its address cannot be mapped.
bool MapSlab(void* inSlab, bool inIn)
{
	const uintptr_t index = reinterpret_cast<uintptr_t>(inSlab) >> kSlabShift;
	if ((index >> kLeafShift) >= kRootSlots)
		return false;
	std::atomic<uint64_t>* leaf = MapLeaf(index, inIn);
	if (leaf == nullptr)
		return false;
	const uint64_t bit = uint64_t(1) << (index & 63);
	if (inIn)
		MapWord(leaf, index).fetch_or(bit, std::memory_order_relaxed);
	else
		MapWord(leaf, index).fetch_and(~bit, std::memory_order_relaxed);
	return true;
}

size_t PieceSize(size_t inSize)
{
	return (inSize + 7) & ~size_t(7);
}

void Poison(void* inPiece, size_t inSize)
{
	if (__asan_poison_memory_region != nullptr)
		__asan_poison_memory_region(inPiece, inSize);
}

void Unpoison(void* inPiece, size_t inSize)
{
	if (__asan_unpoison_memory_region != nullptr)
		__asan_unpoison_memory_region(inPiece, inSize);
}

void FreeToSystem(void* inSlab)
{
	MapSlab(inSlab, false);
	Unpoison(inSlab, VBagSlabs::kSlabSize);
	std::free(inSlab);
}

// A few emptied slabs kept by each thread, so that documents loaded one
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
	void* slab = std::aligned_alloc(VBagSlabs::kSlabSize, VBagSlabs::kSlabSize);
	if (slab == nullptr)
		return nullptr;
	if (!MapSlab(slab, true)) {
		std::free(slab);
		return nullptr;
	}
	// Out of bounds until pieces are handed out; the header stays readable.
	Poison(static_cast<char*>(slab) + kSlabHeader, VBagSlabs::kSlabSize - kSlabHeader);
	return slab;
}

void GiveSlabBack(void* inSlab)
{
	sLiveSlabs.fetch_sub(1, std::memory_order_relaxed);
	if (!tCacheGone && tCache.fCount < kCachedSlabs) {
		tCache.fSlabs[tCache.fCount++] = inSlab;
		return;
	}
	FreeToSystem(inSlab);
}

thread_local VBagSlabs* tPieceStore = nullptr;

} // namespace bagslabs
} // namespace

VBagSlabs::~VBagSlabs()
{
	_CloseSlab();
}

void VBagSlabs::_OpenSlab()
{
	void* memory = bagslabs::TakeSlab();
	if (memory == nullptr)
		return;
	bagslabs::sLiveSlabs.fetch_add(1, std::memory_order_relaxed);
	static_assert(sizeof(Slab) <= bagslabs::kSlabHeader);
	fSlab = new (memory) Slab{};
	fSlab->fLive.store(bagslabs::kOpenBias, std::memory_order_relaxed);
	fNext = static_cast<char*>(memory) + bagslabs::kSlabHeader;
	fEnd = static_cast<char*>(memory) + kSlabSize;
	fHandedOut = 0;
}

void VBagSlabs::_CloseSlab()
{
	Slab* slab = std::exchange(fSlab, nullptr);
	if (slab == nullptr)
		return;
	const int64_t settle = fHandedOut - bagslabs::kOpenBias;
	if (slab->fLive.fetch_add(settle, std::memory_order_acq_rel) + settle == 0)
		bagslabs::GiveSlabBack(slab);
}

void* VBagSlabs::Allocate(size_t inSize)
{
	if (inSize > kLargestPiece)
		return nullptr;
	const size_t size = bagslabs::PieceSize(inSize);
	if (fSlab == nullptr || size > static_cast<size_t>(fEnd - fNext)) {
		_CloseSlab();
		_OpenSlab();
		if (fSlab == nullptr)
			return nullptr;
	}
	char* piece = fNext;
	fNext = piece + size;
	++fHandedOut;
	bagslabs::Unpoison(piece, size);
	return piece;
}

void VBagSlabs::ReleasePiece(void* inPiece, size_t inSize)
{
	auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(inPiece) & ~(uintptr_t(kSlabSize) - 1));
	// Before the count drops: past it, another thread may free the slab.
	bagslabs::Poison(inPiece, bagslabs::PieceSize(inSize));
	if (slab->fLive.fetch_sub(1, std::memory_order_acq_rel) == 1)
		bagslabs::GiveSlabBack(slab);
}

bool VBagSlabs::IsInSlab(const void* inBlock)
{
	const uintptr_t index = reinterpret_cast<uintptr_t>(inBlock) >> bagslabs::kSlabShift;
	if ((index >> bagslabs::kLeafShift) >= bagslabs::kRootSlots)
		return false;
	std::atomic<uint64_t>* leaf = bagslabs::sSlabMap[index >> bagslabs::kLeafShift].load(std::memory_order_acquire);
	return leaf != nullptr &&
		   (bagslabs::MapWord(leaf, index).load(std::memory_order_relaxed) & (uint64_t(1) << (index & 63))) != 0;
}

size_t VBagSlabs::GetLiveSlabCount()
{
	return bagslabs::sLiveSlabs.load(std::memory_order_relaxed);
}

void* VBagSlabs::New(size_t inSize)
{
	if (bagslabs::tPieceStore != nullptr) {
		if (void* piece = bagslabs::tPieceStore->Allocate(inSize); piece != nullptr)
			return piece;
	}
	return ::operator new(inSize);
}

void* VBagSlabs::NewNoThrow(size_t inSize) noexcept
{
	if (bagslabs::tPieceStore != nullptr) {
		if (void* piece = bagslabs::tPieceStore->Allocate(inSize); piece != nullptr)
			return piece;
	}
	return ::operator new(inSize, std::nothrow);
}

void VBagSlabs::Delete(void* inBlock, size_t inSize) noexcept
{
	if (inBlock == nullptr)
		return;
	if (IsInSlab(inBlock))
		ReleasePiece(inBlock, inSize);
	else
		::operator delete(inBlock);
}

VBagSlabs::StPiecesFrom::StPiecesFrom(VBagSlabs& inStore) : fPrevious(std::exchange(bagslabs::tPieceStore, &inStore)) {}

VBagSlabs::StPiecesFrom::~StPiecesFrom()
{
	bagslabs::tPieceStore = fPrevious;
}

} // namespace qirn
