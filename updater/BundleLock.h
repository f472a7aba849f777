#pragma once
// One update of a bundle at a time: two instances of an application quitting
// together start two updaters on the same bundle, and two swaps interleaved
// would trade each other's folders away. The lock is a file beside the bundle
// (".<name>.lock") held with an exclusive flock from before the new bundle is
// staged to after the old one is disposed of; the kernel drops it when the
// process ends, however it ends.

#include "core/VKernelTypes.h"

#include <string>

namespace qirn {

class VFilePath;

class StBundleLock {
public:
	StBundleLock() = default;
	~StBundleLock();
	StBundleLock(const StBundleLock&) = delete;
	StBundleLock& operator=(const StBundleLock&) = delete;

	// Takes the lock of the bundle at that path, waiting up to
	// inMaxWaitMilliseconds while another run holds it; outWaited tells
	// whether it had to. False, with the error 'UPQX' 15 raised, when the
	// wait ran out. A lock file that cannot be made (a folder this user
	// cannot write in, a read-only volume) is no reason to stop: what keeps
	// it from being made keeps the swap from changing anything too, so the
	// run goes on unlocked and fails there with the real cause.
	bool Acquire(const VFilePath& inBundle, uint32 inMaxWaitMilliseconds, bool& outWaited);
	bool IsHeld() const { return fDescriptor >= 0; }

	// Where the lock of the bundle at that POSIX path lives.
	static std::string LockPathFor(const std::string& inBundlePosixPath);

private:
	void _Release();

	int fDescriptor = -1;
	std::string fPath;
};

} // namespace qirn
