/*
 * Most folder operations here hand the work to fPlatform and pass its result through _Wrap, which
 * turns a system-component error into a VFileError on this folder, pushed with the native cause
 * kept, and answers the converted code. Every constructor sets fPath, then _Init retains the
 * optional file system, released in the destructor, and binds fPlatform to this folder. Parent and
 * relative folders keep the file system only where it authorizes their path.
 */
#include "files/VFolder.h"

#include "files/FolderErrorCodes.h"
#include "files/VFileError.h"
#include "files/VFileSystem.h"
#include "files/VFolderIterator.h"
#include "files/VURL.h"
#include "runtime/VError.h"
#include "runtime/VTaskMgr.h"

#include <cerrno>

namespace qirn {

namespace {

// The relative text of a folder ends with the style's separator.
VString FolderRelativeText(const VString& inRelativePath, FilePathStyle inStyle)
{
	VString text(inRelativePath);
	// FPS_SYSTEM texts use ':' and the rest '/': "a/b" in POSIX style becomes "a/b/", while an
	// empty text stays empty.
	const UniChar separator = inStyle == FPS_SYSTEM ? u':' : u'/';
	if (!text.IsEmpty() && text.GetCPointer()[text.GetLength() - 1] != separator)
		text.AppendUniChar(separator);
	return text;
}

} // namespace

// ---- Construction --------------------------------------------------------

VFolder::VFolder(const VFilePath& inPath, VFileSystem* inFileSystem) : fPath(inPath)
{
	_Init(inFileSystem);
}

// Copies the path and retains the same file system; fPlatform is bound anew by _Init.
VFolder::VFolder(const VFolder& inOther) : VObject(), IFolder(), fPath(inOther.GetPath())
{
	_Init(inOther.GetFileSystem());
}

VFolder::VFolder(const VString& inFullPath, FilePathStyle inStyle)
{
	fPath.FromFullPath(inFullPath, inStyle);
	_Init(nullptr);
}

VFolder::VFolder(const VFolder& inParent, const VString& inRelativePath, FilePathStyle inStyle)
{
	VFileSystem* fileSystem = inParent.GetFileSystem();
	fPath.FromRelativePath(inParent.GetPath(), FolderRelativeText(inRelativePath, inStyle), inStyle,
		fileSystem != nullptr);
	// A result outside the parent's file system root keeps its path but belongs to no file system.
	if (fileSystem != nullptr && !fPath.IsSameOrChildOf(fileSystem->GetRoot()))
		fileSystem = nullptr;
	_Init(fileSystem);
}

VFolder::VFolder(const char* inPosixPath, const VFilePath& inPath, VFileSystem* inFileSystem)
	: fPlatform(inPosixPath), fPath(inPath)
{
	_Init(inFileSystem);
}

VFolder::~VFolder()
{
	ReleaseRefCountable(&fFileSystem);
}

void VFolder::_Init(VFileSystem* inFileSystem)
{
	fFileSystem = RetainRefCountable(inFileSystem);
	fPlatform.Init(this);
}

// ---- Errors ----------------------------------------------------------------

VError VFolder::_Wrap(VError inError, VError inDefault) const
{
	// Success and codes from no system component pass unchanged, with nothing pushed.
	if (inError == VE_OK || !IsSystemCause(inError))
		return inError;
	// The native code is converted with inDefault as fallback, and the answer is the converted
	// code, not the native one.
	auto* error = new VFileError(this, VErrorBase::EncodedNativeErrorToVError(inError, inDefault));
	const VError code = error->GetError();
	_PushRetainedError(error, inError);
	return code;
}

VError VFolder::_Throw(VError inError) const
{
	_PushRetainedError(new VFileError(this, inError));
	return inError;
}

VError VFolder::_ThrowCopyIntoItself(const VFilePath& inDestination) const
{
	auto* error = new VFileError(this, VE_FOLDER_COPY_INTO_ITSELF);
	VString destination;
	inDestination.GetPath(destination);
	// The destination's path text goes in a "destination" parameter beside "name" and "path".
	error->SetString(CVSTR("destination"), destination);
	_PushRetainedError(error);
	return VE_FOLDER_COPY_INTO_ITSELF;
}

void VFolder::_ThrowRestoreError(VError inNativeError) const
{
	auto* error =
		new VFileError(this, VErrorBase::EncodedNativeErrorToVError(inNativeError, VE_FOLDER_CANNOT_SET_ATTRIBUTES));
	_PushRetainedError(error, inNativeError);
}

// ---- Existence and creation ----------------------------------------------

bool VFolder::Exists() const
{
	// The path must be a folder path before the disk is asked.
	return fPath.IsFolder() && fPlatform.Exists(true);
}

VError VFolder::Create() const
{
	if (Exists())
		return VE_OK;
	const VError error = fPlatform.Create();
	// Another process or thread made it since we looked: the folder is
	// there, as the caller wanted.
	if (error == MAKE_VERROR(kCOMPONENT_SIGNATURE_POSIX, EEXIST) && Exists())
		return VE_OK;
	return _Wrap(error, VE_FOLDER_CANNOT_CREATE);
}

VError VFolder::CreateRecursive(bool inMakeWritableByAll) const
{
	if (Exists())
		return VE_OK;
	// Recurses to the first existing ancestor, then creates downward, returning the first failure;
	// the parent is asked unsandboxed, so it may lie outside the file system.
	if (VRefPtr<VFolder> parent = VRefPtr<VFolder>::Adopt(RetainParentFolder(false)); parent) {
		if (const VError error = parent->CreateRecursive(inMakeWritableByAll); error != VE_OK)
			return error;
	}
	VError error = Create();
	// Only folders created by this call are made writable, as existing ones return above.
	if (error == VE_OK && inMakeWritableByAll)
		error = MakeWritableByAll();
	return error;
}

VError VFolder::MakeWritableByAll() const
{
	return _Wrap(fPlatform.MakeWritableByAll(), VE_FOLDER_CANNOT_SET_ATTRIBUTES);
}

bool VFolder::IsEmpty() const
{
	// A missing folder counts as empty.
	if (!Exists())
		return true;
	// A folder that cannot be listed whole is not known to be empty.
	VError error = VE_OK;
	const bool empty = _IsEmpty(error);
	if (error != VE_OK)
		_Wrap(error, VE_FOLDER_CANNOT_GET_ATTRIBUTES);
	// A listing error is raised and answers false even when nothing was seen.
	return empty && error == VE_OK;
}

bool VFolder::_IsEmpty(VError& outError) const
{
	VFilePath path;
	std::string posix;
	XLinuxFSObjectIterator entries(this, 2 | 4 | 8);
	// One entry is enough to answer false; a nonzero iterator error is a POSIX error number,
	// wrapped as such.
	const bool empty = !entries.GetNextPath(path, posix);
	outError = entries.GetError() == 0 ? VE_OK : MAKE_VERROR(kCOMPONENT_SIGNATURE_POSIX, entries.GetError());
	return empty;
}

// ---- Deletion ----------------------------------------------------------------

VError VFolder::Delete(bool inDeleteContents) const
{
	// A link in the folder's place, with the flag, goes as a link: emptying
	// it would empty the folder it leads to, which is not this one.
	if (inDeleteContents && fPlatform.IsLink())
		return _Wrap(fPlatform.DeleteTree(), VE_FOLDER_CANNOT_DELETE);
	// A folder that cannot be listed is left to the removal itself, which
	// refuses one that is not empty.
	VError walkError = VE_OK;
	// Missing, empty, or unlistable without the flag go to the platform removal, which reports the
	// failure; a folder with entries and no flag is refused with VE_FOLDER_NOT_EMPTY; with the
	// flag, a non-empty or unlistable folder is removed as a tree.
	if (!Exists() || _IsEmpty(walkError) || (walkError != VE_OK && !inDeleteContents))
		return _Wrap(fPlatform.Delete(), VE_FOLDER_CANNOT_DELETE);
	if (!inDeleteContents)
		return _Throw(VE_FOLDER_NOT_EMPTY);
	return _Wrap(fPlatform.DeleteTree(), VE_FOLDER_CANNOT_DELETE);
}

VError VFolder::DeleteContents(bool inDeleteSubFolders) const
{
	VError error = VE_OK;
	if (inDeleteSubFolders) {
		// Each sub-folder is emptied and then removed without the flag, yielding between steps;
		// the first error ends the loop and skips the file pass.
		VFolderIterator folder(this, 2 | 8 | 32);
		for (; error == VE_OK && folder.Current() != nullptr; ++folder) {
			error = folder->DeleteContents(true);
			VTaskMgr::Yield();
			if (error == VE_OK)
				error = folder->Delete(false);
		}
		if (error == VE_OK)
			error = _Wrap(folder.GetError(), VE_FOLDER_CANNOT_DELETE);
	}
	if (error != VE_OK)
		return error;
	// Links are files here: removed, never followed.
	VFileIterator file(this, 4 | 8 | 32);
	for (; error == VE_OK && file.Current() != nullptr; ++file)
		error = file->Delete();
	if (error == VE_OK)
		error = _Wrap(file.GetError(), VE_FOLDER_CANNOT_DELETE);
	return error;
}

VError VFolder::DeleteForced() const
{
	return _Wrap(fPlatform.DeleteForced(), VE_FOLDER_CANNOT_DELETE);
}

VError VFolder::MoveToTrash() const
{
	// A missing folder is success, nothing being moved.
	if (!fPlatform.Exists(true))
		return VE_OK;
	return _Wrap(fPlatform.MoveToTrash(), VE_FOLDER_CANNOT_MOVE_TO_TRASH);
}

// ---- Renaming and moving ---------------------------------------------------

VError VFolder::Rename(const VString& inNewName, VFolder** outFolder) const
{
	const VError error = fPlatform.Rename(inNewName, outFolder);
	if (error == VE_OK || !IsSystemCause(error))
		return error;
	// As in _Wrap, but the error also carries the requested name as "newname".
	auto* fileError = new VFileError(this, VErrorBase::EncodedNativeErrorToVError(error, VE_FOLDER_CANNOT_RENAME));
	fileError->SetString(CVSTR("newname"), inNewName);
	const VError code = fileError->GetError();
	_PushRetainedError(fileError, error);
	return code;
}

VError VFolder::Move(const VFolder& inDestination, VFolder** outFolder) const
{
	return _Wrap(fPlatform.Move(inDestination, nullptr, outFolder), VE_FOLDER_CANNOT_RENAME);
}

VError VFolder::Move(const VFolder& inDestination, const VString& inNewName, VFolder** outFolder) const
{
	return _Wrap(fPlatform.Move(inDestination, &inNewName, outFolder), VE_FOLDER_CANNOT_RENAME);
}

// ---- Paths and attributes --------------------------------------------------

VFolder* VFolder::RetainRelativeFolder(const VString& inRelativePath, FilePathStyle inStyle,
									   VFileSystem* inFileSystem) const
{
	// An explicit file system takes precedence over this folder's; the path must be a folder path
	// and, with a file system, authorized by it, else null.
	VFileSystem* fileSystem = inFileSystem != nullptr ? inFileSystem : fFileSystem;
	VFilePath path;
	path.FromRelativePath(fPath, FolderRelativeText(inRelativePath, inStyle), inStyle, fileSystem != nullptr);
	if (!path.IsFolder() || (fileSystem != nullptr && !fileSystem->IsAuthorized(path)))
		return nullptr;
	return new VFolder(path, fileSystem);
}

VFolder* VFolder::RetainParentFolder(bool inSandboxed) const
{
	VFilePath parent;
	// Null at the top of the path. An authorized parent keeps the file system; an unauthorized one
	// is refused when sandboxed and otherwise made without one.
	if (!fPath.GetParent(parent))
		return nullptr;
	if (fFileSystem != nullptr && fFileSystem->IsAuthorized(parent))
		return new VFolder(parent, fFileSystem);
	if (inSandboxed && fFileSystem != nullptr)
		return nullptr;
	return new VFolder(parent);
}

void VFolder::GetPlatformPath(VString& outPath, FilePathStyle inStyle) const
{
	if (inStyle == FPS_POSIX) {
		// The platform's POSIX text is tried first, the path's own text on failure; styles other
		// than POSIX and FPS_SYSTEM clear the output.
		if (fPlatform.GetPosixPath(outPath) != VE_OK)
			fPath.GetPosixPath(outPath);
	} else if (inStyle == FPS_SYSTEM) {
		fPath.GetPath(outPath);
	} else {
		outPath.Clear();
	}
}

VString VFolder::GetPathWithFileSystem() const
{
	VString text;
	// Without a file system, or when it cannot name the path, the POSIX path is used.
	if (fFileSystem == nullptr || !fFileSystem->GetPathWithName(fPath, text))
		GetPlatformPath(text, FPS_POSIX);
	return text;
}

void VFolder::GetURL(VString& outURL, bool inEncoded) const
{
	VURL(fPath).GetAbsoluteURL(outURL, inEncoded);
}

void VFolder::GetRelativeURL(const VFolder* inBase, VString& outURL, bool inEncoded) const
{
	GetURL(outURL, inEncoded);
	if (inBase == nullptr)
		return;
	VString base;
	inBase->GetURL(base, inEncoded);
	// Names are case-sensitive here: the base must match unit for unit.
	if (outURL.BeginsWithRawString(base))
		outURL.Remove(1, base.GetLength());
}

VError VFolder::GetTimeAttributes(VTime* outModified, VTime* outCreated, VTime* outAccessed) const
{
	// Each attribute call wraps native failures with its own default: reading and volume queries
	// use the get-attributes code, writing the set codes.
	return _Wrap(fPlatform.GetTimeAttributes(outModified, outCreated, outAccessed), VE_FOLDER_CANNOT_GET_ATTRIBUTES);
}

VError VFolder::SetTimeAttributes(const VTime* inModified, const VTime* inCreated, const VTime* inAccessed) const
{
	return _Wrap(fPlatform.SetTimeAttributes(inModified, inCreated, inAccessed), VE_FOLDER_CANNOT_SET_TIMES);
}

VError VFolder::GetVolumeCapacity(sLONG8* outTotal) const
{
	return _Wrap(fPlatform.GetVolumeCapacity(outTotal), VE_FOLDER_CANNOT_GET_ATTRIBUTES);
}

VError VFolder::GetVolumeFreeSpace(sLONG8* outFree, bool inWithQuotas) const
{
	return _Wrap(fPlatform.GetVolumeFreeSpace(outFree, inWithQuotas), VE_FOLDER_CANNOT_GET_ATTRIBUTES);
}

VError VFolder::MAC_GetPermissions(uint16* outMode) const
{
	return _Wrap(fPlatform.GetPermissions(outMode), VE_FOLDER_CANNOT_GET_ATTRIBUTES);
}

VError VFolder::MAC_SetPermissions(uint16 inMode) const
{
	return _Wrap(fPlatform.SetPermissions(inMode), VE_FOLDER_CANNOT_SET_ATTRIBUTES);
}

VError VFolder::Mac_GetOwner(uint32& outUser, uint32& outGroup) const
{
	return _Wrap(fPlatform.GetOwner(outUser, outGroup), VE_FOLDER_CANNOT_GET_ATTRIBUTES);
}

VFolder* VFolder::RetainSystemFolder(ESystemFolderKind inKind, bool inCreate)
{
	VFolder* folder = nullptr;
	// The pointer stays null when the platform fills nothing.
	XLinuxFolder::RetainSystemFolder(inKind, inCreate, &folder);
	return folder;
}

bool VFolder::RevealInFinder(bool inRevealContent) const
{
	if (inRevealContent) {
		// With the flag, the first file found is revealed, or when there is no file the first
		// sub-folder; a failed reveal falls back to the folder itself.
		if (VFileIterator file(this, 4 | 16); file.Current() != nullptr) {
			if (file->RevealInFinder())
				return true;
		} else if (VFolderIterator folders(this, 2 | 16); folders.Current() != nullptr) {
			if (folders->RevealInFinder(false))
				return true;
		}
	}
	return _Wrap(fPlatform.RevealInFinder(), VE_FOLDER_CANNOT_REVEAL) == VE_OK;
}

} // namespace qirn
