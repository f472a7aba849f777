#include "files/platform/PosixFileOps.h"
#include "files/platform/PosixFileOpsAt.h"

#include <fcntl.h>
#include <string>
#include <sys/file.h>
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
		// Held while the new content takes its place: a file another
		// descriptor has locked is not replaced, as it would not be written.
		old.Reset(RetryOnInterrupt([&] {
			return ::openat(parent.Folder(), parent.Name(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
		}));
		if (!old.IsOpen())
			return errno;
		if (RetryOnInterrupt([&] { return ::flock(old.Get(), LOCK_EX | LOCK_NB); }) != 0)
			return errno == EWOULDBLOCK ? EACCES : errno;
		// Replacing needs the right to write the file, not only its folder.
		if (::faccessat(parent.Folder(), parent.Name(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
			return errno;
	} else if (errno != ENOENT) {
		return errno;
	}

	// Written whole beside the file and put on disk before it takes the
	// file's place: a full disk or a size limit leaves the old content.
	const std::string temporary = TemporaryName();
	StDescriptor file(RetryOnInterrupt([&] {
		return ::openat(parent.Folder(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
	}));
	if (!file.IsOpen())
		return errno;
	int32 error = 0;
	const char* bytes = static_cast<const char*>(inData);
	for (size_t done = 0; error == 0 && done < inSize;) {
		const ssize_t put = RetryOnInterrupt([&] { return ::write(file.Get(), bytes + done, inSize - done); });
		if (put < 0)
			error = errno;
		else if (put == 0)
			error = ENOSPC;
		else
			done += static_cast<size_t>(put);
	}
	if (error == 0 && old.IsOpen()) {
		error = CopyOwnerAndAttributes(old.Get(), file.Get(), existing);
		if (error == 0 && ::fchmod(file.Get(), existing.st_mode & 07777) != 0)
			error = errno;
	}
	if (error == 0 && ::fsync(file.Get()) != 0)
		error = errno;
	if (error == 0 && ::close(file.Release()) != 0 && errno != EINTR)
		error = errno;
	if (error == 0 && ::renameat(parent.Folder(), temporary.c_str(), parent.Folder(), parent.Name()) != 0)
		error = errno;
	if (error != 0) {
		::unlinkat(parent.Folder(), temporary.c_str(), 0);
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
