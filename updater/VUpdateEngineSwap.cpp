#include "VUpdateEngine.h"

#include "BundleSwap.h"
#include "FaultPoints.h"
#include "UpdaterErrors.h"

#include "files/FolderErrorCodes.h"
#include "files/VFolder.h"
#include "files/VFolderIterator.h"
#include "files/platform/XLinuxFolder.h"
#include "runtime/VError.h"
#include "runtime/VErrorBase.h"
#include "runtime/VErrorContext.h"
#include "runtime/VTask.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qirn {

namespace {

constexpr int kMoveAsideAttempts = 5;

VError ThrowCopyFailed(const VFilePath& inFrom, const VFilePath& inTo)
{
	auto* error = new VErrorBase(VE_UPQX_COPY_FAILED);
	VString text;
	inFrom.GetPath(text);
	error->SetString(VString("from"), text);
	inTo.GetPath(text);
	error->SetString(VString("to"), text);
	_PushRetainedError(error);
	return VE_UPQX_COPY_FAILED;
}

VErrorBase* NewMoveAsideError(const VFilePath& inSource, const VFilePath& inDestination)
{
	auto* error = new VErrorBase(VE_UPQX_MOVE_ASIDE_FAILED);
	VString text;
	inSource.GetPath(text);
	error->SetString(VString("srcPath"), text);
	inDestination.GetPath(text);
	error->SetString(VString("dstPath"), text);
	return error;
}

std::string EntryBytes(const VFolder& inFolder)
{
	std::string bytes(inFolder.GetPlatform().GetPosixPathBytes());
	while (bytes.size() > 1 && bytes.back() == '/')
		bytes.pop_back();
	return bytes;
}

// Whether any entry (folder, file, link, dangling or not) has that path.
bool EntryExists(const VFilePath& inPath)
{
	VRefPtr<VFolder> folder = VRefPtr<VFolder>::Adopt(new VFolder(inPath));
	// Without the folder path's final '/', which would follow a link.
	struct stat info;
	return ::lstat(EntryBytes(*folder).c_str(), &info) == 0 || errno != ENOENT;
}

// The update is the bundle it would replace, or lies inside it, once every
// link is followed: the two paths may differ and the folder be one.
bool IsSameOrInsideOnDisk(const VFolder& inUpToDate, const VFolder& inOutdated)
{
	const std::string update = XLinuxFolder::RealPath(inUpToDate.GetPlatform().GetPosixPathBytes());
	std::string outdated = XLinuxFolder::RealPath(inOutdated.GetPlatform().GetPosixPathBytes());
	while (outdated.size() > 1 && outdated.back() == '/')
		outdated.pop_back();
	if (update.empty() || outdated.empty())
		return false;
	return update.compare(0, outdated.size(), outdated) == 0 &&
		   (update.size() == outdated.size() || update[outdated.size()] == '/');
}

// Where the file system cannot exchange: the bundle moves aside under a
// name of its own, then the staged bundle takes the path. The path is
// empty between the two renames; a failure of the second puts the bundle
// back. Answers the path the old bundle went to, or false with the error
// raised.
bool MoveAsideThenInstall(const VFolder& inOutdated, const VFolder& inStaged, VFilePath& outOldPath)
{
	const VString suffix(VUpdateEngine::kOldSuffix);
	if (!VUpdateEngine::_ComputeTempFolderPath(inOutdated.GetPath(), outOldPath, &suffix)) {
		ThrowFolderSystemError(inOutdated, EEXIST, VE_FOLDER_CANNOT_RENAME);
		return false;
	}
	VRefPtr<VFolder> aside = VRefPtr<VFolder>::Adopt(new VFolder(outOldPath));
	const std::string outdated = EntryBytes(inOutdated);
	const std::string old = EntryBytes(*aside);
	if (::renameat2(AT_FDCWD, outdated.c_str(), AT_FDCWD, old.c_str(), RENAME_NOREPLACE) != 0 &&
		(errno != EINVAL || ::rename(outdated.c_str(), old.c_str()) != 0)) {
		ThrowFolderSystemError(inOutdated, errno, VE_FOLDER_CANNOT_RENAME);
		return false;
	}
	if (::rename(EntryBytes(inStaged).c_str(), outdated.c_str()) == 0)
		return true;
	const int error = errno;
	::rename(old.c_str(), outdated.c_str());
	ThrowFolderSystemError(inOutdated, error, VE_FOLDER_CANNOT_RENAME);
	return false;
}

// The staged bundle and the outdated one trade places at once: the path
// holds one whole bundle or the other at every instant. Null, with the
// error raised, on failure; otherwise the old bundle where it now is.
VFolder* Install(const VFolder& inOutdated, const VFolder& inStaged)
{
	const int exchangeError = ExchangeEntries(inOutdated, inStaged);
	if (exchangeError == 0)
		return new VFolder(inStaged.GetPath());
	if (!IsExchangeUnsupported(exchangeError)) {
		ThrowFolderSystemError(inOutdated, exchangeError, VE_FOLDER_CANNOT_RENAME);
		return nullptr;
	}
	VFilePath oldPath;
	if (!MoveAsideThenInstall(inOutdated, inStaged, oldPath))
		return nullptr;
	return new VFolder(oldPath);
}

// Deletes a tree of this run's, the first sub-folder first, so that a crash
// test can stop the deletion part way. By force: a read-only folder of the
// tree must not keep part of it. Links go as links.
VError DeleteInTwoSteps(const VFolder& inFolder, [[maybe_unused]] const char* inMidPoint)
{
	VError error = VE_OK;
	if (!inFolder.GetPlatform().IsLink()) {
		VFolderIterator first(&inFolder, 2 | 8);
		if (first.Current() != nullptr)
			error = first->DeleteForced();
	}
	if (error == VE_OK) {
		QX_UPDATER_FAULT_POINT(inMidPoint);
		error = inFolder.DeleteForced();
	}
	return error;
}

} // namespace

bool VUpdateEngine::_ComputeTempFolderPath(const VFilePath& inSource, VFilePath& outPath, const VString* inSuffix)
{
	VString baseName;
	inSource.GetFolderName(baseName, false);
	for (int number = 1; number <= 9999; ++number) {
		VString name(baseName);
		if (inSuffix != nullptr && !inSuffix->IsEmpty())
			name.AppendPrintf("_%S%04d", inSuffix, number);
		else
			name.AppendPrintf("%04d", number);
		outPath = inSource;
		outPath.SetFolderName(name, false);
		// Any entry takes the name, a file or a link as much as a folder.
		if (!EntryExists(outPath))
			return true;
	}
	return false;
}

VFolder* VUpdateEngine::_SwapApplications(VFolder& inOutdated, VFolder& inUpToDate, VFolder& inInstall,
										  EntryIdentity& outOldIdentity)
{
	outOldIdentity = {};
	if (inOutdated.IsSameFolder(&inUpToDate) || inUpToDate.GetPath().IsChildOf(inOutdated.GetPath()) ||
		IsSameOrInsideOnDisk(inUpToDate, inOutdated)) {
		ThrowErrorWithPath(VE_UPQX_SAME_OR_NESTED_APPS, inOutdated.GetPath());
		return nullptr;
	}

	VRefPtr<VFolder> parent = VRefPtr<VFolder>::Adopt(inInstall.RetainParentFolder());
	if (parent != nullptr && !parent->Exists() && parent->CreateRecursive(false) != VE_OK) {
		ThrowErrorWithPath(VE_UPQX_INSTALL_PARENT_FAILED, parent->GetPath());
		return nullptr;
	}

	// The new bundle is built whole beside the old one, under the name the
	// old one will have once they traded places, and made durable before it
	// is put at the path: killed or cut off at any instant, the path holds
	// one whole bundle or the other.
	VFilePath tempPath;
	const VString suffix(kOldSuffix);
	_ComputeTempFolderPath(inOutdated.GetPath(), tempPath, &suffix);
	VRefPtr<VFolder> staged = VRefPtr<VFolder>::Adopt(new VFolder(tempPath));

	QX_UPDATER_FAULT_POINT("before-stage");
	StStagingFolder staging;
	if (const int error = staging.Make(*staged); error != 0) {
		ThrowFolderSystemError(*staged, error, VE_FOLDER_CANNOT_CREATE);
		ThrowCopyFailed(inUpToDate.GetPath(), inInstall.GetPath());
		return nullptr;
	}
	VError error = CopyBundleInto(inUpToDate, *staged);
	if (error == VE_OK)
		error = _GiveOldOwner(inOutdated, *staged);
	QX_UPDATER_FAULT_POINT("after-copy");
	if (error == VE_OK) {
		if (const int syncError = staging.SyncFileSystem(); syncError != 0)
			error = ThrowFolderSystemError(*staged, syncError, VE_FOLDER_CANNOT_CREATE);
	}
	if (error != VE_OK) {
		ThrowCopyFailed(inUpToDate.GetPath(), inInstall.GetPath());
		_RollBack(*staged, staging.GetIdentity());
		return nullptr;
	}

	QX_UPDATER_FAULT_POINT("before-exchange");
	const EntryIdentity outdatedIdentity = GetEntryIdentity(inOutdated);
	VRefPtr<VFolder> old;
	{
		// A later success forgets the failures before it.
		StErrorContextInstaller attempts(true, true);
		VRefPtr<VErrorBase> pending;
		for (int attempt = 1; attempt <= kMoveAsideAttempts; ++attempt) {
			old = VRefPtr<VFolder>::Adopt(Install(inOutdated, *staged));
			if (old != nullptr)
				break;
			if (pending != nullptr)
				_PushRetainedError(pending.Retain());
			pending.Clear();
			if (attempt < kMoveAsideAttempts) {
				pending = VRefPtr<VErrorBase>::Adopt(NewMoveAsideError(inOutdated.GetPath(), tempPath));
				SleepFully(fWaits.fExchangePause);
			}
		}
		if (old != nullptr)
			attempts.GetContext()->Flush();
	}
	if (old == nullptr) {
		_RollBack(*staged, staging.GetIdentity());
		return nullptr;
	}
	QX_UPDATER_FAULT_POINT("after-exchange");
	// The exchange itself made durable: until the folder's entries reach the
	// disk, a power cut could bring the old bundle back at the path, or
	// worse, after the old one was disposed of.
	if (parent != nullptr) {
		if (const int syncError = SyncFolder(*parent); syncError != 0)
			LogError("The folder of the installed application could not be synced (errno %d)", syncError);
	}
	outOldIdentity = outdatedIdentity;
	return old.Retain();
}

VError VUpdateEngine::_GiveOldOwner(const VFolder& inOutdated, const VFolder& inStaged)
{
	// Only a run as root makes files of another owner than the user's: the
	// installed bundle stays the user's to update next time.
	if (::geteuid() != 0)
		return VE_OK;
	struct stat outdated = {};
	struct stat staged = {};
	if (::stat(EntryBytes(inOutdated).c_str(), &outdated) != 0 || ::lstat(EntryBytes(inStaged).c_str(), &staged) != 0)
		return VE_OK;
	if (outdated.st_uid == staged.st_uid && outdated.st_gid == staged.st_gid)
		return VE_OK;
	return GiveTreeOwner(inStaged, outdated.st_uid, outdated.st_gid);
}

void VUpdateEngine::_RollBack(const VFolder& inStaged, const EntryIdentity& inStagedIdentity)
{
	QX_UPDATER_FAULT_POINT("before-rollback");
	LogInfo("Rolling back up-to-date application install");
	// The old bundle never left its path: only the staged copy goes, and only
	// when the name still holds the folder this run made.
	if (IsSameEntry(inStaged, inStagedIdentity))
		DeleteInTwoSteps(inStaged, "rollback-mid");
	QX_UPDATER_FAULT_POINT("after-rollback");
}

void VUpdateEngine::_DisposeOfOldApplication(const VFolder& inOld, const EntryIdentity& inOldIdentity)
{
	QX_UPDATER_FAULT_POINT("before-dispose");
	// Whatever took the old bundle's temporary name meanwhile is not ours to
	// dispose of.
	if (!IsSameEntry(inOld, inOldIdentity)) {
		VString path;
		inOld.GetPath().GetPosixPath(path);
		LogError("The old application '%S' changed before its disposal: it is left where it is", &path);
		return;
	}
	StErrorContextInstaller disposal(true, true);
	if (inOld.MoveToTrash() == VE_OK)
		return;
	// An old bundle that is a link goes as a link: its sub-folders are those
	// of the folder it leads to, which is no part of the update.
	const VError error = DeleteInTwoSteps(inOld, "mid-dispose");
	// A trash refusal that the deletion made up for is no failure.
	if (error == VE_OK)
		disposal.GetContext()->Flush();
}

} // namespace qirn
