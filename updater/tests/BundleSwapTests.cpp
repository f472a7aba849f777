// The swap's file operations: the free temporary name beside a bundle, the
// exchange of two entries, and the copy of a bundle into an existing folder.

#include "BundleSwap.h"
#include "VUpdateEngine.h"

#include "files/VFilePath.h"
#include "files/VFolder.h"
#include "files/platform/PosixFileOps.h"
#include "testing/FileObjects.h"
#include "testing/RaisedErrors.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace qirn;
using qirn::testing::FolderAt;
using qirn::testing::PosixFolderPath;
using qirn::testing::RaisedErrors;
using qirn::testing::TempFolder;
namespace fs = std::filesystem;

std::string ReadText(const std::string& inPath)
{
	std::ifstream in(inPath);
	std::string text;
	std::getline(in, text);
	return text;
}

struct stat Stat(const std::string& inPath)
{
	struct stat info = {};
	::lstat(inPath.c_str(), &info);
	return info;
}

TEST(BundleSwap, TemporaryNameSkipsEveryKindOfEntry)
{
	struct Case {
		const char* fName;
		const char* fBundle;
		const char* fSuffix;
		std::function<void(const std::string&)> fTake; // given the folder
		const char* fExpected;
	};
	const std::vector<Case> cases = {
		{"free", "Tool.app", "old", [](const std::string&) {}, "Tool_old0001.app"},
		{"folder taken", "Tool.app", "old", [](const std::string& f) { fs::create_directory(f + "/Tool_old0001.app"); },
		 "Tool_old0002.app"},
		{"file taken", "Tool.app", "old", [](const std::string& f) { std::ofstream(f + "/Tool_old0001.app") << "x"; },
		 "Tool_old0002.app"},
		{"dangling link taken", "Tool.app", "old",
		 [](const std::string& f) {
			 fs::create_symlink(f + "/nowhere", f + "/Tool_old0001.app");
			 fs::create_directory(f + "/Tool_old0002.app");
		 },
		 "Tool_old0003.app"},
		{"no extension", "Tool", "old", [](const std::string&) {}, "Tool_old0001"},
		{"no suffix", "Tool.app", "", [](const std::string&) {}, "Tool0001.app"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fName);
		TempFolder temp;
		fs::create_directory(temp / c.fBundle);
		c.fTake(temp.Path());
		const VString suffix(c.fSuffix);
		VFilePath result;
		EXPECT_TRUE(VUpdateEngine::_ComputeTempFolderPath(PosixFolderPath(temp / c.fBundle), result, &suffix));
		EXPECT_TRUE(result.IsFolder());
		EXPECT_EQ(to_string(result.GetPath(FPS_POSIX)), temp / c.fExpected + "/");
	}
}

TEST(BundleSwap, ExchangeSwapsTwoFoldersAtOnce)
{
	TempFolder temp;
	fs::create_directories(temp / "a/inside_a");
	fs::create_directories(temp / "b");
	EXPECT_EQ(ExchangeEntries(*FolderAt(temp / "a"), *FolderAt(temp / "b")), 0);
	EXPECT_TRUE(fs::exists(temp / "b/inside_a"));
	EXPECT_TRUE(fs::is_empty(temp / "a"));

	// A link trades places itself; what it leads to stays where it is.
	fs::create_directories(temp / "real/inside_real");
	fs::create_directory_symlink("real", temp / "link");
	fs::create_directories(temp / "empty");
	EXPECT_EQ(ExchangeEntries(*FolderAt(temp / "link"), *FolderAt(temp / "empty")), 0);
	EXPECT_TRUE(fs::is_symlink(temp / "empty"));
	EXPECT_TRUE(fs::is_directory(fs::symlink_status(temp / "link")));
	EXPECT_TRUE(fs::exists(temp / "real/inside_real"));

	EXPECT_EQ(ExchangeEntries(*FolderAt(temp / "a"), *FolderAt(temp / "missing")), ENOENT);
	EXPECT_FALSE(IsExchangeUnsupported(ENOENT));
	EXPECT_TRUE(IsExchangeUnsupported(EINVAL));

	RaisedErrors raised;
	ThrowFolderSystemError(*FolderAt(temp / "a"), EACCES, MAKE_VERROR('qirn', 657));
	ASSERT_FALSE(raised.Codes().empty());
	EXPECT_EQ(raised.Codes().front(), MAKE_VERROR('POSX', EACCES));
}

TEST(BundleSwap, CopyIntoTheStagingKeepsTheWholeBundle)
{
	TempFolder temp;
	const std::string source = temp / "New.app";
	fs::create_directories(source + "/Contents/MacOS");
	fs::create_directories(source + "/Contents/Locked");
	std::ofstream(source + "/Contents/MacOS/Tool") << "tool";
	std::ofstream(source + "/Contents/.hidden") << "hidden";
	std::ofstream(source + "/Contents/Locked/inside") << "inside";
	fs::create_symlink("MacOS/Tool", source + "/Contents/link");
	fs::create_symlink("MacOS", source + "/Contents/folderlink");
	::chmod((source + "/Contents/MacOS/Tool").c_str(), 0750);
	::chmod((source + "/Contents/Locked").c_str(), 0555);
	::chmod(source.c_str(), 0751);
	const std::string target = temp / "Old_new0001.app";
	StStagingFolder staging;
	ASSERT_EQ(staging.Make(*FolderAt(target)), 0);

	EXPECT_EQ(CopyBundleInto(*FolderAt(source), staging), VE_OK);
	EXPECT_EQ(ReadText(target + "/Contents/MacOS/Tool"), "tool");
	EXPECT_EQ(ReadText(target + "/Contents/.hidden"), "hidden");
	EXPECT_EQ(ReadText(target + "/Contents/Locked/inside"), "inside");
	EXPECT_EQ(Stat(target + "/Contents/MacOS/Tool").st_mode & 07777, 0750u);
	EXPECT_EQ(Stat(target + "/Contents/Locked").st_mode & 07777, 0555u);
	EXPECT_EQ(Stat(target).st_mode & 07777, 0751u);
	EXPECT_TRUE(fs::is_symlink(target + "/Contents/link"));
	EXPECT_EQ(fs::read_symlink(target + "/Contents/link"), "MacOS/Tool");
	EXPECT_TRUE(fs::is_symlink(target + "/Contents/folderlink"));
	EXPECT_EQ(Stat(target + "/Contents/MacOS").st_mtim.tv_sec, Stat(source + "/Contents/MacOS").st_mtim.tv_sec);
	::chmod((source + "/Contents/Locked").c_str(), 0755);
	::chmod((target + "/Contents/Locked").c_str(), 0755);
}

TEST(BundleSwap, CopyStopsAtTheFirstFailure)
{
	TempFolder temp;
	const std::string source = temp / "New.app";
	fs::create_directories(source + "/Contents");
	std::ofstream(source + "/Contents/file") << "x";
	const std::string target = temp / "Old_new0001.app";
	StStagingFolder staging;
	ASSERT_EQ(staging.Make(*FolderAt(target)), 0);
	// A file where the copy needs a folder.
	std::ofstream(target + "/Contents") << "in the way";
	RaisedErrors raised;
	EXPECT_NE(CopyBundleInto(*FolderAt(source), staging), VE_OK);
	EXPECT_FALSE(raised.Codes().empty());
	// What was in the way stays, and nothing of the copy is left beside it.
	EXPECT_EQ(ReadText(target + "/Contents"), "in the way");
	EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1);
}

// The staging's name is in a folder others may write in: taken for a link
// to another folder once the staging is made, it leads the copy nowhere.
// The copy goes into the folder the staging made, wherever it now is.
TEST(BundleSwap, CopyGoesIntoTheStagingWhateverItsNameLeadsTo)
{
	TempFolder temp;
	const std::string source = temp / "New.app";
	fs::create_directories(source + "/Contents/MacOS");
	std::ofstream(source + "/Contents/MacOS/Tool") << "tool";
	const std::string outside = temp / "outside";
	fs::create_directory(outside);
	const std::string target = temp / "Old_new0001.app";
	StStagingFolder staging;
	ASSERT_EQ(staging.Make(*FolderAt(target)), 0);
	fs::rename(target, temp / "moved");
	fs::create_directory_symlink(outside, target);
	EXPECT_EQ(CopyBundleInto(*FolderAt(source), staging), VE_OK);
	EXPECT_TRUE(fs::is_empty(outside)) << "copied through the link";
	EXPECT_EQ(ReadText(temp / "moved/Contents/MacOS/Tool"), "tool");
}

// Once links are followed, a staging inside the source (an outdated bundle
// inside the update) is refused before anything is copied: the copy would
// never end.
TEST(BundleSwap, CopyRefusesAStagingInsideTheSource)
{
	struct Case {
		const char* fName;
		const char* fSource;	  // relative to the temporary folder
		const char* fDestination; // likewise; "link" leads to "apps"
	};
	const Case cases[] = {
		{"inside the source", "apps/Sample.app", "apps/Sample.app/Contents/Resources/Old.app"},
		{"inside the source through a link", "link/Sample.app", "apps/Sample.app/Contents/Old.app"},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.fName);
		TempFolder temp;
		fs::create_directories(temp / "apps/Sample.app/Contents/Resources");
		std::ofstream(temp / "apps/Sample.app/Contents/Info.plist") << "plist";
		fs::create_directory_symlink("apps", temp / "link");
		StStagingFolder staging;
		ASSERT_EQ(staging.Make(*FolderAt(temp / test.fDestination)), 0);
		const auto count = [&] {
			return std::distance(fs::recursive_directory_iterator(temp / "apps"), fs::recursive_directory_iterator());
		};
		const auto entries = count();
		RaisedErrors raised;
		EXPECT_EQ(CopyBundleInto(*FolderAt(temp / test.fSource), staging), MAKE_VERROR(kCOMPONENT_SIGNATURE_KERNEL, 660));
		EXPECT_EQ(raised.Codes(), std::vector<VError>{MAKE_VERROR(kCOMPONENT_SIGNATURE_KERNEL, 660)});
		EXPECT_EQ(count(), entries) << "something was copied";
	}
}

// The exchange that installs a staging: only while its name holds it, and
// a path left holding anything else after the exchange (the name taken
// between the look and the exchange) gets its bundle back.
std::string sTakenName;
std::string sTakenLinkTo;
int ExchangeAfterTakingTheName(int inFirstFolder, const char* inFirstName, int inSecondFolder, const char* inSecondName)
{
	if (!sTakenName.empty()) {
		::rename(sTakenName.c_str(), (sTakenName + ".moved").c_str());
		::symlink(sTakenLinkTo.c_str(), sTakenName.c_str());
		sTakenName.clear();
	}
	return ::renameat2(inFirstFolder, inFirstName, inSecondFolder, inSecondName, RENAME_EXCHANGE);
}

TEST(BundleSwap, AStagingIsExchangedOnlyWhileItsNameHoldsIt)
{
	for (const int when : {0, 1, 2}) {
		SCOPED_TRACE(when == 0 ? "untouched" : when == 1 ? "name taken before" : "name taken at the exchange");
		TempFolder temp;
		const std::string app = temp / "Tool.app";
		const std::string staged = temp / "Tool_new0001.app";
		const std::string outside = temp / "outside";
		fs::create_directories(app + "/Contents");
		std::ofstream(app + "/Contents/version") << "1.0";
		fs::create_directory(outside);
		StStagingFolder staging;
		ASSERT_EQ(staging.Make(*FolderAt(staged)), 0);
		std::ofstream(staged + "/version") << "2.0";
		const EntryIdentity old = GetEntryIdentity(*FolderAt(app));
		if (when == 1) {
			fs::rename(staged, staged + ".moved");
			fs::create_directory_symlink(outside, staged);
		} else if (when == 2) {
			sTakenName = staged;
			sTakenLinkTo = outside;
			PosixFileOps::SetExchangeFunctionForTests(&ExchangeAfterTakingTheName);
		}
		const int result = ExchangeStaged(*FolderAt(app), *FolderAt(staged), staging.GetIdentity());
		PosixFileOps::SetExchangeFunctionForTests(nullptr);
		if (when == 0) {
			EXPECT_EQ(result, 0);
			EXPECT_TRUE(IsSameEntry(*FolderAt(app), staging.GetIdentity()));
			EXPECT_TRUE(IsSameEntry(*FolderAt(staged), old));
		} else {
			EXPECT_EQ(result, ESTALE);
			EXPECT_TRUE(IsSameEntry(*FolderAt(app), old)) << "the application is not back at its path";
			EXPECT_TRUE(fs::is_symlink(staged));
			EXPECT_EQ(ReadText(staged + ".moved/version"), "2.0");
			EXPECT_TRUE(fs::is_empty(outside));
		}
	}
}

// A run as root gives the staged tree to the bundle's owner, in a folder that
// owner can write in: a sub-folder swapped for a link to root's files while
// the walk runs must not lead the change of owner there.
TEST(BundleSwap, OwnerChangeNeverFollowsALinkSwappedIn)
{
	const passwd* nobody = ::getpwnam("nobody");
	if (::geteuid() != 0 || nobody == nullptr)
		GTEST_SKIP() << "needs root and the user nobody";
	TempFolder temp;
	const std::string outside = temp / "outside";
	fs::create_directory(outside);
	// Named as the staged files are: a walk led there by path finds them.
	for (int k = 0; k < 50; ++k)
		std::ofstream(outside + "/f" + std::to_string(k)) << "root's";
	StStagingFolder staging;
	const std::string staged = temp / "Tool_new0001.app";
	ASSERT_EQ(staging.Make(*FolderAt(staged)), 0);
	constexpr int kFolders = 8;
	for (int i = 0; i < kFolders; ++i) {
		fs::create_directories(staged + "/Contents/Sub" + std::to_string(i));
		for (int k = 0; k < 50; ++k)
			std::ofstream(staged + "/Contents/Sub" + std::to_string(i) + "/f" + std::to_string(k)) << "x";
	}
	std::atomic<bool> stop{false};
	std::thread swapper([&] {
		while (!stop.load()) {
			for (int i = 0; i < kFolders; ++i) {
				// Each pass turns a folder into the link, or the link back.
				const std::string sub = staged + "/Contents/Sub" + std::to_string(i);
				if (::rename(sub.c_str(), (sub + ".away").c_str()) == 0) {
					::symlink(outside.c_str(), sub.c_str());
				} else if (::unlink(sub.c_str()) == 0) {
					::rename((sub + ".away").c_str(), sub.c_str());
				}
			}
		}
	});
	for (int round = 0; round < 30; ++round) {
		RaisedErrors raised;
		// A walk may meet a folder gone for a moment; it must never go out.
		(void)staging.GiveOwner(nobody->pw_uid, round % 2 == 0 ? nobody->pw_gid : 0);
		if (round % 2 == 1)
			(void)staging.GiveOwner(0, 0);
	}
	stop = true;
	swapper.join();
	for (int i = 0; i < kFolders; ++i) {
		const std::string sub = staged + "/Contents/Sub" + std::to_string(i);
		if (fs::is_symlink(sub)) {
			fs::remove(sub);
			fs::rename(sub + ".away", sub);
		}
	}
	for (const auto& entry : fs::directory_iterator(outside))
		EXPECT_EQ(Stat(entry.path()).st_uid, 0u) << entry.path();
	EXPECT_EQ(Stat(outside).st_uid, 0u);
	// Undisturbed, the walk gives every entry, the root last.
	ASSERT_EQ(staging.GiveOwner(0, 0), VE_OK);
	ASSERT_EQ(staging.GiveOwner(nobody->pw_uid, nobody->pw_gid), VE_OK);
	for (const auto& entry : fs::recursive_directory_iterator(staged))
		EXPECT_EQ(Stat(entry.path()).st_uid, nobody->pw_uid) << entry.path();
	EXPECT_EQ(Stat(staged).st_uid, nobody->pw_uid);
}

} // namespace
