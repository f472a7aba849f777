/*
 * Tests PosixFileOps::RemoveTree, CopyTree, ExchangeEntries and ReplaceWith on a tree that mixes
 * hidden and non-ASCII names, read-only and closed folders, links inside and out, and a fifo.
 * Removal is checked for force, ownership, immutable flags, mounts inside the tree, links given as
 * the tree's path, and paths past PATH_MAX. Copying is checked for modes, times, links kept as
 * links, targets inside the source, folders met twice through a bind mount, and denied reads.
 * Tests that switch user or mount run in testing::RunInChild and answer a string starting with
 * "skip: " when the environment cannot do so. The last tests cover the sweep of leftover .qrn_
 * temporaries and ReplaceWith both with the exchange and without it, the latter made unavailable
 * through StWithoutExchange.
 */
#include "files/platform/PosixFileOps.h"
#include "files/tests/PosixFiles.h"
#include "testing/TempFolder.h"
#include "testing/TestChild.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>

namespace qirn {
namespace {

namespace ops = PosixFileOps;
using testing::Exists;
using testing::Names;
using testing::ReadFile;
using testing::WriteFile;
using testing::ModificationTime;
using Strings = std::vector<std::string>;

// Everything a bundle may hold: hidden and non-ASCII names (composed and
// decomposed siblings), read-only files and folders, links of every kind.
// inOutside is a folder beside the tree that links point into.
void MakeTree(const std::string& inRoot, const std::string& inOutside)
{
	// Each step asserts, so a failure returns from MakeTree and the calling test's later checks
	// report what is missing.
	ASSERT_EQ(::mkdir(inRoot.c_str(), 0755), 0);
	ASSERT_EQ(::mkdir((inRoot + "/Contents").c_str(), 0755), 0);
	ASSERT_EQ(::mkdir((inRoot + "/Contents/locked").c_str(), 0755), 0);
	ASSERT_TRUE(WriteFile(inRoot + "/Contents/locked/read-only", "read-only", 0444));
	ASSERT_EQ(::mkdir((inRoot + "/Contents/locked/closed").c_str(), 0755), 0);
	ASSERT_TRUE(WriteFile(inRoot + "/Contents/locked/closed/inner", "inner", 0600));
	ASSERT_TRUE(WriteFile(inRoot + "/.hidden", "hidden"));
	ASSERT_TRUE(WriteFile(inRoot + "/caf\xC3\xA9", "composed"));
	ASSERT_TRUE(WriteFile(inRoot + "/cafe\xCC\x81", "decomposed"));
	ASSERT_TRUE(WriteFile(inRoot + "/a:b", "colon", 0755));
	// Absolute links to the outside folder and its file. A removal or copy that followed links
	// would reach keep, which the tests check afterwards.
	ASSERT_EQ(::symlink(inOutside.c_str(), (inRoot + "/to-outside-folder").c_str()), 0);
	ASSERT_EQ(::symlink((inOutside + "/keep").c_str(), (inRoot + "/to-outside-file").c_str()), 0);
	ASSERT_EQ(::symlink("missing", (inRoot + "/dangling").c_str()), 0);
	ASSERT_EQ(::symlink("cycle-b", (inRoot + "/cycle-a").c_str()), 0);
	ASSERT_EQ(::symlink("cycle-a", (inRoot + "/cycle-b").c_str()), 0);
	// Points at the tree's own top, a loop for any walk that follows links.
	ASSERT_EQ(::symlink("..", (inRoot + "/Contents/up").c_str()), 0);
	// A fifo: a copy that opened it to read would wait for a writer instead of recreating it.
	ASSERT_EQ(::mkfifo((inRoot + "/fifo").c_str(), 0640), 0);
	// The folders are closed only after their contents exist. closed gets mode 0 and locked 0555,
	// so the tests meet both a folder that cannot be entered and one that cannot be written.
	ASSERT_EQ(::chmod((inRoot + "/Contents/locked/closed").c_str(), 0), 0);
	ASSERT_EQ(::chmod((inRoot + "/Contents/locked").c_str(), 0555), 0);
}

// The top-level entries in the order Names sorts them. Copies are compared to this list; the
// entries of Contents are checked separately.
const Strings kTopNames = {".hidden", "Contents", "a:b", "cafe\xCC\x81", "caf\xC3\xA9", "cycle-a", "cycle-b",
	"dangling", "fifo", "to-outside-file", "to-outside-folder"};

// keep lies outside every tree, and tests read it afterwards to prove that nothing beyond the tree
// was touched.
void MakeOutside(const std::string& inOutside)
{
	ASSERT_EQ(::mkdir(inOutside.c_str(), 0755), 0);
	ASSERT_TRUE(WriteFile(inOutside + "/keep", "not the tree's"));
}

// Changes owners below a path (the tree handed to nobody).
void ChangeOwner(const std::string& inPath, const testing::UserIds& inIds)
{
	::lchown(inPath.c_str(), inIds.fUser, inIds.fGroup);
	// lchown changes links themselves, and only real folders found by lstat are entered, so links
	// to outside are never followed. Failures are ignored.
	struct stat status{};
	if (::lstat(inPath.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
		return;
	for (const std::string& name : Names(inPath))
		ChangeOwner(inPath + "/" + name, inIds);
}

TEST(PosixRemoveTree, ForcedRemovesReadOnlyFilesAndFoldersAndNothingOutside)
{
	testing::TempFolder folder;
	MakeOutside(folder / "outside");
	MakeTree(folder / "tree", folder / "outside");
	// Forced removal must take read-only files and the 0555 and 0 folders, while the links to
	// outside go only as links.
	EXPECT_EQ(ops::RemoveTree((folder / "tree").c_str(), true), 0);
	EXPECT_EQ(Names(folder.Path()), Strings{"outside"});
	EXPECT_EQ(ReadFile(folder / "outside/keep"), "not the tree's");
}

TEST(PosixRemoveTree, ForcedAsTheOwnerOpensUpFoldersAndGivesTheParentItsModeBack)
{
	testing::UserIds nobody;
	std::string whyNot;
	if (!testing::FindNobody(nobody, whyNot))
		GTEST_SKIP() << whyNot;
	testing::TempFolder folder;
	::chmod(folder.Path().c_str(), 0755);
	MakeOutside(folder / "outside");
	ASSERT_EQ(::mkdir((folder / "parent").c_str(), 0755), 0);
	MakeTree(folder / "parent/tree", folder / "outside");
	ASSERT_EQ(::mkdir((folder / "parent/stuck").c_str(), 0755), 0);
	ASSERT_TRUE(WriteFile(folder / "parent/stuck/root's", "root's"));
	// Everything under parent goes to nobody, then stuck and its file go back to root. Parent is
	// then made 0500, so nobody cannot unlink its entries without first opening it up.
	ChangeOwner(folder / "parent", nobody);
	::chown((folder / "parent/stuck").c_str(), 0, 0);
	::chown((folder / "parent/stuck/root's").c_str(), 0, 0);
	ASSERT_EQ(::chmod((folder / "parent").c_str(), 0500), 0);

	const std::string answer = testing::RunInChild([&] {
		if (!testing::BecomeUser(nobody))
			return std::string("could not become nobody");
		int32 restoreError = -1;
		// Without force, the first closed folder stops the walk with EACCES.
		const int32 plain = ops::RemoveTree((folder / "parent/tree").c_str(), false);
		// restoreError starts at -1, so the expected 0 proves that the forced call wrote its
		// restore outcome.
		const int32 removed = ops::RemoveTree((folder / "parent/tree").c_str(), true, &restoreError);
		// stuck belongs to root, so force cannot open it. The answer is EACCES, yet parent must
		// still get its 0500 back, as checked after the child returns.
		const int32 stuck = ops::RemoveTree((folder / "parent/stuck").c_str(), true);
		return std::to_string(plain) + " " + std::to_string(removed) + " " + std::to_string(restoreError) + " " +
			std::to_string(stuck);
	});
	// Without force the closed folders stop the walk; with it they open, and
	// a folder of root's stays whatever nobody does, the parent getting its
	// mode back after the failure too.
	const std::string denied = std::to_string(EACCES);
	EXPECT_EQ(answer, denied + " 0 0 " + denied);
	EXPECT_EQ(testing::Mode(folder / "parent"), 0500u);
	::chmod((folder / "parent").c_str(), 0755);
	// tree is gone entirely, and stuck stays with root's file inside.
	EXPECT_EQ(Names(folder / "parent"), Strings{"stuck"});
	EXPECT_EQ(Names(folder / "parent/stuck"), Strings{"root's"});
	EXPECT_EQ(ReadFile(folder / "outside/keep"), "not the tree's");
}

TEST(PosixRemoveTree, PermissionDeniedAsNobodyRemovesNothing)
{
	testing::UserIds nobody;
	std::string whyNot;
	if (!testing::FindNobody(nobody, whyNot))
		GTEST_SKIP() << whyNot;
	testing::TempFolder folder;
	::chmod(folder.Path().c_str(), 0755);
	ASSERT_EQ(::mkdir((folder / "tree").c_str(), 0755), 0);
	ASSERT_EQ(::mkdir((folder / "tree/sub").c_str(), 0755), 0);
	ASSERT_TRUE(WriteFile(folder / "tree/sub/file", "root's"));
	ASSERT_TRUE(WriteFile(folder / "tree/file", "root's"));
	const std::string answer = testing::RunInChild([&] {
		if (!testing::BecomeUser(nobody))
			return std::string("could not become nobody");
		// nobody cannot unlink anything in root's 0755 folders, so even forced removal answers
		// EACCES and every entry remains.
		return std::to_string(ops::RemoveTree((folder / "tree").c_str(), true));
	});
	EXPECT_EQ(answer, std::to_string(EACCES));
	EXPECT_EQ(Names(folder / "tree"), (Strings{"file", "sub"}));
	EXPECT_EQ(Names(folder / "tree/sub"), Strings{"file"});
}

TEST(PosixRemoveTree, AFolderPathThatIsALinkRemovesTheLinkOnly)
{
	testing::TempFolder folder;
	ASSERT_EQ(::mkdir((folder / "target").c_str(), 0755), 0);
	ASSERT_TRUE(WriteFile(folder / "target/file", "kept"));
	// A trailing slash makes path lookup follow the link to its folder. Each spelling must still
	// remove only the link, with and without force, and the link is made anew each round.
	for (const char* path : {"link", "link/", "link//"}) {
		for (bool forced : {false, true}) {
			SCOPED_TRACE(std::string(path) + (forced ? ", forced" : ""));
			ASSERT_EQ(::symlink("target", (folder / "link").c_str()), 0);
			EXPECT_EQ(ops::RemoveTree((folder / path).c_str(), forced), 0);
			EXPECT_EQ(Names(folder.Path()), Strings{"target"});
			EXPECT_EQ(ReadFile(folder / "target/file"), "kept");
		}
	}
	ASSERT_TRUE(WriteFile(folder / "file", "a file"));
	// A file is refused with ENOTDIR, a missing path with ENOENT, and a path ending in .. with
	// EINVAL rather than removing the folder above target.
	EXPECT_EQ(ops::RemoveTree((folder / "file").c_str(), true), ENOTDIR);
	EXPECT_EQ(ops::RemoveTree((folder / "missing").c_str(), true), ENOENT);
	EXPECT_EQ(ops::RemoveTree((folder / "target/..").c_str(), true), EINVAL);
	EXPECT_EQ(ReadFile(folder / "file"), "a file");
}

TEST(PosixRemoveTree, ForcedClearsImmutableFlags)
{
	testing::TempFolder folder;
	ASSERT_EQ(::mkdir((folder / "tree").c_str(), 0755), 0);
	ASSERT_TRUE(WriteFile(folder / "tree/immutable", "locked"));
	const int file = ::open((folder / "tree/immutable").c_str(), O_RDONLY | O_CLOEXEC);
	int flags = 0;
	// Reads the flags, adds the immutable flag through the comma operator, and writes them back.
	// If any step fails, the flag is unavailable and the test skips.
	const bool locked = ::ioctl(file, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= FS_IMMUTABLE_FL, true) &&
		::ioctl(file, FS_IOC_SETFLAGS, &flags) == 0;
	::close(file);
	if (!locked)
		GTEST_SKIP() << "no immutable flag here (not root, or the file system keeps none)";
	// Unforced, the immutable file blocks removal with EPERM. Forced, the flag is cleared and the
	// whole tree goes.
	EXPECT_EQ(ops::RemoveTree((folder / "tree").c_str(), false), EPERM);
	EXPECT_EQ(ops::RemoveTree((folder / "tree").c_str(), true), 0);
	EXPECT_EQ(Names(folder.Path()), Strings{});
}

TEST(PosixRemoveTree, NeverEntersAFileSystemMountedInside)
{
	testing::TempFolder folder;
	ASSERT_EQ(::mkdir((folder / "tree").c_str(), 0755), 0);
	ASSERT_EQ(::mkdir((folder / "tree/mounted").c_str(), 0755), 0);
	ASSERT_EQ(::mkdir((folder / "elsewhere").c_str(), 0755), 0);
	ASSERT_TRUE(WriteFile(folder / "elsewhere/precious", "precious"));
	const std::string answer = testing::RunInChild([&] {
		if (std::string whyNot = testing::EnterPrivateMounts(); !whyNot.empty())
			return "skip: " + whyNot;
		// The bind mount exists only in the child's private mounts, over tree/mounted.
		if (::mount((folder / "elsewhere").c_str(), (folder / "tree/mounted").c_str(), nullptr, MS_BIND, nullptr) != 0)
			return std::string("skip: no bind mount");
		const int32 error = ops::RemoveTree((folder / "tree").c_str(), true);
		return std::to_string(error) + " " + ReadFile(folder / "tree/mounted/precious");
	});
	if (answer.rfind("skip: ", 0) == 0)
		GTEST_SKIP() << answer;
	// EBUSY because the mount point cannot be removed. precious is still readable through it, so
	// the walk did not descend into the mounted file system.
	EXPECT_EQ(answer, std::to_string(EBUSY) + " precious");
	EXPECT_EQ(ReadFile(folder / "elsewhere/precious"), "precious");
}

TEST(PosixRemoveTree, PathsLongerThanPathMax)
{
	testing::TempFolder folder;
	const std::string deep = testing::MakeDeepFolder(folder / "");
	ASSERT_TRUE(WriteFile(folder / "keep", "kept"));
	int descriptor = -1;
	// Created through ops::Open, because the path is too long for the plain open in WriteFile.
	ASSERT_EQ(ops::Open((deep + "/file").c_str(), ops::EAccess::kReadWriteExclusive, ops::kOpenCreate, descriptor), 0);
	::close(descriptor);
	// The deepest folder alone, then the whole chain.
	EXPECT_EQ(ops::RemoveTree(deep.c_str(), true), 0);
	// The deepest folder is already gone. This call removes the rest of the chain from its first
	// level down.
	EXPECT_EQ(ops::RemoveTree((folder / std::string(200, 'd')).c_str(), true), 0);
	EXPECT_EQ(Names(folder.Path()), Strings{"keep"});
}

// ---- Copy ------------------------------------------------------------------

TEST(PosixCopyTree, CopiesEverythingWithModesTimesAndLinksAsLinks)
{
	testing::TempFolder folder;
	MakeOutside(folder / "outside");
	MakeTree(folder / "tree", folder / "outside");
	// Access and modification nanoseconds differ (1 and 999), so the check on the copy proves that
	// the modification time, not the access time, was carried over.
	const timespec times[2] = {{1'500'000'000, 1}, {1'500'000'000, 999}};
	ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "tree/Contents").c_str(), times, 0), 0);

	ASSERT_EQ(ops::CopyTree((folder / "tree").c_str(), (folder / "copy").c_str()), 0);
	EXPECT_EQ(Names(folder / "copy"), kTopNames);
	EXPECT_EQ(Names(folder / "copy/Contents"), (Strings{"locked", "up"}));
	EXPECT_EQ(ReadFile(folder / "copy/caf\xC3\xA9"), "composed");
	EXPECT_EQ(ReadFile(folder / "copy/cafe\xCC\x81"), "decomposed");
	EXPECT_EQ(ReadFile(folder / "copy/.hidden"), "hidden");
	EXPECT_EQ(testing::Mode(folder / "copy/a:b"), 0755u);
	// The copy keeps the 0555 and 0 modes of locked and closed, yet inner still arrives inside
	// closed.
	EXPECT_EQ(testing::Mode(folder / "copy/Contents/locked"), 0555u);
	EXPECT_EQ(testing::Mode(folder / "copy/Contents/locked/closed"), 0u);
	EXPECT_EQ(testing::Mode(folder / "copy/Contents/locked/read-only"), 0444u);
	EXPECT_EQ(ReadFile(folder / "copy/Contents/locked/closed/inner"), "inner");
	// An absolute link keeps its text, so the copy still points at outside rather than into copy.
	EXPECT_EQ(testing::LinkText(folder / "copy/to-outside-folder"), folder / "outside");
	EXPECT_EQ(testing::LinkText(folder / "copy/cycle-a"), "cycle-b");
	EXPECT_EQ(testing::LinkText(folder / "copy/dangling"), "missing");
	EXPECT_EQ(testing::LinkText(folder / "copy/Contents/up"), "..");
	struct stat fifo{};
	// The fifo must be recreated as a fifo, not read as a file.
	EXPECT_TRUE(::lstat((folder / "copy/fifo").c_str(), &fifo) == 0 && S_ISFIFO(fifo.st_mode));
	EXPECT_EQ(ModificationTime(folder / "copy/Contents").tv_sec, 1'500'000'000);
	EXPECT_EQ(ModificationTime(folder / "copy/Contents").tv_nsec, 999);
	EXPECT_EQ(Names(folder / "outside"), Strings{"keep"});
	// No temporary or extra entry is left beside copy.
	EXPECT_EQ(Names(folder.Path()), (Strings{"copy", "outside", "tree"}));
	// Forced removal, since the copy holds the same closed and read-only folders as the tree.
	EXPECT_EQ(ops::RemoveTree((folder / "copy").c_str(), true), 0);
	EXPECT_EQ(ops::RemoveTree((folder / "tree").c_str(), true), 0);
}

TEST(PosixCopyTree, RefusesATargetInsideTheSourceBeforeMakingAnything)
{
	testing::TempFolder folder;
	ASSERT_EQ(::mkdir((folder / "tree").c_str(), 0755), 0);
	ASSERT_EQ(::mkdir((folder / "tree/sub").c_str(), 0755), 0);
	ASSERT_EQ(::symlink("tree", (folder / "link").c_str()), 0);
	ASSERT_EQ(::mkdir((folder / "existing").c_str(), 0755), 0);
	struct Case {
		const char* fTarget;
		int32 fExpected;
	};
	// Each EINVAL target equals or lies inside the source, reached directly, with a trailing
	// slash, or through the link. An existing target gives EEXIST and a missing parent ENOENT.
	// After each case the tree and the folder must be as they were.
	const Case cases[] = {
		{"tree", EINVAL},
		{"tree/", EINVAL},
		{"tree/copy", EINVAL},
		{"tree/sub/copy", EINVAL},
		{"link/sub/copy", EINVAL}, // inside, reached through a link
		{"existing", EEXIST},
		{"missing/copy", ENOENT},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.fTarget);
		EXPECT_EQ(ops::CopyTree((folder / "tree").c_str(), (folder / test.fTarget).c_str()), test.fExpected);
		EXPECT_EQ(Names(folder / "tree"), Strings{"sub"});
		EXPECT_EQ(Names(folder / "tree/sub"), Strings{});
		EXPECT_EQ(Names(folder.Path()), (Strings{"existing", "link", "tree"}));
	}
	// A source that is a link is copied as the link.
	EXPECT_EQ(ops::CopyTree((folder / "link").c_str(), (folder / "tree/link-copy").c_str()), 0);
	// The copy holds the link's relative text unchanged.
	EXPECT_EQ(testing::LinkText(folder / "tree/link-copy"), "tree");
}

TEST(PosixCopyTree, AFolderMetAgainIsNotEnteredTwice)
{
	testing::TempFolder folder;
	ASSERT_EQ(::mkdir((folder / "tree").c_str(), 0755), 0);
	ASSERT_EQ(::mkdir((folder / "tree/sub").c_str(), 0755), 0);
	ASSERT_EQ(::mkdir((folder / "tree/sub/loop").c_str(), 0755), 0);
	ASSERT_TRUE(WriteFile(folder / "tree/file", "file"));
	const std::string answer = testing::RunInChild([&] {
		if (std::string whyNot = testing::EnterPrivateMounts(); !whyNot.empty())
			return "skip: " + whyNot;
		// Bind-mounts tree onto its own sub/loop, so a walk that entered every folder would meet
		// tree again and descend without end.
		if (::mount((folder / "tree").c_str(), (folder / "tree/sub/loop").c_str(), nullptr, MS_BIND, nullptr) != 0)
			return std::string("skip: no bind mount");
		std::string result = std::to_string(ops::CopyTree((folder / "tree").c_str(), (folder / "copy").c_str()));
		for (const std::string& name : Names(folder / "copy/sub"))
			result += " " + name;
		return result + " " + ReadFile(folder / "copy/file");
	});
	if (answer.rfind("skip: ", 0) == 0)
		GTEST_SKIP() << answer;
	// "0 file" means the copy succeeded, copy/sub lists no names at all (loop is left out), and
	// copy/file reads "file".
	EXPECT_EQ(answer, "0 file");
}

TEST(PosixCopyTree, PermissionDeniedAsNobodyLeavesNoTarget)
{
	testing::UserIds nobody;
	std::string whyNot;
	if (!testing::FindNobody(nobody, whyNot))
		GTEST_SKIP() << whyNot;
	testing::TempFolder folder;
	::chmod(folder.Path().c_str(), 0755);
	ASSERT_EQ(::mkdir((folder / "tree").c_str(), 0755), 0);
	ASSERT_TRUE(WriteFile(folder / "tree/a", "public"));
	ASSERT_EQ(::mkdir((folder / "tree/b").c_str(), 0755), 0);
	ASSERT_TRUE(WriteFile(folder / "tree/b/secret", "root's", 0600));
	ASSERT_EQ(::mkdir((folder / "open").c_str(), 0777), 0);
	::chmod((folder / "open").c_str(), 0777);
	const std::string answer = testing::RunInChild([&] {
		if (!testing::BecomeUser(nobody))
			return std::string("could not become nobody");
		// The first copy targets the writable open folder but cannot read b/secret. The second
		// targets the 0755 root-owned folder, which nobody cannot write. Both must answer EACCES.
		return std::to_string(ops::CopyTree((folder / "tree").c_str(), (folder / "open/copy").c_str())) + " " +
			std::to_string(ops::CopyTree((folder / "tree").c_str(), (folder / "copy").c_str()));
	});
	EXPECT_EQ(answer, std::to_string(EACCES) + " " + std::to_string(EACCES));
	// open stays empty even though the first copy could start there, so a partial copy is not left
	// behind on failure.
	EXPECT_EQ(Names(folder / "open"), Strings{});
	EXPECT_EQ(Names(folder.Path()), (Strings{"open", "tree"}));
}

TEST(PosixCopyTree, PathsLongerThanPathMax)
{
	testing::TempFolder folder;
	ASSERT_EQ(::mkdir((folder / "tree").c_str(), 0755), 0);
	const std::string deep = testing::MakeDeepFolder(folder / "tree");
	ASSERT_TRUE(WriteFile(folder / "tree/top", "top"));
	int descriptor = -1;
	ASSERT_EQ(ops::Open((deep + "/bottom").c_str(), ops::EAccess::kReadWriteExclusive, ops::kOpenCreate, descriptor), 0);
	::close(descriptor);
	ASSERT_EQ(ops::CopyTree((folder / "tree").c_str(), (folder / "copy").c_str()), 0);
	// Maps deep from under tree to under copy by keeping the part of its path past tree's.
	const std::string copiedBottom = folder / "copy" + deep.substr((folder / "tree").size()) + "/bottom";
	ops::Times times;
	// GetTimes serves as an existence check on a path longer than PATH_MAX.
	EXPECT_EQ(ops::GetTimes(copiedBottom.c_str(), false, times), 0);
	// And the copy of the deep folder alone, into a deep place.
	EXPECT_EQ(ops::CopyTree(deep.c_str(), (deep + "-copy").c_str()), 0);
	EXPECT_EQ(ops::GetTimes((deep + "-copy/bottom").c_str(), false, times), 0);
	EXPECT_EQ(ops::RemoveTree((folder / "copy").c_str(), true), 0);
	EXPECT_EQ(ops::RemoveTree((folder / "tree").c_str(), true), 0);
	EXPECT_EQ(Names(folder.Path()), Strings{});
}

} // namespace
} // namespace qirn

namespace qirn {
namespace {

// What a killed copy left beside its target goes with the next copy into
// that folder, however young; a temporary a copy at work holds locked stays,
// however old.
TEST(PosixCopyTree, RemovesTheTemporariesOfAKilledCopy)
{
	namespace ops = PosixFileOps;
	testing::TempFolder folder;
	ASSERT_TRUE(testing::MakeFolder(folder / "tree"));
	ASSERT_TRUE(testing::WriteFile(folder / "tree/f", "f"));
	ASSERT_TRUE(testing::MakeFolder(folder / "dst"));
	// Names with the .qrn_ prefix: a dead folder holding a 0400 file, a dead file, a held folder
	// and a young folder. .other has a different prefix.
	ASSERT_TRUE(testing::MakeFolder(folder / "dst/.qrn_dead"));
	ASSERT_TRUE(testing::WriteFile(folder / "dst/.qrn_dead/partial", "p", 0400));
	ASSERT_TRUE(testing::WriteFile(folder / "dst/.qrn_deadfile", "p"));
	ASSERT_TRUE(testing::MakeFolder(folder / "dst/.qrn_held"));
	ASSERT_TRUE(testing::MakeFolder(folder / "dst/.qrn_young"));
	ASSERT_TRUE(testing::WriteFile(folder / "dst/.other", "o"));
	// Back-dated to one old instant. .qrn_young keeps its fresh times and is still expected to go.
	const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
	for (const char* name : {".qrn_dead", ".qrn_deadfile", ".qrn_held", ".other"})
		ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "dst/" + name).c_str(), old, 0), 0);
	const int held = ::open((folder / "dst/.qrn_held").c_str(), O_RDONLY | O_CLOEXEC);
	ASSERT_GE(held, 0);
	// flock locks belong to an open file description, so the copy's own open of .qrn_held cannot
	// take the lock while this descriptor holds it.
	ASSERT_EQ(::flock(held, LOCK_EX), 0);
	// The lock is another open file's: the copy's own check cannot take it.
	ASSERT_EQ(ops::CopyTree((folder / "tree").c_str(), (folder / "dst/copy").c_str()), 0);
	// The dead and young temporaries are swept, the held one stays though old, and .other is left
	// because of its prefix.
	EXPECT_EQ(testing::Names(folder / "dst"),
		(std::vector<std::string>{".other", ".qrn_held", "copy"}));
	::close(held);
}

} // namespace
} // namespace qirn

namespace qirn {
namespace {

// A file system that cannot exchange, as the exchange answers there.
int CannotExchange(int, const char*, int, const char*)
{
	// Sets errno before answering -1, the way a failing system call reports.
	errno = EINVAL;
	return -1;
}

// The exchange made unavailable for as long as the object lives.
class StWithoutExchange {
public:
	// Installs CannotExchange only when active, so one loop can run both with and without the
	// exchange. The destructor hands nullptr back only in that same case.
	explicit StWithoutExchange(bool inActive) : fActive(inActive)
	{
		if (fActive)
			PosixFileOps::SetExchangeFunctionForTests(&CannotExchange);
	}
	~StWithoutExchange()
	{
		if (fActive)
			PosixFileOps::SetExchangeFunctionForTests(nullptr);
	}

private:
	// Whether this object installed CannotExchange, so the destructor undoes only its own change.
	bool fActive;
};

// A finished copy takes its target's place whether the file system can
// exchange or has to rename twice; either way the old target goes only once
// the new one is in, and a replacement that cannot go in leaves the old one
// where it was, with nothing set aside left behind.
TEST(PosixReplaceWith, PutsTheNewInPlaceWithOrWithoutTheExchange)
{
	namespace ops = PosixFileOps;
	// Each round builds a fresh folder with target and .qrn_new.
	for (const bool exchange : {true, false}) {
		SCOPED_TRACE(exchange ? "with the exchange" : "with two renames");
		testing::TempFolder folder;
		ASSERT_TRUE(testing::MakeFolder(folder / "target"));
		ASSERT_TRUE(testing::WriteFile(folder / "target/f", "old"));
		ASSERT_TRUE(testing::MakeFolder(folder / ".qrn_new"));
		ASSERT_TRUE(testing::WriteFile(folder / ".qrn_new/f", "new"));
		const StWithoutExchange without(!exchange);
		// IsExchangeUnsupported must be true exactly when CannotExchange is installed.
		EXPECT_EQ(ops::IsExchangeUnsupported(ops::ExchangeEntries((folder / ".qrn_new").c_str(),
					  (folder / "target").c_str())), !exchange);
		// A working exchange has already swapped new and target. Swapping again restores them
		// before ReplaceWith runs.
		if (exchange) { // traded back
			ASSERT_EQ(ops::ExchangeEntries((folder / ".qrn_new").c_str(), (folder / "target").c_str()), 0);
		}
		ASSERT_EQ(ops::ReplaceWith((folder / ".qrn_new").c_str(), (folder / "target").c_str()), 0);
		EXPECT_EQ(testing::ReadFile(folder / "target/f"), "new");
		// Only target remains, so both the old target and .qrn_new are gone, whichever way
		// ReplaceWith went.
		EXPECT_EQ(testing::Names(folder.Path()), std::vector<std::string>{"target"});

		// A missing new entry answers ENOENT. target keeps the new contents and nothing set aside
		// remains.
		EXPECT_EQ(ops::ReplaceWith((folder / ".qrn_missing").c_str(), (folder / "target").c_str()), ENOENT);
		EXPECT_EQ(testing::ReadFile(folder / "target/f"), "new");
		EXPECT_EQ(testing::Names(folder.Path()), std::vector<std::string>{"target"});
	}
}

} // namespace
} // namespace qirn

namespace qirn {
namespace {

// Where the file system cannot exchange, the old target waits between the
// two renames under a name no sweep of the folder takes: a copy killed
// there leaves it for its owner to find, not for the next copy to remove.
TEST(PosixReplaceWith, TheOldTargetWaitsWhereNoSweepTakesIt)
{
	namespace ops = PosixFileOps;
	testing::TempFolder folder;
	ASSERT_TRUE(testing::MakeFolder(folder / "target"));
	ASSERT_TRUE(testing::WriteFile(folder / "target/f", "old"));
	ASSERT_TRUE(testing::MakeFolder(folder / ".qrn_new"));
	ASSERT_TRUE(testing::WriteFile(folder / ".qrn_new/f", "new"));
	const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
	ASSERT_GE(watch, 0);
	// Watches the folder for entries renamed into it.
	ASSERT_GE(::inotify_add_watch(watch, folder.Path().c_str(), IN_MOVED_TO), 0);
	{
		const StWithoutExchange without(true);
		// The exchange is unavailable only within this block, so ReplaceWith must use two renames.
		ASSERT_EQ(ops::ReplaceWith((folder / ".qrn_new").c_str(), (folder / "target").c_str()), 0);
	}
	// The names entries were renamed to, in order: the old target's first.
	std::vector<std::string> names;
	// Aligned for inotify_event. One nonblocking read gathers the events already queued.
	alignas(inotify_event) char buffer[4096];
	const ssize_t got = ::read(watch, buffer, sizeof(buffer));
	// Each event is a header followed by len name bytes, so the next event starts that far on.
	for (ssize_t at = 0; at < got;) {
		const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
		names.emplace_back(event->len > 0 ? event->name : "");
		at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
	}
	::close(watch);
	ASSERT_GE(names.size(), 2u);
	// The old target's interim name must not start with .qrn_, the prefix the sweep removes.
	EXPECT_NE(names[0].rfind(".qrn_", 0), 0u) << names[0];
	EXPECT_EQ(names[1], "target");
	EXPECT_EQ(testing::ReadFile(folder / "target/f"), "new");
	EXPECT_EQ(testing::Names(folder.Path()), std::vector<std::string>{"target"});
}

} // namespace
} // namespace qirn
