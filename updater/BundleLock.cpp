#include "BundleLock.h"

#include "UpdaterErrors.h"

#include "files/VFilePath.h"
#include "files/VFolder.h"
#include "runtime/VSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qirn {

namespace {

constexpr int32 kLockPollMilliseconds = 100;

std::string WithoutFinalSlash(std::string inPath)
{
	while (inPath.size() > 1 && inPath.back() == '/')
		inPath.pop_back();
	return inPath;
}

} // namespace

std::string StBundleLock::LockPathFor(const std::string& inBundlePosixPath)
{
	const std::string bundle = WithoutFinalSlash(inBundlePosixPath);
	const size_t slash = bundle.rfind('/');
	if (slash == std::string::npos)
		return "." + bundle + ".lock";
	return bundle.substr(0, slash + 1) + "." + bundle.substr(slash + 1) + ".lock";
}

StBundleLock::~StBundleLock()
{
	_Release();
}

bool StBundleLock::Acquire(const VFilePath& inBundle, uint32 inMaxWaitMilliseconds, bool& outWaited)
{
	outWaited = false;
	_Release();
	VRefPtr<VFolder> bundle = VRefPtr<VFolder>::Adopt(new VFolder(inBundle));
	const std::string path = LockPathFor(bundle->GetPlatform().GetPosixPathBytes());
	const uint32 start = VSystem::GetCurrentTime();
	for (;;) {
		const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
		if (descriptor < 0)
			return true;
		if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
			// The run before us removes the file as it lets go: a lock taken on
			// a file no longer at the path locks nothing anybody else sees.
			struct stat held = {};
			struct stat current = {};
			if (::fstat(descriptor, &held) == 0 && ::lstat(path.c_str(), &current) == 0 && held.st_dev == current.st_dev &&
				held.st_ino == current.st_ino) {
				fDescriptor = descriptor;
				fPath = path;
				return true;
			}
			::close(descriptor);
			continue;
		}
		const int error = errno;
		::close(descriptor);
		if (error != EWOULDBLOCK && error != EINTR)
			return true;
		outWaited = true;
		if (VSystem::GetCurrentTime() - start >= inMaxWaitMilliseconds) {
			ThrowErrorWithPath(VE_UPQX_UPDATE_IN_PROGRESS, inBundle);
			return false;
		}
		SleepFully(kLockPollMilliseconds);
	}
}

void StBundleLock::_Release()
{
	if (fDescriptor < 0)
		return;
	// Removed while still held, so that no run can take a lock on it that
	// the next one would not see.
	::unlink(fPath.c_str());
	::close(fDescriptor);
	fDescriptor = -1;
	fPath.clear();
}

} // namespace qirn
