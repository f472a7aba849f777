// Files at the limits of the system: full disks, size limits, other file
// systems, names of every form.
#include "files/FileErrorCodes.h"
#include "files/VFile.h"
#include "files/VFileDesc.h"
#include "files/VFileStream.h"
#include "files/platform/XLinuxPathBytes.h"
#include "files/tests/PosixFiles.h"
#include "testing/RaisedErrors.h"
#include "testing/TempFolder.h"
#include "testing/TestChild.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace qirn {
namespace {

using testing::RaisedErrors;
using testing::ReadFile;
using testing::WriteFile;
using testing::PosixError;

// Paths from their bytes, whatever they hold.
VFilePath PathOfBytes(const std::string& inPath)
{
	// XLinuxPathBytes turns raw bytes into text, so names that are not valid UTF-8 (used in
	// NamesOfEveryForm) can still be made into a path read in POSIX style.
	VString text;
	XLinuxPathBytes::ToText(inPath.data(), inPath.size(), text);
	return VFilePath(text, FPS_POSIX);
}

VRefPtr<VFile> FileAtBytes(const std::string& inPath)
{
	// Adopt takes over the reference given by new, so the file is released when the caller's
	// pointer goes.
	return VRefPtr<VFile>::Adopt(new VFile(PathOfBytes(inPath)));
}

TEST(FileLimits, CopyOntoAFullDiskLeavesNoPartialTarget)
{
	// The source is 1 MiB (1048576 bytes) and the target folder becomes a 64 KiB tmpfs, so the
	// copy cannot fit.
	testing::TempFolder folder;
	ASSERT_TRUE(WriteFile(folder / "big", std::string(1 << 20, 'b')));
	::mkdir((folder / "small").c_str(), 0755);
	// Runs in a child process so that the private mount stays out of this process. A reply
	// starting with "skip: " means the system refused the mounts and becomes a GTEST_SKIP below.
	const std::string answer = testing::RunInChild([&]() -> std::string {
		if (std::string why = testing::EnterPrivateMounts(); !why.empty())
			return "skip: " + why;
		if (std::string why = testing::MountTmpfs(folder / "small", 64 * 1024); !why.empty())
			return "skip: " + why;
		RaisedErrors raised;
		VFile* copy = nullptr;
		// The copy must be refused with VE_FILE_CANNOT_COPY, hand back no file, and raise ENOSPC
		// as the first error.
		if (FileAtBytes(folder / "big")->CopyTo(PathOfBytes(folder / "small/big"), &copy, 0) != VE_FILE_CANNOT_COPY)
			return "copy not refused";
		if (copy != nullptr || raised.Codes().front() != PosixError(ENOSPC))
			return "wrong answer";
		// The half-written target must not be left in the small folder.
		if (!testing::Names(folder / "small").empty())
			return "partial target left";
		// A stream writing there fails too, and says so.
		VFileStream stream(FileAtBytes(folder / "small/streamed").Get(), FO_CreateIfNotFound);
		if (stream.OpenWriting() != VE_OK)
			return "cannot open the stream";
		const std::string chunk(100000, 's');
		// The loop stops at the first error. Ten chunks of 100000 bytes come to 1000000 bytes, far
		// past 64 KiB, so the write cannot succeed.
		for (int i = 0; i < 10 && stream.GetLastError() == VE_OK; ++i)
			stream.PutData(chunk.data(), chunk.size());
		// The failure has to show by the time the stream closes, even if PutData held the bytes
		// back in its buffer.
		const VError closed = stream.CloseWriting();
		return closed != VE_OK ? "ok" : "full disk not reported";
	});
	if (answer.rfind("skip: ", 0) == 0)
		GTEST_SKIP() << answer;
	EXPECT_EQ(answer, "ok");
	// The source file outside the mount is left whole.
	EXPECT_EQ(ReadFile(folder / "big").size(), 1u << 20);
}

TEST(FileLimits, WritesPastTheSizeLimitFail)
{
	testing::TempFolder folder;
	// The file size limit is set in a child process so that this test process keeps no limit.
	const std::string answer = testing::RunInChild([&]() -> std::string {
		// With SIGXFSZ ignored, going past the limit makes the write fail with EFBIG instead of
		// killing the child.
		std::signal(SIGXFSZ, SIG_IGN);
		// Soft and hard limits are both 4096 bytes.
		const rlimit limit{4096, 4096};
		if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
			return "setrlimit";
		VRefPtr<VFile> file = FileAtBytes(folder / "limited");
		if (file->Create() != VE_OK)
			return "create";
		VFileDesc* desc = nullptr;
		if (file->Open(FA_READ_WRITE, &desc) != VE_OK)
			return "open";
		RaisedErrors raised;
		const std::string bytes(10000, 'x');
		VSize written = 0;
		// Asks for 10000 bytes at offset 0. Only 4096 fit, so the call must report an error while
		// still giving the real count written, with EFBIG as the first raised error.
		const VError error = desc->PutData(bytes.data(), bytes.size(), 0, &written);
		// Deleting the descriptor closes the file before the child answers.
		delete desc;
		if (error == VE_OK)
			return "short write passed for a whole one";
		if (written != 4096)
			return "count " + std::to_string(written);
		return raised.Codes().front() == PosixError(EFBIG) ? "ok" : "cause lost";
	});
	EXPECT_EQ(answer, "ok");
}

TEST(FileLimits, MovesAcrossFileSystems)
{
	struct stat shm{};
	// /dev/shm serves as a second folder that the move is expected to reach on another file
	// system; the test is skipped when it is absent or not writable.
	if (::stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode))
		GTEST_SKIP() << "no /dev/shm";
	testing::TempFolder folder;
	testing::TempFolder other("/dev/shm");
	if (other.Path().empty())
		GTEST_SKIP() << "cannot write /dev/shm";
	ASSERT_TRUE(WriteFile(folder / "moving", "moved bytes", 0750));
	VFile* moved = nullptr;
	// The move must carry the content and the mode (0750) across and remove the source.
	ASSERT_EQ(FileAtBytes(folder / "moving")->Move(PathOfBytes(other / "moved"), &moved, 0), VE_OK);
	ASSERT_NE(moved, nullptr);
	EXPECT_EQ(ReadFile(other / "moved"), "moved bytes");
	EXPECT_EQ(testing::Mode(other / "moved") & 07777, 0750u);
	EXPECT_FALSE(testing::Exists(folder / "moving"));
	// And back onto an existing file: refused without option 4.
	ASSERT_TRUE(WriteFile(folder / "moving", "kept"));
	RaisedErrors raised;
	// Moving onto an existing file without FCP_Overwrite is refused, and both files keep their
	// content.
	EXPECT_EQ(moved->Move(PathOfBytes(folder / "moving"), nullptr, 0), VE_FILE_CANNOT_MOVE);
	EXPECT_EQ(ReadFile(folder / "moving"), "kept");
	EXPECT_EQ(ReadFile(other / "moved"), "moved bytes");
	// Drops the error expected from the refused move, so that the next move starts with no raised
	// errors.
	raised.Clear();
	EXPECT_EQ(moved->Move(PathOfBytes(folder / "moving"), nullptr, FCP_Overwrite), VE_OK);
	EXPECT_EQ(ReadFile(folder / "moving"), "moved bytes");
	// Move handed back a retained raw pointer, so it is released by hand.
	moved->Release();
}

TEST(FileLimits, NamesOfEveryForm)
{
	testing::TempFolder folder;
	// The names hold high bytes, bytes that are not valid UTF-8, a colon, a leading dot and a
	// leading dash. Each file holds its own name as content, so a mix-up between names shows in
	// what is read.
	const char* names[] = {"caf\xC3\xA9", "cafe\xCC\x81", "a:b", ".hidden", "-dash", "\xFF\xFEraw"};
	for (const char* name : names)
		ASSERT_TRUE(WriteFile(folder / name, name));
	for (const char* name : names) {
		SCOPED_TRACE(name);
		VRefPtr<VFile> file = FileAtBytes(folder / name);
		EXPECT_TRUE(file->Exists());
		VMemoryBuffer<> content;
		ASSERT_EQ(file->GetContent(content), VE_OK);
		EXPECT_EQ(std::string(static_cast<const char*>(content.GetDataPtr()), content.GetDataSize()), name);
		VFile* copy = nullptr;
		ASSERT_EQ(file->CopyTo(PathOfBytes(folder / (std::string(name) + ".copy")), &copy, 0), VE_OK);
		copy->Release();
		EXPECT_EQ(ReadFile(folder / (std::string(name) + ".copy")), name);
	}
	// Six names each with a copy make twelve entries, so no two names were folded into the same
	// file.
	EXPECT_EQ(testing::Names(folder.Path()).size(), 2 * std::size(names));
}

} // namespace
} // namespace qirn

namespace qirn {
namespace {

// A settings file rewritten past the size limit keeps what it held.
TEST(FileLimits, SetContentPastTheSizeLimitKeepsTheOldContent)
{
	// The file already exists with mode 0640; the rewrite below must leave both the content and
	// the folder as they were.
	testing::TempFolder folder;
	ASSERT_TRUE(WriteFile(folder / "settings", "old settings", 0640));
	const std::string answer = testing::RunInChild([&]() -> std::string {
		// As in WritesPastTheSizeLimitFail, the child ignores SIGXFSZ and limits files to 4096
		// bytes, while the 10000-byte content needs more.
		std::signal(SIGXFSZ, SIG_IGN);
		const rlimit limit{4096, 4096};
		if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
			return "setrlimit";
		RaisedErrors raised;
		const std::string bytes(10000, 'n');
		// Writing past the limit must fail and raise EFBIG as its cause.
		if (FileAtBytes(folder / "settings")->SetContent(bytes.data(), bytes.size()) == VE_OK)
			return "too large a content written";
		return raised.Codes().front() == PosixError(EFBIG) ? "ok" : "cause lost";
	});
	EXPECT_EQ(answer, "ok");
	// After the failure the old content is still there and no other name is left in the folder.
	EXPECT_EQ(ReadFile(folder / "settings"), "old settings");
	EXPECT_EQ(testing::Names(folder.Path()), std::vector<std::string>{"settings"});
}

// Rewritten whole: through a link the file it leads to, with its mode; a
// file locked elsewhere is left alone.
TEST(FileLimits, SetContentKeepsTheLinkTheModeAndALockedFile)
{
	testing::TempFolder folder;
	ASSERT_TRUE(WriteFile(folder / "real", "old", 0600));
	ASSERT_EQ(::symlink("real", (folder / "link").c_str()), 0);
	// SetContent through a symlink writes the file it leads to.
	ASSERT_EQ(FileAtBytes(folder / "link")->SetContent("new", 3), VE_OK);
	EXPECT_EQ(ReadFile(folder / "real"), "new");
	// The target keeps its mode 0600.
	EXPECT_EQ(testing::Mode(folder / "real"), 0600u);
	struct stat link{};
	ASSERT_EQ(::lstat((folder / "link").c_str(), &link), 0);
	// lstat shows the link itself is still a link, not replaced by a regular file.
	EXPECT_TRUE(S_ISLNK(link.st_mode));

	VFileDesc* held = nullptr;
	// The file is held open for reading and writing, so the rewrite that follows is expected to
	// fail.
	ASSERT_EQ(FileAtBytes(folder / "real")->Open(FA_READ_WRITE, &held), VE_OK);
	{
		RaisedErrors raised;
		// The RaisedErrors scope takes the error that the refused rewrite raises.
		EXPECT_NE(FileAtBytes(folder / "real")->SetContent("other", 5), VE_OK);
	}
	delete held;
	// The file still holds "new", so the refused rewrite changed nothing.
	EXPECT_EQ(ReadFile(folder / "real"), "new");
}

// A FIFO in a file's place is refused at once, never waited on.
TEST(FileLimits, GetContentRefusesWhatIsNoFile)
{
	testing::TempFolder folder;
	// Opening a FIFO for reading can block until a writer appears, so GetContent must refuse it at
	// once with EINVAL.
	ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
	RaisedErrors raised;
	VMemoryBuffer<> content;
	EXPECT_NE(FileAtBytes(folder / "fifo")->GetContent(content), VE_OK);
	EXPECT_EQ(raised.Codes().front(), PosixError(EINVAL));
}

} // namespace
} // namespace qirn
