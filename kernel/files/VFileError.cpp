/*
 * Fills a file error's "name" and "path" parameters from the path of a file system object or a
 * given path, and tells whether an error code carries one of the four system component signatures.
 */
#include "files/VFileError.h"

#include "files/IFileSystemObject.h"

namespace qirn {

VFileError::VFileError(const IFileSystemObject* inObject, VError inError) : VErrorBase(inError)
{
	if (inObject != nullptr)
		fPath.FromFilePath(inObject->GetPath());
	_SetPathParameters();
}

VFileError::VFileError(const VFilePath& inPath, VError inError) : VErrorBase(inError), fPath(inPath)
{
	_SetPathParameters();
}

void VFileError::_SetPathParameters()
{
	VString text;
	fPath.GetPath(text);
	// An empty path text, as a null object leaves, sets both to "n/a".
	if (text.IsEmpty()) {
		SetString(CVSTR("name"), CVSTR("n/a"));
		SetString(CVSTR("path"), CVSTR("n/a"));
		return;
	}
	VString name;
	fPath.GetName(name);
	SetString(CVSTR("name"), name);
	SetString(CVSTR("path"), text);
}

bool IsSystemCause(VError inError)
{
	const OsType signature = COMPONENT_FROM_VERROR(inError);
	return signature == kCOMPONENT_SIGNATURE_POSIX || signature == kCOMPONENT_SIGNATURE_MACH ||
		   signature == kCOMPONENT_SIGNATURE_CARBON || signature == kCOMPONENT_SIGNATURE_COCOA;
}

} // namespace qirn
