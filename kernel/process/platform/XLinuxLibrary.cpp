/*
 * Loads either a shared library file or a bundle folder with dlopen, and then answers symbol
 * lookups and the bundle's file and folder paths. A file gets read and execute bits added and is
 * opened directly. For a folder, the code checks that it exists, mends a framework's links stored
 * as text, and opens the executable the bundle names. Only a successful bundle load sets
 * fBundlePath, which the Retain methods need. Load calls Unload first, so after a failed load
 * nothing is loaded. Failures are pushed as VFileError values carrying the path and, when known, a
 * reason.
 */
#include "process/platform/XLinuxLibrary.h"

#include "core/VMemoryBuffer.h"
#include "core/VRefPtr.h"
#include "core/VString.h"
#include "files/FileErrorCodes.h"
#include "files/VFile.h"
#include "files/VFileError.h"
#include "files/VFolder.h"
#include "files/platform/XLinuxPathBytes.h"
#include "host/HostBundleLayout.h"
#include "process/VLibrary.h"
#include "runtime/VError.h"
#include "runtime/VErrorContext.h"

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string_view>
#include <vector>

namespace qirn {

namespace {

// Octal modes: read and execute for everyone for a plain library; read and execute for the owner
// only for a framework's executable.
constexpr uint16 kLibraryModeBits = 0555;
constexpr uint16 kFrameworkExecutableModeBits = 0500;

// A null reason attaches nothing; any other reason is stored as UTF-8 text under "reason".
void RaiseCannotLoad(const VFilePath& inPath, const char* inReason)
{
	VFileError* error = new VFileError(inPath, VE_LIBRARY_CANNOT_LOAD);
	if (inReason != nullptr)
		error->SetString(VString("reason"), VString(inReason, static_cast<VSize>(std::strlen(inReason)), VTC_UTF_8));
	_PushRetainedError(error);
}

// Adds the missing mode bits to the file a path leads to (a framework's
// executable is a link). A file the process may not change (another user's)
// is loaded as it is: the loader may well read it anyway.
void AddModeBits(const std::string& inPosixPath, uint16 inBits)
{
	std::error_code ignored;
	// The error_code overload gives an empty path when the file cannot be resolved, so a missing
	// file changes nothing.
	const std::string real = std::filesystem::canonical(inPosixPath, ignored).string();
	if (real.empty())
		return;
	VString text;
	XLinuxPathBytes::ToText(real.data(), real.size(), text);
	const VRefPtr<VFile> file = VRefPtr<VFile>::Adopt(new VFile(text, FPS_POSIX));
	StErrorContextInstaller silent(false, true);
	uint16 mode = 0;
	// Example: mode 0644 with bits 0555 gives 0644 & 0555 = 0444, not 0555, so 0644 | 0555 = 0755
	// is set. A mode of 0755 is left as it is.
	if (file->MAC_GetPermissions(&mode) == VE_OK && (mode & inBits) != inBits)
		file->MAC_SetPermissions(static_cast<uint16>(mode | inBits));
}

// Gives an empty string when the path's text cannot be turned into bytes.
std::string PosixBytes(const VFilePath& inPath)
{
	VString text;
	inPath.GetPosixPath(text);
	std::string bytes;
	if (!XLinuxPathBytes::ToBytes(text, bytes))
		bytes.clear();
	return bytes;
}

// The lines of a text file, its line ends dropped; a final line end opens
// no line of its own.
std::vector<std::string_view> SplitLines(std::string_view inText)
{
	std::vector<std::string_view> lines;
	size_t start = 0;
	// Example: "a\r\n\nb\n" gives "a", "" and "b". After the last '\n', start equals the size and
	// the loop stops.
	while (start < inText.size()) {
		size_t end = inText.find('\n', start);
		if (end == std::string_view::npos)
			end = inText.size();
		std::string_view line = inText.substr(start, end - start);
		if (!line.empty() && line.back() == '\r')
			line.remove_suffix(1);
		lines.push_back(line);
		start = end + 1;
	}
	return lines;
}

// One possibly broken link of a framework: VE_OK when there is nothing to
// mend or it is mended.
VError RepairLink(const VFolder& inFramework, const VString& inRelativePath)
{
	VFilePath path(inFramework.GetPath(), inRelativePath, FPS_POSIX, true);
	if (!path.IsValid() || !path.IsFile())
		return VE_OK;
	const VFile file(path);
	VMemoryBuffer<> content;
	{
		StErrorContextInstaller silent(false, true);
		// A real symbolic link, or a file that cannot be read, is left as it is.
		if (file.MAC_IsSymbolicLink() || file.GetContent(content) != VE_OK)
			return VE_OK;
	}
	const std::string_view text(static_cast<const char*>(content.GetDataPtr()), content.GetDataSize());
	// Only a file starting with "XSym" is treated as a link written out as text. Its fourth line,
	// index 3, holds the target, relative to the link's own folder.
	if (text.substr(0, 4) != "XSym")
		return VE_OK;
	const std::vector<std::string_view> lines = SplitLines(text);
	if (lines.size() < 4) {
		VFileError* error = new VFileError(path, VE_FILE_CANNOT_RESOLVE_ALIAS_TO_FILE);
		_PushRetainedError(error);
		return VE_FILE_CANNOT_RESOLVE_ALIAS_TO_FILE;
	}
	VString target;
	XLinuxPathBytes::ToText(lines[3].data(), lines[3].size(), target);
	VFilePath folder;
	path.GetFolder(folder);
	const VFilePath targetPath(folder, target, FPS_POSIX);
	if (!targetPath.IsValid()) {
		VFileError* error = new VFileError(path, VE_FILE_CANNOT_RESOLVE_ALIAS_TO_FILE);
		_PushRetainedError(error);
		return VE_FILE_CANNOT_RESOLVE_ALIAS_TO_FILE;
	}
	// The text file is replaced by a real symbolic link, and the result of that call is returned.
	return file.MAC_CreateSymbolicLink(targetPath, true);
}

} // namespace

VError XLinuxLibrary::RepairFrameworkLinks(const VFolder& inFramework)
{
	VString name;
	inFramework.GetPath().GetFolderName(name, false);
	// Tries three entries in order: Versions/Current, Resources, and the entry named after the
	// framework folder. The first failure stops the loop and is returned.
	for (const VString& relative : {VString("Versions/Current"), VString("Resources"), name}) {
		if (relative.IsEmpty())
			continue;
		if (const VError error = RepairLink(inFramework, relative); error != VE_OK)
			return error;
	}
	return VE_OK;
}

bool XLinuxLibrary::_Open(const std::string& inPosixPath, const VFilePath& inReportedPath)
{
	// RTLD_LAZY resolves functions on their first call; RTLD_GLOBAL makes the symbols available to
	// libraries loaded later.
	fHandle = ::dlopen(inPosixPath.c_str(), RTLD_LAZY | RTLD_GLOBAL);
	if (fHandle == nullptr) {
		const char* reason = ::dlerror();
		// dlerror can return null, in which case an empty reason is passed.
		RaiseCannotLoad(inReportedPath, reason != nullptr ? reason : "");
		return false;
	}
	return true;
}

bool XLinuxLibrary::Load(const VFilePath& inPath)
{
	Unload();
	if (inPath.IsFile()) {
		const std::string path = PosixBytes(inPath);
		AddModeBits(path, kLibraryModeBits);
		return _Open(path, inPath);
	}
	if (!inPath.IsFolder())
		return false;
	const VRefPtr<VFolder> folder = VRefPtr<VFolder>::Adopt(new VFolder(inPath));
	if (!folder->Exists()) {
		RaiseCannotLoad(inPath, "no such bundle folder");
		return false;
	}
	const std::string bundlePath = PosixBytes(inPath);
	const bool isFramework = host::IsFrameworkPath(bundlePath);
	if (isFramework)
		RepairFrameworkLinks(*folder);
	const std::string executable = host::GetBundleExecutablePath(bundlePath);
	if (executable.empty()) {
		RaiseCannotLoad(inPath, "the bundle names no executable");
		return false;
	}
	if (isFramework)
		AddModeBits(executable, kFrameworkExecutableModeBits);
	if (!_Open(executable, inPath))
		return false;
	fBundlePath = bundlePath;
	// Trailing slashes are trimmed, but a lone "/" is kept: "/a/b.bundle//" becomes "/a/b.bundle".
	while (fBundlePath.size() > 1 && fBundlePath.back() == '/')
		fBundlePath.pop_back();
	return true;
}

void XLinuxLibrary::Unload()
{
	if (fHandle != nullptr)
		::dlclose(fHandle);
	fHandle = nullptr;
	fBundlePath.clear();
}

void* XLinuxLibrary::GetProcAddress(const VString& inName) const
{
	if (fHandle == nullptr)
		return nullptr;
	std::string name;
	// A name holding a NUL has no bytes: cut there, it would find another symbol.
	if (!XLinuxPathBytes::ToBytes(inName, name))
		return nullptr;
	return ::dlsym(fHandle, name.c_str());
}

// Returns null for a library loaded from a plain file, since fBundlePath stays empty then. The
// caller receives a new VFile.
VFile* XLinuxLibrary::RetainExecutableFile() const
{
	if (fBundlePath.empty())
		return nullptr;
	const std::string executable = host::GetBundleExecutablePath(fBundlePath);
	if (executable.empty())
		return nullptr;
	VString text;
	XLinuxPathBytes::ToText(executable.data(), executable.size(), text);
	return new VFile(text, FPS_POSIX);
}

VFolder* XLinuxLibrary::RetainFolder(int32 inKind) const
{
	if (fBundlePath.empty())
		return nullptr;
	std::string path;
	switch (inKind) {
	case kBUNDLE_FOLDER:
		path = fBundlePath;
		break;
	case kBUNDLE_EXECUTABLE_FOLDER: {
		path = host::GetBundleExecutablePath(fBundlePath);
		const size_t slash = path.rfind('/');
		if (slash == std::string::npos)
			return nullptr;
		// Example: "/opt/x" gives "/opt", while "/x" has its slash at 0 and gives "/".
		path.resize(slash == 0 ? 1 : slash);
		break;
	}
	case kBUNDLE_RESOURCES_FOLDER:
		path = host::GetBundleResourcesPath(fBundlePath);
		break;
	case kBUNDLE_PLUGINS_FOLDER:
		path = host::GetBundlePlugInsPath(fBundlePath);
		break;
	case kBUNDLE_FRAMEWORKS_FOLDER:
		path = host::GetBundleFrameworksPath(fBundlePath);
		break;
	case kBUNDLE_SUPPORT_FOLDER:
		path = host::GetBundleContentsPath(fBundlePath);
		break;
	default:
		return nullptr;
	}
	// Every folder path handed to VFolder ends with '/'.
	if (path.back() != '/')
		path.push_back('/');
	VString text;
	XLinuxPathBytes::ToText(path.data(), path.size(), text);
	return new VFolder(text, FPS_POSIX);
}

} // namespace qirn
