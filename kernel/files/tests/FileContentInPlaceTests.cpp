// A file's whole content where it cannot be renamed over: a folder the
// writer may not change, a file of several names, a file mounted in place.
// It is then written in the file itself (same inode), and a full disk or
// the size limit is told before a byte changes. Whole-content reads refuse
// a FIFO at once.
#include "core/VMemoryBuffer.h"
#include "files/FileErrorCodes.h"
#include "files/VFile.h"
#include "files/tests/PosixFiles.h"
#include "testing/FileObjects.h"
#include "testing/RaisedErrors.h"
#include "testing/TempFolder.h"
#include "testing/TestChild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qirn {
namespace {

using testing::FileAt;
using testing::MakeFolder;
using testing::ReadFile;
using testing::WriteFile;

ino_t InodeOf(const std::string& inPath)
{
	struct stat status{};
	return ::lstat(inPath.c_str(), &status) == 0 ? status.st_ino : 0;
}

// "answer: causes" of one SetContent.
std::string SetContentAnswer(const std::string& inPath, const std::string& inText)
{
	testing::RaisedErrors raised;
	const VError result = FileAt(inPath)->SetContent(inText.data(), inText.size());
	std::string text = std::to_string(ERRCODE_FROM_VERROR(result)) + ":";
	for (const VError code : raised.Codes()) {
		if (COMPONENT_FROM_VERROR(code) == kCOMPONENT_SIGNATURE_POSIX)
			text += " posix" + std::to_string(ERRCODE_FROM_VERROR(code));
	}
	return text;
}

// Unprivileged, a file anyone may write in a folder only root may change:
// the file takes the new content, and stays the same file.
TEST(FileContentInPlace, AUserWritesAFileInAFolderItCannotChange)
{
	testing::UserIds nobody;
	std::string whyNot;
	if (!testing::FindNobody(nobody, whyNot))
		GTEST_SKIP() << whyNot;
	testing::TempFolder temp;
	ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
	ASSERT_TRUE(MakeFolder(temp / "locked", 0755));
	const std::string file = temp / "locked/shared.txt";
	ASSERT_TRUE(WriteFile(file, "old content, longer than the new", 0666));
	const ino_t before = InodeOf(file);
	const std::string answer = testing::RunInChild([&] {
		if (!testing::BecomeUser(nobody))
			return std::string("no nobody");
		return SetContentAnswer(file, "new");
	});
	EXPECT_EQ(answer, "0:");
	EXPECT_EQ(ReadFile(file), "new");
	EXPECT_EQ(InodeOf(file), before);
	EXPECT_EQ(testing::Mode(file), 0666u);
}

// Every name of a file of several names shows the new content.
TEST(FileContentInPlace, AFileOfSeveralNamesStaysOneFile)
{
	testing::TempFolder temp;
	ASSERT_TRUE(WriteFile(temp / "first", "old"));
	ASSERT_EQ(::link((temp / "first").c_str(), (temp / "second").c_str()), 0);
	EXPECT_EQ(SetContentAnswer(temp / "second", "new and longer"), "0:");
	EXPECT_EQ(ReadFile(temp / "first"), "new and longer");
	EXPECT_EQ(InodeOf(temp / "first"), InodeOf(temp / "second"));
	EXPECT_EQ(SetContentAnswer(temp / "first", "n"), "0:");
	EXPECT_EQ(ReadFile(temp / "second"), "n");
}

// Past the size limit or the disk's room, by rename or in place: refused
// before a byte changes, and the process is not stopped by SIGXFSZ.
TEST(FileContentInPlace, ALimitOrAFullDiskLeavesTheOldContent)
{
	struct Case {
		const char* fName;
		bool fSeveralNames;
	};
	for (const Case& test : {Case{"by rename", false}, Case{"in place", true}}) {
		SCOPED_TRACE(test.fName);
		testing::TempFolder temp;
		ASSERT_TRUE(MakeFolder(temp / "small"));
		const std::string answers = testing::RunInChild([&]() -> std::string {
			std::string answer;
			const std::string limited = temp / "limited";
			if (!WriteFile(limited, "old") ||
				(test.fSeveralNames && ::link(limited.c_str(), (temp / "limited-link").c_str()) != 0))
				return "no file";
			const rlimit limit{64 * 1024, RLIM_INFINITY};
			if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
				return "setrlimit";
			answer = SetContentAnswer(limited, std::string(128 * 1024, 'n'));
			answer += " " + ReadFile(limited);
			const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
			if (::setrlimit(RLIMIT_FSIZE, &none) != 0)
				return answer + " | no limit back";

			if (std::string why = testing::EnterPrivateMounts(); !why.empty())
				return answer + " | skip: " + why;
			if (std::string why = testing::MountTmpfs(temp / "small", 96 * 1024); !why.empty())
				return answer + " | skip: " + why;
			const std::string full = temp / "small/full";
			if (!WriteFile(full, std::string(16 * 1024, 'o')) ||
				(test.fSeveralNames && ::link(full.c_str(), (temp / "small/full-link").c_str()) != 0))
				return answer + " | no file";
			const std::string content = ReadFile(full);
			answer += " | " + SetContentAnswer(full, std::string(120 * 1024, 'n'));
			answer += ReadFile(full) == content ? " old" : " changed";
			return answer;
		});
		EXPECT_EQ(answers.substr(0, answers.find(" |")),
			std::to_string(ERRCODE_FROM_VERROR(VE_FILE_CANNOT_WRITE)) + ": posix" + std::to_string(EFBIG) + " old");
		const std::string full = answers.substr(answers.find(" | ") + 3);
		if (full.rfind("skip: ", 0) == 0)
			GTEST_SKIP() << full;
		EXPECT_EQ(full, std::to_string(ERRCODE_FROM_VERROR(VE_FILE_CANNOT_WRITE)) + ": posix" +
				std::to_string(ENOSPC) + " old");
	}
}

// A file mounted over another (a bind mount) cannot be renamed over: it is
// written in place, and the file mounted shows the new content.
TEST(FileContentInPlace, ABindMountedFileIsWrittenInPlace)
{
	testing::TempFolder temp;
	ASSERT_TRUE(WriteFile(temp / "real", "old"));
	ASSERT_TRUE(WriteFile(temp / "mounted", "covered"));
	const std::string answer = testing::RunInChild([&]() -> std::string {
		if (std::string why = testing::EnterPrivateMounts(); !why.empty())
			return "skip: " + why;
		if (::mount((temp / "real").c_str(), (temp / "mounted").c_str(), nullptr, MS_BIND, nullptr) != 0)
			return std::string("skip: bind mount: ") + std::strerror(errno);
		const std::string written = SetContentAnswer(temp / "mounted", "new through the mount");
		return written + " " + ReadFile(temp / "mounted");
	});
	if (answer.rfind("skip: ", 0) == 0)
		GTEST_SKIP() << "no private mount namespace: " << answer;
	EXPECT_EQ(answer, "0: new through the mount");
	EXPECT_EQ(ReadFile(temp / "real"), "new through the mount");
	EXPECT_EQ(ReadFile(temp / "mounted"), "covered");
}

// A FIFO with no writer: GetData, as GetContent, answers at once (an alarm
// ends a child that waits).
TEST(FileContentInPlace, WholeReadsRefuseAFifoAtOnce)
{
	testing::TempFolder temp;
	ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0644), 0);
	const std::string answer = testing::RunInChild([&] {
		::alarm(30);
		char buffer[16];
		VSize read = 0;
		testing::RaisedErrors raised;
		VMemoryBuffer<> content;
		const bool data = FileAt(temp / "fifo")->GetData(buffer, sizeof(buffer), &read) != VE_OK;
		const bool whole = FileAt(temp / "fifo")->GetContent(content) != VE_OK;
		return std::string(data ? "data refused" : "data read") + ", " + (whole ? "content refused" : "content read");
	});
	EXPECT_EQ(answer, "data refused, content refused");
}

} // namespace
} // namespace qirn
