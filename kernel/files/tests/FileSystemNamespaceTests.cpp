// Named file systems over real temporary folders: "/name/rest" texts, parent
// namespaces, definition files and quotas.
#include "files/FolderErrorCodes.h"
#include "files/IFile.h"
#include "files/VFile.h"
#include "files/VFileSystem.h"
#include "files/VFileSystemNamespace.h"
#include "files/VFolder.h"
#include "files/tests/PosixFiles.h"
#include "json/VJSONObject.h"
#include "runtime/VErrorBase.h"
#include "testing/RaisedErrors.h"
#include "testing/TempFolder.h"
#include "testing/TestThreads.h"
#include "testing/FileObjects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

namespace qirn {
namespace {

using testing::WriteFile;
using testing::FolderAt;

// A missing object becomes "(none)", so a failed lookup compares as a plain string in the tables;
// folders come back with a trailing slash.
std::string PosixText(const IFileSystemObject* inObject)
{
	if (inObject == nullptr)
		return "(none)";
	VString path;
	inObject->GetPlatformPath(path, FPS_POSIX);
	return to_string(path);
}

// Adopt takes over the reference that Create returns. inQuota and inUsed default to 0 for file
// systems that are not about quotas.
VRefPtr<VFileSystem> MakeFileSystem(const char* inName, VFolder* inRoot, uint32 inOptions, uint64 inQuota = 0,
									uint64 inUsed = 0)
{
	return VRefPtr<VFileSystem>::Adopt(VFileSystem::Create(VString(inName), inRoot, inOptions, inQuota, inUsed));
}

class FileSystemNamespace : public ::testing::Test {
protected:
	// Registers "res" (holding a/b.txt) as visible and "home" as hidden; every test in the fixture
	// starts from these two.
	void SetUp() override
	{
		::mkdir((fFolder / "res").c_str(), 0755);
		::mkdir((fFolder / "res/a").c_str(), 0755);
		::mkdir((fFolder / "home").c_str(), 0755);
		ASSERT_TRUE(WriteFile(fFolder / "res/a/b.txt", "b"));
		ASSERT_EQ(fNamespace->RegisterFileSystem(VString("res"), FolderAt(fFolder / "res").Get(), 0), VE_OK);
		ASSERT_EQ(fNamespace->RegisterFileSystem(VString("home"), FolderAt(fFolder / "home").Get(),
												 VFileSystem::kHidden),
				  VE_OK);
	}

	// Resolves a text through the namespace. inBase and inFull choose between the "/name/rest"
	// form, a text relative to a base, and a full POSIX path.
	std::string File(const char* inText, uint32 inOptions = 0, IFolder* inBase = nullptr, bool inFull = false)
	{
		VRefPtr<IFile> file =
			VRefPtr<IFile>::Adopt(fNamespace->RetainFile(VString(inText), inBase, inOptions, inFull));
		return PosixText(file.Get());
	}
	std::string FolderText(const char* inText, uint32 inOptions = 0, IFolder* inBase = nullptr, bool inFull = false)
	{
		VRefPtr<IFolder> folder =
			VRefPtr<IFolder>::Adopt(fNamespace->RetainFolder(VString(inText), inBase, inOptions, inFull));
		return PosixText(folder.Get());
	}

	// Declared before fNamespace, so the folder is made first and removed last, after the
	// namespace and its file systems are gone.
	testing::TempFolder fFolder;
	VRefPtr<VFileSystemNamespace> fNamespace = VRefPtr<VFileSystemNamespace>::Adopt(new VFileSystemNamespace());
};

// Texts take the form "/name/rest". "." and ".." steps are collapsed but never climb above the
// root. A text ending in / gives no file. Unknown or empty names, an empty text and a relative
// text with no base all fail. The hidden "home" is found unless kSkipHidden is given. Objects that
// do not exist on disk, such as x.txt, still resolve.
TEST_F(FileSystemNamespace, TextsResolveInsideTheNamedFileSystemOnly)
{
	const std::string res = fFolder / "res";
	struct Case {
		const char* fText;
		uint32 fOptions;
		std::string fFile;
		std::string fFolder;
	} cases[] = {
		{"/res/a/b.txt", 0, res + "/a/b.txt", res + "/a/b.txt/"},
		{"/res/a/./c/../b.txt", 0, res + "/a/b.txt", res + "/a/b.txt/"},
		{"/res/a/", 0, "(none)", res + "/a/"},
		{"/res/", 0, "(none)", res + "/"},
		{"/res", 0, "(none)", res + "/"},
		{"/res/../x", 0, "(none)", "(none)"},
		{"/res/a/../../x", 0, "(none)", "(none)"},
		// Dots around a control character are a name, not a step up.
		{"/res/.\x0f./x", 0, res + "/.\x0f./x", res + "/.\x0f./x/"},
		{"/res/a/.\x01./b.txt", 0, res + "/a/.\x01./b.txt", res + "/a/.\x01./b.txt/"},
		{"/nobody/x", 0, "(none)", "(none)"},
		{"//x", 0, "(none)", "(none)"},
		{"", 0, "(none)", "(none)"},
		{"/home/x.txt", 0, fFolder / "home/x.txt", fFolder / "home/x.txt/"},
		{"/home/x.txt", VFileSystemNamespace::kSkipHidden, "(none)", "(none)"},
		{"a/b.txt", 0, "(none)", "(none)"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fText);
		EXPECT_EQ(File(c.fText, c.fOptions), c.fFile);
		EXPECT_EQ(FolderText(c.fText, c.fOptions), c.fFolder);
	}
}

// A link inside a file system leads nowhere outside it, whatever the text
// says; links that stay inside are followed.
TEST_F(FileSystemNamespace, LinksOutOfTheFileSystemAreRefused)
{
	::mkdir((fFolder / "outside").c_str(), 0755);
	// A link to a folder outside the file system is refused, even for a new file under it, and so
	// is a dangling link that points outside. A link to a folder inside is followed, and the
	// result keeps the link's name in its path.
	ASSERT_TRUE(WriteFile(fFolder / "outside/secret.json", "{\"k\":1}"));
	ASSERT_EQ(::symlink("../outside", (fFolder / "res/link").c_str()), 0);
	ASSERT_EQ(::symlink("../outside/none.json", (fFolder / "res/dangling.json").c_str()), 0);
	ASSERT_EQ(::symlink("a", (fFolder / "res/inner").c_str()), 0);
	const std::string res = fFolder / "res";
	struct Case {
		const char* fText;
		std::string fFile;
		std::string fFolder;
	} cases[] = {
		{"/res/link/secret.json", "(none)", "(none)"},
		{"/res/link/new.json", "(none)", "(none)"},
		{"/res/link/", "(none)", "(none)"},
		{"/res/dangling.json", "(none)", "(none)"},
		{"/res/inner/b.txt", res + "/inner/b.txt", res + "/inner/b.txt/"},
		{"/res/a/new/deeper.txt", res + "/a/new/deeper.txt", res + "/a/new/deeper.txt/"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fText);
		EXPECT_EQ(File(c.fText), c.fFile);
		EXPECT_EQ(FolderText(c.fText), c.fFolder);
	}
}

TEST_F(FileSystemNamespace, ResolvedObjectsBelongToTheirFileSystem)
{
	// A resolved file knows the file system it came from and gives back its "/name/rest" text.
	VRefPtr<IFile> file = VRefPtr<IFile>::Adopt(fNamespace->RetainFile(VString("/res/a/b.txt"), nullptr, 0, false));
	ASSERT_TRUE(file);
	ASSERT_NE(file->GetFileSystem(), nullptr);
	EXPECT_EQ(to_string(file->GetFileSystem()->GetName()), "res");
	EXPECT_EQ(to_string(file->GetPathWithFileSystem()), "/res/a/b.txt");
	VRefPtr<IFolder> root = VRefPtr<IFolder>::Adopt(fNamespace->RetainFolder(VString("/res/"), nullptr, 0, false));
	ASSERT_TRUE(root);
	EXPECT_EQ(root->GetFileSystem(), file->GetFileSystem());
	// The file system keeps its objects from climbing above its root.
	EXPECT_FALSE(VRefPtr<IFolder>::Adopt(root->RetainParentFolder(true)));
}

TEST_F(FileSystemNamespace, BaseRelativeAndFullPosixTexts)
{
	// Texts without a leading / resolve against the base folder.
	VRefPtr<VFolder> base = FolderAt(fFolder / "res/a");
	EXPECT_EQ(File("b.txt", 0, base.Get()), fFolder / "res/a/b.txt");
	EXPECT_EQ(FolderText("sub", 0, base.Get()), fFolder / "res/a/sub/");
	const std::string full = fFolder / "res/a/b.txt";
	// A full POSIX path only when allowed and without a base.
	EXPECT_EQ(File(full.c_str(), 0, nullptr, true), full);
	// A full POSIX path is accepted only with inFull set and no base.
	EXPECT_EQ(File(full.c_str(), 0, nullptr, false), "(none)");
	EXPECT_EQ(File(full.c_str(), 0, base.Get(), true), "(none)");
	EXPECT_EQ(FolderText((fFolder / "res").c_str(), 0, nullptr, true), fFolder / "res/");
	// A text naming a file system wins over the full path it could also be.
	EXPECT_EQ(File("/res/a/b.txt", 0, nullptr, true), fFolder / "res/a/b.txt");

	// Without a namespace, the other forms still resolve.
	VRefPtr<IFile> noNamespace = VRefPtr<IFile>::Adopt(
		VFileSystemNamespace::RetainFile(nullptr, VString(full.c_str()), nullptr, 0, true));
	// With no namespace the static forms still take a full path or a base-relative text, but a
	// "/name/rest" text cannot resolve.
	EXPECT_EQ(PosixText(noNamespace.Get()), full);
	EXPECT_FALSE(VRefPtr<IFile>::Adopt(VFileSystemNamespace::RetainFile(nullptr, VString("/res/a/b.txt"), nullptr, 0, false)));
	VRefPtr<IFolder> relative = VRefPtr<IFolder>::Adopt(
		VFileSystemNamespace::RetainFolder(nullptr, VString("x"), base.Get(), 0, false));
	EXPECT_EQ(PosixText(relative.Get()), fFolder / "res/a/x/");
}

TEST_F(FileSystemNamespace, ParentsAreSearchedOnlyWhenAsked)
{
	// The child namespace names the fixture's namespace as its parent and registers its own "res",
	// which covers the parent's "res".
	VRefPtr<VFileSystemNamespace> child = VRefPtr<VFileSystemNamespace>::Adopt(new VFileSystemNamespace(fNamespace.Get()));
	::mkdir((fFolder / "mine").c_str(), 0755);
	ASSERT_EQ(child->RegisterFileSystem(VString("res"), FolderAt(fFolder / "mine").Get(), 0), VE_OK);
	constexpr uint32 kParents = VFileSystemNamespace::kSearchParents;
	constexpr uint32 kSkipHidden = VFileSystemNamespace::kSkipHidden;

	VRefPtr<VFileSystem> own = VRefPtr<VFileSystem>::Adopt(child->RetainFileSystem(VString("res"), kParents));
	ASSERT_TRUE(own);
	EXPECT_EQ(PosixText(VRefPtr<VFolder>::Adopt(own->RetainRootFolder()).Get()), fFolder / "mine/");
	// The parent's "home" is found only with kSearchParents, and never with kSkipHidden because
	// "home" is hidden.
	EXPECT_FALSE(VRefPtr<VFileSystem>::Adopt(child->RetainFileSystem(VString("home"), 0)));
	EXPECT_TRUE(VRefPtr<VFileSystem>::Adopt(child->RetainFileSystem(VString("home"), kParents)));
	EXPECT_FALSE(VRefPtr<VFileSystem>::Adopt(child->RetainFileSystem(VString("home"), kParents | kSkipHidden)));
	EXPECT_EQ(PosixText(VRefPtr<VFolder>::Adopt(child->RetainFileSystemRootFolder(VString("home"), kParents)).Get()),
			  fFolder / "home/");

	VFileSystemNamespace::FileSystemMap map;
	child->RetainMapOfFileSystems(map, kParents);
	// With parents searched the map holds the child's "res" and the parent's "home", so the
	// child's entry wins the shared name. Skipping hidden systems, or not searching parents,
	// leaves one entry each.
	ASSERT_EQ(map.size(), 2u);
	EXPECT_EQ(map[VString("res")].Get(), own.Get());
	map.clear();
	child->RetainMapOfFileSystems(map, kParents | kSkipHidden);
	EXPECT_EQ(map.size(), 1u);
	map.clear();
	child->RetainMapOfFileSystems(map, 0);
	EXPECT_EQ(map.size(), 1u);
}

TEST_F(FileSystemNamespace, RegistrationReplacesAndUnregisters)
{
	::mkdir((fFolder / "gone").c_str(), 0755);
	// A file system that deletes its root folder when it ends.
	VRefPtr<VFileSystem> first = MakeFileSystem("scratch", FolderAt(fFolder / "gone").Get(), VFileSystem::kDeleteRootAtEnd);
	fNamespace->RegisterFileSystem(first.Get());
	// The test drops its own reference; the namespace still holds one, so the folder stays.
	first = nullptr;
	ASSERT_TRUE(testing::Exists(fFolder / "gone"));
	// The replaced one is released: its root goes with it.
	ASSERT_EQ(fNamespace->RegisterFileSystem(VString("scratch"), FolderAt(fFolder / "res").Get(), 0), VE_OK);
	// Registering another system under the same name releases the last reference to the first, and
	// its root folder is deleted with it.
	EXPECT_FALSE(testing::Exists(fFolder / "gone"));
	EXPECT_EQ(File("/scratch/a/b.txt"), fFolder / "res/a/b.txt");
	// A null file system and unregistering a name twice are both expected to go through.
	fNamespace->RegisterFileSystem(nullptr);
	fNamespace->UnregisterFileSystem(VString("scratch"));
	fNamespace->UnregisterFileSystem(VString("scratch"));
	EXPECT_EQ(File("/scratch/a/b.txt"), "(none)");

	testing::RaisedErrors errors;
	// A name with a slash, or an empty name, is refused, and each refusal raises one error.
	EXPECT_EQ(fNamespace->RegisterFileSystem(VString("a/b"), FolderAt(fFolder / "res").Get(), 0),
			  VE_FILE_SYSTEM_BAD_NAME);
	EXPECT_EQ(fNamespace->RegisterFileSystem(VString(""), FolderAt(fFolder / "res").Get(), 0), VE_FILE_SYSTEM_BAD_NAME);
	EXPECT_EQ(errors.Codes(), (std::vector<VError>{VE_FILE_SYSTEM_BAD_NAME, VE_FILE_SYSTEM_BAD_NAME}));
}

class FileSystemDefinitions : public FileSystemNamespace {
protected:
	// Writes the text to fileSystems.json in the temporary folder and loads the namespace from
	// that file.
	VError Load(const std::string& inText)
	{
		const std::string path = fFolder / "fileSystems.json";
		EXPECT_TRUE(WriteFile(path, inText));
		VRefPtr<VFile> file = VRefPtr<VFile>::Adopt(new VFile(VString(path.c_str()), FPS_POSIX));
		return fNamespace->LoadFromDefinitionFile(file.Get());
	}
	std::string Root(const char* inName)
	{
		return PosixText(VRefPtr<VFolder>::Adopt(
						 fNamespace->RetainFileSystemRootFolder(VString(inName), VFileSystemNamespace::kSearchParents))
						 .Get());
	}
	uint32 Options(const char* inName)
	{
		VRefPtr<VFileSystem> fileSystem = VRefPtr<VFileSystem>::Adopt(fNamespace->RetainFileSystem(VString(inName), 0));
		// Gives all bits set when no such file system exists, so a missing one cannot be mistaken
		// for options 0.
		return fileSystem ? fileSystem->GetOptions() : 0xFFFFFFFF;
	}
};

TEST_F(FileSystemDefinitions, EachDefinitionThatCanBeMadeIsRegistered)
{
	const std::string data = fFolder / "data";
	testing::RaisedErrors errors;
	// The file holds, in order: an absolute path; paths relative to a parent's root, including
	// "data" defined earlier in the same file; an unknown parent; missing, empty, relative and
	// numeric paths; a path climbing above its parent; a non-boolean writable; a missing name; a
	// name with a slash; and entries that are not objects. The load as a whole still succeeds.
	ASSERT_EQ(Load(R"([
		{"name": "data", "path": ")" + data + R"(", "writable": true},
		{"name": "logs", "path": "a/logs/", "parent": "res"},
		{"name": "later", "path": "x", "parent": "data"},
		{"name": "orphan", "path": "x/", "parent": "nobody"},
		{"name": "nopath"},
		{"name": "emptypath", "path": ""},
		{"name": "relative", "path": "not/absolute"},
		{"name": "numberpath", "path": 12},
		{"name": "climbs", "path": "../../", "parent": "res"},
		{"name": "flag", "path": "/tmp/", "writable": "yes"},
		{"path": "/tmp/"},
		{"name": "a/b", "path": "/tmp/"},
		42, "text", null
	])"),
			  VE_OK);
	EXPECT_EQ(Root("data"), data + "/");
	EXPECT_EQ(Options("data"), VFileSystem::kWritable);
	EXPECT_EQ(Root("logs"), fFolder / "res/a/logs/");
	EXPECT_EQ(Root("later"), data + "/x/");
	// "yes" is not a boolean, so "flag" is registered with no options rather than being skipped.
	EXPECT_EQ(Options("flag"), 0u);
	for (const char* skipped : {"orphan", "nopath", "emptypath", "relative", "numberpath", "climbs"}) {
		SCOPED_TRACE(skipped);
		EXPECT_EQ(Root(skipped), "(none)");
	}
	// Only the names that cannot be names are reported.
	EXPECT_EQ(errors.Codes(), (std::vector<VError>{VE_FILE_SYSTEM_BAD_NAME, VE_FILE_SYSTEM_BAD_NAME}));
	// A definition's file system resolves texts like any other.
	ASSERT_TRUE(WriteFile(fFolder / "res/a/logs.txt", "x"));
	::mkdir((fFolder / "res/a/logs").c_str(), 0755);
	// The definition's root resolves texts even for a file that does not exist yet.
	EXPECT_EQ(File("/logs/today.txt"), fFolder / "res/a/logs/today.txt");
}

TEST_F(FileSystemDefinitions, FilesThatAreNoArrayOrDoNotParse)
{
	testing::RaisedErrors errors;
	// A file holding an object rather than an array loads with VE_OK, registers nothing and raises
	// no error; an empty array does the same.
	EXPECT_EQ(Load(R"({"name": "x", "path": "/tmp/"})"), VE_OK);
	EXPECT_EQ(Root("x"), "(none)");
	EXPECT_EQ(Load("[]"), VE_OK);
	EXPECT_TRUE(errors.Codes().empty());

	// Definitions are read strictly: names must be quoted.
	EXPECT_NE(Load(R"([{name: "x", "path": "/tmp/"}])"), VE_OK);
	// A file that does not parse registers nothing and raises VE_FILE_SYSTEM_BAD_DEFINITIONS, with
	// the file's path as the error's "path" parameter.
	EXPECT_EQ(Root("x"), "(none)");
	ASSERT_FALSE(errors.Codes().empty());
	EXPECT_EQ(errors.Last(), VE_FILE_SYSTEM_BAD_DEFINITIONS);
	VString path;
	errors.LastError()->GetParameters()->GetProperty(VString("path")).GetString(path);
	EXPECT_EQ(to_string(path), to_string(VFilePath(VString((fFolder / "fileSystems.json").c_str()), FPS_POSIX).GetPath()));

	errors.Clear();
	VRefPtr<VFile> missing =
		VRefPtr<VFile>::Adopt(new VFile(VString((fFolder / "none.json").c_str()), FPS_POSIX));
	// A file that does not exist raises the same error as one that does not parse.
	EXPECT_NE(fNamespace->LoadFromDefinitionFile(missing.Get()), VE_OK);
	EXPECT_EQ(errors.Last(), VE_FILE_SYSTEM_BAD_DEFINITIONS);

	errors.Clear();
	// A null file answers VE_UNKNOWN_ERROR, and a null array is expected to go through.
	EXPECT_EQ(fNamespace->LoadFromDefinitionFile(nullptr), VE_UNKNOWN_ERROR);
	EXPECT_EQ(errors.Last(), VE_UNKNOWN_ERROR);
	fNamespace->LoadFromJSONArray(nullptr);
}

// ---- Quotas -------------------------------------------------------------------

TEST(FileSystemQuota, RequestsAndRelinquishments)
{
	testing::TempFolder folder;
	VRefPtr<VFolder> root = FolderAt(folder.Path());
	// A read-only system refuses every request. A quota of 0 means no limit and shows 0 free. With
	// 30 used of 100, a request for 70 leaves 0 free, while 71 is refused and leaves 70 free. A
	// system made with 150 used of 100 shows 0 free rather than a wrapped-around number.
	struct Case {
		const char* fName;
		uint32 fOptions;
		uint64 fQuota;
		uint64 fUsed;
		uint64 fRequest;
		VError fAnswer;
		uint64 fFreeAfter;
	} cases[] = {
		{"read-only", 0, 100, 0, 1, VE_FILE_SYSTEM_NOT_WRITABLE, 100},
		{"no quota", VFileSystem::kWritable, 0, 0, 1ull << 40, VE_OK, 0},
		{"within", VFileSystem::kWritable, 100, 30, 70, VE_OK, 0},
		{"beyond", VFileSystem::kWritable, 100, 30, 71, VE_FILE_SYSTEM_QUOTA_EXCEEDED, 70},
		// Made with more in use than its quota: nothing free, not a huge number.
		{"over at creation", VFileSystem::kWritable, 100, 150, 1, VE_FILE_SYSTEM_QUOTA_EXCEEDED, 0},
		{"nothing over", VFileSystem::kWritable, 100, 150, 0, VE_OK, 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fName);
		VRefPtr<VFileSystem> fileSystem = MakeFileSystem("q", root.Get(), c.fOptions, c.fQuota, c.fUsed);
		EXPECT_EQ(fileSystem->GetQuota(), c.fQuota);
		EXPECT_EQ(fileSystem->Request(c.fRequest), c.fAnswer);
		EXPECT_EQ(fileSystem->GetFreeQuota(), c.fFreeAfter);
	}

	VRefPtr<VFileSystem> over = MakeFileSystem("over", root.Get(), VFileSystem::kWritable, 100, 150);
	// 150 - 40 = 110 is still above the 100 quota, so nothing is free. After another 40, 70 are
	// used and 30 are free. Giving back 1000 clamps the use at 0, so 100 are free.
	EXPECT_EQ(over->Relinquish(40), VE_OK);
	EXPECT_EQ(over->GetFreeQuota(), 0u); // 110 still in use
	EXPECT_EQ(over->Relinquish(40), VE_OK);
	EXPECT_EQ(over->GetFreeQuota(), 30u);
	EXPECT_EQ(over->Relinquish(1000), VE_OK);
	EXPECT_EQ(over->GetFreeQuota(), 100u); // never more than the quota
	// A read-only system refuses relinquishments too.
	EXPECT_EQ(MakeFileSystem("ro", root.Get(), 0, 100, 0)->Relinquish(1), VE_FILE_SYSTEM_NOT_WRITABLE);
}

TEST(FileSystemQuota, ManyTasksNeverGrantMoreThanTheQuota)
{
	testing::TempFolder folder;
	VRefPtr<VFileSystem> fileSystem = MakeFileSystem("q", FolderAt(folder.Path()).Get(), VFileSystem::kWritable, 1000, 0);
	std::atomic<uint64> granted{0};
	// Each task takes what it can, then gives back half of it: every byte
	// granted is accounted for, and none beyond the quota.
	testing::RunOnThreads(4, [&](int) {
		// Each of four tasks asks for 3 on every round and gives 3 back on odd rounds. Since 1000
		// is not a multiple of 3, at most 999 can be held at once.
		uint64 mine = 0;
		for (int i = 0; i < 2000; ++i) {
			if (fileSystem->Request(3) == VE_OK)
				mine += 3;
			if (i % 2 == 1 && mine >= 3) {
				EXPECT_EQ(fileSystem->Relinquish(3), VE_OK);
				mine -= 3;
			}
		}
		// Adds what this task still holds, so the checks below can prove that every grant and
		// every return was counted.
		granted += mine;
	});
	EXPECT_LE(granted.load(), 1000u);
	// Free quota must equal the quota less everything still held, exactly, with no grant lost or
	// counted twice.
	EXPECT_EQ(fileSystem->GetFreeQuota(), 1000u - granted.load());
}

} // namespace
} // namespace qirn
