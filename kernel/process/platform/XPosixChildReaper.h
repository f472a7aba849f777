#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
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
//
// The read ends of a child's output pipes come along: what the child writes
// is read and dropped until it ends, for a pipe closed unread would kill it
// (SIGPIPE) at its next line, and one never read would stall it once full.
// At most GetMaxDrainedPipes() ends are kept, a quarter of the process's
// descriptor limit but never fewer than 64: the ends were the launchers'
// already, and many children let go at once keep their outputs read. One
// beyond is closed at once.
class XPosixChildReaper {
public:
	using Clock = std::chrono::steady_clock;

	static constexpr size_t kMaxPidFds = 64;
	static constexpr int kSweepMilliseconds = 100;

	// Takes over an unreaped child and the read ends of its standard output
	// and error pipes (-1 for none), which the reaper closes once the child
	// has ended. With a deadline, kills the child's group then unless it has
	// ended: the time-out of a launcher deleted before it fired.
	static void Watch(pid_t inPid, std::optional<Clock::time_point> inDeadline = std::nullopt, int inOutput = -1,
					  int inError = -1);
	// 0 once every child taken over is reaped: the reaper then holds no
	// descriptor.
	static size_t GetWatchedCount();
	// The pidfds the reaper holds now.
	static size_t GetPidFdCount();
	// The pipe ends the reaper reads on now.
	static size_t GetDrainedPipeCount();
	// The most pipe ends it keeps: a quarter of the soft RLIMIT_NOFILE as it
	// is now, at least kMinDrainedPipes and at most kMaxDrainedPipesCap (the
	// cap too when there is no limit).
	static size_t GetMaxDrainedPipes();
	static constexpr size_t kMinDrainedPipes = 64;
	static constexpr size_t kMaxDrainedPipesCap = 65536;
};

} // namespace qirn
