#pragma once

#include "core/IRefCountable.h"
#include "core/VKernelTypes.h"
#include "core/VObject.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace qirn {

class IMessageable;
class VMessage;
class VSyncEvent;

// A task's queue of messages. A wait ends when a message is there or after
// SetEvent, which wakes the waiting task without a message.
//
// Posts from many tasks at once must not queue up behind one lock: a
// message without a coalescing signature is pushed, with one
// compare-and-swap, onto an inbox, which whoever holds the lock moves into
// the queue in posting order before looking at it. The event costs a post
// nothing unless the task sleeps on it.
//
// Senders faster than the task would pile up messages without end: above
// a high-water mark a post from another task waits a little for the queue
// to come down to three quarters of it, then queues all the same, so that
// no post fails for lack of room. A post never waits while its own task's
// queue is above the mark, nor once the task has taken nothing for a while
// as senders waited, until it takes a message: a task posting a burst to
// another that answers it, or two tasks posting to each other from a
// message, would otherwise wait on each other for every message.
//
// Each entry keeps the delivery it was queued for: an entry left by a
// delivery given up (a send that timed out) is passed over, and never
// takes a later delivery of its message, which may be meant for another
// task.
class VMessageQueue : public VObject, public IRefCountable {
public:
	static constexpr int32 kHighWaterMark = 16384;
	static constexpr int32 kLowWaterMark = kHighWaterMark * 3 / 4;
	// The longest a post waits for room.
	static constexpr int32 kRoomWaitMilliseconds = 2;
	// How long the task may take nothing while senders wait before they
	// take it for held up and wait no more until it takes a message: longer
	// than a loaded machine keeps a task off its processor.
	static constexpr int32 kHeldUpMilliseconds = 100;

	VMessageQueue();
	~VMessageQueue() override;

	VMessageQueue(const VMessageQueue&) = delete;
	VMessageQueue& operator=(const VMessageQueue&) = delete;

	// Queues the message (retained). False when a queued message with the
	// same non-zero coalescing signature refused it, or when the queue was
	// closed because its task has ended. The queued message's DoCoalesce is
	// asked under the queue's lock: a post it makes is queued without being
	// coalesced (false when its message waits in a queue already).
	bool AddMessage(VMessage* inMessage);
	// The same, taking over the caller's reference when it is queued (the
	// caller keeps it when refused).
	bool _AdoptMessage(VMessage* inMessage);
	// The front message, the queue's reference passed on; null when empty.
	VMessage* RetainMessage();
	// Waits at most inTimeoutMilliseconds for a message. Null with
	// outTimedOut false when SetEvent ended the wait.
	VMessage* RetainMessageWithTimeout(int32 inTimeoutMilliseconds, bool* outTimedOut = nullptr);
	// The same wait, taking no message; consumes a SetEvent.
	bool Wait(int32 inTimeoutMilliseconds);
	void SetEvent();
	uint32 GetStamp() const;

	// Aborts the messages for the target (for null: those without context).
	void CancelMessages(IMessageable* inTarget);
	void CancelMessages();
	bool RemoveMessage(VMessage* inMessage);
	int32 CountMessages() const;
	bool IsEmpty() const;

	// Aborts every message and refuses any later one: a message added after
	// its task ended would never execute, and its sender would wait for ever.
	void _CloseAndCancel();

private:
	// A queued message, and the delivery it was queued for.
	struct Entry {
		VMessage* fMessage;
		uint32 fDelivery;
		// Came through the inbox: the message may be pushed onto an inbox
		// again once this entry has left the queue.
		bool fFromInbox;
	};
	// Whatever takes an entry out of the queue, under the lock.
	static void _Leave(const Entry& inEntry);

	bool _Add(VMessage* inMessage, bool inRetain);
	bool _Push(VMessage* inMessage, bool inRetain);
	// Under the lock: with coalescing, or for a message still in an inbox
	// (a send that timed out leaves it queued).
	bool _AddLocked(VMessage* inMessage, bool inRetain, uint32 inSignature);
	// Whether the caller may wait for room: not the queue's own task, which
	// alone makes room, nor a fiber, which would hold up the one that does,
	// nor a task above the mark itself, nor anyone while the queue is held
	// up.
	bool _MayWaitForRoom() const;
	void _WaitForRoom();
	// Under the lock: counts messages taken out, telling the waiting
	// senders in batches.
	void _NoteTaken(int32 inCount);
	void _PublishTaken();
	// Under the lock: moves the inbox into the queue.
	void _DrainInbox() const;
	void _Append(VMessage* inNewestFirst) const;
	// Under the lock, before a wait: whether there is nothing to take even
	// after the sleeper was announced (then the caller waits on the event).
	bool _PrepareSleep();
	// After adding or signalling: unlocks the event for a sleeper.
	void _WakeSleeper();
	template <class Predicate>
	void _CancelIf(Predicate inPredicate);
	// Under the lock: the front message, the queue's reference passed on;
	// entries left over are passed over, into ioLeftOver, for the caller to
	// release after the lock.
	VMessage* _PopFront(std::vector<VMessage*>& ioLeftOver);
	static void _Release(const std::vector<VMessage*>& inMessages);

	mutable std::deque<Entry> fMessages;
	// Where the inbox is turned round, kept for the next time.
	mutable std::vector<Entry> fTurning;
	mutable std::mutex fLock;
	// The messages pushed without the lock, the newest first; a marker once
	// the queue is closed.
	// On a line of its own: every post writes it, and the lock's holder
	// must not lose its line each time.
	alignas(64) mutable std::atomic<VMessage*> fInbox{nullptr};
	// The messages posted and not taken out yet (those taken are told in
	// batches): every post adds one, on the inbox's line.
	std::atomic<int32> fCount{0};
	// Set by a waiter before it looks at the inbox a last time, taken by the
	// first post after: one of the two sees the other.
	std::atomic<bool> fSleeping{false};
	alignas(64) VSyncEvent* fEvent;
	mutable uint32 fStamp = 0;
	bool fSignalled = false;
	bool fClosed = false;
	int32 fTakenUntold = 0;
	// Where senders wait for room.
	std::atomic<int32> fRoomWaiters{0};
	// How often taken messages were told: a wait that sees no change took
	// place while the task took nothing.
	std::atomic<uint32> fTakings{0};
	// Since when waits have seen that figure (under the room's lock).
	uint32 fQuietTakings = ~uint32{0};
	uint32 fQuietSince = 0;
	// Set by a wait that ends kHeldUpMilliseconds after that, cleared by the
	// next message taken.
	std::atomic<bool> fHeldUp{false};
	std::mutex fRoomLock;
	std::condition_variable fRoom;
};

} // namespace qirn
