/*
 * Lets one folder copy recreate hard links: for each regular file with more than one name, it
 * records where its first name was copied, keyed by device and inode. Remember records that copy
 * after it is made, and LinkToCopy then makes later names of the same file hard links to it. Moved
 * rewrites recorded paths when a copied folder is renamed. The copy table is shared by all four
 * methods.
 */
#include "files/platform/XLinuxCopyLinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qirn {

namespace {

bool HasSeveralNames(const char* inPath, struct stat& outStat)
{
	// lstat looks at the entry itself, so a symbolic link is never a regular file here and is
	// never linked; a single-named file (st_nlink 1) is never recorded.
	return ::lstat(inPath, &outStat) == 0 && S_ISREG(outStat.st_mode) && outStat.st_nlink > 1;
}

} // namespace

bool XLinuxCopyLinks::LinkToCopy(const char* inSourcePath, const char* inTargetPath, bool inReplace) const
{
	struct stat source{};
	if (fCopies.empty() || !HasSeveralNames(inSourcePath, source))
		return false;
	const auto found = fCopies.find({source.st_dev, source.st_ino});
	if (found == fCopies.end())
		return false;
	const PosixFileOps::StParent target(inTargetPath);
	if (target.Error() != 0)
		return false;
	if (!inReplace)
		return ::linkat(AT_FDCWD, found->second.c_str(), target.Folder(), target.Name(), 0) == 0;
	// Beside, then renamed over: the file there stays until the link is.
	const std::string temporary = PosixFileOps::TemporaryName();
	if (::linkat(AT_FDCWD, found->second.c_str(), target.Folder(), temporary.c_str(), 0) != 0)
		return false;
	// renameat replaces the existing target in one step; if it fails, the temporary link is
	// removed so that no stray name is left beside the target.
	if (::renameat(target.Folder(), temporary.c_str(), target.Folder(), target.Name()) == 0)
		return true;
	::unlinkat(target.Folder(), temporary.c_str(), 0);
	return false;
}

void XLinuxCopyLinks::Remember(const char* inSourcePath, const char* inTargetPath)
{
	struct stat source{};
	if (HasSeveralNames(inSourcePath, source))
		fCopies.emplace(std::make_pair(source.st_dev, source.st_ino), inTargetPath);
}

void XLinuxCopyLinks::Remember(const PosixFileOps::CopiedLinks& inLinks, const std::string& inTargetFolder)
{
	for (const auto& [identity, path] : inLinks)
		fCopies.emplace(identity, inTargetFolder + path);
}

void XLinuxCopyLinks::Moved(const std::string& inFrom, const std::string& inTo)
{
	for (auto& [identity, path] : fCopies) {
		if (path.starts_with(inFrom))
			path.replace(0, inFrom.size(), inTo);
	}
}

} // namespace qirn
