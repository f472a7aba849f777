#pragma once
// One update of a bundle at a time: two instances of an application quitting
// together start two updaters on the same bundle, and two swaps interleaved
// would trade each other's folders away. The lock is a file beside the bundle
// (".<name>.lock") held with an exclusive flock from before the new bundle is
// staged to after the old one is disposed of; the kernel drops it when the
// process ends, however it ends. The file also holds the run's swap record,
// which a killed run leaves to the next holder.

#include "SwapRecord.h"

#include "core/VKernelTypes.h"

#include <string>

namespace qirn {

class VFilePath;

class StBundleLock {
public:
	enum class EOutcome {
		Held,	 // the lock is this run's
		Busy,	 // another run kept it for the whole wait ('UPQX' 15 raised)
		Refused, // no lock can be had there (the file error raised and logged)
	};

	StBundleLock() = default;
	~StBundleLock();
	StBundleLock(const StBundleLock&) = delete;
	StBundleLock& operator=(const StBundleLock&) = delete;

	// Takes the lock of the bundle at that path, waiting up to
	// inMaxWaitMilliseconds while another run holds it; outWaited tells
	// whether it had to. A lock file that cannot be opened (a folder this
	// user cannot write in; a folder, a link or anything but a file at its
	// path) or locked refuses the run: every run must find the same lock,
	// and a folder that cannot hold it cannot hold a staging either.
	EOutcome Acquire(const VFilePath& inBundle, uint32 inMaxWaitMilliseconds, bool& outWaited);
	bool IsHeld() const { return fDescriptor >= 0; }

	// The record the lock file holds (empty when none, or none readable).
	SwapRecord ReadRecord() const;
	// Replaces the record, durably: it must be on the disk before what it
	// describes is. 0 or the errno.
	int WriteRecord(const SwapRecord& inRecord);

	// Whether anything is at the lock's path of the bundle at that path: a
	// record can only be in a lock file.
	static bool HasLockFile(const VFilePath& inBundle);
	// Where the lock of the bundle at that POSIX path lives.
	static std::string LockPathFor(const std::string& inBundlePosixPath);

private:
	EOutcome _Refuse(int inErrno);
	void _Release();

	int fDescriptor = -1;
	std::string fPath;
	// Whether the file holds a record, which must then outlive the run.
	bool fHoldsRecord = false;
};

} // namespace qirn
