/*
 * Holds the process's one task manager in a static object that sInstance points at, with
 * sInstanceInited published only after _Init has made the main task and installed the void fiber
 * scheduler. Started tasks other than the main one sit in a retained, singly linked list, newest
 * first. Tasks flagged through _SetDeadTaskFlag are unlinked by PurgeDeadTasks, which recycles the
 * ids this manager handed out. Ids also map to retained task handles, and data keys are slots
 * counted from 1. Shared fields change under fLock, while releases, kill hooks and data
 * destructors run after it is dropped.
 */
#include "runtime/VTaskMgr.h"

#include "runtime/SpinLock.h"
#include "runtime/VCriticalSection.h"
#include "runtime/VScheduler_void.h"
#include "runtime/VSystem.h"
#include "runtime/VTask.h"
#include "runtime/VTaskHandle.h"
#include "runtime/platform/XLinuxTask.h"

#include <algorithm>
#include <sched.h>

namespace qirn {

namespace {

// A static object, so Get answers before Init and after DeInit alike.
VTaskMgr sTaskMgr;

} // namespace

VTaskMgr* VTaskMgr::sInstance = &sTaskMgr;
std::atomic<bool> VTaskMgr::sInstanceInited{false};

VTaskMgr::VTaskMgr() = default;

VTaskMgr::~VTaskMgr() = default;

bool VTaskMgr::Init(VProcess* inProcess)
{
	bool inited = sInstance->_Init(inProcess);
	// The release store pairs with the acquire load in IsInited, which DeleteDataKey checks; the
	// spin locks are configured whether or not _Init succeeded.
	sInstanceInited.store(inited, std::memory_order_release);
	SpinLock::Configure();
	return inited;
}

void VTaskMgr::DeInit()
{
	sInstance->_DeInit();
	sInstanceInited.store(false, std::memory_order_release);
}

bool VTaskMgr::_Init(VProcess*)
{
	// A second Init with the main task in place answers true and leaves the scheduler as it is.
	if (fMainTask != nullptr)
		return true;
	IFiberScheduler* old = nullptr;
	{
		StLocker<XTaskMgrMutexImpl> lock(fLock);
		// The old scheduler is swapped out under the lock and released after it.
		old = std::exchange(fFiberScheduler, new VScheduler_void);
	}
	if (old != nullptr)
		old->Release();
	VTask* main = new VTask(this);
	// Without a platform task there is no main task and the manager stays unusable, though the new
	// scheduler stays installed.
	if (main->GetPlatformTask() == nullptr) {
		main->Release();
		return false;
	}
	{
		StLocker<XTaskMgrMutexImpl> lock(fLock);
		fMainTask = main;
	}
	return true;
}

void VTaskMgr::_DeInit()
{
	// Tasks that died but were never purged would otherwise outlive the
	// registry that holds their last reference.
	PurgeDeadTasks();
	VTask* main = nullptr;
	{
		StLocker<XTaskMgrMutexImpl> lock(fLock);
		// Taken out first, so counts and task lists made from now on leave it out.
		main = std::exchange(fMainTask, nullptr);
	}
	if (main != nullptr) {
		// Delayed messages are aborted before the main task's data is disposed, and its last
		// release comes only once the thread no longer names it as current.
		_AbortDelayedMessages();
		main->DisposeAllData();
		main->_ForceDead();
		XLinuxTaskMgr::SetCurrentTask(nullptr);
		main->Release();
	}
	IFiberScheduler* scheduler = nullptr;
	{
		StLocker<XTaskMgrMutexImpl> lock(fLock);
		scheduler = std::exchange(fFiberScheduler, nullptr);
		fUpdateEventsNesting = 0;
		// A repeating update-events message of the current nesting sees the flag and stops.
		if (fUpdateEventsStopped != nullptr)
			fUpdateEventsStopped->store(true);
		fUpdateEventsStopped.reset();
	}
	if (scheduler != nullptr)
		scheduler->Release();
}

int32 VTaskMgr::GetNewTaskID(VTask* inTask)
{
	if (inTask == nullptr || inTask->GetPlatformTask() == nullptr)
		return 0;
	// A platform task that supplies its own id keeps it; otherwise an id comes from the recycled
	// ones, else from the counter.
	int32 id = inTask->GetPlatformTask()->GetValueForVTaskID();
	if (id != 0)
		return id;
	StLocker<XTaskMgrMutexImpl> lock(fLock);
	if (!fRecycledIDs.empty()) {
		id = fRecycledIDs.back();
		fRecycledIDs.pop_back();
		return id;
	}
	// The counter starts at 0, so the first new id is -1 and the next -2.
	return --fIDCounter;
}

void VTaskMgr::RegisterTask(VTask* inTask)
{
	// Purging first keeps dead tasks from piling up in the list.
	PurgeDeadTasks();
	StLocker<XTaskMgrMutexImpl> lock(fLock);
	// The list's own reference, released in PurgeDeadTasks.
	inTask->Retain();
	inTask->_SetNext(fFirstTask);
	fFirstTask = inTask;
	// Bumped on each add and each removal, so comparing GetRegistryStamp values tells a reader
	// that the list changed.
	fRegistryStamp.fetch_add(1, std::memory_order_relaxed);
}

void VTaskMgr::PurgeDeadTasks()
{
	// Lock-free fast path when no task has been flagged dead.
	if (!fHasDeadTasks.load(std::memory_order_acquire))
		return;
	std::vector<VTask*> dead;
	{
		StLocker<XTaskMgrMutexImpl> lock(fLock);
		fHasDeadTasks.store(false, std::memory_order_relaxed);
		// Walking a pointer to the link lets the head or a middle task be unlinked without a
		// previous pointer; it moves on only past kept tasks.
		VTask** link = &fFirstTask;
		while (VTask* task = *link) {
			if (task->GetState() == TS_DEAD) {
				*link = task->_GetNext();
				task->_SetNext(nullptr);
				// Only ids this manager handed out, those differing from the platform's own, go
				// back for reuse.
				if (task->GetID() != task->GetPlatformTask()->GetValueForVTaskID())
					fRecycledIDs.push_back(task->GetID());
				dead.push_back(task);
				fRegistryStamp.fetch_add(1, std::memory_order_relaxed);
			} else {
				link = &task->fNext;
			}
		}
	}
	// Destructors run outside the lock.
	for (VTask* task : dead)
		task->Release();
}

int32 VTaskMgr::GetTaskCount(bool inCreatedToRunning) const
{
	auto counts = [inCreatedToRunning](const VTask* inTask) {
		ETaskState state = inTask->GetState();
		// With true, every state up to TS_RUNNING counts.
		return inCreatedToRunning ? state <= TS_RUNNING : (state == TS_RUNNING || state == TS_DYING);
	};
	StLocker<XTaskMgrMutexImpl> lock(fLock);
	int32 count = 0;
	// The main task is not in the list, so it is counted on its own.
	if (fMainTask != nullptr && counts(fMainTask))
		++count;
	for (VTask* task = fFirstTask; task != nullptr; task = task->_GetNext()) {
		if (counts(task))
			++count;
	}
	return count;
}

VTask* VTaskMgr::RetainTaskByID(int32 inID) const
{
	VTaskHandle* handle = _RetainTaskHandle(inID);
	if (handle == nullptr)
		return nullptr;
	// The handle is released once the task is retained; null when no handle has the id or it gives
	// no task.
	VTask* task = handle->RetainReceivingTask();
	handle->Release();
	return task;
}

void VTaskMgr::_AddTaskHandle(int32 inID, VTaskHandle* inHandle)
{
	inHandle->Retain();
	VTaskHandle* replaced = nullptr;
	{
		StLocker<XTaskMgrMutexImpl> lock(fLock);
		// operator[] inserts a null entry for a new id; the handle is retained before the lock and
		// the one it replaces released after.
		VTaskHandle*& entry = fTaskHandles[inID];
		replaced = std::exchange(entry, inHandle);
	}
	if (replaced != nullptr)
		replaced->Release();
}

void VTaskMgr::_RemoveTaskHandle(int32 inID, VTaskHandle* inHandle)
{
	{
		StLocker<XTaskMgrMutexImpl> lock(fLock);
		auto found = fTaskHandles.find(inID);
		// Removes nothing when a later task with the same id has replaced the entry, so the later
		// handle stays.
		if (found == fTaskHandles.end() || found->second != inHandle)
			return;
		fTaskHandles.erase(found);
	}
	inHandle->Release();
}

VTaskHandle* VTaskMgr::_RetainTaskHandle(int32 inID) const
{
	StLocker<XTaskMgrMutexImpl> lock(fLock);
	auto found = fTaskHandles.find(inID);
	// Retained under the lock, so the handle cannot go away between lookup and retain.
	return found != fTaskHandles.end() ? RetainRefCountable(found->second) : nullptr;
}

VRefPtr<VTask> VTaskMgr::GetTaskByID(int32 inID) const
{
	// Adopt takes the reference RetainTaskByID already gave.
	return VRefPtr<VTask>::Adopt(RetainTaskByID(inID));
}

void VTaskMgr::GetTasks(std::vector<VRefPtr<VTask>>& outTasks) const
{
	// Appends without clearing outTasks: the main task first, then the list newest first.
	StLocker<XTaskMgrMutexImpl> lock(fLock);
	if (fMainTask != nullptr)
		outTasks.emplace_back(fMainTask);
	for (VTask* task = fFirstTask; task != nullptr; task = task->_GetNext())
		outTasks.emplace_back(task);
}

bool VTaskMgr::KillAllTasks(int32 inTimeoutMilliseconds)
{
	auto onlyMainLeft = [this]() {
		StLocker<XTaskMgrMutexImpl> lock(fLock);
		return fFirstTask == nullptr;
	};
	VTask* caller = GetCurrentTask();
	// Any task but the main one only learns whether the others are gone.
	if (caller == nullptr || caller != fMainTask)
		return onlyMainLeft();
	const uint32 start = VSystem::GetCurrentTime();
	for (;;) {
		// Hooks run after the lock, as destructors do: a task's
		// DoPrepareToDie may wait for another task that needs the manager.
		std::vector<VRefPtr<VTask>> started;
		{
			StLocker<XTaskMgrMutexImpl> lock(fLock);
			for (VTask* task = fFirstTask; task != nullptr; task = task->_GetNext()) {
				// Tasks below TS_STARTING are left alone.
				if (task->GetState() >= TS_STARTING)
					started.emplace_back(task);
			}
		}
		// A task waiting for messages or sleeping is woken to see that it is
		// dying: otherwise this loop would spin a processor until its wait
		// ended (the logger's task sleeps a tenth of a second at a time).
		for (VRefPtr<VTask>& task : started) {
			task->Kill();
			const uint32 waitKind = task->GetWaitKind();
			if (waitKind == kTaskWaitMessage)
				task->SetMessageQueueEvent();
			else if (waitKind == kTaskWaitSleeping)
				task->WakeUp();
		}
		// The loop's references are dropped before purging, so the purge's release can be the last
		// one.
		started.clear();
		PurgeDeadTasks();
		YieldNow();
		// A dying task may wait for an answer of the main task.
		VTask::ExecuteMessages(false);
		if (onlyMainLeft())
			return true;
		// A time-out of 0 or less means a single pass; unsigned subtraction survives the clock's
		// wrap: start 4294967000 and now 200 give 496 ms.
		if (inTimeoutMilliseconds <= 0 || VSystem::GetCurrentTime() - start >= static_cast<uint32>(inTimeoutMilliseconds))
			return false;
	}
}

size_t VTaskMgr::GetStackSizeForMainTask()
{
	StLocker<XTaskMgrMutexImpl> lock(fLock);
	// Computed once; a platform answer of 0 falls back to 65536.
	if (fMainStackSize == 0) {
		fMainStackSize = fPlatform.ComputeMainTaskStackSize();
		if (fMainStackSize == 0)
			fMainStackSize = 65536;
	}
	return fMainStackSize;
}

size_t VTaskMgr::GetDefaultStackSize()
{
	// Fetched before taking the lock, since it takes the lock itself; the default is the main size
	// capped at 1048576, so 8 MiB gives 1048576 and 512 KiB gives 524288.
	size_t main = GetStackSizeForMainTask();
	StLocker<XTaskMgrMutexImpl> lock(fLock);
	if (fDefaultStackSize == 0)
		fDefaultStackSize = std::min<size_t>(main, 1048576);
	return fDefaultStackSize;
}

void VTaskMgr::SetDefaultStackSize(size_t inSize)
{
	StLocker<XTaskMgrMutexImpl> lock(fLock);
	fDefaultStackSize = inSize;
}

size_t VTaskMgr::GetCurrentFreeStackSize() const
{
	return fPlatform.GetCurrentFreeStackSize();
}

size_t VTaskMgr::CreateDataKey(DataDestructor inDestructor)
{
	StLocker<XTaskMgrMutexImpl> lock(fLock);
	// Freed slots are reused before the vector grows; a key is its index plus 1, so 0 is never a
	// key.
	for (size_t i = 0; i < fDataKeys.size(); ++i) {
		if (fDataKeys[i].fFree) {
			fDataKeys[i] = DataKey{inDestructor, false};
			return i + 1;
		}
	}
	fDataKeys.push_back(DataKey{inDestructor, false});
	return fDataKeys.size();
}

void VTaskMgr::DeleteDataKey(size_t inKey)
{
	if (inKey == 0 || !IsInited())
		return;
	StLocker<XTaskMgrMutexImpl> lock(fLock);
	// Keys beyond the vector are ignored; a freed slot keeps its destructor until reused.
	if (inKey <= fDataKeys.size())
		fDataKeys[inKey - 1].fFree = true;
}

bool VTaskMgr::CheckDataKey(size_t inKey) const
{
	StLocker<XTaskMgrMutexImpl> lock(fLock);
	return inKey != 0 && inKey <= fDataKeys.size() && !fDataKeys[inKey - 1].fFree;
}

void VTaskMgr::DisposeData(std::vector<void*>::iterator inFirst, std::vector<void*>::iterator inLast)
{
	// Element n goes with key n + 1, so inFirst must be the slot of key 1; null data and data of
	// freed keys get no destructor, which runs after the lock is dropped.
	size_t index = 0;
	for (auto it = inFirst; it != inLast; ++it, ++index) {
		if (*it == nullptr)
			continue;
		DataDestructor destructor = nullptr;
		{
			StLocker<XTaskMgrMutexImpl> lock(fLock);
			if (index < fDataKeys.size() && !fDataKeys[index].fFree)
				destructor = fDataKeys[index].fDestructor;
		}
		if (destructor != nullptr)
			destructor(*it);
	}
}

} // namespace qirn
