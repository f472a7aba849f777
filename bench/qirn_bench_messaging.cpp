// Messaging between tasks: a million posts from 4 tasks executed by one
// (alone, and among 4,000 other registered tasks that wait), the round
// trip of a send, and a burst of 80,000 requests from one task to another
// that answers each with a post back, executed once the burst is out,
// against a std::mutex + std::condition_variable + std::deque queue of
// std::function (among as many waiting threads; a queue for each side of
// the burst). The million posts alone run in a child of their own, which
// reports its time and the peak resident memory the posts added (counter
// peak_MiB).
#include "BenchScale.h"
#include "ChildMemory.h"
#include "runtime/IMessageable.h"
#include "runtime/VFunctionMessage.h"
#include "runtime/VMessage.h"
#include "runtime/VSyncEvent.h"
#include "runtime/VTask.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kSenders = 4;
const int kMessages = static_cast<int>(BenchScaled(1000000));
// With the unscaled million, each of the 4 senders posts 250,000.
const int kPerSender = kMessages / kSenders;

using qirn::VRefPtr;
using qirn::VTask;

VRefPtr<VTask> StartTask(std::function<void()>&& inBody)
{
	// A preemptive task with the body moved in; Run starts it, and the returned reference keeps it
	// owned by the caller.
	VRefPtr<VTask> task = VRefPtr<VTask>::Adopt(new VTask(0, qirn::ETaskStyle::kPreemptive, std::move(inBody)));
	task->Run();
	return task;
}

VRefPtr<VTask> StartReceiver()
{
	// Executes whatever is posted to it until it is marked dying, blocking in
	// WaitAndExecuteMessages between messages.
	return StartTask([]() {
		while (!VTask::GetCurrent()->IsDying())
			VTask::WaitAndExecuteMessages();
	});
}

void StopReceiver(VTask* inTask)
{
	// Kill marks the receiver dying, but it may be blocked waiting for messages; setting its queue
	// event wakes it so the loop sees IsDying and ends. WaitForDeath then waits, bounded, for it
	// to finish.
	inTask->Kill();
	inTask->SetMessageQueueEvent();
	inTask->WaitForDeath(60000);
}

const int kIdleTasks = static_cast<int>(BenchScaled(4000));

// Tasks that wait, registered meanwhile, until the event is unlocked.
std::vector<VRefPtr<VTask>> StartIdleTasks(qirn::VSyncEvent* inRelease)
{
	std::vector<VRefPtr<VTask>> tasks;
	// All tasks are built before any runs; each body blocks in Lock on the shared event.
	for (int t = 0; t < kIdleTasks; ++t)
		tasks.push_back(VRefPtr<VTask>::Adopt(new VTask(64 * 1024, qirn::ETaskStyle::kPreemptive, [inRelease]() { inRelease->Lock(); })));
	for (VRefPtr<VTask>& task : tasks)
		task->Run();
	return tasks;
}

// A million posts from the senders, until the receiver has executed them.
void PostOnce(VTask* inReceiver)
{
	int executed = 0; // the receiver's alone
	qirn::VSyncEvent* done = new qirn::VSyncEvent;
	std::vector<VRefPtr<VTask>> senders;
	for (int s = 0; s < kSenders; ++s) {
		// executed lives on this frame and is captured by reference; that holds because PostOnce
		// does not return before done is unlocked, which only the last executed message does.
		senders.push_back(StartTask([&]() {
			for (int m = 0; m < kPerSender; ++m) {
				qirn::VFunctionMessage::PostFunctionTo(inReceiver, [&executed, done]() {
					if (++executed == kMessages)
						done->Unlock();
				});
			}
		}));
	}
	// Blocks until the message that brings executed to kMessages unlocks done.
	done->Lock();
	// The senders have posted everything by then, but are waited for so none is left when the next
	// iteration starts.
	for (VRefPtr<VTask>& sender : senders)
		sender->WaitForDeath(60000);
	done->Release();
}

void PostMillion(benchmark::State& state)
{
	VRefPtr<VTask> receiver = StartReceiver();
	for (auto _ : state)
		PostOnce(receiver.Get());
	StopReceiver(receiver.Get());
	state.SetItemsProcessed(state.iterations() * kMessages);
}

// Runs inPosts in a child: the time it takes, and the peak resident memory
// above what the child had before.
template <class Posts>
void PostMillionInChild(benchmark::State& state, Posts&& inPosts)
{
	for (auto _ : state) {
		std::array<uint64_t, 2> figures{};
		MeasureInChild(state, [] {},
				[&]() -> std::array<uint64_t, 2> {
					// VmRSS is the child's resident size now and VmHWM its peak; the peak after
					// the posts minus the size before is what they added. A child at 20,000 KiB
					// peaking at 122,400 KiB reports 102,400 KiB, 100 peak_MiB.
					const uint64_t before = ReadStatusKiB("VmRSS:");
					const auto start = std::chrono::steady_clock::now();
					inPosts();
					const auto elapsed = std::chrono::steady_clock::now() - start;
					return {static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()),
							ReadStatusKiB("VmHWM:") - before};
				},
				figures);
		// With UseManualTime the time measured inside the child becomes the iteration's time, so
		// starting the child is not counted.
		state.SetIterationTime(static_cast<double>(figures[0]) / 1e9);
		state.counters["peak_MiB"] = static_cast<double>(figures[1]) / 1024.0;
	}
	state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_PostMillion_Ours(benchmark::State& state)
{
	PostMillionInChild(state, []() {
		// The receiver is started and stopped inside the posts, so the whole task lives and dies
		// in the child.
		VRefPtr<VTask> receiver = StartReceiver();
		PostOnce(receiver.Get());
		StopReceiver(receiver.Get());
	});
}
BENCHMARK(BM_PostMillion_Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_PostMillionAmong4000Tasks_Ours(benchmark::State& state)
{
	qirn::VSyncEvent* release = new qirn::VSyncEvent;
	std::vector<VRefPtr<VTask>> idle = StartIdleTasks(release);
	PostMillion(state);
	// The idle tasks stay registered through the whole posting run and are released only after it.
	release->Unlock();
	for (VRefPtr<VTask>& task : idle)
		task->WaitForDeath(60000);
	release->Release();
}
BENCHMARK(BM_PostMillionAmong4000Tasks_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The peer: the plain queue every C++ programmer writes.
class PeerQueue {
public:
	void Post(std::function<void()>&& inFunction)
	{
		{
			std::lock_guard<std::mutex> lock(fMutex);
			fFunctions.push_back(std::move(inFunction));
		}
		// Notified after the lock is released, so the woken receiver does not block at once on
		// fMutex.
		fCondition.notify_one();
	}
	// Executes functions until one of them asks to stop.
	void Run()
	{
		std::unique_lock<std::mutex> lock(fMutex);
		while (!fStop) {
			fCondition.wait(lock, [this]() { return !fFunctions.empty(); });
			std::function<void()> function = std::move(fFunctions.front());
			fFunctions.pop_front();
			// The lock is dropped while the function runs, so senders can post meanwhile and a
			// function may itself post to this queue.
			lock.unlock();
			function();
			lock.lock();
		}
	}
	void Stop()
	{
		// Queued behind everything already posted, so Run executes all earlier functions before it
		// returns.
		Post([this]() { fStop = true; });
	}
	// From a function Run executes: Run returns once it is done.
	void StopHere() { fStop = true; }

private:
	std::mutex fMutex;
	std::condition_variable fCondition;
	std::deque<std::function<void()>> fFunctions;
	bool fStop = false;
};

void PeerPostOnce(PeerQueue& ioQueue)
{
	PeerQueue& queue = ioQueue;
	{
		int executed = 0;
		std::mutex doneMutex;
		std::condition_variable doneCondition;
		bool done = false;
		std::vector<std::thread> senders;
		for (int s = 0; s < kSenders; ++s) {
			senders.emplace_back([&]() {
				for (int m = 0; m < kPerSender; ++m) {
					queue.Post([&]() {
						// executed is only touched on the receiver thread; done is guarded by
						// doneMutex so the waiter cannot miss the notify.
						if (++executed == kMessages) {
							std::lock_guard<std::mutex> lock(doneMutex);
							done = true;
							doneCondition.notify_one();
						}
					});
				}
			});
		}
		{
			std::unique_lock<std::mutex> lock(doneMutex);
			doneCondition.wait(lock, [&]() { return done; });
		}
		for (std::thread& sender : senders)
			sender.join();
	}
}

void PeerPostMillion(benchmark::State& state)
{
	PeerQueue queue;
	std::thread receiver([&]() { queue.Run(); });
	for (auto _ : state)
		PeerPostOnce(queue);
	queue.Stop();
	receiver.join();
	state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_PostMillion_Peer(benchmark::State& state)
{
	PostMillionInChild(state, []() {
		PeerQueue queue;
		std::thread receiver([&]() { queue.Run(); });
		PeerPostOnce(queue);
		queue.Stop();
		receiver.join();
	});
}
BENCHMARK(BM_PostMillion_Peer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_PostMillionAmong4000Tasks_Peer(benchmark::State& state)
{
	std::mutex mutex;
	std::condition_variable condition;
	bool released = false;
	std::vector<std::thread> idle;
	for (int t = 0; t < kIdleTasks; ++t) {
		idle.emplace_back([&]() {
			std::unique_lock<std::mutex> lock(mutex);
			condition.wait(lock, [&]() { return released; });
		});
	}
	PeerPostMillion(state);
	{
		// Each idle thread waits under this mutex until released is set; setting it under the same
		// mutex before notify_all means no waiter misses the wakeup.
		std::lock_guard<std::mutex> lock(mutex);
		released = true;
	}
	condition.notify_all();
	for (std::thread& thread : idle)
		thread.join();
}
BENCHMARK(BM_PostMillionAmong4000Tasks_Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

const int kRequests = static_cast<int>(BenchScaled(80000));

void BM_RequestReplyBurst_Ours(benchmark::State& state)
{
	VRefPtr<VTask> worker = StartReceiver();
	for (auto _ : state) {
		int replies = 0; // the requester's alone
		VRefPtr<VTask> requester = StartTask([&]() {
			VTask* self = VTask::GetCurrent();
			// All requests go out before the requester reads any reply, the replies queuing on it
			// until the loop below.
			for (int r = 0; r < kRequests; ++r) {
				// Each request, executed on the worker, posts its reply back to the requester, so
				// replies is only changed on the requester.
				qirn::VFunctionMessage::PostFunctionTo(worker.Get(), [self, &replies]() {
					qirn::VFunctionMessage::PostFunctionTo(self, [&replies]() {
						if (++replies == kRequests)
							VTask::GetCurrent()->SetMessageQueueEvent();
					});
				});
			}
			while (replies < kRequests)
				VTask::WaitAndExecuteMessages(1000);
		});
		requester->WaitForDeath(600000);
		if (replies != kRequests)
			state.SkipWithError("replies lost");
	}
	StopReceiver(worker.Get());
	state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_RequestReplyBurst_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RequestReplyBurst_Peer(benchmark::State& state)
{
	PeerQueue worker;
	std::thread workerThread([&]() { worker.Run(); });
	for (auto _ : state) {
		int replies = 0; // the requester's alone
		PeerQueue answers;
		std::thread requester([&]() {
			for (int r = 0; r < kRequests; ++r) {
				worker.Post([&]() {
					// Replies go to a per-iteration queue that the requester itself runs once the
					// burst is out; the last one stops it so answers.Run returns.
					answers.Post([&]() {
						if (++replies == kRequests)
							answers.StopHere();
					});
				});
			}
			answers.Run();
		});
		requester.join();
		if (replies != kRequests)
			state.SkipWithError("replies lost");
	}
	worker.Stop();
	workerThread.join();
	state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_RequestReplyBurst_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

class NoOpMessage : public qirn::VMessage {
protected:
	void DoExecute() override { benchmark::ClobberMemory(); }
};

void BM_SendRoundTrip_Ours(benchmark::State& state)
{
	VRefPtr<VTask> receiver = StartReceiver();
	VRefPtr<qirn::VMessage> message = VRefPtr<qirn::VMessage>::Adopt(new NoOpMessage);
	for (auto _ : state) {
		// SendTo waits, bounded, for the receiver to execute the message; the same message object
		// is sent every iteration.
		if (!message->SendTo(receiver.Get(), 60000))
			state.SkipWithError("send refused");
	}
	StopReceiver(receiver.Get());
}
BENCHMARK(BM_SendRoundTrip_Ours)->UseRealTime();

void BM_SendRoundTrip_Peer(benchmark::State& state)
{
	PeerQueue queue;
	std::thread receiver([&]() { queue.Run(); });
	std::mutex answerMutex;
	std::condition_variable answerCondition;
	for (auto _ : state) {
		// answered is per iteration; the posted function may capture it by reference since this
		// thread waits until it is set.
		bool answered = false;
		queue.Post([&]() {
			benchmark::ClobberMemory();
			std::lock_guard<std::mutex> lock(answerMutex);
			answered = true;
			answerCondition.notify_one();
		});
		std::unique_lock<std::mutex> lock(answerMutex);
		answerCondition.wait(lock, [&]() { return answered; });
	}
	queue.Stop();
	receiver.join();
}
BENCHMARK(BM_SendRoundTrip_Peer)->UseRealTime();

} // namespace
