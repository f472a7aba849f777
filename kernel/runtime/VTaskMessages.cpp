// The message queue and the idle step of tasks.
#include "runtime/IFiberScheduler.h"
#include "runtime/IIdleable.h"
#include "runtime/VErrorContext.h"
#include "runtime/VMessage.h"
#include "runtime/VMessageQueue.h"
#include "runtime/VSystem.h"
#include "runtime/VTask.h"
#include "runtime/VTaskHandle.h"
#include "runtime/VTaskMgr.h"

#include <algorithm>

namespace qirn {

namespace {

// The slices in which long waits for messages are cut, so that a dying task
// or a changed stamp is noticed.
constexpr int32 kWaitSliceMilliseconds = 1000;

} // namespace

VMessageQueue* VTask::_GetMessageQueue()
{
	// The queue lives on the handle, is made on first use and lasts as long as the handle, so a
	// post that names the task through its handle reaches this same queue.
	return fHandle->_GetQueue();
}

VMessageQueue* VTask::RetainMessageQueue()
{
	// The caller gets a reference of its own; the handle keeps its reference.
	return RetainRefCountable(_GetMessageQueue());
}

bool VTask::AddMessage(VMessage* inMessage)
{
	return _GetMessageQueue()->AddMessage(inMessage);
}

bool VTask::IsAnyMessagePending() const
{
	// Peeks so that the question never makes a queue: a queue not yet made means nothing is
	// pending.
	VMessageQueue* queue = fHandle->_PeekQueue();
	return queue != nullptr && !queue->IsEmpty();
}

void VTask::SetMessageQueueEvent()
{
	_GetMessageQueue()->SetEvent();
	// Besides waking the wait, the stamp bump ends any _WaitAndExecuteMessages in progress, since
	// that wait compares the stamp it took on entry.
	fQueueStamp.fetch_add(1, std::memory_order_acq_rel);
}

VMessage* VTask::_RetainMessageWithTimeout(int32 inTimeoutMilliseconds, bool* outTimedOut)
{
	// The previous kind is saved and put back afterwards, so a nested wait leaves the outer one's
	// kind as it was.
	const uint32 waitKind = _SetWaitKind(kTaskWaitMessage);
	// A fiber's scheduler may update the display while the fiber waits for
	// messages.
	IFiberScheduler* scheduler = !fIsPreemptive && GetCurrent() == this ? fManager->RetainFiberScheduler() : nullptr;
	// Only a fiber task waiting on its own thread takes the scheduler; the flag is turned back off
	// and the reference released once the wait returns.
	if (scheduler != nullptr)
		scheduler->SetDirectUpdateAllowedEvenIfWaitingForFlag(true);
	VMessage* message = _GetMessageQueue()->RetainMessageWithTimeout(inTimeoutMilliseconds, outTimedOut);
	if (scheduler != nullptr) {
		scheduler->SetDirectUpdateAllowedEvenIfWaitingForFlag(false);
		scheduler->Release();
	}
	_RestoreWaitKind(waitKind);
	return message;
}

VMessage* VTask::RetainMessageWithTimeout(int32 inTimeoutMilliseconds)
{
	VTask* task = GetCurrent();
	return task != nullptr ? task->_RetainMessageWithTimeout(inTimeoutMilliseconds) : nullptr;
}

void VTask::ExecuteMessages(bool inWithIdle)
{
	if (VTask* task = GetCurrent())
		task->_ExecuteMessages(nullptr, inWithIdle);
}

void VTask::ExecuteMessagesWithTimeout(int32 inTimeoutMilliseconds, bool inWithIdle)
{
	if (VTask* task = GetCurrent())
		task->_ExecuteMessages(task->_RetainMessageWithTimeout(inTimeoutMilliseconds), inWithIdle);
}

void VTask::CancelMessages(IMessageable* inTarget)
{
	VTask* task = GetCurrent();
	VMessageQueue* queue = task != nullptr ? task->fHandle->_PeekQueue() : nullptr;
	if (queue != nullptr)
		queue->CancelMessages(inTarget);
}

void VTask::_ExecuteMessages(VMessage* inFirst, bool inWithIdle)
{
	VMessageQueue* queue = _GetMessageQueue();
	// inFirst comes already retained from the caller and runs before the queued messages; it is
	// released below like each of them.
	VMessage* message = inFirst != nullptr ? inFirst : queue->RetainMessage();
	const bool found = message != nullptr;
	while (message != nullptr) {
		{
			// A message's errors are its own; they end with it.
			StErrorContextInstaller errors(false, false);
			message->Execute();
		}
		message->Release();
		message = queue->RetainMessage();
	}
	// There are no system messages to check for on this platform.
	if (!found && inWithIdle)
		_CheckIdleEvents();
	// Noted even when nothing ran, so IsResponding sees every pass.
	_NoteExecution();
}

bool VTask::_CheckIdleEvents()
{
	// Stops reentry: an idler that executes messages with idling would otherwise idle again inside
	// itself.
	if (fInsideIdle)
		return false;
	const uint32 now = VSystem::GetCurrentTicks();
	// Unsigned subtraction holds across tick wraparound; with fIdlePeriod 0 and fLastIdleTick 100,
	// a call at tick 100 is skipped (0 <= 0) and one at tick 101 idles.
	if (now - fLastIdleTick <= fIdlePeriod)
		return false;
	fInsideIdle = true;
	fLastIdleTick = now;
	DoIdle();
	CallIdlers();
	fManager->_CheckDelayedMessages();
	fInsideIdle = false;
	return true;
}

bool VTask::_WaitAndExecuteMessages(int32 inTimeoutMilliseconds, bool inForever, bool* outTimedOut)
{
	const uint32 stamp = GetMessageQueueStamp();
	const uint32 start = VSystem::GetCurrentTime();
	if (GetState() >= TS_DYING)
		return false;
	for (;;) {
		if (GetMessageQueueStamp() != stamp)
			return false;
		int32 slice = kWaitSliceMilliseconds;
		if (!inForever) {
			const uint32 elapsed = VSystem::GetCurrentTime() - start;
			// Each wait is the time left, capped at one slice: a 2500 ms timeout with 2100 ms
			// elapsed waits 400 ms, and with 3000 ms elapsed waits 0; forever waits whole slices.
			slice = static_cast<int32>(std::min<uint32>(
					elapsed < static_cast<uint32>(inTimeoutMilliseconds) ? static_cast<uint32>(inTimeoutMilliseconds) - elapsed : 0,
					kWaitSliceMilliseconds));
		}
		bool timedOut = false;
		VMessage* message = _RetainMessageWithTimeout(slice, &timedOut);
		// Null without a time-out means the wait was woken without a message, which ends the whole
		// wait.
		if (message == nullptr && !timedOut)
			return false;
		// A slice that timed out still goes through here, so idle events are checked between
		// slices.
		_ExecuteMessages(message, true);
		if (!inForever && VSystem::GetCurrentTime() - start >= static_cast<uint32>(inTimeoutMilliseconds)) {
			if (outTimedOut != nullptr)
				*outTimedOut = true;
			return true;
		}
		if (GetState() >= TS_DYING)
			return false;
	}
}

bool VTask::WaitAndExecuteMessages(int32 inTimeoutMilliseconds, bool* outTimedOut)
{
	if (outTimedOut != nullptr)
		*outTimedOut = false;
	// A timeout of zero or less counts as timed out at once, even on a thread that is no task.
	if (inTimeoutMilliseconds <= 0) {
		if (outTimedOut != nullptr)
			*outTimedOut = true;
		return true;
	}
	VTask* task = GetCurrent();
	return task != nullptr && task->_WaitAndExecuteMessages(inTimeoutMilliseconds, false, outTimedOut);
}

void VTask::WaitAndExecuteMessages()
{
	if (VTask* task = GetCurrent())
		task->_WaitAndExecuteMessages(0, true, nullptr);
}

void VTask::RegisterIdler(IIdleable* inIdler)
{
	StLocker<XTaskMgrMutexImpl> lock(fManager->GetLock());
	// Registering twice keeps one entry.
	if (std::find(fIdlers.begin(), fIdlers.end(), inIdler) == fIdlers.end())
		fIdlers.push_back(inIdler);
	// Clearing the flag stops a CallIdlers pass under way at its next idler.
	fCallingIdlers.store(false, std::memory_order_release);
}

void VTask::UnregisterIdler(IIdleable* inIdler)
{
	const bool onTask = GetCurrent() == this;
	for (;;) {
		{
			StLocker<XTaskMgrMutexImpl> lock(fManager->GetLock());
			fIdlers.erase(std::remove(fIdlers.begin(), fIdlers.end(), inIdler), fIdlers.end());
			fCallingIdlers.store(false, std::memory_order_release);
			// From another thread, the idler may be inside its DoIdle right
			// now: it is gone only once that call has come back, so that it
			// may be destroyed after this.
			if (onTask || fIdlerBeingCalled != inIdler)
				return;
		}
		// Yields until the other thread's call of this idler has come back, then removes again
		// under the lock.
		VTaskMgr::YieldNow();
	}
}

void VTask::CallIdlers()
{
	// Idlers run only on the task's own thread.
	if (GetCurrent() != this)
		return;
	std::vector<IIdleable*> idlers;
	{
		StLocker<XTaskMgrMutexImpl> lock(fManager->GetLock());
		// The copy lets the idlers run without the lock held.
		idlers = fIdlers;
		fCallingIdlers.store(true, std::memory_order_release);
	}
	for (IIdleable* idler : idlers) {
		{
			// A registration or removal meanwhile ends the pass: the rest of
			// the copy may be gone.
			StLocker<XTaskMgrMutexImpl> lock(fManager->GetLock());
			if (!fCallingIdlers.load(std::memory_order_acquire))
				break;
			// Recorded under the lock, so that UnregisterIdler on another thread can wait for this
			// call to end.
			fIdlerBeingCalled = idler;
		}
		idler->Idle();
		StLocker<XTaskMgrMutexImpl> lock(fManager->GetLock());
		fIdlerBeingCalled = nullptr;
	}
}

} // namespace qirn
