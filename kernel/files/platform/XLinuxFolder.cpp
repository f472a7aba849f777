/*
 * Carries out a VFolder's disk operations on the bytes of its POSIX path, which always end with
 * '/'. Most operations open the parent folder through PosixFileOps::StParent and act on the last
 * name with the *at system calls (mkdirat, fstatat, unlinkat, fchmodat, utimensat). The others
 * hand the path bytes to XLinuxFile, PosixFileOps or the host helpers. Each answer is raw: errno 0
 * becomes VE_OK and any other value a POSIX-component VError. The path is either given at
 * construction or taken from the owner in Init, which must run before any call that reads fOwner.
 */
#include "files/platform/XLinuxFolder.h"

#include "core/VMemory.h"
#include "core/VTime.h"
#include "files/FileErrorCodes.h"
#include "files/VFolder.h"
#include "files/platform/PosixFileOps.h"
#include "files/platform/PosixFileOpsAt.h"
#include "files/platform/XLinuxFile.h"
#include "files/platform/XLinuxPathBytes.h"
#include "host/HostReveal.h"
#include "host/HostTrash.h"
#include "runtime/VErrorBase.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace qirn {

namespace {

// Lets helpers that answer 0 or an errno value be passed straight through; 0 never becomes an
// error.
VError PosixError(int32 inErrno)
{
	return inErrno == 0 ? VE_OK : MAKE_VERROR(kCOMPONENT_SIGNATURE_POSIX, inErrno);
}

// Reads errno when called, so it must come right after the failing system call, before anything
// else can change errno.
VError LastPosixError()
{
	return MAKE_VERROR(kCOMPONENT_SIGNATURE_POSIX, errno);
}

// The target of a move or copy: the destination's path and the name.
char* AllocateTargetPath(const VFolder& inDestination, const VString& inName, VFilePath& outTarget)
{
	// Fails, giving null, when the name cannot be appended or the result is not a folder path.
	outTarget = inDestination.GetPath();
	if (!outTarget.ToSubFolder(inName) || !outTarget.IsFolder())
		return nullptr;
	return XLinuxFile::AllocatePosixPathFromFilePath(outTarget);
}

// Owns the bytes from AllocatePosixPathFromFilePath and frees them on every return; copying is
// deleted so they are freed only once.
struct StPosixPath {
	explicit StPosixPath(char* inPath) : fPath(inPath) {}
	~StPosixPath() { VMemory::DisposePtr(fPath); }
	StPosixPath(const StPosixPath&) = delete;
	StPosixPath& operator=(const StPosixPath&) = delete;
	// Null, or empty: the path names no byte string.
	bool IsUsable() const { return fPath != nullptr && fPath[0] != 0; }
	char* fPath;
};

} // namespace

XLinuxFolder::XLinuxFolder(const char* inPosixPath)
{
	if (inPosixPath == nullptr)
		return;
	size_t length = std::strlen(inPosixPath);
	// For "/tmp/a" (length 6) the buffer is 8 bytes and holds "/tmp/a/" plus NUL; "/tmp/" takes 6
	// bytes unchanged; an empty text becomes "/".
	const bool addSlash = length == 0 || inPosixPath[length - 1] != '/';
	fPosixPath = static_cast<char*>(VMemory::NewPtr(length + (addSlash ? 2 : 1), XLinuxFile::kTag_PosixPath));
	// If the allocation fails fPosixPath stays null, and Init then takes the owner's path instead.
	if (fPosixPath != nullptr) {
		std::memcpy(fPosixPath, inPosixPath, length);
		if (addSlash)
			fPosixPath[length++] = '/';
		fPosixPath[length] = 0;
	}
}

XLinuxFolder::~XLinuxFolder()
{
	VMemory::DisposePtr(fPosixPath);
}

void XLinuxFolder::Init(VFolder* inOwner)
{
	fOwner = inOwner;
	if (fPosixPath == nullptr)
		fPosixPath = XLinuxFile::AllocatePosixPathFromFilePath(inOwner->GetPath());
}

VError XLinuxFolder::Create(uint32 inMode) const
{
	const PosixFileOps::StParent parent(GetPosixPathBytes());
	if (parent.Error() != 0)
		return PosixError(parent.Error());
	// Only the last element is made; a missing parent fails here or in StParent.
	return ::mkdirat(parent.Folder(), parent.Name(), static_cast<mode_t>(inMode)) == 0 ? VE_OK : LastPosixError();
}

VError XLinuxFolder::Delete() const
{
	// A link in the folder's place is refused, never followed nor removed:
	// removing links is the forced removal's business.
	const PosixFileOps::StParent parent(GetPosixPathBytes());
	if (parent.Error() != 0)
		return PosixError(parent.Error());
	struct stat status{};
	// Not following links lets a link in the folder's place show as a link, which the next check
	// refuses.
	if (::fstatat(parent.Folder(), parent.Name(), &status, AT_SYMLINK_NOFOLLOW) != 0)
		return LastPosixError();
	if (!S_ISDIR(status.st_mode))
		return PosixError(ENOTDIR);
	// AT_REMOVEDIR removes only an empty folder; one with entries fails with the system's error.
	return ::unlinkat(parent.Folder(), parent.Name(), AT_REMOVEDIR) == 0 ? VE_OK : LastPosixError();
}

bool XLinuxFolder::Exists(bool inFollowLinks) const
{
	struct stat status{};
	// A file or other non-folder in the place answers false, as does any stat failure.
	return _Stat(inFollowLinks, status) == 0 && S_ISDIR(status.st_mode);
}

int32 XLinuxFolder::_Stat(bool inFollowLinks, struct stat& outStatus) const
{
	const PosixFileOps::StParent parent(GetPosixPathBytes());
	if (parent.Error() != 0)
		return parent.Error();
	// Answers errno, not a VError, so callers can both test and convert it.
	return ::fstatat(parent.Folder(), parent.Name(), &outStatus, inFollowLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0 ? 0
																											   : errno;
}

bool XLinuxFolder::GetIdentity(uint64& outDevice, uint64& outInode) const
{
	struct stat status{};
	// Links are followed, so the identity is that of the folder a link leads to.
	if (_Stat(true, status) != 0)
		return false;
	outDevice = status.st_dev;
	outInode = status.st_ino;
	return true;
}

bool XLinuxFolder::IsLink() const
{
	struct stat status{};
	// Links are not followed here, so the link itself is examined.
	return _Stat(false, status) == 0 && S_ISLNK(status.st_mode);
}

VError XLinuxFolder::DeleteTree() const
{
	return PosixError(PosixFileOps::RemoveTree(GetPosixPathBytes(), false));
}

std::string XLinuxFolder::RealPath(const char* inPosixPath, bool inMustExist)
{
	std::string path;
	if (!XLinuxFile::RealPath(inPosixPath, inMustExist, path))
		return std::string();
	// The slash makes the result match the form GetPosixPathBytes keeps; a resolution failure
	// answers empty.
	if (path.empty() || path.back() != '/')
		path.push_back('/');
	return path;
}

VError XLinuxFolder::MoveToTrash() const
{
	return PosixError(host::MoveToTrash(GetPosixPathBytes()));
}

VError XLinuxFolder::RevealInFinder() const
{
	return PosixError(host::RevealItem(GetPosixPathBytes()));
}

VError XLinuxFolder::IsHidden(bool& outHidden) const
{
	outHidden = false;
	struct stat status{};
	// The stat only requires the folder to be reachable; hidden comes from the name alone.
	if (const int32 error = _Stat(true, status); error != 0)
		return PosixError(error);
	VString name;
	fOwner->GetName(name);
	// ".cache" is hidden; "a.b" and an empty name are not.
	outHidden = !name.IsEmpty() && name.GetCPointer()[0] == u'.';
	return VE_OK;
}

VError XLinuxFolder::Rename(const VString& inNewName, VFolder** outFolder) const
{
	if (outFolder != nullptr)
		*outFolder = nullptr;
	VFilePath target(fOwner->GetPath());
	// SetName swaps the last element, so the target stays in the same parent.
	if (!target.SetName(inNewName))
		return VE_FILE_BAD_NAME; // raised by SetName
	StPosixPath targetBytes(XLinuxFile::AllocatePosixPathFromFilePath(target));
	// A null means the allocation failed (ENOMEM); an empty string means the path has no byte
	// string (EINVAL).
	if (!targetBytes.IsUsable())
		return PosixError(targetBytes.fPath == nullptr ? ENOMEM : EINVAL);
	const int32 error = PosixFileOps::RenameExclusive(GetPosixPathBytes(), targetBytes.fPath);
	// The new VFolder is made only on success, and the caller owns it.
	if (error == 0 && outFolder != nullptr)
		*outFolder = new VFolder(target, fOwner->GetFileSystem());
	return PosixError(error);
}

VError XLinuxFolder::Move(const VFolder& inDestination, const VString* inName, VFolder** outFolder) const
{
	if (outFolder != nullptr)
		*outFolder = nullptr;
	VString name;
	if (inName != nullptr && !inName->IsEmpty())
		name.FromString(*inName);
	else
		fOwner->GetName(name);
	VFilePath target;
	StPosixPath targetBytes(AllocateTargetPath(inDestination, name, target));
	if (!targetBytes.IsUsable())
		return PosixError(targetBytes.fPath == nullptr && target.IsValid() ? ENOMEM : EINVAL);
	const int32 error = PosixFileOps::Move(GetPosixPathBytes(), targetBytes.fPath, false);
	if (error == 0 && outFolder != nullptr)
		*outFolder = new VFolder(target, inDestination.GetFileSystem());
	return PosixError(error);
}

VError XLinuxFolder::CopyModeAndTimesTo(const XLinuxFolder& inTarget) const
{
	struct stat status{};
	if (const int32 error = _Stat(true, status); error != 0)
		return PosixError(error);
	const PosixFileOps::StParent parent(inTarget.GetPosixPathBytes());
	if (parent.Error() != 0)
		return PosixError(parent.Error());
	// 07777 keeps the permission bits and setuid, setgid and sticky while dropping the type bits:
	// a source mode of 040755 sets 0755. The mode is set before the times.
	if (::fchmodat(parent.Folder(), parent.Name(), status.st_mode & 07777, 0) != 0)
		return LastPosixError();
	// utimensat takes access time first and modification time second.
	const timespec times[2] = {status.st_atim, status.st_mtim};
	return ::utimensat(parent.Folder(), parent.Name(), times, 0) == 0 ? VE_OK : LastPosixError();
}

bool XLinuxFolder::IsResourceError(VError inError)
{
	// Only POSIX-component errors are inspected; any other component is never a resource error.
	return COMPONENT_FROM_VERROR(inError) == kCOMPONENT_SIGNATURE_POSIX &&
		PosixFileOps::IsResourceError(ERRCODE_FROM_VERROR(inError));
}

bool XLinuxFolder::IsPackage() const
{
	struct stat status{};
	if (_Stat(true, status) != 0 || !S_ISDIR(status.st_mode))
		return false;
	std::string_view path(GetPosixPathBytes());
	// Trailing slashes are dropped so the checks see the last name: "/x/My.app/" becomes
	// "/x/My.app", which ends with ".app" preceded by 'y', a package; a folder named exactly
	// ".app" has '/' before the extension and is not.
	while (!path.empty() && path.back() == '/')
		path.remove_suffix(1);
	for (const std::string_view extension : {".app", ".bundle", ".framework", ".plugin"}) {
		if (path.size() > extension.size() && path.ends_with(extension) && path[path.size() - extension.size() - 1] != '/')
			return true;
	}
	struct stat plist{};
	// GetPosixPathBytes ends with '/', so plain concatenation names the file inside; a regular
	// file there, links followed, makes a package.
	return PosixFileOps::Stat((std::string(GetPosixPathBytes()) + "Contents/Info.plist").c_str(), true, plist) == 0 &&
		S_ISREG(plist.st_mode);
}

VError XLinuxFolder::GetTimeAttributes(VTime* outModified, VTime* outCreated, VTime* outAccessed) const
{
	return XLinuxFile::GetTimeAttributes(GetPosixPathBytes(), true, outModified, outCreated, outAccessed);
}

VError XLinuxFolder::SetTimeAttributes(const VTime* inModified, const VTime* inCreated, const VTime* inAccessed) const
{
	return XLinuxFile::SetTimeAttributes(GetPosixPathBytes(), inModified, inCreated, inAccessed);
}

VError XLinuxFolder::GetVolumeCapacity(sLONG8* outTotal) const
{
	return XLinuxFile::GetVolumeFreeSpace(GetPosixPathBytes(), nullptr, outTotal, false, nullptr);
}

VError XLinuxFolder::GetVolumeFreeSpace(sLONG8* outFree, bool inWithQuotas) const
{
	return XLinuxFile::GetVolumeFreeSpace(GetPosixPathBytes(), outFree, nullptr, inWithQuotas, nullptr);
}

VError XLinuxFolder::GetFolderAttributes(uint32& outAttributes) const
{
	return XLinuxFile::GetPathAttributes(GetPosixPathBytes(), true, outAttributes);
}

VError XLinuxFolder::SetFolderAttributes(uint32 inAttributes) const
{
	return XLinuxFile::SetPathAttributes(GetPosixPathBytes(), true, inAttributes);
}

VError XLinuxFolder::GetPosixPath(VString& outPath) const
{
	// Bytes that are not valid UTF-8 become escape units, so the text converts back to the same
	// bytes.
	XLinuxPathBytes::ToText(GetPosixPathBytes(), std::strlen(GetPosixPathBytes()), outPath);
	return VE_OK;
}

VError XLinuxFolder::MakeWritableByAll() const
{
	return _ChangeMode(0777);
}

VError XLinuxFolder::GetPermissions(uint16* outMode) const
{
	struct stat status{};
	const int32 error = _Stat(true, status);
	const bool known = error == 0;
	// On a failed stat outMode gets 0 and the error is still answered.
	if (outMode != nullptr)
		*outMode = known ? static_cast<uint16>(status.st_mode & 0777) : 0;
	return PosixError(error);
}

VError XLinuxFolder::SetPermissions(uint16 inMode) const
{
	// Masking keeps setuid, setgid and sticky from being set through this call.
	return _ChangeMode(inMode & 0777);
}

bool XLinuxFolder::IsWritableByAll() const
{
	// As the folder's own layer has always answered: any write bit counts.
	struct stat status{};
	// Any write bit counts: 0755 answers true because the owner may write.
	return _Stat(true, status) == 0 && (status.st_mode & 0222) != 0;
}

VError XLinuxFolder::GetOwner(uint32& outUser, uint32& outGroup) const
{
	struct stat status{};
	if (const int32 error = _Stat(true, status); error != 0)
		return PosixError(error);
	outUser = status.st_uid;
	outGroup = status.st_gid;
	return VE_OK;
}

bool XLinuxFolder::IsTraversable() const
{
	uint32 permission = 0;
	// Any failure of the call reads as not traversable.
	return XLinuxFile::GetEffectivePermission(GetPosixPathBytes(), permission) == VE_OK && (permission & 1) != 0;
}

VError XLinuxFolder::_ChangeMode(uint32 inMode) const
{
	const PosixFileOps::StParent parent(GetPosixPathBytes());
	if (parent.Error() != 0)
		return PosixError(parent.Error());
	return ::fchmodat(parent.Folder(), parent.Name(), static_cast<mode_t>(inMode), 0) == 0 ? VE_OK : LastPosixError();
}

VError XLinuxFolder::DeleteForced() const
{
	int32 restoreError = 0;
	const int32 error = PosixFileOps::RemoveTree(GetPosixPathBytes(), true, &restoreError);
	// A failure to give a parent its mode back is raised through the owner, while the removal's
	// own result is what is answered; with no owner bound it is dropped.
	if (restoreError != 0 && fOwner != nullptr)
		fOwner->_ThrowRestoreError(PosixError(restoreError));
	return PosixError(error);
}

} // namespace qirn
