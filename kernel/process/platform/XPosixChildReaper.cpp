#include "process/platform/XPosixChildReaper.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qirn {
namespace {

struct Watched {
	int fPidFd = -1; // -1 when the kernel has none, or the bound is reached
	std::optional<XPosixChildReaper::Clock::time_point> fDeadline;
	int fPipes[2] = {-1, -1}; // the output and error read ends, or -1
};

struct WatchState {
	std::mutex sWatchSetMutex;
	std::map<pid_t, Watched> sWatchSet;
	size_t fPidFds = 0;
	size_t fPipes = 0;
	int fWakeFd = -1; // -1 too when no eventfd could be had
	bool fThreadStarted = false;
};

// Never freed: the reaper thread may still wait on it while statics go.
WatchState& State()
{
	static WatchState* sState = new WatchState;
	return *sState;
}

int OpenPidFd(pid_t inPid)
{
#ifdef SYS_pidfd_open
	return static_cast<int>(::syscall(SYS_pidfd_open, inPid, 0));
#else
	(void)inPid;
	return -1;
#endif
}

// The caller holds sWatchSetMutex, and the child is unreaped: its pid cannot
// have been reused yet.
void GivePidFdLocked(WatchState& ioState, pid_t inPid, Watched& ioWatched)
{
	if (ioWatched.fPidFd >= 0 || ioState.fPidFds >= XPosixChildReaper::kMaxPidFds)
		return;
	ioWatched.fPidFd = OpenPidFd(inPid);
	if (ioWatched.fPidFd >= 0)
		++ioState.fPidFds;
}

// The caller holds sWatchSetMutex, and is the reaper thread unless the end
// was never handed to it for polling.
void ClosePipeLocked(WatchState& ioState, int& ioFd)
{
	if (ioFd < 0)
		return;
	::close(ioFd);
	ioFd = -1;
	--ioState.fPipes;
}

// The caller is the reaper thread and holds sWatchSetMutex. Only that thread
// reaps and closes pidfds and pipe ends: one closed by another thread while
// the reaper polls it could come back as a newer descriptor, and the reaper
// would sleep on something that never wakes it, or read another's data. A group whose deadline has passed is
// killed while its leader is unreaped, so never a newcomer's.
void CleanLocked(WatchState& ioState, XPosixChildReaper::Clock::time_point inNow)
{
	bool freed = false;
	for (auto entry = ioState.sWatchSet.begin(); entry != ioState.sWatchSet.end();) {
		int status = 0;
		pid_t result;
		do
			result = ::waitpid(entry->first, &status, WNOHANG);
		while (result < 0 && errno == EINTR);
		if (result == entry->first || (result < 0 && errno == ECHILD)) {
			if (entry->second.fPidFd >= 0) {
				::close(entry->second.fPidFd);
				--ioState.fPidFds;
				freed = true;
			}
			// What a descendant still writes there is nobody's any more.
			ClosePipeLocked(ioState, entry->second.fPipes[0]);
			ClosePipeLocked(ioState, entry->second.fPipes[1]);
			entry = ioState.sWatchSet.erase(entry);
			continue;
		}
		if (entry->second.fDeadline && *entry->second.fDeadline <= inNow) {
			::kill(-entry->first, SIGKILL);
			entry->second.fDeadline.reset();
		}
		++entry;
	}
	// Descriptors given back go to children swept until now.
	if (freed) {
		for (auto& [pid, watched] : ioState.sWatchSet) {
			if (ioState.fPidFds >= XPosixChildReaper::kMaxPidFds)
				break;
			GivePidFdLocked(ioState, pid, watched);
		}
	}
}

// Reads what a pipe holds now and drops it; false at its end (or on an
// error), when the pipe is to be closed. A child that writes without pause
// is read a bounded amount each round, so that the loop goes on reaping.
bool DrainPipe(int inFd, std::vector<char>& ioBuffer)
{
	for (int round = 0; round < 16; ++round) {
		const ssize_t got = ::read(inFd, ioBuffer.data(), ioBuffer.size());
		if (got > 0 || (got < 0 && errno == EINTR))
			continue;
		return got < 0 && errno == EAGAIN;
	}
	return true;
}

// Runs only while children are watched: with the last one reaped, it closes
// its eventfd and ends in the same locked step, so that a process that has no
// child left running holds no descriptor or thread of the reaper (whether a
// launch left its child here depends only on how fast the child ended).
void ReaperLoop()
{
	using Clock = XPosixChildReaper::Clock;
	WatchState& state = State();
	std::vector<pollfd> fds;
	// Which child and which of its pipes each polled pipe end is.
	struct PolledPipe {
		size_t fIndex;
		pid_t fPid;
		int fWhich;
	};
	std::vector<PolledPipe> pipes;
	std::vector<PolledPipe> ended;
	std::vector<char> buffer(65536);
	for (;;) {
		int wakeFd = -1;
		int timeout = -1;
		{
			std::lock_guard<std::mutex> lock(state.sWatchSetMutex);
			const Clock::time_point now = Clock::now();
			CleanLocked(state, now);
			if (state.sWatchSet.empty()) {
				if (state.fWakeFd >= 0)
					::close(state.fWakeFd);
				state.fWakeFd = -1;
				state.fThreadStarted = false;
				return;
			}
			wakeFd = state.fWakeFd;
			fds.clear();
			pipes.clear();
			if (wakeFd >= 0)
				fds.push_back(pollfd{wakeFd, POLLIN, 0});
			bool someWithoutFd = wakeFd < 0;
			std::optional<Clock::time_point> nearest;
			for (const auto& [pid, watched] : state.sWatchSet) {
				if (watched.fPidFd >= 0)
					fds.push_back(pollfd{watched.fPidFd, POLLIN, 0});
				else
					someWithoutFd = true;
				for (int which = 0; which < 2; ++which) {
					if (watched.fPipes[which] >= 0) {
						pipes.push_back(PolledPipe{fds.size(), pid, which});
						fds.push_back(pollfd{watched.fPipes[which], POLLIN, 0});
					}
				}
				if (watched.fDeadline && (!nearest || *watched.fDeadline < *nearest))
					nearest = watched.fDeadline;
			}
			// Children without a pidfd (beyond the bound, or an old kernel),
			// or no way to be woken: the set is swept now and then.
			if (someWithoutFd)
				timeout = XPosixChildReaper::kSweepMilliseconds;
			if (nearest) {
				const auto left = std::chrono::ceil<std::chrono::milliseconds>(*nearest - now).count();
				const int untilDeadline = static_cast<int>(std::clamp<long long>(left, 0, 60000));
				timeout = timeout < 0 ? untilDeadline : std::min(timeout, untilDeadline);
			}
		}
		const int ready = ::poll(fds.data(), fds.size(), timeout);
		// This thread alone closes the eventfd, so it is still this one.
		if (ready > 0 && wakeFd >= 0 && fds[0].revents != 0) {
			uint64_t count;
			while (::read(wakeFd, &count, sizeof(count)) > 0) {
			}
		}
		if (ready <= 0)
			continue;
		// Read outside the lock: this thread alone closes the pipe ends, so
		// each is still the one polled.
		ended.clear();
		for (const PolledPipe& pipe : pipes) {
			if (fds[pipe.fIndex].revents != 0 && !DrainPipe(fds[pipe.fIndex].fd, buffer))
				ended.push_back(pipe);
		}
		if (!ended.empty()) {
			std::lock_guard<std::mutex> lock(state.sWatchSetMutex);
			for (const PolledPipe& pipe : ended) {
				auto entry = state.sWatchSet.find(pipe.fPid);
				if (entry != state.sWatchSet.end())
					ClosePipeLocked(state, entry->second.fPipes[pipe.fWhich]);
			}
		}
	}
}

} // namespace

void XPosixChildReaper::Watch(pid_t inPid, std::optional<Clock::time_point> inDeadline, int inOutput, int inError)
{
	WatchState& state = State();
	std::lock_guard<std::mutex> lock(state.sWatchSetMutex);
	auto [entry, added] = state.sWatchSet.try_emplace(inPid);
	entry->second.fDeadline = inDeadline;
	GivePidFdLocked(state, inPid, entry->second);
	const size_t maxPipes = GetMaxDrainedPipes();
	const int given[2] = {inOutput, inError};
	for (int which = 0; which < 2; ++which) {
		const int fd = given[which];
		if (fd < 0)
			continue;
		// Not polled yet: this thread may still close it. Beyond the bound
		// the end is closed, as a launcher let go did before.
		const int flags = ::fcntl(fd, F_GETFL);
		if (entry->second.fPipes[which] >= 0 || state.fPipes >= maxPipes || flags < 0 ||
			::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
			::close(fd);
			continue;
		}
		entry->second.fPipes[which] = fd;
		++state.fPipes;
	}
	if (!state.fThreadStarted) {
		state.fWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
		std::thread(ReaperLoop).detach();
		state.fThreadStarted = true;
	} else if (state.fWakeFd >= 0) {
		const uint64_t one = 1;
		(void)!::write(state.fWakeFd, &one, sizeof(one));
	}
}

size_t XPosixChildReaper::GetMaxDrainedPipes()
{
	// Read at each call: the limit may be changed while the process runs.
	rlimit limit{};
	if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
		return kMaxDrainedPipesCap;
	// However low the limit, the 64 ends let-go launchers could always count on.
	return static_cast<size_t>(std::clamp<rlim_t>(limit.rlim_cur / 4, kMinDrainedPipes, kMaxDrainedPipesCap));
}

size_t XPosixChildReaper::GetWatchedCount()
{
	WatchState& state = State();
	std::lock_guard<std::mutex> lock(state.sWatchSetMutex);
	return state.sWatchSet.size();
}

size_t XPosixChildReaper::GetPidFdCount()
{
	WatchState& state = State();
	std::lock_guard<std::mutex> lock(state.sWatchSetMutex);
	return state.fPidFds;
}

size_t XPosixChildReaper::GetDrainedPipeCount()
{
	WatchState& state = State();
	std::lock_guard<std::mutex> lock(state.sWatchSetMutex);
	return state.fPipes;
}

} // namespace qirn
