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
	if (VTaskHandle* task = fTask.load(std::memory_order_acquire))
		task->Release();
	for (VTaskHandle* retired : fRetired)
		retired->Release();
}

int32 VMessagingContext::GetMessagingTask() const
{
	return GetTarget() != nullptr ? fTaskID.load(std::memory_order_acquire) : 0;
}

VTask* VMessagingContext::RetainReceivingTask() const
{
	if (GetTarget() == nullptr)
		return nullptr;
	VTaskHandle* handle = fTask.load(std::memory_order_acquire);
	return handle != nullptr ? handle->RetainReceivingTask() : nullptr;
}

VTaskHandle* VMessagingContext::GetReceivingHandle() const
{
	if (GetTarget() == nullptr)
		return nullptr;
	VTaskHandle* handle = fTask.load(std::memory_order_acquire);
	return handle != nullptr && handle->IsReceiving() ? handle : nullptr;
}

void VMessagingContext::_SetMessagingTask(int32 inTaskID, VTaskHandle* inTask)
{
	std::lock_guard<std::mutex> lock(fRetiredMutex);
	VTaskHandle* old = fTask.load(std::memory_order_acquire);
	fTaskID.store(inTaskID, std::memory_order_release);
	if (old == inTask)
		return;
	fTask.store(RetainRefCountable(inTask), std::memory_order_release);
	// A delivery may be reading the old one now.
	if (old != nullptr)
		fRetired.push_back(old);
}

} // namespace qirn
