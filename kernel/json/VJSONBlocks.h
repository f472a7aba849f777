#pragma once

#include <cstddef>

namespace qirn {

// Where the member blocks of JSON containers come from: the slab of the
// reading that is sizing a container it fills, while it does, else the
// heap. A block goes back where it came from, so that a parsed container
// that grows afterwards moves its members to the heap.
struct VJSONBlocks {
	static void* Allocate(size_t inSize, size_t inAlign);
	static void Free(void* inBlock, size_t inSize);
};

} // namespace qirn
