#include "runtime/IdleableLink.h"

namespace qirn {

bool IIdleable::Link::CallIdle()
{
	IIdleable* idleable = nullptr;
	{
		std::lock_guard<std::mutex> lock(fMutex);
		if (fIdleable == nullptr || !fIdleable->IsIdling())
			return false;
		idleable = fIdleable;
		fCaller = std::this_thread::get_id();
	}
	idleable->DoIdle();
	std::lock_guard<std::mutex> lock(fMutex);
	fCaller = std::thread::id();
	fCallEnded.notify_all();
	// Destroyed inside its own DoIdle, it cut the link.
	return fIdleable != nullptr && fIdleable->IsIdling();
}

void IIdleable::Link::_WaitForCalls(std::unique_lock<std::mutex>& ioLock)
{
	// A DoIdle that stops or destroys its own idleable is not waited for.
	const std::thread::id self = std::this_thread::get_id();
	fCallEnded.wait(ioLock, [&]() { return fCaller == std::thread::id() || fCaller == self; });
}

void IIdleable::Link::WaitForCalls()
{
	std::unique_lock<std::mutex> lock(fMutex);
	_WaitForCalls(lock);
}

void IIdleable::Link::Cut()
{
	std::unique_lock<std::mutex> lock(fMutex);
	_WaitForCalls(lock);
	fIdleable = nullptr;
}

} // namespace qirn
