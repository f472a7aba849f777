#pragma once

#include "core/VCompactVector.h"
#include "json/VJSONBlocks.h"

namespace qirn {

// The members of a JSON container: a vector in 16 bytes (the block and two
// 32-bit counts) rather than a std::vector's 24, as a parsed document holds
// a million containers. The block comes from VJSONBlocks: a reading's slab
// while it sizes the container, else the heap.
template <class T>
using VJSONBlockVector = VCompactVector<T, 0, VJSONBlocks>;

} // namespace qirn
