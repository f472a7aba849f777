/*
 * Tests VStorageLocker and the shared JSON containers it guards, using real preemptive tasks and,
 * in one test, plain threads. The first tests cover the locker alone: Use nests within a task,
 * other tasks wait for the last EndUse, a killed waiter gives up, a waiter still runs its
 * messages, and TryToUse fails at once against a held Lock. The rest cover containers built
 * shared: a change needs a VJSONUser, a stored container must fit the holder's locker, and the
 * sign of the shared ID sets fresh or containers-only lockers apart from settled ones. Gates order
 * the steps between tasks, so each test checks one interleaving.
 */
#include "json/VStorageLocker.h"
#include "json/tests/JSONTestSupport.h"
#include "runtime/VFunctionMessage.h"
#include "runtime/VTask.h"
#include "testing/TestWaits.h"

#include <atomic>
#include <functional>
#include <thread>

namespace qirn {
namespace {

using testing::Gate;
using testing::kHangMilliseconds;
using testing::NewObject;
using testing::U;

// Starts inBody on a new preemptive task and fails the test if the task does not start; the caller
// keeps the reference to wait for its death or post to it.
VRefPtr<VTask> RunTask(std::function<void()>&& inBody)
{
	VRefPtr<VTask> task = VRefPtr<VTask>::Adopt(new VTask(0, ETaskStyle::kPreemptive, std::move(inBody)));
	EXPECT_TRUE(task->Run());
	return task;
}

// An object built with true as third argument, which these tests treat as shared: it has a fresh
// locker of its own and refuses changes without a VJSONUser.
VRefPtr<VJSONObject> NewSharedObject()
{
	return VRefPtr<VJSONObject>::Adopt(new VJSONObject(nullptr, nullptr, true));
}

TEST(StorageLocker, UsesNestAndAnotherTaskWaitsForTheLastEndUse)
{
	VRefPtr<VStorageLocker> locker = VRefPtr<VStorageLocker>::Adopt(new VStorageLocker);
	// Two Uses by one task nest: this task keeps the locker until it has called EndUse twice.
	ASSERT_TRUE(locker->Use());
	ASSERT_TRUE(locker->Use());
	Gate asking;
	std::atomic<bool> got{false};
	VRefPtr<VTask> task = RunTask([&]() {
		// From another task the locker is busy, so TryToUse fails without waiting.
		EXPECT_FALSE(locker->TryToUse());
		asking.Open();
		// Blocks until the main task's last EndUse below.
		got = locker->Use();
		locker->EndUse();
	});
	ASSERT_TRUE(asking.Wait());
	// After one of the two EndUse calls the main task still holds the locker and the waiter still
	// blocks.
	locker->EndUse();
	EXPECT_TRUE(locker->IsUsedByCurrentTask());
	EXPECT_FALSE(got);
	locker->EndUse();
	// The second EndUse releases the locker; the task then takes it, ends its use and exits.
	EXPECT_TRUE(task->WaitForDeath(kHangMilliseconds));
	EXPECT_TRUE(got);
	EXPECT_FALSE(locker->IsUsedByCurrentTask());
	EXPECT_TRUE(locker->TryToUse());
	locker->EndUse();
}

TEST(StorageLocker, AWaitingTaskThatIsKilledGivesUpItsUse)
{
	VRefPtr<VStorageLocker> locker = VRefPtr<VStorageLocker>::Adopt(new VStorageLocker);
	ASSERT_TRUE(locker->Use());
	Gate asking;
	std::atomic<int> answer{-1};
	VRefPtr<VTask> task = RunTask([&]() {
		asking.Open();
		// Use blocks here until the Kill below ends the wait with false.
		answer = locker->Use() ? 1 : 0;
	});
	ASSERT_TRUE(asking.Wait());
	task->Kill();
	EXPECT_TRUE(task->WaitForDeath(kHangMilliseconds));
	// 0 rather than -1: the waiter's Use returned false instead of never returning, and the main
	// task's own use is untouched.
	EXPECT_EQ(answer, 0);
	EXPECT_TRUE(locker->IsUsedByCurrentTask());
	locker->EndUse();
}

TEST(StorageLocker, AWaitingTaskKeepsExecutingItsMessages)
{
	// The user needs the waiting task before it can end its use.
	VRefPtr<VStorageLocker> locker = VRefPtr<VStorageLocker>::Adopt(new VStorageLocker);
	ASSERT_TRUE(locker->Use());
	Gate waiting;
	std::atomic<bool> got{false};
	VRefPtr<VTask> task = RunTask([&]() {
		waiting.Open();
		// Blocks while the main task holds the locker.
		got = locker->Use();
		locker->EndUse();
	});
	ASSERT_TRUE(waiting.Wait());
	std::atomic<int32> ranOn{0};
	// The message runs on the waiting task itself, so its wait in Use still dispatches messages;
	// otherwise PostToAndWait would fail.
	EXPECT_TRUE(VFunctionMessage::PostToAndWait(task.Get(), [&]() { ranOn = VTask::GetCurrentID(); }, kHangMilliseconds));
	EXPECT_EQ(ranOn, task->GetID());
	locker->EndUse();
	EXPECT_TRUE(task->WaitForDeath(kHangMilliseconds));
	EXPECT_TRUE(got);
}

TEST(StorageLocker, TryToUseGivesUpAtOnceWhileAnotherTaskHoldsTheSection)
{
	VRefPtr<VStorageLocker> locker = VRefPtr<VStorageLocker>::Adopt(new VStorageLocker);
	Gate holding;
	Gate release;
	VRefPtr<VTask> task = RunTask([&]() {
		// Lock holds the locker's section directly, and TryToUse is checked against it below.
		locker->Lock();
		holding.Open();
		release.Wait();
		locker->Unlock();
	});
	ASSERT_TRUE(holding.Wait());
	// TryToUse returns false at once instead of waiting for Unlock.
	EXPECT_FALSE(locker->TryToUse());
	release.Open();
	EXPECT_TRUE(task->WaitForDeath(kHangMilliseconds));
	EXPECT_TRUE(locker->TryToUse());
	locker->EndUse();
}

TEST(StorageLocker, ASharedContainerChangesOnlyUnderItsUsersHand)
{
	VRefPtr<VJSONObject> shared = NewSharedObject();
	// Without a VJSONUser the shared object refuses the change and stays empty.
	EXPECT_FALSE(shared->SetProperty(U("a"), VJSONValue(1.0)));
	EXPECT_FALSE(shared->HasOwnProperty(U("a")));
	// An array built with true is shared too, and likewise refuses Push and Resize.
	VRefPtr<VJSONArray> array = VRefPtr<VJSONArray>::Adopt(new VJSONArray(true));
	EXPECT_FALSE(array->Push(VJSONValue(1.0)));
	EXPECT_FALSE(array->Resize(3, JSON_null));
	EXPECT_EQ(array->GetCount(), 0u);
	{
		// A user for this task allows changes until the scope ends.
		VJSONUser user(shared.Get(), false);
		ASSERT_TRUE(user.IsUsing());
		EXPECT_TRUE(shared->SetProperty(U("a"), VJSONValue(1.0)));
	}
	// Once the user is gone, removal and clearing are refused again, so the property set above
	// survives.
	EXPECT_FALSE(shared->RemoveProperty(U("a")));
	EXPECT_FALSE(shared->ClearInternalProperties());
	EXPECT_TRUE(shared->HasOwnProperty(U("a")));
	VJSONUser user(array.Get(), false);
	EXPECT_TRUE(array->Push(VJSONValue(1.0)));
}

TEST(StorageLocker, AFreshContainerJoinsTheLockerOfItsHolder)
{
	VRefPtr<VJSONObject> parent = NewSharedObject();
	VRefPtr<VJSONObject> child = NewSharedObject();
	// The child is detached and given a fresh locker of its own, so storing it exercises the join.
	child->SetStorageLocker(nullptr);
	VRefPtr<VStorageLocker> childLocker = VRefPtr<VStorageLocker>::Adopt(new VStorageLocker(false, true));
	child->SetStorageLocker(childLocker.Get());
	VJSONUser user(parent.Get(), false);
	// Storing the fresh child in the shared parent moves it onto the parent's locker, and that
	// locker stops being fresh.
	EXPECT_TRUE(parent->SetProperty(U("child"), VJSONValue(child.Get())));
	EXPECT_EQ(child->GetStorageLocker(), parent->GetStorageLocker());
	EXPECT_FALSE(parent->GetStorageLocker()->IsFresh());
	// A settled locker gives a positive shared ID, and both containers now belong to a shared
	// graph.
	EXPECT_GT(parent->GetSharedID(), 0);
	EXPECT_TRUE(parent->IsSharedGraph());
	EXPECT_TRUE(child->IsSharedGraph());
}

TEST(StorageLocker, TheSharedIDIsNegatedForFreshAndContainersOnlyLockers)
{
	VRefPtr<VJSONArray> array = VRefPtr<VJSONArray>::Adopt(new VJSONArray(false));
	// Without a locker a container has shared ID 0 and is not part of a shared graph.
	EXPECT_EQ(array->GetSharedID(), 0);
	EXPECT_FALSE(array->IsSharedGraph());
	struct Case {
		const char* fName;
		bool fContainersOnly;
		bool fFresh;
		bool fNegated;
	};
	const Case cases[] = {
		{"settled", false, false, false},
		{"fresh", false, true, true},
		{"containers only", true, false, true},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fName);
		// The constructor takes containers-only first and fresh second.
		VRefPtr<VStorageLocker> locker =
			VRefPtr<VStorageLocker>::Adopt(new VStorageLocker(c.fContainersOnly, c.fFresh));
		array->SetStorageLocker(locker.Get());
		// For a locker with ID 7, the shared ID is 7 when the locker is settled and -7 when it is
		// fresh or containers-only.
		EXPECT_EQ(array->GetSharedID(), c.fNegated ? -locker->GetID() : locker->GetID());
		EXPECT_TRUE(array->IsSharedGraph());
	}
	array->SetStorageLocker(nullptr);
	EXPECT_EQ(array->GetSharedID(), 0);
}

TEST(StorageLocker, AContainersOnlyLockerRefusesScalars)
{
	VRefPtr<VStorageLocker> locker = VRefPtr<VStorageLocker>::Adopt(new VStorageLocker(true, false));
	VRefPtr<VJSONObject> object = VRefPtr<VJSONObject>::Adopt(new VJSONObject(nullptr, nullptr, locker.Get()));
	VJSONUser user(object.Get(), false);
	// Under a containers-only locker a number is refused, but null is accepted.
	EXPECT_FALSE(object->SetProperty(U("n"), VJSONValue(1.0)));
	EXPECT_TRUE(object->SetProperty(U("none"), VJSONValue(JSON_null)));
	// Containers keep lockers of their own under a containers-only locker.
	VRefPtr<VStorageLocker> own = VRefPtr<VStorageLocker>::Adopt(new VStorageLocker(false, false));
	VJSONValue child(JSON_object);
	child.GetObject()->SetStorageLocker(own.Get());
	// A container holding its own settled locker is accepted and keeps that locker instead of
	// joining the holder's.
	EXPECT_TRUE(object->SetProperty(U("child"), child));
	EXPECT_EQ(child.GetObject()->GetStorageLocker(), own);
	// A plain container with no locker is refused.
	EXPECT_FALSE(object->SetProperty(U("plain"), VJSONValue(JSON_object)));
}

TEST(StorageLocker, ContainersUnderOtherLockersAreRefused)
{
	VRefPtr<VJSONObject> parent = NewSharedObject();
	VRefPtr<VStorageLocker> settled = VRefPtr<VStorageLocker>::Adopt(new VStorageLocker(false, false));
	parent->SetStorageLocker(settled.Get());
	VJSONUser user(parent.Get(), false);

	VRefPtr<VJSONObject> foreign = VRefPtr<VJSONObject>::Adopt(new VJSONObject(nullptr, nullptr, nullptr, false));
	VRefPtr<VStorageLocker> otherSettled = VRefPtr<VStorageLocker>::Adopt(new VStorageLocker(false, false));
	foreign->SetStorageLocker(otherSettled.Get());
	// A container under another settled locker is refused.
	EXPECT_FALSE(parent->SetProperty(U("foreign"), VJSONValue(foreign.Get())));

	EXPECT_FALSE(parent->SetProperty(U("plain"), VJSONValue(JSON_object)));

	// A fresh locker in use by another task.
	VRefPtr<VJSONObject> busy = NewSharedObject();
	Gate using_;
	Gate done;
	VRefPtr<VTask> task = RunTask([&]() {
		// Another task keeps busy's fresh locker in use until done opens.
		VJSONUser other(busy.Get(), false);
		using_.Open();
		done.Wait();
	});
	ASSERT_TRUE(using_.Wait());
	// Refused while that task uses busy's locker; accepted once the task has died.
	EXPECT_FALSE(parent->SetProperty(U("busy"), VJSONValue(busy.Get())));
	done.Open();
	EXPECT_TRUE(task->WaitForDeath(kHangMilliseconds));
	EXPECT_TRUE(parent->SetProperty(U("busy"), VJSONValue(busy.Get())));
	// The refused stores left nothing behind.
	EXPECT_FALSE(parent->HasOwnProperty(U("foreign")));
	EXPECT_FALSE(parent->HasOwnProperty(U("plain")));
}

TEST(StorageLocker, ASubtreeWithAForeignSettledLockerCannotBeMadeShared)
{
	VRefPtr<VStorageLocker> target = VRefPtr<VStorageLocker>::Adopt(new VStorageLocker(false, false));
	VRefPtr<VStorageLocker> foreign = VRefPtr<VStorageLocker>::Adopt(new VStorageLocker(false, false));
	VRefPtr<VJSONObject> object = NewObject();
	VJSONValue a(JSON_object);
	a.GetObject()->SetStorageLocker(foreign.Get());
	object->SetProperty(U("a"), a);
	object->SetProperty(U("b"), VJSONValue(JSON_object));
	// A single child under a foreign settled locker makes the whole subtree unfit for target; b,
	// which has no locker, does not block it once a moves to target.
	EXPECT_FALSE(object->_CanMakeShared(target.Get()));
	a.GetObject()->SetStorageLocker(target.Get());
	EXPECT_TRUE(object->_CanMakeShared(target.Get()));
}

TEST(StorageLocker, MakingAValueSharedPutsItsSubtreeUnderTheLocker)
{
	VRefPtr<VJSONObject> shared = NewSharedObject();
	VJSONValue value(JSON_object);
	// The path builds deep as an object holding list, an array with index 1 set.
	value.GetObject()->SetPropertyWithPath(U("deep.list[1]"), VJSONValue(1.0));
	// Every container in the value's subtree, nested ones included, moves onto shared's locker,
	// and that locker stops being fresh.
	shared->MakeValueSharedIfNecessary(value);
	VRefPtr<VStorageLocker> locker = shared->GetStorageLocker();
	EXPECT_EQ(value.GetObject()->GetStorageLocker(), locker);
	EXPECT_EQ(value.GetObject()->GetPropertyWithPath(U("deep.list")).GetArray()->GetStorageLocker(), locker);
	EXPECT_FALSE(locker->IsFresh());
	VJSONUser user(shared.Get(), false);
	EXPECT_TRUE(shared->SetProperty(U("value"), value));
}

TEST(StorageLocker, TasksReadASharedObjectWhileItsUserChangesIt)
{
	VRefPtr<VJSONObject> shared = NewSharedObject();
	{
		VJSONUser user(shared.Get(), false);
		shared->SetProperty(U("n"), VJSONValue(0.0));
	}
	constexpr int kTasks = 4;
	constexpr int kRounds = 300;
	std::vector<VRefPtr<VTask>> tasks;
	// Four tasks each run 300 rounds of an unguarded read, then a guarded write of n and of a new
	// shared array.
	for (int t = 0; t < kTasks; ++t) {
		tasks.push_back(RunTask([&]() {
			for (int i = 0; i < kRounds; ++i) {
				// Read without a VJSONUser while other tasks write.
				double n = shared->GetProperty(U("n")).GetNumber();
				EXPECT_GE(n, 0);
				// The user lasts until the end of the round's body, so tasks take turns writing.
				VJSONUser user(shared.Get(), false);
				shared->SetProperty(U("n"), VJSONValue(n + 1));
				VJSONValue list(JSON_array);
				shared->MakeValueSharedIfNecessary(list);
				shared->SetProperty(U("list"), list);
			}
		}));
	}
	for (VRefPtr<VTask>& task : tasks)
		EXPECT_TRUE(task->WaitForDeath(kHangMilliseconds));
	// n only has to grow: a round's read is outside its user, so updates from different tasks may
	// be lost.
	EXPECT_GT(shared->GetProperty(U("n")).GetNumber(), 0);
}

TEST(StorageLocker, ReadersOfAFreshObjectSurviveItsMoveUnderItsHoldersLocker)
{
	// Stored into a settled shared holder, a fresh object drops its own
	// locker for the holder's: a reader must not be left with the old one.
	VRefPtr<VJSONObject> holder = NewSharedObject();
	// The holder is made settled, so a fresh x stored in it drops its own locker for the holder's.
	holder->GetStorageLocker()->SetFresh(false);
	VJSONUser user(holder.Get(), false);
	constexpr int kRounds = 40;
	constexpr int kReaders = 3;
	for (int round = 0; round < kRounds; ++round) {
		VRefPtr<VJSONObject> x = NewSharedObject();
		{
			VJSONUser xUser(x.Get(), false);
			x->SetProperty(U("a"), VJSONValue(1.0));
		}
		std::atomic<int> reading{0};
		std::atomic<bool> stored{false};
		// The readers are plain threads, not tasks, and they read without a user.
		std::vector<std::thread> readers;
		for (int r = 0; r < kReaders; ++r) {
			readers.emplace_back([&]() {
				// A few reads after the store too, so that both sides of the
				// move are read.
				for (int reads = 0, after = 0; after < 10; ++reads) {
					EXPECT_EQ(x->GetProperty(U("a")).GetNumber(), 1.0);
					EXPECT_NE(x->GetSharedID(), 0);
					if (reads == 0)
						++reading;
					if (stored)
						++after;
				}
			});
		}
		// The store waits until every reader has read once, so reads overlap the move.
		while (reading < kReaders)
			std::this_thread::yield();
		EXPECT_TRUE(holder->SetProperty(U("x"), VJSONValue(x.Get())));
		stored = true;
		for (std::thread& reader : readers)
			reader.join();
		// After the move, x shares the holder's locker.
		EXPECT_EQ(x->GetStorageLocker(), holder->GetStorageLocker());
	}
}

} // namespace
} // namespace qirn
