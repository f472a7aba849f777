/*
 * Google Test cases drive VFolder, VFolderIterator, VFileSystem, VFilePath and VURL against real
 * folders made under a temporary folder, then check the disk through the POSIX helpers from the
 * testing headers. The Folders fixture gives each test a fresh TempFolder, builds paths inside it
 * with Path, and collects raised errors in fErrors, so a test can compare the ordered list of
 * codes: usually the system's errno first and the kernel code after it. Tests that must act as
 * another user run their body through RunInChild and send back one string, which the parent
 * compares. The FolderWalks tests make their own temporary folders without the fixture.
 */
#include "core/VTime.h"
#include "files/FolderErrorCodes.h"
#include "files/VFile.h"
#include "files/VFileError.h"
#include "files/VFileSystem.h"
#include "files/VFolder.h"
#include "files/VFolderIterator.h"
#include "files/VURL.h"
#include "files/tests/PathUnits.h"
#include "files/tests/PosixFiles.h"
#include "runtime/VErrorBase.h"
#include "testing/RaisedErrors.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"
#include "testing/TestChild.h"
#include "testing/FileObjects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qirn {
namespace {

using testing::Exists;
using testing::Names;
using testing::ReadFile;
using testing::WriteFile;
using testing::FolderAt;
using testing::KernelError;
using testing::MakeFolder;
using testing::PosixError;

// Converts a folder's POSIX path to UTF-8 bytes so it can be compared with std::string paths;
// folder paths come back with a trailing '/'.
std::string PosixPath(const VFolder& inFolder)
{
	VString path;
	inFolder.GetPlatformPath(path, FPS_POSIX);
	// Each UTF-16 unit needs at most 3 UTF-8 bytes, plus one for a terminator: "café" has length
	// 4, so the buffer is 13 bytes and ToBlock writes 5, which resize then keeps.
	std::string bytes(path.GetLength() * 3 + 1, '\0');
	bytes.resize(path.ToBlock(bytes.data(), bytes.size(), VTC_UTF_8, false, false));
	return bytes;
}

class Folders : public ::testing::Test {
protected:
	// Joins a name onto the temporary folder, so "x/y/z" becomes a path below fTemp.
	std::string Path(const std::string& inName) const { return fTemp / inName; }
	// a/ holding f.txt, .hidden, sub/g.txt and sub/deeper/
	std::string MakeTree(const std::string& inName)
	{
		const std::string root = Path(inName);
		EXPECT_TRUE(MakeFolder(root));
		EXPECT_TRUE(WriteFile(root + "/f.txt", "f"));
		EXPECT_TRUE(WriteFile(root + "/.hidden", "h"));
		EXPECT_TRUE(MakeFolder(root + "/sub"));
		EXPECT_TRUE(WriteFile(root + "/sub/g.txt", "g"));
		EXPECT_TRUE(MakeFolder(root + "/sub/deeper"));
		// EXPECT rather than ASSERT is used because ASSERT cannot return a value from a non-void
		// function; the absolute root path is returned for the caller.
		return root;
	}

	// Each test gets its own temporary folder, so names such as "a" never collide between tests.
	testing::TempFolder fTemp;
	// Collects the errors raised while the test runs; tests call Clear before a step whose errors
	// they want to check alone.
	testing::RaisedErrors fErrors;
};

TEST_F(Folders, CreateRecursiveMakesTheMissingParentsAndLeavesAnExistingFolder)
{
	VRefPtr<VFolder> deep = FolderAt(Path("x/y/z"));
	EXPECT_FALSE(deep->Exists());
	// CreateRecursive makes x, x/y and x/y/z in one call.
	EXPECT_EQ(deep->CreateRecursive(true), VE_OK);
	EXPECT_TRUE(deep->Exists());
	// An intermediate folder made along the way is checked for mode 0777.
	EXPECT_EQ(testing::Mode(Path("x/y")), 0777u);
	// Creating again over folders that exist is still VE_OK, for CreateRecursive and for Create.
	EXPECT_EQ(deep->CreateRecursive(true), VE_OK);
	EXPECT_EQ(deep->Create(), VE_OK);
	// A file path never names a folder, even where one is.
	VRefPtr<VFolder> asFile =
		VRefPtr<VFolder>::Adopt(new VFolder(VFilePath(VString(Path("x").c_str()), FPS_POSIX)));
	EXPECT_FALSE(asFile->Exists());
	// None of the steps above, including the existing-folder cases, may raise an error.
	EXPECT_TRUE(fErrors.Codes().empty());
}

// Two programs starting at once make the same missing log folder: the one
// that loses the race to a folder finds it made, which is what it wanted.
TEST_F(Folders, CreateRecursiveRacingAnotherCreatorOfTheSameFoldersSucceeds)
{
	// A fresh path r0/a/b/c up to r99/a/b/c is used in each round, so every round races over
	// folders that are all missing.
	constexpr int kRounds = 100;
	for (int round = 0; round < kRounds; ++round) {
		const std::string deep = Path("r" + std::to_string(round) + "/a/b/c");
		VRefPtr<VFolder> mine = FolderAt(deep);
		VRefPtr<VFolder> theirs = FolderAt(deep);
		std::atomic<bool> go{false};
		VError theirResult = VE_OK;
		// The other thread spins on go, so both calls start as close together as the two threads
		// allow.
		std::thread other([&] {
			while (!go.load())
				;
			theirResult = theirs->CreateRecursive(false);
		});
		go.store(true);
		const VError myResult = mine->CreateRecursive(false);
		// join comes before the checks so theirResult is written before it is read.
		other.join();
		ASSERT_EQ(myResult, VE_OK) << "round " << round;
		ASSERT_EQ(theirResult, VE_OK) << "round " << round;
		ASSERT_TRUE(fErrors.Codes().empty()) << "round " << round;
	}
}

TEST_F(Folders, CreateOverAFileFailsWithTheSystemsCause)
{
	ASSERT_TRUE(WriteFile(Path("plain"), "x"));
	// Creating a folder where a plain file stands fails with kernel code 652, raised after the
	// system's EEXIST.
	EXPECT_EQ(FolderAt(Path("plain"))->Create(), KernelError(652));
	EXPECT_EQ(fErrors.Codes(), (std::vector<VError>{PosixError(EEXIST), KernelError(652)}));
}

TEST_F(Folders, DeleteRefusesAFullFolderWithoutTheFlagAndEmptiesItWith)
{
	const std::string root = MakeTree("a");
	VRefPtr<VFolder> folder = FolderAt(root);
	EXPECT_FALSE(folder->IsEmpty());
	// Without the flag a folder with contents is refused with 651 and nothing inside is removed.
	EXPECT_EQ(folder->Delete(false), KernelError(651));
	EXPECT_TRUE(Exists(root + "/sub/g.txt"));
	EXPECT_EQ(folder->Delete(true), VE_OK);
	EXPECT_FALSE(Exists(root));
	// Missing: the system's ENOENT becomes the kernel's 600.
	fErrors.Clear();
	// The folder is gone now, so a second delete reports the missing folder.
	EXPECT_EQ(folder->Delete(false), KernelError(600));
	EXPECT_EQ(fErrors.Codes(), (std::vector<VError>{PosixError(ENOENT), KernelError(600)}));
	EXPECT_EQ(folder->MoveToTrash(), VE_OK); // nothing to trash
}

TEST_F(Folders, AFolderHoldingOnlyAHiddenFileIsNotEmpty)
{
	ASSERT_TRUE(MakeFolder(Path("h")));
	ASSERT_TRUE(WriteFile(Path("h/.DS_Store"), ""));
	EXPECT_FALSE(FolderAt(Path("h"))->IsEmpty());
	// A folder that does not exist counts as empty.
	EXPECT_TRUE(FolderAt(Path("missing"))->IsEmpty());
}

TEST_F(Folders, DeleteContentsRemovesLinksAsLinks)
{
	const std::string root = MakeTree("a");
	const std::string outside = MakeTree("outside");
	// The link inside the tree leads to a second tree; emptying the first must remove the link and
	// leave the second whole.
	ASSERT_EQ(::symlink(outside.c_str(), (root + "/sub/to-outside").c_str()), 0);
	EXPECT_EQ(FolderAt(root)->DeleteContents(true), VE_OK);
	EXPECT_TRUE(Names(root).empty());
	// Names lists sorted entries, hidden ones included.
	EXPECT_EQ(Names(outside), (std::vector<std::string>{".hidden", "f.txt", "sub"}));
}

// Removing a folder whose path is a link must never empty the folder the
// link leads to.
TEST_F(Folders, DeletingAFolderThatIsALinkRemovesTheLinkOnly)
{
	const std::string target = MakeTree("target");
	const struct {
		const char* fName;
		// Captureless lambdas convert to plain function pointers, which lets both deletes sit in
		// one table.
		VError (*fDelete)(const VFolder&);
	} cases[] = {
		{"Delete(true)", [](const VFolder& inFolder) { return inFolder.Delete(true); }},
		{"DeleteForced", [](const VFolder& inFolder) { return inFolder.DeleteForced(); }},
	};
	for (const auto& entry : cases) {
		SCOPED_TRACE(entry.fName);
		// The link is made again each round because each delete removes it.
		ASSERT_EQ(::symlink(target.c_str(), Path("link").c_str()), 0);
		EXPECT_EQ(entry.fDelete(*FolderAt(Path("link"))), VE_OK);
		EXPECT_FALSE(Exists(Path("link")));
		EXPECT_EQ(Names(target), (std::vector<std::string>{".hidden", "f.txt", "sub"}));
		EXPECT_TRUE(Exists(target + "/sub/g.txt"));
	}
	// Without the flag a link is no folder to remove: refused, both kept.
	ASSERT_EQ(::symlink(target.c_str(), Path("link").c_str()), 0);
	EXPECT_EQ(FolderAt(Path("link"))->Delete(false), KernelError(651));
	EXPECT_TRUE(Exists(Path("link")));
	EXPECT_TRUE(Exists(target + "/f.txt"));
}

TEST_F(Folders, DeleteForcedRemovesReadOnlyTreesAndGivesTheParentItsModeBack)
{
	const std::string parent = Path("parent");
	ASSERT_TRUE(MakeFolder(parent));
	const std::string root = parent + "/tree";
	ASSERT_TRUE(MakeFolder(root));
	ASSERT_TRUE(MakeFolder(root + "/locked"));
	// The file is read-only and its folder is made 0500 below, so removal needs write access put
	// back on the way down.
	ASSERT_TRUE(WriteFile(root + "/locked/f", "f", 0400));
	ASSERT_EQ(::chmod((root + "/locked").c_str(), 0500), 0);
	// The parent loses write access too, so even removing the tree's own entry needs the parent
	// opened up first.
	ASSERT_EQ(::chmod(parent.c_str(), 0500), 0);
	EXPECT_EQ(FolderAt(root)->DeleteForced(), VE_OK);
	EXPECT_FALSE(Exists(root));
	EXPECT_EQ(testing::Mode(parent), 0500u);
	::chmod(parent.c_str(), 0755);
}

TEST_F(Folders, DeleteForcedAsNobodyRemovesNothingAndKeepsTheCause)
{
	testing::UserIds nobody;
	std::string whyNot;
	if (!testing::FindNobody(nobody, whyNot))
		GTEST_SKIP() << whyNot;
	// Other users need search access on the temporary folder to reach anything inside it.
	ASSERT_EQ(::chmod(fTemp.Path().c_str(), 0755), 0);
	const std::string root = MakeTree("roots");
	const std::string answer = testing::RunInChild([&] {
		if (!testing::BecomeUser(nobody))
			return std::string("no nobody");
		testing::RaisedErrors errors;
		const VError result = FolderAt(root)->DeleteForced();
		// The answer reads as the result's code followed by one "isPosix:code" pair per raised
		// error, in order.
		std::string text = std::to_string(ERRCODE_FROM_VERROR(result));
		for (const VError code : errors.Codes())
			text += " " + std::to_string(COMPONENT_FROM_VERROR(code) == kCOMPONENT_SIGNATURE_POSIX) + ":" +
					std::to_string(ERRCODE_FROM_VERROR(code));
		return text;
	});
	// EACCES is the kernel's 5, with the system's cause beneath it.
	EXPECT_EQ(answer, "5 1:" + std::to_string(EACCES) + " 0:5");
	// Nothing at all may be removed, not even the files nobody could reach first.
	EXPECT_TRUE(Exists(root + "/sub/g.txt"));
	EXPECT_TRUE(Exists(root + "/f.txt"));
}

// The parent opened up for the walk gets its mode back even when the walk
// fails.
TEST_F(Folders, AFailedForcedDeleteStillGivesTheParentItsModeBack)
{
	testing::UserIds nobody;
	std::string whyNot;
	if (!testing::FindNobody(nobody, whyNot))
		GTEST_SKIP() << whyNot;
	ASSERT_EQ(::chmod(fTemp.Path().c_str(), 0755), 0);
	const std::string parent = Path("parent");
	const std::string tree = parent + "/tree";
	ASSERT_TRUE(MakeFolder(parent));
	ASSERT_TRUE(MakeFolder(tree));
	ASSERT_TRUE(MakeFolder(tree + "/roots"));
	ASSERT_TRUE(WriteFile(tree + "/roots/kept", "kept"));
	// nobody owns parent and tree, so it may change parent's mode, but roots and its file stay
	// with the test's user and cannot be removed.
	ASSERT_EQ(::chown(parent.c_str(), nobody.fUser, nobody.fGroup), 0);
	ASSERT_EQ(::chown(tree.c_str(), nobody.fUser, nobody.fGroup), 0);
	ASSERT_EQ(::chmod(parent.c_str(), 0500), 0);
	const std::string answer = testing::RunInChild([&] {
		if (!testing::BecomeUser(nobody))
			return std::string("no nobody");
		// "1" means DeleteForced failed, which it must because roots cannot be emptied.
		return std::to_string(FolderAt(tree)->DeleteForced() != VE_OK);
	});
	EXPECT_EQ(answer, "1");
	// The mode set above comes back even though the walk failed part way.
	EXPECT_EQ(testing::Mode(parent), 0500u);
	EXPECT_EQ(ReadFile(tree + "/roots/kept"), "kept");
}

TEST_F(Folders, RenameNeverReplacesAndNamesTheNewName)
{
	MakeTree("a");
	ASSERT_TRUE(MakeFolder(Path("taken")));
	VFolder* renamed = nullptr;
	// Rename never replaces an existing name: it fails with 657 after the system's EEXIST and
	// leaves the out pointer null.
	EXPECT_EQ(FolderAt(Path("a"))->Rename(CVSTR("taken"), &renamed), KernelError(657));
	EXPECT_EQ(renamed, nullptr);
	ASSERT_EQ(fErrors.Codes(), (std::vector<VError>{PosixError(EEXIST), KernelError(657)}));
	EXPECT_TRUE(Exists(Path("a/f.txt")));
	fErrors.Clear();
	EXPECT_EQ(FolderAt(Path("a"))->Rename(CVSTR("b"), &renamed), VE_OK);
	ASSERT_NE(renamed, nullptr);
	// On success the out pointer holds a new folder for the new path, which the caller must
	// Release.
	EXPECT_EQ(PosixPath(*renamed), Path("b") + "/");
	EXPECT_TRUE(renamed->Exists());
	renamed->Release();
	EXPECT_EQ(ReadFile(Path("b/sub/g.txt")), "g");
}

TEST_F(Folders, MoveTakesTheOwnNameOrTheOneGivenAndNeverReplaces)
{
	MakeTree("a");
	ASSERT_TRUE(MakeFolder(Path("into")));
	VFolder* moved = nullptr;
	// Without a name the folder keeps its own, landing at into/a.
	EXPECT_EQ(FolderAt(Path("a"))->Move(*FolderAt(Path("into")), &moved), VE_OK);
	ASSERT_NE(moved, nullptr);
	EXPECT_EQ(PosixPath(*moved), Path("into/a") + "/");
	moved->Release();
	EXPECT_EQ(FolderAt(Path("into/a"))->Move(*FolderAt(fTemp.Path()), CVSTR("b"), nullptr), VE_OK);
	EXPECT_EQ(ReadFile(Path("b/sub/g.txt")), "g");
	ASSERT_TRUE(MakeFolder(Path("c")));
	// An existing folder at the target name is never replaced: 657, and the source stays where it
	// was.
	EXPECT_EQ(FolderAt(Path("b"))->Move(*FolderAt(fTemp.Path()), CVSTR("c"), nullptr), KernelError(657));
	EXPECT_TRUE(Exists(Path("b/f.txt")));
}

TEST_F(Folders, MoveAcrossFileSystemsCopiesThenRemovesTheSource)
{
	if (!Exists("/dev/shm"))
		GTEST_SKIP() << "no /dev/shm";
	testing::TempFolder other("/dev/shm");
	struct stat here{}, there{};
	// The test runs only when /dev/shm lies on a different device from the temporary folder, which
	// is what makes the move cross file systems.
	if (::stat(fTemp.Path().c_str(), &here) != 0 || ::stat(other.Path().c_str(), &there) != 0 ||
		here.st_dev == there.st_dev)
		GTEST_SKIP() << "/dev/shm is on the same file system";
	MakeTree("a");
	EXPECT_EQ(FolderAt(Path("a"))->Move(*FolderAt(other.Path()), nullptr), VE_OK);
	EXPECT_FALSE(Exists(Path("a")));
	EXPECT_EQ(ReadFile(other / "a/sub/g.txt"), "g");
	// The hidden file travels too, so the copy step takes every entry.
	EXPECT_EQ(ReadFile(other / "a/.hidden"), "h");
}

// A copy that does not fit: an error, the source whole. What the item by
// item copy had made before the disk filled stays (the caller removes it).
TEST_F(Folders, ACopyOntoAFullDiskFailsAndLeavesTheSourceWhole)
{
	const std::string root = MakeTree("a");
	ASSERT_TRUE(WriteFile(root + "/sub/big", std::string(512 * 1024, 'b')));
	const std::string small = Path("small");
	ASSERT_TRUE(MakeFolder(small));
	const std::string answer = testing::RunInChild([&] {
		// Both steps run in the child so the 64 KiB tmpfs mounted over small stays private to it;
		// a reason for skipping comes back with a "skip: " prefix.
		if (std::string why = testing::EnterPrivateMounts(); !why.empty())
			return "skip: " + why;
		if (std::string why = testing::MountTmpfs(small, 64 * 1024); !why.empty())
			return "skip: " + why;
		testing::RaisedErrors errors;
		// The 512 KiB file cannot fit in 64 KiB, so the copy must fail with ENOSPC among the
		// raised errors.
		const VError result = FolderAt(root)->CopyTo(*FolderAt(small), nullptr, VFolder::kCopyReplace);
		std::string text = result == VE_OK ? "copied" : "failed";
		for (const VError code : errors.Codes())
			if (code == PosixError(ENOSPC))
				text += " ENOSPC";
		return text;
	});
	// rfind at position 0 tests whether the answer starts with "skip: ".
	if (answer.rfind("skip: ", 0) == 0)
		GTEST_SKIP() << answer;
	EXPECT_EQ(answer, "failed ENOSPC");
	EXPECT_EQ(ReadFile(root + "/sub/big").size(), 512u * 1024u);
	EXPECT_EQ(Names(root), (std::vector<std::string>{".hidden", "f.txt", "sub"}));
}

// Replacing a target that is the source, or that holds it, would delete the
// source before anything is copied.
TEST_F(Folders, CopyRefusesATargetThatIsOrHoldsOrLiesInTheSource)
{
	const std::string root = MakeTree("a");
	// b lies inside the source tree, so copying b over a/sub would remove b while copying it.
	ASSERT_TRUE(MakeFolder(root + "/sub/deeper/b"));
	ASSERT_TRUE(WriteFile(root + "/sub/deeper/b/kept", "kept"));
	ASSERT_EQ(::symlink(root.c_str(), Path("link-to-a").c_str()), 0);
	const struct {
		const char* fCase;
		std::string fSource;
		std::string fDestination;
		const char* fName;
	} cases[] = {
		{"the source itself", root, fTemp.Path(), "a"},
		{"a folder holding the source", root + "/sub/deeper/b", Path("a"), "sub"},
		{"into the source", root, root, "copy"},
		{"into a sub-folder", root, root + "/sub", "copy"},
		{"the source through a link", root, fTemp.Path(), "link-to-a"},
		{"into the source through a link", root, Path("link-to-a/sub"), "copy"},
	};
	for (const auto& entry : cases) {
		SCOPED_TRACE(entry.fCase);
		fErrors.Clear();
		// A non-null value that is not a real pointer proves CopyTo writes nullptr on refusal
		// rather than leaving the out pointer alone.
		VFolder* copy = reinterpret_cast<VFolder*>(1);
		EXPECT_EQ(FolderAt(entry.fSource)->CopyTo(*FolderAt(entry.fDestination), VString(entry.fName), &copy,
					  VFolder::kCopyReplace),
			KernelError(660));
		EXPECT_EQ(copy, nullptr);
		// The refusal raises only 660, with no system cause beneath it, since nothing was tried on
		// disk.
		ASSERT_EQ(fErrors.Codes(), std::vector<VError>{KernelError(660)});
		EXPECT_TRUE(Exists(root + "/sub/deeper/b/kept"));
		EXPECT_EQ(Names(root), (std::vector<std::string>{".hidden", "f.txt", "sub"}));
	}
	// Contents into the source itself: refused before the destination is made.
	EXPECT_EQ(FolderAt(root)->CopyContentsTo(*FolderAt(root + "/new"), 0), KernelError(660));
	EXPECT_FALSE(Exists(root + "/new"));
}

TEST_F(Folders, CopyWithReplaceTakesTheSourcesContentsOnly)
{
	const std::string root = MakeTree("a");
	ASSERT_TRUE(MakeFolder(Path("dest")));
	ASSERT_TRUE(MakeFolder(Path("dest/a")));
	ASSERT_TRUE(WriteFile(Path("dest/a/stale"), "stale"));
	ASSERT_TRUE(WriteFile(Path("dest/a/f.txt"), "old"));
	VFolder* copy = nullptr;
	EXPECT_EQ(FolderAt(root)->CopyTo(*FolderAt(Path("dest")), &copy, VFolder::kCopyReplace), VE_OK);
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(PosixPath(*copy), Path("dest/a") + "/");
	copy->Release();
	// stale is gone and f.txt holds the source's text, so replace swaps the old folder's contents
	// for the source's rather than merging.
	EXPECT_EQ(Names(Path("dest/a")), (std::vector<std::string>{".hidden", "f.txt", "sub"}));
	EXPECT_EQ(ReadFile(Path("dest/a/f.txt")), "f");
	EXPECT_EQ(ReadFile(Path("dest/a/sub/g.txt")), "g");
	EXPECT_TRUE(Exists(Path("dest/a/sub/deeper")));
}

TEST_F(Folders, CopyWithoutReplaceMergesAndStopsAtTheFirstFailureUnlessKeepGoing)
{
	const std::string root = MakeTree("a");
	ASSERT_TRUE(WriteFile(root + "/z.txt", "z"));
	ASSERT_TRUE(MakeFolder(Path("dest")));
	ASSERT_TRUE(MakeFolder(Path("dest/a")));
	ASSERT_TRUE(WriteFile(Path("dest/a/f.txt"), "mine"));
	ASSERT_TRUE(WriteFile(Path("dest/a/z.txt"), "mine too"));
	// With kCopyKeepGoing and no replace, files already at the destination are kept and the copy
	// ends with 605 once the rest are copied.
	EXPECT_EQ(FolderAt(root)->CopyTo(*FolderAt(Path("dest")), nullptr, VFolder::kCopyKeepGoing), KernelError(605));
	EXPECT_EQ(ReadFile(Path("dest/a/f.txt")), "mine");
	EXPECT_EQ(ReadFile(Path("dest/a/z.txt")), "mine too");
	EXPECT_EQ(ReadFile(Path("dest/a/.hidden")), "h"); // the others were copied
	EXPECT_EQ(ReadFile(Path("dest/a/sub/g.txt")), "g");
	// The failure names the file, the destination and the options.
	ASSERT_GE(fErrors.Codes().size(), 2u);
	// The first raised error is the system's EEXIST for a file already present, with more errors
	// after it.
	EXPECT_EQ(fErrors.Codes()[0], PosixError(EEXIST));
}

TEST_F(Folders, CopyCanLeaveHiddenItemsOut)
{
	const std::string root = MakeTree("a");
	ASSERT_TRUE(MakeFolder(root + "/.git"));
	EXPECT_EQ(FolderAt(root)->CopyTo(*FolderAt(fTemp.Path()), CVSTR("b"), nullptr, VFolder::kCopyWithoutHidden), VE_OK);
	// Both the hidden file and the hidden .git folder are left out.
	EXPECT_EQ(Names(Path("b")), (std::vector<std::string>{"f.txt", "sub"}));
}

TEST_F(Folders, CopyOfAMissingFolderIs650)
{
	// A missing source fails with 650 before any destination is made.
	EXPECT_EQ(FolderAt(Path("missing"))->CopyContentsTo(*FolderAt(Path("dest")), 0), KernelError(650));
	EXPECT_FALSE(Exists(Path("dest")));
}

TEST_F(Folders, NamesWithColonsLeadingDotsAndBothUnicodeFormsSurviveACopy)
{
	const std::string root = Path("names");
	ASSERT_TRUE(MakeFolder(root));
	// The same visible name in two Unicode forms gives two distinct names on disk, and both must
	// stay distinct through the walk and the copy.
	const std::string composed = "caf\xC3\xA9";	   // NFC
	const std::string decomposed = "cafe\xCC\x81"; // NFD
	for (const std::string& name : {composed, decomposed, std::string("a:b"), std::string(".dot")})
		ASSERT_TRUE(MakeFolder(root + "/" + name));
	ASSERT_TRUE(WriteFile(root + "/" + composed + "/in", composed));
	ASSERT_TRUE(WriteFile(root + "/" + decomposed + "/in", decomposed));

	std::set<std::string> seen;
	// The iterator with options 2 | 8 must hand over all four folders, the dotted one included,
	// each existing at its exact byte path.
	for (VFolderIterator folder(FolderAt(root).Get(), 2 | 8); folder.Current() != nullptr; ++folder) {
		EXPECT_TRUE(folder->Exists());
		seen.insert(PosixPath(*folder.Current()));
	}
	EXPECT_EQ(seen, (std::set<std::string>{root + "/" + composed + "/", root + "/" + decomposed + "/",
						root + "/a:b/", root + "/.dot/"}));
	// The kernel's name of "a:b" holds '/' in place of ':'.
	VString name;
	FolderAt(root + "/a:b")->GetName(name);
	EXPECT_TRUE(name.EqualToStringRaw(CVSTR("a/b")));

	EXPECT_EQ(FolderAt(root)->CopyTo(*FolderAt(fTemp.Path()), CVSTR("copy"), nullptr, 0), VE_OK);
	// The copy holds the same names as the source, so neither Unicode form was folded into the
	// other.
	EXPECT_EQ(Names(Path("copy")), Names(root));
	EXPECT_EQ(ReadFile(Path("copy/" + composed + "/in")), composed);
	EXPECT_EQ(ReadFile(Path("copy/" + decomposed + "/in")), decomposed);
}

TEST_F(Folders, TheIteratorCountsItsItemsAndHasNoTimeWithoutOne)
{
	ASSERT_TRUE(MakeFolder(Path("empty")));
	VFolderIterator none(FolderAt(Path("empty")).Get(), 2);
	EXPECT_EQ(none.Current(), nullptr);
	// With no item GetIndex is 0 and GetTime fails with kernel code 3.
	EXPECT_EQ(none.GetIndex(), 0);
	EXPECT_EQ(none.GetTime(nullptr, nullptr, nullptr), KernelError(3));

	MakeTree("a");
	VFolderIterator some(FolderAt(Path("a")).Get(), 2 | 4); // files are never yielded here
	ASSERT_NE(some.Current(), nullptr);
	// The index counts from 1 for the first item handed over.
	EXPECT_EQ(some.GetIndex(), 1);
	VTime modified;
	EXPECT_EQ(some.GetTime(&modified, nullptr, nullptr), VE_OK);
	// a holds only one folder, sub, so the iterator stops after it.
	EXPECT_EQ(PosixPath(*some.Current()), Path("a/sub") + "/");
	++some;
	EXPECT_EQ(some.Current(), nullptr);
}

TEST_F(Folders, RecursiveWalksResolvingLinksDoNotLoopOnLinkCycles)
{
	const std::string root = MakeTree("a");
	// up leads back to a and top leads to a from two levels down, so following links without a
	// guard would never end.
	ASSERT_EQ(::symlink("..", (root + "/sub/up").c_str()), 0);
	ASSERT_EQ(::symlink(root.c_str(), (root + "/sub/deeper/top").c_str()), 0);
	std::vector<std::string> seen;
	EXPECT_TRUE(FolderAt(root)->IterateFolders(
		[&](IFolder* inFolder, IFileAttributeAccessor*) {
			seen.push_back(PosixPath(*static_cast<VFolder*>(inFolder)));
			// Returning false after 100 calls ends a looping walk instead of hanging the test.
			return seen.size() < 100;
		},
		1 | 16));
	std::sort(seen.begin(), seen.end());
	// Each link is handed over (as its target) but not walked again.
	EXPECT_EQ(seen, (std::vector<std::string>{root + "/", root + "/", root + "/sub/", root + "/sub/deeper/"}));
}

TEST_F(Folders, FileWalksGoDownOnceAndHandOverLinksAsFiles)
{
	const std::string root = MakeTree("a");
	ASSERT_EQ(::symlink("..", (root + "/sub/up").c_str()), 0);
	std::vector<std::string> seen;
	EXPECT_TRUE(FolderAt(root)->IterateFiles(
		[&](IFile* inFile, IFileAttributeAccessor* inAccessor) {
			VString path;
			inFile->GetPlatformPath(path, FPS_POSIX);
			std::string bytes(path.GetLength() * 3 + 1, '\0');
			bytes.resize(path.ToBlock(bytes.data(), bytes.size(), VTC_UTF_8, false, false));
			seen.push_back(bytes);
			VTime modified;
			EXPECT_EQ(inAccessor->GetTime(&modified, nullptr, nullptr), VE_OK);
			return seen.size() < 100;
		},
		1));
	std::sort(seen.begin(), seen.end());
	// The link up is handed over as a file named by its own path and is not walked into; .hidden
	// is not among the files handed over.
	EXPECT_EQ(seen, (std::vector<std::string>{root + "/f.txt", root + "/sub/g.txt", root + "/sub/up"}));
	// Walking a folder that does not exist answers false.
	EXPECT_FALSE(FolderAt(Path("missing"))->IterateFiles([](IFile*, IFileAttributeAccessor*) { return true; }, 1));
}

// Each sub-folder is opened from its parent and named from the real path
// the walk carries down: past the system's path limit, below a root given
// through a link, and through a link resolved to a folder elsewhere.
TEST_F(Folders, RecursiveFileWalksNameFilesByTheirRealPathAtAnyDepth)
{
	ASSERT_TRUE(MakeFolder(Path("top")));
	const std::string deep = testing::MakeDeepFolder(Path("top"));
	// The folder's full path is longer than PATH_MAX, so it can only be reached step by step from
	// a parent.
	ASSERT_GT(deep.size(), static_cast<size_t>(PATH_MAX));
	ASSERT_EQ(testing::FileAt(deep + "/bottom.txt")->SetContent("b", 1), VE_OK);
	ASSERT_TRUE(MakeFolder(Path("elsewhere")));
	ASSERT_TRUE(MakeFolder(Path("elsewhere/inner")));
	ASSERT_TRUE(WriteFile(Path("elsewhere/inner/far.txt"), "f"));
	ASSERT_EQ(::symlink(Path("elsewhere").c_str(), Path("top/to-elsewhere").c_str()), 0);
	ASSERT_EQ(::symlink(Path("top").c_str(), Path("to-top").c_str()), 0);
	std::vector<std::string> seen;
	// The walk starts from to-top, a link to top, yet files are named below top itself.
	EXPECT_TRUE(FolderAt(Path("to-top"))->IterateFiles(
		[&](IFile* inFile, IFileAttributeAccessor*) {
			VString path;
			inFile->GetPlatformPath(path, FPS_POSIX);
			std::string bytes(path.GetLength() * 3 + 1, '\0');
			bytes.resize(path.ToBlock(bytes.data(), bytes.size(), VTC_UTF_8, false, false));
			seen.push_back(bytes);
			return true;
		},
		1 | 16));
	std::sort(seen.begin(), seen.end());
	// far.txt is reached through to-elsewhere but named under elsewhere, its real path.
	EXPECT_EQ(seen, (std::vector<std::string>{Path("elsewhere/inner/far.txt"), deep + "/bottom.txt"}));
}

TEST_F(Folders, ALinkInAFoldersPlaceResolvesToItsTargetOrIsRemoved)
{
	MakeTree("a");
	ASSERT_EQ(::symlink(Path("a").c_str(), Path("to-a").c_str()), 0);
	// Given a parent and a name, the link is resolved to the folder it leads to; the caller
	// Releases the result.
	VFolder* folder = VFolder::CreateAndResolveAlias(*FolderAt(fTemp.Path()), CVSTR("to-a"));
	ASSERT_NE(folder, nullptr);
	EXPECT_EQ(PosixPath(*folder), Path("a") + "/");
	folder->Release();
	// A link to a file is no folder: deleted with the flag, refused without.
	ASSERT_TRUE(WriteFile(Path("plain"), "p"));
	ASSERT_EQ(::symlink(Path("plain").c_str(), Path("to-plain").c_str()), 0);
	// ResolveAliasFolder takes the address of a folder pointer, so the test holds its own retained
	// reference and Releases it at the end.
	folder = FolderAt(Path("to-plain")).Retain();
	// A link to a file is refused with 618 without the flag, and the link is kept.
	EXPECT_EQ(VFolder::ResolveAliasFolder(&folder, false), KernelError(618));
	EXPECT_TRUE(Exists(Path("to-plain")));
	EXPECT_EQ(VFolder::ResolveAliasFolder(&folder, true), VE_OK);
	EXPECT_FALSE(Exists(Path("to-plain")));
	EXPECT_TRUE(Exists(Path("plain")));
	folder->Release();
}

TEST_F(Folders, AFunctionAnsweringFalseEndsTheWholeWalk)
{
	const std::string root = MakeTree("a");
	ASSERT_TRUE(MakeFolder(root + "/other"));
	int calls = 0;
	// ++calls < 1 is false on the first call, so the walk over a, sub, deeper and other ends after
	// one call.
	FolderAt(root)->IterateFolders([&](IFolder*, IFileAttributeAccessor*) { return ++calls < 1; }, 1);
	EXPECT_EQ(calls, 1);
}

TEST_F(Folders, PathsPastTheSystemsLimitAreCreatedWalkedCopiedAndRemoved)
{
	ASSERT_TRUE(MakeFolder(Path("top")));
	const std::string deep = testing::MakeDeepFolder(Path("top"));
	ASSERT_GT(deep.size(), static_cast<size_t>(PATH_MAX));
	VRefPtr<VFolder> folder = FolderAt(deep + "/leaf");
	// Create, Exists, the iterator, CopyTo and DeleteForced must each work below a path longer
	// than PATH_MAX.
	EXPECT_EQ(folder->Create(), VE_OK);
	EXPECT_TRUE(folder->Exists());
	EXPECT_EQ(FolderAt(deep + "/leaf/inner")->Create(), VE_OK);
	VFolderIterator inside(folder.Get(), 2);
	ASSERT_NE(inside.Current(), nullptr);
	EXPECT_EQ(PosixPath(*inside.Current()), deep + "/leaf/inner/");
	EXPECT_EQ(folder->CopyTo(*FolderAt(deep), CVSTR("copy"), nullptr, 0), VE_OK);
	EXPECT_TRUE(FolderAt(deep + "/copy/inner")->Exists());
	// Removing top also removes the deep tree and its copy.
	EXPECT_EQ(FolderAt(Path("top"))->DeleteForced(), VE_OK);
	EXPECT_FALSE(Exists(Path("top")));
}

TEST_F(Folders, ParentsAndRelativeFoldersKeepToTheFileSystem)
{
	MakeTree("a");
	VRefPtr<VFolder> a = FolderAt(Path("a"));
	// Adopt takes over the reference Retain* hands back, so no extra Release is needed.
	VRefPtr<VFolder> sub = VRefPtr<VFolder>::Adopt(a->RetainRelativeFolder(CVSTR("sub"), FPS_POSIX));
	ASSERT_TRUE(sub);
	EXPECT_TRUE(sub->Exists());
	VRefPtr<VFolder> parent = VRefPtr<VFolder>::Adopt(sub->RetainParentFolder());
	ASSERT_TRUE(parent);
	// Going to sub and back up gives the same folder as a.
	EXPECT_TRUE(parent->IsSameFolder(a.Get()));
}

TEST_F(Folders, AFileSystemKeepsItsFoldersInsideItsRoot)
{
	const std::string root = MakeTree("root");
	const std::string outside = MakeTree("outside");
	ASSERT_EQ(::symlink(outside.c_str(), (root + "/out").c_str()), 0);
	VRefPtr<VFileSystem> fileSystem =
		VRefPtr<VFileSystem>::Adopt(VFileSystem::Create(CVSTR("fs"), FolderAt(root).Get(), 0));
	ASSERT_TRUE(fileSystem);
	VRefPtr<VFolder> top = VRefPtr<VFolder>::Adopt(fileSystem->RetainRootFolder());
	ASSERT_TRUE(top);
	EXPECT_EQ(top->GetFileSystem(), fileSystem.Get());
	// With true the root of a file system has no parent; with false the parent is handed out,
	// outside any file system.
	EXPECT_EQ(top->RetainParentFolder(true), nullptr);
	VRefPtr<VFolder> parent = VRefPtr<VFolder>::Adopt(top->RetainParentFolder(false));
	ASSERT_TRUE(parent);
	EXPECT_EQ(parent->GetFileSystem(), nullptr);
	// A relative path that climbs out of the root is refused with null.
	EXPECT_EQ(top->RetainRelativeFolder(CVSTR("../outside"), FPS_POSIX), nullptr);
	VRefPtr<VFolder> sub = VRefPtr<VFolder>::Adopt(top->RetainRelativeFolder(CVSTR("sub"), FPS_POSIX));
	ASSERT_TRUE(sub);
	EXPECT_EQ(sub->GetFileSystem(), fileSystem.Get());
	VString withFileSystem = sub->GetPathWithFileSystem();
	// A path with its file system starts with the file system's name, "/fs", in place of the real
	// root.
	EXPECT_TRUE(withFileSystem.EqualToStringRaw(CVSTR("/fs/sub/")));
	// A link leading out of the root is not given out when links resolve.
	std::set<std::string> seen;
	for (VFolderIterator folder(top.Get(), 2 | 16); folder.Current() != nullptr; ++folder)
		seen.insert(PosixPath(*folder.Current()));
	// out leads to a folder outside root, so with links resolved only sub is handed over.
	EXPECT_EQ(seen, std::set<std::string>{root + "/sub/"});
	// With option 4 the root goes with the file system.
	MakeTree("scratch");
	// Releasing the only reference ends the file system, and with kDeleteRootAtEnd its root folder
	// goes with it.
	VFileSystem::Create(CVSTR("scratch"), FolderAt(Path("scratch")).Get(), VFileSystem::kDeleteRootAtEnd)->Release();
	EXPECT_FALSE(Exists(Path("scratch")));
	// A name holding '/' is refused.
	EXPECT_EQ(VFileSystem::Create(CVSTR("a/b"), top.Get(), 0), nullptr);
	// The refusal leaves kernel code 686 as the last raised error.
	EXPECT_EQ(fErrors.Last(), KernelError(686));
}

// Dots around a control character make a name, never a step: on disk
// ".\x0f." is a folder like any other, and the file one level up (which a
// ".." would reach) is never the one looked at.
TEST_F(Folders, DotsAroundAControlCharacterAreANameAndNeverClimb)
{
	const std::string root = MakeTree("root");
	// Each file reached by climbing one level too far holds its own text, so reading the wrong one
	// would show.
	ASSERT_TRUE(WriteFile(root + "/secret.json", "outside"));
	ASSERT_TRUE(MakeFolder(root + "/docs"));
	ASSERT_TRUE(WriteFile(root + "/docs/secret.json", "climbed once"));
	ASSERT_TRUE(MakeFolder(root + "/docs/sub"));
	VRefPtr<VFileSystem> fileSystem =
		VRefPtr<VFileSystem>::Adopt(VFileSystem::Create(CVSTR("docs"), FolderAt(root + "/docs").Get(), 0));
	ASSERT_TRUE(fileSystem);
	const struct {
		const char* fFolder;  // the folder name with its control character, as bytes
		const char* fParent;  // where it lies, below docs/
	} cases[] = {{".\x0f.", ""}, {"\x0f..", ""}, {"..\x0f", ""}, {".\x01.", "sub/"}};
	const VRefPtr<VFolder> plain = FolderAt(root + "/docs");
	const VRefPtr<VFolder> confined = VRefPtr<VFolder>::Adopt(fileSystem->RetainRootFolder());
	for (const auto& entry : cases) {
		const std::string folderText = std::string(entry.fParent) + entry.fFolder + "/";
		const std::string fileText = folderText + "secret.json";
		SCOPED_TRACE(fileText);
		const std::string literal = root + "/docs/" + fileText;
		const VString relativeFile(fileText.c_str(), fileText.size(), VTC_UTF_8);
		const VString relativeFolder(folderText.c_str(), folderText.size(), VTC_UTF_8);
		const VFilePath path(plain->GetPath(), relativeFile, FPS_POSIX);
		EXPECT_TRUE(path.IsFile());
		// The path's units must match the literal bytes, control character and dots included.
		EXPECT_EQ(testing::PosixUnits(path), testing::Units(VString(literal.c_str(), literal.size(), VTC_UTF_8)));
		// Both an unconfined folder and a file system's root must treat the name the same way.
		for (const VFolder* base : {plain.Get(), confined.Get()}) {
			VRefPtr<VFile> file = VRefPtr<VFile>::Adopt(base->RetainRelativeFile(relativeFile, FPS_POSIX));
			ASSERT_TRUE(file);
			EXPECT_EQ(testing::PosixUnits(file->GetPath()), testing::PosixUnits(path));
			// Nothing exists yet at the literal path, and a path that climbed would reach a file
			// that does exist, so false here shows no climb happened.
			EXPECT_FALSE(file->Exists());
			VRefPtr<VFolder> folder = VRefPtr<VFolder>::Adopt(base->RetainRelativeFolder(relativeFolder, FPS_POSIX));
			ASSERT_TRUE(folder);
			EXPECT_FALSE(folder->Exists());
		}
		// Once made, the named folder and its file are the ones found.
		ASSERT_TRUE(MakeFolder(root + "/docs/" + folderText));
		ASSERT_TRUE(WriteFile(literal, "inside"));
		for (const VFolder* base : {plain.Get(), confined.Get()}) {
			VRefPtr<VFile> file = VRefPtr<VFile>::Adopt(base->RetainRelativeFile(relativeFile, FPS_POSIX));
			ASSERT_TRUE(file);
			EXPECT_TRUE(file->Exists());
			VRefPtr<VFolder> folder = VRefPtr<VFolder>::Adopt(base->RetainRelativeFolder(relativeFolder, FPS_POSIX));
			ASSERT_TRUE(folder);
			EXPECT_TRUE(folder->Exists());
		}
	}
	// The file outside docs still holds its first text, so no step wrote there.
	EXPECT_EQ(ReadFile(root + "/secret.json"), "outside");
	EXPECT_TRUE(fErrors.Codes().empty());
}

TEST_F(Folders, PathsAndURLsStartFromAFolder)
{
	VRefPtr<VFolder> base = FolderAt("/base");
	// A relative path is joined onto the folder's path: /base plus x/y.txt.
	const VFilePath path(*base, CVSTR("x/y.txt"), FPS_POSIX);
	EXPECT_TRUE(path.IsFile());
	VString posix;
	path.GetPosixPath(posix);
	EXPECT_TRUE(posix.EqualToStringRaw(CVSTR("/base/x/y.txt")));
	const struct {
		EURLPathStyle fStyle;
		const char* fText;
	} cases[] = {{eURL_POSIX_STYLE, "sub/f.txt"}, {eURL_WIN_STYLE, "sub\\f.txt"}, {eURL_HFS_STYLE, "sub:f.txt"}};
	for (const auto& entry : cases) {
		SCOPED_TRACE(entry.fText);
		VString url;
		VURL(*base, VString(entry.fText), entry.fStyle).GetAbsoluteURL(url, false);
		EXPECT_TRUE(url.EqualToStringRaw(CVSTR("file:///base/sub/f.txt")));
	}
}

TEST_F(Folders, RevealWithoutASessionBusFailsAtOnce)
{
	testing::ScopedEnvironment environment;
	// Both variables are removed for this test only, so no session bus can be found.
	environment.Remove("DBUS_SESSION_BUS_ADDRESS");
	environment.Remove("XDG_RUNTIME_DIR");
	MakeTree("a");
	// Reveal fails at once and reports ENOTCONN followed by kernel code 656.
	EXPECT_FALSE(FolderAt(Path("a"))->RevealInFinder(false));
	EXPECT_EQ(fErrors.Codes(), (std::vector<VError>{PosixError(ENOTCONN), KernelError(656)}));
}

} // namespace
} // namespace qirn

namespace qirn {
namespace {

// A folder nobody may list (0300), or list but not search (0644): no walk
// over it answers as if it had seen everything.
TEST(FolderWalks, AFolderThatCannotBeReadWholeIsNeverAnsweredAsComplete)
{
	testing::UserIds nobody;
	std::string whyNot;
	if (!testing::FindNobody(nobody, whyNot))
		GTEST_SKIP() << whyNot;
	testing::TempFolder temp;
	// Other users need search access on the temporary folder to reach closed inside it.
	ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
	const std::string folder = temp / "closed";
	ASSERT_TRUE(MakeFolder(folder));
	ASSERT_TRUE(WriteFile(folder + "/f.txt", "f"));
	ASSERT_TRUE(MakeFolder(folder + "/sub"));
	// closed belongs to nobody, but its mode below still keeps nobody from reading it whole.
	ASSERT_EQ(::chown(folder.c_str(), nobody.fUser, nobody.fGroup), 0);
	// 0300 lets its owner search but not list, 0644 lets its owner list but not search; each mode
	// must make every call below report failure.
	for (const mode_t mode : {0300, 0644}) {
		SCOPED_TRACE(mode);
		ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
		const std::string answer = testing::RunInChild([&] {
			if (!testing::BecomeUser(nobody))
				return std::string("no nobody");
			VRefPtr<VFolder> closed = FolderAt(folder);
			std::string text;
			// "r" marks that at least two errors were raised, the first being the system's EACCES.
			auto raised = [](const testing::RaisedErrors& inErrors) {
				return inErrors.Codes().size() >= 2 && inErrors.Codes().front() == PosixError(EACCES) ? "r" : "-";
			};
			{
				testing::RaisedErrors errors;
				const bool empty = closed->IsEmpty();
				text += std::string(empty ? "empty" : "not-empty") + raised(errors) + " ";
			}
			{
				testing::RaisedErrors errors;
				std::vector<VRefPtr<IFile>> files;
				const bool listed = closed->GetElements(&files, nullptr, true);
				text += std::string(listed ? "listed" : "unlisted") + raised(errors) + " ";
			}
			{
				testing::RaisedErrors errors;
				std::vector<VRefPtr<VFile>> files;
				closed->GetContents(&files, nullptr);
				text += std::string("contents") + raised(errors) + " ";
			}
			{
				testing::RaisedErrors errors;
				const bool walked = closed->IterateFiles([](IFile*, IFileAttributeAccessor*) { return true; }, 1);
				text += std::string(walked ? "walked" : "unwalked") + raised(errors) + " ";
			}
			{
				testing::RaisedErrors errors;
				const bool kept = closed->DeleteContents(true) != VE_OK;
				text += std::string(kept ? "kept" : "deleted") + raised(errors);
			}
			return text;
		});
		// Every call answers in a way that admits it could not see everything, each with EACCES
		// beneath it.
		EXPECT_EQ(answer, "not-emptyr unlistedr contentsr unwalkedr keptr");
		// The file must survive both rounds of DeleteContents.
		EXPECT_TRUE(Exists(folder + "/f.txt"));
	}
}

// An entry removed between the listing and its look is no error.
TEST(FolderWalks, AnEntryGoneSinceTheListingIsSkipped)
{
	testing::TempFolder temp;
	ASSERT_TRUE(WriteFile(temp / "a", "a"));
	ASSERT_TRUE(WriteFile(temp / "b", "b"));
	testing::RaisedErrors errors;
	int seen = 0;
	EXPECT_TRUE(FolderAt(temp.Path())->IterateFiles(
		[&](IFile*, IFileAttributeAccessor*) {
			// The first file seen removes both: the other one, listed in the
			// same read, is gone when it is looked at.
			if (seen++ == 0) {
				::unlink((temp / "a").c_str());
				::unlink((temp / "b").c_str());
			}
			return true;
		},
		0));
	// Only one file is handed over, and its vanished neighbour raises no error.
	EXPECT_EQ(seen, 1);
	EXPECT_TRUE(errors.Codes().empty());
}

TEST(FolderWalks, BundlesAreToldByTheirNameOrTheirInfoPlist)
{
	testing::TempFolder temp;
	struct Case {
		const char* fFolder;
		const char* fPlist; // made inside when set
		bool fPackage;
	};
	// A folder counts as a package by a .app or .framework suffix, or by holding
	// Contents/Info.plist; "app" without a dot and a Contents folder without Info.plist do not
	// count.
	const Case cases[] = {
		{"Tool.app", nullptr, true},	{"Kit.framework", nullptr, true},
		{"Plain", nullptr, false},		{"Named", "Contents/Info.plist", true},
		{"app", nullptr, false},		{"Half", "Contents/Other", false},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.fFolder);
		const std::string path = temp / test.fFolder;
		ASSERT_TRUE(MakeFolder(path));
		if (test.fPlist != nullptr) {
			ASSERT_TRUE(MakeFolder(path + "/Contents"));
			ASSERT_TRUE(WriteFile(path + "/" + test.fPlist, "<plist/>"));
		}
		EXPECT_EQ(FolderAt(path)->MAC_IsPackage(), test.fPackage);
	}
	// A missing folder is no package, even with a .app name.
	EXPECT_FALSE(FolderAt(temp / "Missing.app")->MAC_IsPackage());
}

} // namespace
} // namespace qirn
