#include "files/platform/PosixFileOps.h"
#include "files/platform/PosixFileOpsAt.h"

#include <atomic>
#include <dirent.h>
#include <sys/file.h>
#include <map>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/sysmacros.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace qirn::PosixFileOps {

namespace {

int ExchangeAt(int inFirstFolder, const char* inFirstName, int inSecondFolder, const char* inSecondName)
{
	return ::renameat2(inFirstFolder, inFirstName, inSecondFolder, inSecondName, RENAME_EXCHANGE);
}

std::atomic<ExchangeFunction> sExchange{&ExchangeAt};
std::atomic<EntryCopiedHook> sEntryCopied{nullptr};

struct Entry {
	std::string fName;
	unsigned char fType = DT_UNKNOWN;
};

// The whole listing first, then the work: entries removed or added while a
// folder is read may otherwise be skipped or met twice.
int32 ReadEntries(int inFolder, std::vector<Entry>& outEntries)
{
	const int copy = ::fcntl(inFolder, F_DUPFD_CLOEXEC, 0);
	if (copy < 0)
		return errno;
	DIR* folder = ::fdopendir(copy);
	if (folder == nullptr) {
		const int32 error = errno;
		::close(copy);
		return error;
	}
	::rewinddir(folder);
	int32 error = 0;
	for (;;) {
		errno = 0;
		const dirent* entry = ::readdir(folder);
		if (entry == nullptr) {
			error = errno;
			break;
		}
		const char* name = entry->d_name;
		if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
			continue;
		outEntries.push_back(Entry{name, entry->d_type});
	}
	::closedir(folder);
	return error;
}

// ---- Forced removal ------------------------------------------------------

constexpr int kLockFlags = FS_IMMUTABLE_FL | FS_APPEND_FL;

bool MayChangeMode(const struct stat& inStat)
{
	const uid_t user = ::geteuid();
	return user == 0 || inStat.st_uid == user;
}

// Clears the immutable and append-only flags of an open file or folder;
// answers whether there were any. Only root may, and not every file system
// keeps them: a refusal leaves the entry as it is and its removal says why.
bool ClearLockFlags(int inDescriptor)
{
	int flags = 0;
	if (::ioctl(inDescriptor, FS_IOC_GETFLAGS, &flags) != 0 || (flags & kLockFlags) == 0)
		return false;
	flags &= ~kLockFlags;
	return ::ioctl(inDescriptor, FS_IOC_SETFLAGS, &flags) == 0;
}

// Gives a folder's owner read, write and search, and a file's owner read and
// write, when root or the owner asks; clears lock flags of files and folders
// (never opening anything else: a device's open may act).
void UnlockEntry(int inFolder, const char* inName)
{
	struct stat status{};
	if (::fstatat(inFolder, inName, &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(status.st_mode))
		return;
	const mode_t wanted = S_ISDIR(status.st_mode) ? 0700 : 0600;
	if ((status.st_mode & wanted) != wanted && MayChangeMode(status))
		::fchmodat(inFolder, inName, (status.st_mode & 07777) | wanted, 0);
	if (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)) {
		StDescriptor entry(RetryOnInterrupt([&] {
			return ::openat(inFolder, inName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
		}));
		if (entry.IsOpen())
			ClearLockFlags(entry.Get());
	}
}

int32 RemoveEntry(int inFolder, const char* inName, bool inIsFolder, bool inForced)
{
	const int flag = inIsFolder ? AT_REMOVEDIR : 0;
	if (::unlinkat(inFolder, inName, flag) == 0)
		return 0;
	const int32 error = errno;
	if (!inForced || (error != EPERM && error != EACCES))
		return error;
	UnlockEntry(inFolder, inName);
	return ::unlinkat(inFolder, inName, flag) == 0 ? 0 : errno;
}

// Opens a sub-folder to empty it: never through a link, never into another
// mount (its files are not this tree's).
int32 OpenSubFolder(int inFolder, const char* inName, dev_t inRootDevice, bool inForced, StDescriptor& outFolder)
{
	struct statx status{};
	if (::statx(inFolder, inName, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE | STATX_UID, &status) != 0)
		return errno;
	if ((status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
		return EBUSY;
	if (makedev(status.stx_dev_major, status.stx_dev_minor) != inRootDevice)
		return EBUSY;
	if (inForced)
		UnlockEntry(inFolder, inName);
	outFolder.Reset(RetryOnInterrupt([&] {
		return ::openat(inFolder, inName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	}));
	if (!outFolder.IsOpen())
		return errno;
	if (inForced)
		ClearLockFlags(outFolder.Get());
	return 0;
}

} // namespace

int32 Unlock(const char* inPath, bool inFollowLinks)
{
	std::string real;
	if (inFollowLinks) {
		if (const int32 error = RealPath(inPath, true, real); error != 0)
			return error;
		inPath = real.c_str();
	}
	StParent parent(inPath);
	if (parent.Error() != 0)
		return parent.Error();
	struct stat status{};
	if (::fstatat(parent.Folder(), parent.Name(), &status, AT_SYMLINK_NOFOLLOW) != 0)
		return errno;
	UnlockEntry(parent.Folder(), parent.Name());
	return 0;
}

namespace {

// RemoveContents on a folder inLevel levels below the first.
int32 RemoveContentsOf(StDescriptor& ioFolder, dev_t inRootDevice, bool inForced, size_t inLevel)
{
	std::vector<Entry> entries;
	if (const int32 error = ReadEntries(ioFolder.Get(), entries); error != 0)
		return error;
	for (const Entry& entry : entries) {
		bool isFolder = entry.fType == DT_DIR;
		if (entry.fType == DT_UNKNOWN) {
			struct stat status{};
			if (::fstatat(ioFolder.Get(), entry.fName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
				return errno;
			isFolder = S_ISDIR(status.st_mode);
		}
		if (isFolder) {
			StDescriptor sub;
			if (const int32 error = OpenSubFolder(ioFolder.Get(), entry.fName.c_str(), inRootDevice, inForced, sub);
				error != 0)
				return error;
			// Deep down, this folder is given back while the sub-folder is
			// emptied, and taken again from its "..".
			const bool release = inLevel >= kOpenLevels;
			struct stat here{};
			if (release) {
				if (::fstat(ioFolder.Get(), &here) != 0)
					return errno;
				ioFolder.Reset();
			}
			int32 error = RemoveContentsOf(sub, inRootDevice, inForced, inLevel + 1);
			if (release) {
				ioFolder.Reset(OpenParentOf(sub.Get(), here));
				if (!ioFolder.IsOpen() && error == 0)
					error = errno;
			}
			if (error != 0)
				return error;
		}
		if (const int32 error = RemoveEntry(ioFolder.Get(), entry.fName.c_str(), isFolder, inForced); error != 0)
			return error;
	}
	return 0;
}

} // namespace

int32 RemoveContents(int inFolder, dev_t inRootDevice, bool inForced)
{
	StDescriptor folder(::fcntl(inFolder, F_DUPFD_CLOEXEC, 0));
	if (!folder.IsOpen())
		return errno;
	return RemoveContentsOf(folder, inRootDevice, inForced, 0);
}

namespace {

// The parent of a forced removal, opened up for the walk and given back its
// mode and lock flags afterwards, whatever the walk gave.
class StOpenedParent {
public:
	explicit StOpenedParent(const StParent& inParent) : fParent(inParent)
	{
		struct stat status{};
		if (::fstat(inParent.Folder(), &status) != 0)
			return;
		// Root needs no mode bits; another user cannot change them.
		if (::geteuid() != 0 && status.st_uid == ::geteuid() && (status.st_mode & 0700) != 0700) {
			if (::chmod(ProcPath().c_str(), (status.st_mode & 07777) | 0700) == 0) {
				fMode = status.st_mode & 07777;
				fModeChanged = true;
			}
		}
		StDescriptor folder(RetryOnInterrupt([&] { return ::open(ProcPath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
		int flags = 0;
		if (folder.IsOpen() && ::ioctl(folder.Get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & kLockFlags) != 0) {
			int cleared = flags & ~kLockFlags;
			if (::ioctl(folder.Get(), FS_IOC_SETFLAGS, &cleared) == 0) {
				fFlags = flags;
				fFlagsChanged = true;
			}
		}
	}

	// The first failure of putting things back, or 0.
	int32 Restore()
	{
		int32 error = 0;
		if (fModeChanged && ::chmod(ProcPath().c_str(), fMode) != 0)
			error = errno;
		if (fFlagsChanged) {
			StDescriptor folder(RetryOnInterrupt([&] { return ::open(ProcPath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
			if (!folder.IsOpen() || ::ioctl(folder.Get(), FS_IOC_SETFLAGS, &fFlags) != 0) {
				if (error == 0)
					error = errno;
			}
		}
		fModeChanged = fFlagsChanged = false;
		return error;
	}

private:
	// The folder through its descriptor: reached without searching the
	// folder's own path, which may be what is not allowed.
	std::string ProcPath() const { return "/proc/self/fd/" + std::to_string(fParent.Folder()); }

	const StParent& fParent;
	mode_t fMode = 0;
	int fFlags = 0;
	bool fModeChanged = false;
	bool fFlagsChanged = false;
};

} // namespace

int32 RemoveTree(const char* inPath, bool inForced, int32* outRestoreError)
{
	if (outRestoreError != nullptr)
		*outRestoreError = 0;
	StParent parent(inPath);
	if (parent.Error() != 0)
		return parent.Error();
	struct stat status{};
	if (::fstatat(parent.Folder(), parent.Name(), &status, AT_SYMLINK_NOFOLLOW) != 0)
		return errno;
	if (S_ISLNK(status.st_mode))
		return ::unlinkat(parent.Folder(), parent.Name(), 0) == 0 ? 0 : errno; // the link, never what it leads to
	if (!S_ISDIR(status.st_mode))
		return ENOTDIR;

	if (!inForced) {
		StDescriptor folder(RetryOnInterrupt([&] {
			return ::openat(parent.Folder(), parent.Name(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		}));
		if (!folder.IsOpen())
			return errno;
		if (const int32 error = RemoveContents(folder.Get(), status.st_dev, false); error != 0)
			return error;
		return RemoveEntry(parent.Folder(), parent.Name(), true, false);
	}

	StOpenedParent opened(parent);
	int32 error = 0;
	{
		StDescriptor folder;
		UnlockEntry(parent.Folder(), parent.Name());
		folder.Reset(RetryOnInterrupt([&] {
			return ::openat(parent.Folder(), parent.Name(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		}));
		if (!folder.IsOpen()) {
			error = errno;
		} else {
			ClearLockFlags(folder.Get());
			error = RemoveContents(folder.Get(), status.st_dev, true);
		}
	}
	if (error == 0)
		error = RemoveEntry(parent.Folder(), parent.Name(), true, true);
	const int32 restoreError = opened.Restore();
	if (outRestoreError != nullptr)
		*outRestoreError = restoreError;
	return error;
}

// ---- Copy of a folder ----------------------------------------------------

namespace {

// The folders on the path from the copied root to where the walk is: a
// folder met again (through a bind mount) is not entered a second time.
using FolderPath = std::vector<std::pair<dev_t, ino_t>>;

bool IsOnPath(const FolderPath& inPath, const struct stat& inStat)
{
	for (const auto& [device, inode] : inPath) {
		if (device == inStat.st_dev && inode == inStat.st_ino)
			return true;
	}
	return false;
}

// What one tree copy carries from folder to folder.
struct TreeCopy {
	uint32 fFlags = 0;
	FolderPath fPath;
	int fRoot = -1;					// the copy's own top folder
	std::string fRelative;			// where the walk is, from fRoot ("" or "a/b/")
	// Files of several names: the first copy of each, from fRoot, so that
	// the others become links to it again; and those an earlier copy of the
	// same call made (full paths).
	CopiedLinks fLinked;
	const CopiedLinks* fEarlier = nullptr;
};

// EINVAL when the folder inFolder is the source folder or lies inside it,
// checked upwards from inFolder through "..", whatever the path's length.
int32 CheckOutsideOf(int inFolder, const struct stat& inSource)
{
	struct stat root{};
	if (::stat("/", &root) != 0)
		return errno;
	StDescriptor current(RetryOnInterrupt([&] { return ::openat(inFolder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
	if (!current.IsOpen())
		return errno;
	for (;;) {
		struct stat here{};
		if (::fstat(current.Get(), &here) != 0)
			return errno;
		if (IsSameEntry(here, inSource))
			return EINVAL;
		if (IsSameEntry(here, root))
			return 0;
		StDescriptor up(RetryOnInterrupt([&] { return ::openat(current.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
		if (!up.IsOpen())
			return errno;
		struct stat above{};
		if (::fstat(up.Get(), &above) != 0)
			return errno;
		if (IsSameEntry(above, here))
			return 0; // the top of this process's tree
		current = std::move(up);
	}
}

// A file already copied under another name becomes a link to that copy;
// false when it was not, or the link cannot be made (it is then copied).
bool LinkToCopied(const TreeCopy& inCopy, const struct stat& inStat, int inTargetFolder, const char* inTargetName)
{
	if (inStat.st_nlink < 2 || !S_ISREG(inStat.st_mode))
		return false;
	const std::pair<dev_t, ino_t> identity{inStat.st_dev, inStat.st_ino};
	if (const auto found = inCopy.fLinked.find(identity); found != inCopy.fLinked.end())
		return ::linkat(inCopy.fRoot, found->second.c_str(), inTargetFolder, inTargetName, 0) == 0;
	if (inCopy.fEarlier == nullptr)
		return false;
	const auto found = inCopy.fEarlier->find(identity);
	return found != inCopy.fEarlier->end() &&
		::linkat(AT_FDCWD, found->second.c_str(), inTargetFolder, inTargetName, 0) == 0;
}

int32 CopyFolder(StDescriptor& ioFrom, const struct stat& inFromStat, StDescriptor& ioTo, TreeCopy& ioCopy);

// Mode and times last: filling the folder changed its times, and a
// read-only mode would have stopped the filling.
int32 FinishFolder(int inTo, const struct stat& inFromStat)
{
	if (::fchmod(inTo, inFromStat.st_mode & 07777) != 0)
		return errno;
	const timespec times[2] = {inFromStat.st_atim, inFromStat.st_mtim};
	if (::futimens(inTo, times) != 0)
		return errno;
	return 0;
}

// Copies one entry of the folder ioFrom (inFromStat) into ioTo.
int32 CopyFolderEntry(StDescriptor& ioFrom, const struct stat& inFromStat, StDescriptor& ioTo, const char* inName,
	const struct stat& inStat, TreeCopy& ioCopy)
{
	if (S_ISDIR(inStat.st_mode)) {
		if (IsOnPath(ioCopy.fPath, inStat))
			return 0;
		StDescriptor sub(RetryOnInterrupt([&] {
			return ::openat(ioFrom.Get(), inName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		}));
		if (!sub.IsOpen())
			return errno;
		// Owner-only until it is filled: nobody else sees a half-made folder.
		if (::mkdirat(ioTo.Get(), inName, 0700) != 0)
			return errno;
		StDescriptor to(RetryOnInterrupt([&] {
			return ::openat(ioTo.Get(), inName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		}));
		if (!to.IsOpen())
			return errno;
		// Deep down, this level's two folders are given back while the
		// sub-folder is copied, and taken again from its "..".
		const bool release = ioCopy.fPath.size() > kOpenLevels;
		struct stat toStat{};
		if (release) {
			if (::fstat(ioTo.Get(), &toStat) != 0)
				return errno;
			ioFrom.Reset();
			ioTo.Reset();
		}
		ioCopy.fPath.emplace_back(inStat.st_dev, inStat.st_ino);
		const size_t relative = ioCopy.fRelative.size();
		ioCopy.fRelative.append(inName).push_back('/');
		int32 error = CopyFolder(sub, inStat, to, ioCopy);
		ioCopy.fRelative.resize(relative);
		ioCopy.fPath.pop_back();
		if (release) {
			ioFrom.Reset(OpenParentOf(sub.Get(), inFromStat));
			if (!ioFrom.IsOpen() && error == 0)
				error = errno;
			ioTo.Reset(OpenParentOf(to.Get(), toStat));
			if (!ioTo.IsOpen() && error == 0)
				error = errno;
		}
		if (error == 0)
			error = FinishFolder(to.Get(), inStat);
		return error;
	}
	int32 error = 0;
	if (!LinkToCopied(ioCopy, inStat, ioTo.Get(), inName)) {
		error = CopyEntry(ioFrom.Get(), inName, inStat, ioTo.Get(), inName);
		if (error == 0 && S_ISREG(inStat.st_mode) && inStat.st_nlink > 1)
			ioCopy.fLinked.emplace(std::make_pair(inStat.st_dev, inStat.st_ino), ioCopy.fRelative + inName);
	}
	if (const EntryCopiedHook hook = sEntryCopied.load(); error == 0 && hook != nullptr)
		hook();
	return error;
}

// Fills the open, empty folder ioTo with what ioFrom holds, then gives it
// ioFrom's owner and attributes (its mode and times are the caller's to
// give, once it needs to go through it no more).
int32 CopyFolder(StDescriptor& ioFrom, const struct stat& inFromStat, StDescriptor& ioTo, TreeCopy& ioCopy)
{
	std::vector<Entry> entries;
	if (const int32 error = ReadEntries(ioFrom.Get(), entries); error != 0)
		return error;
	for (const Entry& entry : entries) {
		const char* name = entry.fName.c_str();
		if ((ioCopy.fFlags & kCopyWithoutHidden) != 0 && name[0] == '.')
			continue;
		struct stat status{};
		if (::fstatat(ioFrom.Get(), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
			return errno;
		if (const int32 error = CopyFolderEntry(ioFrom, inFromStat, ioTo, name, status, ioCopy); error != 0)
			return error;
	}
	return CopyOwnerAndAttributes(ioFrom.Get(), ioTo.Get(), inFromStat);
}

} // namespace

int32 FillFolder(int inSource, int inTarget, uint32 inFlags, const CopiedLinks* inEarlier, CopiedLinks* outLinks)
{
	struct stat sourceStat{};
	if (::fstat(inSource, &sourceStat) != 0)
		return errno;
	if (!S_ISDIR(sourceStat.st_mode))
		return ENOTDIR;
	// A copy into itself would never end.
	if (const int32 error = CheckOutsideOf(inTarget, sourceStat); error != 0)
		return error;
	StDescriptor from(RetryOnInterrupt([&] { return ::openat(inSource, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
	if (!from.IsOpen())
		return errno;
	StDescriptor to(::fcntl(inTarget, F_DUPFD_CLOEXEC, 0));
	if (!to.IsOpen())
		return errno;
	TreeCopy copy;
	copy.fFlags = inFlags;
	copy.fRoot = inTarget;
	copy.fEarlier = inEarlier;
	copy.fPath.emplace_back(sourceStat.st_dev, sourceStat.st_ino);
	int32 error = CopyFolder(from, sourceStat, to, copy);
	if (error == 0)
		error = FinishFolder(to.Get(), sourceStat);
	if (error == 0 && outLinks != nullptr)
		*outLinks = std::move(copy.fLinked);
	return error;
}

int32 EmptyFolder(int inFolder)
{
	struct stat status{};
	if (::fstat(inFolder, &status) != 0)
		return errno;
	const uid_t user = ::geteuid();
	if ((status.st_mode & 0700) != 0700 && (user == 0 || user == status.st_uid) &&
		::fchmod(inFolder, (status.st_mode & 07777) | 0700) != 0)
		return errno;
	return RemoveContents(inFolder, status.st_dev, true);
}

bool IsResourceError(int32 inError)
{
	return inError == ENOSPC || inError == EDQUOT || inError == EFBIG || inError == EIO || inError == EROFS;
}

int32 CopyTree(const char* inSource, const char* inTarget, uint32 inFlags)
{
	StParent source(inSource);
	if (source.Error() != 0)
		return source.Error();
	StParent target(inTarget);
	if (target.Error() != 0)
		return target.Error();
	struct stat sourceStat{};
	if (::fstatat(source.Folder(), source.Name(), &sourceStat, AT_SYMLINK_NOFOLLOW) != 0)
		return errno;
	if (!S_ISDIR(sourceStat.st_mode))
		return CopyFile(inSource, inTarget, false);
	struct stat targetStat{};
	if (::fstatat(target.Folder(), target.Name(), &targetStat, AT_SYMLINK_NOFOLLOW) == 0)
		return IsSameEntry(targetStat, sourceStat) ? EINVAL : EEXIST;
	if (errno != ENOENT)
		return errno;
	// Refused before anything is made: a copy into itself would never end.
	if (const int32 error = CheckOutsideOf(target.Folder(), sourceStat); error != 0)
		return error;

	StDescriptor from(RetryOnInterrupt([&] {
		return ::openat(source.Folder(), source.Name(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	}));
	if (!from.IsOpen())
		return errno;
	RemoveStaleTemporaries(target.Folder());
	// Built under a temporary name, held locked, and renamed into place
	// whole.
	std::string temporary;
	StDescriptor copy;
	if (const int32 error = MakeTemporaryFolder(target.Folder(), temporary, copy); error != 0)
		return error;
	int32 error = FillFolder(from.Get(), copy.Get(), inFlags, nullptr, nullptr);
	if (error == 0)
		error = RenameExclusiveAt(target.Folder(), temporary.c_str(), target.Folder(), target.Name());
	if (error != 0)
		RemoveTemporaryAt(target.Folder(), temporary.c_str(), copy.Get());
	return error;
}

bool IsExchangeUnsupported(int32 inError)
{
	return inError == EINVAL || inError == ENOSYS || inError == EOPNOTSUPP;
}

int32 ExchangeEntries(const char* inFirst, const char* inSecond)
{
	StParent first(inFirst);
	if (first.Error() != 0)
		return first.Error();
	StParent second(inSecond);
	if (second.Error() != 0)
		return second.Error();
	return sExchange.load()(first.Folder(), first.Name(), second.Folder(), second.Name()) == 0 ? 0 : errno;
}

void SetExchangeFunctionForTests(ExchangeFunction inFunction)
{
	sExchange.store(inFunction != nullptr ? inFunction : &ExchangeAt);
}

void SetEntryCopiedHookForTests(EntryCopiedHook inHook)
{
	sEntryCopied.store(inHook);
}

namespace {

// What stands at a target about to be replaced, opened (and locked where it
// can be) so that once set aside under a temporary name it is removed
// through this descriptor, and no sweep takes it meanwhile for a killed
// copy's.
StDescriptor OpenReplaced(int inFolder, const char* inName)
{
	struct stat status{};
	if (::fstatat(inFolder, inName, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
		(!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)))
		return StDescriptor();
	StDescriptor old(RetryOnInterrupt([&] {
		return ::openat(inFolder, inName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	}));
	if (old.IsOpen())
		RetryOnInterrupt([&] { return ::flock(old.Get(), LOCK_EX | LOCK_NB); });
	return old;
}

// Removes the old entry set aside under inName.
void RemoveReplaced(int inFolder, const char* inName, const StDescriptor& inOld)
{
	if (inOld.IsOpen()) {
		RemoveTemporaryAt(inFolder, inName, inOld.Get());
		return;
	}
	struct stat status{};
	if (::fstatat(inFolder, inName, &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(status.st_mode) &&
		!S_ISREG(status.st_mode))
		::unlinkat(inFolder, inName, 0); // a link or the like: no lock to hold
	else
		RemoveUnheldTemporary(inFolder, inName);
}

} // namespace

int32 ReplaceWithAt(int inNewFolder, const char* inNewName, int inTargetFolder, const char* inTargetName)
{
	StDescriptor old = OpenReplaced(inTargetFolder, inTargetName);
	// One step where the file system can: the two names trade places, and
	// there is never a moment without the target.
	if (sExchange.load()(inNewFolder, inNewName, inTargetFolder, inTargetName) == 0) {
		RemoveReplaced(inNewFolder, inNewName, old);
		return 0;
	}
	if (const int32 error = errno; !IsExchangeUnsupported(error))
		return error;
	// Two renames otherwise: the old one aside, then the new one in; when
	// the second fails the old one comes back. Between the two the old one is
	// the target's only copy, so it waits under a name no sweep takes, and
	// becomes a temporary (held by this descriptor while it is removed) only
	// once the new one is in.
	const std::string aside = TemporaryName(kSetAsidePrefix);
	if (::renameat(inTargetFolder, inTargetName, inTargetFolder, aside.c_str()) != 0)
		return errno;
	if (const int32 placed = RenameExclusiveAt(inNewFolder, inNewName, inTargetFolder, inTargetName); placed != 0) {
		::renameat(inTargetFolder, aside.c_str(), inTargetFolder, inTargetName);
		return placed;
	}
	const std::string temporary = TemporaryName();
	const bool renamed = RenameExclusiveAt(inTargetFolder, aside.c_str(), inTargetFolder, temporary.c_str()) == 0;
	RemoveReplaced(inTargetFolder, renamed ? temporary.c_str() : aside.c_str(), old);
	return 0;
}

int32 ReplaceWith(const char* inNew, const char* inTarget)
{
	StParent replacement(inNew);
	if (replacement.Error() != 0)
		return replacement.Error();
	StParent target(inTarget);
	if (target.Error() != 0)
		return target.Error();
	return ReplaceWithAt(replacement.Folder(), replacement.Name(), target.Folder(), target.Name());
}

} // namespace qirn::PosixFileOps
