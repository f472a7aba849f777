#include "runtime/MessageBlocks.h"

#include <cstring>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A recycled block is as forbidden as a freed one until it is handed out
// again: a message used after its release is still reported.
// The room past the size asked for is forbidden as well.
#define QIRN_BLOCK_FREED(block) ASAN_POISON_MEMORY_REGION(block, kBlockSize)
#define QIRN_BLOCK_IN_USE(block) ASAN_UNPOISON_MEMORY_REGION(block, kBlockSize)
#define QIRN_BLOCK_HANDED_OUT(block, size) \
	ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + (size), kBlockSize - (size))
#else
#define QIRN_BLOCK_FREED(block) ((void)(block))
#define QIRN_BLOCK_IN_USE(block) ((void)(block))
#define QIRN_BLOCK_HANDED_OUT(block, size) ((void)(block), (void)(size))
#endif

namespace qirn {
namespace MessageBlocks {

namespace {

constexpr int kCacheCapacity = 2 * kBatch;

void* NewBlock()
{
	return ::operator new(kBlockSize);
}

void DeleteBlock(void* inBlock)
{
	QIRN_BLOCK_IN_USE(inBlock);
	::operator delete(inBlock);
}

class Depot {
public:
	// Fills outBlocks with a batch; false when there is none.
	bool TakeBatch(void** outBlocks)
	{
		std::lock_guard<std::mutex> lock(fMutex);
		if (fCount < kBatch)
			return false;
		fCount -= kBatch;
		std::memcpy(outBlocks, fBlocks + fCount, kBatch * sizeof(void*));
		return true;
	}

	// Keeps what it has room for and frees the rest.
	void Give(void* const* inBlocks, int inCount)
	{
		int kept = 0;
		{
			std::lock_guard<std::mutex> lock(fMutex);
			kept = inCount < kDepotCapacity - fCount ? inCount : kDepotCapacity - fCount;
			std::memcpy(fBlocks + fCount, inBlocks, static_cast<size_t>(kept) * sizeof(void*));
			fCount += kept;
		}
		for (int b = kept; b < inCount; ++b)
			DeleteBlock(inBlocks[b]);
	}

	size_t Count()
	{
		std::lock_guard<std::mutex> lock(fMutex);
		return static_cast<size_t>(fCount);
	}

private:
	std::mutex fMutex;
	int fCount = 0;
	void* fBlocks[kDepotCapacity];
};

// Never destroyed: messages are released until the very end of the process.
Depot& GetDepot()
{
	static Depot* sDepot = new Depot;
	return *sDepot;
}

struct Cache {
	~Cache();

	int fCount = 0;
	void* fBlocks[kCacheCapacity];
};

thread_local Cache tCache;
// Set once the thread's cache is gone: what the thread's last destructors
// release goes straight to the depot.
thread_local bool tCacheGone = false;

Cache::~Cache()
{
	tCacheGone = true;
	GetDepot().Give(fBlocks, fCount);
	fCount = 0;
}

} // namespace

void* Allocate(size_t inSize)
{
	if (inSize > kBlockSize)
		return ::operator new(inSize);
	void* block = nullptr;
	if (!tCacheGone) {
		Cache& cache = tCache;
		if (cache.fCount == 0 && GetDepot().TakeBatch(cache.fBlocks))
			cache.fCount = kBatch;
		if (cache.fCount > 0)
			block = cache.fBlocks[--cache.fCount];
	}
	if (block == nullptr)
		block = NewBlock();
	QIRN_BLOCK_IN_USE(block);
	QIRN_BLOCK_HANDED_OUT(block, inSize);
	return block;
}

void Free(void* inBlock, size_t inSize)
{
	if (inBlock == nullptr)
		return;
	if (inSize > kBlockSize) {
		::operator delete(inBlock);
		return;
	}
	QIRN_BLOCK_FREED(inBlock);
	if (tCacheGone) {
		GetDepot().Give(&inBlock, 1);
		return;
	}
	Cache& cache = tCache;
	if (cache.fCount == kCacheCapacity) {
		// The older half goes: the blocks last freed are the warmest.
		GetDepot().Give(cache.fBlocks, kBatch);
		std::memmove(cache.fBlocks, cache.fBlocks + kBatch, kBatch * sizeof(void*));
		cache.fCount -= kBatch;
	}
	cache.fBlocks[cache.fCount++] = inBlock;
}

size_t _CountCachedBlocks()
{
	return tCacheGone ? 0 : static_cast<size_t>(tCache.fCount);
}

size_t _CountDepotBlocks()
{
	return GetDepot().Count();
}

} // namespace MessageBlocks
} // namespace qirn
