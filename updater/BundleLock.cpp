#include "BundleLock.h"

#include "BundleSwap.h"
#include "FaultPoints.h"
#include "UpdaterErrors.h"

#include "files/FileErrorCodes.h"
#include "files/VFilePath.h"
#include "files/VFolder.h"
#include "files/platform/XLinuxPathBytes.h"
#include "runtime/VSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qirn {

namespace {

constexpr int32 kLockPollMilliseconds = 100;
// A record is one short line; anything longer is no record of ours.
constexpr size_t kMaxRecordBytes = 8192;

std::string FolderOf(const std::string& inPath)
{
	const size_t slash = inPath.rfind('/');
	if (slash == std::string::npos)
		return ".";
	return slash == 0 ? "/" : inPath.substr(0, slash);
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

bool StBundleLock::HasLockFile(const VFilePath& inBundle)
{
	VRefPtr<VFolder> bundle = VRefPtr<VFolder>::Adopt(new VFolder(inBundle));
	struct stat info;
	return ::lstat(LockPathFor(bundle->GetPlatform().GetPosixPathBytes()).c_str(), &info) == 0;
}

StBundleLock::~StBundleLock()
{
	_Release();
}

StBundleLock::EOutcome StBundleLock::Acquire(const VFilePath& inBundle, uint32 inMaxWaitMilliseconds, bool& outWaited)
{
	outWaited = false;
	_Release();
	VRefPtr<VFolder> bundle = VRefPtr<VFolder>::Adopt(new VFolder(inBundle));
	fPath = LockPathFor(bundle->GetPlatform().GetPosixPathBytes());
	const uint32 start = VSystem::GetCurrentTime();
	for (;;) {
		const int descriptor = ::open(fPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
		if (descriptor < 0) {
			if (errno == EINTR)
				continue;
			return _Refuse(errno);
		}
		struct stat held = {};
		if (::fstat(descriptor, &held) != 0 || !S_ISREG(held.st_mode)) {
			const int error = S_ISREG(held.st_mode) ? errno : EINVAL;
			::close(descriptor);
			return _Refuse(error);
		}
		if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
			// The run before us removes the file as it lets go: a lock taken on
			// a file no longer at the path locks nothing anybody else sees.
			struct stat current = {};
			if (::lstat(fPath.c_str(), &current) == 0 && held.st_dev == current.st_dev && held.st_ino == current.st_ino) {
				// A lock file a run as root made stays usable by whoever owns
				// the folder, who may update the bundle next.
				struct stat folder = {};
				if (::geteuid() == 0 && held.st_uid == 0 && ::stat(FolderOf(fPath).c_str(), &folder) == 0 &&
					folder.st_uid != 0)
					(void)::fchown(descriptor, folder.st_uid, folder.st_gid);
				fDescriptor = descriptor;
				fHoldsRecord = !ReadRecord().IsEmpty();
				return EOutcome::Held;
			}
			::close(descriptor);
			continue;
		}
		const int error = errno;
		::close(descriptor);
		if (error == EINTR)
			continue;
		if (error != EWOULDBLOCK)
			return _Refuse(error);
		outWaited = true;
		if (VSystem::GetCurrentTime() - start >= inMaxWaitMilliseconds) {
			ThrowErrorWithPath(VE_UPQX_UPDATE_IN_PROGRESS, inBundle);
			fPath.clear();
			return EOutcome::Busy;
		}
		SleepFully(kLockPollMilliseconds);
	}
}

StBundleLock::EOutcome StBundleLock::_Refuse(int inErrno)
{
	VString path;
	XLinuxPathBytes::ToText(fPath.data(), fPath.size(), path);
	LogError("The lock '%S' of the application cannot be taken (errno %d)", &path, inErrno);
	ThrowFileSystemError(VFilePath(path, FPS_POSIX), inErrno, VE_FILE_CANNOT_OPEN);
	fPath.clear();
	return EOutcome::Refused;
}

SwapRecord StBundleLock::ReadRecord() const
{
	SwapRecord record;
	if (fDescriptor < 0)
		return record;
	std::string text(kMaxRecordBytes, '\0');
	const ssize_t count = ::pread(fDescriptor, text.data(), text.size(), 0);
	if (count <= 0)
		return record;
	text.resize(static_cast<size_t>(count));
	DecodeSwapRecord(text, record);
	return record;
}

int StBundleLock::WriteRecord(const SwapRecord& inRecord)
{
	if (fDescriptor < 0)
		return EBADF;
	const std::string text = EncodeSwapRecord(inRecord);
	// Marked first: a write that fails half way leaves something the file
	// must keep for the next run to see.
	fHoldsRecord = true;
	// Written over the old record, then cut to its length: killed between
	// the two, the file holds the new record and the old one's end, which
	// the reading stops before. Emptied first, it would hold nothing, and
	// the next run would not know the staging it must delete.
	if (const int error = WriteWholeAtStart(fDescriptor, text); error != 0)
		return error;
	QX_UPDATER_FAULT_POINT("record-write");
	if (::ftruncate(fDescriptor, static_cast<off_t>(text.size())) != 0)
		return errno;
	if (::fdatasync(fDescriptor) != 0)
		return errno;
	fHoldsRecord = !text.empty();
	return 0;
}

void StBundleLock::_Release()
{
	if (fDescriptor < 0)
		return;
	// Removed while still held, so that no run can take a lock on it that
	// the next one would not see; kept when it holds a record the next run
	// must act on.
	if (!fHoldsRecord)
		::unlink(fPath.c_str());
	::close(fDescriptor);
	fDescriptor = -1;
	fPath.clear();
	fHoldsRecord = false;
}

} // namespace qirn
