// The lock that keeps two runs off one bundle: a second holder waits, for a
// bounded time, then gives up with the updater's error; the file goes with
// the last holder, and one left by a killed run stops nobody.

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
		ASSERT_TRUE(first.Acquire(PosixFolderPath(temp / "Tool.app"), 1000, waited));
		EXPECT_FALSE(waited);
		EXPECT_TRUE(first.IsHeld());
		EXPECT_TRUE(fs::exists(lockPath));

		RaisedErrors raised;
		StBundleLock second;
		EXPECT_FALSE(second.Acquire(PosixFolderPath(temp / "Tool.app"), 300, waited));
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
	EXPECT_TRUE(lock.Acquire(PosixFolderPath(temp / "Tool.app"), 1000, waited));
	EXPECT_FALSE(waited);
	EXPECT_TRUE(lock.IsHeld());
}

// A folder the user cannot write in: no lock, and no error either; the swap
// that follows fails there with the real cause.
TEST(BundleLock, NoLockFileIsNoFailure)
{
	RaisedErrors raised;
	StBundleLock lock;
	bool waited = true;
	EXPECT_TRUE(lock.Acquire(PosixFolderPath("/proc/no-such/Tool.app"), 1000, waited));
	EXPECT_FALSE(lock.IsHeld());
	EXPECT_TRUE(raised.Codes().empty());
}

} // namespace
