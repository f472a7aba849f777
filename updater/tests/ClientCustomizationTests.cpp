// A client's customisation: the server link file written into the bundle
// from the customisation file, and the bundle's executable made runnable.

#include "ClientCustomization.h"
#include "UpdaterErrors.h"

#include "files/VFilePath.h"
#include "testing/RaisedErrors.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace qirn;
using qirn::testing::RaisedErrors;
using qirn::testing::TempFolder;
namespace fs = std::filesystem;

// Under a sanitizer each round costs many times as much: fewer of them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRaceRounds = 300;
#else
constexpr int kRaceRounds = 3000;
#endif

class ClientCustomization : public ::testing::Test {
protected:
	void SetUp() override
	{
		fs::create_directories(fBundle + "/Contents/MacOS");
		std::ofstream(fBundle + "/Contents/Info.plist")
			<< "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
			   "<key>CFBundleExecutable</key><string>Client</string></dict></plist>";
		std::ofstream(Executable()) << "#!/bin/sh\n";
		::chmod(Executable().c_str(), 0644);
	}

	std::string Executable() const { return fBundle + "/Contents/MacOS/Client"; }
	std::string LinkFile() const { return fBundle + "/Contents/Database/RoruzazUdivad.QXlink"; }
	mode_t ExecutableMode() const
	{
		struct stat info = {};
		::stat(Executable().c_str(), &info);
		return info.st_mode & 07777;
	}
	std::string ReadLinkFile() const
	{
		std::ifstream in(LinkFile());
		std::stringstream text;
		text << in.rdbuf();
		return text.str();
	}
	// Runs the step on a customisation file of that text (none for null).
	bool Run(const char* inJSON)
	{
		const std::string info = fTemp / "info.json";
		if (inJSON != nullptr)
			std::ofstream(info) << inJSON;
		return FinishClientCustomization(VFilePath(VString(info.c_str()), FPS_POSIX),
										 VFilePath(VString((fBundle + "/").c_str()), FPS_POSIX));
	}

	TempFolder fTemp;
	std::string fBundle = fTemp / "Client.app";
};

TEST_F(ClientCustomization, WritesTheLinkFile)
{
	RaisedErrors raised;
	EXPECT_TRUE(Run(R"({"ServerPlatform":"Linux","BuildIPAdress":"10.0.0.1","BuildIPPort":"8080",)"
					R"("PublishName":"Sales","BuildCacheFolderNameClient":"SalesCache"})"));
	EXPECT_TRUE(raised.Codes().empty());
	const std::string link = ReadLinkFile();
	EXPECT_NE(link.find("<database_shortcut"), std::string::npos) << link;
	for (const char* attribute : {"is_remote=\"true\"", "server_database_name=\"Sales\"",
								  "server_path=\"10.0.0.1:8080\"", "cache_folder_name=\"SalesCache\"",
								  "remote_shared_resources=\"false\""})
		EXPECT_NE(link.find(attribute), std::string::npos) << attribute << " in " << link;
	EXPECT_EQ(ExecutableMode(), 0755u);
}

TEST_F(ClientCustomization, KeysOfOtherKindsCountAsAbsent)
{
	RaisedErrors raised;
	EXPECT_TRUE(Run(R"({"ServerPlatform":"mac","BuildIPAdress":"host","BuildIPPort":8080,"PublishName":7})"));
	const std::string link = ReadLinkFile();
	EXPECT_NE(link.find("server_path=\"host\""), std::string::npos) << link;
	EXPECT_NE(link.find("server_database_name=\"\""), std::string::npos) << link;
	EXPECT_NE(link.find("cache_folder_name=\"\""), std::string::npos) << link;
}

TEST_F(ClientCustomization, WithoutAddressNoLinkFileButExecutableBits)
{
	RaisedErrors raised;
	EXPECT_TRUE(Run(R"({"ServerPlatform":"linux"})"));
	EXPECT_TRUE(raised.Codes().empty());
	EXPECT_FALSE(fs::exists(LinkFile()));
	EXPECT_EQ(ExecutableMode(), 0755u);
}

TEST_F(ClientCustomization, ExecutableWithItsBitsIsLeftAlone)
{
	::chmod(Executable().c_str(), 0750 | 01);
	EXPECT_TRUE(Run(R"({"ServerPlatform":"linux"})"));
	EXPECT_EQ(ExecutableMode(), 0751u);
	::chmod(Executable().c_str(), 0700);
	EXPECT_TRUE(Run(R"({"ServerPlatform":"linux"})"));
	EXPECT_EQ(ExecutableMode(), 0711u);
}

TEST_F(ClientCustomization, RefusesWhatIsNoCustomisation)
{
	struct Case {
		const char* fName;
		const char* fJSON;
	};
	const Case cases[] = {
		{"top-level array", R"([{"ServerPlatform":"linux","BuildIPAdress":"h"}])"},
		{"platform of another kind", R"({"ServerPlatform":1,"BuildIPAdress":"h"})"},
		{"no platform", R"({"BuildIPAdress":"h"})"},
		{"not JSON", "ServerPlatform"},
		{"missing file", nullptr},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fName);
		fs::remove(fTemp / "info.json");
		RaisedErrors raised;
		EXPECT_FALSE(Run(c.fJSON));
		EXPECT_EQ(raised.Last(), VE_UPQX_BAD_CLIENT_INFO);
		EXPECT_FALSE(fs::exists(LinkFile()));
		EXPECT_EQ(ExecutableMode(), 0644u);
	}
}

TEST_F(ClientCustomization, BrokenFileKeepsThePairsReadBeforeTheFault)
{
	RaisedErrors raised;
	EXPECT_FALSE(Run(R"({"ServerPlatform":"linux","BuildIPAdress":"10.1.1.1", "BuildIPPort": )"));
	// The reader's error stays; the link file is written all the same.
	const std::vector<VError> codes = raised.Codes();
	EXPECT_FALSE(codes.empty());
	EXPECT_EQ(codes.end(), std::find(codes.begin(), codes.end(), VE_UPQX_BAD_CLIENT_INFO));
	EXPECT_NE(ReadLinkFile().find("server_path=\"10.1.1.1\""), std::string::npos);
}

TEST_F(ClientCustomization, ExecutableNameLeadingOutsideIsSkipped)
{
	std::ofstream(fBundle + "/Contents/Info.plist")
		<< "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
		   "<key>CFBundleExecutable</key><string>../outside</string></dict></plist>";
	std::ofstream(fBundle + "/Contents/outside") << "x";
	::chmod((fBundle + "/Contents/outside").c_str(), 0644);
	RaisedErrors raised;
	EXPECT_TRUE(Run(R"({"ServerPlatform":"linux"})"));
	struct stat info = {};
	::stat((fBundle + "/Contents/outside").c_str(), &info);
	EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// The link file is written inside the bundle or not at all: "Contents",
// "Database" or the link file being a link refuses the customisation
// ('UPQX' 41), and what the link leads to is left as it was. A link file
// that is a second name of another file is replaced, not written through.
TEST_F(ClientCustomization, NeverWritesOutsideTheBundle)
{
	const char* const info = R"({"ServerPlatform":"linux","BuildIPAdress":"10.0.0.9"})";
	struct Case {
		const char* fName;
		std::function<void(const std::string& bundle, const std::string& outside)> fMake;
		bool fRefused;
	};
	const std::vector<Case> cases = {
		{"Contents a link",
		 [](const std::string& b, const std::string& o) {
			 fs::rename(b + "/Contents", o + "/Contents");
			 fs::create_directory_symlink(o + "/Contents", b + "/Contents");
		 },
		 true},
		{"Database a link",
		 [](const std::string& b, const std::string& o) {
			 fs::create_directory(o + "/Database");
			 fs::create_directory_symlink(o + "/Database", b + "/Contents/Database");
		 },
		 true},
		{"Database a dangling link",
		 [](const std::string& b, const std::string& o) { fs::create_directory_symlink(o + "/none", b + "/Contents/Database"); },
		 true},
		{"link file a link to a user's file",
		 [](const std::string& b, const std::string& o) {
			 fs::create_directory(b + "/Contents/Database");
			 std::ofstream(o + "/mine") << "mine";
			 fs::create_symlink(o + "/mine", b + "/Contents/Database/RoruzazUdivad.QXlink");
		 },
		 true},
		{"link file a second name of a user's file",
		 [](const std::string& b, const std::string& o) {
			 fs::create_directory(b + "/Contents/Database");
			 std::ofstream(o + "/mine") << "mine";
			 fs::create_hard_link(o + "/mine", b + "/Contents/Database/RoruzazUdivad.QXlink");
		 },
		 false},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.fName);
		TempFolder temp;
		const std::string bundle = temp / "Client.app";
		const std::string outside = temp / "outside";
		fs::create_directories(bundle + "/Contents/MacOS");
		fs::create_directory(outside);
		test.fMake(bundle, outside);
		const auto outsideEntries = [&] {
			std::vector<std::string> names;
			for (const auto& entry : fs::recursive_directory_iterator(outside))
				names.push_back(entry.path().string());
			std::sort(names.begin(), names.end());
			return names;
		};
		const std::vector<std::string> before = outsideEntries();
		const std::string infoPath = temp / "info.json";
		std::ofstream(infoPath) << info;
		RaisedErrors raised;
		const bool done = FinishClientCustomization(VFilePath(VString(infoPath.c_str()), FPS_POSIX),
													VFilePath(VString((bundle + "/").c_str()), FPS_POSIX));
		EXPECT_EQ(done, !test.fRefused);
		EXPECT_EQ(outsideEntries(), before);
		if (fs::exists(outside + "/mine")) {
			std::ifstream in(outside + "/mine");
			std::string text;
			std::getline(in, text);
			EXPECT_EQ(text, "mine") << "a user's file was written";
		}
		if (test.fRefused) {
			EXPECT_EQ(raised.Last(), VE_UPQX_BAD_CLIENT_INFO);
		} else {
			EXPECT_TRUE(raised.Codes().empty());
			std::ifstream in(bundle + "/Contents/Database/RoruzazUdivad.QXlink");
			std::stringstream text;
			text << in.rdbuf();
			EXPECT_NE(text.str().find("server_path=\"10.0.0.9\""), std::string::npos) << text.str();
		}
	}
}

// The execute bits are set inside the bundle or not at all: "Contents" or
// "Contents/MacOS" being a link refuses the customisation ('UPQX' 41), with
// a server address or without, and the file the link leads to keeps its
// mode.
TEST_F(ClientCustomization, NeverSetsExecuteBitsOutsideTheBundle)
{
	struct Case {
		const char* fName;
		const char* fLinked; // below the bundle, moved to "outside" and linked there
		const char* fExecutable; // below "outside" once moved
		const char* fJSON;
	};
	const Case cases[] = {
		{"MacOS a link, no address", "/Contents/MacOS", "/MacOS/Client", R"({"ServerPlatform":"linux"})"},
		{"MacOS a link, an address", "/Contents/MacOS", "/MacOS/Client",
		 R"({"ServerPlatform":"linux","BuildIPAdress":"10.0.0.3"})"},
		{"Contents a link, no address", "/Contents", "/Contents/MacOS/Client", R"({"ServerPlatform":"linux"})"},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.fName);
		TempFolder temp;
		const std::string bundle = temp / "Client.app";
		const std::string outside = temp / "outside";
		fs::create_directories(bundle + "/Contents/MacOS");
		fs::create_directory(outside);
		std::ofstream(bundle + "/Contents/Info.plist")
			<< "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
			   "<key>CFBundleExecutable</key><string>Client</string></dict></plist>";
		std::ofstream(bundle + "/Contents/MacOS/Client") << "#!/bin/sh\n";
		::chmod((bundle + "/Contents/MacOS/Client").c_str(), 0644);
		const std::string moved = outside + (std::string(test.fLinked) == "/Contents" ? "/Contents" : "/MacOS");
		fs::rename(bundle + test.fLinked, moved);
		fs::create_directory_symlink(moved, bundle + test.fLinked);
		const std::string infoPath = temp / "info.json";
		std::ofstream(infoPath) << test.fJSON;
		RaisedErrors raised;
		EXPECT_FALSE(FinishClientCustomization(VFilePath(VString(infoPath.c_str()), FPS_POSIX),
											   VFilePath(VString((bundle + "/").c_str()), FPS_POSIX)));
		EXPECT_EQ(raised.Last(), VE_UPQX_BAD_CLIENT_INFO);
		struct stat info = {};
		ASSERT_EQ(::stat((outside + test.fExecutable).c_str(), &info), 0);
		EXPECT_EQ(info.st_mode & 07777, 0644u) << "execute bits set through the link";
	}
}

// The size checked is the size of the file read: a file put at the path
// between the two is never read in place of the one checked. The path
// flips between a small customisation and one past 1 MiB while the step
// runs again and again; the big one's address must never be taken.
TEST_F(ClientCustomization, TheFileCheckedIsTheFileRead)
{
	const std::string info = fTemp / "info.json";
	const std::string small = fTemp / "small.json";
	const std::string big = fTemp / "big.json";
	std::ofstream(small) << R"({"ServerPlatform":"linux","BuildIPAdress":"small"})";
	const std::string bigText = R"({"ServerPlatform":"linux","BuildIPAdress":"big"})";
	std::ofstream(big) << bigText << std::string(1024 * 1024 + 1 - bigText.size(), ' ');
	std::atomic<bool> stop{false};
	std::thread swapper([&] {
		const std::string spare = fTemp / "spare.json";
		while (!stop.load()) {
			for (const std::string* from : {&small, &big}) {
				::link(from->c_str(), spare.c_str());
				::rename(spare.c_str(), info.c_str());
			}
		}
	});
	int taken = 0;
	int bigRead = -1;
	for (int round = 0; round < kRaceRounds && bigRead < 0; ++round) {
		RaisedErrors raised;
		if (FinishClientCustomization(VFilePath(VString(info.c_str()), FPS_POSIX),
									  VFilePath(VString((fBundle + "/").c_str()), FPS_POSIX)))
			++taken;
		if (ReadLinkFile().find("server_path=\"big\"") != std::string::npos)
			bigRead = round;
		fs::remove(LinkFile());
	}
	stop = true;
	swapper.join();
	EXPECT_EQ(bigRead, -1) << "a file above 1 MiB was read";
	EXPECT_GT(taken, 0);
}

// A customisation file is a few keys of text: one above 1 MiB is refused
// before it is read (a sparse file of 4 GiB would otherwise be read whole).
TEST_F(ClientCustomization, RefusesAFileAboveOneMebibyte)
{
	const std::string info = fTemp / "info.json";
	for (const off_t size : {off_t{1024 * 1024 + 1}, off_t{4} * 1024 * 1024 * 1024}) {
		SCOPED_TRACE(size);
		std::ofstream(info) << R"({"ServerPlatform":"linux","BuildIPAdress":"h"})";
		ASSERT_EQ(::truncate(info.c_str(), size), 0);
		RaisedErrors raised;
		EXPECT_FALSE(FinishClientCustomization(VFilePath(VString(info.c_str()), FPS_POSIX),
											   VFilePath(VString((fBundle + "/").c_str()), FPS_POSIX)));
		EXPECT_EQ(raised.Last(), VE_UPQX_BAD_CLIENT_INFO);
		EXPECT_FALSE(fs::exists(LinkFile()));
		EXPECT_EQ(ExecutableMode(), 0644u);
	}
	// 1 MiB itself is read: the spaces after the object are JSON's.
	std::ofstream(info) << R"({"ServerPlatform":"linux","BuildIPAdress":"h"})" << std::string(1024 * 1024 - 46, ' ');
	ASSERT_EQ(fs::file_size(info), 1024u * 1024u);
	RaisedErrors raised;
	EXPECT_TRUE(FinishClientCustomization(VFilePath(VString(info.c_str()), FPS_POSIX),
										  VFilePath(VString((fBundle + "/").c_str()), FPS_POSIX)));
	EXPECT_TRUE(fs::exists(LinkFile()));
}

} // namespace
