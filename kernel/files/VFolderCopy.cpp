#include "files/VFolder.h"

#include "files/FileErrorCodes.h"
#include "files/FolderErrorCodes.h"
#include "files/VFileError.h"
#include "files/VFolderIterator.h"
#include "files/platform/XLinuxCopyLinks.h"
#include "files/platform/XLinuxFSObjectIterator.h"
#include "files/platform/XLinuxTemporaryFolder.h"
#include "runtime/VError.h"

#include <string>

namespace qirn {

namespace {

bool BeginsWith(const std::string& inText, const std::string& inPrefix)
{
	return inText.size() >= inPrefix.size() && inText.compare(0, inPrefix.size(), inPrefix) == 0;
}

} // namespace

VFolder::ERelation VFolder::_RelationTo(const VFolder& inTarget) const
{
	const VFilePath& target = inTarget.GetPath();
	if (IsSameFolder(&inTarget))
		return ERelation::kSame;
	if (target.IsChildOf(fPath))
		return ERelation::kInside;
	if (fPath.IsChildOf(target))
		return ERelation::kHolds;
	// The same again on the disk, where links (on the way or in the target's
	// place) may make two texts one folder.
	const std::string source = XLinuxFolder::RealPath(fPlatform.GetPosixPathBytes());
	if (source.empty())
		return ERelation::kApart;
	// A target not made yet: where it would be made.
	const std::string real = XLinuxFolder::RealPath(inTarget.GetPlatform().GetPosixPathBytes(), false);
	if (real.empty())
		return ERelation::kApart;
	if (real == source)
		return ERelation::kSame;
	if (BeginsWith(real, source))
		return ERelation::kInside;
	return BeginsWith(source, real) ? ERelation::kHolds : ERelation::kApart;
}

VError VFolder::CopyTo(const VFolder& inDestination, VFolder** outFolder, uint32 inOptions) const
{
	VString name;
	fPath.GetName(name);
	return CopyTo(inDestination, name, outFolder, inOptions);
}

VError VFolder::CopyTo(const VFolder& inDestination, const VString& inName, VFolder** outFolder,
					   uint32 inOptions) const
{
	XLinuxCopyLinks links;
	return _CopyTo(inDestination, inName, outFolder, inOptions, links);
}

VError VFolder::_CopyTo(const VFolder& inDestination, const VString& inName, VFolder** outFolder, uint32 inOptions,
						XLinuxCopyLinks& ioLinks) const
{
	if (outFolder != nullptr)
		*outFolder = nullptr;
	// The name is one element of the destination: never empty, never a
	// step, never a path of its own ("p:q"), and refused before anything
	// changes. The target's path is made here once and used for every step.
	if (inName.IsEmpty() || inName.FindUniChar(u':') > 0 || inName.EqualToStringRaw(CVSTR(".")) ||
		inName.EqualToStringRaw(CVSTR(".."))) {
		_ThrowError(VE_FILE_BAD_NAME, &inName);
		return VE_FILE_BAD_NAME;
	}
	VFilePath targetPath(inDestination.GetPath());
	if (!targetPath.ToSubFolder(inName) || !targetPath.IsFolder()) {
		_ThrowError(VE_FILE_BAD_NAME, &inName);
		return VE_FILE_BAD_NAME;
	}
	VRefPtr<VFolder> target = VRefPtr<VFolder>::Adopt(new VFolder(targetPath, inDestination.GetFileSystem()));
	// Refused before anything changes: replacing a target that is this folder
	// or holds it would delete the source, and a copy into itself would
	// never end.
	const ERelation destination = _RelationTo(inDestination);
	if (destination == ERelation::kSame || destination == ERelation::kInside ||
		_RelationTo(*target) != ERelation::kApart)
		return _ThrowCopyIntoItself(inDestination.GetPath());

	const bool exists = target->Exists();
	VError error = VE_OK;
	if (exists && (inOptions & kCopyReplace) == 0) {
		// Into the folder that is there: what it holds stays beside the copy.
		error = _CopyContentsTo(*target, inOptions, ioLinks);
	} else {
		error = _CopyBeside(inDestination, *target, exists, inOptions, ioLinks);
	}
	if (outFolder != nullptr)
		*outFolder = target.Retain();
	return error;
}

VError VFolder::_CopyBeside(const VFolder& inDestination, const VFolder& inTarget, bool inReplace,
							uint32 inOptions, XLinuxCopyLinks& ioLinks) const
{
	// The copy is made whole beside the target, in a temporary folder held
	// locked until it is in place, and only then takes the target's place: a
	// copy that fails leaves the old target as it was, the target is never
	// seen half made, and no other copy into the same folder takes the
	// temporary for a killed copy's.
	XLinuxTemporaryFolder temporary;
	if (const VError made = temporary.Make(inDestination.GetPlatform()); made != VE_OK)
		return inTarget._Wrap(made, VE_FOLDER_CANNOT_CREATE);
	VRefPtr<VFolder> copy = VRefPtr<VFolder>::Adopt(new VFolder(inDestination, temporary.GetName(), FPS_SYSTEM));
	const bool withoutHidden = (inOptions & kCopyWithoutHidden) != 0;
	VError error = temporary.CopyFrom(fPlatform, withoutHidden, ioLinks);
	if (error != VE_OK) {
		if (XLinuxFolder::IsResourceError(error))
			return _Wrap(error, VE_FILE_CANNOT_COPY); // another way would only fail again
		// Item by item, so that the reason is the item's, and with option 8
		// every item that can be copied is; the folder then gets this one's
		// mode and times, as a whole copy gives them.
		error = _CopyContentsTo(*copy, inOptions, ioLinks);
		if (error == VE_OK || (inOptions & kCopyKeepGoing) != 0) {
			if (const VError kept = copy->_Wrap(fPlatform.CopyModeAndTimesTo(copy->GetPlatform()),
					VE_FOLDER_CANNOT_SET_ATTRIBUTES);
				error == VE_OK)
				error = kept;
		}
	}
	// A copy that kept going past a failed item takes the target's place
	// only when there was nothing there to lose.
	const bool install = error == VE_OK || ((inOptions & kCopyKeepGoing) != 0 && !inReplace);
	if (install) {
		if (const VError placed = temporary.MoveInPlaceOf(inTarget.GetPlatform(), inReplace, ioLinks); placed != VE_OK) {
			if (error == VE_OK)
				error = inTarget._Wrap(placed, VE_FOLDER_CANNOT_CREATE);
		}
	}
	// Not in place: removed as the temporary goes.
	return error;
}

VError VFolder::CopyContentsTo(const VFolder& inDestination, uint32 inOptions) const
{
	XLinuxCopyLinks links;
	return _CopyContentsTo(inDestination, inOptions, links);
}

VError VFolder::_CopyContentsTo(const VFolder& inDestination, uint32 inOptions, XLinuxCopyLinks& ioLinks) const
{
	if (!Exists())
		return _Throw(VE_FOLDER_NOT_FOUND);
	// Checked before the destination is made, so that a refused copy leaves
	// nothing behind.
	if (const ERelation destination = _RelationTo(inDestination);
		destination == ERelation::kSame || destination == ERelation::kInside)
		return _ThrowCopyIntoItself(inDestination.GetPath());
	// A folder made here is private until it is filled, and then gets this
	// folder's mode and times.
	const bool made = !inDestination.Exists();
	if (made) {
		if (const VError error = inDestination._Wrap(inDestination.GetPlatform().Create(0700), VE_FOLDER_CANNOT_CREATE);
			error != VE_OK)
			return error;
	}

	// Filled file by file: its killed copies' leftovers swept once, not once
	// per file.
	const XLinuxTemporaryFolder::StSweptFolder swept(inDestination.GetPlatform());
	const bool keepGoing = (inOptions & kCopyKeepGoing) != 0;
	const bool replace = (inOptions & kCopyReplace) != 0;
	const uint32 hidden = (inOptions & kCopyWithoutHidden) != 0 ? 0 : 8;
	VError firstError = VE_OK;
	auto keep = [&](VError inError) {
		if (inError != VE_OK && firstError == VE_OK)
			firstError = inError;
		return inError == VE_OK || keepGoing;
	};
	{
		VFolderIterator folder(this, 2 | hidden);
		for (; folder.Current() != nullptr; ++folder) {
			VString name;
			folder->GetPath().GetName(name);
			if (!keep(folder->_CopyTo(inDestination, name, nullptr, inOptions, ioLinks)))
				break;
		}
		// A folder that could not be listed whole is no complete copy.
		keep(_Wrap(folder.GetError(), VE_FOLDER_CANNOT_GET_ATTRIBUTES));
	}
	if (firstError != VE_OK && !keepGoing)
		return firstError;

	// Links are files here (copied as links), and so are FIFOs, sockets and
	// devices (made again, as a whole copy makes them). A file of several
	// names copied before in this call becomes a link to that copy.
	{
		const std::string into = inDestination.GetPlatform().GetPosixPathBytes();
		VFileIterator file(this, 4 | hidden | XLinuxFSObjectIterator::kYieldOtherKinds);
		for (; file.Current() != nullptr; ++file) {
			const std::string source = file->GetImpl().GetPosixBytes();
			const std::string target = into + source.substr(source.rfind('/') + 1);
			if (ioLinks.LinkToCopy(source.c_str(), target.c_str(), replace))
				continue;
			const VError copied = file->CopyTo(inDestination.GetPath(), nullptr, inOptions);
			if (copied == VE_OK)
				ioLinks.Remember(source.c_str(), target.c_str());
			if (!keep(copied))
				break;
		}
		keep(_Wrap(file.GetError(), VE_FOLDER_CANNOT_GET_ATTRIBUTES));
	}
	if (made && (firstError == VE_OK || keepGoing))
		keep(inDestination._Wrap(fPlatform.CopyModeAndTimesTo(inDestination.GetPlatform()), VE_FOLDER_CANNOT_SET_ATTRIBUTES));
	return firstError;
}

} // namespace qirn
