#pragma once
// The file operations of the bundle swap that keep the bundle's path filled
// whatever instant the process is killed at.

#include "core/VKernelTypes.h"
#include "files/VFilePath.h"

#include <string>
#include <sys/types.h>

namespace qirn {

// A POSIX path without the slashes that end it, "/" left as it is.
std::string WithoutFinalSlash(std::string inPath);

class VFolder;

// Swaps the two entries at once (renameat2 with RENAME_EXCHANGE): there is
// no instant at which either path is empty. Answers 0 or the errno of the
// failure, raising nothing.
int ExchangeEntries(const VFolder& inFirst, const VFolder& inSecond);
// Whether an errno of ExchangeEntries means that the file system cannot
// exchange at all, rather than that these two entries could not be.
bool IsExchangeUnsupported(int inErrno);
// Raises a failure of the system on the folder as a file error (of inDefault
// when the errno has no code of its own), the errno beneath it; answers the
// code.
VError ThrowFolderSystemError(const VFolder& inFolder, int inErrno, VError inDefault);
// The same for any entry's path.
VError ThrowFileSystemError(const VFilePath& inPath, int inErrno, VError inDefault);

// What an entry is on the disk, whatever path it has now. A run deletes or
// trashes by path only what it has checked to be the entry it made or moved
// itself: another run, or the user, may have put something else there.
struct EntryIdentity {
	dev_t fDevice = 0;
	ino_t fInode = 0;
	bool fKnown = false;
	// 0 where the file system keeps none.
	int64 fBirthSeconds = 0;
	uint32 fBirthNanoseconds = 0;
	bool operator==(const EntryIdentity&) const = default;
};
// The entry at the folder's path itself (a link, not what it leads to);
// unknown when there is none.
EntryIdentity GetEntryIdentity(const VFolder& inFolder);
// Whether the folder's path still holds that entry (false when unknown).
bool IsSameEntry(const VFolder& inFolder, const EntryIdentity& inIdentity);

// ExchangeEntries for a staging and the entry at inTarget, only while the
// staging's name holds the staging (inStaging): the name is in a folder
// others may write in, and may lead elsewhere by now. ESTALE when it does
// not, before the exchange (nothing moved) or after it, the path then
// holding something else: the two are then exchanged back.
int ExchangeStaged(const VFolder& inTarget, const VFolder& inStaged, const EntryIdentity& inStaging);

// Whether inInner is inOuter, or lies inside it, once every link is
// followed: the two paths may differ and the folder be one.
bool IsSameOrInsideOnDisk(const VFolder& inInner, const VFolder& inOuter);

// The folder a run makes to stage the new bundle in: made 0700 (its mode
// comes with the copy), opened, and known by its identity from then on.
class StStagingFolder {
public:
	StStagingFolder() = default;
	~StStagingFolder();
	StStagingFolder(const StStagingFolder&) = delete;
	StStagingFolder& operator=(const StStagingFolder&) = delete;

	// 0, or the errno of the failure (nothing made then).
	int Make(const VFolder& inFolder);
	bool IsMade() const { return fDescriptor >= 0; }
	const EntryIdentity& GetIdentity() const { return fIdentity; }
	const VFilePath& GetPath() const { return fFolderPath; }
	// The folder made, open whatever its name leads to now.
	int GetDescriptor() const { return fDescriptor; }
	// Everything written on the folder's file system reaches the disk
	// (syncfs): the staged bundle, and what it was copied through. 0 or the
	// errno, which reports a write-back that failed since the files were
	// written.
	int SyncFileSystem() const;
	// The whole staged tree given to that owner and group (GiveTreeOwner),
	// from the descriptor the folder was made with.
	VError GiveOwner(uid_t inOwner, gid_t inGroup) const;

private:
	int fDescriptor = -1;
	EntryIdentity fIdentity;
	VFilePath fFolderPath;
};

// The folder's own entry list reaches the disk (fsync of the folder): a
// rename or an exchange inside it is then durable. 0 or the errno.
int SyncFolder(const VFolder& inFolder);

// Every entry of the tree under the open folder, links included, then the
// folder itself, gets that owner and group; the set-user and set-group bits
// that a change of owner clears are given back. The walk goes by
// descriptor and never through a link: an entry swapped for a link while it
// runs leads nowhere else. Stops at the first failure, raised on the task
// for inRoot.
VError GiveTreeOwner(int inRootDescriptor, const VFolder& inRoot, uid_t inOwner, gid_t inGroup);

// Copies the source's contents into the staging with the kernel's tree copy
// (hidden entries, links as links, modes, times, holes, hard links,
// extended attributes, and for root owners), then gives the staging the
// source's mode and times. It goes through the staging's descriptor, never
// its name, which others may take for a link meanwhile. A folder of the
// source that cannot be listed or searched whole fails the copy; a staging
// inside the source, once links are followed, is refused (the kernel's 660)
// before anything is copied. Errors are raised on the task.
VError CopyBundleInto(const VFolder& inSource, const StStagingFolder& inStaging);

} // namespace qirn
