#pragma once

#include <cstddef>

namespace qirn {

// The memory of messages. A message is made by one task and most often
// destroyed by another, once per post: blocks of one size are recycled
// through a small cache per thread, which passes them on in batches through
// a shared depot of bounded size. Larger requests, and whatever the depot
// has no room for, go to the global allocator.
namespace MessageBlocks {

// The size of a recycled block: the kernel's own messages fit.
constexpr size_t kBlockSize = 128;
// A thread takes or gives this many blocks at a time from or to the depot,
// and keeps at most twice as many.
constexpr int kBatch = 32;
// What the depot keeps for every thread: 512 KB of blocks at most.
constexpr int kDepotCapacity = 128 * kBatch;

void* Allocate(size_t inSize);
// inSize is the one given to Allocate.
void Free(void* inBlock, size_t inSize);

// The blocks the calling thread's cache and the depot hold now.
size_t _CountCachedBlocks();
size_t _CountDepotBlocks();

} // namespace MessageBlocks

} // namespace qirn
