#include "json/VJSONParseStore.h"

#include "json/VJSONBlocks.h"

#include "core/VMemToolHooks.h"
#include "core/VString.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace qirn {

// The header at the start of every slab; a piece finds it by masking its
// address, slabs being aligned on their size.
struct alignas(16) VJSONParseStore::Slab {
	// The pieces alive, plus kOpenBias while the reading still carves it:
	// pieces it released meanwhile cannot take the count to zero.
	std::atomic<int64> fLive;
};

namespace {

constexpr int64 kOpenBias = int64(1) << 40;
constexpr size_t kSlabHeader = 16;
constexpr size_t kCachedSlabs = 4;
// What a slab asks of the heap: its alignment, but 16 bytes less than that,
// the room a heap keeps before each block for its header. Asked in full,
// each slab pushes the next one to the following aligned address and leaves
// a gap of nearly a slab between them, whose first and last pages the heap
// writes into: a parsed document held an eighth more memory than its slabs.
constexpr size_t kSlabBytes = VJSONParseStore::kSlabSize - 16;

std::atomic<size_t> sLiveSlabs{0};

// The slabs taken from the system, one bit each by address (slabs being
// aligned on their size): a root of leaves made on demand and never freed,
// each covering 4 GB of addresses in 8 KB. Addresses past 47 bits are not
// used for slabs.
constexpr unsigned kSlabShift = 16;
constexpr unsigned kLeafShift = 16;
constexpr uintptr_t kRootSlots = uintptr_t(1) << (47 - kSlabShift - kLeafShift);
constexpr size_t kLeafWords = (size_t(1) << kLeafShift) / 64;
static_assert(VJSONParseStore::kSlabSize == size_t(1) << kSlabShift);
static_assert(kSlabBytes < VJSONParseStore::kSlabSize);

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
	UnpoisonPiece(inSlab, kSlabBytes);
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
	void* slab = nullptr;
	if (::posix_memalign(&slab, VJSONParseStore::kSlabSize, kSlabBytes) != 0)
		return nullptr;
	if (!MapSlab(slab, true)) {
		std::free(slab);
		return nullptr;
	}
	// Out of bounds until pieces are handed out; the header stays readable.
	PoisonPiece(static_cast<char*>(slab) + kSlabHeader, kSlabBytes - kSlabHeader);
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

void ReleaseStringBuffer(UniChar* inBuffer, VIndex inMaxLength)
{
	VJSONParseStore::ReleasePiece(inBuffer, VJSONParseStore::StringBufferSize(inMaxLength));
}


} // namespace

VJSONParseStore::~VJSONParseStore()
{
	_CloseSlab();
}

void VJSONParseStore::_OpenSlab()
{
	// Set before the first slab, whenever that is (static initialisation
	// included): no string carries a store's count before.
	[[maybe_unused]] static const bool sStoreReleaseSet = (VString::sStoreRelease = &ReleaseStringBuffer, true);
	void* memory = TakeSlab();
	if (memory == nullptr)
		return;
	sLiveSlabs.fetch_add(1, std::memory_order_relaxed);
	static_assert(sizeof(Slab) <= kSlabHeader);
	fSlab = new (memory) Slab{};
	fSlab->fLive.store(kOpenBias, std::memory_order_relaxed);
	fNext = static_cast<char*>(memory) + kSlabHeader;
	fEnd = static_cast<char*>(memory) + kSlabBytes;
	fHandedOut = 0;
}

void VJSONParseStore::_CloseSlab()
{
	Slab* slab = std::exchange(fSlab, nullptr);
	// Nothing more is carved from it, inline or not.
	fNext = nullptr;
	fEnd = nullptr;
	if (slab == nullptr)
		return;
	const int64 settle = fHandedOut - kOpenBias;
	if (slab->fLive.fetch_add(settle, std::memory_order_acq_rel) + settle == 0)
		GiveSlabBack(slab);
}

void* VJSONParseStore::_AllocateInNewSlab(size_t inSize, size_t inAlign)
{
	if (inSize > kLargestPiece || inAlign > 16)
		return nullptr;
	const size_t size = PieceSize(inSize);
	const uintptr_t mask = static_cast<uintptr_t>(inAlign < 8 ? 8 : inAlign) - 1;
	_CloseSlab();
	_OpenSlab();
	if (fSlab == nullptr)
		return nullptr;
	char* piece = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(fNext) + mask) & ~mask);
	fNext = piece + size;
	++fHandedOut;
	UnpoisonPiece(piece, size);
	return piece;
}

UniChar* VJSONParseStore::NewStringBuffer(const UniChar* inUnits, VIndex inLength, int32 inHolders)
{
	if (inLength <= 0)
		return nullptr;
	const size_t countAt = (static_cast<size_t>(inLength) | 1) + 1;
	auto* buffer = static_cast<UniChar*>(Allocate((countAt + 2) * sizeof(UniChar), alignof(std::atomic<int32>)));
	if (buffer == nullptr)
		return nullptr;
	std::memcpy(buffer, inUnits, static_cast<size_t>(inLength) * sizeof(UniChar));
	buffer[inLength] = 0;
	new (buffer + countAt) std::atomic<int32>(VString::kCount_Store + inHolders);
	return buffer;
}

UniChar* VJSONParseStore::BeginStringBuffer(VIndex inMostUnits)
{
	if (inMostUnits <= 0)
		return nullptr;
	return static_cast<UniChar*>(Allocate(StringBufferSize(inMostUnits), alignof(std::atomic<int32>)));
}

void VJSONParseStore::EndStringBuffer(UniChar* ioBuffer, VIndex inMostUnits, VIndex inLength, int32 inHolders)
{
	ioBuffer[inLength] = 0;
	new (ioBuffer + (static_cast<size_t>(inLength) | 1) + 1) std::atomic<int32>(VString::kCount_Store + inHolders);
	char* const begun = reinterpret_cast<char*>(ioBuffer) + PieceSize(StringBufferSize(inMostUnits));
	char* const ended = reinterpret_cast<char*>(ioBuffer) + PieceSize(StringBufferSize(inLength));
	if (begun == fNext && ended < begun) {
		PoisonPiece(ended, static_cast<size_t>(begun - ended));
		fNext = ended;
	}
}

void VJSONParseStore::AddStringCounts(UniChar* inBuffer, VIndex inLength, int32 inCounts)
{
	const size_t countAt = (static_cast<size_t>(inLength) | 1) + 1;
	reinterpret_cast<std::atomic<int32>*>(inBuffer + countAt)->fetch_add(inCounts, std::memory_order_relaxed);
}

void VJSONParseStore::ReleasePiece(void* inPiece, size_t inSize)
{
	Slab* slab = _SlabOf(inPiece);
	// Before the count drops: past it, another thread may free the slab.
	PoisonPiece(inPiece, PieceSize(inSize));
	if (slab->fLive.fetch_sub(1, std::memory_order_acq_rel) == 1)
		GiveSlabBack(slab);
}

void VJSONParseStore::StReleaseBatch::_StartRun(Slab* inSlab)
{
	// The pieces of the run were poisoned as they came: past the count's
	// drop, another thread may free the slab.
	if (fSlab != nullptr && fSlab->fLive.fetch_sub(fCount, std::memory_order_acq_rel) == fCount)
		GiveSlabBack(fSlab);
	fSlab = inSlab;
	fCount = 0;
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

} // namespace qirn
