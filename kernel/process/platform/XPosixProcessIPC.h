#pragma once

#include "core/VObject.h"

#include <csignal>
#include <thread>

namespace qirn {

// Ends the process's main loop on SIGTERM, SIGINT and SIGQUIT. The signal
// handler itself only writes the signal's number into a pipe, the one thing
// it may safely do; a thread of ours reads it, prints the ctrl-c line for
// SIGINT and asks the process to quit. SIGQUIT is handled once: a second
// one has the system's default effect.
//
// A signal reaches the process's QuitAsynchronously, which an application
// may override, only while Run runs (RouteToRun). Before Run, or without it
// (an application whose own start-up failed is destroyed without running),
// the main task alone is told to quit, through no virtual call: a derived
// destructor may be under way. Routing stops when the run is over
// (StopRouting), before the process object's destruction begins: from then
// on the process is ending anyway. The handlers stay
// installed until the process exits, doing nothing, so that a repeated
// SIGTERM or SIGINT during the end cannot take the exit code away (a
// handler rather than SIG_IGN: the programs we start get the default back).
class XPosixProcessIPC : public VObject {
public:
	XPosixProcessIPC() = default;
	// Stops routing and ends the thread; the handlers stay, doing nothing.
	~XPosixProcessIPC() override;

	XPosixProcessIPC(const XPosixProcessIPC&) = delete;
	XPosixProcessIPC& operator=(const XPosixProcessIPC&) = delete;

	// False when the pipe, the thread or any of the three handlers could not
	// be set up (and nothing is left installed), or when another object
	// handles the signals already.
	bool Init();

	// From now on signals reach the process's QuitAsynchronously, until
	// StopRouting; nothing once routing has stopped.
	static void RouteToRun();
	// From now on no signal reaches the process; a routing under way has
	// ended when this returns. Any thread, any number of times.
	static void StopRouting();

	// What the reader prints on standard output for SIGINT.
	static constexpr const char* kInterruptLine = "\n (ctrl-c has been received - quit)\n\n";

private:
	static void _Handler(int inSignal);
	void _Read();
	// Restores the earlier handlers when inRestoreHandlers (a failed Init).
	void _Uninstall(bool inRestoreHandlers);

	int fPipe[2] = {-1, -1};
	std::thread fReader;
	struct sigaction fPrevious[3] = {};
	bool fInstalled[3] = {false, false, false};
	bool fOwnsHandler = false;
};

} // namespace qirn
