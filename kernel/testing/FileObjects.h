#pragma once

// Kernel file objects for POSIX paths a test makes: the path text is taken
// as the kernel's own (UTF-8), a folder's with its closing '/'.

#include "core/VString.h"
#include "files/VFile.h"
#include "files/VFilePath.h"
#include "files/VFolder.h"

#include <string>

namespace qirn::testing {

inline VFilePath PosixFilePath(const std::string& inPosixPath)
{
	return VFilePath(VString(inPosixPath.c_str()), FPS_POSIX);
}

inline VFilePath PosixFolderPath(const std::string& inPosixPath)
{
	return VFilePath(VString((inPosixPath + "/").c_str()), FPS_POSIX);
}

inline VRefPtr<VFile> FileAt(const std::string& inPosixPath)
{
	return VRefPtr<VFile>::Adopt(new VFile(PosixFilePath(inPosixPath)));
}

inline VRefPtr<VFolder> FolderAt(const std::string& inPosixPath)
{
	return VRefPtr<VFolder>::Adopt(new VFolder(PosixFolderPath(inPosixPath)));
}

} // namespace qirn::testing
