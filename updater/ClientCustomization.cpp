#include "ClientCustomization.h"

#include "BundleSwap.h"
#include "UpdaterErrors.h"

#include "bags_xml/BagXMLReadWrite.h"
#include "bags_xml/VValueBag.h"
#include "files/FileErrorCodes.h"
#include "files/FolderErrorCodes.h"
#include "files/VFile.h"
#include "files/VFileError.h"
#include "files/VFilePath.h"
#include "files/VFolder.h"
#include "files/platform/XLinuxPathBytes.h"
#include "host/HostBundle.h"
#include "json/VJSONObject.h"
#include "json/VJSONValue.h"
#include "runtime/VError.h"
#include "runtime/VErrorBase.h"
#include "runtime/VErrorContext.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qirn {

namespace StartupParametersBagKeys {
const StPackedDictionaryKey database_shortcut("database_shortcut");
const StPackedDictionaryKey is_remote("is_remote");
const StPackedDictionaryKey server_database_name("server_database_name");
const StPackedDictionaryKey cache_folder_name("cache_folder_name");
const StPackedDictionaryKey remote_shared_resources("remote_shared_resources");
const StPackedDictionaryKey server_path("server_path");
} // namespace StartupParametersBagKeys

namespace {

// The text of a key whose value is a JSON string; false for any other kind.
bool GetText(const VJSONObject& inInfo, const char* inKey, VString& outText)
{
	const VJSONValue value = inInfo.GetProperty(VString(inKey));
	if (!value.IsString())
		return false;
	value.GetString(outText);
	return true;
}

constexpr off_t kMaxCustomizationBytes = 1024 * 1024;
constexpr const char* kLinkFileName = "RoruzazUdivad.QXlink";

// The entry of that name inside the folder, its path for errors.
VFilePath Inside(const VFilePath& inFolder, const char* inName, bool inIsFolder)
{
	VFilePath path(inFolder);
	if (inIsFolder)
		path.ToSubFolder(VString(inName));
	else
		path.ToSubFile(VString(inName));
	return path;
}

// A link where the bundle has its own entries would take the write out of
// it: the bundle is then not what was shipped, and the run is refused.
void RefuseLink(const VFilePath& inPath)
{
	VString text;
	inPath.GetPosixPath(text);
	LogError("'%S' is a link: the client customization stays inside the application", &text);
	ThrowFileSystemError(inPath, ELOOP, VE_FILE_CANNOT_OPEN);
	_PushRetainedError(new VErrorBase(VE_UPQX_BAD_CLIENT_INFO));
}

// The sub-folder of that name, made when missing, opened without following
// a link. -1 with the error raised.
int OpenSubFolder(int inFolder, const VFilePath& inFolderPath, const char* inName)
{
	const VFilePath path = Inside(inFolderPath, inName, true);
	if (::mkdirat(inFolder, inName, 0777) != 0 && errno != EEXIST) {
		ThrowFileSystemError(path, errno, VE_FOLDER_CANNOT_CREATE);
		return -1;
	}
	struct stat info = {};
	const int descriptor = ::fstatat(inFolder, inName, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)
							   ? -1
							   : ::openat(inFolder, inName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (descriptor >= 0)
		return descriptor;
	if (S_ISLNK(info.st_mode) || errno == ELOOP)
		RefuseLink(path);
	else
		ThrowFileSystemError(path, errno, VE_FILE_CANNOT_OPEN);
	return -1;
}

// Writes "Contents/Database/<link file>" from the bundle's own descriptor,
// each step refusing a link. The file is written whole under a name of its
// own and renamed over the old one: a file the old one shares with another
// name (a hard link) keeps its contents. Errors are raised on the task.
void WriteLinkFile(const VFilePath& inBundle, const std::string& inBytes)
{
	VString bundleText;
	inBundle.GetPosixPath(bundleText);
	std::string bundleBytes;
	if (!XLinuxPathBytes::ToBytes(bundleText, bundleBytes)) {
		ThrowFileSystemError(inBundle, ENOENT, VE_FILE_CANNOT_OPEN);
		return;
	}
	const int bundle = ::open(bundleBytes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (bundle < 0) {
		ThrowFileSystemError(inBundle, errno, VE_FILE_CANNOT_OPEN);
		return;
	}
	const VFilePath contentsPath = Inside(inBundle, "Contents", true);
	const int contents = OpenSubFolder(bundle, inBundle, "Contents");
	::close(bundle);
	if (contents < 0)
		return;
	const int database = OpenSubFolder(contents, contentsPath, "Database");
	::close(contents);
	if (database < 0)
		return;
	const VFilePath linkPath = Inside(Inside(contentsPath, "Database", true), kLinkFileName, false);
	struct stat info = {};
	if (::fstatat(database, kLinkFileName, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
		RefuseLink(linkPath);
		::close(database);
		return;
	}
	const std::string temporary = std::string(".") + kLinkFileName + "." + std::to_string(::getpid());
	const auto create = [&] {
		return ::openat(database, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
	};
	int file = create();
	// Left by a killed run of the same process number.
	if (file < 0 && errno == EEXIST && ::unlinkat(database, temporary.c_str(), 0) == 0)
		file = create();
	int error = file < 0 ? errno : WriteWholeAtStart(file, inBytes);
	if (file >= 0 && ::close(file) != 0 && error == 0)
		error = errno;
	if (error == 0 && ::renameat(database, temporary.c_str(), database, kLinkFileName) != 0)
		error = errno;
	if (error != 0) {
		if (file >= 0)
			::unlinkat(database, temporary.c_str(), 0);
		ThrowFileSystemError(linkPath, error, VE_FILE_CANNOT_WRITE);
	}
	::close(database);
}

} // namespace

bool FinishClientCustomization(const VFilePath& inCustomizationFile, const VFilePath& inBundle)
{
	StErrorContextInstaller context(true, true);
	VJSONValue info;
	{
		VRefPtr<VFile> file = VRefPtr<VFile>::Adopt(new VFile(inCustomizationFile));
		// A FIFO or a device would be read for ever, and nothing then stops
		// the updater: only a regular file (through its links) is read.
		const std::string path(file->GetImpl().GetPosixBytes());
		struct stat kind = {};
		if (::stat(path.c_str(), &kind) == 0 && !S_ISREG(kind.st_mode)) {
			_PushRetainedError(new VFileError(file.Get(), VE_FILE_CANNOT_OPEN));
			_PushRetainedError(new VErrorBase(VE_UPQX_BAD_CLIENT_INFO));
			return false;
		}
		// A few keys of text: a file of another size is no customisation,
		// and reading it whole could take the memory and time of the run.
		if (kind.st_size > kMaxCustomizationBytes) {
			ThrowFileSystemError(inCustomizationFile, EFBIG, VE_FILE_CANNOT_OPEN);
			_PushRetainedError(new VErrorBase(VE_UPQX_BAD_CLIENT_INFO));
			return false;
		}
		// Only the kind of the value counts: a file that breaks off after the
		// top-level object began keeps the pairs read before the fault.
		(void)info.LoadFromFile(file.Get());
	}
	const VJSONObject* object = info.GetObject();
	VString platform;
	if (object == nullptr || !GetText(*object, "ServerPlatform", platform)) {
		_PushRetainedError(new VErrorBase(VE_UPQX_BAD_CLIENT_INFO));
		return false;
	}
	platform.ToLowerCase();
	SetIPAdressOnClientPref(*object, inBundle);
	// A bundle refused for a link is left as it is.
	if (context.GetContext()->GetLastError() == VE_UPQX_BAD_CLIENT_INFO)
		return false;
	FinishMacClientCustomization(inBundle);
	return context.GetContext()->IsEmpty();
}

bool SetIPAdressOnClientPref(const VJSONObject& inInfo, const VFilePath& inBundle)
{
	VString serverPath;
	if (!GetText(inInfo, "BuildIPAdress", serverPath))
		return true;
	VString port;
	if (GetText(inInfo, "BuildIPPort", port))
		serverPath.AppendPrintf(":%S", &port);
	VString databaseName;
	GetText(inInfo, "PublishName", databaseName);
	VString cacheFolderName;
	GetText(inInfo, "BuildCacheFolderNameClient", cacheFolderName);

	VRefPtr<VValueBag> bag = VRefPtr<VValueBag>::Adopt(new VValueBag());
	bag->SetBool(StartupParametersBagKeys::is_remote, true);
	bag->SetString(StartupParametersBagKeys::server_database_name, databaseName);
	bag->SetString(StartupParametersBagKeys::server_path, serverPath);
	bag->SetString(StartupParametersBagKeys::cache_folder_name, cacheFolderName);
	bag->SetBool(StartupParametersBagKeys::remote_shared_resources, false);
	VString text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
	bag->DumpXML(text, VString("database_shortcut"), false);
	WriteLinkFile(inBundle, to_string(text));
	return true;
}

bool FinishMacClientCustomization(const VFilePath& inBundle)
{
	StErrorContextInstaller context(true, true);
	VString bundleText;
	inBundle.GetPosixPath(bundleText);
	std::string bundleBytes;
	if (!XLinuxPathBytes::ToBytes(bundleText, bundleBytes))
		return true;
	while (bundleBytes.size() > 1 && bundleBytes.back() == '/')
		bundleBytes.pop_back();
	char executableName[1024] = {};
	if (!host::CopyBundleInfoString(bundleBytes.c_str(), "CFBundleExecutable", executableName, sizeof executableName))
		return true;
	// A name that is no plain file name would lead outside the bundle.
	const std::string exeName(executableName);
	if (exeName.empty() || exeName.find('/') != std::string::npos || exeName == "." || exeName == "..")
		return true;
	VFilePath executablePath(inBundle);
	executablePath.ToSubFolder(VString("Contents"));
	executablePath.ToSubFolder(VString("MacOS"));
	VString name;
	XLinuxPathBytes::ToText(executableName, std::char_traits<char>::length(executableName), name);
	executablePath.ToSubFile(name);
	VRefPtr<VFile> executable = VRefPtr<VFile>::Adopt(new VFile(executablePath));
	if (!executable->Exists())
		return true;
	uint16 mode = 0;
	if (executable->MAC_GetPermissions(&mode) == VE_OK && (mode & 0111) != 0111)
		executable->MAC_SetPermissions(static_cast<uint16>(mode | 0111));
	return context.GetContext()->IsEmpty();
}

} // namespace qirn
