#include "core/VMemThreadCache.h"

#include "core/VCppMemMgr.h"
#include "core/VMemCppImpl.h"
#include "core/VMemToolHooks.h"
#include "core/VPageAllocationImpl.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <new>
#include <pthread.h>

namespace qirn {

namespace {

constexpr size_t kHeader = VPageAllocationImpl::kBlockHeaderSize;
static_assert(VCppMemMgr::kCachedLimit == VMemThreadImpl::kSmallLimit - kHeader);

// The block size of a size class (its largest request with the header).
constexpr size_t ClassBlockSize(int32 inClass)
{
	if (inClass <= 64)
		return static_cast<size_t>(inClass) * 16;
	if (inClass <= 113)
		return static_cast<size_t>(inClass - 49) * 64;
	return static_cast<size_t>(inClass - 98) * 256;
}

// Up to 32 KiB of one class, and from 4 to 64 blocks.
constexpr std::array<int32, VMemThreadImpl::kClassCount> kClassLimits = [] {
	std::array<int32, VMemThreadImpl::kClassCount> limits{};
	for (int32 c = 1; c < VMemThreadImpl::kClassCount; ++c)
		limits[static_cast<size_t>(c)] = static_cast<int32>(std::clamp<size_t>(32768 / ClassBlockSize(c), 4, 64));
	return limits;
}();

// A thread's cache is found through a pointer of its own: the cache itself
// is made on the thread's first request.
thread_local VMemThreadCache* tCache = nullptr;

// Every cache, so that a manager going away can detach the caches bound to
// it; taken before any pool's lock.
std::mutex sCachesLock;
VMemThreadCache* sCaches = nullptr;

pthread_key_t sThreadEndKey;
pthread_once_t sThreadEndKeyOnce = PTHREAD_ONCE_INIT;
bool sThreadEndKeyMade = false;

} // namespace

// What a thread finds once its cache has been flushed at its end, bound to
// no manager: blocks it frees later go straight back to their pools.
constinit VMemThreadCache VMemThreadCache::sRetired;

int32 VMemThreadCache::ClassLimit(int32 inClass)
{
	return kClassLimits[static_cast<size_t>(inClass)];
}

VMemThreadCache* VMemThreadCache::Of(VCppMemMgr* inManager, bool inBind)
{
	VMemThreadCache* cache = tCache;
	if (cache != nullptr && cache->fManager.load(std::memory_order_relaxed) == inManager) [[likely]]
		return cache;
	if (!inBind || cache == &sRetired)
		return nullptr;
	if (cache == nullptr && (cache = _Create()) == nullptr)
		return nullptr;
	std::lock_guard lock(sCachesLock);
	if (cache->fManager.load(std::memory_order_relaxed) != nullptr)
		return nullptr; // it serves another manager
	cache->fManager.store(inManager, std::memory_order_relaxed);
	return cache;
}

VMemThreadCache* VMemThreadCache::_Create()
{
	pthread_once(&sThreadEndKeyOnce, [] { sThreadEndKeyMade = pthread_key_create(&sThreadEndKey, &_ThreadEnds) == 0; });
	if (!sThreadEndKeyMade)
		return nullptr; // without it the cache could not be flushed
	// From the C allocator: the manager may be the one asking.
	void* memory = std::calloc(1, sizeof(VMemThreadCache));
	if (memory == nullptr)
		return nullptr;
	auto* cache = new (memory) VMemThreadCache;
	if (pthread_setspecific(sThreadEndKey, cache) != 0) {
		cache->~VMemThreadCache();
		std::free(memory);
		return nullptr;
	}
	{
		std::lock_guard lock(sCachesLock);
		cache->fNext = sCaches;
		if (sCaches != nullptr)
			sCaches->fPrevious = cache;
		sCaches = cache;
	}
	tCache = cache;
	return cache;
}

void VMemThreadCache::_ThreadEnds(void* inCache)
{
	auto* cache = static_cast<VMemThreadCache*>(inCache);
	{
		// Under the list's lock the bound manager cannot go away meanwhile.
		std::lock_guard lock(sCachesLock);
		if (cache->fManager.load(std::memory_order_relaxed) != nullptr)
			cache->Flush();
		if (cache->fPrevious != nullptr)
			cache->fPrevious->fNext = cache->fNext;
		else
			sCaches = cache->fNext;
		if (cache->fNext != nullptr)
			cache->fNext->fPrevious = cache->fPrevious;
	}
	tCache = &sRetired;
	cache->~VMemThreadCache();
	std::free(cache);
}

void VMemThreadCache::DetachAll(VCppMemMgr* inManager)
{
	std::lock_guard lock(sCachesLock);
	for (VMemThreadCache* cache = sCaches; cache != nullptr; cache = cache->fNext) {
		if (cache->fManager.load(std::memory_order_relaxed) != inManager)
			continue;
		cache->_Forget();
		cache->fManager.store(nullptr, std::memory_order_relaxed);
	}
}

void VMemThreadCache::_Forget()
{
	for (Bin& bin : fBins)
		bin = Bin();
	fBytes = 0;
}

void* VMemThreadCache::Malloc(size_t inSize, bool inFlag, int32 inTag)
{
	const size_t withHeader = inSize + kHeader;
	const int32 sizeClass = VMemThreadImpl::SizeClass(withHeader);
	const size_t blockSize = ClassBlockSize(sizeClass);
	Bin& bin = fBins[sizeClass];
	if (bin.fFirst == nullptr) {
		// Half the class's bound at once, under one lock of the thread's own
		// pool; another pool, or the purge, is the manager's business.
		VCppMemMgr& manager = *fManager.load(std::memory_order_relaxed);
		const int32 home = manager._HomePool();
		int32 taken = 0;
		{
			std::lock_guard lock(manager.fPoolLocks[home].fMutex);
			taken = static_cast<VMemCppImpl*>(manager.fPools[static_cast<size_t>(home)])
						->TakeCachedBlocks(withHeader, std::max(1, ClassLimit(sizeClass) / 2), bin.fFirst);
		}
		if (taken == 0)
			return nullptr;
		bin.fCount += taken;
		fBytes += static_cast<size_t>(taken) * blockSize;
	}
	void* header = bin.fFirst;
	bin.fFirst = VPageAllocationImpl::NextFreed(header);
	--bin.fCount;
	fBytes -= blockSize;
	VPageAllocationImpl::Reissue(header, inFlag, inTag);
	void* block = static_cast<char*>(header) + kHeader;
	memtools::BlockHandedOut(block, blockSize - kHeader);
	return block;
}

bool VMemThreadCache::Free(void* inBlock)
{
	void* header = VPageAllocationImpl::SmallBlockHeader(inBlock);
	if (header == nullptr)
		return false;
	// Set when the page was made, before the block could reach this thread.
	const VPageAllocationImpl* page = VPageAllocationImpl::PageOf(header);
	// A block of another manager's pools is left to the pool that owns it.
	if (page->fOwner->GetOwner()->GetManager() != fManager.load(std::memory_order_relaxed))
		return false;
	const size_t blockSize = page->fBlockSize;
	const int32 sizeClass = VMemThreadImpl::SizeClass(blockSize);
	memtools::BlockGivenBack(inBlock, blockSize - kHeader);
	VPageAllocationImpl::MarkCached(header);
	Bin& bin = fBins[sizeClass];
	VPageAllocationImpl::SetNextFreed(header, bin.fFirst);
	bin.fFirst = header;
	++bin.fCount;
	fBytes += blockSize;
	if (bin.fCount > ClassLimit(sizeClass)) {
		_GiveBack(bin, bin.fCount / 2);
	} else if (fBytes > kByteLimit) {
		// Halving every class keeps the hot ones stocked.
		for (Bin& each : fBins)
			_GiveBack(each, (each.fCount + 1) / 2);
	}
	return true;
}

void VMemThreadCache::Flush()
{
	for (Bin& bin : fBins)
		_GiveBack(bin, bin.fCount);
}

void VMemThreadCache::_GiveBack(Bin& ioBin, int32 inCount)
{
	VCppMemMgr& manager = *fManager.load(std::memory_order_relaxed);
	int32 left = inCount;
	while (left > 0 && ioBin.fFirst != nullptr) {
		// A run of blocks of one pool goes back under one lock.
		const int32 owner = VMemCppImpl::PoolNumberOfSmall(ioBin.fFirst);
		auto* pool = static_cast<VMemCppImpl*>(manager.fPools[static_cast<size_t>(owner)]);
		std::lock_guard lock(manager.fPoolLocks[owner].fMutex);
		do {
			void* header = ioBin.fFirst;
			ioBin.fFirst = VPageAllocationImpl::NextFreed(header);
			--ioBin.fCount;
			--left;
			fBytes -= VPageAllocationImpl::PageOf(header)->fBlockSize;
			pool->FreeCachedBlock(header);
		} while (left > 0 && ioBin.fFirst != nullptr && VMemCppImpl::PoolNumberOfSmall(ioBin.fFirst) == owner);
	}
}

int32 VMemThreadCache::CountBlocks() const
{
	int32 count = 0;
	for (const Bin& bin : fBins)
		count += bin.fCount;
	return count;
}

} // namespace qirn
