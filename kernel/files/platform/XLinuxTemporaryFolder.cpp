/*
 * Makes a folder under a temporary name beside its target, fills it from a source, then renames it
 * into the target's place, so the target is never seen half made. Make must come first: it opens
 * the parent, sweeps stale temporaries, creates the folder and records its path; CopyFrom and
 * MoveInPlaceOf answer EBADF otherwise. The destructor removes the temporary unless MoveInPlaceOf
 * placed it. Copied links are recorded in XLinuxCopyLinks under the temporary path, then moved to
 * the placed path.
 */
#include "files/platform/XLinuxTemporaryFolder.h"

#include "files/platform/PosixFileOps.h"
#include "files/platform/XLinuxCopyLinks.h"
#include "files/platform/XLinuxFile.h"
#include "files/platform/XLinuxFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace qirn {

XLinuxTemporaryFolder::~XLinuxTemporaryFolder()
{
	// An open folder is still a temporary; it is removed by name relative to the held parent
	// descriptor.
	if (fFolder.IsOpen())
		PosixFileOps::RemoveTemporaryAt(fParent.Get(), fName.c_str(), fFolder.Get());
}

XLinuxTemporaryFolder::StSweptFolder::StSweptFolder(const XLinuxFolder& inFolder)
	: fFolder(PosixFileOps::OpenFolder(inFolder.GetPosixPathBytes(), O_PATH))
{
	// When the folder cannot be opened no sweep scope is made.
	if (fFolder.IsOpen())
		fScope = std::make_unique<PosixFileOps::StSweptFolder>(fFolder.Get());
}

VError XLinuxTemporaryFolder::Make(const XLinuxFolder& inParent)
{
	const char* parent = inParent.GetPosixPathBytes();
	// The parent is held open so later steps reach it by descriptor rather than by path.
	fParent.Reset(PosixFileOps::OpenFolder(parent, O_PATH));
	if (!fParent.IsOpen())
		return PosixCause(errno);
	PosixFileOps::RemoveStaleTemporaries(fParent.Get());
	if (const int32 error = PosixFileOps::MakeTemporaryFolder(fParent.Get(), fName, fFolder); error != 0)
		return PosixCause(error);
	// The path is recorded only once the folder exists.
	fPosixPath.assign(parent);
	if (fPosixPath.empty() || fPosixPath.back() != '/')
		fPosixPath.push_back('/');
	fPosixPath.append(fName).push_back('/');
	return VE_OK;
}

VError XLinuxTemporaryFolder::CopyFrom(const XLinuxFolder& inSource, bool inWithoutHidden, XLinuxCopyLinks& ioLinks)
{
	if (!fFolder.IsOpen())
		return PosixCause(EBADF);
	// The folder the source names: through a link in its place, the one it
	// leads to.
	const PosixFileOps::StDescriptor source(PosixFileOps::OpenFolder(inSource.GetPosixPathBytes(), O_RDONLY));
	if (!source.IsOpen())
		return PosixCause(errno);
	PosixFileOps::CopiedLinks copied;
	const int32 error = PosixFileOps::FillFolder(source.Get(), fFolder.Get(),
		inWithoutHidden ? PosixFileOps::kCopyWithoutHidden : 0, &ioLinks.GetCopies(), &copied);
	if (error != 0) {
		// A failed copy leaves the temporary emptied but kept, still open, for another attempt.
		PosixFileOps::EmptyFolder(fFolder.Get());
		// Back to owner-only: what is copied into it next is not seen half
		// made either.
		::fchmod(fFolder.Get(), 0700);
		return PosixCause(error);
	}
	ioLinks.Remember(copied, fPosixPath);
	return VE_OK;
}

VError XLinuxTemporaryFolder::MoveInPlaceOf(const XLinuxFolder& inTarget, bool inReplace, XLinuxCopyLinks& ioLinks)
{
	if (!fFolder.IsOpen())
		return PosixCause(EBADF);
	const char* targetPath = inTarget.GetPosixPathBytes();
	const PosixFileOps::StParent target(targetPath);
	if (target.Error() != 0)
		return PosixCause(target.Error());
	const int32 error = inReplace
		? PosixFileOps::ReplaceWithAt(fParent.Get(), fName.c_str(), target.Folder(), target.Name())
		: PosixFileOps::RenameExclusiveAt(fParent.Get(), fName.c_str(), target.Folder(), target.Name());
	if (error != 0)
		return PosixCause(error);
	// In place: no longer a temporary, and its lock no longer needed.
	fFolder.Reset();
	std::string placed(targetPath);
	if (placed.empty() || placed.back() != '/')
		placed.push_back('/');
	// Links recorded under the temporary path are moved to the path it now has.
	ioLinks.Moved(fPosixPath, placed);
	return VE_OK;
}

} // namespace qirn
