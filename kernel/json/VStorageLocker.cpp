/*
 * Gives a subtree of JSON containers one shared locker: its section guards their contents, and a
 * re-entrant use claim belongs to one task at a time while other tasks wait. Use and TryToUse
 * claim through _TakeUse under that section, and EndUse releases the claim and wakes the waiters.
 * Tasks are woken through their message-queue event; plain threads are woken through fFreed.
 * Assign decides whether an object or array may be stored into a shared container, moving subtrees
 * under a common locker when needed. The scoped locks take the graph mutex before a locker's
 * section, and VJSONUser pairs a use with its end.
 */
#include "json/VStorageLocker.h"

#include "json/VJSONArray.h"
#include "json/VJSONErrors.h"
#include "json/VJSONObject.h"
#include "runtime/VError.h"
#include "runtime/VSyncEvent.h"
#include "runtime/VTask.h"
#include "runtime/VTaskMgr.h"

#include <vector>

namespace qirn {

VCriticalSection StGraphLocker::sMutex;
// Pre-incremented in the constructor, so the first id is 1 and no locker gets id 0, whose negation
// in GetSharedID would be indistinguishable.
std::atomic<int32> VStorageLocker::sNextID{0};

namespace {

// A thread that is no task has no queue: it sleeps on the locker's event,
// looking again now and then in case a wake-up fell between its look and
// its wait.
constexpr int32 kPlainThreadWaitMilliseconds = 100;

VJSONContainer* AsContainer(const VStorageLocker::Container& inContainer)
{
	if (std::holds_alternative<VJSONObject*>(inContainer))
		return std::get<VJSONObject*>(inContainer);
	return std::get<VJSONArray*>(inContainer);
}

} // namespace

VStorageLocker::VStorageLocker(bool inContainersOnly, bool inFresh)
: fID(++sNextID), fContainersOnly(inContainersOnly), fFresh(inFresh), fFreed(new VSyncEvent)
{
}

VStorageLocker::~VStorageLocker()
{
	if (fFreed != nullptr)
		fFreed->Release();
}

// The caller must hold fSection. An owner of 0 means the locker is free. The same task re-enters
// by counting: task 7 claiming twice leaves fUseCount at 2, and only the second EndUse frees the
// locker. Resetting fFreed makes plain threads that arrive later sleep until the next release.
bool VStorageLocker::_TakeUse(int32 inTask)
{
	if (fOwner != inTask && fOwner != 0)
		return false;
	fOwner = inTask;
	++fUseCount;
	if (fFreed != nullptr && fFreed->IsUnlocked())
		fFreed->Reset();
	return true;
}

bool VStorageLocker::Use()
{
	const int32 id = VTaskMgr::GetCurrentTaskID();
	VTask* current = VTask::GetCurrent();
	for (;;) {
		fSection.Lock();
		if (_TakeUse(id)) {
			fSection.Unlock();
			return true;
		}
		// Registers the task so that the last EndUse wakes it. It is erased again after every
		// wake, and the loop retries, since another waiter may have claimed the locker first.
		fWaitingTasks.insert(id);
		fSection.Unlock();
		// A task keeps executing its messages while it waits: the owner may
		// need it to finish. The last EndUse sets its queue event, or, missed
		// by the wait's start, leaves the queue signalled.
		if (current != nullptr)
			VTask::WaitAndExecuteMessages();
		else if (fFreed != nullptr)
			fFreed->Lock(kPlainThreadWaitMilliseconds);
		fSection.Lock();
		fWaitingTasks.erase(id);
		fSection.Unlock();
		// A dying task gives up without a claim, so Use returns false and no EndUse is owed.
		if (current != nullptr && current->GetState() >= TS_DYING)
			return false;
	}
}

bool VStorageLocker::TryToUse()
{
	// Fails when another thread holds the section, even if the use itself is free.
	if (!fSection.TryToLock())
		return false;
	bool used = _TakeUse(VTaskMgr::GetCurrentTaskID());
	fSection.Unlock();
	return used;
}

void VStorageLocker::EndUse()
{
	const int32 task = VTaskMgr::GetCurrentTaskID();
	std::vector<int32> waiting;
	{
		StLocker<VCriticalSection> lock(fSection);
		// A call from a non-owner, or with no claim left, is ignored rather than allowed to drive
		// the count negative.
		if (fOwner != task || fUseCount <= 0)
			return;
		if (--fUseCount != 0)
			return;
		fOwner = 0;
		// Copied under the section so the wake-ups below can run after it is left.
		waiting.assign(fWaitingTasks.begin(), fWaitingTasks.end());
		if (!waiting.empty() && fFreed != nullptr)
			fFreed->Unlock();
	}
	// Woken after the section: the task manager's lock is never taken inside it.
	for (int32 id : waiting) {
		if (VRefPtr<VTask> waiter = VTaskMgr::Get()->GetTaskByID(id))
			waiter->SetMessageQueueEvent();
	}
}

bool VStorageLocker::IsUsedByCurrentTask() const
{
	StLocker<VCriticalSection> lock(fSection);
	return fUseCount > 0 && fOwner == VTaskMgr::GetCurrentTaskID();
}

bool VStorageLocker::IsUsedByOtherTask() const
{
	StLocker<VCriticalSection> lock(fSection);
	return fUseCount > 0 && fOwner != VTaskMgr::GetCurrentTaskID();
}

// A null target locker means the target is unshared, so any value fits. A value with a locker goes
// into a containers-only target. If neither locker is fresh, both must be the same locker. If only
// the value's locker is stale, the target's subtree moves under it. Otherwise the fresh value
// joins the target's locker, unless another task is using the value's locker. A value with no
// locker passes only if it is an object whose implementation reports it sharable without keepOut.
bool VStorageLocker::Assign(const Container& inTarget, VStorageLocker* inTargetLocker, const Container& inValue,
							VStorageLocker* inValueLocker)
{
	if (inTargetLocker == nullptr)
		return true;
	VJSONContainer* target = AsContainer(inTarget);
	VJSONContainer* value = AsContainer(inValue);
	if (inValueLocker != nullptr) {
		if (inTargetLocker->IsContainersOnly())
			return true;
		if (!inValueLocker->IsFresh() && !inTargetLocker->IsFresh()) {
			if (inValueLocker == inTargetLocker)
				return true;
			_ThrowError(value->_IsArray() ? VE_JSON_ARRAY_UNDER_OTHER_LOCKER : VE_JSON_OBJECT_UNDER_OTHER_LOCKER);
			return false;
		}
		// Every member of a shared subtree keeps the same locker, so the one
		// that moves takes everything below it along.
		if (!inValueLocker->IsFresh()) {
			target->_SetStorageLockerDeep(inValueLocker);
			return true;
		}
		if (inValueLocker->IsUsedByOtherTask()) {
			_ThrowError(VE_JSON_LOCKER_USED_BY_OTHER_TASK);
			return false;
		}
		// Marks the target's locker as no longer fresh, so its GetSharedID turns positive and
		// later Assign calls treat it as established.
		inTargetLocker->SetFresh(false);
		value->_SetStorageLockerDeep(inTargetLocker);
		return true;
	}
	if (!value->_IsArray()) {
		auto* object = static_cast<VJSONObject*>(value);
		if (IJSONObject* impl = object->GetImplementation(); impl != nullptr) {
			bool keepOut = false;
			if (impl->IJSON_IsSharable(object, keepOut) && !keepOut)
				return true;
		}
	}
	_ThrowError(VE_JSON_VALUE_NOT_SHARABLE);
	return false;
}

bool VStorageLocker::Assign(const Container& inTarget, VStorageLocker* inTargetLocker, const VJSONValue& inValue)
{
	if (VJSONObject* object = inValue.GetObject(); object != nullptr)
		return Assign(inTarget, inTargetLocker, Container(object), object->_GetStorageLocker());
	if (VJSONArray* array = inValue.GetArray(); array != nullptr)
		return Assign(inTarget, inTargetLocker, Container(array), array->_GetStorageLocker());
	// Scalars hold no container, so they never affect sharing.
	return true;
}

// ---------------------------------------------------------------------------
// Scoped locks

void VJSONReadLock::_Lock(const VJSONContainer* inContainer)
{
	StGraphLocker::sMutex.Lock();
	fWithGraph = true;
	// Read only after the graph mutex is held, and retained, so the locker survives even if the
	// container moves to another locker before _Unlock.
	fLocker = inContainer->_GetStorageLocker();
	if (fLocker != nullptr) {
		fLocker->Retain();
		fLocker->Lock();
	}
}

void VJSONReadLock::_Unlock()
{
	if (fLocker != nullptr) {
		fLocker->Unlock();
		fLocker->Release();
	}
	StGraphLocker::sMutex.Unlock();
}

VJSONReadWriteLock::VJSONReadWriteLock(const VJSONContainer* inContainer, bool inWithGraph)
: fWithGraph(inWithGraph || inContainer->_GetStorageLocker() != nullptr)
{
	if (!fWithGraph)
		return;
	StGraphLocker::sMutex.Lock();
	fLocker = inContainer->_GetStorageLocker();
	if (fLocker != nullptr) {
		fLocker->Retain();
		fLocker->Lock();
	}
}

VJSONReadWriteLock::~VJSONReadWriteLock()
{
	if (fLocker != nullptr) {
		fLocker->Unlock();
		fLocker->Release();
	}
	if (fWithGraph)
		StGraphLocker::sMutex.Unlock();
}

// ---------------------------------------------------------------------------
// Users

VJSONUser::VJSONUser(const VJSONObject* inObject, bool inTryOnly)
: fLocker(inObject != nullptr ? inObject->GetStorageLocker() : nullptr)
{
	_Use(inTryOnly);
}

VJSONUser::VJSONUser(const VJSONArray* inArray, bool inTryOnly)
: fLocker(inArray != nullptr ? inArray->GetStorageLocker() : nullptr)
{
	_Use(inTryOnly);
}

VJSONUser::VJSONUser(const VJSONValue& inValue, bool inTryOnly)
{
	if (VJSONContainer* container = VJSONContainer::FromValue(inValue); container != nullptr)
		fLocker = container->GetStorageLocker();
	_Use(inTryOnly);
}

VJSONUser::VJSONUser(VRefPtr<VStorageLocker>&& inLocker, bool inTryOnly) : fLocker(std::move(inLocker))
{
	_Use(inTryOnly);
}

VJSONUser::~VJSONUser()
{
	if (fUsing && fLocker)
		fLocker->EndUse();
}

void VJSONUser::_Use(bool inTryOnly)
{
	// A missing locker counts as in use, so the destructor's EndUse runs only after a real claim.
	if (!fLocker)
		fUsing = true;
	else
		fUsing = inTryOnly ? fLocker->TryToUse() : fLocker->Use();
}

} // namespace qirn
