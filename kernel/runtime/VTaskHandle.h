#pragma once

#include "core/IRefCountable.h"
#include "core/VKernelTypes.h"
#include "core/VObject.h"

#include <atomic>

namespace qirn {

class VMessageQueue;
class VTask;

// What those who name a task hold instead of its id: the system gives a
// dead thread's id to a later one, and a message meant for the dead task
// must never run on a stranger. It outlives its task, which forgets it
// on destruction. The task's state and message queue live here, so that
// a post reads them without holding the task.
class VTaskHandle : public VObject, public IRefCountable {
public:
	explicit VTaskHandle(VTask* inTask);
	~VTaskHandle() override;

	VTaskHandle(const VTaskHandle&) = delete;
	VTaskHandle& operator=(const VTaskHandle&) = delete;

	// The task, retained, while it takes messages: started and not dead.
	// Null otherwise.
	VTask* RetainReceivingTask() const;
	// Whether the task takes messages now: started and not dead.
	bool IsReceiving() const;
	// Whether the calling thread runs the task.
	bool IsCurrent() const;

	// The task's queue, made on first use; it lives as long as the handle,
	// closed once the task has ended.
	VMessageQueue* _GetQueue();
	// The queue if it has been made, else null.
	VMessageQueue* _PeekQueue() const { return fQueue.load(std::memory_order_acquire); }
	std::atomic<int32>& _GetState() { return fState; }

	// The task's destructor: from here on the handle names nothing.
	void _Forget();

private:
	// Readers announce themselves before they look at the task, and the
	// task's destructor waits for those inside: no lock on the way of every
	// message.
	mutable std::atomic<int32> fReaders{0};
	std::atomic<VTask*> fTask;
	std::atomic<int32> fState;
	std::atomic<VMessageQueue*> fQueue{nullptr}; // retained
};

} // namespace qirn
