/*
 * Implements the file object on Linux. VFile holds a path, an optional file system that it
 * retains, and a platform part fImpl that _Bind ties back to it; every constructor calls _Bind
 * last. Most operations hand the work to fImpl and pass the native result through _WrapWith, which
 * turns a system-caused error into a VFileError carrying the call's parameters, pushes that error
 * and returns the translated code. Content helpers open a VFileDesc, read or write through it, and
 * delete it. Volume space answers are cached in one atomically swapped VolumeInfo slot, which the
 * destructor frees.
 */
#include "files/VFile.h"

#include <memory>

#include "core/VTime.h"
#include "files/FileErrorCodes.h"
#include "files/VFileDesc.h"
#include "files/VFileError.h"
#include "files/VFileKind.h"
#include "files/VFileKindManager.h"
#include "files/VFileSystem.h"
#include "files/IFolder.h"
#include "files/VURL.h"
#include "runtime/VError.h"
#include "runtime/VErrorBase.h"
#include "runtime/VErrorContext.h"
#include "runtime/VSystem.h"

namespace qirn {

namespace {

// Gives a path's full text, used for error parameters and for comparing paths.
VString PathText(const VFilePath& inPath)
{
	VString text;
	inPath.GetPath(text);
	return text;
}

} // namespace

// The last answer about the file's volume, kept for callers that accept an
// answer up to some age.
struct VFile::VolumeInfo {
	// When the answer was taken, in VSystem::GetCurrentTime units, compared against the caller's
	// maximum age.
	uint32 fTime = 0;
	// A cached answer serves only callers that ask with the same quota choice.
	bool fWithQuotas = false;
	sLONG8 fFree = 0;
	sLONG8 fTotal = 0;
};

// ---- Construction ------------------------------------------------------------

VFile::VFile(const VFile& inOther) : VObject(), IFile(), fPath(inOther.fPath), fFileSystem(inOther.fFileSystem)
{
	// Retains the file system that the destructor releases, so each copy holds its own reference.
	_Bind();
}

VFile::VFile(const VURL& inURL)
{
	inURL.GetFilePath(fPath);
	_Bind();
}

VFile::VFile(const VString& inFullPath, FilePathStyle inStyle)
{
	fPath.FromFullPath(inFullPath, inStyle);
	_Bind();
}

VFile::VFile(const VFilePath& inPath, VFileSystem* inFileSystem) : fPath(inPath), fFileSystem(inFileSystem)
{
	_Bind();
}

VFile::VFile(const VFilePath& inBase, const VString& inRelativePath, FilePathStyle inStyle)
{
	fPath.FromRelativePath(inBase, inRelativePath, inStyle, false);
	_Bind();
}

VFile::VFile(const char* inPosixPath, const VFilePath& inPath, VFileSystem* inFileSystem)
: fImpl(inPosixPath), fPath(inPath), fFileSystem(inFileSystem)
{
	_Bind();
}

VFile::~VFile()
{
	// The slot is emptied atomically before the delete. The release balances the retain in _Bind.
	delete fVolumeInfo.exchange(nullptr);
	ReleaseRefCountable(&fFileSystem);
}

void VFile::_Bind()
{
	RetainRefCountable(fFileSystem);
	// Binds the platform part to this object once the constructor has set fPath and fFileSystem.
	fImpl.Init(this);
}

// ---- Errors ------------------------------------------------------------------

VError VFile::_WrapWith(VError inNative, VError inDefault, const std::function<void(VFileError&)>& inParameters) const
{
	// Success and errors that the system did not cause pass through with nothing pushed. A system
	// cause is translated by EncodedNativeErrorToVError, with inDefault for native codes it does
	// not know, decorated by inParameters when they are given, and pushed with the native error as
	// its cause.
	if (inNative == VE_OK || !IsSystemCause(inNative))
		return inNative;
	VFileError* error = new VFileError(this, VErrorBase::EncodedNativeErrorToVError(inNative, inDefault));
	if (inParameters)
		inParameters(*error);
	// The code is read before the error is handed to _PushRetainedError.
	const VError code = error->GetError();
	_PushRetainedError(error, inNative);
	return code;
}

VError VFile::_Wrap(VError inNative, VError inDefault) const
{
	return _WrapWith(inNative, inDefault, nullptr);
}

// ---- Opening -------------------------------------------------------------------

VError VFile::Open(FileAccess inAccess, VFileDesc** outDesc, uint32 inOptions) const
{
	*outDesc = nullptr;
	// outDesc was cleared first, so a failed open leaves null behind. Access and options are
	// recorded on any wrapped error.
	const VError error = fImpl.Open(inAccess, inOptions, outDesc);
	return _WrapWith(error, VE_FILE_CANNOT_OPEN, [&](VFileError& ioError) {
		ioError.SetLong(CVSTR("access"), inAccess);
		ioError.SetLong(CVSTR("options"), static_cast<int32>(inOptions));
	});
}

VError VFile::Create(uint32 inOptions) const
{
	return _WrapWith(fImpl.Create(inOptions), VE_FILE_CANNOT_CREATE,
					 [&](VFileError& ioError) { ioError.SetLong(CVSTR("options"), static_cast<int32>(inOptions)); });
}

// ---- Copy, move, rename ------------------------------------------------------------

VError VFile::CopyTo(const VFilePath& inDestination, VFile** outFile, uint32 inOptions) const
{
	if (outFile != nullptr)
		*outFile = nullptr;
	const auto parameters = [&](VFileError& ioError) {
		ioError.SetString(CVSTR("destination"), PathText(inDestination));
		ioError.SetLong(CVSTR("options"), static_cast<int32>(inOptions));
	};
	// An invalid source or destination path fails before any system call, and VE_FILE_CANNOT_COPY
	// is pushed as its own cause.
	if (!fPath.IsValid() || !inDestination.IsValid()) {
		VFileError* error = new VFileError(this, VE_FILE_CANNOT_COPY);
		parameters(*error);
		_PushRetainedError(error, VE_FILE_CANNOT_COPY);
		return VE_FILE_CANNOT_COPY;
	}
	// The file system comes from _FileSystemHolding on the destination path, not from this file.
	VFileSystem* fileSystem = _FileSystemHolding(inDestination);
	return _WrapWith(fImpl.Copy(inDestination, fileSystem, outFile, inOptions), VE_FILE_CANNOT_COPY, parameters);
}

VError VFile::CopyTo(const VFile& inDestination, uint32 inOptions) const
{
	return CopyTo(inDestination.GetPath(), nullptr, inOptions);
}

VError VFile::CopyTo(const IFile& inDestination, uint32 inOptions) const
{
	return CopyTo(inDestination.GetPath(), nullptr, inOptions);
}

VError VFile::CopyTo(const IFolder& inDestination, VFile** outFile, uint32 inOptions) const
{
	return CopyTo(inDestination.GetPath(), outFile, inOptions);
}

VError VFile::CopyFrom(const VFile& inSource, uint32 inOptions) const
{
	// Copying from a source means the source copies itself onto this path, with no new file object
	// asked for.
	return inSource.CopyTo(fPath, nullptr, inOptions);
}

VError VFile::Rename(const VString& inNewName, VFile** outFile) const
{
	// Cleared first, so a failed rename leaves null.
	if (outFile != nullptr)
		*outFile = nullptr;
	return _WrapWith(fImpl.Rename(inNewName, outFile), VE_FILE_CANNOT_RENAME,
					 [&](VFileError& ioError) { ioError.SetString(CVSTR("newname"), inNewName); });
}

VError VFile::_Move(const VFilePath& inDestination, VFileSystem* inFileSystem, VFile** outFile, uint32 inOptions) const
{
	if (outFile != nullptr)
		*outFile = nullptr;
	const auto parameters = [&](VFileError& ioError) {
		ioError.SetString(CVSTR("destination"), PathText(inDestination));
		ioError.SetLong(CVSTR("options"), static_cast<int32>(inOptions));
	};
	// Same path check as CopyTo, with VE_FILE_CANNOT_MOVE.
	if (!fPath.IsValid() || !inDestination.IsValid()) {
		VFileError* error = new VFileError(this, VE_FILE_CANNOT_MOVE);
		parameters(*error);
		_PushRetainedError(error, VE_FILE_CANNOT_MOVE);
		return VE_FILE_CANNOT_MOVE;
	}
	return _WrapWith(fImpl.Move(inDestination, inFileSystem, outFile, inOptions), VE_FILE_CANNOT_MOVE, parameters);
}

VError VFile::Move(const VFilePath& inDestination, VFile** outFile, uint32 inOptions) const
{
	// For a path destination the file system is looked up; a VFile destination supplies its own.
	return _Move(inDestination, _FileSystemHolding(inDestination), outFile, inOptions);
}

VError VFile::Move(const VFile& inDestination, uint32 inOptions) const
{
	return _Move(inDestination.GetPath(), inDestination.GetFileSystem(), nullptr, inOptions);
}

VError VFile::Delete() const
{
	// Only a valid path that names a file is deleted; any other path fails without touching the
	// disk.
	if (!fPath.IsValid() || !fPath.IsFile()) {
		_PushRetainedError(new VFileError(this, VE_FILE_CANNOT_DELETE), VE_FILE_CANNOT_DELETE);
		return VE_FILE_CANNOT_DELETE;
	}
	const VError error = fImpl.Delete();
	// A file that is already gone (POSIX ENOENT) counts as deleted, so deleting twice succeeds.
	if (error == MAKE_VERROR(kCOMPONENT_SIGNATURE_POSIX, ENOENT))
		return VE_OK;
	return _Wrap(error, VE_FILE_CANNOT_DELETE);
}

VError VFile::MoveToTrash() const
{
	if (!fPath.IsValid() || !fPath.IsFile()) {
		_PushRetainedError(new VFileError(this, VE_FILE_CANNOT_DELETE), VE_FILE_CANNOT_DELETE);
		return VE_FILE_CANNOT_DELETE;
	}
	const VError error = fImpl.MoveToTrash();
	// As in Delete, a missing file counts as success.
	if (error == MAKE_VERROR(kCOMPONENT_SIGNATURE_POSIX, ENOENT))
		return VE_OK;
	return _Wrap(error, VE_FILE_CANNOT_DELETE);
}

// ---- Attributes ------------------------------------------------------------------

bool VFile::Exists() const
{
	// A path that names no file gives false without a system call, and a cached answer is used
	// before fImpl is asked.
	if (!fPath.IsFile())
		return false;
	if (const std::optional<bool> cached = _CachedExistence(); cached.has_value())
		return *cached;
	return fImpl.Exists();
}

VError VFile::GetSize(sLONG8* outSize) const
{
	return _Wrap(fImpl.GetSize(outSize), VE_FILE_CANNOT_GET_ATTRIBUTES);
}

bool VFile::HasResourceFork() const
{
	return fImpl.HasResourceFork();
}

VError VFile::GetResourceForkSize(sLONG8* outSize) const
{
	return _Wrap(fImpl.GetResourceForkSize(outSize), VE_FILE_CANNOT_GET_ATTRIBUTES);
}

VError VFile::GetTimeAttributes(VTime* outModified, VTime* outCreated, VTime* outAccessed) const
{
	// A cached answer fills the times without a system call.
	if (_CachedTimes(outModified, outCreated, outAccessed))
		return VE_OK;
	const VError error = fImpl.GetTimeAttributes(outModified, outCreated, outAccessed);
	if (error != VE_OK) {
		// On failure each time that was asked for is set null, so no caller reads a stale value.
		for (VTime* time : {outModified, outCreated, outAccessed})
			if (time != nullptr)
				time->SetNull(true);
	}
	return _Wrap(error, VE_FILE_CANNOT_GET_ATTRIBUTES);
}

VError VFile::SetTimeAttributes(const VTime* inModified, const VTime* inCreated, const VTime* inAccessed) const
{
	return _Wrap(fImpl.SetTimeAttributes(inModified, inCreated, inAccessed), VE_FILE_CANNOT_GET_ATTRIBUTES);
}

VError VFile::GetFileAttributes(uint32& outAttributes) const
{
	return _Wrap(fImpl.GetFileAttributes(outAttributes), VE_FILE_CANNOT_GET_ATTRIBUTES);
}

VError VFile::SetFileAttributes(uint32 inAttributes) const
{
	return _Wrap(fImpl.SetFileAttributes(inAttributes), VE_FILE_CANNOT_GET_ATTRIBUTES);
}

VError VFile::GetVolumeFreeSpace(sLONG8* outFree, sLONG8* outTotal, bool inWithQuotas, uint32 inMaxAgeMs,
								 const VFileDesc* inDesc) const
{
	const uint32 now = VSystem::GetCurrentTime();
	// A zero maximum age bypasses the cache both ways: nothing is read here and nothing is stored
	// below.
	if (inMaxAgeMs != 0) {
		// Taken out of its slot, so that concurrent callers never share one.
		std::unique_ptr<VolumeInfo> info(fVolumeInfo.exchange(nullptr));
		// An entry taken with a different quota choice, or one that is too old, is freed when info
		// goes out of scope, and a fresh answer is fetched.
		if (info != nullptr && info->fWithQuotas == inWithQuotas) {
			// The age is the distance in either direction, so a stored time ahead of now still has
			// an age. With fTime 1000 and now 1300 the age is 300: the entry is served for a
			// maximum age of 500 and refetched for 200.
			const uint32 age = now >= info->fTime ? now - info->fTime : info->fTime - now;
			if (age <= inMaxAgeMs) {
				if (outFree != nullptr)
					*outFree = info->fFree;
				if (outTotal != nullptr)
					*outTotal = info->fTotal;
				// The entry goes back into the slot, and whatever another caller stored there
				// meanwhile is freed.
				delete fVolumeInfo.exchange(info.release());
				return VE_OK;
			}
		}
	}
	sLONG8 free = 0;
	sLONG8 total = 0;
	const VError error = fImpl.GetVolumeFreeSpace(&free, &total, inWithQuotas, inDesc);
	// On failure both outputs are 0 and nothing is cached.
	if (outFree != nullptr)
		*outFree = error == VE_OK ? free : 0;
	if (outTotal != nullptr)
		*outTotal = error == VE_OK ? total : 0;
	if (error == VE_OK && inMaxAgeMs != 0)
		delete fVolumeInfo.exchange(new VolumeInfo{now, inWithQuotas, free, total});
	return _Wrap(error, VE_FILE_CANNOT_GET_ATTRIBUTES);
}

bool VFile::RevealInFinder() const
{
	// True only when fImpl reports success; a system failure is also pushed.
	return _Wrap(fImpl.RevealInFinder(), VE_FILE_CANNOT_REVEAL) == VE_OK;
}

// ---- Links ---------------------------------------------------------------------------

bool VFile::IsAliasFile() const
{
	return fImpl.IsAliasFile();
}

VError VFile::ResolveAlias(VFilePath& outTarget) const
{
	const VError error = fImpl.ResolveAlias(outTarget);
	// A failed resolution leaves the target empty rather than half filled.
	if (error != VE_OK)
		outTarget.Clear();
	return _Wrap(error, VE_FILE_CANNOT_RESOLVE_ALIAS);
}

VError VFile::ResolveAliasFile(VFile** ioFile, bool inDeleteUnresolved)
{
	// A null pointer, or a file that is not an alias, is left as it is.
	if (*ioFile == nullptr || !(*ioFile)->IsAliasFile())
		return VE_OK;
	VFilePath target;
	VError error;
	{
		// With deletion asked for, the failure to resolve is no error.
		std::optional<StErrorContextInstaller> quiet;
		if (inDeleteUnresolved)
			quiet.emplace(false, true);
		error = (*ioFile)->ResolveAlias(target);
		// An alias whose target names no file counts as unresolved.
		if (error == VE_OK && !target.IsFile()) {
			error = VE_FILE_CANNOT_RESOLVE_ALIAS_TO_FILE;
			_PushRetainedError(new VFileError(*ioFile, error));
		}
	}
	if (error != VE_OK)
		return inDeleteUnresolved ? (*ioFile)->Delete() : error;
	// The caller's reference to the alias is released and replaced by the only reference to the
	// new file.
	VFile* resolved = new VFile(target);
	(*ioFile)->Release();
	*ioFile = resolved;
	return VE_OK;
}

VError VFile::ResolveAliasFile(VRefPtr<VFile>& ioFile, bool inDeleteUnresolved)
{
	VFile* file = ioFile.Get();
	// The extra reference lets the pointer version release the alias without taking ioFile's own
	// reference. Adopt then takes over whatever that version leaves behind, and the assignment
	// drops ioFile's hold on the old file.
	if (file != nullptr)
		file->Retain();
	const VError error = ResolveAliasFile(&file, inDeleteUnresolved);
	ioFile = VRefPtr<VFile>::Adopt(file);
	return error;
}

VError VFile::CreateAlias(const VFilePath& inTarget, const VFilePath* inRelativeTo) const
{
	return _Wrap(fImpl.CreateAlias(inTarget, inRelativeTo), VE_FILE_CANNOT_CREATE_ALIAS);
}

bool VFile::IsSameFile(const VFile* inOther) const
{
	// Unit for unit: names differing in case or composition are different
	// files on Linux.
	return inOther != nullptr && PathText(fPath).EqualToStringRaw(PathText(inOther->fPath));
}

bool VFile::ConformsTo(const VFileKind& inKind) const
{
	bool conforms = false;
	// A failed check counts as not conforming.
	return fImpl.ConformsTo(inKind, conforms) == VE_OK && conforms;
}

bool VFile::ConformsTo(const VString& inKindIdentifier) const
{
	VFileKindManager* manager = VFileKindManager::Get();
	// With no kind manager, or an identifier it does not know, the file does not conform. The kind
	// the manager retains is released on return.
	if (manager == nullptr)
		return false;
	VRefPtr<VFileKind> kind = VRefPtr<VFileKind>::Adopt(manager->RetainFileKind(inKindIdentifier));
	return kind && ConformsTo(*kind);
}

// ---- Owner and permissions ---------------------------------------------------------------

// The system keeps no four-character types: nothing to give or store.
VError VFile::MAC_GetKind(uint32* outKind) const
{
	*outKind = 0;
	return VE_OK;
}

VError VFile::MAC_GetCreator(uint32* outCreator) const
{
	*outCreator = 0;
	return VE_OK;
}

VError VFile::MAC_SetKind(uint32 /*inKind*/) const
{
	return VE_OK;
}

VError VFile::MAC_SetCreator(uint32 /*inCreator*/) const
{
	return VE_OK;
}

VError VFile::Mac_GetOwner(uint32& outUser, uint32& outGroup) const
{
	return _Wrap(fImpl.GetOwner(outUser, outGroup), VE_FILE_CANNOT_GET_ATTRIBUTES);
}

// Linux hides no extensions: there is nothing to show or hide.
VError VFile::MAC_SetExtensionVisible(bool /*inVisible*/) const
{
	return VE_OK;
}

VError VFile::MAC_MakeWritableByAll() const
{
	return _Wrap(fImpl.MakeWritableByAll(), VE_FILE_CANNOT_SET_ATTRIBUTES);
}

bool VFile::MAC_IsWritableByAll() const
{
	return fImpl.IsWritableByAll();
}

VError VFile::MAC_SetPermissions(uint16 inMode) const
{
	return _Wrap(fImpl.SetPermissions(inMode), VE_FILE_CANNOT_SET_ATTRIBUTES);
}

VError VFile::MAC_GetPermissions(uint16* outMode) const
{
	return _Wrap(fImpl.GetPermissions(outMode), VE_FILE_CANNOT_GET_ATTRIBUTES);
}

bool VFile::MAC_IsSymbolicLink() const
{
	return fImpl.IsSymbolicLink();
}

VError VFile::MAC_CreateSymbolicLink(const VFilePath& inTarget, bool inRelative) const
{
	// The platform call takes the opposite flag, meaning absolute. Failures go through _ThrowError
	// rather than the usual wrapping.
	const VError error = fImpl.CreateSymbolicLink(inTarget, !inRelative);
	if (error != VE_OK)
		_ThrowError(error);
	return error;
}

// ---- URLs ------------------------------------------------------------------------------------

void VFile::GetURL(VString& outURL, bool inEncoded) const
{
	VURL(fPath).GetAbsoluteURL(outURL, inEncoded);
}

// ---- Content -----------------------------------------------------------------------------------

VError VFile::GetContent(VMemoryBuffer<>& outContent) const
{
	VFileDesc* desc = nullptr;
	// Opened for reading, following links, and only if the target is a regular file.
	VError error = Open(FA_READ, &desc, FO_FollowLink | XLinuxFile::kOpenRegularOnly);
	if (error != VE_OK)
		return error;
	const sLONG8 size = desc->GetSize();
	// An empty file clears the buffer and reads nothing. A failed allocation frees the descriptor
	// and pushes VE_MEMORY_FULL.
	if (size <= 0) {
		outContent.Clear();
	} else if (!outContent.SetSize(static_cast<size_t>(size))) {
		delete desc;
		_PushRetainedError(new VFileError(this, VE_MEMORY_FULL));
		return VE_MEMORY_FULL;
	}
	if (size > 0)
		error = desc->GetData(outContent.GetDataPtr(), static_cast<VSize>(size), 0);
	delete desc;
	return error;
}

VError VFile::GetData(void* outData, VSize inSize, VSize* outRead) const
{
	if (outRead != nullptr)
		*outRead = 0;
	// As GetContent: what is no file (a FIFO) is refused, never waited on.
	VFileDesc* desc = nullptr;
	VError error = Open(FA_READ, &desc, FO_FollowLink | XLinuxFile::kOpenRegularOnly);
	if (error != VE_OK)
		return error;
	// outRead receives the count that fImpl reports.
	error = desc->GetData(outData, inSize, 0, outRead);
	delete desc;
	return error;
}

VError VFile::SetContent(const void* inData, VSize inSize) const
{
	// The parent folder is created first, and its result is not checked.
	_CreateParentFolder();
	// Never emptied before the new content is known to fit.
	return _WrapWith(fImpl.ReplaceContent(inData, inSize), VE_FILE_CANNOT_WRITE,
		[](VFileError&) {});
}

VError VFile::AppendContent(const void* inData, VSize inSize) const
{
	_CreateParentFolder();
	VFileDesc* desc = nullptr;
	// The file is created if absent, and the data is written at its current size, so it lands
	// after the existing content. A zero size still creates the file.
	VError error = Open(FA_READ_WRITE, &desc, FO_CreateIfNotFound | FO_FollowLink);
	if (error != VE_OK)
		return error;
	if (inSize > 0)
		error = desc->PutData(inData, inSize, desc->GetSize());
	delete desc;
	return error;
}

bool VFile::IsWritable() const
{
	// Errors from the probing open are kept out of the caller's error context. Deleting a null
	// desc after a failed open does nothing.
	StErrorContextInstaller scope(false, true);
	VFileDesc* desc = nullptr;
	const bool writable = Open(FA_READ_WRITE, &desc, FO_FollowLink) == VE_OK;
	delete desc;
	return writable;
}

VError VFile::Unlock() const
{
	return _Wrap(fImpl.Unlock(), VE_FILE_CANNOT_SET_ATTRIBUTES);
}

// ---- Path ----------------------------------------------------------------------------------------

void VFile::GetPlatformPath(VString& outPath, FilePathStyle inStyle) const
{
	// POSIX style asks fImpl first and falls back on the path's own POSIX form. System style gives
	// the full path, and any other style gives empty text.
	if (inStyle == FPS_POSIX) {
		if (fImpl.GetPosixPath(outPath) != VE_OK)
			fPath.GetPosixPath(outPath);
	} else if (inStyle == FPS_SYSTEM) {
		fPath.GetPath(outPath);
	} else {
		outPath.Clear();
	}
}

CharSet VFile::DebugDump(char* ioBuffer, int32& ioSize) const
{
	return fPath.DebugDump(ioBuffer, ioSize);
}

} // namespace qirn
