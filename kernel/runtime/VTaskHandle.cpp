#include "runtime/VTaskHandle.h"

#include "runtime/VMessageQueue.h"
#include "runtime/VTask.h"
#include "runtime/VTaskMgr.h"

namespace qirn {

VTaskHandle::VTaskHandle(VTask* inTask) : fTask(inTask), fState(TS_CREATED) {}

VTaskHandle::~VTaskHandle()
{
	if (VMessageQueue* queue = fQueue.load(std::memory_order_acquire))
		queue->Release();
}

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
	if (!IsReceiving()) {
		// Outside the reading: this may be the last reference.
		task->Release();
		return nullptr;
	}
	return task;
}

bool VTaskHandle::IsReceiving() const
{
	const int32 state = fState.load(std::memory_order_acquire);
	return state != TS_CREATED && state != TS_DEAD;
}

bool VTaskHandle::IsCurrent() const
{
	const VTask* current = VTask::GetCurrent();
	return current != nullptr && current->_GetHandle() == this;
}

VMessageQueue* VTaskHandle::_GetQueue()
{
	VMessageQueue* queue = fQueue.load(std::memory_order_acquire);
	if (queue != nullptr)
		return queue;
	VMessageQueue* made = new VMessageQueue;
	if (fQueue.compare_exchange_strong(queue, made, std::memory_order_acq_rel))
		return made;
	made->Release();
	return queue;
}

void VTaskHandle::_Forget()
{
	fTask.store(nullptr, std::memory_order_seq_cst);
	while (fReaders.load(std::memory_order_acquire) != 0)
		VTaskMgr::YieldNow();
}

} // namespace qirn
