// Delayed messages and cancelling messages across tasks.
#include "runtime/VMessage.h"
#include "runtime/VMessageQueue.h"
#include "runtime/VSystem.h"
#include "runtime/VTask.h"
#include "runtime/VTaskHandle.h"
#include "runtime/VTaskMgr.h"

#include <algorithm>

namespace qirn {

namespace {

constexpr int32 kTicksPerSecond = 60;

// Whether the tick has passed, across the 32-bit clock's wrap-around.
bool IsBefore(uint32 inTick, uint32 inNow)
{
	return static_cast<int32>(inTick - inNow) < 0;
}

// The heap's order: the top is due first; among messages due at one tick,
// the one registered first.
struct DueLater {
	template <class Delayed>
	bool operator()(const Delayed& inA, const Delayed& inB) const
	{
		if (inA.fDueTick != inB.fDueTick)
			return IsBefore(inB.fDueTick, inA.fDueTick);
		return inA.fOrder > inB.fOrder;
	}
};

} // namespace

bool VTaskMgr::RegisterDelayedMessage(VMessage* inMessage, int32 inDelayMilliseconds)
{
	if (inMessage == nullptr)
		return false;
	const uint32 due = VSystem::GetCurrentTicks() +
			static_cast<uint32>(static_cast<int64>(std::max(inDelayMilliseconds, 0)) * kTicksPerSecond / 1000);
	inMessage->Retain();
	StLocker<XTaskMgrMutexImpl> lock(fLock);
	fDelayedMessages.push_back(DelayedMessage{inMessage, due, fDelayedOrder++});
	std::push_heap(fDelayedMessages.begin(), fDelayedMessages.end(), DueLater());
	return true;
}

VMessage* VTaskMgr::_TakeDueMessage(uint32 inNow)
{
	StLocker<XTaskMgrMutexImpl> lock(fLock);
	if (fDelayedMessages.empty() || !IsBefore(fDelayedMessages.front().fDueTick, inNow))
		return nullptr;
	std::pop_heap(fDelayedMessages.begin(), fDelayedMessages.end(), DueLater());
	VMessage* message = fDelayedMessages.back().fMessage;
	fDelayedMessages.pop_back();
	return message;
}

template <class Predicate>
std::vector<VMessage*> VTaskMgr::_TakeDelayedMessages(Predicate inPredicate)
{
	std::vector<VMessage*> taken;
	StLocker<XTaskMgrMutexImpl> lock(fLock);
	auto kept = std::remove_if(fDelayedMessages.begin(), fDelayedMessages.end(), [&](const DelayedMessage& inDelayed) {
		if (!inPredicate(inDelayed))
			return false;
		taken.push_back(inDelayed.fMessage);
		return true;
	});
	if (kept != fDelayedMessages.end()) {
		fDelayedMessages.erase(kept, fDelayedMessages.end());
		std::make_heap(fDelayedMessages.begin(), fDelayedMessages.end(), DueLater());
	}
	return taken;
}

void VTaskMgr::_CheckDelayedMessages()
{
	const uint32 now = VSystem::GetCurrentTicks();
	// Delivered after the lock: the queue may coalesce, and a refused or
	// stranded message is released, which may destroy it.
	while (VMessage* due = _TakeDueMessage(now)) {
		due->RePost();
		due->Release();
	}
}

void VTaskMgr::CancelMessages(IMessageable* inTarget)
{
	const std::vector<VMessage*> cancelled =
			_TakeDelayedMessages([inTarget](const DelayedMessage& inDelayed) { return inDelayed.fMessage->_IsFor(inTarget); });
	for (VMessage* message : cancelled) {
		message->Abort();
		message->Release();
	}
	// Each queue aborts after its own lock; the tasks are held meanwhile.
	std::vector<VRefPtr<VTask>> tasks;
	GetTasks(tasks);
	for (VRefPtr<VTask>& task : tasks) {
		// A task without a queue has nothing to cancel; none is made for it.
		if (VMessageQueue* queue = task->_GetHandle()->_PeekQueue())
			queue->CancelMessages(inTarget);
	}
}

void VTaskMgr::_AbortDelayedMessages()
{
	std::vector<DelayedMessage> messages;
	{
		StLocker<XTaskMgrMutexImpl> lock(fLock);
		messages.swap(fDelayedMessages);
	}
	for (DelayedMessage& delayed : messages) {
		delayed.fMessage->Abort();
		delayed.fMessage->Release();
	}
}

} // namespace qirn
