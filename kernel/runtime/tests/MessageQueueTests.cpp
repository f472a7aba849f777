/*
 * Exercises VMessageQueue and the task-level calls built on it: whether a same-signature message
 * is queued, how SetEvent ends a wait, first-in first-out order, removal, cancellation by target,
 * and, under concurrent posters, that nothing is lost, doubled, reordered within a poster, left
 * unwoken, or left queued after the close. Most tests build a fresh queue adopted into a VRefPtr;
 * the cancellation test uses the current task's queue instead.
 */
#include "runtime/IMessageable.h"
#include "runtime/VMessage.h"
#include "runtime/VMessageQueue.h"
#include "runtime/VTask.h"

#include "testing/TestThreads.h"
#include "testing/TestWaits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qirn {
namespace {

// A message whose coalescing signature and DoCoalesce answer are fixed when it is built, so each
// test chooses how a queued message judges a newcomer.
class CoalescingMessage : public VMessage {
public:
	CoalescingMessage(uint32 inSignature, bool inCoalesce) : fSignature(inSignature), fCoalesce(inCoalesce) {}
	uint32 GetCoalescingSignature() const override { return fSignature; }
	bool DoCoalesce(const VMessage&) override { return fCoalesce; }

private:
	uint32 fSignature;
	bool fCoalesce;
};

// Adopt takes over the reference from new, so the temporary passed to AddMessage through Get()
// drops its hold at the end of that statement.
VRefPtr<VMessage> MakeMessage(uint32 inSignature, bool inCoalesce)
{
	return VRefPtr<VMessage>::Adopt(new CoalescingMessage(inSignature, inCoalesce));
}

TEST(MessageQueue, CoalescingDecidesWhetherASecondMessageIsQueued)
{
	struct Row {
		const char* name;
		uint32 queuedSignature;
		bool queuedCoalesces;
		uint32 newSignature;
		bool added;
	};
	// The new message always refuses, so only the queued message's answer decides; signature 0
	// opts out of the check, and unequal signatures are never compared.
	const Row rows[] = {
			{"signature 0 is never coalesced", 0, false, 0, true},
			{"a refusing queued message keeps the new one out", 7, false, 7, false},
			{"an accepting queued message lets it in", 7, true, 7, true},
			{"different signatures never meet", 7, false, 8, true},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		// A fresh queue for each row keeps the count at zero before the first add.
		VRefPtr<VMessageQueue> queue = VRefPtr<VMessageQueue>::Adopt(new VMessageQueue);
		ASSERT_TRUE(queue->AddMessage(MakeMessage(row.queuedSignature, row.queuedCoalesces).Get()));
		EXPECT_EQ(queue->AddMessage(MakeMessage(row.newSignature, false).Get()), row.added);
		EXPECT_EQ(queue->CountMessages(), row.added ? 2 : 1);
	}
}

TEST(MessageQueue, SetEventWakesAWaitWithoutAMessage)
{
	VRefPtr<VMessageQueue> queue = VRefPtr<VMessageQueue>::Adopt(new VMessageQueue);
	bool timedOut = true;
	// The event is set before the wait, so the wait returns at once with no message; 60000 ms is
	// only an upper bound.
	queue->SetEvent();
	EXPECT_EQ(queue->RetainMessageWithTimeout(60000, &timedOut), nullptr);
	EXPECT_FALSE(timedOut);
	// The signal is consumed: the next wait times out.
	EXPECT_EQ(queue->RetainMessageWithTimeout(1, &timedOut), nullptr);
	EXPECT_TRUE(timedOut);
}

TEST(MessageQueue, MessagesComeOutInOrder)
{
	VRefPtr<VMessageQueue> queue = VRefPtr<VMessageQueue>::Adopt(new VMessageQueue);
	// Signature 0, so the second message is never weighed against the first and both are queued.
	VRefPtr<VMessage> first = MakeMessage(0, true);
	VRefPtr<VMessage> second = MakeMessage(0, true);
	queue->AddMessage(first.Get());
	queue->AddMessage(second.Get());
	bool timedOut = true;
	// The retained message's reference is adopted, so reassigning out releases the first before
	// holding the second.
	VRefPtr<VMessage> out = VRefPtr<VMessage>::Adopt(queue->RetainMessageWithTimeout(60000, &timedOut));
	EXPECT_EQ(out.Get(), first.Get());
	EXPECT_FALSE(timedOut);
	out = VRefPtr<VMessage>::Adopt(queue->RetainMessage());
	EXPECT_EQ(out.Get(), second.Get());
	EXPECT_TRUE(queue->IsEmpty());
	// On an empty queue RetainMessage returns nullptr instead of waiting.
	EXPECT_EQ(queue->RetainMessage(), nullptr);
}

TEST(MessageQueue, CancellingForATargetAbortsOnlyItsMessages)
{
	// With no messaging task set, both posts land on the current task's queue.
	struct Target : IMessageable {};
	Target kept;
	Target cancelled;
	VRefPtr<VMessage> forKept = MakeMessage(0, true);
	VRefPtr<VMessage> forCancelled = MakeMessage(0, true);
	// Posted to the current (main) task's queue, which nobody executes here.
	ASSERT_TRUE(forCancelled->PostTo(&cancelled, false));
	ASSERT_TRUE(forKept->PostTo(&kept, false));
	VTask::CancelMessages(&cancelled);
	EXPECT_TRUE(forCancelled->Aborted());
	EXPECT_FALSE(forKept->Aborted());
	VTask::CancelMessages(&kept);
	EXPECT_TRUE(forKept->Aborted());
	// Aborting both messages also removed them from the queue, so nothing is left pending.
	EXPECT_FALSE(VTask::GetCurrent()->IsAnyMessagePending());
}

TEST(MessageQueue, RemoveMessageTakesOutOnlyAQueuedMessage)
{
	VRefPtr<VMessageQueue> queue = VRefPtr<VMessageQueue>::Adopt(new VMessageQueue);
	VRefPtr<VMessage> message = MakeMessage(0, true);
	queue->AddMessage(message.Get());
	EXPECT_TRUE(queue->RemoveMessage(message.Get()));
	// The second removal fails: the message is no longer queued.
	EXPECT_FALSE(queue->RemoveMessage(message.Get()));
	// A count of 1 shows the queue dropped its reference when the message was removed.
	EXPECT_EQ(message->GetRefCount(), 1u);
}

// Records which poster made it, and its rank among that poster's messages.
class RankedMessage : public VMessage {
public:
	RankedMessage(int inPoster, int inRank) : fPoster(inPoster), fRank(inRank) {}
	const int fPoster;
	const int fRank;
};

TEST(MessageQueue, PostsFromManyThreadsAtOnceComeOutInEachPostersOrder)
{
	// Posts from several threads are taken while they come: none lost, none
	// twice, and each poster's in the order it posted them.
	constexpr int kPosters = 4;
	constexpr int kEach = 3000;
	VRefPtr<VMessageQueue> queue = VRefPtr<VMessageQueue>::Adopt(new VMessageQueue);
	std::thread taker([&]() {
		// next[p] is the rank expected next from poster p; only each poster's own order is
		// checked, not the interleaving between posters.
		std::vector<int> next(kPosters, 0);
		for (int taken = 0; taken < kPosters * kEach; ++taken) {
			bool timedOut = false;
			VRefPtr<VMessage> out =
					VRefPtr<VMessage>::Adopt(queue->RetainMessageWithTimeout(testing::kHangMilliseconds, &timedOut));
			// A lost message leaves the wait to run out at the hang time-out and return nullptr.
			ASSERT_NE(out.Get(), nullptr) << "after " << taken;
			const auto* ranked = static_cast<const RankedMessage*>(out.Get());
			ASSERT_EQ(ranked->fRank, next[ranked->fPoster]) << "poster " << ranked->fPoster;
			++next[ranked->fPoster];
		}
	});
	testing::RunOnThreads(kPosters, [&](int inPoster) {
		for (int rank = 0; rank < kEach; ++rank) {
			VMessage* message = new RankedMessage(inPoster, rank);
			// _AdoptMessage takes over the reference new gives, so the poster keeps none.
			EXPECT_TRUE(queue->_AdoptMessage(message));
		}
	});
	taker.join();
	EXPECT_TRUE(queue->IsEmpty());
}

TEST(MessageQueue, AWaitIsWokenByEveryPostThatFindsItAsleep)
{
	// Each round the taker goes to sleep on an empty queue and a post from
	// another thread must wake it: a lost wake-up would wait out the hang
	// time-out.
	VRefPtr<VMessageQueue> queue = VRefPtr<VMessageQueue>::Adopt(new VMessageQueue);
	constexpr int kRounds = 300;
	std::atomic<int> taken{0};
	std::thread taker([&]() {
		for (int round = 0; round < kRounds; ++round) {
			bool timedOut = false;
			VMessage* message = queue->RetainMessageWithTimeout(testing::kHangMilliseconds, &timedOut);
			ASSERT_NE(message, nullptr);
			ASSERT_FALSE(timedOut);
			message->Release();
			++taken;
		}
	});
	for (int round = 0; round < kRounds; ++round) {
		// Waits until the taker has taken the previous round's message, so each post finds an
		// empty queue with the taker asleep or on its way to sleep.
		while (taken.load() < round)
			std::this_thread::yield();
		// Retain hands over an extra reference for _AdoptMessage to take, since the temporary
		// VRefPtr releases its own.
		EXPECT_TRUE(queue->_AdoptMessage(MakeMessage(0, true).Retain()));
	}
	taker.join();
}

TEST(MessageQueue, AMessageAddedAgainWhileQueuedIsQueuedTwice)
{
	// A send that timed out leaves its message queued without context, free
	// to be posted again: the second entry must not undo the first.
	VRefPtr<VMessageQueue> queue = VRefPtr<VMessageQueue>::Adopt(new VMessageQueue);
	VRefPtr<VMessage> message = MakeMessage(0, true);
	VRefPtr<VMessage> other = MakeMessage(0, true);
	VRefPtr<VMessage> last = MakeMessage(0, true);
	ASSERT_TRUE(queue->AddMessage(message.Get()));
	ASSERT_TRUE(queue->AddMessage(other.Get()));
	// The same message is queued a second time while its first entry is still there.
	ASSERT_TRUE(queue->AddMessage(message.Get()));
	ASSERT_TRUE(queue->AddMessage(last.Get()));
	EXPECT_EQ(queue->CountMessages(), 4);
	const VMessage* expected[] = {message.Get(), other.Get(), message.Get(), last.Get()};
	for (const VMessage* first : expected) {
		VRefPtr<VMessage> out = VRefPtr<VMessage>::Adopt(queue->RetainMessage());
		EXPECT_EQ(out.Get(), first);
	}
	EXPECT_EQ(queue->RetainMessage(), nullptr);
	// Back to 1 after both entries came out: each entry's reference was released.
	EXPECT_EQ(message->GetRefCount(), 1u);
}

TEST(MessageQueue, APostThatRacesTheCloseIsRefusedOrAborted)
{
	// The close of an ending task's queue while others post to it: every
	// message is either refused or aborted, none is left queued for a task
	// that will never take it.
	constexpr int kPosters = 4;
	constexpr int kEach = 500;
	// The race lands differently on each run, so it is repeated 20 times.
	for (int trial = 0; trial < 20; ++trial) {
		VRefPtr<VMessageQueue> queue = VRefPtr<VMessageQueue>::Adopt(new VMessageQueue);
		std::vector<VRefPtr<VMessage>> accepted[kPosters];
		std::vector<VRefPtr<VMessage>> refused[kPosters];
		// Poster 0 opens the gate a quarter of the way through, so the close falls among the
		// posts.
		testing::Gate go;
		std::thread closer([&]() {
			go.Wait();
			queue->_CloseAndCancel();
		});
		testing::RunOnThreads(kPosters, [&](int inPoster) {
			for (int m = 0; m < kEach; ++m) {
				if (m == kEach / 4 && inPoster == 0)
					go.Open();
				VRefPtr<VMessage> message = MakeMessage(0, true);
				(queue->AddMessage(message.Get()) ? accepted : refused)[inPoster].push_back(message);
			}
		});
		closer.join();
		EXPECT_EQ(queue->CountMessages(), 0);
		// Once closed, the queue refuses any later add.
		EXPECT_FALSE(queue->AddMessage(MakeMessage(0, true).Get()));
		for (int poster = 0; poster < kPosters; ++poster) {
			for (VRefPtr<VMessage>& message : accepted[poster])
				EXPECT_EQ(message->GetRefCount(), 1u); // the queue let it go
			for (VRefPtr<VMessage>& message : refused[poster])
				EXPECT_EQ(message->GetRefCount(), 1u);
		}
	}
}

} // namespace
} // namespace qirn
