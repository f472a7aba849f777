#pragma once

#include "core/IRefCountable.h"
#include "core/VObject.h"

#include <atomic>

namespace qirn {

class VTask;

// What those who name a task hold instead of its id: the system gives a
// dead thread's id to a later one, and a message meant for the dead task
// must never run on a stranger. It outlives its task, which forgets it
// on destruction.
class VTaskHandle : public VObject, public IRefCountable {
public:
	explicit VTaskHandle(VTask* inTask) : fTask(inTask) {}

	VTaskHandle(const VTaskHandle&) = delete;
	VTaskHandle& operator=(const VTaskHandle&) = delete;

	// The task, retained, while it takes messages: started and not dead.
	// Null otherwise.
	VTask* RetainReceivingTask() const;

	// The task's destructor: from here on the handle names nothing.
	void _Forget();

private:
	// Readers announce themselves before they look at the task, and the
	// task's destructor waits for those inside: no lock on the way of every
	// message.
	mutable std::atomic<int32> fReaders{0};
	std::atomic<VTask*> fTask;
};

} // namespace qirn
