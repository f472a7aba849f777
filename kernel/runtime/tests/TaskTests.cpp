/*
 * Tests the task layer on Linux, where each task is a preemptive thread whose id is its kernel
 * tid. The tests cover creation, run, kill and death; the manager's registry, purging and
 * KillAllTasks; per-task data keys with their disposers; sleeps and wake-ups; waits for death;
 * thread names capped at 15 bytes; stack sizes and CPU times. The tests run on the main task and
 * rely on the kernel's test support for gates, the hang limit and task creation. Tasks made with
 * MakeTask must be started with Run, and dead ones stay registered until PurgeDeadTasks.
 */
#include "core/VString.h"
#include "runtime/VCriticalSection.h"
#include "runtime/VSyncEvent.h"
#include "runtime/VSystem.h"
#include "runtime/VTask.h"
#include "runtime/VTaskMgr.h"
#include "runtime/platform/XLinuxTask.h"
#include "runtime/platform/XLinuxTaskMgr.h"
#include "testing/TestWaits.h"
#include "testing/TestTasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qirn {
namespace {

using testing::Gate;
using testing::kHangMilliseconds;
using testing::MakeTask;

// Whether the thread leaves the process's thread list; the system may list
// a thread a moment after it was joined.
bool ThreadEnds(int32 inTid)
{
	char path[64];
	// Linux lists each thread of the process as a directory named by its tid under
	// /proc/self/task.
	std::snprintf(path, sizeof(path), "/proc/self/task/%d", inTid);
	const uint32 start = VSystem::GetCurrentTime();
	while (::access(path, F_OK) == 0) {
		// Unsigned subtraction gives the elapsed milliseconds even if the clock wraps between the
		// two reads.
		if (VSystem::GetCurrentTime() - start > static_cast<uint32>(kHangMilliseconds))
			return false;
		VTaskMgr::YieldNow();
	}
	return true;
}

TEST(TaskManager, TestsRunOnTheMainTask)
{
	ASSERT_TRUE(VTaskMgr::IsInited());
	VTask* main = VTask::GetCurrent();
	ASSERT_NE(main, nullptr);
	EXPECT_TRUE(VTask::IsCurrentMain());
	EXPECT_EQ(main, VTaskMgr::Get()->GetMainTask());
	EXPECT_EQ(main->GetState(), TS_RUNNING);
	// A task's id is its kernel thread id, for the main task too.
	EXPECT_EQ(main->GetID(), static_cast<int32>(::gettid()));
	EXPECT_EQ(VTaskMgr::GetCurrentTaskID(), main->GetID());
	EXPECT_GT(main->GetStackSize(), 0u);
}

TEST(TaskManager, AThreadThatIsNoTaskIsKnownByItsTid)
{
	int32 id = 0, again = 0, tid = 0;
	// Starts as a non-null value so that a null result proves GetCurrent really answered null on
	// the plain thread.
	VTask* current = reinterpret_cast<VTask*>(1);
	std::thread([&]() {
		tid = static_cast<int32>(::gettid());
		id = VTaskMgr::GetCurrentTaskID();
		// Asked twice to show that the id of a plain thread is stable from one call to the next.
		again = VTaskMgr::GetCurrentTaskID();
		current = VTask::GetCurrent();
	}).join();
	EXPECT_EQ(id, tid);
	EXPECT_EQ(again, tid);
	EXPECT_EQ(current, nullptr);
	EXPECT_NE(id, VTaskMgr::GetCurrentTaskID());
}

TEST(Task, IdIsTheTidOfItsOwnThreadKnownBeforeItRuns)
{
	std::atomic<int32> seenID{0}, seenTid{0};
	VRefPtr<VTask> task = MakeTask([&]() {
		seenID = VTaskMgr::GetCurrentTaskID();
		seenTid = static_cast<int32>(::gettid());
	});
	// The id can be read before Run because the thread already exists, parked until it is started.
	const int32 id = task->GetID();
	EXPECT_GT(id, 0);
	EXPECT_EQ(task->GetSystemID(), id);
	EXPECT_NE(id, VTaskMgr::GetCurrentTaskID());
	EXPECT_EQ(task->GetState(), TS_CREATED);
	ASSERT_TRUE(task->Run());
	ASSERT_TRUE(task->WaitForDeath(kHangMilliseconds));
	EXPECT_EQ(seenID.load(), id);
	EXPECT_EQ(seenTid.load(), id);
	EXPECT_EQ(task->GetState(), TS_DEAD);
}

TEST(Task, StatesFromCreationToDeath)
{
	Gate running, finish;
	std::atomic<int32> stateInside{-1};
	VRefPtr<VTask> task = MakeTask([&]() {
		stateInside = VTask::GetCurrent()->GetState();
		running.Open();
		finish.Wait();
	});
	EXPECT_EQ(task->GetState(), TS_CREATED);
	EXPECT_FALSE(task->IsDying());
	ASSERT_TRUE(task->Run());
	// Run succeeds only once; a second call, and one after death, answer false.
	EXPECT_FALSE(task->Run()); // once only
	running.Wait();
	EXPECT_EQ(stateInside.load(), TS_RUNNING);
	EXPECT_EQ(task->GetState(), TS_RUNNING);
	finish.Open();
	ASSERT_TRUE(task->WaitForDeath(kHangMilliseconds));
	// IsDying stays true once the task is dead.
	EXPECT_TRUE(task->IsDying());
	EXPECT_FALSE(task->Run());
}

TEST(Task, RegistryCountsRunningTasks)
{
	VTaskMgr* manager = VTaskMgr::Get();
	// Purges first so that dead tasks left by earlier tests do not change the counts taken below.
	manager->PurgeDeadTasks();
	const int32 before = manager->GetTaskCount(false);
	Gate running, finish;
	VRefPtr<VTask> task = MakeTask([&]() {
		running.Open();
		finish.Wait();
	});
	EXPECT_EQ(manager->GetTaskCount(false), before);
	// RetainTaskByID finds nothing before Run, although the id is already known.
	EXPECT_EQ(manager->RetainTaskByID(task->GetID()), nullptr); // not registered until it runs
	ASSERT_TRUE(task->Run());
	running.Wait();
	EXPECT_EQ(manager->GetTaskCount(false), before + 1);
	EXPECT_EQ(manager->GetTaskByID(task->GetID()), task);
	std::vector<VRefPtr<VTask>> tasks;
	manager->GetTasks(tasks);
	ASSERT_GE(tasks.size(), 2u);
	EXPECT_EQ(tasks[0].Get(), manager->GetMainTask());
	EXPECT_EQ(tasks[1], task); // newest first after the main task
	tasks.clear();

	finish.Open();
	ASSERT_TRUE(task->WaitForDeath(kHangMilliseconds));
	// Dead but not yet purged, the task is no longer found by id.
	EXPECT_EQ(manager->GetTaskByID(task->GetID()), nullptr); // dead tasks are not found
	const uint32 stamp = manager->GetRegistryStamp();
	manager->PurgeDeadTasks();
	// Purging removed the dead task, so the registry stamp changed.
	EXPECT_NE(manager->GetRegistryStamp(), stamp);
	EXPECT_EQ(manager->GetTaskCount(false), before);
	// After the purge only the test's own reference is left.
	EXPECT_EQ(task->GetRefCount(), 1u); // the registry let go of it
}

TEST(Task, FiberStyleCannotRunInAThreadedProcess)
{
	// A fiber-style task gets no platform task and id 0, and Run leaves it in the created state.
	VRefPtr<VTask> task = VRefPtr<VTask>::Adopt(new VTask(0, ETaskStyle::kFiber, []() {}));
	EXPECT_EQ(task->GetPlatformTask(), nullptr);
	EXPECT_EQ(task->GetID(), 0);
	EXPECT_FALSE(task->Run());
	EXPECT_EQ(task->GetState(), TS_CREATED);
}

TEST(Task, ATaskThatNeverRanEndsItsThreadWhenReleased)
{
	VTask* task = new VTask(0, ETaskStyle::kPreemptive, []() { ADD_FAILURE() << "never run"; });
	const int32 tid = task->GetSystemID();
	ASSERT_GT(tid, 0);
	// Dropping the last reference of a task that never ran must end its thread; ThreadEnds then
	// checks the tid disappears.
	task->Release(); // joins the parked thread
	EXPECT_TRUE(ThreadEnds(tid));
}

struct HookTask : public VTask {
	// An empty body function: the overridden hooks below drive the task instead.
	HookTask() : VTask(0, ETaskStyle::kPreemptive, std::function<void()>()) {}
	void DoInit() override { fLog += 'I'; }
	bool DoRun() override
	{
		fLog += 'R';
		// Answers true on the first and second runs and false on the third, so DoRun runs three
		// times.
		return ++fRuns < 3;
	}
	void DoDeInit() override { fLog += 'D'; }
	void DoPrepareToDie() override { ++fPrepared; }
	std::string fLog;
	int fRuns = 0;
	std::atomic<int> fPrepared{0};
};

TEST(Task, HookTaskRunsUntilDoRunAnswersFalse)
{
	HookTask* task = new HookTask;
	ASSERT_TRUE(task->Run());
	ASSERT_TRUE(task->WaitForDeath(kHangMilliseconds));
	// DoInit once, DoRun three times, DoDeInit once.
	EXPECT_EQ(task->fLog, "IRRRD");
	EXPECT_EQ(task->fPrepared.load(), 1); // the loop killed it
	task->Release();
}

TEST(Task, KillOnACreatedTaskKeepsItCreated)
{
	HookTask* task = new HookTask;
	// Each Kill on a task that never ran calls DoPrepareToDie, yet the task stays created and not
	// dying.
	task->Kill();
	EXPECT_EQ(task->GetState(), TS_CREATED);
	EXPECT_EQ(task->fPrepared.load(), 1);
	task->Kill();
	EXPECT_EQ(task->fPrepared.load(), 2);
	EXPECT_FALSE(task->IsDying());
	task->Release();
}

TEST(Task, KillMakesARunningTaskDyingOnce)
{
	Gate running;
	std::atomic<bool> sawDying{false};
	VRefPtr<VTask> task = MakeTask([&]() {
		running.Open();
		while (!VTask::GetCurrent()->IsDying())
			VTask::Sleep(5);
		sawDying = true;
	});
	ASSERT_TRUE(task->Run());
	running.Wait();
	task->Kill();
	int32 ticks = -1;
	// Ticks since the kill are never negative.
	EXPECT_TRUE(task->IsDying(&ticks));
	EXPECT_GE(ticks, 0);
	task->Kill(); // a second kill changes nothing
	ASSERT_TRUE(task->WaitForDeath(kHangMilliseconds));
	EXPECT_TRUE(sawDying.load());
}

// A task sleeping a long time is killed; a wake-up cuts the sleep short and
// it notices it is dying.
TEST(Task, KillDuringSleep)
{
	Gate asleep;
	std::atomic<uint32> waitKindWhileAsleep{0};
	std::atomic<bool> dyingAfterSleep{false};
	VRefPtr<VTask> task = MakeTask([&]() {
		asleep.Open();
		VTask::Sleep(600000);
		dyingAfterSleep = VTask::GetCurrent()->IsDying();
	});
	ASSERT_TRUE(task->Run());
	asleep.Wait();
	// Waits until the sleep shows, so that the kill lands during the sleep rather than before it.
	while (task->GetWaitKind() != kTaskWaitSleeping)
		VTaskMgr::YieldNow();
	waitKindWhileAsleep = task->GetWaitKind();
	task->Kill();
	// The wake-up ends the ten-minute sleep early, and the task then sees it is dying.
	task->WakeUp();
	ASSERT_TRUE(task->WaitForDeath(kHangMilliseconds));
	EXPECT_EQ(waitKindWhileAsleep.load(), kTaskWaitSleeping);
	EXPECT_TRUE(dyingAfterSleep.load());
}

TEST(Task, AWakeUpBeforeSleepMakesItReturnAtOnce)
{
	Gate woken, done;
	VRefPtr<VTask> task = MakeTask([&]() {
		// Holding the task here makes the WakeUp below land before the sleep begins.
		woken.Wait();
		VTask::Sleep(600000); // the earlier wake-up counts
		done.Open();
	});
	ASSERT_TRUE(task->Run());
	task->WakeUp();
	woken.Open();
	EXPECT_TRUE(done.Wait());
	EXPECT_TRUE(task->WaitForDeath(kHangMilliseconds));
}

// Asked for far longer than the hang limit: a thread that is no task must
// not sleep at all. A failing thread is left behind rather than waited for.
TEST(Task, SleepOutsideATaskReturnsAtOnce)
{
	// Shared so that the gate lives on if the detached thread is still running when the test ends.
	auto returned = std::make_shared<Gate>();
	std::thread([returned]() {
		VTask::Sleep(10 * kHangMilliseconds);
		returned->Open();
	}).detach();
	EXPECT_TRUE(returned->Wait());
}

TEST(Task, WaitForDeathOnItselfAnswersFalse)
{
	// Waiting for one's own death answers false instead of waiting out the time.
	EXPECT_FALSE(VTask::GetCurrent()->WaitForDeath(1000));
	std::atomic<bool> answer{true};
	VRefPtr<VTask> task = MakeTask([&]() { answer = VTask::GetCurrent()->WaitForDeath(100000); });
	ASSERT_TRUE(task->Run());
	ASSERT_TRUE(task->WaitForDeath(kHangMilliseconds));
	EXPECT_FALSE(answer.load());
	// For a dead task even a zero time-out succeeds.
	EXPECT_TRUE(task->WaitForDeath(0)); // already dead: at once
}

TEST(Task, WaitForDeathTimesOut)
{
	Gate finish;
	VRefPtr<VTask> task = MakeTask([&]() { finish.Wait(); });
	ASSERT_TRUE(task->Run());
	EXPECT_FALSE(task->WaitForDeath(20));
	// After timing out, the waiter's wait kind is reset to none.
	EXPECT_EQ(VTask::GetCurrent()->GetWaitKind(), kTaskWaitNone);
	finish.Open();
	EXPECT_TRUE(task->WaitForDeath(kHangMilliseconds));
}

// Tasks and plain threads all wait for one task; its death releases them
// together.
TEST(Task, DeathReleasesEveryWatcher)
{
	Gate finish;
	VRefPtr<VTask> target = MakeTask([&]() { finish.Wait(); });
	ASSERT_TRUE(target->Run());

	std::atomic<int> released{0};
	std::atomic<int> waiting{0};
	auto watch = [&]() {
		// Counted just before the wait, so the loop below only knows every watcher reached the
		// call.
		++waiting;
		if (target->WaitForDeath(600000))
			++released;
	};
	std::vector<VRefPtr<VTask>> watchers;
	for (int i = 0; i < 4; ++i) {
		watchers.push_back(MakeTask(watch));
		ASSERT_TRUE(watchers.back()->Run());
	}
	std::vector<std::thread> threads;
	for (int i = 0; i < 4; ++i)
		threads.emplace_back(watch);
	while (waiting.load() < 8)
		VTaskMgr::YieldNow();
	finish.Open();
	for (std::thread& thread : threads)
		thread.join();
	for (VRefPtr<VTask>& watcher : watchers)
		EXPECT_TRUE(watcher->WaitForDeath(kHangMilliseconds));
	// Four tasks and four plain threads: 8.
	EXPECT_EQ(released.load(), 8);
}

TEST(Task, ManyTasksComeAndGo)
{
	std::atomic<int> ran{0};
	for (int round = 0; round < 5; ++round) {
		std::vector<VRefPtr<VTask>> tasks;
		for (int i = 0; i < 16; ++i) {
			tasks.push_back(MakeTask([&]() { ++ran; }));
			ASSERT_TRUE(tasks.back()->Run());
		}
		for (VRefPtr<VTask>& task : tasks)
			EXPECT_TRUE(task->WaitForDeath(kHangMilliseconds));
	}
	// 5 rounds of 16 tasks: 80.
	EXPECT_EQ(ran.load(), 80);
	VTaskMgr::Get()->PurgeDeadTasks();
}

// Sum of disposed values, reset at the start of each TaskData test.
std::atomic<int> sDisposed{0};

TEST(TaskData, KeysAreReusedAndValuesDisposedAtTheEnd)
{
	VTaskMgr* manager = VTaskMgr::Get();
	// The disposer adds the value it is given, so with value 5 the sum shows it ran exactly once.
	const size_t key = manager->CreateDataKey([](void* inValue) { sDisposed += *static_cast<int*>(inValue); });
	ASSERT_GT(key, 0u);
	EXPECT_TRUE(manager->CheckDataKey(key));
	// Key 0 is never valid, so both getting and setting with it fail.
	EXPECT_FALSE(manager->CheckDataKey(0));

	static int value = 5;
	std::atomic<void*> seen{nullptr};
	sDisposed = 0;
	VRefPtr<VTask> task = MakeTask([&]() {
		EXPECT_EQ(VTask::GetCurrentData(key), nullptr);
		EXPECT_EQ(VTask::GetCurrentData(0), nullptr);
		EXPECT_FALSE(VTask::SetCurrentData(0, &value));
		VTask::SetCurrentData(key, &value);
		seen = VTask::GetCurrentData(key);
	});
	ASSERT_TRUE(task->Run());
	ASSERT_TRUE(task->WaitForDeath(kHangMilliseconds));
	EXPECT_EQ(seen.load(), &value);
	EXPECT_EQ(sDisposed.load(), 5);
	// The task's slots are emptied once their values are disposed.
	EXPECT_EQ(task->GetData(key), nullptr); // emptied

	// The main task's data are its own.
	EXPECT_EQ(VTask::GetCurrentData(key), nullptr);

	manager->DeleteDataKey(key);
	EXPECT_FALSE(manager->CheckDataKey(key));
	const size_t again = manager->CreateDataKey(nullptr);
	// A deleted key is handed out again by the next CreateDataKey.
	EXPECT_EQ(again, key);
	manager->DeleteDataKey(again);
}

TEST(TaskData, AValueOfADeletedKeyIsNotDisposed)
{
	VTaskMgr* manager = VTaskMgr::Get();
	const size_t key = manager->CreateDataKey([](void*) { ++sDisposed; });
	sDisposed = 0;
	static int value = 1;
	Gate set, deleted;
	VRefPtr<VTask> task = MakeTask([&]() {
		VTask::SetCurrentData(key, &value);
		set.Open();
		deleted.Wait();
	});
	ASSERT_TRUE(task->Run());
	set.Wait();
	// Deleting the key while the task still holds a value under it means the disposer is never
	// called.
	manager->DeleteDataKey(key);
	deleted.Open();
	ASSERT_TRUE(task->WaitForDeath(kHangMilliseconds));
	EXPECT_EQ(sDisposed.load(), 0);
}

TEST(TaskManager, KillAllTasksFromAnotherTaskKillsNothing)
{
	Gate running, finish;
	VRefPtr<VTask> victim = MakeTask([&]() {
		running.Open();
		finish.Wait();
	});
	ASSERT_TRUE(victim->Run());
	running.Wait();
	std::atomic<bool> answer{true};
	// KillAllTasks called from a task other than the main one answers false and leaves the victim
	// running.
	VRefPtr<VTask> killer = MakeTask([&]() { answer = VTaskMgr::Get()->KillAllTasks(100); });
	ASSERT_TRUE(killer->Run());
	ASSERT_TRUE(killer->WaitForDeath(kHangMilliseconds));
	EXPECT_FALSE(answer.load());
	EXPECT_EQ(victim->GetState(), TS_RUNNING);
	finish.Open();
	ASSERT_TRUE(victim->WaitForDeath(kHangMilliseconds));
}

TEST(TaskManager, KillAllTasksFromTheMainTaskEndsTheOthers)
{
	VTaskMgr::Get()->PurgeDeadTasks();
	std::vector<VRefPtr<VTask>> tasks;
	for (int i = 0; i < 4; ++i) {
		tasks.push_back(MakeTask([]() {
			while (!VTask::GetCurrent()->IsDying())
				VTask::Sleep(2);
		}));
		ASSERT_TRUE(tasks.back()->Run());
	}
	// KillAllTasks returns true only once every other task is dead, so each is already dead right
	// after.
	EXPECT_TRUE(VTaskMgr::Get()->KillAllTasks(kHangMilliseconds));
	for (VRefPtr<VTask>& task : tasks)
		EXPECT_EQ(task->GetState(), TS_DEAD);
}

// A victim's DoPrepareToDie needs a section that another task holds while
// that task asks the manager for a name: the hook must run outside the
// manager's lock. The hook waits for the section at most the hang limit, so
// that a regression fails here instead of hanging.
struct SectionVictim : public VTask {
	SectionVictim(VCriticalSection& inSection, Gate& inPreparing, Gate& inSectionFree)
		: VTask(0, ETaskStyle::kPreemptive, [this]() { fEnd.Wait(); }),
		  fSection(inSection), fPreparing(inPreparing), fSectionFree(inSectionFree)
	{
	}
	void DoPrepareToDie() override
	{
		fPreparing.Open();
		// If the wait times out, fGotSection stays false and the test fails rather than hangs.
		if (fSectionFree.Wait()) {
			fSection.Lock();
			fGotSection = true;
			fSection.Unlock();
		}
		// Opened in either case so that the body returns.
		fEnd.Open();
	}
	VCriticalSection& fSection;
	Gate& fPreparing;
	Gate& fSectionFree;
	Gate fEnd;
	std::atomic<bool> fGotSection{false};
};

TEST(TaskManager, KillAllTasksRunsHooksOutsideItsLock)
{
	VCriticalSection section;
	Gate holding, preparing, sectionFree;
	VRefPtr<SectionVictim> victim = VRefPtr<SectionVictim>::Adopt(new SectionVictim(section, preparing, sectionFree));
	VRefPtr<VTask> holder = MakeTask([&]() {
		section.Lock();
		holding.Open();
		// The order is: the holder owns the section, the victim's hook opens preparing, the holder
		// asks for a name under the manager's lock, then frees the section for the hook. If the
		// hook ran under that lock, GetName would block and the hook would time out.
		if (preparing.Wait()) {
			VString name;
			victim->GetName(name); // takes the manager's lock
		}
		section.Unlock();
		sectionFree.Open();
	});
	ASSERT_TRUE(holder->Run());
	ASSERT_TRUE(holding.Wait());
	ASSERT_TRUE(victim->Run());

	EXPECT_TRUE(VTaskMgr::Get()->KillAllTasks(kHangMilliseconds));
	EXPECT_TRUE(victim->fGotSection.load());
	EXPECT_EQ(victim->GetState(), TS_DEAD);
	EXPECT_EQ(holder->GetState(), TS_DEAD);
}

// Whoever sees a task dying finds how long ago it was killed: never more
// than the time since just before the kill began.
TEST(Task, TicksSinceKillNeverPrecedeTheKill)
{
	// Repeated so that the race between the kill and the reader is hit in more than one
	// interleaving.
	for (int round = 0; round < 20; ++round) {
		SCOPED_TRACE(round);
		Gate running, finish;
		VRefPtr<VTask> task = MakeTask([&]() {
			running.Open();
			finish.Wait();
		});
		ASSERT_TRUE(task->Run());
		ASSERT_TRUE(running.Wait());
		std::atomic<bool> reading{false};
		int32 ticks = -1;
		uint32 bound = 0;
		uint32 beforeKill = 0;
		std::thread reader([&]() {
			reading = true;
			// Spins on IsDying so that the first dying answer is read as soon as it is visible.
			while (!task->IsDying(&ticks)) {
			}
			bound = VSystem::GetCurrentDeltaTicks(beforeKill);
		});
		// Waits for the reader to run before taking the start time, so the spin covers the kill.
		while (!reading.load())
			VTaskMgr::YieldNow();
		beforeKill = VSystem::GetCurrentTicks();
		task->Kill();
		reader.join();
		EXPECT_GE(ticks, 0);
		// bound runs from before the kill to after the read, so the ticks since the kill cannot
		// exceed it.
		EXPECT_LE(static_cast<uint32>(ticks), bound);
		finish.Open();
		ASSERT_TRUE(task->WaitForDeath(kHangMilliseconds));
	}
}

// A task responds for a second after it last did work: its start, each
// return from a sleep. Only an elapsed second excuses a false answer.
TEST(Task, BodyTasksAndTheMainTaskRespondAfterWork)
{
	struct Reading {
		std::atomic<bool> fResponding{false};
		std::atomic<uint32> fAfter{0};
	};
	Reading atStart, afterSleep;
	const uint32 beforeRun = VSystem::GetCurrentTime();
	std::atomic<uint32> beforeSleep{0};
	VRefPtr<VTask> task = MakeTask([&]() {
		VTask* self = VTask::GetCurrent();
		atStart.fResponding = self->IsResponding();
		atStart.fAfter = VSystem::GetCurrentTime();
		beforeSleep = VSystem::GetCurrentTime();
		VTask::Sleep(1);
		afterSleep.fResponding = self->IsResponding();
		afterSleep.fAfter = VSystem::GetCurrentTime();
	});
	ASSERT_TRUE(task->Run());
	ASSERT_TRUE(task->WaitForDeath(kHangMilliseconds));
	// If not responding, at least 1000 ms must have passed since the last work.
	EXPECT_TRUE(atStart.fResponding.load() || atStart.fAfter.load() - beforeRun >= 1000);
	EXPECT_TRUE(afterSleep.fResponding.load() || afterSleep.fAfter.load() - beforeSleep.load() >= 1000);

	VTask* main = VTask::GetCurrent();
	const uint32 before = VSystem::GetCurrentTime();
	VTask::Sleep(1);
	const bool responding = main->IsResponding();
	EXPECT_TRUE(responding || VSystem::GetCurrentTime() - before >= 1000);
}

TEST(TaskManager, ThreadNamesKeepFifteenBytes)
{
	struct Case {
		const char* fName;
		int32 fID;
		const char* fExpected;
	};
	// The thread name is the task name, a space and "(id = N)", cut to 15 bytes. For example,
	// "Logger (id = 1234)" becomes "Logger (id = 12". In the multibyte cases a two-byte sequence
	// that would end past byte 15 is dropped whole: 14 bytes plus two exceeds 15, so only the 14
	// remain.
	const Case cases[] = {
		{"", 7, " (id = 7)"},
		{"Log", 12, "Log (id = 12)"},
		{"Logger", 1234, "Logger (id = 12"},
		{"ab\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9xyz", 1, "ab\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x"},
		{"abcdefghijklm\xC3\xA9", 1, "abcdefghijklm\xC3\xA9"},
		{"abcdefghijklmn\xC3\xA9", 1, "abcdefghijklmn"}, // never half a character
	};
	for (const Case& c : cases)
		EXPECT_EQ(XLinuxTaskMgr::MakeThreadName(c.fName, c.fID), c.fExpected) << c.fName;
}

TEST(TaskManager, ATaskNamesItsThread)
{
	char name[32] = {};
	VRefPtr<VTask> task = MakeTask([&]() { ::pthread_getname_np(::pthread_self(), name, sizeof(name)); });
	ASSERT_TRUE(task->Run());
	ASSERT_TRUE(task->WaitForDeath(kHangMilliseconds));
	// A task with no name still names its thread, using an empty name and its id.
	std::string expected = XLinuxTaskMgr::MakeThreadName("", task->GetID());
	EXPECT_STREQ(name, expected.c_str());
}

TEST(TaskManager, TheProcessKeepsItsName)
{
	// The main thread's name is the process's own (ps, pgrep, core files):
	// the kernel names only the threads it makes.
	char executable[4096] = {};
	// readlink does not terminate the path; reading one byte less into a zeroed buffer keeps it
	// terminated.
	ASSERT_GT(::readlink("/proc/self/exe", executable, sizeof(executable) - 1), 0);
	// The executable's base name cut to 15 bytes is the name the main thread carries.
	const std::string own = std::string(std::strrchr(executable, '/') + 1).substr(0, 15);
	auto processName = []() {
		char name[32] = {};
		::pthread_getname_np(::pthread_self(), name, sizeof(name));
		return std::string(name);
	};
	ASSERT_TRUE(VTask::IsCurrentMain());
	EXPECT_EQ(processName(), own);
	VTask* main = VTask::GetCurrent();
	// Renaming the main task changes the task's name but not the thread's.
	main->SetName(VString("Main"));
	EXPECT_EQ(processName(), own);
	VString name;
	main->GetName(name);
	EXPECT_TRUE(name.EqualToStringRaw(VString("Main")));
}

TEST(Task, Names)
{
	VRefPtr<VTask> task = MakeTask([]() {});
	VString name("left over");
	// With no name set, GetName empties the string it is given.
	task->GetName(name);
	EXPECT_TRUE(name.IsEmpty()); // none yet
	task->SetName(VString("First"));
	// The last name set replaces the earlier one.
	task->SetName(VString("Worker \u00E9"));
	task->GetName(name);
	EXPECT_TRUE(name.EqualToStringRaw(VString(u"Worker \u00E9")));
}

TEST(Task, ATaskRenamesItsOwnThread)
{
	char before[32] = {}, after[32] = {};
	VRefPtr<VTask> task = MakeTask([&]() {
		::pthread_getname_np(::pthread_self(), before, sizeof(before));
		VTask::GetCurrent()->SetName(VString("Later"));
		::pthread_getname_np(::pthread_self(), after, sizeof(after));
	});
	// A name set before Run is applied to the thread when it starts.
	task->SetName(VString("Log"));
	ASSERT_TRUE(task->Run());
	ASSERT_TRUE(task->WaitForDeath(kHangMilliseconds));
	EXPECT_STREQ(before, XLinuxTaskMgr::MakeThreadName("Log", task->GetID()).c_str());
	EXPECT_STREQ(after, XLinuxTaskMgr::MakeThreadName("Later", task->GetID()).c_str());

	// Naming a task from another thread leaves the caller's thread alone.
	char mine[32] = {}, still[32] = {};
	::pthread_getname_np(::pthread_self(), mine, sizeof(mine));
	// Renaming from another thread renames the task's thread, never the caller's.
	task->SetName(VString("Elsewhere"));
	::pthread_getname_np(::pthread_self(), still, sizeof(still));
	EXPECT_STREQ(mine, still);
}

TEST(TaskManager, StackSizes)
{
	VTaskMgr* manager = VTaskMgr::Get();
	EXPECT_GE(manager->GetStackSizeForMainTask(), 65536u);
	EXPECT_LE(manager->GetDefaultStackSize(), 1048576u);
	EXPECT_GT(manager->GetCurrentFreeStackSize(), 0u);
	// The free stack on the main task is below its full stack size.
	EXPECT_LT(manager->GetCurrentFreeStackSize(), manager->GetStackSizeForMainTask());

	std::atomic<size_t> freeInTask{0};
	VRefPtr<VTask> task = VRefPtr<VTask>::Adopt(new VTask(256 * 1024, ETaskStyle::kPreemptive,
		[&]() { freeInTask = VTaskMgr::Get()->GetCurrentFreeStackSize(); }));
	// The size asked for, 256 KiB, is what GetStackSize reports.
	EXPECT_EQ(task->GetStackSize(), 256u * 1024);
	ASSERT_TRUE(task->Run());
	ASSERT_TRUE(task->WaitForDeath(kHangMilliseconds));
	EXPECT_GT(freeInTask.load(), 0u);
	// The system may hand out a larger cached stack than asked for.
	EXPECT_LE(freeInTask.load(), task->GetPlatformTask()->GetStackSize());
}

TEST(Task, CPUTimes)
{
	double user = -1, system = -1, usage = -1;
	VTask* main = VTask::GetCurrent();
	EXPECT_TRUE(main->GetCPUTimes(user, system));
	EXPECT_GE(user, 0.0);
	EXPECT_GE(system, 0.0);
	EXPECT_TRUE(main->GetCPUUsage(usage));
	EXPECT_GE(usage, 0.0);
	// Usage is a fraction from 0 to 1.
	EXPECT_LE(usage, 1.0);
}

// The last reference of a task released on its own thread, after it died:
// its thread lets itself go instead of joining itself.
struct LastReference {
	VTask* fTask = nullptr;
	Gate* fGate = nullptr;
	// Runs at thread exit after the task has died, and waits for the gate so that the test's own
	// release comes first.
	~LastReference()
	{
		if (fTask != nullptr) {
			fGate->Wait();
			fTask->Release();
		}
	}
};
thread_local LastReference tLastReference;

struct CountedTask : public VTask {
	explicit CountedTask(std::function<void()> inBody, std::atomic<int>* inDeaths)
		: VTask(0, ETaskStyle::kPreemptive, std::move(inBody)), fDeaths(inDeaths)
	{
	}
	// Counts destructions, so the test can check the task was destroyed exactly once.
	~CountedTask() override { ++*fDeaths; }
	std::atomic<int>* fDeaths;
};

TEST(Task, LastReleaseOnItsOwnThreadDetaches)
{
	std::atomic<int> deaths{0};
	Gate* gate = new Gate;
	CountedTask* task = new CountedTask(
		[gate]() {
			VTask* self = VTask::GetCurrent();
			// An extra reference held by the thread-local, released only as the thread ends.
			self->Retain();
			tLastReference.fTask = self;
			tLastReference.fGate = gate;
		},
		&deaths);
	const int32 tid = task->GetID();
	ASSERT_TRUE(task->Run());
	ASSERT_TRUE(task->WaitForDeath(kHangMilliseconds));
	VTaskMgr::Get()->PurgeDeadTasks();
	// After the purge dropped the registry's reference and this release drops the test's, the
	// thread holds the last one.
	task->Release(); // the thread's own reference is the last now
	gate->Open();
	// The thread must end by detaching rather than joining itself, and the task is destroyed once.
	EXPECT_TRUE(ThreadEnds(tid));
	EXPECT_EQ(deaths.load(), 1);
	delete gate;
}

} // namespace
} // namespace qirn
