/*
 * Each object owns one messaging context, made on the creating task and bound to its handle.
 * Starting, stopping, the task binding and retained copies all go through it, and the destructor
 * detaches the target before releasing its own reference.
 */
#include "runtime/IMessageable.h"

#include "runtime/VMessagingContext.h"
#include "runtime/VTask.h"
#include "runtime/VTaskHandle.h"
#include "runtime/VTaskMgr.h"

namespace qirn {

namespace {

VTaskHandle* GetCurrentTaskHandle()
{
	VTask* task = VTask::GetCurrent();
	return task != nullptr ? task->_GetHandle() : nullptr;
}

} // namespace

IMessageable::IMessageable()
	: fMessagingContext(new VMessagingContext(this, VTaskMgr::GetCurrentTaskID(), GetCurrentTaskHandle()))
{
}

IMessageable::~IMessageable()
{
	// Messages still queued keep the context; they find no target and do nothing.
	fMessagingContext->_ClearTarget();
	fMessagingContext->Release();
}

void IMessageable::StartMessaging()
{
	fMessagingContext->_SetAccepting(true);
}

void IMessageable::StopMessaging()
{
	fMessagingContext->_SetAccepting(false);
}

int32 IMessageable::GetMessagingTask() const
{
	return fMessagingContext->GetMessagingTask();
}

void IMessageable::SetMessagingTask(int32 inTaskID)
{
	// The handle is held only for this call and released after it. An id no task has gives null,
	// which leaves the context with no receiving task.
	VTaskHandle* task = VTaskMgr::Get()->_RetainTaskHandle(inTaskID);
	fMessagingContext->_SetMessagingTask(inTaskID, task);
	if (task != nullptr)
		task->Release();
}

void IMessageable::_SetMessagingTask(int32 inTaskID, VTaskHandle* inTask)
{
	fMessagingContext->_SetMessagingTask(inTaskID, inTask);
}

VMessagingContext* IMessageable::RetainMessagingContext() const
{
	return RetainRefCountable(fMessagingContext);
}

} // namespace qirn
