// The updater killed at every step of the swap, the roll-back and the
// disposal, and at random instants of a large copy (the test build's fault
// points, chosen by QX_UPDATER_FAULT). After each kill the bundle's path
// holds the whole old bundle or the whole new one, never a copy under way,
// and the old one is whole somewhere; a second run then installs the new
// bundle, and nothing of the old one is lost.

#include "UpdaterHarness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <sys/resource.h>
#include <time.h>

namespace qirn::e2e {
namespace {

// Whether an old copy survives whole, beside the path or in the trash.
// Killed right after the exchange, the old bundle is still under the
// staging's name, which the next run gives it a name of its own from.
bool OldBundleKept(const Sandbox& inSandbox, const Tree& inOld)
{
	for (const std::string& name : ListNames(inSandbox.Path("apps")))
		if (name.rfind("Sample_", 0) == 0 && Snapshot(inSandbox.Path("apps/" + name)) == inOld)
			return true;
	for (const std::string& name : inSandbox.TrashNames())
		if (Snapshot(inSandbox.Trashed(name)) == inOld)
			return true;
	return false;
}

// The state right after the kill: one bundle or the other, whole, at the
// path; the old one whole there, beside it or in the trash (unless its
// forced deletion was under way).
void ExpectInvariant(const Sandbox& inSandbox, const Tree& inOld, const Tree& inNew, const std::string& inWhen,
					 bool inOldMayBeGone = false)
{
	SCOPED_TRACE(inWhen);
	const Tree atPath = Snapshot(inSandbox.Installed());
	ASSERT_FALSE(atPath.empty()) << "the bundle's path is empty";
	EXPECT_EQ(Snapshot(inSandbox.Update()), inNew) << "the update was changed";
	ASSERT_TRUE(atPath == inOld || atPath == inNew) << "the path holds an unfinished bundle:\n"
													<< DescribeDifference(inNew, atPath);
	if (atPath == inNew && !inOldMayBeGone) {
		EXPECT_TRUE(OldBundleKept(inSandbox, inOld)) << "the old bundle is not whole beside the path or in the trash";
	}
}

// The second run, unkilled, with the same arguments.
void ExpectRecovery(Sandbox& ioSandbox, const std::vector<std::string>& inArguments, const Tree& inOld, const Tree& inNew,
					const std::string& inWhen, bool inOldMayBeGone = false)
{
	SCOPED_TRACE(inWhen);
	const RunResult result = RunUpdater({UpdaterExecutable(), inArguments, ioSandbox.Environment(), ioSandbox.Root(), {}});
	EXPECT_EQ(result.fExitCode, 0) << result.fErrors << ioSandbox.LogText();
	const Tree atPath = Snapshot(ioSandbox.Installed());
	EXPECT_EQ(atPath, inNew) << DescribeDifference(inNew, atPath);
	if (!inOldMayBeGone) {
		EXPECT_TRUE(OldBundleKept(ioSandbox, inOld)) << "the old bundle was lost";
	}
	ioSandbox.Starts(1, kRelaunchWaitMs);
}

struct FaultCase {
	const char* fName;
	const char* fPoint;
	// 0: a plain update; 1: a copy that fails (roll-back); 2: no trash (forced deletion)
	int fSetting;
};

class KilledAtFaultPoint : public ::testing::TestWithParam<FaultCase> {};

TEST_P(KilledAtFaultPoint, LeavesARecoverableState)
{
	if (FaultsExecutable().empty())
		GTEST_SKIP() << "no test build of the updater";
	const FaultCase& test = GetParam();
	if (test.fSetting == 1 && ::geteuid() != 0)
		GTEST_SKIP() << "the file-size limit must not stop the test's own files";
	Sandbox sandbox;
	// The big files only make the copy fail under the limit.
	sandbox.MakeBundles({"1.0"}, test.fSetting == 1 ? SampleBundle{"2.0", true, 4, 200 * 1024} : SampleBundle{"2.0", true, 6, 100});
	const Tree oldTree = Snapshot(sandbox.Installed());
	const Tree newTree = Snapshot(sandbox.Update());
	std::vector<std::string> environment{"QX_UPDATER_FAULT=" + std::string(test.fPoint)};
	if (test.fSetting == 2) {
		WriteFile(sandbox.Path("not-a-folder"), "");
		environment.push_back("XDG_DATA_HOME=" + sandbox.Path("not-a-folder/share"));
	}
	std::function<bool()> setUp;
	if (test.fSetting == 1)
		setUp = [] {
			::signal(SIGXFSZ, SIG_IGN);
			const rlimit limit{128 * 1024, 128 * 1024};
			return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
		};
	const std::vector<std::string> arguments = UsualArguments(sandbox);
	const RunResult killed = RunUpdater({FaultsExecutable(), arguments, sandbox.Environment(environment), sandbox.Root(), setUp});
	EXPECT_EQ(killed.fSignal, SIGKILL) << "the fault point was not reached; exit code " << killed.fExitCode << "\n"
									   << killed.fErrors << sandbox.LogText();
	// A forced deletion under way is the old bundle's deliberate end.
	ExpectInvariant(sandbox, oldTree, newTree, test.fPoint, test.fSetting == 2);
	ExpectRecovery(sandbox, arguments, oldTree, newTree, test.fPoint, test.fSetting == 2);
}

INSTANTIATE_TEST_SUITE_P(
	Points, KilledAtFaultPoint,
	::testing::Values(FaultCase{"BeforeStage", "before-stage", 0}, FaultCase{"AfterCopy", "after-copy", 0},
					  FaultCase{"BeforeExchange", "before-exchange", 0}, FaultCase{"AfterExchange", "after-exchange", 0},
					  FaultCase{"BeforeRelaunch", "before-relaunch", 0}, FaultCase{"BeforeDispose", "before-dispose", 0},
					  FaultCase{"BeforeRollBack", "before-rollback", 1}, FaultCase{"MidRollBack", "rollback-mid", 1},
					  FaultCase{"AfterRollBack", "after-rollback", 1}, FaultCase{"MidDispose", "mid-dispose", 2}),
	[](const ::testing::TestParamInfo<FaultCase>& inInfo) { return std::string(inInfo.param.fName); });

// Every file of the copy (each file and link of the sample): a kill after
// each one in turn.
TEST(KilledAfterEachCopiedFile, LeavesARecoverableState)
{
	if (FaultsExecutable().empty())
		GTEST_SKIP() << "no test build of the updater";
	Sandbox probe;
	MakeSampleBundle(probe.Update(), {"2.0"});
	int files = 0;
	for (const auto& [path, entry] : Snapshot(probe.Update()))
		files += entry.fKind != 'd' ? 1 : 0;
	for (int k = 1; k <= files; ++k) {
		Sandbox sandbox;
		sandbox.MakeBundles();
		const Tree oldTree = Snapshot(sandbox.Installed());
		const Tree newTree = Snapshot(sandbox.Update());
		const std::string point = "copied-file:" + std::to_string(k);
		const std::vector<std::string> arguments = UsualArguments(sandbox);
		const RunResult killed =
			RunUpdater({FaultsExecutable(), arguments, sandbox.Environment({"QX_UPDATER_FAULT=" + point}), sandbox.Root(), {}});
		EXPECT_EQ(killed.fSignal, SIGKILL) << point;
		ExpectInvariant(sandbox, oldTree, newTree, point);
		// The partial copy is named for what it is, never as an old bundle.
		EXPECT_TRUE(sandbox.SetAside().empty()) << point;
		ExpectRecovery(sandbox, arguments, oldTree, newTree, point);
		// The run after it deleted the killed run's staging: nothing is left
		// beside the bundle, the lock file included.
		EXPECT_EQ(ListNames(sandbox.Path("apps")), std::vector<std::string>{"Sample.app"}) << point;
	}
}

// A staging a killed run left is deleted by the next run only while its
// name still holds the folder that run made: what the user put there since
// is left alone.
TEST(KilledAfterCopy, TheNextRunDeletesOnlyTheStagingItself)
{
	if (FaultsExecutable().empty())
		GTEST_SKIP() << "no test build of the updater";
	for (const bool replaced : {false, true}) {
		SCOPED_TRACE(replaced ? "name taken by the user's folder" : "staging left as it was");
		Sandbox sandbox;
		sandbox.MakeBundles();
		const Tree newTree = Snapshot(sandbox.Update());
		const std::vector<std::string> arguments = UsualArguments(sandbox);
		const RunResult killed = RunUpdater(
			{FaultsExecutable(), arguments, sandbox.Environment({"QX_UPDATER_FAULT=after-copy"}), sandbox.Root(), {}});
		ASSERT_EQ(killed.fSignal, SIGKILL) << killed.fErrors << sandbox.LogText();
		const std::string staged = sandbox.Path("apps/Sample_new0001.app");
		ASSERT_TRUE(Exists(staged));
		Tree mine;
		if (replaced) {
			std::filesystem::remove_all(staged);
			MakeFolder(staged);
			WriteFile(staged + "/mine.txt", "the user's\n");
			mine = Snapshot(staged);
		}
		const RunResult rerun = RunUpdater({UpdaterExecutable(), arguments, sandbox.Environment(), sandbox.Root(), {}});
		EXPECT_EQ(rerun.fExitCode, 0) << rerun.fErrors << sandbox.LogText();
		EXPECT_EQ(Snapshot(sandbox.Installed()), newTree);
		if (replaced) {
			EXPECT_EQ(Snapshot(staged), mine) << "the user's folder was deleted";
			EXPECT_EQ(ListNames(sandbox.Path("apps")), (std::vector<std::string>{"Sample.app", "Sample_new0001.app"}));
		} else {
			EXPECT_EQ(ListNames(sandbox.Path("apps")), std::vector<std::string>{"Sample.app"});
		}
		sandbox.Starts(1, kRelaunchWaitMs);
	}
}

// A file system that cannot exchange, killed between its two renames: the
// path is empty, the old bundle whole under its temporary name and the new
// one whole under the staging's. The next run puts the staged bundle at the
// path, then updates as usual, and the old bundle is kept.
TEST(KilledBetweenRenames, TheNextRunFillsThePathAndUpdates)
{
	if (FaultsExecutable().empty())
		GTEST_SKIP() << "no test build of the updater";
	Sandbox sandbox;
	sandbox.MakeBundles();
	const Tree oldTree = Snapshot(sandbox.Installed());
	const Tree newTree = Snapshot(sandbox.Update());
	const std::vector<std::string> arguments = UsualArguments(sandbox);
	const RunResult killed =
		RunUpdater({FaultsExecutable(), arguments,
					sandbox.Environment({"QX_UPDATER_FAULT=between-renames", "QX_UPDATER_NO_EXCHANGE=1"}), sandbox.Root(), {}});
	ASSERT_EQ(killed.fSignal, SIGKILL) << "the fault point was not reached; exit code " << killed.fExitCode << "\n"
									   << killed.fErrors << sandbox.LogText();
	EXPECT_TRUE(Snapshot(sandbox.Installed()).empty()) << "the path is empty between the renames";
	EXPECT_EQ(Snapshot(sandbox.Path("apps/Sample_old0001.app")), oldTree);
	EXPECT_EQ(Snapshot(sandbox.Path("apps/Sample_new0001.app")), newTree);
	for (const std::string& name : ListNames(sandbox.Logs()))
		std::filesystem::remove(sandbox.Logs() + "/" + name);

	const RunResult rerun = RunUpdater({UpdaterExecutable(), arguments, sandbox.Environment(), sandbox.Root(), {}});
	EXPECT_EQ(rerun.fExitCode, 0) << rerun.fErrors << sandbox.LogText();
	EXPECT_TRUE(HasLogLine(sandbox.LogText(), "INFO", "The up-to-date application an interrupted update staged is put at '"))
		<< sandbox.LogText();
	const Tree atPath = Snapshot(sandbox.Installed());
	EXPECT_EQ(atPath, newTree) << DescribeDifference(newTree, atPath);
	EXPECT_EQ(Snapshot(sandbox.Path("apps/Sample_old0001.app")), oldTree) << "the old bundle was lost";
	// The killed run's 2.0, replaced by this run's, went to the trash.
	ASSERT_EQ(sandbox.TrashNames().size(), 1u);
	EXPECT_EQ(Snapshot(sandbox.Trashed(sandbox.TrashNames()[0])), newTree);
	EXPECT_EQ(ListNames(sandbox.Path("apps")), (std::vector<std::string>{"Sample.app", "Sample_old0001.app"}));
	sandbox.Starts(1, kRelaunchWaitMs);
}

// Killed inside a write of the swap record, at each write that names what
// is on the disk: the record is whole all the same (the one before or the
// new one), so the next run finds the staging it names and deletes it; a
// record cut to nothing would leave a whole staged bundle beside the
// bundle for good.
TEST(KilledInsideARecordWrite, TheNextRunLeavesNoStaging)
{
	if (FaultsExecutable().empty())
		GTEST_SKIP() << "no test build of the updater";
	struct Case {
		int fWrite;		  // the k-th write of the run
		bool fNoExchange; // the two renames, whose record also names the aside name
	};
	for (const Case test : {Case{1, false}, Case{2, false}, Case{3, false}, Case{4, true}}) {
		const std::string point = "record-write:" + std::to_string(test.fWrite);
		const std::string when = point + (test.fNoExchange ? " without exchange" : "");
		SCOPED_TRACE(when);
		Sandbox sandbox;
		sandbox.MakeBundles();
		const Tree oldTree = Snapshot(sandbox.Installed());
		const Tree newTree = Snapshot(sandbox.Update());
		std::vector<std::string> environment{"QX_UPDATER_FAULT=" + point};
		if (test.fNoExchange)
			environment.push_back("QX_UPDATER_NO_EXCHANGE=1");
		const std::vector<std::string> arguments = UsualArguments(sandbox);
		const RunResult killed = RunUpdater({FaultsExecutable(), arguments, sandbox.Environment(environment), sandbox.Root(), {}});
		ASSERT_EQ(killed.fSignal, SIGKILL) << "the fault point was not reached; exit code " << killed.fExitCode << "\n"
										   << killed.fErrors << sandbox.LogText();
		ExpectInvariant(sandbox, oldTree, newTree, when);
		ExpectRecovery(sandbox, arguments, oldTree, newTree, when);
		EXPECT_EQ(ListNames(sandbox.Path("apps")), std::vector<std::string>{"Sample.app"});
	}
}

// Kills at random instants of a large copy, from a fixed seed: the first,
// unkilled run measures how long an update takes.
TEST(KilledAtRandomInstants, LeavesARecoverableState)
{
	if (FaultsExecutable().empty())
		GTEST_SKIP() << "no test build of the updater";
	const SampleBundle large{"2.0", true, 300, 32 * 1024};
	long long duration = 0;
	{
		Sandbox sandbox;
		sandbox.MakeBundles({"1.0"}, large);
		const long long start = NowMs();
		const RunResult result = RunUpdater({FaultsExecutable(), UsualArguments(sandbox), sandbox.Environment(), sandbox.Root(), {}});
		duration = NowMs() - start;
		ASSERT_EQ(result.fExitCode, 0) << result.fErrors;
		sandbox.Starts(1, kRelaunchWaitMs);
	}
	std::mt19937 random(20261211);
	std::uniform_int_distribution<long long> instant(0, std::max<long long>(duration, 1));
	for (int round = 0; round < 3; ++round) {
		const long long delay = instant(random);
		const std::string when = "killed after " + std::to_string(delay) + " ms of " + std::to_string(duration);
		Sandbox sandbox;
		sandbox.MakeBundles({"1.0"}, large);
		const Tree oldTree = Snapshot(sandbox.Installed());
		const Tree newTree = Snapshot(sandbox.Update());
		const std::vector<std::string> arguments = UsualArguments(sandbox);
		{
			UpdaterRun run;
			ASSERT_TRUE(run.Start({FaultsExecutable(), arguments, sandbox.Environment(), sandbox.Root(), {}}));
			// Waiting on the process's end with the instant as time-out.
			if (!run.Wait(static_cast<int>(delay))) {
				run.Kill(SIGKILL);
				ASSERT_TRUE(run.Wait(10000));
			}
		}
		ExpectInvariant(sandbox, oldTree, newTree, when);
		// A run that got to its relaunch before the kill has a start to collect.
		sandbox.Starts(0, 0);
		ExpectRecovery(sandbox, arguments, oldTree, newTree, when);
	}
}

} // namespace
} // namespace qirn::e2e
