// Updates that succeed: the new bundle at the old one's path with its modes
// and links, the old one in the trash, the new one started again with the
// restart parameters, and the log telling each step.

#include "UpdaterHarness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qirn::e2e {
namespace {

// What every successful update leaves: the new bundle in place, the update
// itself untouched, the old bundle whole in the trash and nothing beside.
void ExpectUpdated(Sandbox& inSandbox, const Tree& inOld, const Tree& inNew)
{
	const Tree installed = Snapshot(inSandbox.Installed());
	EXPECT_EQ(installed, inNew) << DescribeDifference(inNew, installed);
	EXPECT_EQ(Snapshot(inSandbox.Update()), inNew) << "the update itself is copied, not moved";
	ASSERT_EQ(inSandbox.TrashNames(), std::vector<std::string>{"Sample_old0001.app"});
	const Tree trashed = Snapshot(inSandbox.Trashed("Sample_old0001.app"));
	EXPECT_EQ(trashed, inOld) << DescribeDifference(inOld, trashed);
	EXPECT_TRUE(inSandbox.SetAside().empty());
	const std::string log = inSandbox.LogText();
	for (const char* step : {"Updater starting - ", "Proceeding with up-to-date application install...",
							 "Proceeding with up-to-date application restart...", "Restarting installed application (open -a \"",
							 "Updated application restarted, returned 0", "Up-to-date application restarted",
							 "Update successful - "})
		EXPECT_TRUE(HasLogLine(log, "INFO", step)) << step << "\n" << log;
	EXPECT_TRUE(LogMessages(log, "ERROR").empty()) << log;
}

struct RestartCase {
	const char* fName;
	bool fAsOptions;		   // --outdated-app/--uptodate-app rather than positional
	bool fTrailingSlash;	   // "Sample.app/" rather than "Sample.app"
	const char* fParams;	   // --restart-params, or null
	bool fHeadless;			   // --restart-headless
	const char* fExpectedLine; // what the relaunched sample records
	const char* fLoggedTail;   // the end of the logged command line
};

class NormalUpdate : public ::testing::TestWithParam<RestartCase> {};

TEST_P(NormalUpdate, InstallsRelaunchesAndTrashes)
{
	const RestartCase& test = GetParam();
	Sandbox sandbox;
	sandbox.MakeBundles();
	// An "open" in the working folder must never be the one run.
	WriteFile(sandbox.Path("work/open"), "#!/bin/sh\nprintf 'wrong open\\n' >> \"$HOME/starts\"\n", 0755);
	const Tree oldTree = Snapshot(sandbox.Installed());
	const Tree newTree = Snapshot(sandbox.Update());

	const std::string slash = test.fTrailingSlash ? "/" : "";
	std::vector<std::string> arguments{"--log-dir", sandbox.Logs()};
	if (test.fParams != nullptr)
		arguments.insert(arguments.end(), {"--restart-params", test.fParams});
	if (test.fHeadless)
		arguments.push_back("--restart-headless");
	if (test.fAsOptions)
		arguments.insert(arguments.end(), {"--outdated-app", sandbox.Installed() + slash, "--uptodate-app", sandbox.Update() + slash});
	else
		arguments.insert(arguments.end(), {sandbox.Installed() + slash, sandbox.Update() + slash});

	const RunResult result = RunUpdater({UpdaterExecutable(), arguments, sandbox.Environment(), sandbox.Path("work"), {}});
	EXPECT_EQ(result.fExitCode, 0) << result.fErrors;
	EXPECT_EQ(result.fOutput, "");
	EXPECT_EQ(result.fErrors, "");
	ExpectUpdated(sandbox, oldTree, newTree);
	EXPECT_EQ(sandbox.Starts(1, kRelaunchWaitMs), std::vector<std::string>{test.fExpectedLine});
	const std::string log = sandbox.LogText();
	EXPECT_TRUE(HasLogLine(log, "INFO", "Skipping process wait (negative pid)")) << log;
	EXPECT_TRUE(HasLogLine(log, "INFO", "Restarting installed application (open -a \"" + sandbox.Installed())) << log;
	EXPECT_TRUE(HasLogLine(log, "INFO", std::string(test.fLoggedTail) + ")...")) << log;
}

INSTANTIATE_TEST_SUITE_P(
	PathFormsAndRestartParameters, NormalUpdate,
	::testing::Values(
		RestartCase{"Positional", false, false, nullptr, false, "version=2.0", "\""},
		RestartCase{"PositionalWithSlash", false, true, nullptr, false, "version=2.0", "\""},
		RestartCase{"Options", true, false, nullptr, false, "version=2.0", "\""},
		RestartCase{"OptionsWithSlash", true, true, nullptr, false, "version=2.0", "\""},
		RestartCase{"Params", false, false, "/srv/db/Link.QXlink", false, "version=2.0 [/srv/db/Link.QXlink]",
					"--args \"/srv/db/Link.QXlink\""},
		RestartCase{"ParamsHeadless", false, false, "/srv/db/Link.QXlink", true,
					"version=2.0 [/srv/db/Link.QXlink] [--headless]", "--args \"/srv/db/Link.QXlink\" --headless"},
		RestartCase{"HeadlessOnly", false, false, nullptr, true, "version=2.0 [--headless]", "--args --headless"},
		// Passed whole to the relaunched application, quotes and all.
		RestartCase{"ParamsWithQuoteAndSpace", false, false, "/srv/my \"db\"\\x.QXlink", false,
					"version=2.0 [/srv/my \"db\"\\x.QXlink]", "--args \"/srv/my \"db\"\\x.QXlink\""}),
	[](const ::testing::TestParamInfo<RestartCase>& inInfo) { return std::string(inInfo.param.fName); });

// A caller as an application runs it: the progress line, then the end of
// the caller's pipe while the updater waits for it; it quits and is left
// unreaped (a zombie counts as gone).
TEST(UpdateWithCaller, WaitsForTheCallerThenUpdates)
{
	Sandbox sandbox;
	sandbox.MakeBundles();
	const Tree oldTree = Snapshot(sandbox.Installed());
	const Tree newTree = Snapshot(sandbox.Update());
	Caller caller;
	const std::string pid = std::to_string(caller.Pid());
	UpdaterRun run;
	ASSERT_TRUE(run.Start({UpdaterExecutable(),
						   UsualArguments(sandbox, {"--pid", pid, "--caller-log", "yes"}),
						   sandbox.Environment(), sandbox.Root(), {}}));
	EXPECT_EQ(run.ReadOutputLine(20000), "waitquit,-1");
	EXPECT_TRUE(run.OutputEnds(20000)) << "the caller's pipe stays open";
	EXPECT_FALSE(run.Exited());
	EXPECT_EQ(Snapshot(sandbox.Installed()), oldTree) << "nothing moves while the caller runs";
	caller.Quit();
	ASSERT_TRUE(run.Wait(30000));
	caller.Reap();
	EXPECT_EQ(run.ExitCode(), 0) << run.Errors();
	EXPECT_EQ(run.Output(), "waitquit,-1\n");
	EXPECT_EQ(run.Errors(), "");
	ExpectUpdated(sandbox, oldTree, newTree);
	EXPECT_EQ(sandbox.Starts(1, kRelaunchWaitMs), std::vector<std::string>{"version=2.0"});
	const std::string log = sandbox.LogText();
	EXPECT_TRUE(HasLogLine(log, "INFO", "Waiting for external process to quit")) << log;
	EXPECT_TRUE(HasLogLine(log, "INFO", "Waiting for process " + pid + " to quit")) << log;
	EXPECT_TRUE(HasLogLine(log, "INFO", "Process " + pid + " has quit. Proceeding.")) << log;
}

// A file system that cannot exchange two entries: the old bundle is renamed
// aside under the next free name and the staged one renamed to the path;
// the end is the same, the old bundle in the trash under its own name.
TEST(UpdateWithoutExchange, RenamesTwiceAndEndsTheSame)
{
	if (FaultsExecutable().empty())
		GTEST_SKIP() << "no test build of the updater";
	Sandbox sandbox;
	sandbox.MakeBundles();
	const Tree oldTree = Snapshot(sandbox.Installed());
	const Tree newTree = Snapshot(sandbox.Update());
	const RunResult result = RunUpdater({FaultsExecutable(), UsualArguments(sandbox),
										 sandbox.Environment({"QX_UPDATER_NO_EXCHANGE=1"}), sandbox.Root(), {}});
	EXPECT_EQ(result.fExitCode, 0) << result.fErrors << sandbox.LogText();
	const Tree installed = Snapshot(sandbox.Installed());
	EXPECT_EQ(installed, newTree) << DescribeDifference(newTree, installed);
	ASSERT_EQ(sandbox.TrashNames(), std::vector<std::string>{"Sample_old0001.app"});
	EXPECT_EQ(Snapshot(sandbox.Trashed("Sample_old0001.app")), oldTree);
	EXPECT_EQ(ListNames(sandbox.Path("apps")), std::vector<std::string>{"Sample.app"});
	EXPECT_TRUE(LogMessages(sandbox.LogText(), "ERROR").empty()) << sandbox.LogText();
	EXPECT_EQ(sandbox.Starts(1, kRelaunchWaitMs), std::vector<std::string>{"version=2.0"});
}

// A caller that never quits: the updater keeps waiting (a quit signal only
// marks it dying, the wait goes on) and moves nothing; the full wait is
// the next test's.
TEST(UpdateWithCaller, KeepsWaitingForACallerThatStays)
{
	Sandbox sandbox;
	sandbox.MakeBundles();
	const Tree oldTree = Snapshot(sandbox.Installed());
	const Tree newTree = Snapshot(sandbox.Update());
	Caller caller;
	const std::string pid = std::to_string(caller.Pid());
	UpdaterRun run;
	ASSERT_TRUE(run.Start({UpdaterExecutable(), UsualArguments(sandbox, {"--pid", pid}),
						   sandbox.Environment(), sandbox.Root(), {}}));
	EXPECT_FALSE(run.Wait(2500));
	run.Kill(SIGTERM);
	EXPECT_FALSE(run.Wait(2500)) << "a quit signal ended the wait";
	EXPECT_EQ(Snapshot(sandbox.Installed()), oldTree);
	EXPECT_TRUE(sandbox.SetAside().empty());
	const std::string log = sandbox.LogText();
	EXPECT_TRUE(HasLogLine(log, "INFO", "Waiting for process " + pid + " to quit")) << log;
	EXPECT_FALSE(HasLogLine(log, "INFO", "Proceeding with up-to-date application install...")) << log;
	// Once it quits, the run goes on to its end.
	caller.Quit();
	caller.Reap();
	ASSERT_TRUE(run.Wait(30000));
	EXPECT_EQ(run.ExitCode(), 0) << run.Errors();
	EXPECT_EQ(Snapshot(sandbox.Installed()), newTree);
	EXPECT_TRUE(HasLogLine(sandbox.LogText(), "INFO", "Process " + pid + " has quit. Proceeding."));
	sandbox.Starts(1, kRelaunchWaitMs);
}

// The updater waits a minute; the test build is given a shorter wait, so
// that the give-up itself is what this test sees (the minute's start is the
// previous test's).
TEST(UpdateWithCaller, GivesUpAfterTheMaximumWait)
{
	if (FaultsExecutable().empty())
		GTEST_SKIP() << "no test build of the updater";
	Sandbox sandbox;
	sandbox.MakeBundles();
	const Tree oldTree = Snapshot(sandbox.Installed());
	Caller caller;
	const std::string pid = std::to_string(caller.Pid());
	const long long start = NowMs();
	const RunResult result = RunUpdater({FaultsExecutable(), UsualArguments(sandbox, {"--pid", pid}),
										 sandbox.Environment({"QX_UPDATER_WAITS=1500"}), sandbox.Root(), {}},
										120000);
	// The wait is never cut short of what it was given.
	EXPECT_GE(NowMs() - start, 1500);
	EXPECT_EQ(result.fExitCode, 2);
	EXPECT_EQ(Snapshot(sandbox.Installed()), oldTree);
	const std::string log = sandbox.LogText();
	EXPECT_TRUE(HasLogLine(log, "ERROR", "Process " + pid +
											 " still exists after maximum wait time. Giving up."))
		<< log;
	EXPECT_TRUE(HasLogLine(log, "ERROR", "External process wait failed")) << log;
	EXPECT_TRUE(HasLogLine(log, "INFO", "Update failed - ")) << log;
	EXPECT_NE(result.fErrors, "");
}

// A customised client: the link file written into the installed bundle,
// the executable made runnable, then the usual update.
TEST(ClientCustomisation, WritesTheLinkFileAndMakesTheExecutableRunnable)
{
	Sandbox sandbox;
	sandbox.MakeBundles({"1.0"}, {"2.0", false});
	WriteFile(sandbox.Path("client.json"),
			  "{\"ServerPlatform\":\"Linux\",\"BuildIPAdress\":\"10.0.0.7\",\"BuildIPPort\":\"19812\","
			  "\"PublishName\":\"Books\",\"BuildCacheFolderNameClient\":\"BooksCache\"}");
	const RunResult result = RunUpdater({UpdaterExecutable(),
										 UsualArguments(sandbox, {"--client-info", sandbox.Path("client.json")}),
										 sandbox.Environment(), sandbox.Root(), {}});
	EXPECT_EQ(result.fExitCode, 0) << result.fErrors;
	struct stat info {};
	ASSERT_EQ(::stat((sandbox.Installed() + "/Contents/MacOS/Sample").c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 0111, 0111u);
	const std::string link = ReadFile(sandbox.Installed() + "/Contents/Database/RoruzazUdivad.QXlink");
	EXPECT_NE(link.find("<database_shortcut"), std::string::npos) << link;
	for (const char* attribute : {"is_remote=\"true\"", "server_database_name=\"Books\"", "server_path=\"10.0.0.7:19812\"",
								  "cache_folder_name=\"BooksCache\"", "remote_shared_resources=\"false\""})
		EXPECT_NE(link.find(attribute), std::string::npos) << attribute << "\n" << link;
	// The link file is written into the update, which is then copied.
	EXPECT_TRUE(Exists(sandbox.Update() + "/Contents/Database/RoruzazUdivad.QXlink"));
	EXPECT_EQ(sandbox.Starts(1, kRelaunchWaitMs), std::vector<std::string>{"version=2.0"});
}

TEST(ClientCustomisation, RefusesAFileWithoutServerPlatform)
{
	Sandbox sandbox;
	sandbox.MakeBundles();
	const Tree oldTree = Snapshot(sandbox.Installed());
	WriteFile(sandbox.Path("client.json"), "[\"ServerPlatform\", \"Linux\"]");
	const RunResult result = RunUpdater({UpdaterExecutable(),
										 UsualArguments(sandbox, {"--client-info", sandbox.Path("client.json"), "--caller-log", "1"}),
										 sandbox.Environment(), sandbox.Root(), {}});
	EXPECT_EQ(result.fExitCode, 2);
	EXPECT_EQ(result.fOutput, "") << "no progress line: the update ends before the wait";
	EXPECT_NE(result.fErrors, "");
	EXPECT_EQ(Snapshot(sandbox.Installed()), oldTree);
	EXPECT_FALSE(Exists(sandbox.Update() + "/Contents/Database"));
	const std::string log = sandbox.LogText();
	EXPECT_FALSE(HasLogLine(log, "INFO", "Waiting for external process to quit")) << log;
	EXPECT_TRUE(HasLogLine(log, "INFO", "Update failed - ")) << log;
}

// A customisation file that is a FIFO nobody writes to is refused at once,
// rather than read for ever; nothing is touched.
TEST(ClientCustomisation, RefusesAFileThatIsNoRegularFileWithoutBlocking)
{
	Sandbox sandbox;
	sandbox.MakeBundles();
	const Tree oldTree = Snapshot(sandbox.Installed());
	ASSERT_EQ(::mkfifo(sandbox.Path("client.json").c_str(), 0600), 0);
	const RunResult result = RunUpdater({UpdaterExecutable(), UsualArguments(sandbox, {"--client-info", sandbox.Path("client.json")}),
										 sandbox.Environment(), sandbox.Root(), {}},
										20000);
	EXPECT_EQ(result.fSignal, 0) << "the updater had to be killed";
	EXPECT_EQ(result.fExitCode, 2);
	EXPECT_EQ(Snapshot(sandbox.Installed()), oldTree);
	const std::string log = sandbox.LogText();
	EXPECT_TRUE(HasLogLine(log, "ERROR", "The client customization file is not valid.")) << log;
	EXPECT_TRUE(HasLogLine(log, "ERROR", "client.json' cannot be opened.")) << log;
}

// The trash cannot be made: the old bundle is deleted instead, silently.
TEST(UnusableTrash, DeletesTheOldBundleAndSucceeds)
{
	Sandbox sandbox;
	sandbox.MakeBundles();
	const Tree newTree = Snapshot(sandbox.Update());
	WriteFile(sandbox.Path("not-a-folder"), "");
	const RunResult result = RunUpdater({UpdaterExecutable(), UsualArguments(sandbox),
										 sandbox.Environment({"XDG_DATA_HOME=" + sandbox.Path("not-a-folder/share")}),
										 sandbox.Root(), {}});
	EXPECT_EQ(result.fExitCode, 0) << result.fErrors;
	EXPECT_EQ(result.fErrors, "");
	EXPECT_EQ(Snapshot(sandbox.Installed()), newTree);
	EXPECT_TRUE(sandbox.SetAside().empty()) << "the old bundle is deleted when it cannot be trashed";
	EXPECT_TRUE(LogMessages(sandbox.LogText(), "ERROR").empty()) << sandbox.LogText();
	sandbox.Starts(1, kRelaunchWaitMs);
}

// The launcher ran open, and open could not start the new bundle (its
// executable cannot run): only a launcher failure fails the run, so the
// update stands and the old bundle goes to the trash.
TEST(Relaunch, AnOpenThatFailsIsNoFailure)
{
	Sandbox sandbox;
	sandbox.MakeBundles({"1.0"}, {"2.0", false});
	const Tree oldTree = Snapshot(sandbox.Installed());
	const Tree newTree = Snapshot(sandbox.Update());
	const RunResult result = RunUpdater({UpdaterExecutable(), UsualArguments(sandbox), sandbox.Environment(), sandbox.Root(), {}});
	EXPECT_EQ(result.fExitCode, 0) << result.fErrors;
	EXPECT_EQ(result.fErrors, "");
	EXPECT_EQ(Snapshot(sandbox.Installed()), newTree);
	ASSERT_EQ(sandbox.TrashNames(), std::vector<std::string>{"Sample_old0001.app"});
	EXPECT_EQ(Snapshot(sandbox.Trashed("Sample_old0001.app")), oldTree);
	const std::string log = sandbox.LogText();
	EXPECT_TRUE(LogMessages(log, "ERROR").empty()) << log;
	EXPECT_TRUE(HasLogLine(log, "INFO", "Update successful - ")) << log;
	EXPECT_TRUE(HasLogLine(log, "INFO", "Updated application restarted, returned 1")) << log;
	EXPECT_TRUE(sandbox.Starts().empty());
}

// An installed bundle that is a link to a folder elsewhere: the link moves
// aside as a link, the update takes its place as a folder, and the link
// goes to the trash, or is deleted when the trash cannot be used; the folder
// it leads to is never touched.
TEST(LinkedBundle, TheLinkIsReplacedAndWhatItLeadsToIsKept)
{
	for (const bool trashUsable : {true, false}) {
		SCOPED_TRACE(trashUsable ? "trash" : "no trash");
		Sandbox sandbox;
		sandbox.MakeBundles();
		MakeFolder(sandbox.Path("real"));
		std::filesystem::rename(sandbox.Installed(), sandbox.Path("real/Sample.app"));
		std::filesystem::create_directory_symlink("../real/Sample.app", sandbox.Installed());
		const Tree realTree = Snapshot(sandbox.Path("real/Sample.app"));
		const Tree newTree = Snapshot(sandbox.Update());
		std::vector<std::string> extra;
		if (!trashUsable) {
			WriteFile(sandbox.Path("not-a-folder"), "");
			extra.push_back("XDG_DATA_HOME=" + sandbox.Path("not-a-folder/share"));
		}
		const RunResult result =
			RunUpdater({UpdaterExecutable(), UsualArguments(sandbox), sandbox.Environment(extra), sandbox.Root(), {}});
		EXPECT_EQ(result.fExitCode, 0) << result.fErrors << sandbox.LogText();
		EXPECT_FALSE(std::filesystem::is_symlink(sandbox.Installed()));
		EXPECT_EQ(Snapshot(sandbox.Installed()), newTree);
		EXPECT_EQ(Snapshot(sandbox.Path("real/Sample.app")), realTree) << "the folder the link led to was changed";
		EXPECT_TRUE(sandbox.SetAside().empty());
		if (trashUsable) {
			ASSERT_EQ(sandbox.TrashNames(), std::vector<std::string>{"Sample_old0001.app"});
			EXPECT_TRUE(std::filesystem::is_symlink(sandbox.Trashed("Sample_old0001.app")));
		}
		EXPECT_EQ(sandbox.Starts(1, kRelaunchWaitMs), std::vector<std::string>{"version=2.0"});
	}
}

} // namespace
} // namespace qirn::e2e

namespace qirn::e2e {
namespace {

// An updater shipped inside the bundle it replaces, where the new version
// has none: the relaunch runs the open beside the running executable,
// which moved with the old bundle.
TEST(Relaunch, AnUpdaterInsideTheReplacedBundleFindsItsOpen)
{
	Sandbox sandbox;
	sandbox.MakeBundles();
	const std::string inside = sandbox.Installed() + "/Contents/Helpers/Updater.app";
	MakeFolder(sandbox.Installed() + "/Contents/Helpers");
	std::filesystem::copy(std::filesystem::path(UpdaterExecutable()).parent_path().parent_path().parent_path(), inside,
						  std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
	const Tree oldTree = Snapshot(sandbox.Installed());
	const Tree newTree = Snapshot(sandbox.Update());
	const RunResult result =
		RunUpdater({inside + "/Contents/MacOS/Updater", UsualArguments(sandbox), sandbox.Environment(), sandbox.Root(), {}});
	EXPECT_EQ(result.fExitCode, 0) << result.fErrors << sandbox.LogText();
	EXPECT_EQ(Snapshot(sandbox.Installed()), newTree);
	ASSERT_EQ(sandbox.TrashNames(), std::vector<std::string>{"Sample_old0001.app"});
	EXPECT_EQ(Snapshot(sandbox.Trashed("Sample_old0001.app")), oldTree);
	EXPECT_TRUE(HasLogLine(sandbox.LogText(), "INFO", "Updated application restarted, returned 0")) << sandbox.LogText();
	EXPECT_EQ(sandbox.Starts(1, kRelaunchWaitMs), std::vector<std::string>{"version=2.0"});
}

// A run as root (an installer's, say) of a bundle that is a user's: the
// installed bundle is the user's too, every entry of it, so that the user's
// own next update can replace it.
TEST(RunAsRoot, TheInstalledBundleHasTheOldBundlesOwner)
{
	uid_t user = 0;
	gid_t group = 0;
	if (!FindNobody(user, group))
		GTEST_SKIP() << "needs root and the user nobody";
	Sandbox sandbox;
	sandbox.MakeBundles();
	for (const auto& [path, entry] : Snapshot(sandbox.Installed()))
		ChangeOwner(path.empty() ? sandbox.Installed() : sandbox.Installed() + "/" + path, user, group);
	// A set-user-id file keeps its bit through the change of owner.
	ASSERT_EQ(::chmod((sandbox.Update() + "/Contents/Frameworks/libsample.so.1").c_str(), 04755), 0);
	const Tree newTree = Snapshot(sandbox.Update());
	const RunResult result = RunUpdater({UpdaterExecutable(), UsualArguments(sandbox), sandbox.Environment(), sandbox.Root(), {}});
	EXPECT_EQ(result.fExitCode, 0) << result.fErrors << sandbox.LogText();
	EXPECT_EQ(Snapshot(sandbox.Installed()), newTree);
	for (const auto& [path, entry] : newTree) {
		struct stat info {};
		const std::string full = path.empty() ? sandbox.Installed() : sandbox.Installed() + "/" + path;
		ASSERT_EQ(::lstat(full.c_str(), &info), 0) << full;
		EXPECT_EQ(info.st_uid, user) << full;
		EXPECT_EQ(info.st_gid, group) << full;
	}
	sandbox.Starts(1, kRelaunchWaitMs);
}

// Paths as a user types them: every path of the command line relative to
// the working folder, ".." steps included. The relaunched application is
// given the restart parameters' full path (it starts in "/").
TEST(RelativePaths, AreTakenFromTheWorkingFolder)
{
	Sandbox sandbox;
	sandbox.MakeBundles({"1.0"}, {"2.0", false});
	MakeFolder(sandbox.Path("work"));
	const Tree oldTree = Snapshot(sandbox.Installed());
	WriteFile(sandbox.Path("client.json"), "{\"ServerPlatform\":\"Linux\",\"BuildIPAdress\":\"10.0.0.7\"}");
	const std::string root = std::filesystem::canonical(sandbox.Root()).string();
	const RunResult result = RunUpdater(
		{UpdaterExecutable(),
		 {"--log-dir", "../logs", "--client-info", "./../client.json", "--restart-params", "../db/Link.QXlink",
		  "../apps/Sample.app", "../updates/./Sample.app"},
		 sandbox.Environment(),
		 sandbox.Path("work"),
		 {}});
	EXPECT_EQ(result.fExitCode, 0) << result.fErrors << sandbox.LogText();
	const Tree newTree = Snapshot(sandbox.Update());
	EXPECT_TRUE(Exists(sandbox.Update() + "/Contents/Database/RoruzazUdivad.QXlink"));
	ExpectUpdated(sandbox, oldTree, newTree);
	EXPECT_EQ(sandbox.Starts(1, kRelaunchWaitMs),
			  std::vector<std::string>{"version=2.0 [" + root + "/db/Link.QXlink]"});
}

} // namespace
} // namespace qirn::e2e

namespace qirn::e2e {
namespace {

// A run as root gives the staged bundle to the user whose bundle it
// replaces, in a folder of that user's: the user's processes may swap a
// staged sub-folder for a link to root's files while it does, and root's
// files stay root's.
TEST(RunAsRoot, TheOwnerChangeCannotBeLedOutOfTheStaging)
{
	uid_t user = 0;
	gid_t group = 0;
	if (!FindNobody(user, group))
		GTEST_SKIP() << "needs root and the user nobody";
	Sandbox sandbox;
	sandbox.MakeBundles({"1.0"}, {"2.0", true, 400, 64});
	for (const auto& [path, entry] : Snapshot(sandbox.Installed()))
		ChangeOwner(path.empty() ? sandbox.Installed() : sandbox.Installed() + "/" + path, user, group);
	ChangeOwner(sandbox.Path("apps"), user, group);
	MakeFolder(sandbox.Path("root"));
	// Named as the payload's files are: a walk led there by path finds them.
	for (int i = 0; i < 400; ++i)
		WriteFile(sandbox.Path("root/item" + std::to_string(i) + ".dat"), "root's\n");
	// As the user's process would: any staging beside the bundle, each
	// payload folder in turn swapped for a link to root's folder, then put
	// back on the next pass. A process of its own, forked before the runs:
	// the runs are forked from a process without threads.
	const pid_t swapper = ::fork();
	ASSERT_GE(swapper, 0);
	if (swapper == 0) {
		for (;;) {
			for (const std::string& name : ListNames(sandbox.Path("apps"))) {
				if (name.rfind("Sample_", 0) != 0)
					continue;
				for (int d = 0; d < 10; ++d) {
					const std::string sub = sandbox.Path("apps/" + name + "/Contents/Payload/" + std::to_string(d));
					if (::rename(sub.c_str(), (sub + ".away").c_str()) == 0)
						::symlink(sandbox.Path("root").c_str(), sub.c_str());
					else if (::unlink(sub.c_str()) == 0)
						::rename((sub + ".away").c_str(), sub.c_str());
				}
			}
		}
	}
	for (int round = 0; round < 6; ++round) {
		const RunResult result =
			RunUpdater({UpdaterExecutable(), UsualArguments(sandbox), sandbox.Environment(), sandbox.Root(), {}});
		if (result.fExitCode == 0)
			sandbox.Starts(1, kRelaunchWaitMs);
	}
	::kill(swapper, SIGKILL);
	::waitpid(swapper, nullptr, 0);
	EXPECT_EQ(ListNames(sandbox.Path("root")).size(), 400u) << "files were made in root's folder";
	for (const std::string& name : ListNames(sandbox.Path("root"))) {
		struct stat info {};
		ASSERT_EQ(::lstat(sandbox.Path("root/" + name).c_str(), &info), 0);
		EXPECT_EQ(info.st_uid, 0u) << name << " was given away";
		EXPECT_EQ(ReadFile(sandbox.Path("root/" + name)), "root's\n") << name << " was written";
	}
}

// A run as root stages the new bundle in a folder of the user's, where the
// user's process may take the staging's name for a link to root's folder
// the instant it appears. The staging is filled through the folder the run
// made, wherever its name now leads, and only what still is that folder is
// put at the path: nothing is written in root's folder, the path never
// becomes the link, and a run whose staging was taken fails with the old
// bundle in place.
TEST(RunAsRoot, AStagingNameTakenForALinkLeadsNowhere)
{
	uid_t user = 0;
	gid_t group = 0;
	if (!FindNobody(user, group))
		GTEST_SKIP() << "needs root and the user nobody";
	Sandbox sandbox;
	sandbox.MakeBundles({"1.0"}, {"2.0", true, 200, 64});
	for (const auto& [path, entry] : Snapshot(sandbox.Installed()))
		ChangeOwner(path.empty() ? sandbox.Installed() : sandbox.Installed() + "/" + path, user, group);
	ChangeOwner(sandbox.Path("apps"), user, group);
	MakeFolder(sandbox.Path("root"), 0700);
	WriteFile(sandbox.Path("root/secret"), "root's\n", 0600);
	const Tree rootTree = Snapshot(sandbox.Path("root"));
	const Tree newTree = Snapshot(sandbox.Update());
	// As the user's process would: each staging, the moment its name is
	// made, moved aside and its name made a link to root's folder.
	int ready[2] = {-1, -1};
	ASSERT_EQ(::pipe(ready), 0);
	const pid_t swapper = ::fork();
	ASSERT_GE(swapper, 0);
	if (swapper == 0) {
		const int watch = ::inotify_init();
		if (watch < 0 || ::inotify_add_watch(watch, sandbox.Path("apps").c_str(), IN_CREATE) < 0)
			::_exit(1);
		(void)::write(ready[1], "x", 1);
		alignas(inotify_event) char buffer[4096];
		for (int moved = 0;;) {
			const ssize_t count = ::read(watch, buffer, sizeof buffer);
			for (ssize_t at = 0; at < count;) {
				const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
				at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
				const std::string name = event->len > 0 ? event->name : "";
				if (name.rfind("Sample_new", 0) != 0)
					continue;
				const std::string staged = sandbox.Path("apps/" + name);
				const std::string away = sandbox.Path("apps/away" + std::to_string(++moved));
				if (::rename(staged.c_str(), away.c_str()) == 0)
					::symlink(sandbox.Path("root").c_str(), staged.c_str());
			}
		}
	}
	::close(ready[1]);
	char byte = 0;
	ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the swapper did not start";
	::close(ready[0]);
	int failed = 0;
	// The last rounds with the two renames of a file system that cannot
	// exchange, when the test build is there.
	const int rounds = FaultsExecutable().empty() ? 4 : 6;
	for (int round = 0; round < rounds; ++round) {
		const bool renames = round >= 4;
		SCOPED_TRACE("round " + std::to_string(round) + (renames ? " with two renames" : ""));
		const Tree before = Snapshot(sandbox.Installed());
		const RunResult result =
			renames ? RunUpdater({FaultsExecutable(), UsualArguments(sandbox),
								  sandbox.Environment({"QX_UPDATER_NO_EXCHANGE=1"}), sandbox.Root(), {}})
					: RunUpdater({UpdaterExecutable(), UsualArguments(sandbox), sandbox.Environment(), sandbox.Root(), {}});
		struct stat info {};
		ASSERT_EQ(::lstat(sandbox.Installed().c_str(), &info), 0);
		EXPECT_TRUE(S_ISDIR(info.st_mode)) << "the application's path is no folder";
		const Tree atPath = Snapshot(sandbox.Installed());
		if (result.fExitCode == 0) {
			EXPECT_EQ(atPath, newTree) << DescribeDifference(newTree, atPath);
			sandbox.Starts(1, kRelaunchWaitMs);
		} else {
			++failed;
			EXPECT_EQ(result.fExitCode, 2) << result.fErrors;
			EXPECT_EQ(atPath, before) << "a failed run changed the application";
		}
		EXPECT_EQ(Snapshot(sandbox.Path("root")), rootTree) << "written in root's folder";
		for (const std::string& name : ListNames(sandbox.Logs()))
			std::filesystem::remove(sandbox.Logs() + "/" + name);
	}
	::kill(swapper, SIGKILL);
	::waitpid(swapper, nullptr, 0);
	// The swapper is quick enough for some runs at least.
	EXPECT_GT(failed, 0);
	EXPECT_EQ(Snapshot(sandbox.Path("root")), rootTree) << "written in root's folder";
}

} // namespace
} // namespace qirn::e2e
