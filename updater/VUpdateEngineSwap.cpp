#include "VUpdateEngine.h"

#include "BundleLock.h"
#include "BundleSwap.h"
#include "FaultPoints.h"
#include "UpdaterErrors.h"

#include "files/FolderErrorCodes.h"
#include "files/VFolder.h"
#include "files/VFolderIterator.h"
#include "files/platform/XLinuxFolder.h"
#include "files/platform/XLinuxPathBytes.h"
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

// The last name of an entry's path.
std::string LastName(const VFolder& inFolder)
{
	const std::string path = EntryBytes(inFolder);
	return path.substr(path.rfind('/') + 1);
}

// The entry of that name beside the folder.
VRefPtr<VFolder> Sibling(const VFolder& inFolder, const std::string& inName)
{
	VString name;
	XLinuxPathBytes::ToText(inName.data(), inName.size(), name);
	VFilePath path(inFolder.GetPath());
	path.SetFolderName(name, true);
	return VRefPtr<VFolder>::Adopt(new VFolder(path));
}

// Renames an entry to a name that nothing takes, never replacing one.
int RenameNoReplace(const VFolder& inFrom, const VFolder& inTo)
{
	const std::string from = EntryBytes(inFrom);
	const std::string to = EntryBytes(inTo);
	if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
		return 0;
	// A file system without the flag: the name was free a moment ago, and
	// only a run holding the lock picks names here.
	if (errno != EINVAL || ::rename(from.c_str(), to.c_str()) != 0)
		return errno;
	return 0;
}

bool IsPathEmpty(const VFolder& inFolder)
{
	return !EntryExists(inFolder.GetPath());
}

// The staging's name no longer leads to the staging: whatever took it is
// not what was staged, and is not installed. Raised on the task.
void ThrowStagingTaken(const VFolder& inStaged)
{
	VString path;
	inStaged.GetPath().GetPosixPath(path);
	LogError("'%S' is no longer the folder the up-to-date application was staged in: it is not installed", &path);
	ThrowFolderSystemError(inStaged, ESTALE, VE_FOLDER_CANNOT_RENAME);
}

// Where the file system cannot exchange: the bundle moves aside under a
// name of its own, then the staged bundle takes the path. The path is
// empty between the two renames, which the record in the lock file names
// first, so that the next run can fill it; a failure of the second puts
// the bundle back, and so does a path that then holds anything but the
// staging (outTaken set). Answers the path the old bundle went to, or false
// with the error raised.
bool MoveAsideThenInstall(const VFolder& inOutdated, const VFolder& inStaged, const EntryIdentity& inStaging,
						  StBundleLock& ioLock, SwapRecord& ioRecord, VFilePath& outOldPath, bool& outTaken)
{
	const VString suffix(VUpdateEngine::kOldSuffix);
	if (!VUpdateEngine::_ComputeTempFolderPath(inOutdated.GetPath(), outOldPath, &suffix)) {
		ThrowFolderSystemError(inOutdated, EEXIST, VE_FOLDER_CANNOT_RENAME);
		return false;
	}
	VRefPtr<VFolder> aside = VRefPtr<VFolder>::Adopt(new VFolder(outOldPath));
	ioRecord.fAsideName = LastName(*aside);
	if (const int error = ioLock.WriteRecord(ioRecord); error != 0) {
		ThrowFolderSystemError(inOutdated, error, VE_FOLDER_CANNOT_RENAME);
		return false;
	}
	if (const int error = RenameNoReplace(inOutdated, *aside); error != 0) {
		ThrowFolderSystemError(inOutdated, error, VE_FOLDER_CANNOT_RENAME);
		return false;
	}
	QX_UPDATER_FAULT_POINT("between-renames");
	const std::string outdated = EntryBytes(inOutdated);
	if (::rename(EntryBytes(inStaged).c_str(), outdated.c_str()) == 0) {
		if (IsSameEntry(inOutdated, inStaging))
			return true;
		// What took the staging's name goes back there.
		outTaken = true;
		ThrowStagingTaken(inStaged);
		if (RenameNoReplace(inOutdated, inStaged) != 0 || ::rename(EntryBytes(*aside).c_str(), outdated.c_str()) != 0) {
			VString path;
			aside->GetPath().GetPosixPath(path);
			LogError("The application to update could not be put back at its path: it is at '%S'", &path);
		}
		return false;
	}
	const int error = errno;
	::rename(EntryBytes(*aside).c_str(), outdated.c_str());
	ThrowFolderSystemError(inOutdated, error, VE_FOLDER_CANNOT_RENAME);
	return false;
}

// The staged bundle and the outdated one trade places at once: the path
// holds one whole bundle or the other at every instant. The old bundle then
// leaves the staging's name for one of its own. Null, with the error
// raised, on failure (outTaken set when the staging's name no longer held
// the staging: trying again is no use); otherwise the old bundle where it
// now is.
VFolder* Install(const VFolder& inOutdated, const VFolder& inStaged, const EntryIdentity& inStaging,
				 StBundleLock& ioLock, SwapRecord& ioRecord, bool& outTaken)
{
	const int exchangeError = ExchangeStaged(inOutdated, inStaged, inStaging);
	if (exchangeError == ESTALE) {
		outTaken = true;
		ThrowStagingTaken(inStaged);
		if (!IsSameEntry(inOutdated, ioRecord.fOutdated)) {
			VString path;
			inStaged.GetPath().GetPosixPath(path);
			LogError("The application to update could not be put back at its path: it is at '%S'", &path);
		}
		return nullptr;
	}
	if (exchangeError == 0) {
		VFilePath oldPath;
		const VString suffix(VUpdateEngine::kOldSuffix);
		if (VUpdateEngine::_ComputeTempFolderPath(inOutdated.GetPath(), oldPath, &suffix)) {
			VRefPtr<VFolder> aside = VRefPtr<VFolder>::Adopt(new VFolder(oldPath));
			if (RenameNoReplace(inStaged, *aside) == 0)
				return aside.Retain();
		}
		// Under the staging's name it is still known by its identity: the
		// disposal, or the next run, deals with it there.
		return new VFolder(inStaged.GetPath());
	}
	if (!IsExchangeUnsupported(exchangeError)) {
		ThrowFolderSystemError(inOutdated, exchangeError, VE_FOLDER_CANNOT_RENAME);
		return nullptr;
	}
	VFilePath oldPath;
	if (!MoveAsideThenInstall(inOutdated, inStaged, inStaging, ioLock, ioRecord, oldPath, outTaken))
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
										  StBundleLock& ioLock, EntryIdentity& outOldIdentity)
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

	// The new bundle is built whole beside the old one, under a name of its
	// own, and made durable before it is put at the path: killed or cut off
	// at any instant, the path holds one whole bundle or the other. The lock
	// file names the staging before it exists, so that the next run deletes
	// what a killed one left.
	VFilePath stagedPath;
	const VString suffix(kNewSuffix);
	if (!_ComputeTempFolderPath(inOutdated.GetPath(), stagedPath, &suffix)) {
		VString path;
		inOutdated.GetPath().GetPosixPath(path);
		LogError("No free name is left beside '%S' to stage the up-to-date application in", &path);
		ThrowFolderSystemError(inOutdated, EEXIST, VE_FOLDER_CANNOT_CREATE);
		return nullptr;
	}
	VRefPtr<VFolder> staged = VRefPtr<VFolder>::Adopt(new VFolder(stagedPath));

	QX_UPDATER_FAULT_POINT("before-stage");
	SwapRecord record;
	record.fStagedName = LastName(*staged);
	StStagingFolder staging;
	int stageError = ioLock.WriteRecord(record);
	if (stageError == 0)
		stageError = staging.Make(*staged);
	if (stageError == 0) {
		record.fStaged = staging.GetIdentity();
		stageError = ioLock.WriteRecord(record);
	}
	if (stageError != 0) {
		ThrowFolderSystemError(*staged, stageError, VE_FOLDER_CANNOT_CREATE);
		ThrowCopyFailed(inUpToDate.GetPath(), inInstall.GetPath());
		if (staging.IsMade())
			_RollBack(inOutdated, *staged, staging.GetIdentity(), ioLock);
		return nullptr;
	}
	VError error = CopyBundleInto(inUpToDate, staging);
	if (error == VE_OK)
		error = _GiveOldOwner(inOutdated, staging);
	QX_UPDATER_FAULT_POINT("after-copy");
	if (error == VE_OK) {
		if (const int syncError = staging.SyncFileSystem(); syncError != 0)
			error = ThrowFolderSystemError(*staged, syncError, VE_FOLDER_CANNOT_CREATE);
	}
	if (error != VE_OK) {
		ThrowCopyFailed(inUpToDate.GetPath(), inInstall.GetPath());
		_RollBack(inOutdated, *staged, staging.GetIdentity(), ioLock);
		return nullptr;
	}

	QX_UPDATER_FAULT_POINT("before-exchange");
	const EntryIdentity outdatedIdentity = GetEntryIdentity(inOutdated);
	record.fOutdated = outdatedIdentity;
	VRefPtr<VFolder> old;
	if (const int recordError = ioLock.WriteRecord(record); recordError != 0) {
		ThrowFolderSystemError(inOutdated, recordError, VE_FOLDER_CANNOT_RENAME);
	} else {
		// A later success forgets the failures before it.
		StErrorContextInstaller attempts(true, true);
		VRefPtr<VErrorBase> pending;
		for (int attempt = 1; attempt <= kMoveAsideAttempts; ++attempt) {
			bool taken = false;
			old = VRefPtr<VFolder>::Adopt(Install(inOutdated, *staged, staging.GetIdentity(), ioLock, record, taken));
			if (old != nullptr)
				break;
			if (pending != nullptr)
				_PushRetainedError(pending.Retain());
			pending.Clear();
			if (taken)
				break;
			if (attempt < kMoveAsideAttempts) {
				pending = VRefPtr<VErrorBase>::Adopt(NewMoveAsideError(inOutdated.GetPath(), stagedPath));
				SleepFully(fWaits.fExchangePause);
			}
		}
		if (old != nullptr)
			attempts.GetContext()->Flush();
	}
	if (old == nullptr) {
		_RollBack(inOutdated, *staged, staging.GetIdentity(), ioLock);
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
	// Every name is now what it says: nothing is left for a next run to do.
	(void)ioLock.WriteRecord({});
	outOldIdentity = outdatedIdentity;
	return old.Retain();
}

VError VUpdateEngine::_GiveOldOwner(const VFolder& inOutdated, const StStagingFolder& inStaging)
{
	// Only a run as root makes files of another owner than the user's: the
	// installed bundle stays the user's to update next time.
	if (::geteuid() != 0)
		return VE_OK;
	struct stat outdated = {};
	if (::stat(EntryBytes(inOutdated).c_str(), &outdated) != 0)
		return VE_OK;
	return inStaging.GiveOwner(outdated.st_uid, outdated.st_gid);
}

void VUpdateEngine::_RollBack(const VFolder& inOutdated, const VFolder& inStaged, const EntryIdentity& inStagedIdentity,
							  StBundleLock& ioLock)
{
	QX_UPDATER_FAULT_POINT("before-rollback");
	LogInfo("Rolling back up-to-date application install");
	const SwapRecord record = ioLock.ReadRecord();
	// A path left empty (both renames failed) is filled first, from the
	// record: with the staged bundle, whole by then, or the old one.
	_RefillEmptyPath(inOutdated, record);
	// Only the staged copy goes, and only when the name still holds the
	// folder this run made.
	bool settled = true;
	if (IsSameEntry(inStaged, inStagedIdentity))
		settled = DeleteInTwoSteps(inStaged, "rollback-mid") == VE_OK;
	if (settled && !IsPathEmpty(inOutdated))
		(void)ioLock.WriteRecord({});
	QX_UPDATER_FAULT_POINT("after-rollback");
}

bool VUpdateEngine::_RefillEmptyPath(const VFolder& inOutdated, const SwapRecord& inRecord)
{
	if (inRecord.IsEmpty() || !IsPathEmpty(inOutdated))
		return false;
	VString path;
	inOutdated.GetPath().GetPosixPath(path);
	VRefPtr<VFolder> staged = Sibling(inOutdated, inRecord.fStagedName);
	if (IsSameEntry(*staged, inRecord.fStaged) && RenameNoReplace(*staged, inOutdated) == 0) {
		LogInfo("The up-to-date application an interrupted update staged is put at '%S'", &path);
	} else {
		if (inRecord.fAsideName.empty())
			return false;
		VRefPtr<VFolder> aside = Sibling(inOutdated, inRecord.fAsideName);
		if (!IsSameEntry(*aside, inRecord.fOutdated) || RenameNoReplace(*aside, inOutdated) != 0)
			return false;
		LogInfo("The application an interrupted update moved aside is put back at '%S'", &path);
	}
	if (VRefPtr<VFolder> parent = VRefPtr<VFolder>::Adopt(inOutdated.RetainParentFolder()); parent != nullptr)
		(void)SyncFolder(*parent);
	return true;
}

void VUpdateEngine::_SettleInterruptedSwap(const VFolder& inOutdated, StBundleLock& ioLock)
{
	const SwapRecord record = ioLock.ReadRecord();
	if (record.IsEmpty())
		return;
	_RefillEmptyPath(inOutdated, record);
	bool settled = !IsPathEmpty(inOutdated);
	VRefPtr<VFolder> staged = Sibling(inOutdated, record.fStagedName);
	VString stagedPath;
	staged->GetPath().GetPosixPath(stagedPath);
	if (IsSameEntry(*staged, record.fOutdated)) {
		// Exchanged, but killed before the old bundle got a name of its own:
		// it gets one, and is left there as any old bundle a killed run left.
		VFilePath oldPath;
		const VString suffix(kOldSuffix);
		bool renamed = _ComputeTempFolderPath(inOutdated.GetPath(), oldPath, &suffix);
		if (renamed) {
			VRefPtr<VFolder> aside = VRefPtr<VFolder>::Adopt(new VFolder(oldPath));
			renamed = RenameNoReplace(*staged, *aside) == 0;
		}
		if (renamed) {
			VString oldText;
			oldPath.GetPosixPath(oldText);
			LogInfo("The application an interrupted update replaced is kept at '%S'", &oldText);
		}
		settled = settled && renamed;
	} else if (settled && IsSameEntry(*staged, record.fStaged)) {
		// No live run holds this staging: ours is the lock it was made under.
		LogInfo("Deleting '%S', left by an interrupted update", &stagedPath);
		StErrorContextInstaller deletion(true, true);
		settled = DeleteInTwoSteps(*staged, "rollback-mid") == VE_OK;
		if (!settled)
			DumpErrorStack(deletion.GetContext(), true);
		deletion.GetContext()->Flush();
	} else if (!record.fStaged.fKnown) {
		// Killed between making the staging and naming it in the record: an
		// empty folder at most, which rmdir alone can take.
		(void)::rmdir(EntryBytes(*staged).c_str());
	}
	if (settled)
		(void)ioLock.WriteRecord({});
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
