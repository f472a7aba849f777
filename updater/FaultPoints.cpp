/*
 * Test-build support that reads the updater's crash choice and its wait overrides from the
 * environment. ReadChoice parses QX_UPDATER_FAULT into a name and a count, once, on the first
 * ReachFaultPoint call. Each later call with that name counts up, and the process kills itself
 * with SIGKILL when the count is reached. ApplyTestSettings runs before the run: it rewrites the
 * engine's waits and installs the kernel hooks for a failing exchange and for the copied-file
 * point.
 */
#include "FaultPoints.h"

#if defined(QX_UPDATER_FAULT_POINTS) && QX_UPDATER_FAULT_POINTS

#include "VUpdateEngine.h"

#include "files/platform/PosixFileOps.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace qirn {

namespace {

struct FaultChoice {
	std::string fName;
	long fCount = 1;
};

FaultChoice ReadChoice()
{
	FaultChoice choice;
	const char* text = std::getenv("QX_UPDATER_FAULT");
	if (text == nullptr)
		return choice;
	choice.fName = text;
	// For "copied-file:3" the count becomes 3 and the name "copied-file". With no digits after the
	// colon the count is 0, which the pre-incremented counter never equals, so that point never
	// fires.
	if (const size_t colon = choice.fName.find(':'); colon != std::string::npos) {
		choice.fCount = std::strtol(choice.fName.c_str() + colon + 1, nullptr, 10);
		choice.fName.resize(colon);
	}
	return choice;
}

void FileCopied()
{
	ReachFaultPoint("copied-file");
}

// Installed as the kernel's exchange function, every call fails with EINVAL, so the file system
// looks unable to exchange two entries.
int CannotExchange(int, const char*, int, const char*)
{
	errno = EINVAL;
	return -1;
}

} // namespace

void ApplyTestSettings(VUpdateEngine& ioEngine)
{
	// "<caller maximum>,<poll>,<settle>,<exchange pause>" in milliseconds;
	// an empty or missing one keeps its value.
	if (const char* text = std::getenv("QX_UPDATER_WAITS"); text != nullptr) {
		VUpdateEngine::Waits waits = ioEngine.GetWaits();
		uint32 values[4] = {waits.fCallerMaximum, static_cast<uint32>(waits.fCallerPoll),
							static_cast<uint32>(waits.fCallerSettle), static_cast<uint32>(waits.fExchangePause)};
		// One number is read per pass. With "5000,,200" the first value becomes 5000. The empty
		// second keeps its value because strtoul consumes nothing there. The third becomes 200,
		// and since no comma follows it, parsing stops and the fourth is kept.
		for (uint32& value : values) {
			char* end = nullptr;
			const unsigned long number = std::strtoul(text, &end, 10);
			if (end != text)
				value = static_cast<uint32>(number);
			if (*end != ',')
				break;
			text = end + 1;
		}
		waits = {values[0], static_cast<int32>(values[1]), static_cast<int32>(values[2]), static_cast<int32>(values[3])};
		ioEngine.SetWaits(waits);
	}
	if (const char* exchange = std::getenv("QX_UPDATER_NO_EXCHANGE"); exchange != nullptr && *exchange == '1')
		PosixFileOps::SetExchangeFunctionForTests(&CannotExchange);
	PosixFileOps::SetEntryCopiedHookForTests(&FileCopied);
}

// Only the main task runs the update: no lock needed.
void ReachFaultPoint(const char* inName)
{
	// The environment is read only on the first call, and sReached counts only the calls that name
	// the chosen point.
	static const FaultChoice sChoice = ReadChoice();
	static long sReached = 0;
	if (sChoice.fName.empty() || sChoice.fName != inName)
		return;
	if (++sReached == sChoice.fCount)
		::kill(::getpid(), SIGKILL);
}

} // namespace qirn

#endif
