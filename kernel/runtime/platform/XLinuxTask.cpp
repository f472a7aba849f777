/*
 * Wraps a Linux thread as the platform side of a task. A preemptive task's constructor prepares
 * two semaphores. _CreateThread starts a joinable thread and waits until that thread has recorded
 * its tid and stack. The thread then parks on the start semaphore until Run posts it or the
 * destructor cancels it. Once released, it sets itself as the current task, runs the task and
 * marks it dead. Freeze, WakeUp and Sleep share the other semaphore, so a WakeUp posted before a
 * Freeze is kept, not lost.
 */
#include "runtime/platform/XLinuxTask.h"

#include "runtime/VError.h"
#include "runtime/VSystem.h"
#include "runtime/VTask.h"
#include "runtime/platform/XLinuxClock.h"
#include "runtime/platform/XLinuxFiber.h"
#include "runtime/platform/XLinuxFiles.h"
#include "runtime/platform/XLinuxProcTexts.h"
#include "runtime/platform/XLinuxTaskMgr.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <utility>

namespace qirn {

namespace {

// Reads the first line, at most 1023 characters, of the thread's stat file and parses it. It
// returns false if the file cannot be opened, is empty, or does not parse.
bool ReadThreadStat(int32 inTid, XLinuxProcTexts::Stat& outStat)
{
	// 64 bytes hold the fixed path with any int32 tid.
	char path[64];
	std::snprintf(path, sizeof(path), "/proc/self/task/%d/stat", inTid);
	FILE* file = XLinuxFiles::OpenForReading(path);
	if (file == nullptr)
		return false;
	char line[1024];
	bool read = std::fgets(line, sizeof(line), file) != nullptr;
	std::fclose(file);
	return read && XLinuxProcTexts::ReadStat(line, outStat);
}

// Retries sem_wait only when a signal interrupted it. Any other failure returns at once, without
// having taken a count.
void WaitOn(sem_t* inSemaphore)
{
	while (::sem_wait(inSemaphore) != 0 && errno == EINTR) {
	}
}

} // namespace

// The task owns its fiber, if it has one.
XLinuxTask::~XLinuxTask()
{
	delete fFiber;
}

// Takes ownership of inFiber and deletes the fiber it replaces. Passing nullptr just frees the
// current one.
void XLinuxTask::SetFiber(XLinuxFiber* inFiber)
{
	delete std::exchange(fFiber, inFiber);
}

// Returns the scheduling task of the task's platform side when it has one. Otherwise, and for
// null, it returns the task itself.
VTask* XLinuxTask::GetSchedulingTaskOf(VTask* inTask)
{
	XLinuxTask* platform = inTask != nullptr ? inTask->GetPlatformTask() : nullptr;
	if (platform != nullptr && platform->fSchedulingTask != nullptr)
		return platform->fSchedulingTask;
	return inTask;
}

// Must run on the thread being recorded, since it reads pthread_self, gettid and that thread's
// stack. A created thread passes false because pthread_create already stored its handle in
// fThread.
void XLinuxTask::_RecordCurrentThread(bool inRecordHandle)
{
	if (inRecordHandle)
		fThread = ::pthread_self();
	fSystemID = static_cast<int32>(::gettid());
	uintptr_t top = 0;
	size_t size = 0;
	// When the stack cannot be read, fStackSize and fStackAddress keep their earlier values.
	if (GetCurrentThreadStack(top, size)) {
		fStackSize = size;
		fStackAddress = top;
	}
}

// pthread_attr_getstack gives the lowest address, so the top is low plus size. For example, a low
// end of 0x7f0000000000 with 8 MB gives a top of 0x7f0000800000.
bool XLinuxTask::GetCurrentThreadStack(uintptr_t& outTop, size_t& outSize)
{
	pthread_attr_t attributes;
	if (::pthread_getattr_np(::pthread_self(), &attributes) != 0)
		return false;
	void* address = nullptr;
	size_t size = 0;
	const bool known = ::pthread_attr_getstack(&attributes, &address, &size) == 0;
	::pthread_attr_destroy(&attributes);
	if (!known)
		return false;
	outTop = reinterpret_cast<uintptr_t>(address) + size;
	outSize = size;
	return true;
}

// Converts the thread's user and system ticks to seconds: 250 user ticks at 100 ticks per second
// give 2.5 s. Both outputs are zeroed first, so a failure leaves 0.
bool XLinuxTask::GetCPUTimes(double& outUser, double& outSystem) const
{
	outUser = 0;
	outSystem = 0;
	XLinuxProcTexts::Stat stat;
	// fSystemID stays 0 until the thread has recorded its tid.
	if (fSystemID == 0 || !ReadThreadStat(fSystemID, stat))
		return false;
	const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
	outUser = static_cast<double>(stat.fUserTicks) / ticksPerSecond;
	outSystem = static_cast<double>(stat.fSystemTicks) / ticksPerSecond;
	return true;
}

bool XLinuxTask::GetCPUUsage(double& outUsage) const
{
	// The share of one processor the thread used since it started.
	outUsage = 0;
	XLinuxProcTexts::Stat stat;
	if (fSystemID == 0 || !ReadThreadStat(fSystemID, stat))
		return false;
	const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
	timespec boot{};
	::clock_gettime(CLOCK_BOOTTIME, &boot);
	const double now = static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) / 1e9;
	// The stat start time is in ticks since boot, hence the comparison with CLOCK_BOOTTIME. A
	// start at 1000 ticks (10 s) with now at 30 s gives a 20 s lifetime.
	const double lifetime = now - static_cast<double>(stat.fStartTicks) / ticksPerSecond;
	if (lifetime > 0) {
		// For example, 500 user plus system ticks is 5 s over 20 s, giving 0.25. The result is
		// capped at 1.0. A lifetime of zero or less leaves 0, yet the method still returns true.
		double usage = static_cast<double>(stat.fUserTicks + stat.fSystemTicks) / ticksPerSecond / lifetime;
		outUsage = usage > 1.0 ? 1.0 : usage;
	}
	return true;
}

XLinuxTask_preemptive::XLinuxTask_preemptive(VTask* inTask) : XLinuxTask(inTask)
{
	// Both semaphores exist or neither does. If the second fails, the first is destroyed and
	// fHasSemaphore stays false, which _CreateThread and _InitForCurrentThread both refuse.
	fHasSemaphore = ::sem_init(&fSemaphore, 0, 0) == 0;
	if (fHasSemaphore && ::sem_init(&fStartSemaphore, 0, 0) != 0) {
		::sem_destroy(&fSemaphore);
		fHasSemaphore = false;
	}
}

XLinuxTask_preemptive::~XLinuxTask_preemptive()
{
	if (fHasThread) {
		// A thread still parked for its start learns that it will never run.
		fCancelled.store(true, std::memory_order_release);
		::sem_post(&fStartSemaphore);
		// A thread cannot join itself; detaching lets its resources go when it returns.
		if (::pthread_equal(::pthread_self(), fThread))
			::pthread_detach(fThread); // the last reference went on the task's own thread
		else
			::pthread_join(fThread, nullptr);
	}
	if (fHasSemaphore) {
		::sem_destroy(&fSemaphore);
		::sem_destroy(&fStartSemaphore);
	}
}

// Adopts the calling thread instead of creating one, and records its handle, since no
// pthread_create stored it.
bool XLinuxTask_preemptive::_InitForCurrentThread()
{
	if (!fHasSemaphore)
		return false;
	fIsMain = true;
	_RecordCurrentThread(true);
	return true;
}

namespace {

// Lives on _CreateThread's stack and is valid only until the new thread posts fStarted.
struct ThreadStart {
	XLinuxTask_preemptive* fTask;
	sem_t fStarted;
};

} // namespace

bool XLinuxTask_preemptive::_CreateThread()
{
	if (!fHasSemaphore) {
		_ThrowError(MAKE_VERROR('POSX', errno));
		return false;
	}
	// The size is rounded up to a VM page and raised to at least PTHREAD_STACK_MIN, rounded the
	// same way.
	size_t stackSize = VSystem::RoundUpVMPageSize(fTask->GetStackSize());
	const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
	if (stackSize < minimum)
		stackSize = VSystem::RoundUpVMPageSize(minimum);
	fStackSize = stackSize;

	ThreadStart start{this, {}};
	if (::sem_init(&start.fStarted, 0, 0) != 0) {
		_ThrowError(MAKE_VERROR('POSX', errno));
		return false;
	}
	pthread_attr_t attributes;
	int error = ::pthread_attr_init(&attributes);
	if (error == 0) {
		error = ::pthread_attr_setstacksize(&attributes, stackSize);
		if (error == 0)
			error = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE);
		if (error == 0)
			error = ::pthread_create(&fThread, &attributes, &_ThreadProc, &start);
		::pthread_attr_destroy(&attributes);
	}
	// error holds a pthread error number rather than errno, so it is passed as is.
	if (error != 0) {
		::sem_destroy(&start.fStarted);
		_ThrowError(MAKE_VERROR('POSX', error));
		return false;
	}
	fHasThread = true;
	// The new thread tells its id before it parks: the task's id is its tid.
	WaitOn(&start.fStarted);
	::sem_destroy(&start.fStarted);
	return true;
}

void* XLinuxTask_preemptive::_ThreadProc(void* inArgument)
{
	ThreadStart* start = static_cast<ThreadStart*>(inArgument);
	XLinuxTask_preemptive* self = start->fTask;
	self->_RecordCurrentThread(false);
	::sem_post(&start->fStarted); // start is gone from here on

	// Parked until Run posts or the destructor cancels.
	WaitOn(&self->fStartSemaphore);
	if (self->fCancelled.load(std::memory_order_acquire))
		return nullptr;
	VTask* task = self->fTask;
	// A task that is no longer in TS_STARTING is never run; the thread just ends.
	if (task->GetState() != TS_STARTING)
		return nullptr;
	XLinuxTaskMgr::SetCurrentTask(task);
	task->_Run();
	XLinuxTaskMgr::SetCurrentTask(nullptr);
	// Nothing of the task is touched after this: it may be released at once.
	task->_SetStateDead();
	return nullptr;
}

bool XLinuxTask_preemptive::Run()
{
	if (!fHasThread)
		return false;
	return ::sem_post(&fStartSemaphore) == 0;
}

void XLinuxTask_preemptive::WakeUp()
{
	::sem_post(&fSemaphore);
}

void XLinuxTask_preemptive::Freeze()
{
	WaitOn(&fSemaphore);
}

void XLinuxTask_preemptive::Sleep(int32 inMilliseconds)
{
	if (inMilliseconds <= 0)
		return;
	const timespec deadline = XLinuxClock::MonotonicDeadline(inMilliseconds);
	// Ends at the deadline or on a WakeUp post, which it consumes. A timeout fails with ETIMEDOUT,
	// and that ends the loop.
	while (::sem_clockwait(&fSemaphore, XLinuxClock::kWaitClock, &deadline) != 0 && errno == EINTR) {
	}
}

} // namespace qirn
