#pragma once

#include "runtime/IIdleable.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qirn {

// Calls an idleable's DoIdle for idle messages, which may run on a task
// other than the one that stops or destroys the idleable: those wait for a
// call in progress to come back.
class IIdleable::Link {
public:
	explicit Link(IIdleable* inIdleable) : fIdleable(inIdleable) {}

	// DoIdle when the idleable is there and idling; answers whether it still
	// is, afterwards.
	bool CallIdle();
	// Waits for a call in progress on another thread.
	void WaitForCalls();
	// The idleable's destructor: no call from here on.
	void Cut();

private:
	void _WaitForCalls(std::unique_lock<std::mutex>& ioLock);

	std::mutex fMutex;
	std::condition_variable fCallEnded;
	IIdleable* fIdleable;
	std::thread::id fCaller; // the thread inside DoIdle, none when no call
};

} // namespace qirn
