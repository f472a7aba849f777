#include "runtime/IMessageable.h"
#include "runtime/VFunctionMessage.h"
#include "runtime/VMessage.h"
#include "runtime/VMessageQueue.h"
#include "runtime/VSystem.h"
#include "runtime/VTask.h"
#include "runtime/VTaskMgr.h"
#include "runtime/tests/MessageLoopTask.h"
#include "testing/TestThreads.h"
#include "testing/TestWaits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace qirn {
namespace {

using testing::Gate;
using testing::kHangMilliseconds;
using testing::StartMessageLoopTask;
using testing::StartTask;
using testing::StopMessageLoopTask;

// Counts its executions and the task they ran on.
class CountingMessage : public VMessage {
public:
	std::atomic<int> fExecutions{0};
	std::atomic<int32> fTaskID{0};

protected:
	void DoExecute() override
	{
		fTaskID = VTask::GetCurrentID();
		++fExecutions;
	}
};

// Holds its task inside DoExecute until let go.
class BlockingMessage : public VMessage {
public:
	Gate fStarted;
	Gate fRelease;

protected:
	void DoExecute() override
	{
		fStarted.Open();
		fRelease.Wait();
	}
};

template <class Message>
VRefPtr<Message> Make()
{
	return VRefPtr<Message>::Adopt(new Message);
}

// A messaging fixture: a task executing its messages, and a target on it.
class Messaging : public ::testing::Test {
protected:
	void SetUp() override
	{
		fWorker = StartMessageLoopTask();
		fTarget.SetMessagingTask(fWorker->GetID());
	}
	void TearDown() override { StopMessageLoopTask(fWorker.Get()); }

	// Parks the worker inside a message until the returned message is let go.
	VRefPtr<BlockingMessage> BlockWorker()
	{
		VRefPtr<BlockingMessage> blocker = Make<BlockingMessage>();
		EXPECT_TRUE(blocker->PostTo(&fTarget, false));
		EXPECT_TRUE(blocker->fStarted.Wait());
		return blocker;
	}

	struct Target : IMessageable {};
	VRefPtr<VTask> fWorker;
	Target fTarget;
};

TEST_F(Messaging, ASendFromTheTargetsOwnTaskExecutesAtOnce)
{
	Target local; // on the main task
	VRefPtr<CountingMessage> message = Make<CountingMessage>();
	EXPECT_TRUE(message->SendTo(&local, 0));
	EXPECT_EQ(message->fExecutions, 1);
	EXPECT_TRUE(message->Answered());
}

TEST_F(Messaging, ASendExecutesOnTheTargetsTask)
{
	VRefPtr<CountingMessage> message = Make<CountingMessage>();
	EXPECT_TRUE(message->SendTo(&fTarget, kHangMilliseconds));
	EXPECT_EQ(message->fExecutions, 1);
	EXPECT_EQ(message->fTaskID, fWorker->GetID());
	// Executed, the message may go again.
	EXPECT_TRUE(message->SendTo(&fTarget));
	EXPECT_EQ(message->fExecutions, 2);
}

TEST_F(Messaging, ASendThatTimesOutBeforeItStartsIsNeverExecuted)
{
	VRefPtr<BlockingMessage> blocker = BlockWorker();
	VRefPtr<CountingMessage> late = Make<CountingMessage>();
	EXPECT_FALSE(late->SendTo(&fTarget, 20));
	EXPECT_TRUE(late->Aborted());
	blocker->fRelease.Open();
	// Everything queued before this send has run once it answers.
	EXPECT_TRUE(Make<CountingMessage>()->SendTo(&fTarget, kHangMilliseconds));
	EXPECT_EQ(late->fExecutions, 0);
}

TEST_F(Messaging, ASendWhoseTargetHasStartedWaitsForTheEnd)
{
	VRefPtr<BlockingMessage> message = Make<BlockingMessage>();
	std::atomic<int> answer{-1};
	// The time-out leaves the worker room to take the message on a loaded
	// machine; a message not started in time is aborted, not executed.
	VRefPtr<VTask> sender = StartTask([&]() { answer = message->SendTo(&fTarget, 200) ? 1 : 0; });
	ASSERT_TRUE(message->fStarted.Wait());
	// Gives the sender's time-out the time to pass while the message runs;
	// the answer does not depend on it.
	VSystem::Delay(250);
	message->fRelease.Open();
	ASSERT_TRUE(sender->WaitForDeath(kHangMilliseconds));
	EXPECT_EQ(answer, 1);
}

TEST_F(Messaging, PostsFromManyTasksAtOnceAllExecuteOnce)
{
	constexpr int kSenders = 4;
	constexpr int kPosts = 500;
	int executed = 0; // only the worker touches it
	std::vector<VRefPtr<VTask>> senders;
	for (int s = 0; s < kSenders; ++s) {
		senders.push_back(StartTask([&]() {
			for (int p = 0; p < kPosts; ++p)
				EXPECT_TRUE(VFunctionMessage::PostFunctionTo(fWorker.Get(), [&executed]() { ++executed; }));
		}));
	}
	for (VRefPtr<VTask>& sender : senders)
		ASSERT_TRUE(sender->WaitForDeath(kHangMilliseconds));
	int seen = 0;
	ASSERT_TRUE(VFunctionMessage::PostToAndWait(fWorker.Get(), [&]() { seen = executed; }));
	EXPECT_EQ(seen, kSenders * kPosts);
}

// Senders faster than their receiver wait for room: the queue stays near
// its high-water mark instead of holding everything they posted.
TEST_F(Messaging, FastSendersAreHeldNearTheHighWaterMark)
{
	constexpr int kSenders = 4;
	constexpr int kPosts = 40000;
	VRefPtr<VMessageQueue> queue = VRefPtr<VMessageQueue>::Adopt(fWorker->RetainMessageQueue());
	int executed = 0; // only the worker touches these two
	int32 deepest = 0;
	std::vector<VRefPtr<VTask>> senders;
	for (int s = 0; s < kSenders; ++s) {
		senders.push_back(StartTask([&]() {
			for (int p = 0; p < kPosts; ++p) {
				EXPECT_TRUE(VFunctionMessage::PostFunctionTo(fWorker.Get(), [&]() {
					// A slow receiver.
					volatile int sink = 0;
					for (int spin = 0; spin < 300; ++spin)
						sink = sink + spin;
					if (++executed % 128 == 0)
						deepest = std::max(deepest, queue->CountMessages());
				}));
			}
		}));
	}
	for (VRefPtr<VTask>& sender : senders)
		ASSERT_TRUE(sender->WaitForDeath(kHangMilliseconds));
	int seen = 0;
	int32 seenDeepest = 0;
	ASSERT_TRUE(VFunctionMessage::PostToAndWait(fWorker.Get(), [&]() {
		seen = executed;
		seenDeepest = deepest;
	}));
	EXPECT_EQ(seen, kSenders * kPosts);
	// A receiver held off its processor lets waits run out and the queue
	// pass the mark a little; nowhere near what was posted.
	EXPECT_LT(seenDeepest, 2 * VMessageQueue::kHighWaterMark);
}

// Messages of the two tests below: the sanitizers make each far slower,
// and a fourth of them still passes the high-water mark.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kBurstScale = 4;
#else
constexpr int kBurstScale = 1;
#endif

// A task posts a burst to a worker held in a message until the burst is
// out: the worker takes nothing meanwhile, and the sender stops waiting
// on it instead of crawling past the hang limit.
TEST_F(Messaging, ABurstToATaskHeldUntilItIsOutEndsWithoutCrawling)
{
	const int posts = 80000 / kBurstScale;
	VRefPtr<BlockingMessage> blocker = BlockWorker();
	int executed = 0; // the worker's alone
	VRefPtr<VTask> sender = StartTask([&]() {
		VTask* self = VTask::GetCurrent();
		for (int p = 0; p < posts && !self->IsDying(); ++p)
			EXPECT_TRUE(VFunctionMessage::PostFunctionTo(fWorker.Get(), [&executed]() { ++executed; }));
	});
	const bool ended = sender->WaitForDeath(kHangMilliseconds);
	EXPECT_TRUE(ended);
	blocker->fRelease.Open();
	if (!ended) {
		sender->Kill();
		ASSERT_TRUE(sender->WaitForDeath(kHangMilliseconds));
	}
	int seen = 0;
	ASSERT_TRUE(VFunctionMessage::PostToAndWait(fWorker.Get(), [&]() { seen = executed; }));
	EXPECT_EQ(seen, posts);
}

// A task posts a burst of requests to a worker that answers each with a
// post back; it executes the answers only once the burst is out. Its own
// queue fills while it posts: neither side's posts may wait on the other
// for each message, or the burst crawls past the hang limit.
TEST_F(Messaging, ARequestReplyBurstBetweenTwoTasksEndsWithoutCrawling)
{
	const int requests = 80000 / kBurstScale;
	int replies = 0; // the requester's alone
	VRefPtr<VTask> requester = StartTask([&]() {
		VTask* self = VTask::GetCurrent();
		for (int r = 0; r < requests && !self->IsDying(); ++r) {
			EXPECT_TRUE(VFunctionMessage::PostFunctionTo(fWorker.Get(), [self, &replies, requests]() {
				VFunctionMessage::PostFunctionTo(self, [&replies, requests]() {
					// The last one ends the wait below.
					if (++replies == requests)
						VTask::GetCurrent()->SetMessageQueueEvent();
				});
			}));
		}
		while (replies < requests && !self->IsDying())
			VTask::WaitAndExecuteMessages(1000);
	});
	const bool ended = requester->WaitForDeath(kHangMilliseconds);
	EXPECT_TRUE(ended);
	if (!ended) {
		requester->Kill();
		requester->SetMessageQueueEvent();
		ASSERT_TRUE(requester->WaitForDeath(kHangMilliseconds));
	}
	EXPECT_EQ(replies, requests);
}

// Two tasks each post a burst to the other from inside a message, so that
// neither executes its queue while it posts: each burst is delivered
// whole, and neither waits on the other for each message.
TEST_F(Messaging, TwoTasksFloodingEachOtherFromAMessageBothEnd)
{
	const int posts = 100000 / kBurstScale;
	VRefPtr<VTask> other = StartMessageLoopTask();
	struct Side {
		explicit Side(VTask* inTask) : fTask(inTask) {}
		VTask* fTask;
		int fReceived = 0; // the side's own task alone
		Gate fAllReceived;
	};
	Side sides[2] = {Side(fWorker.Get()), Side(other.Get())};
	for (int s = 0; s < 2; ++s) {
		Side* peer = &sides[1 - s];
		ASSERT_TRUE(VFunctionMessage::PostFunctionTo(sides[s].fTask, [peer, posts]() {
			VTask* self = VTask::GetCurrent();
			// A refused post (the peer was stopped) shows in its count.
			for (int p = 0; p < posts && !self->IsDying(); ++p) {
				if (!VFunctionMessage::PostFunctionTo(peer->fTask, [peer, posts]() {
						if (++peer->fReceived == posts)
							peer->fAllReceived.Open();
					}))
					break;
			}
		}));
	}
	for (Side& side : sides)
		EXPECT_TRUE(side.fAllReceived.Wait());
	// Stopped before the sides go, whatever was left queued.
	StopMessageLoopTask(other.Get());
	StopMessageLoopTask(fWorker.Get());
	for (Side& side : sides)
		EXPECT_EQ(side.fReceived, posts);
}

class RefusingMessage : public CountingMessage {
public:
	uint32 GetCoalescingSignature() const override { return 'once'; }
	bool DoCoalesce(const VMessage&) override { return false; }
};

TEST_F(Messaging, ConcurrentPostsWithOneSignatureQueueOneMessage)
{
	VRefPtr<BlockingMessage> blocker = BlockWorker();
	std::atomic<int> accepted{0};
	std::vector<VRefPtr<RefusingMessage>> messages;
	for (int m = 0; m < 8; ++m)
		messages.push_back(Make<RefusingMessage>());
	testing::RunOnThreads(8, [&](int inIndex) {
		if (messages[inIndex]->PostTo(&fTarget, false))
			++accepted;
	});
	EXPECT_EQ(accepted, 1);
	VRefPtr<VMessageQueue> queue = VRefPtr<VMessageQueue>::Adopt(fWorker->RetainMessageQueue());
	EXPECT_EQ(queue->CountMessages(), 1);
	blocker->fRelease.Open();
}

TEST_F(Messaging, PostAndWaitKeepsExecutingTheSendersMessages)
{
	// The worker's message needs the main task, which is itself waiting for
	// the worker: only executing its messages while it waits gets it through.
	VTask* main = VTask::GetCurrent();
	std::atomic<int32> ranOn{0};
	bool innerAnswered = false;
	ASSERT_TRUE(VFunctionMessage::PostToAndWait(fWorker.Get(), [&]() {
		innerAnswered = VFunctionMessage::PostToAndWait(main, [&]() { ranOn = VTask::GetCurrentID(); });
	}));
	EXPECT_TRUE(innerAnswered);
	EXPECT_EQ(ranOn, main->GetID());
}

TEST_F(Messaging, PostToMainTaskAndWaitRunsOnTheMainTask)
{
	std::atomic<int32> ranOn{0};
	std::atomic<bool> answered{false};
	VRefPtr<VTask> caller = StartTask([&]() {
		answered = VFunctionMessage::PostToMainTaskAndWait([&]() { ranOn = VTask::GetCurrentID(); }, false);
	});
	while (!answered)
		VTask::ExecuteMessagesWithTimeout(100, false);
	ASSERT_TRUE(caller->WaitForDeath(kHangMilliseconds));
	EXPECT_EQ(ranOn, VTask::GetCurrentID());
	// From the main task itself it runs at once.
	int32 direct = 0;
	EXPECT_TRUE(VFunctionMessage::PostToMainTaskAndWait([&]() { direct = VTask::GetCurrentID(); }, false));
	EXPECT_EQ(direct, VTask::GetCurrentID());
}

TEST_F(Messaging, NoDeliveryReachesAnObjectThatStoppedMessaging)
{
	fTarget.StopMessaging();
	const uint32 start = VSystem::GetCurrentTime();
	EXPECT_FALSE(Make<CountingMessage>()->SendTo(&fTarget, kHangMilliseconds));
	EXPECT_FALSE(Make<CountingMessage>()->SendTo(&fTarget));
	EXPECT_FALSE(Make<CountingMessage>()->PostTo(&fTarget, false));
	EXPECT_FALSE(Make<CountingMessage>()->PostTo(&fTarget, false, 10));
	// Nothing was posted, so there is nothing to wait for.
	EXPECT_FALSE(Make<CountingMessage>()->PostToAndWaitExecutingMessages(&fTarget));
	EXPECT_FALSE(Make<CountingMessage>()->PostToAndWaitExecutingMessages(&fTarget, kHangMilliseconds));
	EXPECT_LT(VSystem::GetCurrentTime() - start, static_cast<uint32>(kHangMilliseconds));
	fTarget.StartMessaging();
	EXPECT_TRUE(Make<CountingMessage>()->SendTo(&fTarget, kHangMilliseconds));
}

TEST_F(Messaging, PostingAQueuedMessageAgainQueuesNothing)
{
	VRefPtr<BlockingMessage> blocker = BlockWorker();
	VRefPtr<CountingMessage> message = Make<CountingMessage>();
	EXPECT_TRUE(message->PostTo(&fTarget, false));
	EXPECT_TRUE(message->PostTo(&fTarget, false));
	EXPECT_FALSE(message->SendTo(&fTarget, 1)); // already posted
	blocker->fRelease.Open();
	EXPECT_TRUE(Make<CountingMessage>()->SendTo(&fTarget, kHangMilliseconds));
	EXPECT_EQ(message->fExecutions, 1);
}

// A delivery given up (a send or a post-and-wait that timed out) leaves its
// entry in the first task's queue; the message posted again elsewhere runs
// once, on the second task, whatever the first one finds later.
TEST_F(Messaging, AMessageGivenUpAndPostedElsewhereRunsOnceWhereItWasPosted)
{
	struct Case {
		const char* fName;
		bool (*fGiveUp)(VMessage&, IMessageable&);
	};
	const Case cases[] = {
			{"a send that timed out", [](VMessage& ioMessage, IMessageable& ioTarget) { return ioMessage.SendTo(&ioTarget, 20); }},
			{"a post-and-wait that timed out",
					[](VMessage& ioMessage, IMessageable& ioTarget) { return ioMessage.PostToAndWaitExecutingMessages(&ioTarget, 20); }},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.fName);
		VRefPtr<BlockingMessage> firstBlocked = BlockWorker();
		VRefPtr<CountingMessage> message = Make<CountingMessage>();
		ASSERT_FALSE(test.fGiveUp(*message, fTarget));
		VRefPtr<VTask> second = StartMessageLoopTask();
		Target other;
		other.SetMessagingTask(second->GetID());
		VRefPtr<BlockingMessage> secondBlocked = Make<BlockingMessage>();
		ASSERT_TRUE(secondBlocked->PostTo(&other, false));
		ASSERT_TRUE(secondBlocked->fStarted.Wait());
		ASSERT_TRUE(message->PostTo(&other, false));
		// The first task reaches the entry left behind while the second
		// one still holds the new delivery.
		firstBlocked->fRelease.Open();
		EXPECT_TRUE(Make<CountingMessage>()->SendTo(&fTarget, kHangMilliseconds));
		secondBlocked->fRelease.Open();
		EXPECT_TRUE(Make<CountingMessage>()->SendTo(&other, kHangMilliseconds));
		EXPECT_EQ(message->fExecutions, 1);
		EXPECT_EQ(message->fTaskID, second->GetID());
		EXPECT_TRUE(message->Answered());
		StopMessageLoopTask(second.Get());
	}
}

// Posts to a task's queue from inside DoCoalesce of a message queued there.
class CoalescingPoster : public VMessage {
public:
	explicit CoalescingPoster(IMessageable* inTarget) : fTarget(inTarget) {}
	uint32 GetCoalescingSignature() const override { return 'coal'; }
	bool DoCoalesce(const VMessage&) override
	{
		fInner = Make<CountingMessage>();
		fInnerCoalescing = VRefPtr<CoalescingPoster>::Adopt(new CoalescingPoster(nullptr));
		fInnerPosted = fInner->PostTo(fTarget, false) ? 1 : 0;
		fInnerCoalescingPosted = fInnerCoalescing->PostTo(fTarget, false) ? 1 : 0;
		return true;
	}

	IMessageable* fTarget;
	VRefPtr<CountingMessage> fInner;
	VRefPtr<CoalescingPoster> fInnerCoalescing;
	std::atomic<int> fInnerPosted{-1};
	std::atomic<int> fInnerCoalescingPosted{-1};
	std::atomic<int> fExecutions{0};

protected:
	void DoExecute() override { ++fExecutions; }
};

TEST_F(Messaging, APostFromInsideDoCoalesceNeverHangs)
{
	VRefPtr<BlockingMessage> blocker = BlockWorker();
	VRefPtr<CoalescingPoster> queued = VRefPtr<CoalescingPoster>::Adopt(new CoalescingPoster(&fTarget));
	ASSERT_TRUE(queued->PostTo(&fTarget, false));
	VRefPtr<CoalescingPoster> second = VRefPtr<CoalescingPoster>::Adopt(new CoalescingPoster(nullptr));
	// From a task of its own: a hang fails the test instead of the run.
	VRefPtr<VTask> poster = StartTask([&]() { EXPECT_TRUE(second->PostTo(&fTarget, false)); });
	ASSERT_TRUE(poster->WaitForDeath(kHangMilliseconds));
	blocker->fRelease.Open();
	EXPECT_TRUE(Make<CountingMessage>()->SendTo(&fTarget, kHangMilliseconds));
	ASSERT_NE(queued->fInner, nullptr);
	// Refused or queued: a queued one runs once.
	EXPECT_EQ(queued->fInner->fExecutions, queued->fInnerPosted.load());
	EXPECT_EQ(queued->fInnerCoalescing->fExecutions, queued->fInnerCoalescingPosted.load());
	EXPECT_EQ(queued->fExecutions, 1);
	EXPECT_EQ(second->fExecutions, 1);
}

// A message whose members want a cache line of their own gets one.
struct alignas(64) LineMessage : VMessage {
	alignas(64) unsigned char fLine[64] = {};
};

TEST(MessagingMemory, AMessageKeepsTheAlignmentOfItsType)
{
	std::vector<VRefPtr<LineMessage>> messages;
	for (int m = 0; m < 1000; ++m) {
		messages.push_back(VRefPtr<LineMessage>::Adopt(new LineMessage));
		ASSERT_EQ(reinterpret_cast<std::uintptr_t>(messages.back().Get()) % 64, 0u) << m;
		ASSERT_EQ(reinterpret_cast<std::uintptr_t>(messages.back()->fLine) % 64, 0u) << m;
	}
	// And goes the way of any message.
	VRefPtr<LineMessage> posted = VRefPtr<LineMessage>::Adopt(new LineMessage);
	struct Target : IMessageable {};
	Target target;
	EXPECT_TRUE(posted->SendTo(&target, 0));
}

TEST(MessagingFunctions, AnEmptyFunctionIsRefusedAndNeverThrows)
{
	VTask* main = VTask::GetCurrent();
	EXPECT_FALSE(VFunctionMessage::PostFunctionTo(main, std::function<void()>()));
	EXPECT_FALSE(VFunctionMessage::PostToAndWait(main, std::function<void()>()));
	EXPECT_FALSE(VFunctionMessage::PostToMainTask(std::function<void()>(), false));
	VRefPtr<VMessage> empty = VRefPtr<VMessage>::Adopt(new VFunctionMessage(std::function<void()>()));
	EXPECT_TRUE(empty->SendTo(main));
}

TEST(MessagingFunctions, ARefusedRePostFreesTheMessageForALaterPost)
{
	struct Target : IMessageable {};
	Target target; // on the main task, which executes nothing meanwhile
	VRefPtr<RefusingMessage> queued = Make<RefusingMessage>();
	VRefPtr<RefusingMessage> delayed = Make<RefusingMessage>();
	ASSERT_TRUE(queued->PostTo(&target, false));
	ASSERT_TRUE(delayed->PostTo(&target, false, 1));
	delayed->RePost(); // as when it comes due: the queued one refuses it
	VTask::ExecuteMessages(false);
	EXPECT_EQ(queued->fExecutions, 1);
	EXPECT_TRUE(delayed->PostTo(&target, false));
	EXPECT_TRUE(VTask::GetCurrent()->IsAnyMessagePending());
	VTask::ExecuteMessages(false);
	EXPECT_EQ(delayed->fExecutions, 1);
}

TEST(MessagingFunctions, WaitAndExecuteMessagesEndsWhenTheQueueEventIsSet)
{
	VTask* main = VTask::GetCurrent();
	bool timedOut = false;
	EXPECT_TRUE(VTask::WaitAndExecuteMessages(0, &timedOut));
	EXPECT_TRUE(timedOut);
	VRefPtr<VTask> setter = StartTask([main]() { main->SetMessageQueueEvent(); });
	EXPECT_FALSE(VTask::WaitAndExecuteMessages(kHangMilliseconds, &timedOut));
	EXPECT_FALSE(timedOut);
	EXPECT_TRUE(setter->WaitForDeath(kHangMilliseconds));
}

TEST(MessagingFunctions, WaitAndExecuteMessagesExecutesWhatComes)
{
	VTask* main = VTask::GetCurrent();
	int executed = 0;
	VRefPtr<VTask> poster = StartTask([&]() {
		VFunctionMessage::PostFunctionTo(main, [&]() {
			++executed;
			// Ends the wait: the stamp changes.
			VTask::GetCurrent()->SetMessageQueueEvent();
		});
	});
	bool timedOut = true;
	EXPECT_FALSE(VTask::WaitAndExecuteMessages(kHangMilliseconds, &timedOut));
	EXPECT_FALSE(timedOut);
	EXPECT_EQ(executed, 1);
	ASSERT_TRUE(poster->WaitForDeath(kHangMilliseconds));
	// With nothing coming (and the signal above consumed), it answers true
	// at the time-out.
	VRefPtr<VMessageQueue>::Adopt(main->RetainMessageQueue())->Wait(0);
	EXPECT_TRUE(VTask::WaitAndExecuteMessages(20, &timedOut));
	EXPECT_TRUE(timedOut);
}

} // namespace
} // namespace qirn
