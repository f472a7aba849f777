#include "files/platform/XLinuxFSObjectIterator.h"

#include "core/VMemory.h"
#include "files/VFile.h"
#include "files/VFileSystem.h"
#include "files/VFolder.h"
#include "files/platform/PosixFileOpsAt.h"
#include "files/platform/XLinuxFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qirn {

namespace {

constexpr uint32 kYieldFolders = 2;
constexpr uint32 kYieldFiles = 4;
constexpr uint32 kYieldHidden = 8;
constexpr uint32 kResolveLinks = 16;
// As much of a listing as one call reads (as the C library's own streams).
constexpr size_t kListingBufferSize = 32 * 1024;

} // namespace

XLinuxFSObjectIterator::XLinuxFSObjectIterator(const VFolder* inFolder, uint32 inOptions)
	: fOptions(inOptions), fFileSystem(inFolder->GetFileSystem())
{
	const char* path = inFolder->GetPlatform().GetPosixPathBytes();
	const int folder = PosixFileOps::OpenFolder(path, O_RDONLY);
	if (folder < 0) {
		_KeepError(errno);
		return;
	}
	_BeginListing(folder);
	// Entries are named from the folder's real path; a folder too deep for
	// realpath keeps the path it was given, so that it is still walked.
	fFolderRealPath = XLinuxFolder::RealPath(path);
	if (fFolderRealPath.empty()) {
		fFolderRealPath = path;
		if (fFolderRealPath.empty() || fFolderRealPath.back() != '/')
			fFolderRealPath.push_back('/');
	}
	if (fFileSystem != nullptr) {
		char* root = XLinuxFile::AllocatePosixPathFromFilePath(fFileSystem->GetRoot());
		if (root != nullptr) {
			fRootRealPath = XLinuxFolder::RealPath(root);
			VMemory::DisposePtr(root);
		}
	}
}

XLinuxFSObjectIterator::XLinuxFSObjectIterator(XLinuxFSObjectIterator& ioParent, const std::string& inName,
	const std::string& inLinkTarget, uint64 inDevice, uint64 inInode, uint32 inOptions)
	: fOptions(inOptions),
	  fFileSystem(ioParent.fFileSystem),
	  fLevel(ioParent.fLevel + 1),
	  fFolderDevice(inDevice),
	  fFolderInode(inInode)
{
	// Opened and its listing begun before any path is built: the listing's
	// buffer then takes the place its parent's just gave back, and a deep
	// walk does not grow by a buffer per level.
	const int parent = ioParent.fFolder;
	const bool byPath = !inLinkTarget.empty() || parent < 0;
	int folder = byPath
		? PosixFileOps::OpenFolder(inLinkTarget.empty() ? (ioParent.fFolderRealPath + inName).c_str() : inLinkTarget.c_str(),
			  O_RDONLY)
		: PosixFileOps::RetryOnInterrupt([&] {
			  return ::openat(parent, inName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		  });
	if (folder >= 0 && byPath) {
		// A path is resolved again: it must still lead to what was listed.
		struct stat status{};
		if (::fstat(folder, &status) != 0 || status.st_dev != inDevice || status.st_ino != inInode) {
			::close(folder);
			folder = -1;
			errno = ESTALE;
		}
	}
	if (folder < 0) {
		_KeepError(errno);
	} else {
		_BeginListing(folder);
		// Deep down, the parent's folder (listed whole by now) is given back
		// for as long as this walk lasts.
		if (fLevel > PosixFileOps::kOpenLevels && !byPath && !ioParent.fListing) {
			::close(ioParent.fFolder);
			ioParent.fFolder = -1;
			fClosedParent = &ioParent;
		}
	}
	fRootRealPath = ioParent.fRootRealPath;
	if (inLinkTarget.empty()) {
		fLender = &ioParent;
		fLentLength = ioParent.fFolderRealPath.size();
		fFolderRealPath = std::move(ioParent.fFolderRealPath);
		fFolderRealPath.append(inName);
	} else {
		fFolderRealPath.assign(inLinkTarget);
	}
	if (fFolderRealPath.empty() || fFolderRealPath.back() != '/')
		fFolderRealPath.push_back('/');
}

XLinuxFSObjectIterator::~XLinuxFSObjectIterator()
{
	if (fClosedParent != nullptr && fFolder >= 0) {
		// When ".." is another folder now, the parent's next sub-folders
		// are opened by their paths, each checked.
		struct stat expected{};
		expected.st_dev = static_cast<dev_t>(fClosedParent->fFolderDevice);
		expected.st_ino = static_cast<ino_t>(fClosedParent->fFolderInode);
		fClosedParent->fFolder = PosixFileOps::OpenParentOf(fFolder, expected);
	}
	if (fFolder >= 0)
		::close(fFolder);
	if (fLender != nullptr) {
		fFolderRealPath.resize(fLentLength);
		fLender->fFolderRealPath = std::move(fFolderRealPath);
	}
}

void XLinuxFSObjectIterator::_BeginListing(int inFolder)
{
	fFolder = inFolder;
	fBuffer.reset(new char[kListingBufferSize]); // not cleared: the system fills it
	fBufferAt = fBufferEnd = 0;
	fListing = true;
}

const struct dirent64* XLinuxFSObjectIterator::_NextEntry()
{
	if (!fListing)
		return nullptr;
	if (fBufferAt >= fBufferEnd) {
		const ssize_t got = PosixFileOps::RetryOnInterrupt([&] { return ::getdents64(fFolder, fBuffer.get(), kListingBufferSize); });
		if (got <= 0) {
			if (got < 0)
				_KeepError(errno);
			fListing = false;
			fBuffer.reset();
			return nullptr;
		}
		fBufferAt = 0;
		fBufferEnd = static_cast<size_t>(got);
	}
	const auto* entry = reinterpret_cast<const struct dirent64*>(fBuffer.get() + fBufferAt);
	fBufferAt += entry->d_reclen;
	return entry;
}

bool XLinuxFSObjectIterator::GetNextPath(VFilePath& outPath, std::string& outPosixPath)
{
	for (;;) {
		const struct dirent64* entry = _NextEntry();
		if (entry == nullptr)
			return false;
		const char* name = entry->d_name;
		if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
			continue;
		const unsigned char type = entry->d_type;
		const bool others = (fOptions & kYieldOtherKinds) != 0;
		if (type != DT_UNKNOWN && type != DT_DIR && type != DT_REG && type != DT_LNK && !others)
			continue;
		const bool hidden = name[0] == '.';
		if (hidden && (fOptions & kYieldHidden) == 0)
			continue;
		// The listing's own kind first: what is not wanted is never looked at.
		if (type == DT_DIR && (fOptions & kYieldFolders) == 0)
			continue;
		if (type == DT_REG && (fOptions & kYieldFiles) == 0)
			continue;
		if (type == DT_LNK && (fOptions & (kYieldFiles | kResolveLinks)) == 0)
			continue;
		fEntryName.assign(name);

		outPosixPath.assign(fFolderRealPath).append(name);
		// What is kept is looked at: a folder listable but not searchable
		// refuses here, and that walk is not complete.
		struct stat status{};
		if (::fstatat(fFolder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
			if (errno != ENOENT)
				_KeepError(errno);
			continue;
		}
		if (S_ISLNK(status.st_mode) && (fOptions & kResolveLinks) != 0) {
			// The target by its real path, never by opening it: a FIFO would
			// block. A link leading nowhere is skipped.
			std::string real;
			if (!XLinuxFile::RealPath(outPosixPath.c_str(), true, real))
				continue;
			outPosixPath.swap(real);
			if (::lstat(outPosixPath.c_str(), &status) != 0)
				continue;
			fEntryName.clear();
		}
		const bool isFolder = S_ISDIR(status.st_mode);
		if (!isFolder && !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode) && !others)
			continue;
		if (isFolder ? (fOptions & kYieldFolders) == 0 : (fOptions & kYieldFiles) == 0)
			continue;
		if (isFolder && outPosixPath.back() != '/')
			outPosixPath.push_back('/');
		// Outside the file system's root (through a link): not given out.
		if (!fRootRealPath.empty() && outPosixPath.compare(0, fRootRealPath.size(), fRootRealPath) != 0)
			continue;
		XLinuxFile::GetFilePathFromPosixPath(outPosixPath.c_str(), isFolder, outPath);
		if (!outPath.IsValid())
			continue;
		if (fFileSystem != nullptr && fRootRealPath.empty() && !outPath.IsChildOf(fFileSystem->GetRoot()))
			continue;
		fDevice = status.st_dev;
		fInode = status.st_ino;
		return true;
	}
}

VFolder* XLinuxFolderIterator::Next()
{
	VFilePath path;
	std::string posix;
	if (!GetNextPath(path, posix))
		return nullptr;
	return new VFolder(posix.c_str(), path, GetFileSystem());
}

VFile* XLinuxFileIterator::Next()
{
	VFilePath path;
	std::string posix;
	if (!GetNextPath(path, posix))
		return nullptr;
	return new VFile(posix.c_str(), path, GetFileSystem());
}

VError XLinuxFolderIterator::GetTimeAttributes(const VFolder* inFolder, VTime* outModified, VTime* outCreated,
											   VTime* outAccessed)
{
	return inFolder->GetTimeAttributes(outModified, outCreated, outAccessed);
}

} // namespace qirn
