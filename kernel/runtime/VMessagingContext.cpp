#include "runtime/VMessagingContext.h"

#include "runtime/VTask.h"
#include "runtime/VTaskHandle.h"

#include <utility>

namespace qirn {

VMessagingContext::VMessagingContext(IMessageable* inTarget, int32 inTaskID, VTaskHandle* inTask)
	: fTarget(inTarget), fTaskID(inTaskID), fTask(RetainRefCountable(inTask))
{
}

VMessagingContext::~VMessagingContext()
{
	if (fTask != nullptr)
		fTask->Release();
}

int32 VMessagingContext::GetMessagingTask() const
{
	return GetTarget() != nullptr ? fTaskID.load(std::memory_order_acquire) : 0;
}

VTask* VMessagingContext::RetainReceivingTask() const
{
	if (GetTarget() == nullptr)
		return nullptr;
	VTaskHandle* handle = nullptr;
	{
		std::lock_guard<std::mutex> lock(fTaskMutex);
		handle = RetainRefCountable(fTask);
	}
	if (handle == nullptr)
		return nullptr;
	VTask* task = handle->RetainReceivingTask();
	handle->Release();
	return task;
}

void VMessagingContext::_SetMessagingTask(int32 inTaskID, VTaskHandle* inTask)
{
	RetainRefCountable(inTask);
	VTaskHandle* old = nullptr;
	{
		std::lock_guard<std::mutex> lock(fTaskMutex);
		old = std::exchange(fTask, inTask);
		fTaskID.store(inTaskID, std::memory_order_release);
	}
	if (old != nullptr)
		old->Release();
}

} // namespace qirn
