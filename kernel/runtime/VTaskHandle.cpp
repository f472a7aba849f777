#include "runtime/VTaskHandle.h"

#include "runtime/VTask.h"

namespace qirn {

VTask* VTaskHandle::RetainReceivingTask() const
{
	VTask* task = nullptr;
	{
		// Under the lock the task's memory is there; its count may already
		// be 0, with its destructor waiting for this lock.
		std::lock_guard<std::mutex> lock(fMutex);
		if (fTask != nullptr && fTask->RetainIfAlive())
			task = fTask;
	}
	if (task == nullptr)
		return nullptr;
	const ETaskState state = task->GetState();
	if (state == TS_CREATED || state == TS_DEAD) {
		// After the lock: this may be the last reference.
		task->Release();
		return nullptr;
	}
	return task;
}

void VTaskHandle::_Forget()
{
	std::lock_guard<std::mutex> lock(fMutex);
	fTask = nullptr;
}

} // namespace qirn
