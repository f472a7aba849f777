// What the run that next holds a bundle's lock makes of the record a killed
// run left in it: each entry named there is acted on only while it is the
// entry the record knows, and the record is emptied once nothing is left.

#include "BundleLock.h"
#include "BundleSwap.h"
#include "SwapRecord.h"
#include "VUpdateEngine.h"

#include "testing/FileObjects.h"
#include "testing/RaisedErrors.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace qirn;
using qirn::testing::FolderAt;
using qirn::testing::PosixFolderPath;
using qirn::testing::RaisedErrors;
using qirn::testing::TempFolder;
namespace fs = std::filesystem;

// A bundle folder holding one file that says which it is.
void MakeBundle(const std::string& inPath, const std::string& inVersion)
{
	// The text is written with no newline, so VersionAt reads back exactly "1.0" or "partial", and
	// that one file is what tells the bundles apart.
	fs::create_directories(inPath + "/Contents");
	std::ofstream(inPath + "/Contents/version") << inVersion;
}

std::string VersionAt(const std::string& inPath)
{
	// If the folder is missing, the stream fails, getline leaves the string empty and "" is
	// returned; the "nothing moves" case relies on this for its empty Tool.app.
	std::ifstream in(inPath + "/Contents/version");
	std::string version;
	std::getline(in, version);
	return version;
}

EntryIdentity IdentityOf(const std::string& inPath)
{
	return GetEntryIdentity(*FolderAt(inPath));
}

// Hidden names such as ".Tool.app.lock" are listed too, so the expected lists show whether the
// lock file is still there.
std::vector<std::string> Names(const std::string& inFolder)
{
	std::vector<std::string> names;
	for (const auto& entry : fs::directory_iterator(inFolder))
		names.push_back(entry.path().filename().string());
	// Sorted, because directory_iterator gives no order and the expected vectors are in sorted
	// order.
	std::sort(names.begin(), names.end());
	return names;
}

TEST(InterruptedSwap, TheNextHolderPutsRightWhatTheRecordNames)
{
	struct Case {
		const char* fName;
		// Makes the folder "apps" as the killed run left it; answers its record.
		std::function<SwapRecord(const std::string& apps)> fLeave;
		// Across the cases, the lock file is listed only where the record is left filled; an
		// emptied record goes with a removed lock file.
		std::vector<std::string> fNames; // in "apps" afterwards (the lock file included when kept)
		std::string fAtPath;			 // the version at Tool.app afterwards
		bool fRecordEmptied;
	};
	const std::vector<Case> cases = {
		{"killed during the copy: the staging goes",
		 [](const std::string& a) {
			 MakeBundle(a + "/Tool.app", "1.0");
			 MakeBundle(a + "/Tool_new0001.app", "partial");
			 // The record reads as {staging name, identity of the staged bundle, identity of the
			 // old bundle, aside name}. Here the staging still holds its own identity, so it is
			 // deleted and Tool.app keeps 1.0.
			 return SwapRecord{"Tool_new0001.app", IdentityOf(a + "/Tool_new0001.app"), {}, ""};
		 },
		 {"Tool.app"},
		 "1.0",
		 true},
		{"killed after the exchange: the old bundle gets its own name",
		 [](const std::string& a) {
			 MakeBundle(a + "/Tool.app", "2.0");
			 MakeBundle(a + "/Tool_new0001.app", "1.0");
			 // After the exchange the staged folder sits at Tool.app and the old one under the
			 // staging name; the old one is renamed Tool_old0001.app, with the staging's counter.
			 return SwapRecord{"Tool_new0001.app", IdentityOf(a + "/Tool.app"), IdentityOf(a + "/Tool_new0001.app"), ""};
		 },
		 {"Tool.app", "Tool_old0001.app"},
		 "2.0",
		 true},
		{"killed between the renames: the staged bundle takes the path",
		 [](const std::string& a) {
			 MakeBundle(a + "/Tool_old0001.app", "1.0");
			 MakeBundle(a + "/Tool_new0001.app", "2.0");
			 return SwapRecord{"Tool_new0001.app", IdentityOf(a + "/Tool_new0001.app"),
							   IdentityOf(a + "/Tool_old0001.app"), "Tool_old0001.app"};
		 },
		 {"Tool.app", "Tool_old0001.app"},
		 "2.0",
		 true},
		{"path empty, staging gone: the old bundle goes back",
		 [](const std::string& a) {
			 MakeBundle(a + "/Tool_old0001.app", "1.0");
			 // The staged identity matches nothing, so only the old bundle is found; it goes back
			 // from its aside name to Tool.app.
			 return SwapRecord{"Tool_new0001.app", {1, 1, true}, IdentityOf(a + "/Tool_old0001.app"), "Tool_old0001.app"};
		 },
		 {"Tool.app"},
		 "1.0",
		 true},
		{"path empty, neither name holds what the record knows: nothing moves",
		 [](const std::string& a) {
			 MakeBundle(a + "/Tool_old0001.app", "mine");
			 MakeBundle(a + "/Tool_new0001.app", "mine too");
			 // Neither identity matches a folder made here, so both folders stay, Tool.app stays
			 // empty and the record is kept.
			 return SwapRecord{"Tool_new0001.app", {1, 1, true}, {1, 2, true}, "Tool_old0001.app"};
		 },
		 {".Tool.app.lock", "Tool_new0001.app", "Tool_old0001.app"},
		 "",
		 false},
		{"the staging's name holds another folder by now: it stays",
		 [](const std::string& a) {
			 MakeBundle(a + "/Tool.app", "1.0");
			 MakeBundle(a + "/Tool_new0001.app", "the user's");
			 // The name no longer holds the recorded identity, so the folder is left, yet the
			 // record is still emptied.
			 return SwapRecord{"Tool_new0001.app", {1, 1, true}, {}, ""};
		 },
		 {"Tool.app", "Tool_new0001.app"},
		 "1.0",
		 true},
		{"killed before the staging was known: an empty folder goes",
		 [](const std::string& a) {
			 MakeBundle(a + "/Tool.app", "1.0");
			 fs::create_directory(a + "/Tool_new0001.app");
			 // With no identity recorded, only an empty folder is taken for the staging.
			 return SwapRecord{"Tool_new0001.app", {}, {}, ""};
		 },
		 {"Tool.app"},
		 "1.0",
		 true},
		{"killed before the staging was known: a folder with anything in it stays",
		 [](const std::string& a) {
			 MakeBundle(a + "/Tool.app", "1.0");
			 MakeBundle(a + "/Tool_new0001.app", "the user's");
			 return SwapRecord{"Tool_new0001.app", {}, {}, ""};
		 },
		 {"Tool.app", "Tool_new0001.app"},
		 "1.0",
		 true},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.fName);
		TempFolder temp;
		const std::string apps = temp / "apps";
		fs::create_directory(apps);
		const SwapRecord left = test.fLeave(apps);
		bool waited = false;
		{
			// This lock writes the record and then lets go at the end of the block without
			// settling anything, which is the state a killed run leaves.
			StBundleLock killed;
			ASSERT_EQ(killed.Acquire(PosixFolderPath(apps + "/Tool.app"), 1000, waited), StBundleLock::EOutcome::Held);
			ASSERT_EQ(killed.WriteRecord(left), 0);
		}
		// Created before settling so that it gathers any error raised during it; every case,
		// including the one where nothing moves, expects none.
		RaisedErrors raised;
		{
			StBundleLock next;
			ASSERT_EQ(next.Acquire(PosixFolderPath(apps + "/Tool.app"), 1000, waited), StBundleLock::EOutcome::Held);
			VUpdateEngine::_SettleInterruptedSwap(*FolderAt(apps + "/Tool.app"), next);
			// The record is read while the lock is still held, before `next` lets it go at the end
			// of the block.
			EXPECT_EQ(next.ReadRecord().IsEmpty(), test.fRecordEmptied);
		}
		EXPECT_EQ(VersionAt(apps + "/Tool.app"), test.fAtPath);
		EXPECT_EQ(Names(apps), test.fNames);
		EXPECT_TRUE(raised.Codes().empty());
	}
}

} // namespace
