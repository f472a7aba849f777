// The lock that keeps two runs off one bundle: a second holder waits, for a
// bounded time, then gives up with the updater's error; the file goes with
// the last holder, and one left by a killed run stops nobody; a lock that
// cannot be had refuses the run. The swap record it holds.

#include "BundleLock.h"
#include "UpdaterErrors.h"

#include "files/VFilePath.h"
#include "testing/FileObjects.h"
#include "testing/RaisedErrors.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace qirn;
using qirn::testing::PosixFolderPath;
using qirn::testing::RaisedErrors;
using qirn::testing::TempFolder;
namespace fs = std::filesystem;

TEST(BundleLock, LivesBesideTheBundle)
{
	EXPECT_EQ(StBundleLock::LockPathFor("/apps/Tool.app/"), "/apps/.Tool.app.lock");
	EXPECT_EQ(StBundleLock::LockPathFor("/apps/Tool.app"), "/apps/.Tool.app.lock");
	EXPECT_EQ(StBundleLock::LockPathFor("Tool.app"), ".Tool.app.lock");
}

TEST(BundleLock, ASecondHolderWaitsThenGivesUp)
{
	TempFolder temp;
	fs::create_directory(temp / "Tool.app");
	const std::string lockPath = temp / ".Tool.app.lock";
	{
		StBundleLock first;
		bool waited = true;
		ASSERT_EQ(first.Acquire(PosixFolderPath(temp / "Tool.app"), 1000, waited), StBundleLock::EOutcome::Held);
		EXPECT_FALSE(waited);
		EXPECT_TRUE(first.IsHeld());
		EXPECT_TRUE(fs::exists(lockPath));

		RaisedErrors raised;
		StBundleLock second;
		EXPECT_EQ(second.Acquire(PosixFolderPath(temp / "Tool.app"), 300, waited), StBundleLock::EOutcome::Busy);
		EXPECT_TRUE(waited);
		EXPECT_FALSE(second.IsHeld());
		EXPECT_EQ(raised.Codes(), std::vector<VError>{VE_UPQX_UPDATE_IN_PROGRESS});
	}
	EXPECT_FALSE(fs::exists(lockPath)) << "the last holder removes the file";
}

TEST(BundleLock, AFileLeftByAKilledRunStopsNobody)
{
	TempFolder temp;
	fs::create_directory(temp / "Tool.app");
	std::ofstream(temp / ".Tool.app.lock") << "";
	StBundleLock lock;
	bool waited = true;
	EXPECT_EQ(lock.Acquire(PosixFolderPath(temp / "Tool.app"), 1000, waited), StBundleLock::EOutcome::Held);
	EXPECT_FALSE(waited);
	EXPECT_TRUE(lock.IsHeld());
}

// No lock can be had: the run is refused with the lock's path in the error,
// and what is at the lock's path is left as it is. Every run must find the
// same lock; one that went on unlocked could meet another at the swap.
TEST(BundleLock, ALockThatCannotBeHadRefusesTheRun)
{
	struct Case {
		const char* fName;
		std::function<void(const std::string&)> fMake; // given the lock's path
		const char* fBundleFolder;					   // relative to the temporary folder
	};
	const std::vector<Case> cases = {
		{"no such folder", [](const std::string&) {}, "missing"},
		{"a folder at the lock's path", [](const std::string& p) { fs::create_directory(p); }, "apps"},
		{"a dangling link at the lock's path", [](const std::string& p) { fs::create_symlink("nowhere", p); }, "apps"},
		{"a link to a file at the lock's path",
		 [](const std::string& p) {
			 std::ofstream(p + ".target") << "";
			 fs::create_symlink(p + ".target", p);
		 },
		 "apps"},
		{"a FIFO at the lock's path", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, "apps"},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.fName);
		TempFolder temp;
		fs::create_directories(temp / "apps/Tool.app");
		const std::string lockPath = temp / (std::string(test.fBundleFolder) + "/.Tool.app.lock");
		test.fMake(lockPath);
		const auto kind = [&] { return fs::symlink_status(lockPath).type(); };
		const fs::file_type before = kind();
		RaisedErrors raised;
		StBundleLock lock;
		bool waited = true;
		EXPECT_EQ(lock.Acquire(PosixFolderPath(temp / (std::string(test.fBundleFolder) + "/Tool.app")), 1000, waited),
				  StBundleLock::EOutcome::Refused);
		EXPECT_FALSE(waited);
		EXPECT_FALSE(lock.IsHeld());
		EXPECT_FALSE(raised.Codes().empty());
		EXPECT_EQ(kind(), before);
	}
}

// The record of a swap lives in the lock file: the next holder reads it,
// and a file that holds one outlives its holder.
TEST(BundleLock, TheRecordOutlivesTheRunThatWroteIt)
{
	TempFolder temp;
	fs::create_directory(temp / "Tool.app");
	const std::string lockPath = temp / ".Tool.app.lock";
	SwapRecord record;
	record.fStagedName = "Tool_new0001.app";
	record.fStaged = {1, 2, true};
	bool waited = false;
	{
		StBundleLock lock;
		ASSERT_EQ(lock.Acquire(PosixFolderPath(temp / "Tool.app"), 1000, waited), StBundleLock::EOutcome::Held);
		EXPECT_TRUE(lock.ReadRecord().IsEmpty());
		ASSERT_EQ(lock.WriteRecord(record), 0);
	}
	ASSERT_TRUE(fs::exists(lockPath)) << "the record went with the file";
	{
		StBundleLock lock;
		ASSERT_EQ(lock.Acquire(PosixFolderPath(temp / "Tool.app"), 1000, waited), StBundleLock::EOutcome::Held);
		EXPECT_EQ(lock.ReadRecord(), record);
		ASSERT_EQ(lock.WriteRecord({}), 0);
	}
	EXPECT_FALSE(fs::exists(lockPath)) << "an empty record leaves nothing behind";
}

// A run as root (an installer's) on a user's bundle: the lock file it makes,
// and leaves behind when killed, is the user's, whose own runs must open it.
TEST(BundleLock, ALockFileARootRunMakesIsTheFolderOwners)
{
	const passwd* nobody = ::getpwnam("nobody");
	if (::geteuid() != 0 || nobody == nullptr)
		GTEST_SKIP() << "needs root and the user nobody";
	TempFolder temp;
	fs::create_directories(temp / "apps/Tool.app");
	ASSERT_EQ(::chown((temp / "apps").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
	StBundleLock lock;
	bool waited = false;
	ASSERT_EQ(lock.Acquire(PosixFolderPath(temp / "apps/Tool.app"), 1000, waited), StBundleLock::EOutcome::Held);
	struct stat info = {};
	ASSERT_EQ(::lstat((temp / "apps/.Tool.app.lock").c_str(), &info), 0);
	EXPECT_EQ(info.st_uid, nobody->pw_uid);
	EXPECT_EQ(info.st_gid, nobody->pw_gid);
}

TEST(SwapRecord, ReadsWhatItWrites)
{
	const std::vector<SwapRecord> records = {
		{"Tool_new0001.app", {}, {}, ""},
		{"Tool_new0002.app", {7, 12345678901ULL, true, 1765600000, 999999999}, {7, 3, true}, "Tool_old0001.app"},
		{"a name with spaces\nand a line end", {1, 2, true}, {}, "\xff\x01"},
	};
	for (const SwapRecord& record : records) {
		SCOPED_TRACE(record.fStagedName);
		SwapRecord read;
		EXPECT_TRUE(DecodeSwapRecord(EncodeSwapRecord(record), read));
		EXPECT_EQ(read, record);
	}
	SwapRecord read;
	for (const char* text : {"", "garbage", "qxswap1 x41 - - -", "qxswap1 x4 - - - - - - x", "qxswap1 x - - - - - - x",
							 "qxswap1 x41 1 -2 0.0 - - - x", "qxswap1 x41 1 2 0 - - - x",
							 "qxswap1 x41 1 2 0.1000000000 - - - x"}) {
		SCOPED_TRACE(text);
		EXPECT_FALSE(DecodeSwapRecord(text, read));
		EXPECT_TRUE(read.IsEmpty());
	}
	EXPECT_TRUE(EncodeSwapRecord({}).empty());
}

// A record is written over the one before and only then cut to its length:
// a kill between the two leaves the new record followed by the end of a
// longer old one, and the new record is what is read.
TEST(SwapRecord, ARecordWrittenOverALongerOneReadsAsItself)
{
	const SwapRecord longer{"Tool_new0001.app", {7, 12345678901ULL, true, 1765600000, 999999999}, {7, 3, true},
							"Tool_old0001.app"};
	const SwapRecord shorter{"Tool_new0001.app", {}, {}, ""};
	std::string text = EncodeSwapRecord(longer);
	const std::string written = EncodeSwapRecord(shorter);
	ASSERT_LT(written.size(), text.size());
	text.replace(0, written.size(), written);
	SwapRecord read;
	EXPECT_TRUE(DecodeSwapRecord(text, read));
	EXPECT_EQ(read, shorter);
}

} // namespace
