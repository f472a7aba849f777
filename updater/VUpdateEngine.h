#pragma once
// The QX updater: the application object of a command-line process that
// replaces an application bundle by a newer one, with roll-back, relaunches
// it and disposes of the old one.

#include "BundleSwap.h"
#include "SwapRecord.h"
#include "VUpdateCommandLine.h"

#include "core/VRefPtr.h"
#include "process/VProcessIPC.h"

#include <memory>

namespace qirn {

class StBundleLock;
class VErrorContext;
class VFolder;
class VLocalizationManager;
class VLog4jMsgFileLogger;

class VUpdateEngine : public VProcessIPC {
public:
	VUpdateEngine();
	~VUpdateEngine() override;

	// The process's start-up, then the localization of the updater's and the
	// kernel's messages.
	bool Init(uint32 inFlags) override;

	const VUpdateCommandLine& GetCommandLine() const { return fCommandLine; }

	// The run's waits. The updater keeps these; the test build may pass
	// shorter ones, so that its tests see each wait's end without sitting
	// through it.
	struct Waits {
		uint32 fCallerMaximum = 60000; // the caller's time to quit, then the run gives up
		int32 fCallerPoll = 500;	   // between two looks at the process list
		int32 fCallerSettle = 1000;	   // after the caller has quit
		int32 fExchangePause = 3000;   // between two attempts at the exchange
	};
	void SetWaits(const Waits& inWaits) { fWaits = inWaits; }
	const Waits& GetWaits() const { return fWaits; }

	// The suffix of the name the outdated bundle takes while it is replaced.
	static constexpr const char* kOldSuffix = "old";
	// The suffix of the name the up-to-date bundle is staged under.
	static constexpr const char* kNewSuffix = "new";
	// A free name beside the source: its name without extension, then
	// "_<suffix><NNNN>" (or "<NNNN>" without suffix), then its extension,
	// for the first NNNN from 0001 to 9999 naming no entry of any kind. False
	// when all are taken (outPath then holds the last one).
	static bool _ComputeTempFolderPath(const VFilePath& inSource, VFilePath& outPath, const VString* inSuffix);
	// A path left empty between two renames gets, from the record, the
	// staged bundle (whole before the first rename), or else the old one
	// back. Whether it was filled.
	static bool _RefillEmptyPath(const VFolder& inOutdated, const SwapRecord& inRecord);
	// What a killed run's record says it left: an empty path filled, an old
	// bundle under the staging's name given a name of its own, a staging
	// deleted. The record is emptied once nothing of it is left to do.
	static void _SettleInterruptedSwap(const VFolder& inOutdated, StBundleLock& ioLock);

protected:
	// The whole update, on the main task.
	void DoRun() override;
	void DoQuit() override;
	uint32 DoParseCommandLine(VCommandLineParser& ioParser) override;

private:
	void _InitLocalizationManager();
	bool _InitLog();
	void _DeInitLog();
	void _ApplyUpdate();
	bool _WaitForPidToQuit();
	// The old bundle where it went, and what it is on the disk.
	// Each step the swap takes is first named in the lock's record.
	[[nodiscard]] VFolder* _SwapApplications(VFolder& inOutdated, VFolder& inUpToDate, VFolder& inInstall,
											 StBundleLock& ioLock, EntryIdentity& outOldIdentity);
	VError _GiveOldOwner(const VFolder& inOutdated, const StStagingFolder& inStaging);
	void _RollBack(const VFolder& inOutdated, const VFolder& inStaged, const EntryIdentity& inStagedIdentity,
				   StBundleLock& ioLock);
	void _DisposeOfOldApplication(const VFolder& inOld, const EntryIdentity& inOldIdentity);
	bool _LaunchApplication(const VFilePath& inPath);
	// The relaunch's program: the open beside the running executable, or
	// "open" looked up on PATH when there is none.
	static VString _OpenCommand();
	void _LogProgressToCaller(const char* inText, int inNumber);
	void _ReportFailure(const VErrorContext& inContext);

	VUpdateCommandLine fCommandLine;
	std::unique_ptr<VLog4jMsgFileLogger> fFileLogger;
	VRefPtr<VLocalizationManager> fLocalizationManager;
	Waits fWaits;
};

} // namespace qirn
