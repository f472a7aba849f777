#pragma once

#include "core/VKernelTypes.h"

#include <cstdint>

namespace qirn {

// The readers and writers go one call deeper for each nested container.
// Before each container they check that the thread still has this much
// stack, so that a hostile text or a tree built deep by code fails with an
// error instead of overflowing, while a deep document another program wrote
// reads and writes back wherever the stack holds it. The stack kept free
// must also hold the raising of the error itself, which the debug manager
// hands to the logger with its formatted description: 10 KB was too little
// for that in the sanitizer builds, whose frames are larger.
constexpr size_t kJSONMinFreeStack = 64 * 1024;
// The bag forms also stop at a fixed nesting: real documents nest a few
// tens of levels, and this keeps what sanitizers record per call depth small.
constexpr uint32 kJSONMaxDepth = 1000;

// 0, or VE_STACK_OVERFLOW raised when the current thread's stack is nearly
// used up.
VError CheckJSONStack();
// The same, and VE_STACK_OVERFLOW when inDepth (the containers already
// open) reaches kJSONMaxDepth.
VError CheckJSONNesting(uint32 inDepth);

// For a walk that checks at every container: the free stack measured once
// where it starts, as the lowest frame address that still leaves
// kJSONMinFreeStack (stacks grow down), so that a check costs a comparison
// until that address is passed. 0 when no task manager measures stacks.
uintptr_t JSONStackFloor();
// CheckJSONStack() once the current frame is below inFloor, else 0.
inline VError CheckJSONStackAbove(uintptr_t inFloor)
{
	if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) >= inFloor)
		return VE_OK;
	return CheckJSONStack();
}

} // namespace qirn
