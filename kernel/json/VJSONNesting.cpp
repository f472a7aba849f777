/*
 * Implements the checks against deep nesting: the free-stack test, the floor measured once for a
 * walk, and the depth limit that falls through to the stack test. Without a task manager no stack
 * is measured.
 */
#include "json/VJSONNesting.h"

#include "runtime/VError.h"
#include "runtime/VTaskMgr.h"

namespace qirn {

VError CheckJSONStack()
{
	VTaskMgr* manager = VTaskMgr::Get();
	if (manager != nullptr && manager->GetCurrentFreeStackSize() < kJSONMinFreeStack) {
		_ThrowError(VE_STACK_OVERFLOW);
		return VE_STACK_OVERFLOW;
	}
	return VE_OK;
}

uintptr_t JSONStackFloor()
{
	VTaskMgr* manager = VTaskMgr::Get();
	if (manager == nullptr)
		return 0;
	const size_t free = manager->GetCurrentFreeStackSize();
	const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
	// Already short: every check asks again, and fails.
	if (free <= kJSONMinFreeStack || free - kJSONMinFreeStack > here)
		return UINTPTR_MAX;
	// With 200 KB free, the floor lies 136 KB below this frame.
	return here - (free - kJSONMinFreeStack);
}

VError CheckJSONNesting(uint32 inDepth)
{
	if (inDepth >= kJSONMaxDepth) {
		_ThrowError(VE_STACK_OVERFLOW);
		return VE_STACK_OVERFLOW;
	}
	return CheckJSONStack();
}

} // namespace qirn
