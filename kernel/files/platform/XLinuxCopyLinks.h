#pragma once

#include "files/platform/PosixFileOpsAt.h"

#include <string>

namespace qirn {

// Files of several names met by one folder copy (the whole call: every
// sub-folder it copies whole or fills): where the first of each was copied,
// so that the others become links to that copy again, as one tree copy
// makes them. Paths are POSIX bytes. Internal: not installed.
class XLinuxCopyLinks {
public:
	// Makes inTargetPath a link to the copy already made of the file
	// inSourcePath, when that file has several names and one of them was
	// copied; with inReplace an existing file there is replaced in one step
	// (never a folder). False when there is no such copy or the link cannot
	// be made: the file is then copied.
	bool LinkToCopy(const char* inSourcePath, const char* inTargetPath, bool inReplace) const;

	// Records inTargetPath as the copy of the file inSourcePath, when that
	// file has several names and none was copied before.
	void Remember(const char* inSourcePath, const char* inTargetPath);
	// Records what a tree copy made, its paths from inTargetFolder (ending
	// with '/').
	void Remember(const PosixFileOps::CopiedLinks& inLinks, const std::string& inTargetFolder);
	// A folder moved: the copies recorded inside it are now below inTo (both
	// ending with '/').
	void Moved(const std::string& inFrom, const std::string& inTo);

	const PosixFileOps::CopiedLinks& GetCopies() const { return fCopies; }

private:
	PosixFileOps::CopiedLinks fCopies;
};

} // namespace qirn
