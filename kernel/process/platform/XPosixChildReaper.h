#pragma once

#include <chrono>
#include <cstddef>
#include <sys/types.h>

namespace qirn {

// Reaps the children that launchers left running, each as soon as it exits,
// so that none stays a zombie. It waits for those pids only (through pidfds
// on one thread of its own): other children of the process, which their own
// code waits for, are never taken from it. That thread and its descriptors
// exist only while there is a child to watch.
//
// At most kMaxPidFds children are watched through a pidfd; the others are
// looked at with a non-blocking waitpid every kSweepMilliseconds, so that
// any number of children left running costs a bounded number of
// descriptors, and launches go on.
class XPosixChildReaper {
public:
	using Clock = std::chrono::steady_clock;

	static constexpr size_t kMaxPidFds = 64;
	static constexpr int kSweepMilliseconds = 100;

	// Takes over an unreaped child.
	static void Watch(pid_t inPid);
	// The same, and kills the child's process group at inDeadline unless it
	// has ended by then: the time-out of a launcher deleted before it fired.
	static void Watch(pid_t inPid, Clock::time_point inDeadline);
	// 0 once every child taken over is reaped: the reaper then holds no
	// descriptor.
	static size_t GetWatchedCount();
	// The pidfds the reaper holds now.
	static size_t GetPidFdCount();
};

} // namespace qirn
