#include "runtime/VTaskHandle.h"

#include "runtime/VTask.h"
#include "runtime/VTaskMgr.h"

namespace qirn {

VTask* VTaskHandle::RetainReceivingTask() const
{
	VTask* task = nullptr;
	fReaders.fetch_add(1, std::memory_order_seq_cst);
	// While this one is counted, the task's memory is there; its count may
	// already be 0, with its destructor waiting for the readers.
	VTask* named = fTask.load(std::memory_order_seq_cst);
	if (named != nullptr && named->RetainIfAlive())
		task = named;
	fReaders.fetch_sub(1, std::memory_order_release);
	if (task == nullptr)
		return nullptr;
	const ETaskState state = task->GetState();
	if (state == TS_CREATED || state == TS_DEAD) {
		// Outside the reading: this may be the last reference.
		task->Release();
		return nullptr;
	}
	return task;
}

void VTaskHandle::_Forget()
{
	fTask.store(nullptr, std::memory_order_seq_cst);
	while (fReaders.load(std::memory_order_acquire) != 0)
		VTaskMgr::YieldNow();
}

} // namespace qirn
