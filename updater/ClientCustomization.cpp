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
#include "json/VJSONImporter.h"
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

// The sub-folder of that name, opened without following a link: -1 when
// there is none (nothing raised) or it is a link (the bundle refused).
int OpenExistingSubFolder(int inFolder, const VFilePath& inFolderPath, const char* inName)
{
	const int descriptor = ::openat(inFolder, inName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (descriptor >= 0)
		return descriptor;
	struct stat info = {};
	if (::fstatat(inFolder, inName, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
		RefuseLink(Inside(inFolderPath, inName, true));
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

// Reads the customisation file whole, or raises why not. A FIFO or a device
// would be read for ever, and nothing then stops the updater: only a
// regular file (through its links) is read. A few keys of text: a file above
// 1 MiB is no customisation, and reading it whole could take the memory and
// time of the run. The file checked is the file read, through one
// descriptor, and no more than the limit is read even from a file that
// grows meanwhile.
bool ReadCustomization(const VFile& inFile, std::string& outContent)
{
	const std::string path(inFile.GetImpl().GetPosixBytes());
	// Looked at before it is opened: opening a device may be an act of its own.
	struct stat kind = {};
	if (::stat(path.c_str(), &kind) == 0 && !S_ISREG(kind.st_mode)) {
		_PushRetainedError(new VFileError(&inFile, VE_FILE_CANNOT_OPEN));
		return false;
	}
	const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (file < 0) {
		ThrowFileSystemError(inFile.GetPath(), errno, VE_FILE_CANNOT_OPEN);
		return false;
	}
	struct stat opened = {};
	int error = ::fstat(file, &opened) != 0 ? errno : 0;
	if (error == 0 && !S_ISREG(opened.st_mode)) {
		::close(file);
		_PushRetainedError(new VFileError(&inFile, VE_FILE_CANNOT_OPEN));
		return false;
	}
	if (error == 0 && opened.st_size > kMaxCustomizationBytes)
		error = EFBIG;
	outContent.clear();
	if (error == 0) {
		outContent.resize(static_cast<size_t>(kMaxCustomizationBytes) + 1);
		size_t done = 0;
		while (done < outContent.size()) {
			const ssize_t count = ::read(file, outContent.data() + done, outContent.size() - done);
			if (count < 0 && errno == EINTR)
				continue;
			if (count <= 0) {
				error = count < 0 ? errno : 0;
				break;
			}
			done += static_cast<size_t>(count);
		}
		outContent.resize(done);
		if (error == 0 && done > static_cast<size_t>(kMaxCustomizationBytes))
			error = EFBIG;
	}
	::close(file);
	if (error == 0)
		return true;
	ThrowFileSystemError(inFile.GetPath(), error, error == EFBIG ? VE_FILE_CANNOT_OPEN : VE_FILE_CANNOT_READ);
	return false;
}

} // namespace

bool FinishClientCustomization(const VFilePath& inCustomizationFile, const VFilePath& inBundle)
{
	StErrorContextInstaller context(true, true);
	VJSONValue info;
	{
		VRefPtr<VFile> file = VRefPtr<VFile>::Adopt(new VFile(inCustomizationFile));
		std::string content;
		if (!ReadCustomization(*file, content)) {
			_PushRetainedError(new VErrorBase(VE_UPQX_BAD_CLIENT_INFO));
			return false;
		}
		VString path;
		inCustomizationFile.GetPosixPath(path);
		// Only the kind of the value counts: a file that breaks off after the
		// top-level object began keeps the pairs read before the fault.
		(void)VJSONImporter::ParseFileContent(content.data(), content.size(), path, info, 0);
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
	// The bits are set in the bundle's own executable folder, reached
	// without following a link: through a linked "Contents" or "MacOS" they
	// would make a file elsewhere runnable.
	const int bundle = ::open(bundleBytes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (bundle < 0)
		return true;
	const VFilePath contentsPath = Inside(inBundle, "Contents", true);
	const int contents = OpenExistingSubFolder(bundle, inBundle, "Contents");
	::close(bundle);
	if (contents < 0)
		return context.GetContext()->IsEmpty();
	const VFilePath macOSPath = Inside(contentsPath, "MacOS", true);
	const int macOS = OpenExistingSubFolder(contents, contentsPath, "MacOS");
	::close(contents);
	if (macOS < 0)
		return context.GetContext()->IsEmpty();
	char executableName[1024] = {};
	const bool named =
		host::CopyBundleInfoString(bundleBytes.c_str(), "CFBundleExecutable", executableName, sizeof executableName);
	// A name that is no plain file name would lead outside the bundle.
	const std::string exeName(executableName);
	if (named && !exeName.empty() && exeName.find('/') == std::string::npos && exeName != "." && exeName != "..") {
		// Only a file of the folder itself: an executable that is a link is
		// left as it is, and so is what it leads to.
		struct stat info = {};
		if (::fstatat(macOS, exeName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
			(info.st_mode & 0111) != 0111 &&
			::fchmodat(macOS, exeName.c_str(), (info.st_mode & 0777) | 0111, AT_SYMLINK_NOFOLLOW) != 0) {
			VString name;
			XLinuxPathBytes::ToText(exeName.data(), exeName.size(), name);
			VFilePath executablePath(macOSPath);
			executablePath.ToSubFile(name);
			ThrowFileSystemError(executablePath, errno, VE_FILE_CANNOT_SET_ATTRIBUTES);
		}
	}
	::close(macOS);
	return context.GetContext()->IsEmpty();
}

} // namespace qirn
