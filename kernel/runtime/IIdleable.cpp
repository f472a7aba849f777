/*
 * Ties the idleable to one retained task at a time, registered there as an idler; idle messages
 * reach DoIdle through the shared link, and stopping waits on that link for a call in progress on
 * another thread.
 */
#include "runtime/IIdleable.h"

#include "runtime/IdleableLink.h"
#include "runtime/VTask.h"

#include <utility>

namespace qirn {

IIdleable::IIdleable() : fLink(std::make_shared<Link>(this)) {}

IIdleable::~IIdleable()
{
	StopIdling();
	// Cut after StopIdling, so that no idle message calls DoIdle on the object once destruction
	// has gone on.
	fLink->Cut();
}

void IIdleable::StartIdling(VTask* inTask)
{
	if (inTask == nullptr)
		return;
	fIdling = true;
	if (fTask != inTask) {
		if (fTask != nullptr)
			fTask->UnregisterIdler(this);
		inTask->Retain();
		VTask* old = std::exchange(fTask, inTask);
		if (old != nullptr)
			old->Release();
	}
	fTask->RegisterIdler(this);
}

void IIdleable::StartIdling()
{
	StartIdling(VTask::GetCurrent());
}

void IIdleable::StopIdling()
{
	fIdling = false;
	// An idle message may be inside DoIdle on another task.
	fLink->WaitForCalls();
	if (fTask == nullptr)
		return;
	fTask->UnregisterIdler(this);
	std::exchange(fTask, nullptr)->Release();
}

void IIdleable::Idle()
{
	if (fIdling)
		DoIdle();
}

} // namespace qirn
