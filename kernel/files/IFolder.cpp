/*
 * Folder helpers that work through the folder's path: its name without extension, and a
 * unit-for-unit comparison of full path texts that is false for a null folder.
 */
#include "files/IFolder.h"

namespace qirn {

void IFolder::GetNameWithoutExtension(VString& outName) const
{
	GetPath().GetFolderName(outName, false);
}

bool IFolder::IsSameFolder(const IFolder* inOther) const
{
	if (inOther == nullptr)
		return false;
	VString mine;
	VString theirs;
	GetPath().GetPath(mine);
	inOther->GetPath().GetPath(theirs);
	return mine.EqualToStringRaw(theirs);
}

} // namespace qirn
