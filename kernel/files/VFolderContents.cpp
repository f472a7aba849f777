/*
 * Lists and walks a folder's contents. GetElements and GetContents fill the caller's vectors
 * through the one-level VFileIterator and VFolderIterator. IterateFolders and IterateFiles walk
 * depth-first and carry three pieces of state down the levels: a vector of (device, inode) pairs
 * for the folders on the current path, a stop flag set when the callback answers false, and the
 * first error met. The path vector means a link back to an ancestor is never entered. The
 * remaining methods build a file from a relative path, or replace a missing folder with the folder
 * its alias file points to.
 */
#include "files/VFolder.h"

#include "files/VFileSystem.h"
#include "files/VFolderIterator.h"
#include "files/FolderErrorCodes.h"
#include "files/platform/XLinuxFSObjectIterator.h"

#include <string>
#include "runtime/VError.h"

namespace qirn {

namespace {

// Option bits as the iterators and walkers take them, combinable: 1 | 4 = 5 asks for a recursive
// listing of files.
constexpr uint32 kRecursive = 1;
constexpr uint32 kFolders = 2;
constexpr uint32 kFiles = 4;
constexpr uint32 kHidden = 8;

// A linear scan; the path holds one pair per level of the current walk, so its length is the
// depth.
bool IsOnPath(const std::vector<std::pair<uint64, uint64>>& inPath, uint64 inDevice, uint64 inInode)
{
	for (const auto& [pathDevice, pathInode] : inPath) {
		if (pathDevice == inDevice && pathInode == inInode)
			return true;
	}
	return false;
}

// Adds a folder's identity to the walked path. False, adding nothing, when
// it is there already (a link back to an ancestor: the walk would never end)
// or cannot be read: the folder is not entered.
bool EnterOnce(const VFolder& inFolder, std::vector<std::pair<uint64, uint64>>& ioPath)
{
	uint64 device = 0;
	uint64 inode = 0;
	if (!inFolder.GetPlatform().GetIdentity(device, inode) || IsOnPath(ioPath, device, inode))
		return false;
	ioPath.emplace_back(device, inode);
	return true;
}

} // namespace

bool VFolder::GetElements(std::vector<VRefPtr<IFile>>* outFiles, std::vector<VRefPtr<IFolder>>* outFolders,
						  bool inWithInvisible) const
{
	// A missing folder answers false with nothing appended.
	if (!Exists())
		return false;
	const uint32 hidden = inWithInvisible ? kHidden : 0;
	VError error = VE_OK;
	// Results are appended to what the vectors already hold, and items found before a failure stay
	// appended even when false is answered.
	if (outFiles != nullptr) {
		VFileIterator file(this, kFiles | hidden);
		for (; file.Current() != nullptr; ++file)
			outFiles->push_back(VRefPtr<IFile>(file.Current()));
		error = file.GetError();
	}
	// Folders are listed only when the file listing, if one was asked for, ended without error.
	if (outFolders != nullptr && error == VE_OK) {
		VFolderIterator folder(this, kFolders | hidden);
		for (; folder.Current() != nullptr; ++folder)
			outFolders->push_back(VRefPtr<IFolder>(folder.Current()));
		error = folder.GetError();
	}
	// A listing that is not whole is no answer.
	return _Wrap(error, VE_FOLDER_CANNOT_GET_ATTRIBUTES) == VE_OK;
}

// The same two listings as GetElements without hidden items, for the concrete types; nothing is
// answered, so a failure reaches the caller only through _Wrap.
void VFolder::GetContents(std::vector<VRefPtr<VFile>>* outFiles, std::vector<VRefPtr<VFolder>>* outFolders) const
{
	if (!Exists())
		return;
	VError error = VE_OK;
	if (outFiles != nullptr) {
		VFileIterator file(this, kFiles);
		for (; file.Current() != nullptr; ++file)
			outFiles->push_back(VRefPtr<VFile>(file.Current()));
		error = file.GetError();
	}
	if (outFolders != nullptr && error == VE_OK) {
		VFolderIterator folder(this, kFolders);
		for (; folder.Current() != nullptr; ++folder)
			outFolders->push_back(VRefPtr<VFolder>(folder.Current()));
		error = folder.GetError();
	}
	_Wrap(error, VE_FOLDER_CANNOT_GET_ATTRIBUTES);
}

bool VFolder::IterateFolders(const std::function<bool(IFolder*, IFileAttributeAccessor*)>& inFunction,
							 uint32 inOptions) const
{
	if (!Exists())
		return false;
	// The start folder's own identity goes first, so a link back to it is skipped too; if that
	// identity cannot be read, the path starts empty and the walk still runs.
	FolderIdentities path;
	EnterOnce(*this, path);
	bool stopped = false;
	VError error = VE_OK;
	_IterateFolders(inFunction, inOptions, path, stopped, error);
	return _Wrap(error, VE_FOLDER_CANNOT_GET_ATTRIBUTES) == VE_OK;
}

void VFolder::_IterateFolders(const std::function<bool(IFolder*, IFileAttributeAccessor*)>& inFunction,
							  uint32 inOptions, FolderIdentities& ioPath, bool& ioStopped, VError& ioError) const
{
	// Only sub-folders are listed here, whatever the caller passed, and the iterator itself is
	// handed to the function as the accessor of the current folder's times.
	VFolderIterator folder(this, (inOptions | kFolders) & ~kFiles);
	for (; folder.Current() != nullptr; ++folder) {
		// The function answering false ends this level and, through ioStopped, every level above
		// it.
		if (!inFunction(folder.Current(), &folder)) {
			ioStopped = true;
			break;
		}
		if ((inOptions & kRecursive) == 0)
			continue;
		// A folder already on the path, or whose identity cannot be read, is handed to the
		// function but not entered.
		if (!EnterOnce(*folder.Current(), ioPath))
			continue;
		folder->_IterateFolders(inFunction, inOptions | kFolders, ioPath, ioStopped, ioError);
		// The pop comes before the next sibling, so the path only ever holds the current chain of
		// ancestors.
		ioPath.pop_back();
		if (ioStopped)
			break;
	}
	// The first error is kept: one set by a deeper level is not overwritten by this level's
	// listing result.
	if (ioError == VE_OK)
		ioError = folder.GetError();
}

namespace {

// The times of the file a walk hands to its function.
class StCurrentFile : public IFileAttributeAccessor {
public:
	explicit StCurrentFile(const VFile* inFile) : fFile(inFile) {}
	VError GetTime(VTime* outModified, VTime* outCreated, VTime* outAccessed) const override
	{
		return fFile->GetTimeAttributes(outModified, outCreated, outAccessed);
	}

private:
	const VFile* fFile;
};

// A sub-folder met in a walk, entered once the folder's own files are done.
// Only its name is kept (or a link's target): a deep walk holds one path
// per level, its walker's.
struct SubFolder {
	std::string fName;
	std::string fLinkTarget; // reached through a link resolved: its real path
	uint64 fDevice = 0;
	uint64 fInode = 0;
};

using FileFunction = std::function<bool(IFile*, IFileAttributeAccessor*)>;

// One listing of a folder: its files go to the function as they come, its
// sub-folders are kept and walked after them, each opened from this one and
// named from its real path.
void WalkFiles(XLinuxFSObjectIterator& ioWalker, const FileFunction& inFunction, uint32 inOptions,
			   VFileSystem* inFileSystem, std::vector<std::pair<uint64, uint64>>& ioPath, bool& ioStopped,
			   VError& ioError)
{
	// Sub-folders are only gathered while the listing runs and are entered after it ends, so this
	// listing is finished before any child's begins.
	std::vector<SubFolder> subFolders;
	{
		VFilePath itemPath;
		std::string posix;
		while (ioWalker.GetNextPath(itemPath, posix)) {
			if (itemPath.IsFolder()) {
				// An empty entry name marks a folder reached through a resolved link; its real
				// path is kept to open it, while an entry found directly is opened by name from
				// this walker.
				const bool throughLink = ioWalker.GetEntryName().empty();
				subFolders.push_back(SubFolder{ioWalker.GetEntryName(), throughLink ? posix : std::string(),
					ioWalker.GetDevice(), ioWalker.GetInode()});
				continue;
			}
			// The reference is adopted, so the file lives only for this turn of the loop unless
			// the function retains it.
			VRefPtr<VFile> file = VRefPtr<VFile>::Adopt(new VFile(posix.c_str(), itemPath, inFileSystem));
			StCurrentFile current(file.Get());
			if (!inFunction(file.Get(), &current)) {
				ioStopped = true;
				// A stop returns at once: this level's listing error is not recorded and its
				// sub-folders are not walked.
				return;
			}
		}
	}
	// Only the first error of the whole walk is kept, and a listing error does not stop the
	// descent into sub-folders already found.
	if (ioError == VE_OK && ioWalker.GetError() != 0)
		ioError = MAKE_VERROR(kCOMPONENT_SIGNATURE_POSIX, ioWalker.GetError());
	for (const SubFolder& sub : subFolders) {
		if (IsOnPath(ioPath, sub.fDevice, sub.fInode))
			continue;
		ioPath.emplace_back(sub.fDevice, sub.fInode);
		{
			// The child walker is scoped so that its listing closes before the path is popped and
			// the next sibling opens; it inherits this walker's options.
			XLinuxFSObjectIterator walker(ioWalker, sub.fName, sub.fLinkTarget, sub.fDevice, sub.fInode, ioWalker.GetOptions());
			WalkFiles(walker, inFunction, inOptions, inFileSystem, ioPath, ioStopped, ioError);
		}
		ioPath.pop_back();
		if (ioStopped)
			return;
	}
}

} // namespace

bool VFolder::IterateFiles(const std::function<bool(IFile*, IFileAttributeAccessor*)>& inFunction,
						   uint32 inOptions) const
{
	if (!Exists())
		return false;
	FolderIdentities path;
	EnterOnce(*this, path);
	bool stopped = false;
	VError error = VE_OK;
	_IterateFiles(inFunction, inOptions, path, stopped, error);
	return _Wrap(error, VE_FOLDER_CANNOT_GET_ATTRIBUTES) == VE_OK;
}

void VFolder::_IterateFiles(const std::function<bool(IFile*, IFileAttributeAccessor*)>& inFunction,
							uint32 inOptions, FolderIdentities& ioPath, bool& ioStopped, VError& ioError) const
{
	const bool recursive = (inOptions & kRecursive) != 0;
	// A recursive walk needs folders listed to descend into them, so options 1 become 7; otherwise
	// folders are stripped, 0 becomes 4, and WalkFiles gathers no sub-folders.
	XLinuxFSObjectIterator walker(this, recursive ? (inOptions | kFiles | kFolders) : ((inOptions | kFiles) & ~kFolders));
	WalkFiles(walker, inFunction, inOptions, fFileSystem, ioPath, ioStopped, ioError);
}

VFile* VFolder::RetainRelativeFile(const VString& inRelativePath, FilePathStyle inStyle) const
{
	VFilePath path;
	path.FromRelativePath(fPath, inRelativePath, inStyle, fFileSystem != nullptr);
	// Null when the path does not name a file or, with a file system set, that file system does
	// not authorize it; otherwise the caller gets the new file to release.
	if (!path.IsFile() || (fFileSystem != nullptr && !fFileSystem->IsAuthorized(path)))
		return nullptr;
	return new VFile(path, fFileSystem);
}

IFile* VFolder::_RetainRelativeIFile(const VString& inRelativePath, FilePathStyle inStyle) const
{
	return RetainRelativeFile(inRelativePath, inStyle);
}

VError VFolder::ResolveAliasFolder(VFolder** ioFolder, bool inDeleteIfUnresolved)
{
	VFolder* folder = *ioFolder;
	// Only a folder path that does not exist is looked at; anything else, a null folder included,
	// answers VE_OK unchanged.
	if (folder == nullptr || !folder->GetPath().IsFolder() || folder->GetPlatform().Exists(false))
		return VE_OK;
	VString text;
	folder->GetPath().GetPath(text);
	// Dropping the final character of the folder path's text gives the same place named as a file,
	// where an alias file would sit.
	text.Truncate(text.GetLength() - 1);
	VRefPtr<VFile> alias = VRefPtr<VFile>::Adopt(new VFile(VFilePath(text, FPS_SYSTEM)));
	if (!alias->IsAliasFile() || !alias->Exists())
		return VE_OK;
	VFilePath target;
	const VError error = alias->ResolveAlias(target);
	// The caller's pointer gets the target folder and the old one is released, so *ioFolder must
	// hold a reference the caller owns.
	if (error == VE_OK && target.IsFolder()) {
		*ioFolder = new VFolder(target);
		folder->Release();
		return VE_OK;
	}
	// An alias that cannot be resolved, or that points to a file, is deleted when asked, and the
	// result of the delete is answered.
	if (inDeleteIfUnresolved)
		return alias->Delete();
	if (error == VE_OK)
		return folder->_Throw(VE_FOLDER_ALIAS_NOT_A_FOLDER);
	return error;
}

VFolder* VFolder::CreateAndResolveAlias(const VFolder& inParent, const VString& inName)
{
	VFolder* folder = inParent.RetainRelativeFolder(inName, FPS_SYSTEM);
	if (folder == nullptr)
		return nullptr;
	// Asks for an unresolvable alias to be deleted; on any failure the folder is released and null
	// is answered.
	if (ResolveAliasFolder(&folder, true) != VE_OK) {
		folder->Release();
		return nullptr;
	}
	return folder;
}

} // namespace qirn
