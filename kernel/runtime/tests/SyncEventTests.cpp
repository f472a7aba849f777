#include "runtime/VSyncEvent.h"

#include "runtime/VTaskMgr.h"
#include "testing/TestWaits.h"
#include "testing/ThreadState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qirn {
namespace {

TEST(SyncEvent, UnlockReleasesEveryWaiter)
{
	VSyncEvent* event = new VSyncEvent;
	std::atomic<int> waiting{0};
	std::atomic<int> released{0};
	std::vector<std::thread> waiters;
	for (int t = 0; t < 5; ++t) {
		waiters.emplace_back([&]() {
			++waiting;
			EXPECT_TRUE(event->Lock());
			++released;
		});
	}
	while (waiting.load() < 5)
		VTaskMgr::YieldNow();
	EXPECT_EQ(released.load(), 0);
	event->Unlock();
	for (std::thread& waiter : waiters)
		waiter.join();
	EXPECT_EQ(released.load(), 5);
	EXPECT_TRUE(event->Lock()); // already unlocked: at once
	event->Release();
}

TEST(SyncEvent, TimedLock)
{
	VSyncEvent* event = new VSyncEvent;
	EXPECT_FALSE(event->Lock(0));
	EXPECT_FALSE(event->Lock(-5));
	EXPECT_FALSE(event->Lock(30));

	testing::Gate waiting;
	std::thread unlocker([&]() {
		waiting.Wait();
		event->Unlock();
	});
	waiting.Open();
	EXPECT_TRUE(event->Lock(testing::kHangMilliseconds));
	unlocker.join();
	EXPECT_TRUE(event->Lock(0));

	event->Reset();
	EXPECT_FALSE(event->Lock(0));
	event->Release();
}

// Polls until the thread sleeps or inDone answers true, within the hang
// limit; answers whether one of them came.
template <class Done>
bool AwaitAsleepOr(pid_t inTid, Done inDone)
{
	const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing::kHangMilliseconds);
	while (testing::ThreadState(inTid) != 'S' && !inDone()) {
		if (std::chrono::steady_clock::now() > limit)
			return false;
		std::this_thread::sleep_for(std::chrono::microseconds(100));
	}
	return true;
}

// A timed waiter woken by an Unlock that a Reset undid before it looked waits
// on for the rest of its time, rather than answering false early. Each round
// lets it look again, and answer wrongly, before the event is unlocked for
// good: it is seen asleep in its wait, woken, then asleep again, each step
// awaited rather than given a number of yields that a busy machine makes
// long.
TEST(SyncEvent, AWakeUpThatFindsItLockedAgainKeepsWaiting)
{
	VSyncEvent* event = new VSyncEvent;
	for (int round = 0; round < 50; ++round) {
		SCOPED_TRACE(round);
		testing::Gate started;
		pid_t waiterTid = 0;
		std::atomic<bool> answered{false};
		bool answer = false;
		std::thread waiter([&]() {
			waiterTid = ::gettid();
			started.Open();
			answer = event->Lock(testing::kHangMilliseconds);
			answered = true;
		});
		EXPECT_TRUE(started.Wait());
		EXPECT_TRUE(AwaitAsleepOr(waiterTid, [] { return false; }));
		// The broadcast wakes it before Unlock returns: until it has looked
		// again it is not asleep.
		event->Unlock();
		event->Reset();
		EXPECT_TRUE(AwaitAsleepOr(waiterTid, [&] { return answered.load(); }));
		event->Unlock();
		waiter.join();
		EXPECT_TRUE(answer);
		event->Reset();
	}
	event->Release();
}

} // namespace
} // namespace qirn
