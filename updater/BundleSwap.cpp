#include "BundleSwap.h"

#include "files/VFileError.h"
#include "files/VFolder.h"
#include "runtime/VError.h"
#include "runtime/VErrorBase.h"
#include "files/FolderErrorCodes.h"
#include "files/platform/PosixFileOps.h"
#include "files/platform/XLinuxFolder.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qirn {

namespace {

VError PosixError(int inErrno)
{
	return MAKE_VERROR(kCOMPONENT_SIGNATURE_POSIX, inErrno);
}

std::string WithoutFinalSlash(std::string inPath)
{
	while (inPath.size() > 1 && inPath.back() == '/')
		inPath.pop_back();
	return inPath;
}

std::string EntryPath(const VFolder& inFolder)
{
	return WithoutFinalSlash(inFolder.GetPlatform().GetPosixPathBytes());
}

struct OwnerChange {
	uid_t fOwner = 0;
	gid_t fGroup = 0;
	int fErrno = 0;
	std::string fFailedPath;
};
// nftw gives its callback no context of its own.
thread_local OwnerChange* sOwnerChange = nullptr;

int ChangeEntryOwner(const char* inPath, const struct stat* inInfo, int, FTW*)
{
	OwnerChange& change = *sOwnerChange;
	int failure = 0;
	if (::lchown(inPath, change.fOwner, change.fGroup) != 0)
		failure = errno;
	else if (S_ISREG(inInfo->st_mode) && (inInfo->st_mode & (S_ISUID | S_ISGID)) != 0 &&
			 ::chmod(inPath, inInfo->st_mode & 07777) != 0)
		failure = errno;
	if (failure == 0)
		return 0;
	change.fErrno = failure;
	change.fFailedPath = inPath;
	return 1;
}

} // namespace

EntryIdentity GetEntryIdentity(const VFolder& inFolder)
{
	EntryIdentity identity;
	struct stat info = {};
	if (::lstat(EntryPath(inFolder).c_str(), &info) == 0)
		identity = {info.st_dev, info.st_ino, true};
	return identity;
}

bool IsSameEntry(const VFolder& inFolder, const EntryIdentity& inIdentity)
{
	return inIdentity.fKnown && GetEntryIdentity(inFolder) == inIdentity;
}

StStagingFolder::~StStagingFolder()
{
	if (fDescriptor >= 0)
		::close(fDescriptor);
}

int StStagingFolder::Make(const VFolder& inFolder)
{
	const std::string path = EntryPath(inFolder);
	if (::mkdir(path.c_str(), 0700) != 0)
		return errno;
	fDescriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	struct stat info = {};
	if (fDescriptor < 0 || ::fstat(fDescriptor, &info) != 0) {
		const int error = errno;
		if (fDescriptor >= 0)
			::close(fDescriptor);
		fDescriptor = -1;
		::rmdir(path.c_str());
		return error;
	}
	fIdentity = {info.st_dev, info.st_ino, true};
	return 0;
}

int StStagingFolder::SyncFileSystem() const
{
	if (fDescriptor < 0)
		return EBADF;
	// One pass for the whole file system: an fsync of each file of a bundle
	// costs the disk one cache flush per file, many times what syncfs costs
	// on a file system with little else to write.
	return ::syncfs(fDescriptor) == 0 ? 0 : errno;
}

int SyncFolder(const VFolder& inFolder)
{
	const int descriptor = ::open(EntryPath(inFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (descriptor < 0)
		return errno;
	const int error = ::fsync(descriptor) == 0 ? 0 : errno;
	::close(descriptor);
	return error;
}

VError GiveTreeOwner(const VFolder& inRoot, uid_t inOwner, gid_t inGroup)
{
	OwnerChange change{inOwner, inGroup, 0, {}};
	sOwnerChange = &change;
	const int result = ::nftw(EntryPath(inRoot).c_str(), ChangeEntryOwner, 32, FTW_PHYS);
	sOwnerChange = nullptr;
	if (result == 0)
		return VE_OK;
	const int error = change.fErrno != 0 ? change.fErrno : errno;
	return ThrowFolderSystemError(inRoot, error, VE_FOLDER_CANNOT_SET_ATTRIBUTES);
}

int ExchangeEntries(const VFolder& inFirst, const VFolder& inSecond)
{
	// Without the folder paths' final '/': with it a bundle that is a link
	// could not move (ENOTDIR); without it the link itself trades places,
	// as a rename moves a link and not what it leads to.
	return PosixFileOps::ExchangeEntries(EntryPath(inFirst).c_str(), EntryPath(inSecond).c_str());
}

bool IsExchangeUnsupported(int inErrno)
{
	return PosixFileOps::IsExchangeUnsupported(inErrno);
}

VError ThrowFolderSystemError(const VFolder& inFolder, int inErrno, VError inDefault)
{
	const VError native = PosixError(inErrno);
	auto* error = new VFileError(&inFolder, VErrorBase::EncodedNativeErrorToVError(native, inDefault));
	const VError code = error->GetError();
	_PushRetainedError(error, native);
	return code;
}

VError CopyBundleInto(const VFolder& inSource, const VFolder& inStaged)
{
	if (const VError error = inSource.CopyContentsTo(inStaged, 0); error != VE_OK)
		return error;
	const VError error = inSource.GetPlatform().CopyModeAndTimesTo(inStaged.GetPlatform());
	if (error == VE_OK)
		return VE_OK;
	return ThrowFolderSystemError(inStaged, ERRCODE_FROM_VERROR(error), VE_FOLDER_CANNOT_SET_ATTRIBUTES);
}

} // namespace qirn
