#include "BundleSwap.h"

#include "files/FileErrorCodes.h"
#include "files/VFileError.h"
#include "files/VFilePath.h"
#include "files/VFolder.h"
#include "runtime/VError.h"
#include "runtime/VErrorBase.h"
#include "files/FolderErrorCodes.h"
#include "files/platform/PosixFileOps.h"
#include "files/platform/PosixFileOpsAt.h"
#include "files/platform/XLinuxFolder.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qirn {

namespace {

VError PosixError(int inErrno)
{
	return MAKE_VERROR(kCOMPONENT_SIGNATURE_POSIX, inErrno);
}

std::string EntryPath(const VFolder& inFolder)
{
	return WithoutFinalSlash(inFolder.GetPlatform().GetPosixPathBytes());
}

// Gives the folder's entries, then the folder, the owner: the folder's
// descriptor is this walk's to close. 0 or the errno of the first failure.
int GiveFolderOwner(int inFolder, uid_t inOwner, gid_t inGroup)
{
	DIR* folder = ::fdopendir(inFolder);
	if (folder == nullptr) {
		const int error = errno;
		::close(inFolder);
		return error;
	}
	const int descriptor = ::dirfd(folder);
	int failure = 0;
	for (;;) {
		errno = 0;
		const dirent* entry = ::readdir(folder);
		if (entry == nullptr) {
			failure = errno;
			break;
		}
		const char* name = entry->d_name;
		if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
			continue;
		struct stat info = {};
		if (::fstatat(descriptor, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
			failure = errno;
			break;
		}
		if (S_ISDIR(info.st_mode)) {
			const int child = ::openat(descriptor, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
			failure = child < 0 ? errno : GiveFolderOwner(child, inOwner, inGroup);
		} else if (::fchownat(descriptor, name, inOwner, inGroup, AT_SYMLINK_NOFOLLOW) != 0) {
			failure = errno;
		} else if (S_ISREG(info.st_mode) && (info.st_mode & (S_ISUID | S_ISGID)) != 0) {
			// The bits go back on the very file that lost them, never on what
			// its name may lead to by now.
			const int file = ::openat(descriptor, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
			struct stat opened = {};
			if (file < 0)
				failure = errno;
			else if (::fstat(file, &opened) != 0)
				failure = errno;
			else if (S_ISREG(opened.st_mode) && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino &&
					 ::fchmod(file, info.st_mode & 07777) != 0)
				failure = errno;
			if (file >= 0)
				::close(file);
		}
		if (failure != 0)
			break;
	}
	// The folder last: until its entries are done it stays out of the new
	// owner's hands.
	if (failure == 0 && ::fchown(descriptor, inOwner, inGroup) != 0)
		failure = errno;
	::closedir(folder);
	return failure;
}

// An inode number alone names another entry once the first is gone: the
// birth time, where the file system keeps one, tells them apart.
EntryIdentity IdentityAt(int inFolder, const char* inPath, int inFlags)
{
	struct statx info = {};
	if (::statx(inFolder, inPath, inFlags, STATX_INO | STATX_BTIME, &info) != 0)
		return {};
	EntryIdentity identity{static_cast<dev_t>(makedev(info.stx_dev_major, info.stx_dev_minor)),
						   static_cast<ino_t>(info.stx_ino), true};
	if ((info.stx_mask & STATX_BTIME) != 0) {
		identity.fBirthSeconds = info.stx_btime.tv_sec;
		identity.fBirthNanoseconds = info.stx_btime.tv_nsec;
	}
	return identity;
}

} // namespace

std::string WithoutFinalSlash(std::string inPath)
{
	while (inPath.size() > 1 && inPath.back() == '/')
		inPath.pop_back();
	return inPath;
}


EntryIdentity GetEntryIdentity(const VFolder& inFolder)
{
	return IdentityAt(AT_FDCWD, EntryPath(inFolder).c_str(), AT_SYMLINK_NOFOLLOW);
}

bool IsSameEntry(const VFolder& inFolder, const EntryIdentity& inIdentity)
{
	return inIdentity.fKnown && GetEntryIdentity(inFolder) == inIdentity;
}

bool IsSameOrInsideOnDisk(const VFolder& inInner, const VFolder& inOuter)
{
	const std::string inner = XLinuxFolder::RealPath(inInner.GetPlatform().GetPosixPathBytes());
	const std::string outer = WithoutFinalSlash(XLinuxFolder::RealPath(inOuter.GetPlatform().GetPosixPathBytes()));
	if (inner.empty() || outer.empty())
		return false;
	return inner.compare(0, outer.size(), outer) == 0 &&
		   (inner.size() == outer.size() || inner[outer.size()] == '/');
}

int ExchangeStaged(const VFolder& inTarget, const VFolder& inStaged, const EntryIdentity& inStaging)
{
	if (!IsSameEntry(inStaged, inStaging))
		return ESTALE;
	if (const int error = ExchangeEntries(inTarget, inStaged); error != 0)
		return error;
	if (IsSameEntry(inTarget, inStaging))
		return 0;
	// Something else took the staging's name between the look and the
	// exchange: it goes back there, and what was at the path comes back.
	(void)ExchangeEntries(inTarget, inStaged);
	return ESTALE;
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
	if (fDescriptor >= 0)
		fIdentity = IdentityAt(fDescriptor, "", AT_EMPTY_PATH);
	if (fDescriptor < 0 || !fIdentity.fKnown) {
		const int error = errno;
		if (fDescriptor >= 0)
			::close(fDescriptor);
		fDescriptor = -1;
		::rmdir(path.c_str());
		return error;
	}
	fFolderPath = inFolder.GetPath();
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

VError GiveTreeOwner(int inRootDescriptor, const VFolder& inRoot, uid_t inOwner, gid_t inGroup)
{
	// A descriptor of its own: the walk reads the folder and closes it.
	const int root = ::openat(inRootDescriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	const int error = root < 0 ? errno : GiveFolderOwner(root, inOwner, inGroup);
	if (error == 0)
		return VE_OK;
	return ThrowFolderSystemError(inRoot, error, VE_FOLDER_CANNOT_SET_ATTRIBUTES);
}

VError StStagingFolder::GiveOwner(uid_t inOwner, gid_t inGroup) const
{
	if (fDescriptor < 0)
		return VE_OK;
	// Every entry, whatever the folder's own owner: the copy gave each the
	// owner it has in the update, which need not be the folder's.
	VRefPtr<VFolder> folder = VRefPtr<VFolder>::Adopt(new VFolder(fFolderPath));
	return GiveTreeOwner(fDescriptor, *folder, inOwner, inGroup);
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

VError ThrowFileSystemError(const VFilePath& inPath, int inErrno, VError inDefault)
{
	const VError native = PosixError(inErrno);
	auto* error = new VFileError(inPath, VErrorBase::EncodedNativeErrorToVError(native, inDefault));
	const VError code = error->GetError();
	_PushRetainedError(error, native);
	return code;
}

VError CopyBundleInto(const VFolder& inSource, const StStagingFolder& inStaging)
{
	VRefPtr<VFolder> staged = VRefPtr<VFolder>::Adopt(new VFolder(inStaging.GetPath()));
	if (!inStaging.IsMade())
		return ThrowFolderSystemError(*staged, EBADF, VE_FOLDER_CANNOT_CREATE);
	// A copy into itself would never end: refused before anything is copied
	// (the tree copy refuses it too, by the folders above the staging).
	if (IsSameOrInsideOnDisk(*staged, inSource)) {
		auto* error = new VFileError(&inSource, VE_FOLDER_COPY_INTO_ITSELF);
		VString destination;
		inStaging.GetPath().GetPath(destination);
		error->SetString(VString("destination"), destination);
		_PushRetainedError(error);
		return VE_FOLDER_COPY_INTO_ITSELF;
	}
	// The source as its path names it: through a link, the folder it leads to.
	const PosixFileOps::StDescriptor source(PosixFileOps::OpenFolder(inSource.GetPlatform().GetPosixPathBytes(), O_RDONLY));
	if (!source.IsOpen())
		return ThrowFolderSystemError(inSource, errno, VE_FOLDER_NOT_FOUND);
	const int32 error = PosixFileOps::FillFolder(source.Get(), inStaging.GetDescriptor(), 0, nullptr, nullptr);
	if (error == 0)
		return VE_OK;
	return ThrowFolderSystemError(*staged, error, VE_FILE_CANNOT_COPY);
}

} // namespace qirn
