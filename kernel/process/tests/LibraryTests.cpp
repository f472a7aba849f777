// Loadable libraries: a plain shared library (a module the build makes,
// copied without its execute bits), application bundles and frameworks
// built here around it, one carrying its links as "XSym" text files.
#include "core/StStringConverter.h"
#include "files/FileErrorCodes.h"
#include "files/VFile.h"
#include "files/VFolder.h"
#include "json/VJSONObject.h"
#include "json/VJSONValue.h"
#include "process/VLibrary.h"
#include "runtime/VErrorBase.h"
#include "testing/RaisedErrors.h"
#include "testing/TempFolder.h"
#include "testing/TestChild.h"
#include "testing/FileObjects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace qirn {
namespace {

using testing::PosixFilePath;

const std::string kSharedLibrary = QIRN_PROBE_DIR "/libqirn_module_sharedlib.so";

// A copy of the test library with the given mode.
std::string CopyLibrary(const std::string& inPath, mode_t inMode)
{
	// Making the parent folders first lets one call build a nested bundle path such as
	// Plug.bundle/Contents/MacOS. With default options, copy_file throws if the destination
	// already exists, so each path may be copied only once per temp folder.
	std::filesystem::create_directories(std::filesystem::path(inPath).parent_path());
	std::filesystem::copy_file(kSharedLibrary, inPath);
	::chmod(inPath.c_str(), inMode);
	return inPath;
}

mode_t ModeOf(const std::string& inPath)
{
	// The struct is value-initialised, so a failed lstat gives mode 0 rather than garbage. lstat
	// looks at a link itself, not at its target.
	struct stat status{};
	::lstat(inPath.c_str(), &status);
	// The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits,
	// so a regular file with mode 0100755 compares as 0755.
	return status.st_mode & 07777;
}

int CallAnswer(const VLibrary& inLibrary)
{
	// A missing symbol gives -1 instead of calling a null pointer, so a failed lookup can never
	// pass for the expected 42.
	const auto answer = reinterpret_cast<int (*)()>(inLibrary.GetProcAddress(VString("qirn_library_answer")));
	return answer != nullptr ? answer() : -1;
}

std::string FolderOf(const VLibrary& inLibrary, BundleFolderKind inKind)
{
	// RetainFolder hands back a reference that the caller must release. Absence becomes the string
	// "null" so that missing folders and paths can sit in one comparison table.
	VFolder* folder = inLibrary.RetainFolder(inKind);
	if (folder == nullptr)
		return "null";
	// The path is copied out before Release, which may free the folder.
	const std::string path = to_string(folder->GetPath().GetPath(FPS_POSIX));
	folder->Release();
	return path;
}

TEST(Library, APlainLibraryGetsItsReadAndExecuteBitsAndLoads)
{
	testing::TempFolder temp;
	const std::string path = CopyLibrary(temp / "libplain.so", 0600);
	VLibrary* library = new VLibrary(PosixFilePath(path));
	// Before Load, symbol lookups give null instead of loading on demand.
	EXPECT_EQ(library->GetProcAddress(VString("qirn_library_answer")), nullptr);
	EXPECT_FALSE(library->IsLoaded());
	ASSERT_TRUE(library->Load());
	EXPECT_EQ(ModeOf(path), 0755u);
	EXPECT_EQ(CallAnswer(*library), 42);
	EXPECT_EQ(library->GetProcAddress(VString("no_such_symbol")), nullptr);
	// A second Load on a library that is already loaded still reports success.
	EXPECT_TRUE(library->Load());
	// A plain library is no bundle.
	EXPECT_EQ(FolderOf(*library, kBUNDLE_FOLDER), "null");
	EXPECT_EQ(library->RetainExecutableFile(), nullptr);
	EXPECT_EQ(library->RetainResourceFile(), nullptr);
	EXPECT_TRUE(library->IsSameFile(PosixFilePath(path)));
	// A name that differs only in case does not count as the same file.
	EXPECT_FALSE(library->IsSameFile(PosixFilePath(temp / "LIBPLAIN.so")));
	library->Unload();
	EXPECT_FALSE(library->IsLoaded());
	// Unload makes lookups fail again, as they did before the first Load.
	EXPECT_EQ(library->GetProcAddress(VString("qirn_library_answer")), nullptr);
	library->Release();
}

// The bits are added when the process may; another user's library loads as
// it is.
TEST(Library, BitsThatCannotBeAddedDoNotFailTheLoad)
{
	testing::UserIds nobody;
	std::string whyNot;
	if (!testing::FindNobody(nobody, whyNot))
		GTEST_SKIP() << whyNot;
	// The temp folder is opened to 0755 so that the unprivileged user can reach the library inside
	// it.
	testing::TempFolder temp;
	::chmod(temp.Path().c_str(), 0755);
	// The file belongs to the test's user, so the child cannot chmod it. Its 0644 mode still gives
	// others read access, which is enough to map it.
	const std::string path = CopyLibrary(temp / "librooted.so", 0644);
	// The identity drop happens in a child process, so the test process keeps its own user. The
	// child's outcome comes back as a string.
	const std::string answer = testing::RunInChild([&] {
		// If the drop fails, the child returns "no drop", which fails the comparison instead of
		// passing without the drop.
		if (!testing::BecomeUser(nobody))
			return std::string("no drop");
		VLibrary* library = new VLibrary(PosixFilePath(path));
		const bool loaded = library->Load();
		const int value = CallAnswer(*library);
		library->Release();
		return std::string(loaded ? "loaded " : "failed ") + std::to_string(value);
	});
	EXPECT_EQ(answer, "loaded 42");
	// The mode is unchanged because the child could not add the bits, and the load succeeded
	// anyway.
	EXPECT_EQ(ModeOf(path), 0644u);
}

TEST(Library, AFailedLoadRaisesItsReason)
{
	testing::TempFolder temp;
	std::ofstream(temp / "notalib.so") << "not a shared library";
	struct Case {
		const char* fName;
		std::string fPath;
	};
	// A trailing slash makes VLibrary treat the path as a bundle. The temp folder itself, given
	// with a slash, is a bundle that has no Info.plist.
	const Case cases[] = {
		{"missing file", temp / "missing.so"},
		{"not a library", temp / "notalib.so"},
		{"missing bundle", temp / "Missing.app/"},
		{"bundle without Info.plist", temp.Path() + "/"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fName);
		// A fresh collector for each case makes Last and LastError refer to this case's load only.
		testing::RaisedErrors errors;
		VLibrary* library = new VLibrary(PosixFilePath(c.fPath));
		EXPECT_FALSE(library->Load());
		EXPECT_FALSE(library->IsLoaded());
		ASSERT_EQ(errors.Last(), VE_LIBRARY_CANNOT_LOAD);
		VString reason;
		errors.LastError()->GetParameters()->GetProperty(VString("reason")).GetString(reason);
		EXPECT_FALSE(reason.IsEmpty());
		library->Release();
	}
}

TEST(Library, AnApplicationBundleLoadsItsExecutableAndKnowsItsFolders)
{
	testing::TempFolder temp;
	const std::string bundle = temp / "Plug.bundle";
	CopyLibrary(bundle + "/Contents/MacOS/plug", 0644);
	// This is the smallest Info.plist the load needs: it names the executable file inside
	// Contents/MacOS.
	std::ofstream(bundle + "/Contents/Info.plist")
		<< "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
		   "<key>CFBundleExecutable</key><string>plug</string>\n</dict></plist>\n";
	VLibrary* library = new VLibrary(PosixFilePath(bundle + "/"));
	// Folders are unknown until Load has read the bundle.
	EXPECT_EQ(FolderOf(*library, kBUNDLE_FOLDER), "null");
	ASSERT_TRUE(library->Load());
	EXPECT_EQ(CallAnswer(*library), 42);
	// An application bundle's executable is left as it is.
	EXPECT_EQ(ModeOf(bundle + "/Contents/MacOS/plug"), 0644u);
	VFile* executable = library->RetainExecutableFile();
	ASSERT_NE(executable, nullptr);
	EXPECT_EQ(to_string(executable->GetPath().GetPath(FPS_POSIX)), bundle + "/Contents/MacOS/plug");
	executable->Release();
	struct Case {
		int32 fKind;
		std::string fFolder;
	};
	// Kinds are given by number. Kinds 4, 8 and 0 give no folder for this bundle.
	const Case cases[] = {
		{1, bundle + "/"},
		{2, bundle + "/Contents/MacOS/"},
		{3, bundle + "/Contents/Resources/"},
		{4, "null"},
		{5, bundle + "/Contents/PlugIns/"},
		{6, bundle + "/Contents/Frameworks/"},
		{7, bundle + "/Contents/"},
		{8, "null"},
		{0, "null"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fKind);
		EXPECT_EQ(FolderOf(*library, static_cast<BundleFolderKind>(c.fKind)), c.fFolder);
	}
	library->Release();
}

void WriteText(const std::string& inPath, const std::string& inText)
{
	std::filesystem::create_directories(std::filesystem::path(inPath).parent_path());
	// Binary mode writes "\r\n" unchanged, so the CRLF case below reaches the repair as it is
	// written.
	std::ofstream(inPath, std::ios::binary) << inText;
}

std::string LinkTarget(const std::string& inPath)
{
	std::error_code error;
	// The error_code overloads do not throw. A missing path or a regular file gives the empty
	// string.
	return std::filesystem::is_symlink(inPath, error) ? std::filesystem::read_symlink(inPath, error).string() : "";
}

// A framework copied without its links: "XSym" text files stand for them,
// the fourth line naming the target.
TEST(Library, AFrameworkGetsItsLinksBackAndLoads)
{
	testing::TempFolder temp;
	const std::string framework = temp / "Kit.framework";
	CopyLibrary(framework + "/Versions/A/Kit", 0400);
	std::filesystem::create_directories(framework + "/Versions/A/Resources");
	// Each text is the marker, two more lines, and the target on the fourth line. The first has a
	// trailing blank line and the third uses CRLF line ends. All three must still become links.
	WriteText(framework + "/Versions/Current", "XSym\n0001\n0cc175b9c0f1b6a831c399e269772661\nA\n          \n");
	WriteText(framework + "/Resources", "XSym\n0019\n00000000000000000000000000000000\nVersions/Current/Resources\n");
	WriteText(framework + "/Kit", "XSym\r\n0017\r\nffff\r\nVersions/Current/Kit\r\n");

	VLibrary* library = new VLibrary(PosixFilePath(framework + "/"));
	// The repair runs inside Load, before the executable at Versions/A/Kit is reached through the
	// repaired Kit link.
	ASSERT_TRUE(library->Load());
	EXPECT_EQ(LinkTarget(framework + "/Versions/Current"), "A");
	EXPECT_EQ(LinkTarget(framework + "/Resources"), "Versions/Current/Resources");
	EXPECT_EQ(LinkTarget(framework + "/Kit"), "Versions/Current/Kit");
	EXPECT_EQ(CallAnswer(*library), 42);
	// The executable got read and execute for its owner.
	EXPECT_EQ(ModeOf(framework + "/Versions/A/Kit"), 0500u);
	// For a framework, the executable and support folders are the framework root. Resources is
	// reached through the repaired Resources link.
	EXPECT_EQ(FolderOf(*library, kBUNDLE_EXECUTABLE_FOLDER), framework + "/");
	EXPECT_EQ(FolderOf(*library, kBUNDLE_RESOURCES_FOLDER), framework + "/Resources/");
	EXPECT_EQ(FolderOf(*library, kBUNDLE_SUPPORT_FOLDER), framework + "/");
	library->Release();
}

TEST(Library, AShortXSymFileStopsTheRepair)
{
	testing::TempFolder temp;
	const std::string framework = temp / "Kit.framework";
	// The executable sits directly at the framework's root, so loading it does not depend on any
	// link being repaired.
	CopyLibrary(framework + "/Kit", 0700);
	// This text has no fourth line, so it names no target and raises the only error. Resources,
	// although complete, is also left as text, so the repair stops there.
	WriteText(framework + "/Versions/Current", "XSym\n0001\nabc\n");
	WriteText(framework + "/Resources", "XSym\n0001\nabc\nA\n");
	// Neither a link nor an "XSym" text: left alone.
	WriteText(framework + "/Versions/A/Other", "plain");
	testing::RaisedErrors errors;
	VLibrary* library = new VLibrary(PosixFilePath(framework + "/"));
	// The executable is there: the load goes on.
	EXPECT_TRUE(library->Load());
	// Exactly one error is raised, and it does not fail the load.
	EXPECT_EQ(errors.Codes(), std::vector<VError>{VE_FILE_CANNOT_RESOLVE_ALIAS_TO_FILE});
	EXPECT_EQ(LinkTarget(framework + "/Versions/Current"), "");
	EXPECT_EQ(LinkTarget(framework + "/Resources"), "");
	library->Release();
}

} // namespace
} // namespace qirn
