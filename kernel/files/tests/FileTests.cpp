/*
 * Tests the Linux file layer: copying, moving, renaming, creating, reading and writing files,
 * symbolic links as aliases, permissions and times, volume space, file kinds, deep paths, refusals
 * as another user, temporary files, file system roots and the trash. Each test makes its own
 * TempFolder, reaches files through FileAt and PosixFilePath, and checks both the VError answered
 * and the codes RaisedErrors captured, where the system's cause comes before the file-level code.
 * Results are checked again with plain POSIX calls, apart from the code under test. Tests needing
 * another identity run in a child process, so the test process keeps its own user.
 */
#include "core/VTime.h"
#include "files/FileErrorCodes.h"
#include "files/VFile.h"
#include "files/VFileDesc.h"
#include "files/VFileKind.h"
#include "files/VFileSystem.h"
#include "files/VFolder.h"
#include "files/VStream.h"
#include "files/tests/PosixFiles.h"
#include "testing/ProbeOutput.h"
#include "testing/RaisedErrors.h"
#include "testing/TempFolder.h"
#include "testing/TestChild.h"
#include "testing/FileObjects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qirn {
namespace {

using testing::RaisedErrors;
using testing::ReadFile;
using testing::WriteFile;
using testing::FileAt;
using testing::PosixError;
using testing::PosixFilePath;

// A refused copy or move names the file, keeps the system's cause below
// it, and leaves source and target as they were.
struct RefusedCase {
	// Also the parameter's test name, through the name generator of INSTANTIATE_TEST_SUITE_P, so
	// it must be a valid, unique identifier.
	const char* fName;
	bool fMove;
	bool fOntoItself; // else onto an existing other file
	uint32 fOptions;
	// Answered by the call and raised last, after fCause, the system error raised first.
	VError fCode;
	VError fCause;
};

// Holds no state of its own; each RefusedCase row runs TouchNothing once in a fresh folder.
class FileCopyMoveRefusals : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(FileCopyMoveRefusals, TouchNothing)
{
	const RefusedCase& row = GetParam();
	testing::TempFolder folder;
	ASSERT_TRUE(WriteFile(folder / "a.txt", "source"));
	ASSERT_TRUE(WriteFile(folder / "b.txt", "target"));
	const std::string target = row.fOntoItself ? folder / "a.txt" : folder / "b.txt";
	VRefPtr<VFile> source = FileAt(folder / "a.txt");
	RaisedErrors raised;
	// Starts non-null so the check that it is null afterwards proves a refused call clears its
	// output; the value is never dereferenced.
	VFile* out = reinterpret_cast<VFile*>(1);
	const VError error = row.fMove ? source->Move(PosixFilePath(target), &out, row.fOptions)
								   : source->CopyTo(PosixFilePath(target), &out, row.fOptions);
	EXPECT_EQ(error, row.fCode);
	EXPECT_EQ(out, nullptr);
	EXPECT_EQ(raised.Codes(), (std::vector<VError>{row.fCause, row.fCode}));
	EXPECT_EQ(ReadFile(folder / "a.txt"), "source");
	EXPECT_EQ(ReadFile(folder / "b.txt"), "target");
}

// Each row is named by fName, e.g. Cases/FileCopyMoveRefusals.TouchNothing/CopyOntoOther; copying
// a file onto itself is refused with EINVAL even with FCP_Overwrite.
INSTANTIATE_TEST_SUITE_P(Cases, FileCopyMoveRefusals,
	::testing::Values(RefusedCase{"CopyOntoOther", false, false, 0, VE_FILE_CANNOT_COPY, PosixError(EEXIST)},
					  RefusedCase{"MoveOntoOtherInFolder", true, false, 0, VE_FILE_CANNOT_MOVE, PosixError(EEXIST)},
					  RefusedCase{"CopyOntoItself", false, true, 0, VE_FILE_CANNOT_COPY, PosixError(EINVAL)},
					  RefusedCase{"CopyOntoItselfOverwrite", false, true, FCP_Overwrite, VE_FILE_CANNOT_COPY, PosixError(EINVAL)},
					  RefusedCase{"MoveOntoItselfOverwrite", true, true, FCP_Overwrite, VE_FILE_CANNOT_MOVE, PosixError(EINVAL)}),
	[](const auto& inInfo) { return std::string(inInfo.param.fName); });

TEST(File, CopyAndMoveReplaceOnlyWithOverwrite)
{
	testing::TempFolder folder;
	// Mode 0640 is checked on the copy below, so the copy carries the source's permission bits
	// over the target it replaced.
	ASSERT_TRUE(WriteFile(folder / "a.txt", "source", 0640));
	ASSERT_TRUE(WriteFile(folder / "b.txt", "target"));
	VRefPtr<VFile> source = FileAt(folder / "a.txt");
	VFile* copy = nullptr;
	ASSERT_EQ(source->CopyTo(PosixFilePath(folder / "b.txt"), &copy, FCP_Overwrite), VE_OK);
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(ReadFile(folder / "b.txt"), "source");
	uint16 mode = 0;
	EXPECT_EQ(copy->MAC_GetPermissions(&mode), VE_OK);
	EXPECT_EQ(mode, 0640);
	// CopyTo and Move hand out a retained VFile, which the caller releases.
	copy->Release();

	// Into a folder path: under the file's own name.
	::mkdir((folder / "sub").c_str(), 0755);
	VFile* moved = nullptr;
	// The trailing slash makes the target a folder, so the file lands in it as sub/a.txt.
	ASSERT_EQ(source->Move(PosixFilePath(folder / "sub/"), &moved, 0), VE_OK);
	ASSERT_NE(moved, nullptr);
	VString name;
	moved->GetPath().GetName(name);
	EXPECT_EQ(to_string(name), "a.txt");
	EXPECT_TRUE(moved->Exists());
	// The source object keeps its old path, which no longer exists after the move.
	EXPECT_FALSE(source->Exists());
	moved->Release();
}

TEST(File, RenameNeverReplaces)
{
	testing::TempFolder folder;
	ASSERT_TRUE(WriteFile(folder / "a.txt", "a"));
	ASSERT_TRUE(WriteFile(folder / "b.txt", "b"));
	VRefPtr<VFile> file = FileAt(folder / "a.txt");
	RaisedErrors raised;
	VFile* out = nullptr;
	// Renaming onto an existing name fails with an EEXIST cause and leaves b.txt as it was.
	EXPECT_EQ(file->Rename(VString("b.txt"), &out), VE_FILE_CANNOT_RENAME);
	EXPECT_EQ(raised.Codes(), (std::vector<VError>{PosixError(EEXIST), VE_FILE_CANNOT_RENAME}));
	EXPECT_EQ(ReadFile(folder / "b.txt"), "b");
	raised.Clear();
	ASSERT_EQ(file->Rename(VString("c.txt"), &out), VE_OK);
	ASSERT_NE(out, nullptr);
	EXPECT_EQ(ReadFile(folder / "c.txt"), "a");
	out->Release();
}

TEST(File, CreateOpenWriteRead)
{
	testing::TempFolder folder;
	VRefPtr<VFile> file = FileAt(folder / "new.bin");
	EXPECT_FALSE(file->Exists());
	ASSERT_EQ(file->Create(), VE_OK);
	EXPECT_TRUE(file->Exists());
	{
		RaisedErrors raised;
		// A second Create on the same file is refused, its cause EEXIST.
		EXPECT_EQ(file->Create(), VE_FILE_CANNOT_CREATE);
		EXPECT_EQ(raised.Codes(), (std::vector<VError>{PosixError(EEXIST), VE_FILE_CANNOT_CREATE}));
	}
	VFileDesc* desc = nullptr;
	ASSERT_EQ(file->Open(FA_READ_WRITE, &desc), VE_OK);
	EXPECT_EQ(desc->PutDataAtPos("hello", 5), VE_OK);
	EXPECT_EQ(desc->PutDataAtPos(" world", 6), VE_OK);
	// Each write goes at the current position and moves it on: 5 + 6 bytes leave position and size
	// at 11.
	EXPECT_EQ(desc->GetPos(), 11);
	EXPECT_EQ(desc->GetSize(), 11);

	// A second exclusive opener is refused at once, not kept waiting.
	{
		RaisedErrors raised;
		VFileDesc* second = nullptr;
		// Refused with an EACCES cause instead of blocking, and the FO_Overwrite asked for does
		// not empty the file.
		EXPECT_EQ(file->Open(FA_READ_WRITE, &second, FO_Overwrite), MAKE_VERROR('qirn', 5));
		EXPECT_EQ(second, nullptr);
		EXPECT_EQ(raised.Codes().front(), PosixError(EACCES));
		EXPECT_EQ(desc->GetSize(), 11); // not emptied by the refused opener
	}
	char buffer[32] = {};
	VSize read = 0;
	{
		RaisedErrors raised;
		// Asks 20 bytes from position 6 of 11: only "world", 5 bytes, comes back, with
		// VE_STREAM_EOF both answered and raised.
		EXPECT_EQ(desc->GetData(buffer, 20, 6, &read), VE_STREAM_EOF);
		EXPECT_EQ(read, 5u);
		EXPECT_EQ(std::string(buffer, read), "world");
		EXPECT_EQ(raised.Codes(), (std::vector<VError>{VE_STREAM_EOF}));
		raised.Clear();
		desc->SetPos(0);
		// From position 0 all 11 bytes come back; the short read answers VE_STREAM_EOF but, unlike
		// GetData, raises nothing.
		EXPECT_EQ(desc->GetDataAtPos(buffer, 20, 0, &read), VE_STREAM_EOF);
		EXPECT_EQ(read, 11u);
		EXPECT_TRUE(raised.Codes().empty());
	}
	// A VFileDesc from Open is owned by the caller and deleted directly.
	delete desc;

	VMemoryBuffer<> content;
	ASSERT_EQ(file->GetContent(content), VE_OK);
	EXPECT_EQ(std::string(static_cast<const char*>(content.GetDataPtr()), content.GetDataSize()), "hello world");
	// SetContent replaces the whole file and AppendContent adds at its end, giving "xy" + "z".
	ASSERT_EQ(file->SetContent("xy", 2), VE_OK);
	ASSERT_EQ(file->AppendContent("z", 1), VE_OK);
	EXPECT_EQ(ReadFile(folder / "new.bin"), "xyz");
	{
		RaisedErrors raised;
		VSize got = 0;
		// Reads from the start: 3 bytes of the 32 asked, so VE_STREAM_EOF and one raised code.
		EXPECT_EQ(file->GetData(buffer, sizeof(buffer), &got), VE_STREAM_EOF);
		EXPECT_EQ(got, 3u);
		EXPECT_EQ(raised.Codes().size(), 1u);
	}
}

TEST(File, AccessMaxFallsBackToReading)
{
	testing::TempFolder folder;
	::chmod(folder.Path().c_str(), 0755);
	ASSERT_TRUE(WriteFile(folder / "ro.txt", "ro", 0444));
	const auto openMax = [&]() -> std::string {
		VFileDesc* desc = nullptr;
		if (FileAt(folder / "ro.txt")->Open(FA_MAX, &desc) != VE_OK)
			return "not opened";
		const FileAccess mode = desc->GetMode();
		delete desc;
		// Answers a string so the same check can return its result from a child process through
		// RunInChild.
		return mode == FA_READ ? "ok" : "opened for writing";
	};
	// For a user other than root the 0444 bits alone refuse writing, so FA_MAX must fall back to
	// FA_READ.
	if (::geteuid() != 0) {
		EXPECT_EQ(openMax(), "ok");
		return;
	}
	// Root writes any file: the fallback shows as nobody.
	testing::UserIds nobody;
	std::string whyNot;
	if (!testing::FindNobody(nobody, whyNot))
		GTEST_SKIP() << whyNot;
	// In a child, so the test process keeps its root identity.
	EXPECT_EQ(testing::RunInChild([&]() -> std::string {
		return testing::BecomeUser(nobody) ? openMax() : "cannot become nobody";
	}),
		"ok");
}

TEST(File, DeleteOfMissingIsNoErrorAndInvalidPathIs604)
{
	testing::TempFolder folder;
	RaisedErrors raised;
	// Deleting a file that is not there answers VE_OK and raises nothing.
	EXPECT_EQ(FileAt(folder / "missing")->Delete(), VE_OK);
	EXPECT_TRUE(raised.Codes().empty());
	// A VFile with an empty VFilePath cannot be deleted.
	VRefPtr<VFile> invalid = VRefPtr<VFile>::Adopt(new VFile(VFilePath()));
	EXPECT_EQ(invalid->Delete(), VE_FILE_CANNOT_DELETE);
	ASSERT_TRUE(WriteFile(folder / "f", "x"));
	EXPECT_EQ(FileAt(folder / "f")->Delete(), VE_OK);
	EXPECT_EQ(::access((folder / "f").c_str(), F_OK), -1);
}

TEST(File, LinksAreAliases)
{
	testing::TempFolder folder;
	ASSERT_TRUE(WriteFile(folder / "target.txt", "t"));
	VRefPtr<VFile> plain = FileAt(folder / "target.txt");
	EXPECT_FALSE(plain->IsAliasFile());
	{
		RaisedErrors raised;
		VFilePath resolved;
		// A plain file is no alias: resolving it fails and leaves the answered path empty.
		EXPECT_EQ(plain->ResolveAlias(resolved), VE_FILE_CANNOT_RESOLVE_ALIAS);
		EXPECT_TRUE(resolved.IsEmpty());
		EXPECT_EQ(raised.Codes(), (std::vector<VError>{VE_FILE_CANNOT_RESOLVE_ALIAS}));
	}
	::mkdir((folder / "sub").c_str(), 0755);
	VRefPtr<VFile> link = FileAt(folder / "sub/link");
	// Relative: written from the link's folder, so it survives moving both.
	ASSERT_EQ(link->MAC_CreateSymbolicLink(PosixFilePath(folder / "target.txt"), true), VE_OK);
	char text[256] = {};
	ASSERT_GT(::readlink((folder / "sub/link").c_str(), text, sizeof(text)), 0);
	EXPECT_STREQ(text, "../target.txt");
	EXPECT_TRUE(link->IsAliasFile());
	EXPECT_TRUE(link->MAC_IsSymbolicLink());
	VFilePath resolved;
	ASSERT_EQ(link->ResolveAlias(resolved), VE_OK);
	EXPECT_EQ(to_string(resolved.GetPath(FPS_POSIX)), folder / "target.txt");

	// With false the existing link is replaced in place by one holding the absolute target path.
	ASSERT_EQ(link->MAC_CreateSymbolicLink(PosixFilePath(folder / "target.txt"), false), VE_OK);
	ASSERT_GT(::readlink((folder / "sub/link").c_str(), text, sizeof(text)), 0);
	EXPECT_EQ(std::string(text), folder / "target.txt");

	// Without following, a link is refused as itself, never its target opened.
	{
		RaisedErrors raised;
		VFileDesc* desc = nullptr;
		EXPECT_NE(link->Open(FA_READ, &desc, 0), VE_OK);
		// Opening with options 0 reports ELOOP as the cause rather than reading the target.
		EXPECT_EQ(raised.Codes().front(), PosixError(ELOOP));
	}

	// A link to a FIFO resolves without opening it (which would block).
	ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
	ASSERT_EQ(::symlink((folder / "fifo").c_str(), (folder / "to-fifo").c_str()), 0);
	ASSERT_EQ(FileAt(folder / "to-fifo")->ResolveAlias(resolved), VE_OK);
	EXPECT_EQ(to_string(resolved.GetPath(FPS_POSIX)), folder / "fifo");

	// ResolveAliasFile replaces the link by its target; a dangling one is
	// deleted when asked.
	VFile* file = new VFile(PosixFilePath(folder / "sub/link"));
	// The VFile behind the pointer is replaced by one at the link's target, which the caller then
	// releases.
	ASSERT_EQ(VFile::ResolveAliasFile(&file, false), VE_OK);
	EXPECT_EQ(to_string(file->GetPath().GetPath(FPS_POSIX)), folder / "target.txt");
	file->Release();
	ASSERT_EQ(::symlink((folder / "nowhere").c_str(), (folder / "dangling").c_str()), 0);
	VRefPtr<VFile> dangling = FileAt(folder / "dangling");
	// With true a link that leads nowhere is deleted and the call still answers VE_OK, as lstat
	// then confirms.
	EXPECT_EQ(VFile::ResolveAliasFile(dangling, true), VE_OK);
	struct stat status{};
	EXPECT_NE(::lstat((folder / "dangling").c_str(), &status), 0);
}

TEST(File, ResolveAliasFileRefusesFoldersAndDanglingLinks)
{
	testing::TempFolder folder;
	::mkdir((folder / "dir").c_str(), 0755);
	ASSERT_EQ(::symlink((folder / "dir").c_str(), (folder / "to-dir").c_str()), 0);
	ASSERT_EQ(::symlink((folder / "nowhere").c_str(), (folder / "dangling").c_str()), 0);
	RaisedErrors raised;
	VFile* file = new VFile(PosixFilePath(folder / "to-dir"));
	// A link to a folder cannot resolve to a file.
	EXPECT_EQ(VFile::ResolveAliasFile(&file, false), VE_FILE_CANNOT_RESOLVE_ALIAS_TO_FILE);
	EXPECT_EQ(raised.Codes(), (std::vector<VError>{VE_FILE_CANNOT_RESOLVE_ALIAS_TO_FILE}));
	file->Release();
	raised.Clear();
	file = new VFile(PosixFilePath(folder / "dangling"));
	// A dangling link without deletion gives VE_FILE_NOT_FOUND over an ENOENT cause and stays on
	// disk.
	EXPECT_EQ(VFile::ResolveAliasFile(&file, false), VE_FILE_NOT_FOUND);
	EXPECT_EQ(raised.Codes(), (std::vector<VError>{PosixError(ENOENT), VE_FILE_NOT_FOUND}));
	EXPECT_TRUE(testing::Exists(folder / "dangling"));
	file->Release();
	raised.Clear();
	// Asked to, the unresolved link goes quietly (the file answered is the
	// link, now gone).
	VRefPtr<VFolder> parent = VRefPtr<VFolder>::Adopt(new VFolder(PosixFilePath(folder / "")));
	// The dangling link is deleted and its own VFile answered, with nothing raised.
	VRefPtr<VFile> resolved = VRefPtr<VFile>::Adopt(VFile::CreateAndResolveAlias(*parent, VString("dangling")));
	ASSERT_TRUE(resolved);
	EXPECT_FALSE(resolved->Exists());
	EXPECT_FALSE(testing::Exists(folder / "dangling"));
	EXPECT_TRUE(raised.Codes().empty());
}

TEST(File, PermissionsTimesAndKinds)
{
	testing::TempFolder folder;
	ASSERT_TRUE(WriteFile(folder / "tool", "#!", 0600));
	VRefPtr<VFile> file = FileAt(folder / "tool");
	ASSERT_EQ(file->MAC_SetPermissions(0755), VE_OK);
	uint16 mode = 0;
	ASSERT_EQ(file->MAC_GetPermissions(&mode), VE_OK);
	EXPECT_EQ(mode, 0755);
	// 0755 has no write bit for others, so the file is writable by all only after
	// MAC_MakeWritableByAll.
	EXPECT_FALSE(file->MAC_IsWritableByAll());
	ASSERT_EQ(file->MAC_MakeWritableByAll(), VE_OK);
	EXPECT_TRUE(file->MAC_IsWritableByAll());

	VTime modified;
	// The 250 milliseconds check that times keep sub-second precision through a set and get.
	modified.FromUTCTime(2020, 2, 29, 12, 30, 15, 250);
	ASSERT_EQ(file->SetTimeAttributes(&modified, nullptr, nullptr), VE_OK);
	VTime got;
	VTime created;
	ASSERT_EQ(file->GetTimeAttributes(&got, &created, nullptr), VE_OK);
	EXPECT_EQ(got.GetMilliseconds(), modified.GetMilliseconds());
	// A creation time is answered even though only the modification time was set.
	EXPECT_FALSE(created.IsNull());

	uint32 attributes = 0;
	ASSERT_EQ(FileAt(folder / "tool")->GetFileAttributes(attributes), VE_OK);
	EXPECT_EQ(attributes, 0u);
	ASSERT_TRUE(WriteFile(folder / ".hidden", ""));
	ASSERT_EQ(FileAt(folder / ".hidden")->GetFileAttributes(attributes), VE_OK);
	// A leading dot alone changes the answer from 0 to 2.
	EXPECT_EQ(attributes, 2u);

	{
		RaisedErrors raised;
		VTime missing;
		EXPECT_NE(FileAt(folder / "missing")->GetTimeAttributes(&missing, nullptr, nullptr), VE_OK);
		// On failure the time asked for stays null, and the cause is ENOENT.
		EXPECT_TRUE(missing.IsNull());
		EXPECT_EQ(raised.Codes().front(), PosixError(ENOENT));
	}

	// Forks: none on Linux.
	EXPECT_FALSE(file->HasResourceFork());
	// Starts at 7 so an answer of 0 shows the call wrote it.
	sLONG8 forkSize = 7;
	EXPECT_EQ(file->GetResourceForkSize(&forkSize), VE_OK);
	EXPECT_EQ(forkSize, 0);
	{
		RaisedErrors raised;
		VFileDesc* desc = nullptr;
		EXPECT_NE(file->Open(FA_READ, &desc, FO_OpenResourceFork), VE_OK);
		EXPECT_EQ(raised.Codes().front(), PosixError(ENOTSUP));
	}

	sLONG8 free = 0;
	sLONG8 total = 0;
	ASSERT_EQ(file->GetVolumeFreeSpace(&free, &total, true, 60000), VE_OK);
	EXPECT_GT(total, 0);
	// The free space lies between zero and the total.
	EXPECT_LE(free, total);
}

// The volume answer kept for a while is taken and put back whole: callers
// on many threads never share or lose one.
TEST(File, VolumeSpaceFromManyThreads)
{
	testing::TempFolder folder;
	ASSERT_TRUE(WriteFile(folder / "f", "f"));
	VRefPtr<VFile> file = FileAt(folder / "f");
	std::vector<std::thread> threads;
	std::atomic<int> failures{0};
	for (int t = 0; t < 8; ++t)
		threads.emplace_back([&, t] {
			for (int i = 0; i < 200; ++i) {
				sLONG8 free = 0;
				sLONG8 total = 0;
				// The third argument alternates with i + t, so threads ask both ways at the same
				// moments.
				if (file->GetVolumeFreeSpace(&free, &total, (i + t) % 2 == 0, 1000) != VE_OK || total <= 0)
					++failures;
			}
		});
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(failures.load(), 0);
}

TEST(File, ConformsByExtension)
{
	testing::TempFolder folder;
	VRefPtr<VFileKind> kind = VRefPtr<VFileKind>::Adopt(
		VFileKind::Create(VString("com.example.notes"), {}, VString("Notes"), {VString("notes")}, {}, false));
	ASSERT_TRUE(kind);
	EXPECT_TRUE(FileAt(folder / "a.NOTES")->ConformsTo(*kind));
	EXPECT_FALSE(FileAt(folder / "a.txt")->ConformsTo(*kind));
}

TEST(File, PathsPastPathMax)
{
	testing::TempFolder folder;
	// Longer than 4096 bytes, the PATH_MAX of Linux, so each call must work on a path the kernel
	// refuses whole.
	const std::string deep = testing::MakeDeepFolder(folder.Path());
	ASSERT_GT(deep.size(), 4096u);
	VRefPtr<VFile> file = FileAt(deep + "/long.txt");
	ASSERT_EQ(file->SetContent("deep", 4), VE_OK);
	EXPECT_TRUE(file->Exists());
	VFile* copy = nullptr;
	ASSERT_EQ(file->CopyTo(PosixFilePath(deep + "/copy.txt"), &copy, 0), VE_OK);
	VMemoryBuffer<> content;
	ASSERT_EQ(copy->GetContent(content), VE_OK);
	EXPECT_EQ(content.GetDataSize(), 4u);
	EXPECT_EQ(copy->Delete(), VE_OK);
	EXPECT_FALSE(copy->Exists());
	copy->Release();
}

TEST(File, PermissionDeniedAsNobodyKeepsCause)
{
	testing::UserIds nobody;
	std::string whyNot;
	if (!testing::FindNobody(nobody, whyNot))
		GTEST_SKIP() << whyNot;
	testing::TempFolder folder;
	::chmod(folder.Path().c_str(), 0755);
	ASSERT_TRUE(WriteFile(folder / "keep.txt", "keep", 0644));
	const std::string answer = testing::RunInChild([&]() -> std::string {
		if (!testing::BecomeUser(nobody))
			return "cannot become nobody";
		RaisedErrors raised;
		VRefPtr<VFile> file = FileAt(folder / "keep.txt");
		// The folder gives nobody no write permission, so delete and move are refused with an
		// EACCES cause kept under the file error.
		if (file->Delete() != MAKE_VERROR('qirn', 5))
			return "delete not refused";
		if (raised.Codes() != std::vector<VError>{PosixError(EACCES), MAKE_VERROR('qirn', 5)})
			return "cause not kept";
		raised.Clear();
		VFile* out = nullptr;
		if (file->Move(PosixFilePath(folder / "moved.txt"), &out, 0) == VE_OK)
			return "move not refused";
		if (raised.Codes().front() != PosixError(EACCES))
			return "move cause not kept";
		return "ok";
	});
	EXPECT_EQ(answer, "ok");
	// Back in the test process, the refused child left the file whole.
	EXPECT_EQ(ReadFile(folder / "keep.txt"), "keep");
}

TEST(File, SetContentMakesMissingFolders)
{
	testing::TempFolder folder;
	VRefPtr<VFile> file = FileAt(folder / "a/b/c.txt");
	// The missing folders a and a/b are made before writing.
	ASSERT_EQ(file->SetContent("abc", 3), VE_OK);
	EXPECT_EQ(ReadFile(folder / "a/b/c.txt"), "abc");
}

TEST(File, TemporaryFilesAreEmptyAndPrivate)
{
	VRefPtr<VFile> file = VRefPtr<VFile>::Adopt(VFile::CreateTemporaryFile());
	ASSERT_TRUE(file);
	VString name;
	file->GetPath().GetName(name);
	const std::string text = to_string(name);
	// "qrn_" followed by 32 uppercase hex digits makes 36 characters.
	ASSERT_EQ(text.size(), 36u) << text;
	EXPECT_EQ(text.substr(0, 4), "qrn_");
	EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF", 4), std::string::npos) << text;
	VString posix;
	file->GetPlatformPath(posix, FPS_POSIX);
	struct stat status{};
	ASSERT_EQ(::stat(to_string(posix).c_str(), &status), 0);
	// Made with mode 0600 and no content.
	EXPECT_EQ(status.st_mode & 07777, 0600u);
	EXPECT_EQ(status.st_size, 0);
	EXPECT_EQ(file->Delete(), VE_OK);
}

TEST(File, CopiesKeepTheFileSystemOnlyInsideItsRoot)
{
	testing::TempFolder folder;
	::mkdir((folder / "root").c_str(), 0755);
	ASSERT_TRUE(WriteFile(folder / "root/a.txt", "a"));
	VRefPtr<VFolder> root = VRefPtr<VFolder>::Adopt(new VFolder(PosixFilePath(folder / "root/")));
	VRefPtr<VFileSystem> fileSystem =
		VRefPtr<VFileSystem>::Adopt(VFileSystem::Create(VString("docs"), root.Get(), VFileSystem::kWritable));
	ASSERT_TRUE(fileSystem);
	VRefPtr<VFile> inFileSystem = VRefPtr<VFile>::Adopt(new VFile(PosixFilePath(folder / "root/a.txt"), fileSystem.Get()));
	// Inside its root the file is named under the file system: root/a.txt shows as /docs/a.txt.
	EXPECT_EQ(to_string(inFileSystem->GetPathWithFileSystem()), "/docs/a.txt");
	VFile* inside = nullptr;
	ASSERT_EQ(inFileSystem->CopyTo(PosixFilePath(folder / "root/b.txt"), &inside, 0), VE_OK);
	// A copy inside the root keeps the file system; one made outside it, as c.txt, gets none.
	EXPECT_EQ(inside->GetFileSystem(), fileSystem.Get());
	inside->Release();
	VFile* outside = nullptr;
	ASSERT_EQ(inFileSystem->CopyTo(PosixFilePath(folder / "c.txt"), &outside, 0), VE_OK);
	EXPECT_EQ(outside->GetFileSystem(), nullptr);
	outside->Release();
	EXPECT_EQ(VRefPtr<IFolder>::Adopt(inFileSystem->RetainParentFolder(true))->GetFileSystem(), fileSystem.Get());
	VRefPtr<VFile> atRoot = VRefPtr<VFile>::Adopt(new VFile(PosixFilePath(folder / "c.txt"), fileSystem.Get()));
	// The parent of c.txt lies outside the file system's root, so no folder is answered.
	EXPECT_FALSE(VRefPtr<IFolder>::Adopt(atRoot->RetainParentFolder(true)));
}

// GLib reads HOME and XDG_* once: the trash runs in a probe with a home of
// its own, and the real trash is never touched.
TEST(FileTrash, MovesFilesAndLinksNotTheirTargets)
{
	testing::TempFolder folder;
	const std::string home = folder / "home";
	const std::string work = folder / "work";
	ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
	ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
	ASSERT_TRUE(WriteFile(work + "/file", "file"));
	ASSERT_TRUE(WriteFile(work + "/target", "target"));
	ASSERT_EQ(::symlink("target", (work + "/link").c_str()), 0);
	// The probe trashes the three paths with HOME and the XDG folders inside the temporary home,
	// so the trash it uses is home/data/Trash.
	const testing::ProbeOutput output = testing::RunProbe(QIRN_PROBE_DIR "/qirn_probe_files",
		{work + "/file", work + "/link", work + "/missing"},
		{"HOME=" + home, "XDG_DATA_HOME=" + home + "/data", "XDG_CONFIG_HOME=" + home + "/config",
			"XDG_CACHE_HOME=" + home + "/cache", "GIO_USE_VFS=local", "LANG=C"});
	ASSERT_EQ(output.fExitCode, 0);
	// Each of the three answers, the missing path's included, is expected as "0".
	const std::map<std::string, std::string> expected = {{"trash.1", "0"}, {"trash.2", "0"}, {"trash.3", "0"}};
	EXPECT_EQ(output.fValues, expected);
	EXPECT_EQ(ReadFile(home + "/data/Trash/files/file"), "file");
	// The link went to the trash as a link still holding "target", while its target stayed in
	// work.
	EXPECT_EQ(testing::LinkText(home + "/data/Trash/files/link"), "target");
	EXPECT_EQ(ReadFile(work + "/target"), "target");
	EXPECT_FALSE(testing::Exists(work + "/file"));
	EXPECT_FALSE(testing::Exists(work + "/link"));
}

} // namespace
} // namespace qirn
