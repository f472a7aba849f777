#include "runtime/VMessageQueue.h"

#include "runtime/VMessage.h"
#include "runtime/VMessagingContext.h"
#include "runtime/VSyncEvent.h"
#include "runtime/VSystem.h"
#include "runtime/VTask.h"
#include "runtime/VTaskHandle.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace qirn {

namespace {

using Lock = std::lock_guard<std::mutex>;

// How many messages the taker counts out at once.
constexpr int32 kTakenBatch = 64;

// How deep the calling thread is in DoCoalesce calls, each under the lock
// of a queue.
thread_local int tCoalescing = 0;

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
	// Counted first, so that the taker never counts it out before.
	const int32 before = fCount.fetch_add(1, std::memory_order_seq_cst);
	if (before >= kHighWaterMark && _MayWaitForRoom())
		_WaitForRoom();
	if (_Push(inMessage, inRetain))
		return true;
	fCount.fetch_sub(1, std::memory_order_seq_cst);
	return false;
}

bool VMessageQueue::_Push(VMessage* inMessage, bool inRetain)
{
	// Under a DoCoalesce this thread may hold a queue's lock: the post takes
	// none, and is not coalesced.
	const bool coalescing = tCoalescing > 0;
	const uint32 signature = coalescing ? 0 : inMessage->GetCoalescingSignature();
	if (signature != 0 || inMessage->fInInbox.exchange(true, std::memory_order_acq_rel))
		return !coalescing && _AddLocked(inMessage, inRetain, signature);
	if (inRetain)
		inMessage->Retain();
	inMessage->fInboxDelivery = inMessage->_GetDelivery();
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
	// caller holds the handle through the target's context, reading it.
	_WakeSleeper();
	return true;
}

bool VMessageQueue::_MayWaitForRoom() const
{
	// A task that took nothing while senders waited is held up (in a long
	// message, or waiting for this very sender): more waits would only
	// make the sender crawl.
	if (tCoalescing > 0 || fHeldUp.load(std::memory_order_relaxed))
		return false;
	const VTask* task = VTask::GetCurrent();
	if (task == nullptr)
		return true;
	if (!task->IsPreemptive())
		return false;
	// A task behind with its own messages would only fall further behind,
	// and two tasks posting to each other would hold each other up.
	const VMessageQueue* own = task->_GetHandle()->_PeekQueue();
	return own != this && (own == nullptr || own->fCount.load(std::memory_order_relaxed) < kHighWaterMark);
}

void VMessageQueue::_WaitForRoom()
{
	std::unique_lock<std::mutex> lock(fRoomLock);
	fRoomWaiters.fetch_add(1, std::memory_order_seq_cst);
	const uint32 takings = fTakings.load(std::memory_order_seq_cst);
	if (takings != fQuietTakings) {
		fQuietTakings = takings;
		fQuietSince = VSystem::GetCurrentTime();
	}
	const bool room = fRoom.wait_for(lock, std::chrono::milliseconds(kRoomWaitMilliseconds),
			[this]() { return fCount.load(std::memory_order_seq_cst) <= kLowWaterMark; });
	fRoomWaiters.fetch_sub(1, std::memory_order_relaxed);
	// A task merely kept off its processor a while by others is not held up.
	if (!room && fTakings.load(std::memory_order_seq_cst) == takings &&
			VSystem::GetCurrentTime() - fQuietSince >= static_cast<uint32>(kHeldUpMilliseconds))
		fHeldUp.store(true, std::memory_order_relaxed);
}

void VMessageQueue::_NoteTaken(int32 inCount)
{
	fTakenUntold += inCount;
	// One write of the shared count per batch, not per message; at once
	// while a sender waits or the task was found held up.
	if (fTakenUntold >= kTakenBatch || fRoomWaiters.load(std::memory_order_relaxed) > 0 ||
			fHeldUp.load(std::memory_order_relaxed))
		_PublishTaken();
}

void VMessageQueue::_PublishTaken()
{
	if (fTakenUntold == 0)
		return;
	const int32 left = fCount.fetch_sub(fTakenUntold, std::memory_order_seq_cst) - fTakenUntold;
	fTakenUntold = 0;
	fTakings.fetch_add(1, std::memory_order_seq_cst);
	if (fHeldUp.load(std::memory_order_relaxed))
		fHeldUp.store(false, std::memory_order_relaxed);
	if (left <= kLowWaterMark && fRoomWaiters.load(std::memory_order_seq_cst) > 0) {
		// Taken and let go: a sender that looked before the count came down
		// is waiting by now.
		{ std::lock_guard<std::mutex> room(fRoomLock); }
		fRoom.notify_all();
	}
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
			for (const Entry& queued : fMessages) {
				// An entry left over speaks for no delivery.
				if (queued.fMessage->_GetDelivery() != queued.fDelivery)
					continue;
				if (queued.fMessage->GetCoalescingSignature() == inSignature) {
					++tCoalescing;
					const bool coalesced = queued.fMessage->DoCoalesce(*inMessage);
					--tCoalescing;
					if (!coalesced)
						return false;
					break;
				}
			}
		}
		++fStamp;
		if (inRetain)
			inMessage->Retain();
		fMessages.push_back(Entry{inMessage, inMessage->_GetDelivery(), false});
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
	// One pass over the messages, which other tasks wrote last: the order
	// is turned round among the entries. The message stays marked as in an
	// inbox until its entry leaves (_Leave): its link is not used again.
	fTurning.clear();
	for (VMessage* message = inNewestFirst; message != nullptr; message = message->fNextInInbox)
		fTurning.push_back(Entry{message, message->fInboxDelivery, true});
	for (auto entry = fTurning.rbegin(); entry != fTurning.rend(); ++entry)
		fMessages.push_back(*entry);
	fStamp += static_cast<uint32>(fTurning.size());
	// A burst leaves no large block behind.
	if (fTurning.capacity() > static_cast<size_t>(kHighWaterMark))
		std::vector<Entry>().swap(fTurning);
}

void VMessageQueue::_Leave(const Entry& inEntry)
{
	if (inEntry.fFromInbox)
		inEntry.fMessage->fInInbox.store(false, std::memory_order_release);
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

VMessage* VMessageQueue::_PopFront(std::vector<VMessage*>& ioLeftOver)
{
	for (;;) {
		if (fMessages.empty())
			_DrainInbox();
		if (fMessages.empty()) {
			_PublishTaken();
			return nullptr;
		}
		const Entry entry = fMessages.front();
		fMessages.pop_front();
		_Leave(entry);
		_NoteTaken(1);
		// Another task wrote the next message last: its lines are fetched
		// while this one executes.
		if (!fMessages.empty()) {
			const char* next = reinterpret_cast<const char*>(fMessages.front().fMessage);
			__builtin_prefetch(next, 1);
			__builtin_prefetch(next + 64, 1);
		}
		if (entry.fMessage->_ClaimQueued(entry.fDelivery))
			return entry.fMessage;
		ioLeftOver.push_back(entry.fMessage);
	}
}

void VMessageQueue::_Release(const std::vector<VMessage*>& inMessages)
{
	for (VMessage* message : inMessages)
		message->Release();
}

VMessage* VMessageQueue::RetainMessage()
{
	std::vector<VMessage*> leftOver;
	VMessage* message = nullptr;
	{
		Lock lock(fLock);
		message = _PopFront(leftOver);
	}
	_Release(leftOver);
	return message;
}

VMessage* VMessageQueue::RetainMessageWithTimeout(int32 inTimeoutMilliseconds, bool* outTimedOut)
{
	const uint32 start = VSystem::GetCurrentTime();
	bool timedOut = false;
	VMessage* message = nullptr;
	std::vector<VMessage*> leftOver;
	std::unique_lock<std::mutex> lock(fLock);
	for (;;) {
		if (fSignalled) {
			fSignalled = false;
			break;
		}
		if ((message = _PopFront(leftOver)) != nullptr)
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
	_Release(leftOver);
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
	std::vector<Entry> removed;
	{
		Lock lock(fLock);
		_DrainInbox();
		std::deque<Entry> kept;
		for (const Entry& entry : fMessages)
			(inPredicate(entry.fMessage) ? removed.push_back(entry) : kept.push_back(entry));
		fMessages.swap(kept);
		for (const Entry& entry : removed)
			_Leave(entry);
		_NoteTaken(static_cast<int32>(removed.size()));
		_PublishTaken();
	}
	for (const Entry& entry : removed) {
		// Only the delivery the entry was queued for: a later one may be
		// meant for another queue.
		entry.fMessage->_AbortQueued(entry.fDelivery);
		entry.fMessage->Release();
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
		auto found = std::find_if(fMessages.begin(), fMessages.end(),
				[inMessage](const Entry& inEntry) { return inEntry.fMessage == inMessage; });
		if (found == fMessages.end())
			return false;
		_Leave(*found);
		fMessages.erase(found);
		_NoteTaken(1);
		_PublishTaken();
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
