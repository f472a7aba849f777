#pragma once

#include "core/VObject.h"
#include "files/VFilePath.h"

#include <dirent.h>
#include <string>

namespace qirn {

class VFile;
class VFileSystem;
class VFolder;
class VTime;

// The directory walker under the folder iterators: one entry of one folder
// per step, with the iterator option bits (2 folders, 4 files and links,
// 8 hidden entries too, 16 links resolved to their targets). Paths are
// built whole, whatever their length: nothing is cut to a buffer.
//
// A walk that could not see everything says so: a folder that cannot be
// opened, a listing that fails and an entry that cannot be looked at keep
// the first errno (GetError). The walk goes on past an entry it cannot look
// at; an entry removed since it was listed is no error and is skipped.
class XLinuxFSObjectIterator : public VObject {
public:
	// With it, FIFOs, sockets and devices are yielded as files too (a copy
	// makes them again); no iterator option has it.
	static constexpr uint32 kYieldOtherKinds = 0x10000;

	XLinuxFSObjectIterator(const VFolder* inFolder, uint32 inOptions);
	// The walk of a sub-folder inParent yielded (by its entry name, or the
	// real path of a link's target when it was reached through one): opened
	// from inParent's folder and named from the real path inParent built, so
	// that no path is resolved again on the way down.
	XLinuxFSObjectIterator(const XLinuxFSObjectIterator& inParent, const std::string& inName,
		const std::string& inLinkTarget, uint32 inOptions);
	~XLinuxFSObjectIterator() override;
	XLinuxFSObjectIterator(const XLinuxFSObjectIterator&) = delete;
	XLinuxFSObjectIterator& operator=(const XLinuxFSObjectIterator&) = delete;

	// The next entry's kernel path and POSIX bytes; false at the end, or
	// when the folder could not be opened or listed.
	bool GetNextPath(VFilePath& outPath, std::string& outPosixPath);

	// The first errno the walk met, 0 when it saw everything.
	int32 GetError() const { return fError; }

	// The last entry's device and inode (its target's, for a link resolved).
	uint64 GetDevice() const { return fDevice; }
	uint64 GetInode() const { return fInode; }

	// The last entry's name in the folder; empty when it was reached
	// through a link resolved (its path is then its target's).
	const std::string& GetEntryName() const { return fEntryName; }

	VFileSystem* GetFileSystem() const { return fFileSystem; }
	uint32 GetOptions() const { return fOptions; }

private:
	void _KeepError(int32 inError)
	{
		if (fError == 0)
			fError = inError;
	}
	void _EndListing();

	uint32 fOptions = 0;
	VFileSystem* fFileSystem = nullptr; // not retained: the iterator keeps its folder
	DIR* fDir = nullptr;
	// The folder once its listing is done: its sub-folders' walks open
	// from it, without a listing's buffer held for each level of a deep
	// walk.
	int fListed = -1;
	int32 fError = 0;
	uint64 fDevice = 0;
	uint64 fInode = 0;
	std::string fFolderRealPath; // ends with '/'
	std::string fRootRealPath;	 // ends with '/'; empty without a file system
	std::string fEntryName;
};

// Yields the folders of the walk.
class XLinuxFolderIterator : public XLinuxFSObjectIterator {
public:
	using XLinuxFSObjectIterator::XLinuxFSObjectIterator;

	// A new folder (one reference for the caller), null at the end.
	[[nodiscard]] VFolder* Next();
	static VError GetTimeAttributes(const VFolder* inFolder, VTime* outModified, VTime* outCreated,
									VTime* outAccessed);
};

// Yields the files (and links) of the walk.
class XLinuxFileIterator : public XLinuxFSObjectIterator {
public:
	using XLinuxFSObjectIterator::XLinuxFSObjectIterator;

	// A new file (one reference for the caller), null at the end.
	[[nodiscard]] VFile* Next();
};

} // namespace qirn
