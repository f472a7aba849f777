#pragma once

#include "core/VKernelTypes.h"
#include "core/VMemThreadImpl.h"

#include <atomic>

namespace qirn {

class VCppMemMgr;

// A thread's stock of freed small blocks, by size class, in front of the
// pools of one memory manager: a block freed on this thread is kept here and
// handed out again without any lock. The stock is bounded per class and in
// all; past the bound, and when the thread ends, blocks go back to the pools
// that own them, a batch under each pool's lock. A block may be freed on any
// thread: it joins that thread's stock, and returns to its own pool from
// there.
//
// A kept block is still taken in its page; its header carries kCachedTag,
// so that statistics count it as free.
class VMemThreadCache {
public:
	// The calling thread's cache for this manager, bound on the first call
	// when inBind asks for it; null when the thread's cache serves another
	// manager or the thread is ending.
	static VMemThreadCache* Of(VCppMemMgr* inManager, bool inBind = true);

	// A block of inSize bytes (below VMemThreadImpl's small limit, less the
	// header) from the stock, topped up from the manager when its class is
	// empty; null when the manager gives none.
	void* Malloc(size_t inSize, bool inFlag, int32 inTag);
	// Keeps a small block; false for a big one, which the caller frees.
	bool Free(void* inBlock);
	// Gives every kept block back to its pool.
	void Flush();

	// The manager is going away: every cache bound to it forgets its blocks
	// (their areas go with the manager) and may be bound again.
	static void DetachAll(VCppMemMgr* inManager);

	// Kept blocks and bytes, for the tests.
	int32 CountBlocks() const;
	size_t GetBytes() const { return fBytes; }

	// Bounds: blocks of one class, and bytes in all.
	static int32 ClassLimit(int32 inClass);
	static constexpr size_t kByteLimit = 1024 * 1024;

private:
	struct Bin {
		void* fFirst = nullptr; // a block's header; the next one is in its data
		int32 fCount = 0;
	};

	constexpr VMemThreadCache() = default;

	static VMemThreadCache sRetired;

	static VMemThreadCache* _Create();
	static void _ThreadEnds(void* inCache);
	void _GiveBack(Bin& ioBin, int32 inCount);
	void _Forget();

	std::atomic<VCppMemMgr*> fManager{nullptr};
	size_t fBytes = 0;
	VMemThreadCache* fNext = nullptr;
	VMemThreadCache* fPrevious = nullptr;
	Bin fBins[VMemThreadImpl::kClassCount];
};

} // namespace qirn
