#include "runtime/VMessageQueue.h"

#include "runtime/VMessage.h"
#include "runtime/VMessagingContext.h"
#include "runtime/VSyncEvent.h"
#include "runtime/VSystem.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qirn {

namespace {

using Lock = std::lock_guard<std::mutex>;

// The inbox of a closed queue: pushes see it and are refused.
VMessage* ClosedInbox()
{
	return reinterpret_cast<VMessage*>(std::uintptr_t{1});
}

} // namespace

VMessageQueue::VMessageQueue() : fEvent(new VSyncEvent) {}

VMessageQueue::~VMessageQueue()
{
	CancelMessages();
	fEvent->Release();
}

bool VMessageQueue::AddMessage(VMessage* inMessage)
{
	return _Add(inMessage, true);
}

bool VMessageQueue::_AdoptMessage(VMessage* inMessage)
{
	return _Add(inMessage, false);
}

bool VMessageQueue::_Add(VMessage* inMessage, bool inRetain)
{
	if (inMessage == nullptr)
		return false;
	const uint32 signature = inMessage->GetCoalescingSignature();
	if (signature != 0 || inMessage->fInInbox.exchange(true, std::memory_order_acq_rel))
		return _AddLocked(inMessage, inRetain, signature);
	if (inRetain)
		inMessage->Retain();
	VMessage* head = fInbox.load(std::memory_order_relaxed);
	do {
		if (head == ClosedInbox()) {
			inMessage->fInInbox.store(false, std::memory_order_release);
			if (inRetain)
				inMessage->Release(); // the caller holds another
			return false;
		}
		inMessage->fNextInInbox = head;
	} while (!fInbox.compare_exchange_weak(head, inMessage, std::memory_order_seq_cst, std::memory_order_relaxed));
	// The queue outlives the call: its task's handle holds it, and the
	// caller holds the handle through the target's context.
	_WakeSleeper();
	return true;
}

bool VMessageQueue::_AddLocked(VMessage* inMessage, bool inRetain, uint32 inSignature)
{
	{
		// The scan and the append under one lock: two posts with the same
		// signature at once queue one message.
		Lock lock(fLock);
		if (fClosed)
			return false;
		_DrainInbox();
		if (inSignature != 0) {
			for (VMessage* queued : fMessages) {
				if (queued->GetCoalescingSignature() == inSignature) {
					if (!queued->DoCoalesce(*inMessage))
						return false;
					break;
				}
			}
		}
		++fStamp;
		if (inRetain)
			inMessage->Retain();
		fMessages.push_back(inMessage);
	}
	_WakeSleeper();
	return true;
}

void VMessageQueue::_DrainInbox() const
{
	if (fClosed)
		return; // closing moved the inbox for the last time
	VMessage* head = fInbox.load(std::memory_order_relaxed);
	if (head != nullptr)
		_Append(fInbox.exchange(nullptr, std::memory_order_acquire));
}

void VMessageQueue::_Append(VMessage* inNewestFirst) const
{
	// The links are turned round in place: no memory is needed however many
	// messages came.
	VMessage* oldestFirst = nullptr;
	while (inNewestFirst != nullptr) {
		VMessage* next = inNewestFirst->fNextInInbox;
		inNewestFirst->fNextInInbox = oldestFirst;
		oldestFirst = inNewestFirst;
		inNewestFirst = next;
	}
	while (oldestFirst != nullptr) {
		VMessage* next = oldestFirst->fNextInInbox;
		oldestFirst->fNextInInbox = nullptr;
		// From here the message may be pushed again: its link was read.
		oldestFirst->fInInbox.store(false, std::memory_order_release);
		fMessages.push_back(oldestFirst);
		++fStamp;
		oldestFirst = next;
	}
}

bool VMessageQueue::_PrepareSleep()
{
	// Reset before the announcement: a wake that follows it is kept.
	fEvent->Reset();
	fSleeping.store(true, std::memory_order_seq_cst);
	VMessage* head = fInbox.load(std::memory_order_seq_cst);
	return head == nullptr || head == ClosedInbox();
}

void VMessageQueue::_WakeSleeper()
{
	// A wake taken by a waiter that has gone (it timed out, or found the
	// message first) unlocks the event for nobody: the next waiter resets it.
	if (fSleeping.load(std::memory_order_seq_cst) && fSleeping.exchange(false, std::memory_order_seq_cst))
		fEvent->Unlock();
}

VMessage* VMessageQueue::_PopFront()
{
	if (fMessages.empty())
		_DrainInbox();
	if (fMessages.empty())
		return nullptr;
	VMessage* message = fMessages.front();
	fMessages.pop_front();
	// Another task wrote the next message last: its lines are fetched while
	// this one executes.
	if (!fMessages.empty()) {
		const char* next = reinterpret_cast<const char*>(fMessages.front());
		__builtin_prefetch(next, 1);
		__builtin_prefetch(next + 64, 1);
	}
	return message;
}

VMessage* VMessageQueue::RetainMessage()
{
	Lock lock(fLock);
	return _PopFront();
}

VMessage* VMessageQueue::RetainMessageWithTimeout(int32 inTimeoutMilliseconds, bool* outTimedOut)
{
	const uint32 start = VSystem::GetCurrentTime();
	bool timedOut = false;
	VMessage* message = nullptr;
	std::unique_lock<std::mutex> lock(fLock);
	for (;;) {
		if (fSignalled) {
			fSignalled = false;
			break;
		}
		if ((message = _PopFront()) != nullptr)
			break;
		// Signed: the millisecond clock wraps.
		const int32 left = inTimeoutMilliseconds - static_cast<int32>(VSystem::GetCurrentTime() - start);
		if (left < 1) {
			timedOut = true;
			break;
		}
		if (!_PrepareSleep())
			continue;
		lock.unlock();
		// An early or stale wake-up finds nothing and waits again.
		fEvent->Lock(left);
		lock.lock();
	}
	lock.unlock();
	if (outTimedOut != nullptr)
		*outTimedOut = timedOut;
	return message;
}

bool VMessageQueue::Wait(int32 inTimeoutMilliseconds)
{
	{
		Lock lock(fLock);
		_DrainInbox();
		if (fSignalled || !fMessages.empty() || inTimeoutMilliseconds < 1 || !_PrepareSleep()) {
			fSignalled = false;
			return true;
		}
	}
	fEvent->Lock(inTimeoutMilliseconds);
	Lock lock(fLock);
	fSignalled = false;
	return true;
}

void VMessageQueue::SetEvent()
{
	{
		Lock lock(fLock);
		++fStamp;
		fSignalled = true;
	}
	_WakeSleeper();
}

uint32 VMessageQueue::GetStamp() const
{
	Lock lock(fLock);
	_DrainInbox();
	return fStamp;
}

template <class Predicate>
void VMessageQueue::_CancelIf(Predicate inPredicate)
{
	// Aborting wakes senders and releasing may destroy messages: both after
	// the lock.
	std::vector<VMessage*> removed;
	{
		Lock lock(fLock);
		_DrainInbox();
		std::deque<VMessage*> kept;
		for (VMessage* message : fMessages)
			(inPredicate(message) ? removed.push_back(message) : kept.push_back(message));
		fMessages.swap(kept);
	}
	for (VMessage* message : removed) {
		message->Abort();
		message->Release();
	}
}

void VMessageQueue::CancelMessages(IMessageable* inTarget)
{
	_CancelIf([inTarget](VMessage* inMessage) { return inMessage->_IsFor(inTarget); });
}

void VMessageQueue::CancelMessages()
{
	_CancelIf([](VMessage*) { return true; });
}

void VMessageQueue::_CloseAndCancel()
{
	{
		Lock lock(fLock);
		if (!fClosed) {
			fClosed = true;
			_Append(fInbox.exchange(ClosedInbox(), std::memory_order_acq_rel));
		}
	}
	CancelMessages();
}

bool VMessageQueue::RemoveMessage(VMessage* inMessage)
{
	{
		Lock lock(fLock);
		_DrainInbox();
		auto found = std::find(fMessages.begin(), fMessages.end(), inMessage);
		if (found == fMessages.end())
			return false;
		fMessages.erase(found);
	}
	inMessage->Release();
	return true;
}

int32 VMessageQueue::CountMessages() const
{
	Lock lock(fLock);
	_DrainInbox();
	return static_cast<int32>(fMessages.size());
}

bool VMessageQueue::IsEmpty() const
{
	Lock lock(fLock);
	_DrainInbox();
	return fMessages.empty();
}

} // namespace qirn
