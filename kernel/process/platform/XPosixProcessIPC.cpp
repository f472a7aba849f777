#include "process/platform/XPosixProcessIPC.h"

#include "process/VProcess.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace qirn {

namespace {

// The pipe's write end for the handler; -1 while nobody listens. A
// lock-free atomic, the only kind of shared state a handler may read.
std::atomic<int> sSignalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);
// The handlers between reading the pipe and writing to it: the pipe is not
// closed under one of them (they stay installed until the process exits).
std::atomic<int> sHandlersWriting{0};

constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGQUIT};

// Asks the reader to end: no signal has the number 0.
constexpr unsigned char kStopByte = 0;

// Where a signal read goes; the reader holds the lock while it routes one,
// so that a change of route waits for that routing to end.
enum class Route {
	kNowhere,
	// The main task is marked dying and woken, without a virtual call.
	kMainTask,
	// The process's QuitAsynchronously, while Run runs.
	kProcess,
};
std::mutex sRouteLock;
Route sRoute = Route::kNowhere;

} // namespace

XPosixProcessIPC::~XPosixProcessIPC()
{
	_Uninstall(false);
}

void XPosixProcessIPC::RouteToRun()
{
	std::lock_guard<std::mutex> lock(sRouteLock);
	if (sRoute == Route::kMainTask)
		sRoute = Route::kProcess;
}

void XPosixProcessIPC::StopRouting()
{
	std::lock_guard<std::mutex> lock(sRouteLock);
	sRoute = Route::kNowhere;
}

void XPosixProcessIPC::_Handler(int inSignal)
{
	const int savedErrno = errno;
	sHandlersWriting.fetch_add(1);
	const int pipe = sSignalPipe.load();
	if (pipe >= 0) {
		const unsigned char byte = static_cast<unsigned char>(inSignal);
		// Non-blocking: with the pipe full, a quit is under way already.
		[[maybe_unused]] const ssize_t written = ::write(pipe, &byte, 1);
	}
	sHandlersWriting.fetch_sub(1);
	errno = savedErrno;
}

bool XPosixProcessIPC::Init()
{
	int expected = -1;
	if (fOwnsHandler || sSignalPipe.load(std::memory_order_acquire) != -1)
		return false;
	if (::pipe2(fPipe, O_CLOEXEC) != 0)
		return false;
	::fcntl(fPipe[1], F_SETFL, ::fcntl(fPipe[1], F_GETFL) | O_NONBLOCK);
	if (!sSignalPipe.compare_exchange_strong(expected, fPipe[1], std::memory_order_acq_rel)) {
		::close(fPipe[0]);
		::close(fPipe[1]);
		fPipe[0] = fPipe[1] = -1;
		return false;
	}
	fOwnsHandler = true;
	{
		std::lock_guard<std::mutex> lock(sRouteLock);
		sRoute = Route::kMainTask;
	}
	try {
		fReader = std::thread([this]() { _Read(); });
	} catch (...) {
		_Uninstall(true);
		return false;
	}
	// Each signal's handler keeps the other two out while it runs.
	for (int i = 0; i < 3; ++i) {
		struct sigaction action = {};
		action.sa_handler = &XPosixProcessIPC::_Handler;
		sigemptyset(&action.sa_mask);
		for (int other : kSignals) {
			if (other != kSignals[i])
				sigaddset(&action.sa_mask, other);
		}
		action.sa_flags = SA_RESTART;
		if (kSignals[i] == SIGQUIT)
			action.sa_flags |= SA_RESETHAND;
		if (::sigaction(kSignals[i], &action, &fPrevious[i]) != 0) {
			_Uninstall(true);
			return false;
		}
		fInstalled[i] = true;
	}
	return true;
}

void XPosixProcessIPC::_Uninstall(bool inRestoreHandlers)
{
	StopRouting();
	for (int i = 2; i >= 0; --i) {
		if (fInstalled[i] && inRestoreHandlers)
			::sigaction(kSignals[i], &fPrevious[i], nullptr);
		fInstalled[i] = false;
	}
	if (fOwnsHandler) {
		sSignalPipe.store(-1);
		// A handler that read the pipe before it was taken away writes to
		// it still: it is closed once none does.
		while (sHandlersWriting.load() != 0)
			std::this_thread::yield();
		fOwnsHandler = false;
	}
	if (fReader.joinable()) {
		const unsigned char stop = kStopByte;
		while (::write(fPipe[1], &stop, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
		}
		fReader.join();
	}
	for (int& end : fPipe) {
		if (end >= 0)
			::close(end);
		end = -1;
	}
}

void XPosixProcessIPC::_Read()
{
	for (;;) {
		unsigned char signal = 0;
		const ssize_t got = ::read(fPipe[0], &signal, 1);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0 || signal == kStopByte)
			return;
		std::lock_guard<std::mutex> lock(sRouteLock);
		VProcess* process = VProcess::sInstance.load(std::memory_order_acquire);
		if (sRoute == Route::kNowhere || process == nullptr)
			continue;
		if (signal == SIGINT) {
			std::fputs(kInterruptLine, stdout);
			std::fflush(stdout);
		}
		if (signal != SIGTERM && signal != SIGINT && signal != SIGQUIT)
			continue;
		if (sRoute == Route::kProcess)
			process->QuitAsynchronously(nullptr);
		else
			VProcess::_QuitMainTask();
	}
}

} // namespace qirn
