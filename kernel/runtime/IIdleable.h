#pragma once

#include <atomic>
#include <memory>

namespace qirn {

class VTask;

// An object that does small pieces of background work on a task: the task
// calls its DoIdle whenever it idles.
//
// A derived class's destructor calls StopIdling first: by the time this
// destructor runs, the derived part is gone, and a task may be calling
// DoIdle at that moment. StopIdling waits for such a call to come back.
class IIdleable {
public:
	IIdleable();
	virtual ~IIdleable();

	IIdleable(const IIdleable&) = delete;
	IIdleable& operator=(const IIdleable&) = delete;

	// Idles on the task (retained), leaving the one it idled on before.
	void StartIdling(VTask* inTask);
	void StartIdling();
	// Once it is back, no task is inside DoIdle, and none will call it until
	// the next StartIdling (a DoIdle on the calling thread itself goes on).
	void StopIdling();
	bool IsIdling() const { return fIdling.load(std::memory_order_acquire); }
	// Calls DoIdle while idling.
	void Idle();

	virtual void DoIdle() {}

	// What idle messages hold of the idleable instead of the object itself:
	// it outlives the idleable, which cuts it off on destruction.
	class Link;
	std::shared_ptr<Link> _GetLink() const { return fLink; }

private:
	VTask* fTask = nullptr;
	std::atomic<bool> fIdling{false};
	std::shared_ptr<Link> fLink;
};

} // namespace qirn
