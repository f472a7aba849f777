#pragma once

#include "core/VString.h"
#include "files/platform/PosixFileOpsAt.h"

#include <memory>
#include <string>

namespace qirn {

class XLinuxCopyLinks;
class XLinuxFolder;

// The folder a copy is built in beside its target (a ".qrn_" name): made
// and locked in one step, and held locked until it takes the target's place
// or is removed, so that another copy sweeping the same folder never takes
// it for a killed copy's leftover. Removed, with what it holds, when the
// object ends before it is in place. Internal: not installed.
class XLinuxTemporaryFolder {
public:
	XLinuxTemporaryFolder() = default;
	~XLinuxTemporaryFolder();
	XLinuxTemporaryFolder(const XLinuxTemporaryFolder&) = delete;
	XLinuxTemporaryFolder& operator=(const XLinuxTemporaryFolder&) = delete;

	// Sweeps the dead temporaries of inParent, then makes this one there.
	VError Make(const XLinuxFolder& inParent);
	// Its name in the parent.
	VString GetName() const { return VString(fName.c_str()); }

	// Fills it with a copy of inSource's tree (the folder a link in its place
	// leads to); a file of several names ioLinks knows becomes a link to that
	// copy, and those copied here are added. On failure it is emptied again,
	// ready for a copy item by item.
	VError CopyFrom(const XLinuxFolder& inSource, bool inWithoutHidden, XLinuxCopyLinks& ioLinks);

	// Puts it in inTarget's place: exchanged with what is there and the old
	// removed with inReplace, renamed in exclusively without. The copies
	// ioLinks recorded inside it are then known at their new place.
	VError MoveInPlaceOf(const XLinuxFolder& inTarget, bool inReplace, XLinuxCopyLinks& ioLinks);

	// Sweeps a folder's dead temporaries once; while it lives, file copies
	// on this thread into that folder do not sweep it again.
	class StSweptFolder {
	public:
		explicit StSweptFolder(const XLinuxFolder& inFolder);

	private:
		PosixFileOps::StDescriptor fFolder;
		std::unique_ptr<PosixFileOps::StSweptFolder> fScope;
	};

private:
	PosixFileOps::StDescriptor fParent;
	PosixFileOps::StDescriptor fFolder; // open and locked while it is a temporary
	std::string fName;
	std::string fPosixPath; // ending with '/'
};

} // namespace qirn
