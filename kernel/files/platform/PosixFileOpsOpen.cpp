#include "files/platform/PosixFileOps.h"
#include "files/platform/PosixFileOpsAt.h"

#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qirn::PosixFileOps {

int32 Open(const char* inPath, EAccess inAccess, uint32 inOptions, int& outDescriptor, bool* outReadOnly)
{
	outDescriptor = -1;
	if (outReadOnly != nullptr)
		*outReadOnly = inAccess == EAccess::kRead;
	if ((inOptions & kOpenResourceFork) != 0)
		return ENOTSUP;
	if (inAccess == EAccess::kReadWriteElseRead) {
		if (Open(inPath, EAccess::kReadWriteExclusive, inOptions, outDescriptor) == 0) {
			if (outReadOnly != nullptr)
				*outReadOnly = false;
			return 0;
		}
		if (outReadOnly != nullptr)
			*outReadOnly = true;
		return Open(inPath, EAccess::kRead, inOptions, outDescriptor);
	}

	StParent parent(inPath);
	if (parent.Error() != 0)
		return parent.Error();
	const bool writing = inAccess != EAccess::kRead;
	// Never O_TRUNC: the file is emptied only once this descriptor holds its
	// lock, so a truncating open cannot empty a file locked elsewhere.
	int flags = (writing ? O_RDWR : O_RDONLY) | O_NOCTTY | O_CLOEXEC;
	if ((inOptions & kOpenFollowLink) == 0)
		flags |= O_NOFOLLOW;
	if ((inOptions & kOpenCreate) != 0)
		flags |= O_CREAT;
	// Never waiting for a FIFO's writer: what is not a file is refused.
	const bool regularOnly = (inOptions & kOpenRegularOnly) != 0;
	if (regularOnly)
		flags |= O_NONBLOCK;
	StDescriptor file(RetryOnInterrupt([&] { return ::openat(parent.Folder(), parent.Name(), flags, 0644); }));
	if (!file.IsOpen())
		return errno;
	if (regularOnly) {
		struct stat status{};
		if (::fstat(file.Get(), &status) != 0)
			return errno;
		if (!S_ISREG(status.st_mode))
			return S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
		const int statusFlags = ::fcntl(file.Get(), F_GETFL);
		if (statusFlags < 0 || ::fcntl(file.Get(), F_SETFL, statusFlags & ~O_NONBLOCK) != 0)
			return errno;
	}
	if (writing) {
		const int lock = (inAccess == EAccess::kReadWriteExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
		if (RetryOnInterrupt([&] { return ::flock(file.Get(), lock); }) != 0)
			return errno == EWOULDBLOCK ? EACCES : errno;
		if ((inOptions & kOpenTruncate) != 0 && RetryOnInterrupt([&] { return ::ftruncate(file.Get(), 0); }) != 0)
			return errno;
	}
	if ((inOptions & kOpenReadAhead) != 0)
		::posix_fadvise(file.Get(), 0, 0, POSIX_FADV_SEQUENTIAL); // advice only: its failure changes nothing
	outDescriptor = file.Release();
	return 0;
}

namespace {

// The path a final link leads to (links to links followed), whatever the
// path's length; the path itself when it is no link.
int32 FollowFinalLinks(const char* inPath, std::string& outPath)
{
	outPath = inPath;
	for (int hops = 0; hops < 40; ++hops) {
		StParent parent(outPath.c_str());
		if (parent.Error() != 0)
			return parent.Error();
		struct stat status{};
		if (::fstatat(parent.Folder(), parent.Name(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(status.st_mode))
			return 0;
		std::string text(static_cast<size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
		const ssize_t length = ::readlinkat(parent.Folder(), parent.Name(), text.data(), text.size());
		if (length < 0)
			return errno;
		text.resize(static_cast<size_t>(length));
		outPath = text.starts_with('/') ? text : parent.FolderPath() + "/" + text;
	}
	return ELOOP;
}

} // namespace

namespace {

int32 WriteAllAt(int inFile, const void* inData, size_t inSize)
{
	const char* bytes = static_cast<const char*>(inData);
	for (size_t done = 0; done < inSize;) {
		const ssize_t put = RetryOnInterrupt([&] {
			return ::pwrite(inFile, bytes + done, inSize - done, static_cast<off_t>(done));
		});
		if (put < 0)
			return errno;
		if (put == 0)
			return ENOSPC;
		done += static_cast<size_t>(put);
	}
	return 0;
}

// Whether the new content may be written beside the file and renamed over
// it: only when that changes nothing but the bytes. A rename needs a folder
// this process may write, would split a file of several names, cannot
// replace a mount point (a bind-mounted file), and would give a file of
// another user's to this one. (Its access ACL and group are looked at once
// it is open, and once the new file is made.)
bool MayReplaceByRename(int inFolder, const char* inName, const struct stat& inStat)
{
	if (inStat.st_nlink != 1)
		return false;
	const uid_t user = ::geteuid();
	if (user != 0 && inStat.st_uid != user)
		return false;
	if (::faccessat(inFolder, ".", W_OK | X_OK, AT_EACCESS) != 0)
		return false;
	struct statx status{};
	if (::statx(inFolder, inName, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &status) != 0)
		return false;
	return (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 ||
		(status.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0;
}

constexpr const char* kAccessACL = "system.posix_acl_access";

// Whether an open file has an access ACL; when that cannot be told, it is
// taken to have one.
bool HasAccessACL(int inFile)
{
	if (::fgetxattr(inFile, kAccessACL, nullptr, 0) >= 0)
		return true;
	return errno != ENODATA && errno != ENOTSUP;
}

// Gives a new file, just made beside an existing one it is to replace, the
// access a new file does not get as a matter of course: the existing one's
// group (root gives it with the owner, later), and no ACL taken from the
// folder's default one where the existing file has none. False when this
// user may not give that group.
bool TakeAccessOf(int inNew, const struct stat& inExisting)
{
	struct stat made{};
	if (::fstat(inNew, &made) != 0)
		return false;
	if (made.st_gid != inExisting.st_gid && ::geteuid() != 0 &&
		::fchown(inNew, static_cast<uid_t>(-1), inExisting.st_gid) != 0)
		return false;
	return ::fremovexattr(inNew, kAccessACL) == 0 || errno == ENODATA || errno == ENOTSUP;
}

// The bytes fit, as far as the system can tell before any is written: the
// size limit (whose crossing would also raise SIGXFSZ), then the blocks,
// reserved without changing the file's size.
int32 ReserveSize(int inFile, size_t inSize)
{
	if (inSize == 0)
		return 0;
	rlimit limit{};
	if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && inSize > limit.rlim_cur)
		return EFBIG;
	if (RetryOnInterrupt([&] { return ::fallocate(inFile, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(inSize)); }) == 0)
		return 0;
	// A file system that cannot reserve is written without.
	return errno == EOPNOTSUPP || errno == ENOSYS ? 0 : errno;
}

// Writes the new content over the old in the file itself (same inode,
// links, owner and mount): the size first reserved, so that a full disk or
// the size limit is told before a byte changes.
int32 ReplaceInPlace(int inFolder, const char* inName, const struct stat& inStat, const void* inData, size_t inSize)
{
	StDescriptor file(RetryOnInterrupt([&] {
		return ::openat(inFolder, inName, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	}));
	if (!file.IsOpen())
		return errno;
	struct stat opened{};
	if (::fstat(file.Get(), &opened) != 0)
		return errno;
	if (!S_ISREG(opened.st_mode) || !IsSameEntry(opened, inStat))
		return EAGAIN; // replaced since it was looked at
	if (const int32 error = LockExclusive(file.Get()); error != 0)
		return error;
	if (const int32 error = ReserveSize(file.Get(), inSize); error != 0)
		return error;
	if (const int32 error = WriteAllAt(file.Get(), inData, inSize); error != 0)
		return error;
	if (RetryOnInterrupt([&] { return ::ftruncate(file.Get(), static_cast<off_t>(inSize)); }) != 0)
		return errno;
	if (::fsync(file.Get()) != 0)
		return errno;
	if (::close(file.Release()) != 0 && errno != EINTR)
		return errno;
	return 0;
}

} // namespace

int32 ReplaceContent(const char* inPath, const void* inData, size_t inSize)
{
	// The file the path leads to, through a final link: the link stays.
	std::string real;
	if (const int32 error = FollowFinalLinks(inPath, real); error != 0)
		return error;
	StParent parent(real.c_str());
	if (parent.Error() != 0)
		return parent.Error();
	struct stat existing{};
	StDescriptor old;
	if (::fstatat(parent.Folder(), parent.Name(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
		if (S_ISDIR(existing.st_mode))
			return EISDIR;
		if (!S_ISREG(existing.st_mode))
			return EINVAL;
		// Replacing needs the right to write the file, not only its folder.
		if (::faccessat(parent.Folder(), parent.Name(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
			return errno;
		if (!MayReplaceByRename(parent.Folder(), parent.Name(), existing))
			return ReplaceInPlace(parent.Folder(), parent.Name(), existing, inData, inSize);
		// Held while the new content takes its place: a file another
		// descriptor has locked is not replaced, as it would not be written.
		old.Reset(RetryOnInterrupt([&] {
			return ::openat(parent.Folder(), parent.Name(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
		}));
		if (!old.IsOpen())
			return errno;
		// Who else may read it lives in its inode: a new file would not be
		// shared so.
		if (HasAccessACL(old.Get())) {
			old.Reset();
			return ReplaceInPlace(parent.Folder(), parent.Name(), existing, inData, inSize);
		}
		if (const int32 error = LockExclusive(old.Get()); error != 0)
			return error;
	} else if (errno != ENOENT) {
		return errno;
	}

	// What a write killed part way left in this folder goes with the writes
	// that come after it, as with copies: its temporary would keep the room
	// it reserved for good.
	SweepBeforeWrite(parent.Folder());
	// Written whole beside the file and put on disk before it takes the
	// file's place: a full disk or a size limit leaves the old content. Held
	// locked meanwhile, so that no copy sweeping the folder takes it. Its
	// writer's alone until it has the old file's mode, so that no one opens
	// the new bytes under a looser mode than the file's and reads on (the
	// entries of a folder's default ACL are cut to the bits it is made with:
	// no one's but the owner's). A new file is made as it always was.
	std::string temporary;
	StDescriptor file;
	if (const int32 error = MakeTemporaryFile(parent.Folder(), old.IsOpen() ? 0600 : 0644, temporary, file); error != 0)
		return error;
	if (old.IsOpen() && !TakeAccessOf(file.Get(), existing)) {
		// What this user cannot give a new file (the group): the file is
		// written in itself, and keeps its own.
		RemoveTemporaryAt(parent.Folder(), temporary.c_str(), file.Get());
		old.Reset();
		return ReplaceInPlace(parent.Folder(), parent.Name(), existing, inData, inSize);
	}
	int32 error = ReserveSize(file.Get(), inSize);
	if (error == 0)
		error = WriteAllAt(file.Get(), inData, inSize);
	if (error == 0 && old.IsOpen()) {
		error = CopyOwnerAndAttributes(old.Get(), file.Get(), existing);
		if (error == 0 && ::fchmod(file.Get(), existing.st_mode & 07777) != 0)
			error = errno;
	}
	if (error == 0 && ::fsync(file.Get()) != 0)
		error = errno;
	if (error == 0 && ::renameat(parent.Folder(), temporary.c_str(), parent.Folder(), parent.Name()) != 0)
		error = errno;
	if (error != 0) {
		RemoveTemporaryAt(parent.Folder(), temporary.c_str(), file.Get());
		return error;
	}
	return 0;
}

int32 Create(const char* inPath, bool inReplace, uint32 inMode)
{
	StParent parent(inPath);
	if (parent.Error() != 0)
		return parent.Error();
	if (inReplace) {
		struct stat existing{};
		if (::fstatat(parent.Folder(), parent.Name(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
			if (S_ISDIR(existing.st_mode))
				return EISDIR;
			if (::unlinkat(parent.Folder(), parent.Name(), 0) != 0 && errno != ENOENT)
				return errno;
		} else if (errno != ENOENT) {
			return errno;
		}
	}
	StDescriptor file(RetryOnInterrupt([&] {
		return ::openat(parent.Folder(), parent.Name(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, inMode);
	}));
	if (!file.IsOpen())
		return errno;
	if (::close(file.Release()) != 0 && errno != EINTR)
		return errno;
	return 0;
}

} // namespace qirn::PosixFileOps
