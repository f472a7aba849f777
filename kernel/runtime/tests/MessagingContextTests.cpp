#include "runtime/IMessageable.h"
#include "runtime/VFunctionMessage.h"
#include "runtime/VMessage.h"
#include "runtime/VTask.h"
#include "runtime/VTaskHandle.h"
#include "runtime/VTaskMgr.h"
#include "runtime/tests/MessageLoopTask.h"
#include "testing/TestWaits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace qirn {
namespace {

using testing::kHangMilliseconds;
using testing::StartMessageLoopTask;
using testing::StartTask;
using testing::StopMessageLoopTask;

struct Target : IMessageable {};

VRefPtr<VTaskHandle> HandleOf(VTask* inTask)
{
	return VRefPtr<VTaskHandle>::Adopt(VTaskMgr::Get()->_RetainTaskHandle(inTask->GetID()));
}

// The resident size of the process, in KiB.
long ResidentKiB()
{
	FILE* status = std::fopen("/proc/self/status", "re");
	if (status == nullptr)
		return 0;
	char line[256];
	long kib = 0;
	while (std::fgets(line, sizeof(line), status) != nullptr)
		if (std::strncmp(line, "VmRSS:", 6) == 0)
			kib = std::strtol(line + 6, nullptr, 10);
	std::fclose(status);
	return kib;
}

// A handle that the object no longer names is let go at once when no
// delivery reads it, and only once however often the object comes back.
TEST(MessagingContext, AHandleLeftBehindIsReleased)
{
	VRefPtr<VTask> first = StartMessageLoopTask();
	VRefPtr<VTask> second = StartMessageLoopTask();
	VRefPtr<VTaskHandle> firstHandle = HandleOf(first.Get());
	VRefPtr<VTaskHandle> secondHandle = HandleOf(second.Get());
	const uint32 firstCount = firstHandle->GetRefCount();
	const uint32 secondCount = secondHandle->GetRefCount();
	{
		Target target;
		for (int round = 0; round < 3; ++round) {
			SCOPED_TRACE(round);
			target.SetMessagingTask(first->GetID());
			EXPECT_EQ(firstHandle->GetRefCount(), firstCount + 1);
			EXPECT_EQ(secondHandle->GetRefCount(), secondCount);
			target.SetMessagingTask(second->GetID());
			EXPECT_EQ(firstHandle->GetRefCount(), firstCount);
			EXPECT_EQ(secondHandle->GetRefCount(), secondCount + 1);
		}
		// Still delivered where it is now.
		std::atomic<int32> ranOn{0};
		struct Recording : VMessage {
			std::atomic<int32>* fRanOn = nullptr;
			void DoExecute() override { *fRanOn = VTask::GetCurrentID(); }
		};
		VRefPtr<Recording> message = VRefPtr<Recording>::Adopt(new Recording);
		message->fRanOn = &ranOn;
		EXPECT_TRUE(message->SendTo(&target, kHangMilliseconds));
		EXPECT_EQ(ranOn, second->GetID());
	}
	StopMessageLoopTask(first.Get());
	StopMessageLoopTask(second.Get());
}

TEST(MessagingContext, AMillionMovesBetweenTwoTasksKeepNothing)
{
	VRefPtr<VTask> first = StartMessageLoopTask();
	VRefPtr<VTask> second = StartMessageLoopTask();
	Target target;
	// Warm: whatever the first moves make for good is made.
	for (int move = 0; move < 1000; ++move)
		target.SetMessagingTask(move % 2 == 0 ? first->GetID() : second->GetID());
	const long before = ResidentKiB();
	for (int move = 0; move < 1000000; ++move)
		target.SetMessagingTask(move % 2 == 0 ? first->GetID() : second->GetID());
	const long grown = ResidentKiB() - before;
	// A handle kept per move would be 8 MB.
	EXPECT_LT(grown, 1024) << grown << " KiB";
	StopMessageLoopTask(first.Get());
	StopMessageLoopTask(second.Get());
}

// An object moved from task to task as they end keeps none of them.
TEST(MessagingContext, AnObjectMovedAcrossEndedTasksKeepsNoneOfTheirHandles)
{
	Target target;
	std::vector<VRefPtr<VTask>> tasks; // held: their counts stay put
	std::vector<VRefPtr<VTaskHandle>> handles;
	std::vector<uint32> counts;
	for (int t = 0; t < 20; ++t) {
		tasks.push_back(StartMessageLoopTask());
		handles.push_back(HandleOf(tasks.back().Get()));
		counts.push_back(handles.back()->GetRefCount());
		target.SetMessagingTask(tasks.back()->GetID());
		EXPECT_TRUE(VRefPtr<VMessage>::Adopt(new VFunctionMessage([]() {}))->SendTo(&target, kHangMilliseconds));
		// The task ends while the object still names it.
		StopMessageLoopTask(tasks.back().Get());
	}
	target.SetMessagingTask(VTask::GetCurrentID());
	for (size_t h = 0; h < handles.size(); ++h)
		EXPECT_EQ(handles[h]->GetRefCount(), counts[h]) << h;
}

// A message executed at once, inside its own post, may move its target:
// the move cannot wait for that post, and lets the handle go later.
TEST(MessagingContext, AMessageExecutedAtOnceMayMoveItsTarget)
{
	VRefPtr<VTask> worker = StartMessageLoopTask();
	VRefPtr<VTaskHandle> mainHandle = HandleOf(VTask::GetCurrent());
	const uint32 mainCount = mainHandle->GetRefCount();
	Target target; // on the main task
	EXPECT_EQ(mainHandle->GetRefCount(), mainCount + 1);
	const int32 workerID = worker->GetID();
	VRefPtr<VMessage> mover = VRefPtr<VMessage>::Adopt(new VFunctionMessage([&]() { target.SetMessagingTask(workerID); }));
	ASSERT_TRUE(mover->PostTo(&target, true));
	EXPECT_EQ(target.GetMessagingTask(), workerID);
	// And back from the worker, through a send; the handles left behind go.
	const int32 mainID = VTask::GetCurrentID();
	VRefPtr<VMessage> back = VRefPtr<VMessage>::Adopt(new VFunctionMessage([&]() { target.SetMessagingTask(mainID); }));
	ASSERT_TRUE(back->SendTo(&target, kHangMilliseconds));
	EXPECT_EQ(target.GetMessagingTask(), mainID);
	EXPECT_EQ(mainHandle->GetRefCount(), mainCount + 1);
	StopMessageLoopTask(worker.Get());
}

// Moves while deliveries read the object's task: every post is accepted
// or refused, and every accepted one runs once.
TEST(MessagingContext, MovesDuringPostsLoseNoMessage)
{
	VRefPtr<VTask> first = StartMessageLoopTask();
	VRefPtr<VTask> second = StartMessageLoopTask();
	Target target;
	target.SetMessagingTask(first->GetID());
	constexpr int kPosters = 3;
	constexpr int kPosts = 3000;
	std::atomic<int> accepted{0};
	std::atomic<int> executed{0};
	std::atomic<bool> posting{true};
	std::vector<VRefPtr<VTask>> posters;
	for (int p = 0; p < kPosters; ++p) {
		posters.push_back(StartTask([&]() {
			for (int m = 0; m < kPosts; ++m) {
				VRefPtr<VMessage> message = VRefPtr<VMessage>::Adopt(new VFunctionMessage([&]() { ++executed; }));
				if (message->PostTo(&target, false))
					++accepted;
			}
		}));
	}
	VRefPtr<VTask> mover = StartTask([&]() {
		for (int move = 0; posting; ++move)
			target.SetMessagingTask(move % 2 == 0 ? second->GetID() : first->GetID());
	});
	for (VRefPtr<VTask>& poster : posters)
		ASSERT_TRUE(poster->WaitForDeath(kHangMilliseconds));
	posting = false;
	ASSERT_TRUE(mover->WaitForDeath(kHangMilliseconds));
	// Whatever was queued has run once both tasks answered a send.
	for (VTask* task : {first.Get(), second.Get()})
		EXPECT_TRUE(VFunctionMessage::PostToAndWait(task, []() {}));
	EXPECT_EQ(accepted, kPosters * kPosts);
	EXPECT_EQ(executed, accepted.load());
	StopMessageLoopTask(first.Get());
	StopMessageLoopTask(second.Get());
}

// The sanitizers make each round of a stress test far slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kStressScale = 10;
#else
constexpr int kStressScale = 1;
#endif

// Keeps the calling thread on the first processor it may use: the receiver
// then runs a message the moment its poster is taken off the processor.
void PinToOneProcessor()
{
	cpu_set_t allowed;
	CPU_ZERO(&allowed);
	ASSERT_EQ(::sched_getaffinity(0, sizeof(allowed), &allowed), 0);
	int first = 0;
	while (!CPU_ISSET(first, &allowed))
		++first;
	cpu_set_t one;
	CPU_ZERO(&one);
	CPU_SET(first, &one);
	ASSERT_EQ(::pthread_setaffinity_np(::pthread_self(), sizeof(one), &one), 0);
}

// An object whose one message ends it.
struct SelfDeleting : IMessageable {
	void DoMessage(VMessage&) override { delete this; }
};

// The receiver may execute a message, and free the target's context with
// the target, before the delivery that queued it has returned: nothing of
// that context is touched after. On one processor the receiver runs the
// message as soon as the delivery wakes it.
TEST(MessagingContext, ADeliveryNeverTouchesAContextFreedWithItsTarget)
{
	using Delivery = bool (*)(VMessage&, IMessageable*);
	const Delivery deliveries[] = {
			[](VMessage& ioMessage, IMessageable* inTarget) { return ioMessage.PostTo(inTarget, false); },
			[](VMessage& ioMessage, IMessageable* inTarget) { return ioMessage.SendTo(inTarget, kHangMilliseconds); },
			[](VMessage& ioMessage, IMessageable* inTarget) {
				return ioMessage.PostToAndWaitExecutingMessages(inTarget, kHangMilliseconds);
			},
	};
	const int targets = 30000 / kStressScale;
	VRefPtr<VTask> receiver = StartMessageLoopTask();
	ASSERT_TRUE(VFunctionMessage::PostToAndWait(receiver.Get(), []() { PinToOneProcessor(); }));
	int delivered = 0;
	// From a thread that is no task, as a plain program's threads are.
	std::thread([&]() {
		PinToOneProcessor();
		for (int t = 0; t < targets; ++t) {
			SelfDeleting* target = new SelfDeleting;
			target->SetMessagingTask(receiver->GetID());
			VRefPtr<VMessage> message = VRefPtr<VMessage>::Adopt(new VMessage);
			delivered += deliveries[t % 3](*message, target) ? 1 : 0;
		}
	}).join();
	EXPECT_EQ(delivered, targets);
	StopMessageLoopTask(receiver.Get());
}

} // namespace
} // namespace qirn
