#pragma once

// What the sources of the POSIX file layer share: descriptors closed at the
// end of a scope, paths of any length reached through directory
// descriptors, temporary names, and the copy of one entry. Internal: not
// installed.

#include "core/VKernelTypes.h"

#include <cerrno>
#include <map>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace qirn::PosixFileOps {

// Calls a system function again for as long as a signal interrupts it.
template <typename F>
auto RetryOnInterrupt(F&& inCall) -> decltype(inCall())
{
	decltype(inCall()) result;
	do {
		result = inCall();
	} while (result == -1 && errno == EINTR);
	return result;
}

// A descriptor, closed when the scope ends.
class StDescriptor {
public:
	StDescriptor() = default;
	explicit StDescriptor(int inDescriptor) : fDescriptor(inDescriptor) {}
	~StDescriptor() { Reset(); }
	StDescriptor(StDescriptor&& ioOther) noexcept : fDescriptor(std::exchange(ioOther.fDescriptor, -1)) {}
	StDescriptor& operator=(StDescriptor&& ioOther) noexcept
	{
		if (this != &ioOther)
			Reset(std::exchange(ioOther.fDescriptor, -1));
		return *this;
	}
	StDescriptor(const StDescriptor&) = delete;
	StDescriptor& operator=(const StDescriptor&) = delete;

	int Get() const { return fDescriptor; }
	bool IsOpen() const { return fDescriptor >= 0; }
	int Release() { return std::exchange(fDescriptor, -1); }
	void Reset(int inDescriptor = -1);

private:
	int fDescriptor = -1;
};

// A path's folder, open (O_PATH), and its last component: every operation
// works on the pair, so that a path longer than PATH_MAX is reached one
// piece at a time and the last component is never resolved by accident.
// Final '/' are dropped ("link/" names the link). A path whose last
// component is "." or ".." names no entry of its folder: EINVAL.
class StParent {
public:
	explicit StParent(const char* inPath);

	int32 Error() const { return fError; }
	int Folder() const { return fFolder.Get(); }
	const char* Name() const { return fName.c_str(); }
	// The folder's own path as given ("." for a bare name).
	const std::string& FolderPath() const { return fFolderPath; }

private:
	int32 fError = 0;
	StDescriptor fFolder;
	std::string fFolderPath;
	std::string fName;
};

// Opens a folder of any path length, following links on the way as the
// system would, with the flags given (O_DIRECTORY and O_CLOEXEC added).
// Answers the descriptor or -1 with errno set.
int OpenFolder(const char* inPath, int inFlags);

// A name for a temporary entry beside a target: hidden, short enough for any
// folder, random so that concurrent copies never meet.
std::string TemporaryName(const char* inPrefix = ".qrn_");

// The prefix of what a replacement sets aside while the file system cannot
// exchange: no sweep takes it, since until the new entry is in place it is
// the target's only copy.
inline constexpr const char* kSetAsidePrefix = ".qro_";

// Whether a flock failure says the file system keeps no locks at all (an
// NFS mount whose lock service is down, say): there work goes on unlocked,
// as no sweep can take what it cannot lock either.
inline bool IsLockUnavailable(int32 inError)
{
	return inError == ENOLCK || inError == EOPNOTSUPP || inError == ENOSYS;
}

// Takes an open entry's exclusive lock without waiting: 0 when taken or when
// its file system keeps no locks, EACCES when another descriptor holds it.
int32 LockExclusive(int inEntry);

// Copies the bytes of one open file to another, with copy_file_range while
// the system can and read and write otherwise; a short write is an error
// (ENOSPC when the system gave none).
int32 CopyBytes(int inFrom, int inTo);

// Gives an open copy what else its source has: for root its owner, then its
// extended attributes ("user." ones, and for root "security." and
// "trusted." ones: an executable keeps its file capabilities). Attributes
// the target's file system refuses are left out.
int32 CopyOwnerAndAttributes(int inFrom, int inTo, const struct stat& inStat);

// Copies the regular file inSourceName of inSourceFolder, which must still
// be the one inStat describes (EAGAIN otherwise), into the open file inTo:
// its bytes (its holes kept), owner (for root), extended attributes, mode
// and times.
int32 CopyFileInto(int inSourceFolder, const char* inSourceName, const struct stat& inStat, int inTo);

// Makes inName in inTargetFolder (which must not exist) a copy of the entry
// inSourceName of inSourceFolder described by inStat, folders excepted: a
// file with its bytes (its holes kept), owner (for root) and extended
// attributes, a link with its text, anything else with mknod; then its mode
// and times. A failure may leave a partial entry, which the caller
// removes.
int32 CopyEntry(int inSourceFolder, const char* inSourceName, const struct stat& inStat, int inTargetFolder,
	const char* inTargetName);

// Temporaries beside a target (".qrn_" names) are made locked (flock on
// their own descriptor) and held so until they take the target's place or
// are removed: a sweep of the folder (RemoveStaleTemporaries) takes only
// those whose lock it can take, never a live copy's, however old it looks.
// A folder is made 0700, a file with inMode, open for writing.
int32 MakeTemporaryFolder(int inFolder, std::string& outName, StDescriptor& outFolder);
int32 MakeTemporaryFile(int inFolder, mode_t inMode, std::string& outName, StDescriptor& outFile);

// Removes the temporary inName of inFolder (a folder with all it holds)
// through inEntry, open on it, when the name still leads there.
void RemoveTemporaryAt(int inFolder, const char* inName, int inEntry);

// Removes the temporary inName of inFolder when no one holds its lock,
// taking the lock first and checking after it that the name still leads to
// what was locked; answers whether it went.
bool RemoveUnheldTemporary(int inFolder, const char* inName);

// Sweeps the folder a file copy or a content write is about to write into,
// now and then rather than at each write: the first time this process
// writes there, then once its last sweep is a second past, and a hundred
// times what that sweep took (a write costs the same in a folder of any
// size). Not while a scope of this thread has it swept (StSweptFolder).
void SweepBeforeWrite(int inFolder);

// Sweeps a folder's dead temporaries once (RemoveStaleTemporaries); until
// the object ends, file copies on this thread into that folder leave their
// own sweep out: a folder filled file by file is then listed once, not once
// per file.
class StSweptFolder {
public:
	explicit StSweptFolder(int inFolder);
	~StSweptFolder();
	StSweptFolder(const StSweptFolder&) = delete;
	StSweptFolder& operator=(const StSweptFolder&) = delete;

	// Whether a scope of this thread swept inFolder.
	static bool Covers(int inFolder);

private:
	struct stat fFolder{};
	bool fActive = false;
	const StSweptFolder* fPrevious = nullptr;
};

// Files of several names met by one copy, by the source's device and inode:
// where the first of each was copied, so that the others become links to
// that copy again.
using CopiedLinks = std::map<std::pair<dev_t, ino_t>, std::string>;

// Fills the open, empty folder inTarget with a copy of what the open folder
// inSource holds (as CopyTree copies), then gives it inSource's owner,
// attributes, mode and times. A file of several names that inEarlier knows
// (full paths) becomes a link to that copy; outLinks receives those this
// copy made, from inTarget. A failure may leave inTarget partly filled.
int32 FillFolder(int inSource, int inTarget, uint32 inFlags, const CopiedLinks* inEarlier, CopiedLinks* outLinks);

// Removes what an open folder holds, whatever the modes (its own opened up
// first for root or its owner).
int32 EmptyFolder(int inFolder);

// ReplaceWith, on folder descriptors and names.
int32 ReplaceWithAt(int inNewFolder, const char* inNewName, int inTargetFolder, const char* inTargetName);

// A deep walk holds the folders of this many levels open at most: below
// them, each level gives its parent's back while it is walked and takes it
// again from its own ".." when it ends, so that a tree of any depth fits in
// the descriptors a process may hold (1,024 by default).
inline constexpr size_t kOpenLevels = 64;

// The folder above the open folder inFolder, opened from its "..", when it
// is still the one inExpected describes (ESTALE otherwise); -1 with errno
// set when not.
int OpenParentOf(int inFolder, const struct stat& inExpected);

// Same file, by device and inode.
inline bool IsSameEntry(const struct stat& inA, const struct stat& inB)
{
	return inA.st_dev == inB.st_dev && inA.st_ino == inB.st_ino;
}

// Removes what inFolder holds (the walk of RemoveTree). inRootDevice is the
// tree's device: nothing mounted below is entered.
int32 RemoveContents(int inFolder, dev_t inRootDevice, bool inForced);

// The exclusive rename on descriptors, with the placeholder fallback.
int32 RenameExclusiveAt(int inSourceFolder, const char* inSourceName, int inTargetFolder, const char* inTargetName);

} // namespace qirn::PosixFileOps
