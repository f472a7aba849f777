/*
 * Keeps a lock-guarded map of named, retained file systems, chained to an optional retained parent
 * that lookups reach only with kSearchParents. ParsePathWithFileSystem splits "/name/rest" into a
 * file system and a path relative to its root, accepted only when it stays under the root as text
 * and on disk after links are followed. RetainFile and RetainFolder build on it, resolve texts
 * without a leading slash against a base folder, and fall back to a whole POSIX path only when
 * allowed and no base is given.
 */
#include "files/VFileSystemNamespace.h"

#include "files/IFile.h"
#include "files/IFolder.h"
#include "files/VFile.h"
#include "files/VFileSystem.h"
#include "files/VFolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace qirn {

namespace {

bool EndsWithSlash(const VString& inText)
{
	// Indexes are 1-based, so GetLength() is the last character.
	return !inText.IsEmpty() && inText.GetUniChar(inText.GetLength()) == u'/';
}

std::string RealPath(const std::string& inPath)
{
	char real[PATH_MAX];
	return ::realpath(inPath.c_str(), real) != nullptr ? std::string(real) : std::string();
}

// Whether what inPath designates stays below inRoot once links are followed:
// the text alone may stay inside while a link in it leads out. What does not
// exist yet is judged by its nearest existing folder; a link that leads
// nowhere is refused, as creating its target could land anywhere.
bool StaysInsideOnDisk(const VFilePath& inPath, const VFilePath& inRoot)
{
	VString text;
	inRoot.GetPosixPath(text);
	const std::string root = RealPath(to_string(text));
	if (root.empty())
		return false;
	inPath.GetPosixPath(text);
	std::string existing = to_string(text);
	// Trailing slashes are dropped so lstat names the entry itself.
	while (existing.size() > 1 && existing.back() == '/')
		existing.pop_back();
	struct stat status;
	// Walks up one component per failure: "/r/a/b/c" with only "/r/a" present tries "/r/a/b/c",
	// "/r/a/b", then "/r/a"; any error but ENOENT, or reaching the top level, refuses.
	while (::lstat(existing.c_str(), &status) != 0) {
		const size_t slash = existing.rfind('/');
		if (errno != ENOENT || slash == std::string::npos || slash == 0)
			return false;
		existing.resize(slash);
	}
	// lstat succeeds on a dangling link and realpath then fails, which is how such a link is
	// refused.
	const std::string real = RealPath(existing);
	if (real.empty())
		return false;
	// Root "/srv/fs" accepts "/srv/fs/a" but not "/srv/fsx"; a root ending in '/', such as "/",
	// needs no separator check.
	return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
							(root.back() == '/' || real[root.size()] == '/'));
}

} // namespace

VFileSystemNamespace::VFileSystemNamespace(VFileSystemNamespace* inParent) : fParent(RetainRefCountable(inParent))
{
	fFileSystems.max_load_factor(1.0f);
}

VFileSystemNamespace::~VFileSystemNamespace()
{
	fFileSystems.clear();
	ReleaseRefCountable(&fParent);
}

// ---- Registration ----------------------------------------------------------

void VFileSystemNamespace::RegisterFileSystem(VFileSystem* inFileSystem)
{
	if (inFileSystem == nullptr)
		return;
	VRefPtr<VFileSystem> replaced;
	{
		StLocker<VCriticalSection> lock(fLock);
		// A name already present is replaced, keeping one entry per name.
		VRefPtr<VFileSystem>& slot = fFileSystems[inFileSystem->GetName()];
		replaced = std::move(slot);
		slot = VRefPtr<VFileSystem>(inFileSystem);
	}
	// The one replaced is released outside the lock: with option 0x04 its end
	// deletes a whole folder.
}

VError VFileSystemNamespace::RegisterFileSystem(const VString& inName, IFolder* inRoot, uint32 inOptions)
{
	VError error = VE_OK;
	// When creation yields no file system nothing is registered; its error is returned either way.
	VRefPtr<VFileSystem> fileSystem = VRefPtr<VFileSystem>::Adopt(VFileSystem::Create(inName, inRoot, inOptions, &error));
	RegisterFileSystem(fileSystem.Get());
	return error;
}

void VFileSystemNamespace::UnregisterFileSystem(const VString& inName)
{
	// Released when it leaves scope, after the lock is freed, as in registration.
	VRefPtr<VFileSystem> removed;
	{
		StLocker<VCriticalSection> lock(fLock);
		auto found = fFileSystems.find(inName);
		if (found == fFileSystems.end())
			return;
		removed = std::move(found->second);
		fFileSystems.erase(found);
	}
}

// ---- Lookups -----------------------------------------------------------------

VFileSystem* VFileSystemNamespace::RetainFileSystem(const VString& inName, uint32 inOptions) const
{
	// The first namespace holding the name decides: with kSkipHidden a hidden match yields null
	// without looking at parents.
	for (const VFileSystemNamespace* space = this; space != nullptr; space = space->fParent) {
		VRefPtr<VFileSystem> found;
		{
			StLocker<VCriticalSection> lock(space->fLock);
			auto entry = space->fFileSystems.find(inName);
			if (entry != space->fFileSystems.end())
				found = entry->second;
		}
		if (found)
			return (inOptions & kSkipHidden) != 0 && found->IsHidden() ? nullptr : found.Forget();
		if ((inOptions & kSearchParents) == 0)
			break;
	}
	return nullptr;
}

VFolder* VFileSystemNamespace::RetainFileSystemRootFolder(const VString& inName, uint32 inOptions) const
{
	VRefPtr<VFileSystem> fileSystem = VRefPtr<VFileSystem>::Adopt(RetainFileSystem(inName, inOptions));
	return fileSystem ? fileSystem->RetainRootFolder() : nullptr;
}

void VFileSystemNamespace::RetainMapOfFileSystems(FileSystemMap& ioMap, uint32 inOptions) const
{
	// Parents are added first, so this namespace's entries overwrite a parent's of the same name.
	if ((inOptions & kSearchParents) != 0 && fParent != nullptr)
		fParent->RetainMapOfFileSystems(ioMap, inOptions);
	StLocker<VCriticalSection> lock(fLock);
	for (const auto& [name, fileSystem] : fFileSystems) {
		if ((inOptions & kSkipHidden) != 0 && fileSystem->IsHidden())
			continue;
		ioMap[name] = fileSystem;
	}
}

// ---- Paths with a file system -------------------------------------------------

bool VFileSystemNamespace::ParsePathWithFileSystem(const VString& inText, VRefPtr<VFileSystem>& outFileSystem,
												   VString& outRest, uint32 inOptions) const
{
	// The text needs a leading '/' and a second '/': "/docs" fails, "/docs/" names the root with
	// an empty rest.
	if (inText.IsEmpty() || inText.GetUniChar(1) != u'/')
		return false;
	const VIndex slash = inText.FindUniChar(u'/', 2);
	if (slash <= 0)
		return false;
	VRefPtr<VFileSystem> fileSystem =
		VRefPtr<VFileSystem>::Adopt(RetainFileSystem(inText.GetSubString(2, slash - 2), inOptions));
	if (!fileSystem)
		return false;
	const VFilePath& root = fileSystem->GetRoot();
	if (!root.IsFolder())
		return false;
	VFilePath resolved(root, inText.GetSubString(slash + 1, inText.GetLength() - slash), FPS_POSIX);
	VString rest;
	// outRest is rebuilt relative to the root only after the path is valid, textually under the
	// root and under it on disk.
	if (!resolved.IsValid() || !resolved.IsSameOrChildOf(root) || !resolved.GetRelativePosixPath(root, rest) ||
		!StaysInsideOnDisk(resolved, root))
		return false;
	outFileSystem = std::move(fileSystem);
	outRest = rest;
	return true;
}

IFile* VFileSystemNamespace::RetainFile(const VString& inText, IFolder* inBase, uint32 inOptions,
										bool inAllowFullPosixPath) const
{
	return RetainFile(this, inText, inBase, inOptions, inAllowFullPosixPath);
}

IFolder* VFileSystemNamespace::RetainFolder(const VString& inText, IFolder* inBase, uint32 inOptions,
											bool inAllowFullPosixPath) const
{
	return RetainFolder(this, inText, inBase, inOptions, inAllowFullPosixPath);
}

IFile* VFileSystemNamespace::RetainFile(const VFileSystemNamespace* inNamespace, const VString& inText,
										IFolder* inBase, uint32 inOptions, bool inAllowFullPosixPath)
{
	if (inText.IsEmpty())
		return nullptr;
	if (inText.GetUniChar(1) != u'/')
		return inBase != nullptr ? inBase->_RetainRelativeIFile(inText, FPS_POSIX) : nullptr;
	VRefPtr<VFileSystem> fileSystem;
	VString rest;
	// A file needs a non-empty rest not ending in '/'; "/docs/" falls through.
	if (inNamespace != nullptr && inNamespace->ParsePathWithFileSystem(inText, fileSystem, rest, inOptions) &&
		!rest.IsEmpty() && !EndsWithSlash(rest)) {
		VRefPtr<VFolder> root = VRefPtr<VFolder>::Adopt(fileSystem->RetainRootFolder());
		return root ? root->_RetainRelativeIFile(rest, FPS_POSIX) : nullptr;
	}
	// Text the namespace did not accept becomes a whole POSIX path only when allowed and no base
	// was given.
	if (!inAllowFullPosixPath || inBase != nullptr)
		return nullptr;
	VFilePath path(inText, FPS_POSIX);
	return path.IsFile() ? new VFile(path) : nullptr;
}

IFolder* VFileSystemNamespace::RetainFolder(const VFileSystemNamespace* inNamespace, const VString& inText,
											IFolder* inBase, uint32 inOptions, bool inAllowFullPosixPath)
{
	if (inText.IsEmpty())
		return nullptr;
	VString text(inText);
	// Turns "/docs" into "/docs/", which parses to the file system's root.
	if (!EndsWithSlash(text))
		text.AppendUniChar(u'/');
	if (text.GetUniChar(1) != u'/')
		return inBase != nullptr ? inBase->RetainRelativeFolder(text, FPS_POSIX) : nullptr;
	VRefPtr<VFileSystem> fileSystem;
	VString rest;
	if (inNamespace != nullptr && inNamespace->ParsePathWithFileSystem(text, fileSystem, rest, inOptions)) {
		VRefPtr<VFolder> root = VRefPtr<VFolder>::Adopt(fileSystem->RetainRootFolder());
		if (!root || rest.IsEmpty())
			return root.Forget();
		return root->RetainRelativeFolder(rest, FPS_POSIX);
	}
	if (!inAllowFullPosixPath || inBase != nullptr)
		return nullptr;
	VFilePath path(text, FPS_POSIX);
	return path.IsFolder() ? new VFolder(path) : nullptr;
}

} // namespace qirn
