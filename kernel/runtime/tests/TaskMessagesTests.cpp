// Messages across a task's life: delayed messages, cancelling, death.
#include "runtime/IMessageable.h"
#include "runtime/VFunctionMessage.h"
#include "runtime/VMessage.h"
#include "runtime/VMessageQueue.h"
#include "runtime/VTask.h"
#include "runtime/VTaskMgr.h"
#include "runtime/tests/MessageLoopTask.h"
#include "testing/TestWaits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace qirn {
namespace {

// The gates, waits and message-loop tasks of the kernel's test support.
using namespace qirn::testing;

struct TaskTarget : IMessageable {};

class GateMessage : public VMessage {
public:
	Gate fExecuted;

protected:
	void DoExecute() override { fExecuted.Open(); }
};

VRefPtr<GateMessage> MakeGateMessage()
{
	return VRefPtr<GateMessage>::Adopt(new GateMessage);
}

TEST(TaskMessages, ADelayedMessageArrivesWhenATaskIdles)
{
	VRefPtr<VTask> worker = StartMessageLoopTask();
	TaskTarget target;
	target.SetMessagingTask(worker->GetID());
	VRefPtr<GateMessage> message = MakeGateMessage();
	// Long enough that a loaded machine posts the second time while the
	// first still waits: posted with a delay, it is already posted.
	constexpr int32 kDelay = 300;
	ASSERT_TRUE(message->PostTo(&target, false, kDelay));
	EXPECT_TRUE(message->PostTo(&target, false, kDelay));
	EXPECT_TRUE(message->fExecuted.Wait());
	// The worker marks the message answered once its DoExecute has
	// returned: look after the worker has ended.
	StopMessageLoopTask(worker.Get());
	EXPECT_TRUE(message->Answered());
}

TEST(TaskMessages, CancellingAbortsDelayedAndQueuedMessagesForTheTarget)
{
	TaskTarget target; // on the main task, which executes nothing meanwhile
	TaskTarget other;
	VRefPtr<GateMessage> delayed = MakeGateMessage();
	VRefPtr<GateMessage> queued = MakeGateMessage();
	VRefPtr<GateMessage> kept = MakeGateMessage();
	ASSERT_TRUE(delayed->PostTo(&target, false, kHangMilliseconds));
	ASSERT_TRUE(queued->PostTo(&target, false));
	ASSERT_TRUE(kept->PostTo(&other, false));
	VTaskMgr::Get()->CancelMessages(&target);
	EXPECT_TRUE(delayed->Aborted());
	EXPECT_TRUE(queued->Aborted());
	EXPECT_FALSE(kept->Aborted());
	VTask::ExecuteMessages(false);
	EXPECT_TRUE(kept->Answered());
	EXPECT_FALSE(queued->fExecuted.IsOpen());
	// Aborted, a message may be posted again.
	EXPECT_TRUE(queued->PostTo(&target, false));
	VTask::ExecuteMessages(false);
	EXPECT_TRUE(queued->Answered());
}

TEST(TaskMessages, WaitingForADeathKeepsExecutingTheWaitersMessages)
{
	// The dying task needs the main task before it can end.
	VTask* main = VTask::GetCurrent();
	std::atomic<bool> answered{false};
	VRefPtr<VTask> task = StartTask([&]() {
		answered = VFunctionMessage::PostToAndWait(main, []() {});
	});
	EXPECT_TRUE(task->WaitForDeath(kHangMilliseconds));
	EXPECT_TRUE(answered);
}

TEST(TaskMessages, ThreadsThatAreNoTaskWaitForADeathAsWell)
{
	Gate release;
	VRefPtr<VTask> task = StartTask([&]() { release.Wait(); });
	std::thread plain([&]() { EXPECT_TRUE(task->WaitForDeath(kHangMilliseconds)); });
	release.Open();
	plain.join();
}

TEST(TaskMessages, AKilledTaskAbortsTheMessagesLeftInItsQueue)
{
	// A task that executes no messages: what is sent or posted to it waits
	// until it ends.
	Gate release;
	VRefPtr<VTask> worker = StartTask([&]() { release.Wait(); });
	TaskTarget target;
	target.SetMessagingTask(worker->GetID());
	VRefPtr<GateMessage> posted = MakeGateMessage();
	ASSERT_TRUE(posted->PostTo(&target, false));
	std::atomic<int> sendAnswer{-1};
	VRefPtr<GateMessage> sent = MakeGateMessage();
	VRefPtr<VTask> sender = StartTask([&]() { sendAnswer = sent->SendTo(&target) ? 1 : 0; });
	VRefPtr<VMessageQueue> queue = VRefPtr<VMessageQueue>::Adopt(worker->RetainMessageQueue());
	while (queue->CountMessages() < 2)
		VTaskMgr::YieldNow();
	worker->Kill();
	release.Open();
	EXPECT_TRUE(worker->WaitForDeath(kHangMilliseconds));
	EXPECT_TRUE(sender->WaitForDeath(kHangMilliseconds));
	EXPECT_EQ(sendAnswer, 0);
	EXPECT_TRUE(posted->Aborted());
	EXPECT_FALSE(posted->fExecuted.IsOpen());
	// A dead task takes no more messages.
	EXPECT_FALSE(MakeGateMessage()->PostTo(&target, false));
}

TEST(TaskMessages, MessagesOutliveTheTaskAndQueueTheyWereMeantFor)
{
	// Functions posted to a task that never takes them, one message kept by
	// the test: the task ends and goes, its queue with it once the target's
	// context lets its handle go, and every message is released soundly on
	// whichever thread drops it last.
	auto token = std::make_shared<int>(0);
	VRefPtr<GateMessage> kept = MakeGateMessage();
	{
		Gate release;
		VRefPtr<VTask> worker = StartTask([&]() { release.Wait(); });
		auto target = std::make_unique<TaskTarget>();
		target->SetMessagingTask(worker->GetID());
		for (int m = 0; m < 3 * 64; ++m)
			ASSERT_TRUE(VFunctionMessage::PostFunctionTo(worker.Get(), [token]() { ADD_FAILURE() << "executed"; }));
		ASSERT_TRUE(kept->PostTo(target.get(), false));
		worker->Kill();
		release.Open();
		ASSERT_TRUE(worker->WaitForDeath(kHangMilliseconds));
		target.reset();
		worker = VRefPtr<VTask>();
	}
	VTaskMgr::Get()->PurgeDeadTasks();
	EXPECT_EQ(token.use_count(), 1); // every function and its captures are gone
	EXPECT_TRUE(kept->Aborted());
	EXPECT_FALSE(kept->fExecuted.IsOpen());
	EXPECT_EQ(kept->GetRefCount(), 1u);
}

// Holds a task inside its end (its messaging stopped, its data being
// disposed of, not dead yet) until let go: the destructor of a data slot.
struct EndingWindow {
	Gate fEnding;
	Gate fLetGo;
};

void HoldTheEnd(void* inWindow)
{
	auto* window = static_cast<EndingWindow*>(inWindow);
	window->fEnding.Open();
	window->fLetGo.Wait();
}

TEST(TaskMessages, AnEndingTaskRefusesEveryDeliveryEvenWithoutAQueue)
{
	// The worker never made a queue: a delivery while it ends must not make
	// one that nothing will execute.
	const size_t key = VTaskMgr::Get()->CreateDataKey(HoldTheEnd);
	EndingWindow window;
	VRefPtr<VTask> worker = StartTask([&]() { VTask::SetCurrentData(key, &window); });
	TaskTarget target;
	target.SetMessagingTask(worker->GetID());
	ASSERT_TRUE(window.fEnding.Wait());
	struct LetGo {
		EndingWindow& fWindow;
		VTask* fWorker;
		~LetGo()
		{
			fWindow.fLetGo.Open();
			EXPECT_TRUE(fWorker->WaitForDeath(kHangMilliseconds));
		}
	} letGo{window, worker.Get()};
	// Checked first: a queue that took it would leave the waits below
	// without an end.
	ASSERT_FALSE(MakeGateMessage()->PostTo(&target, false));
	constexpr int32 kLongerThanARefusal = 2000;
	EXPECT_FALSE(MakeGateMessage()->SendTo(&target, kLongerThanARefusal));
	EXPECT_FALSE(MakeGateMessage()->PostToAndWaitExecutingMessages(&target, kLongerThanARefusal));
	EXPECT_FALSE(MakeGateMessage()->SendTo(&target));
	EXPECT_FALSE(MakeGateMessage()->PostToAndWaitExecutingMessages(&target));
	EXPECT_FALSE(VFunctionMessage::PostToAndWait(worker.Get(), []() {}));
	// Refused, not timed out: the worker is still inside its end.
	EXPECT_EQ(worker->GetState(), TS_DYING);
	VTaskMgr::Get()->DeleteDataKey(key);
}

// Starts inTasks tasks that each repeat inWait, one long wait, until they are
// dying, and kills them all well before a wait ends: only a wake-up lets
// them see that they are dying in time, and the main task would spin on a
// processor until then.
void ExpectKillAllTasksWakes(int inTasks, const std::function<void()>& inWait)
{
	std::vector<VRefPtr<VTask>> tasks;
	Gate allStarted;
	std::atomic<int> started{0};
	for (int t = 0; t < inTasks; ++t) {
		tasks.push_back(StartTask([&]() {
			if (++started == inTasks)
				allStarted.Open();
			while (!VTask::GetCurrent()->IsDying())
				inWait();
		}));
	}
	ASSERT_TRUE(allStarted.Wait());
	constexpr int32 kWellBeforeTheirWaitsEnd = 10000;
	EXPECT_TRUE(VTaskMgr::Get()->KillAllTasks(kWellBeforeTheirWaitsEnd));
	for (VRefPtr<VTask>& task : tasks)
		EXPECT_TRUE(task->WaitForDeath(kHangMilliseconds));
}

TEST(TaskMessages, KillAllTasksWakesTasksWaitingForMessages)
{
	ExpectKillAllTasksWakes(8, []() {
		if (VMessage* message = VTask::RetainMessageWithTimeout(kHangMilliseconds)) {
			message->Execute();
			message->Release();
		}
	});
}

TEST(TaskMessages, KillAllTasksWakesSleepingTasks)
{
	// As the logger's task polls, a tenth of a second at a time.
	ExpectKillAllTasksWakes(4, []() { VTask::Sleep(kHangMilliseconds); });
}

TEST(TaskMessages, KillAllTasksAnswersTheMainTasksMessagesMeanwhile)
{
	// The worker is inside a send to the main task when it is killed: it can
	// only end once the main task has executed that message.
	Gate inside;
	VRefPtr<VTask> worker = StartMessageLoopTask();
	TaskTarget target;
	target.SetMessagingTask(worker->GetID());
	VTask* main = VTask::GetCurrent();
	std::atomic<bool> answered{false};
	ASSERT_TRUE(VFunctionMessage::PostFunctionTo(worker.Get(), [&]() {
		inside.Open();
		VRefPtr<VMessage> send = VRefPtr<VMessage>::Adopt(new VFunctionMessage([]() {}));
		answered = send->SendTo(main);
	}));
	ASSERT_TRUE(inside.Wait());
	VRefPtr<GateMessage> queued = MakeGateMessage();
	ASSERT_TRUE(queued->PostTo(&target, false));
	// Wakes the worker's wait for messages once it is dying.
	std::thread waker([&]() {
		while (!worker->IsDying())
			VTaskMgr::YieldNow();
		worker->SetMessageQueueEvent();
	});
	EXPECT_TRUE(VTaskMgr::Get()->KillAllTasks(kHangMilliseconds));
	waker.join();
	EXPECT_EQ(worker->GetState(), TS_DEAD);
	EXPECT_TRUE(answered);
	// Executed or aborted: nothing is left waiting.
	EXPECT_TRUE(queued->Answered() || queued->Aborted());
}

} // namespace
} // namespace qirn
