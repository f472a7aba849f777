// The updater's command line: its options, the rule that joins the two
// positional paths with the path options, and what it stores.

#include "VUpdateCommandLine.h"

#include "process/VCommandLineParser.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace qirn;
using qirn::testing::TempFolder;
namespace fs = std::filesystem;

struct Parsed {
	// Parse always overwrites this value. The results in the tests are 0 for success, 1 for an
	// error and 2 for a stop after --version or --help.
	uint32 fResult = 99;
	std::string fOut;
	std::string fErr;
	VUpdateCommandLine fLine;
};

Parsed Parse(const std::vector<std::string>& inArguments)
{
	// The program name comes first, as in argv, so the test arguments are parsed as what follows
	// it.
	std::vector<VString> arguments{VString("Updater")};
	for (const std::string& argument : inArguments)
		arguments.emplace_back(argument.c_str());
	Parsed parsed;
	VCommandLineParser parser(arguments);
	::testing::internal::CaptureStdout();
	::testing::internal::CaptureStderr();
	// "2.5" is the version text that --version prints.
	parsed.fResult = parsed.fLine.Parse(parser, VString("2.5"));
	parsed.fErr = ::testing::internal::GetCapturedStderr();
	parsed.fOut = ::testing::internal::GetCapturedStdout();
	return parsed;
}

std::string Text(const VFilePath& inPath)
{
	// An empty path is shown as "<empty>", so it can be compared as text. Folder paths come back
	// with a trailing "/", whether or not one was typed.
	return inPath.IsEmpty() ? std::string("<empty>") : to_string(inPath.GetPath(FPS_POSIX));
}

TEST(UpdateCommandLine, JoinsPositionalPathsWithPathOptions)
{
	const std::string outdatedMismatch = "mismatched value for option --outdated-app\n\n";
	const std::string upToDateMismatch = "mismatched value for option --uptodate-app\n\n";
	struct Case {
		const char* fName;
		std::vector<std::string> fArguments;
		uint32 fResult;
		std::string fErr;
		std::string fOutdated;
		std::string fUpToDate;
	};
	// A positional path and its option must agree when both are given. After any mismatch both
	// paths are left empty. The message order follows the case: "both differ" reports outdated
	// first, while "nothing at all" and "only a flag" report up-to-date first. A missing
	// positional with no option counts as a mismatch, except for a single positional, which gets
	// the not-enough-arguments message.
	const std::vector<Case> cases = {
		{"two positionals", {"/a/Old.app", "/b/New.app"}, 0, "", "/a/Old.app/", "/b/New.app/"},
		{"trailing slashes kept", {"/a/Old.app/", "/b/New.app/"}, 0, "", "/a/Old.app/", "/b/New.app/"},
		{"options only", {"--outdated-app=/a/Old.app", "--uptodate-app", "/b/New.app"}, 0, "", "/a/Old.app/",
		 "/b/New.app/"},
		{"options equal to positionals",
		 {"--outdated-app=/a/Old.app", "--uptodate-app=/b/New.app", "/a/Old.app", "/b/New.app"},
		 0,
		 "",
		 "/a/Old.app/",
		 "/b/New.app/"},
		{"outdated option differs", {"--outdated-app=/x.app", "/a/Old.app", "/b/New.app"}, 1, outdatedMismatch, "<empty>",
		 "<empty>"},
		{"up-to-date option differs", {"--uptodate-app=/x.app", "/a/Old.app", "/b/New.app"}, 1, upToDateMismatch,
		 "<empty>", "<empty>"},
		{"both differ: up-to-date ends it", {"--outdated-app=/x.app", "--uptodate-app=/y.app", "/a.app", "/b.app"}, 1,
		 outdatedMismatch + upToDateMismatch, "<empty>", "<empty>"},
		{"nothing at all", {}, 1, upToDateMismatch + outdatedMismatch, "<empty>", "<empty>"},
		{"only a flag", {"--silent"}, 1, upToDateMismatch + outdatedMismatch, "<empty>", "<empty>"},
		{"only the outdated option", {"--outdated-app=/a.app"}, 1, upToDateMismatch, "<empty>", "<empty>"},
		{"one positional", {"/a.app"}, 1, "not enough arguments from the command line (required <dest> <src>)\n\n",
		 "<empty>", "<empty>"},
		{"three positionals", {"/a.app", "/b.app", "/c.app"}, 1, "two many arguments from the command line\n",
		 "<empty>", "<empty>"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fName);
		const Parsed parsed = Parse(c.fArguments);
		EXPECT_EQ(parsed.fResult, c.fResult);
		EXPECT_EQ(parsed.fErr, c.fErr);
		EXPECT_EQ(Text(parsed.fLine.fOutdatedApp), c.fOutdated);
		EXPECT_EQ(Text(parsed.fLine.fUpToDateApp), c.fUpToDate);
		// Errors go only to stderr; a failed parse prints nothing on stdout.
		EXPECT_TRUE(parsed.fOut.empty());
	}
}

TEST(UpdateCommandLine, StoresEveryOption)
{
	const Parsed parsed =
		Parse({"--pid=4242", "--silent", "--install-path=/elsewhere", "--restart-params=/p/link.QXlink",
			   "--caller-log=yes", "--log-dir=/logs", "--client-info=/c/info.json", "--restart-headless", "/a/Old.app",
			   "/b/New.app"});
	ASSERT_EQ(parsed.fResult, 0u);
	const VUpdateCommandLine& line = parsed.fLine;
	EXPECT_EQ(line.fCallerPid, 4242);
	EXPECT_TRUE(line.fSilent);
	EXPECT_TRUE(line.fCallerLog);
	EXPECT_TRUE(line.fRestartHeadless);
	// "install-path" is accepted and not used.
	EXPECT_EQ(Text(line.fInstallPath), "/a/Old.app/");
	EXPECT_EQ(Text(line.fRestartParams), "/p/link.QXlink");
	// The log folder is stored as a folder path and the client info as a file path, so only the
	// first gets a trailing "/".
	EXPECT_TRUE(line.fLogFolder.IsFolder());
	EXPECT_EQ(Text(line.fLogFolder), "/logs/");
	EXPECT_TRUE(line.fClientInfoFile.IsFile());
	EXPECT_EQ(Text(line.fClientInfoFile), "/c/info.json");
}

TEST(UpdateCommandLine, DefaultsWhenOptionsAreMissingOrEmpty)
{
	// An empty value after "=" leaves the flag false, the same as leaving the option out.
	const Parsed parsed = Parse({"--caller-log=", "/a/Old.app", "/b/New.app"});
	ASSERT_EQ(parsed.fResult, 0u);
	const VUpdateCommandLine& line = parsed.fLine;
	// When --pid is not given, the pid is -1.
	EXPECT_EQ(line.fCallerPid, -1);
	EXPECT_FALSE(line.fSilent);
	EXPECT_FALSE(line.fCallerLog);
	EXPECT_FALSE(line.fRestartHeadless);
	EXPECT_TRUE(line.fRestartParams.IsEmpty());
	EXPECT_FALSE(line.fLogFolder.IsValid());
	EXPECT_FALSE(line.fClientInfoFile.IsValid());
}

TEST(UpdateCommandLine, VersionAndHelpStopWithoutError)
{
	// --version stops with 2 before the single positional could cause the one-positional error; it
	// prints only the version line and fills no path.
	const Parsed version = Parse({"--version", "--pid=3", "/a.app"});
	EXPECT_EQ(version.fResult, 2u);
	EXPECT_EQ(version.fOut, "2.5\n");
	EXPECT_EQ(version.fErr, "");
	EXPECT_TRUE(version.fLine.fOutdatedApp.IsEmpty());

	const Parsed help = Parse({"--help"});
	EXPECT_EQ(help.fResult, 2u);
	EXPECT_NE(help.fOut.find("--restart-headless"), std::string::npos);
	EXPECT_NE(help.fOut.find("Print the version and exits"), std::string::npos);
	// The help listing drops the tabs of the texts.
	EXPECT_EQ(help.fOut.find('\t'), std::string::npos);
}

TEST(UpdateCommandLine, BadValueIsAnError)
{
	// A value that is not a number makes the parse fail with 1, and no path is kept.
	const Parsed parsed = Parse({"--pid=abc", "/a.app", "/b.app"});
	EXPECT_EQ(parsed.fResult, 1u);
	EXPECT_TRUE(parsed.fLine.fOutdatedApp.IsEmpty());
}

// Paths as a user types them: relative texts are taken from the working
// folder, "." and ".." steps included ("..": from where the steps before it
// lead on the disk); full paths stay as they are.
TEST(UpdateCommandLine, RelativePathsAreTakenFromTheWorkingFolder)
{
	TempFolder temp;
	fs::create_directories(temp / "real/work");
	fs::create_directory_symlink("real/work", temp / "link");
	// Expected paths are built from the resolved temp path, so symbolic links in the temp location
	// itself do not break the text comparisons.
	const std::string root = fs::canonical(temp.Path()).string();
	char saved[PATH_MAX] = {};
	ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
	// The working folder is root/real/work, so "../../apps/Old.app" resolves to root/apps/Old.app
	// even though that folder is never created.
	ASSERT_EQ(::chdir((root + "/real/work").c_str()), 0);
	const Parsed parsed = Parse({"--log-dir", "logs", "--client-info", "./info/../client.json", "--restart-params",
								 "p.QXlink", "../../apps/Old.app", root + "/New.app"});
	// Traced from real/work: "../.." reaches root, "link" leads to real/work, and its ".." is
	// real, which gives root/real/Old.app.
	const Parsed upward = Parse({"../../link/../Old.app", "New.app/"});
	// The working folder is restored before any ASSERT, because a failing ASSERT returns from the
	// test and would leave the process inside a folder that TempFolder removes.
	ASSERT_EQ(::chdir(saved), 0);
	ASSERT_EQ(parsed.fResult, 0u) << parsed.fErr;
	const VUpdateCommandLine& line = parsed.fLine;
	EXPECT_EQ(Text(line.fOutdatedApp), root + "/apps/Old.app/");
	// With no install path given, it takes the outdated app's path.
	EXPECT_EQ(Text(line.fInstallPath), root + "/apps/Old.app/");
	EXPECT_EQ(Text(line.fUpToDateApp), root + "/New.app/");
	EXPECT_EQ(Text(line.fLogFolder), root + "/real/work/logs/");
	EXPECT_TRUE(line.fClientInfoFile.IsFile());
	EXPECT_EQ(Text(line.fClientInfoFile), root + "/real/work/client.json");
	EXPECT_EQ(Text(line.fRestartParams), root + "/real/work/p.QXlink");
	ASSERT_EQ(upward.fResult, 0u) << upward.fErr;
	// "link" leads to real/work, whose parent is real.
	EXPECT_EQ(Text(upward.fLine.fOutdatedApp), root + "/real/Old.app/");
	EXPECT_EQ(Text(upward.fLine.fUpToDateApp), root + "/real/work/New.app/");
}

TEST(UpdateCommandLine, FolderPathSpec)
{
	VFilePath path;
	VUpdateCommandLine::FixFolderPathSpec(VString("/x/y"), FPS_POSIX, path);
	EXPECT_TRUE(path.IsFolder());
	EXPECT_EQ(Text(path), "/x/y/");
	// An empty text leaves the path invalid and replaces the earlier "/x/y/".
	VUpdateCommandLine::FixFolderPathSpec(VString(), FPS_POSIX, path);
	EXPECT_FALSE(path.IsValid());
}

} // namespace
