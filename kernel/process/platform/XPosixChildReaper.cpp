#include "process/platform/XPosixChildReaper.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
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
};

struct WatchState {
	std::mutex sWatchSetMutex;
	std::map<pid_t, Watched> sWatchSet;
	size_t fPidFds = 0;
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

// The caller is the reaper thread and holds sWatchSetMutex. Only that thread
// reaps and closes pidfds: a pidfd closed by another thread while the reaper
// polls it could come back as a newer descriptor, and the reaper would sleep
// on something that never wakes it. A group whose deadline has passed is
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

// Runs only while children are watched: with the last one reaped, it closes
// its eventfd and ends in the same locked step, so that a process that has no
// child left running holds no descriptor or thread of the reaper (whether a
// launch left its child here depends only on how fast the child ended).
void ReaperLoop()
{
	using Clock = XPosixChildReaper::Clock;
	WatchState& state = State();
	std::vector<pollfd> fds;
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
			if (wakeFd >= 0)
				fds.push_back(pollfd{wakeFd, POLLIN, 0});
			bool someWithoutFd = wakeFd < 0;
			std::optional<Clock::time_point> nearest;
			for (const auto& [pid, watched] : state.sWatchSet) {
				if (watched.fPidFd >= 0)
					fds.push_back(pollfd{watched.fPidFd, POLLIN, 0});
				else
					someWithoutFd = true;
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
	}
}

void WatchLocked(pid_t inPid, std::optional<XPosixChildReaper::Clock::time_point> inDeadline)
{
	WatchState& state = State();
	std::lock_guard<std::mutex> lock(state.sWatchSetMutex);
	auto [entry, added] = state.sWatchSet.try_emplace(inPid);
	entry->second.fDeadline = inDeadline;
	GivePidFdLocked(state, inPid, entry->second);
	if (!state.fThreadStarted) {
		state.fWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
		std::thread(ReaperLoop).detach();
		state.fThreadStarted = true;
	} else if (state.fWakeFd >= 0) {
		const uint64_t one = 1;
		(void)!::write(state.fWakeFd, &one, sizeof(one));
	}
}

} // namespace

void XPosixChildReaper::Watch(pid_t inPid)
{
	WatchLocked(inPid, std::nullopt);
}

void XPosixChildReaper::Watch(pid_t inPid, Clock::time_point inDeadline)
{
	WatchLocked(inPid, inDeadline);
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

} // namespace qirn
