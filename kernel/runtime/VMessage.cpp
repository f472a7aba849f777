#include "runtime/VMessage.h"

#include "runtime/IMessageable.h"
#include "runtime/MessageBlocks.h"
#include "runtime/VMessageQueue.h"
#include "runtime/VMessagingContext.h"
#include "runtime/VSyncEvent.h"
#include "runtime/VSystem.h"
#include "runtime/VTask.h"
#include "runtime/VTaskHandle.h"
#include "runtime/VTaskMgr.h"

#include <algorithm>

namespace qirn {

void* VMessage::operator new(size_t inSize)
{
	return MessageBlocks::Allocate(inSize);
}

void VMessage::operator delete(void* inBlock, size_t inSize)
{
	MessageBlocks::Free(inBlock, inSize);
}

void* VMessage::operator new(size_t inSize, std::align_val_t inAlignment)
{
	return ::operator new(inSize, inAlignment);
}

// The global sized form is there only where the compiler has sized
// deallocation (clang leaves it out by default): the aligned form needs no
// size.
void VMessage::operator delete(void* inBlock, size_t, std::align_val_t inAlignment)
{
	::operator delete(inBlock, inAlignment);
}

VMessage::~VMessage()
{
	_DropContext();
	if (VSyncEvent* event = fAnswerEvent.exchange(nullptr, std::memory_order_acq_rel))
		event->Release();
}

VTaskHandle* VMessage::_InstallRetainedContext(VMessagingContext* inContext, const VMessagingContext::StReading& inReading)
{
	if (inContext == nullptr)
		return nullptr;
	VMessagingContext* none = nullptr;
	if (!fContext.compare_exchange_strong(none, inContext, std::memory_order_acq_rel)) {
		inContext->Release();
		return nullptr;
	}
	fAnswered.store(false, std::memory_order_release);
	fAborted.store(false, std::memory_order_release);
	fPostedTarget.store(inContext->GetTarget(), std::memory_order_release);
	VTaskHandle* task = inContext->IsAccepting() ? inReading.GetReceivingHandle() : nullptr;
	if (task == nullptr) {
		// No delivery began: nobody can claim the context meanwhile.
		fContext.store(nullptr, std::memory_order_release);
		inContext->Release();
		return nullptr;
	}
	_BeginDelivery();
	return task;
}

void VMessage::_BeginDelivery()
{
	// The context is installed and the last delivery is over: nobody else
	// writes the word until this one is claimed.
	const uint32 last = fDelivery.load(std::memory_order_relaxed);
	fDelivery.store((last & ~kDeliveryState) + kDeliveryStep + kDeliveryPending, std::memory_order_release);
}

VMessagingContext* VMessage::_TakeContext(bool inEvenIfTaken)
{
	uint32 delivery = fDelivery.load(std::memory_order_acquire);
	for (;;) {
		const uint32 state = delivery & kDeliveryState;
		if (state == 0 || (state == kDeliveryTaken && !inEvenIfTaken))
			return nullptr;
		if (fDelivery.compare_exchange_weak(delivery, delivery & ~kDeliveryState, std::memory_order_acq_rel))
			break;
	}
	// Claimed: the context is there until this exchange.
	return fContext.exchange(nullptr, std::memory_order_acq_rel);
}

bool VMessage::_ClaimQueued(uint32 inDelivery)
{
	if ((inDelivery & kDeliveryState) != kDeliveryPending)
		return (inDelivery & kDeliveryState) == 0; // queued without a delivery: as it stands
	uint32 expected = inDelivery;
	return fDelivery.compare_exchange_strong(expected, (inDelivery & ~kDeliveryState) | kDeliveryTaken,
			std::memory_order_acq_rel);
}

void VMessage::_AbortQueued(uint32 inDelivery)
{
	if ((inDelivery & kDeliveryState) != kDeliveryPending)
		return;
	uint32 expected = inDelivery;
	if (!fDelivery.compare_exchange_strong(expected, inDelivery & ~kDeliveryState, std::memory_order_acq_rel))
		return;
	_Finish(fContext.exchange(nullptr, std::memory_order_acq_rel), false);
}

void VMessage::_DropContext()
{
	if (VMessagingContext* context = _TakeContext())
		context->Release();
}

bool VMessage::_IsFor(const IMessageable* inTarget) const
{
	if (inTarget == nullptr)
		return fContext.load(std::memory_order_acquire) == nullptr;
	return fPostedTarget.load(std::memory_order_acquire) == inTarget;
}

IMessageable* VMessage::GetExecutingTarget() const
{
	return fExecutingContext != nullptr ? fExecutingContext->GetTarget() : nullptr;
}

void VMessage::DoExecute()
{
	if (IMessageable* target = GetExecutingTarget())
		target->DoMessage(*this);
}

void VMessage::_Finish(VMessagingContext* inContext, bool inExecute)
{
	// The sender may drop its event and queue as soon as it sees the answer:
	// they are held until they have been told.
	VSyncEvent* event = RetainRefCountable(fAnswerEvent.load(std::memory_order_acquire));
	VMessageQueue* senderQueue = RetainRefCountable(fSenderQueue.load(std::memory_order_acquire));
	if (inExecute) {
		fExecutingContext = inContext;
		DoExecute();
		fExecutingContext = nullptr;
		fAnswered.store(true, std::memory_order_release);
	} else {
		fAborted.store(true, std::memory_order_release);
	}
	if (event != nullptr) {
		event->Unlock();
		event->Release();
	}
	if (senderQueue != nullptr) {
		senderQueue->SetEvent();
		senderQueue->Release();
	}
	inContext->Release();
}

void VMessage::Execute()
{
	if (VMessagingContext* context = _TakeContext())
		_Finish(context, true);
}

void VMessage::Abort()
{
	if (VMessagingContext* context = _TakeContext())
		_Finish(context, false);
}

bool VMessage::_Post(VTaskHandle* inTask, VMessagingContext::StReading& ioReading, bool inExecuteNowIfSameTask)
{
	if (inExecuteNowIfSameTask && inTask->IsCurrent()) {
		// What it does (move its target, say) is no longer the post's.
		ioReading.End();
		Execute();
		return true;
	}
	// Queued, the message may be executed at once and let its context go:
	// the reading holds the context, and with it the handle and its queue.
	if (!inTask->_GetQueue()->AddMessage(this)) {
		_DropContext();
		return false;
	}
	return true;
}

bool VMessage::_PostDelayed(int32 inDelayMilliseconds)
{
	if (VTaskMgr::Get()->RegisterDelayedMessage(this, inDelayMilliseconds))
		return true;
	_DropContext();
	return false;
}

bool VMessage::_Send(VTaskHandle* inTask, VMessagingContext::StReading& ioReading, int32 inTimeoutMilliseconds,
		bool inForever)
{
	if (inTask->IsCurrent()) {
		ioReading.End();
		Execute();
		return !Aborted();
	}
	// One event for every send of the message: a send starts when the last
	// one has been answered or given up, and its executor has unlocked the
	// event by then (holding its own reference for what follows).
	VSyncEvent* event = fAnswerEvent.load(std::memory_order_acquire);
	if (event == nullptr) {
		event = new VSyncEvent;
		fAnswerEvent.store(event, std::memory_order_release);
	} else {
		event->Reset();
	}
	if (!inTask->_GetQueue()->AddMessage(this)) {
		_DropContext();
		return false;
	}
	// The handle is not read again.
	ioReading.End();
	VTask* caller = VTask::GetCurrent();
	const uint32 waitKind = caller != nullptr ? caller->_SetWaitKind(kTaskWaitAnswer) : kTaskWaitNone;
	// The event's wait counts from its own deadline, whatever wakes it early.
	bool answered = inForever ? event->Lock() : event->Lock(inTimeoutMilliseconds);
	if (!answered) {
		if (VMessagingContext* unclaimed = _TakeContext(false)) {
			// Never started: its entry stays queued, left over, and is
			// passed over.
			fAborted.store(true, std::memory_order_release);
			unclaimed->Release();
		} else {
			// The target is executing it now.
			event->Lock();
		}
	}
	if (caller != nullptr)
		caller->_RestoreWaitKind(waitKind);
	return !Aborted();
}

// Every delivery reads the receiving task's handle, and its queue, inside a
// reading of the context: a move of the target lets the handle go only
// after. The reading holds the context, which the message no longer does
// once the receiver has executed it.

bool VMessage::SendTo(IMessageable* inTarget, int32 inTimeoutMilliseconds)
{
	if (inTarget == nullptr)
		return false;
	VMessagingContext* context = inTarget->RetainMessagingContext();
	VMessagingContext::StReading reading(context);
	VTaskHandle* task = _InstallRetainedContext(context, reading);
	return task != nullptr && _Send(task, reading, inTimeoutMilliseconds, false);
}

bool VMessage::SendTo(IMessageable* inTarget)
{
	if (inTarget == nullptr)
		return false;
	VMessagingContext* context = inTarget->RetainMessagingContext();
	VMessagingContext::StReading reading(context);
	VTaskHandle* task = _InstallRetainedContext(context, reading);
	return task != nullptr && _Send(task, reading, 0, true);
}

bool VMessage::PostTo(IMessageable* inTarget, bool inExecuteNowIfSameTask, int32 inDelayMilliseconds)
{
	if (inTarget == nullptr)
		return false;
	if (fContext.load(std::memory_order_acquire) != nullptr)
		return true;
	VMessagingContext* context = inTarget->RetainMessagingContext();
	VMessagingContext::StReading reading(context);
	VTaskHandle* task = _InstallRetainedContext(context, reading);
	if (task == nullptr)
		return false;
	return inDelayMilliseconds > 0 ? _PostDelayed(inDelayMilliseconds) : _Post(task, reading, inExecuteNowIfSameTask);
}

bool VMessage::_PostOnce(VMessage* inMessage, IMessageable* inTarget)
{
	if (inTarget != nullptr) {
		VMessagingContext* context = inTarget->RetainMessagingContext();
		VMessagingContext::StReading reading(context);
		if (VTaskHandle* task = inMessage->_InstallRetainedContext(context, reading)) {
			// The queue takes the reference: no count to change on the way.
			if (task->_GetQueue()->_AdoptMessage(inMessage))
				return true;
			inMessage->_DropContext();
		}
	}
	inMessage->Release();
	return false;
}

bool VMessage::SendOrPostTo(VMessagingContext* inContext, int32 inDelayMilliseconds, bool inExecuteNowIfSameTask,
		bool inSend, int32 inTimeoutMilliseconds)
{
	if (inContext == nullptr)
		return false;
	// The caller holds the context.
	VMessagingContext::StReading reading(inContext);
	VTaskHandle* task = _InstallRetainedContext(RetainRefCountable(inContext), reading);
	if (task == nullptr)
		return false;
	if (inDelayMilliseconds > 0)
		return _PostDelayed(inDelayMilliseconds);
	return inSend ? _Send(task, reading, inTimeoutMilliseconds, false) : _Post(task, reading, inExecuteNowIfSameTask);
}

void VMessage::RePost()
{
	VMessagingContext* context = _TakeContext();
	if (context == nullptr)
		return;
	// The context goes back to the message, whose receiver may drop it at
	// once: the reading holds a reference of its own.
	VMessagingContext::StReading reading(context);
	VTaskHandle* task = reading.GetReceivingHandle();
	VMessagingContext* none = nullptr;
	// Put back only where nothing was installed meanwhile: a context of
	// another delivery is never overwritten.
	if (task != nullptr && context->IsAccepting() &&
			fContext.compare_exchange_strong(none, context, std::memory_order_acq_rel)) {
		_BeginDelivery();
		if (task->_GetQueue()->AddMessage(this))
			return;
		// Refused: the message is free to be posted again.
		context = _TakeContext();
		if (context == nullptr)
			return;
	}
	context->Release();
}

bool VMessage::PostToAndWaitExecutingMessages(IMessageable* inTarget, int32 inTimeoutMilliseconds)
{
	return _WaitExecutingMessages(inTarget, inTimeoutMilliseconds, false);
}

bool VMessage::PostToAndWaitExecutingMessages(IMessageable* inTarget)
{
	return _WaitExecutingMessages(inTarget, 0, true);
}

bool VMessage::_WaitExecutingMessages(IMessageable* inTarget, int32 inTimeoutMilliseconds, bool inForever)
{
	if (inTarget == nullptr || fContext.load(std::memory_order_acquire) != nullptr)
		return false;
	VTask* caller = VTask::GetCurrent();
	// A thread that is no task has no messages to execute: it waits on a
	// queue of its own, which the execution signals all the same.
	VMessageQueue* queue = caller != nullptr ? caller->RetainMessageQueue() : new VMessageQueue;
	fSenderQueue.store(queue, std::memory_order_release);
	bool posted = false;
	{
		VMessagingContext* context = inTarget->RetainMessagingContext();
		VMessagingContext::StReading reading(context);
		VTaskHandle* task = _InstallRetainedContext(context, reading);
		posted = task != nullptr && _Post(task, reading, true);
	}
	if (posted) {
		const uint32 start = VSystem::GetCurrentTime();
		while (!Answered() && !Aborted()) {
			int32 slice = 1000;
			if (!inForever) {
				const uint32 elapsed = VSystem::GetCurrentTime() - start;
				if (inTimeoutMilliseconds <= 0 || elapsed >= static_cast<uint32>(inTimeoutMilliseconds))
					break;
				slice = static_cast<int32>(std::min<uint32>(static_cast<uint32>(inTimeoutMilliseconds) - elapsed, 1000));
			}
			if (caller != nullptr) {
				const uint32 waitKind = caller->_SetWaitKind(kTaskWaitAnswer);
				// The answer wakes the wait without a message: that is no
				// time to idle.
				VMessage* message = caller->_RetainMessageWithTimeout(slice);
				caller->_ExecuteMessages(message, !Answered());
				caller->_RestoreWaitKind(waitKind);
				if (caller->IsDying())
					break;
			} else {
				queue->Wait(slice);
			}
		}
		if (!Answered()) {
			if (VMessagingContext* unclaimed = _TakeContext(false)) {
				fAborted.store(true, std::memory_order_release);
				unclaimed->Release();
			} else {
				// The target is executing it now.
				while (!Answered() && !Aborted()) {
					if (caller != nullptr)
						VTask::Sleep(10);
					else
						queue->Wait(10);
				}
			}
		}
	}
	fSenderQueue.store(nullptr, std::memory_order_release);
	queue->Release();
	return Answered();
}

} // namespace qirn
