#pragma once

#include "core/VObject.h"
#include "files/VFilePath.h"

#include <dirent.h>
#include <memory>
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
	// The walk of a sub-folder ioParent yielded (by its entry name, or the
	// real path of a link's target when it was reached through one), once
	// ioParent's listing is done: opened from ioParent's folder and named
	// from the real path ioParent built, so that no path is resolved again on
	// the way down. That path is borrowed, grown by the name, and given back
	// as it was when this walk ends: a deep walk holds one path, not one per
	// level. inDevice and inInode are the sub-folder's, as listed: deep
	// down, ioParent's folder is closed while this walk lasts and opened
	// again from this one's ".." as it ends, and a sub-folder opened by its
	// path (when ioParent's folder could not be had again) must be that one.
	XLinuxFSObjectIterator(XLinuxFSObjectIterator& ioParent, const std::string& inName,
		const std::string& inLinkTarget, uint64 inDevice, uint64 inInode, uint32 inOptions);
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
	// The next entry of the listing, read straight from the system a
	// buffer at a time; null at its end (the buffer then given back) or on
	// an error (kept).
	const struct dirent64* _NextEntry();
	void _BeginListing(int inFolder);

	uint32 fOptions = 0;
	VFileSystem* fFileSystem = nullptr; // not retained: the iterator keeps its folder
	// The folder, open for its listing, and kept once the listing is done:
	// its sub-folders' walks open from it. The listing's buffer goes at its
	// end, so that a deep walk does not hold one per level.
	int fFolder = -1;
	bool fListing = false;
	std::unique_ptr<char[]> fBuffer;
	size_t fBufferAt = 0;
	size_t fBufferEnd = 0;
	int32 fError = 0;
	uint64 fDevice = 0;
	uint64 fInode = 0;
	std::string fFolderRealPath; // ends with '/'
	std::string fRootRealPath;	 // ends with '/'; empty without a file system
	std::string fEntryName;
	XLinuxFSObjectIterator* fLender = nullptr; // whose path this walk borrowed
	size_t fLentLength = 0;
	size_t fLevel = 0; // 0 for the folder walked, 1 for its sub-folders...
	uint64 fFolderDevice = 0;
	uint64 fFolderInode = 0;
	XLinuxFSObjectIterator* fClosedParent = nullptr; // whose folder this walk closed, to open again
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
