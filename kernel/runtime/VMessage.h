#pragma once

#include "core/IRefCountable.h"
#include "core/VKernelTypes.h"
#include "core/VObject.h"
#include "core/VRefPtr.h"
#include "runtime/VMessagingContext.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace qirn {

class IMessageable;
class VMessageQueue;
class VMessagingContext;
class VSyncEvent;
class VTask;
class VTaskHandle;

// A piece of work executed on the task of its target. The message holds the
// target's context while it is posted or sent; execution, abortion and
// time-out each claim it by exchange, so exactly one of them acts.
class VMessage : public VObject, public IRefCountable {
public:
	VMessage() = default;
	~VMessage() override;

	VMessage(const VMessage&) = delete;
	VMessage& operator=(const VMessage&) = delete;

	// Most messages live for one post: their memory is recycled.
	static void* operator new(size_t inSize);
	static void operator delete(void* inBlock, size_t inSize);
	// A message whose type asks for more than the usual alignment is made
	// apart, aligned as it asks.
	static void* operator new(size_t inSize, std::align_val_t inAlignment);
	static void operator delete(void* inBlock, size_t inSize, std::align_val_t inAlignment);

	// Blocks until executed on the target's task; false when refused, timed
	// out before the target started it, or aborted.
	bool SendTo(IMessageable* inTarget, int32 inTimeoutMilliseconds);
	bool SendTo(IMessageable* inTarget);
	// Queues the message (after a delay, when one is given); true when it is
	// already posted.
	bool PostTo(IMessageable* inTarget, bool inExecuteNowIfSameTask, int32 inDelayMilliseconds = 0);
	// Posts, then executes the caller's own messages until this one is answered.
	bool PostToAndWaitExecutingMessages(IMessageable* inTarget, int32 inTimeoutMilliseconds);
	bool PostToAndWaitExecutingMessages(IMessageable* inTarget);
	bool SendOrPostTo(VMessagingContext* inContext, int32 inDelayMilliseconds, bool inExecuteNowIfSameTask, bool inSend,
			int32 inTimeoutMilliseconds);

	// Posts a message the caller made for this post alone, passing the
	// caller's reference on to the queue (released when refused).
	static bool _PostOnce(VMessage* inMessage, IMessageable* inTarget);

	void Execute();
	void Abort();
	// Delivers a delayed message that has come due; a message whose target
	// or task has gone is dropped.
	void RePost();
	bool Answered() const { return fAnswered.load(std::memory_order_acquire); }
	bool Aborted() const { return fAborted.load(std::memory_order_acquire); }
	void AnswerIt() { fAnswered.store(true, std::memory_order_release); }

	// 0: never coalesced with a queued message.
	virtual uint32 GetCoalescingSignature() const { return 0; }
	// Asked of a queued message with the new one's signature: false keeps the
	// new message out.
	virtual bool DoCoalesce(const VMessage& /*inNewMessage*/) { return true; }

	// Whether the message is posted for the target (for null: whether it
	// holds no context). Compares identities only.
	bool _IsFor(const IMessageable* inTarget) const;

protected:
	// By default the target's DoMessage, when the target still exists.
	virtual void DoExecute();
	// The target of the message being executed, null when it is gone.
	IMessageable* GetExecutingTarget() const;

private:
	// Holds the context (taking over the caller's reference) when it may
	// take messages, and answers the handle of the task that receives them
	// (null when refused), found by the caller's reading of the context: it
	// stays while that reading lasts. No reference to the task is taken on
	// the way of a post.
	VTaskHandle* _InstallRetainedContext(VMessagingContext* inContext, const VMessagingContext::StReading& inReading);
	// Once the context is installed: a new delivery is under way.
	void _BeginDelivery();
	// Claims the delivery under way, and with it the context: exactly one
	// of execution, abortion and giving up gets it. A delivery already
	// taken from its queue for execution is claimed only with
	// inEvenIfTaken (it has started: a time-out leaves it alone).
	VMessagingContext* _TakeContext(bool inEvenIfTaken = true);
	void _DropContext();
	// For a queue: the delivery under way, which an entry records when it
	// is queued; a later delivery counts up.
	uint32 _GetDelivery() const { return fDelivery.load(std::memory_order_acquire); }
	// For a queue taking the entry of inDelivery out for execution: false
	// when that delivery is no longer under way (given up, done, or another
	// one since), the entry then being left over and not executed.
	bool _ClaimQueued(uint32 inDelivery);
	// For a queue cancelling the entry of inDelivery: aborts that delivery
	// only.
	void _AbortQueued(uint32 inDelivery);
	// Executes (or aborts) with the claimed context; wakes the sender.
	void _Finish(VMessagingContext* inContext, bool inExecute);
	// Ends the reading once the message is queued, before waiting.
	bool _Send(VTaskHandle* inTask, VMessagingContext::StReading& ioReading, int32 inTimeoutMilliseconds, bool inForever);
	// Ends the reading before executing at once.
	bool _Post(VTaskHandle* inTask, VMessagingContext::StReading& ioReading, bool inExecuteNowIfSameTask);
	bool _PostDelayed(int32 inDelayMilliseconds);
	bool _WaitExecutingMessages(IMessageable* inTarget, int32 inTimeoutMilliseconds, bool inForever);

	// The deliveries so far, shifted left by 2, and the state of the last
	// one in the low bits (kDelivery...): an entry left in a queue by a
	// delivery given up knows it is not the one under way.
	static constexpr uint32 kDeliveryState = 3;
	static constexpr uint32 kDeliveryPending = 1;
	static constexpr uint32 kDeliveryTaken = 2;
	static constexpr uint32 kDeliveryStep = 4;
	std::atomic<uint32> fDelivery{0};
	std::atomic<VMessagingContext*> fContext{nullptr};
	std::atomic<const IMessageable*> fPostedTarget{nullptr};
	VMessagingContext* fExecutingContext = nullptr;
	std::atomic<VSyncEvent*> fAnswerEvent{nullptr};
	std::atomic<VMessageQueue*> fSenderQueue{nullptr};
	std::atomic<bool> fAnswered{false};
	std::atomic<bool> fAborted{false};

	friend class VMessageQueue;
	// While the message waits in a queue's inbox: the message posted before
	// it there.
	VMessage* fNextInInbox = nullptr;
	// And the delivery it was pushed for.
	uint32 fInboxDelivery = 0;
	std::atomic<bool> fInInbox{false};
};

} // namespace qirn
