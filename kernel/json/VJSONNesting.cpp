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

VError CheckJSONNesting(uint32 inDepth)
{
	if (inDepth >= kJSONMaxDepth) {
		_ThrowError(VE_STACK_OVERFLOW);
		return VE_STACK_OVERFLOW;
	}
	return CheckJSONStack();
}

} // namespace qirn
