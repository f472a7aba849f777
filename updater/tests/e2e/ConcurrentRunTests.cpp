// Two updaters on one bundle, as when two instances of an application quit
// together: the runs take turns, so that the bundle's path always holds one
// whole version and the old one ends whole in the trash, never a mix of the
// two runs' folders.

#include "UpdaterHarness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qirn::e2e {
namespace {

int CountEqual(const Sandbox& inSandbox, const std::vector<std::string>& inNames, const Tree& inTree)
{
	int count = 0;
	for (const std::string& name : inNames)
		count += Snapshot(inSandbox.Trashed(name)) == inTree ? 1 : 0;
	return count;
}

struct TogetherCase {
	const char* fName;
	bool fWithCallers;
};

class TwoRunsAtOnce : public ::testing::TestWithParam<TogetherCase> {};

// The second run starts at instants spread over the first one's run, from
// together to near its end: whatever the two reach at the same time, the
// result is the same.
TEST_P(TwoRunsAtOnce, TakeTurnsAndLoseNothing)
{
	if (FaultsExecutable().empty())
		GTEST_SKIP() << "no test build of the updater";
	const TogetherCase& test = GetParam();
	// The test build, with the pauses of the wait for the caller shortened:
	// what the runs do at once is the same, sooner.
	const std::vector<std::string> shortWaits{"QX_UPDATER_WAITS=,50,100"};
	// Enough files that a copy takes a while.
	const SampleBundle oldSample{"1.0", true, 100, 8 * 1024};
	const SampleBundle newSample{"2.0", true, 400, 8 * 1024};
	long long duration = 0;
	{
		Sandbox sandbox;
		sandbox.MakeBundles(oldSample, newSample);
		const long long start = NowMs();
		const RunResult result =
			RunUpdater({FaultsExecutable(), UsualArguments(sandbox), sandbox.Environment(shortWaits), sandbox.Root(), {}});
		duration = NowMs() - start;
		ASSERT_EQ(result.fExitCode, 0) << result.fErrors;
		sandbox.Starts(1, kRelaunchWaitMs);
	}
	constexpr int kRounds = 8;
	for (int round = 0; round < kRounds; ++round) {
		const long long delay = duration * round / kRounds;
		SCOPED_TRACE("second run " + std::to_string(delay) + " ms after the first, of " + std::to_string(duration));
		Sandbox sandbox;
		sandbox.MakeBundles(oldSample, newSample);
		const Tree oldTree = Snapshot(sandbox.Installed());
		const Tree newTree = Snapshot(sandbox.Update());
		Caller callers[2];
		UpdaterRun runs[2];
		for (int i = 0; i < 2; ++i) {
			std::vector<std::string> before;
			if (test.fWithCallers)
				before = {"--pid", std::to_string(callers[i].Pid())};
			ASSERT_TRUE(runs[i].Start(
				{FaultsExecutable(), UsualArguments(sandbox, before), sandbox.Environment(shortWaits), sandbox.Root(), {}}));
			if (test.fWithCallers) {
				callers[i].Quit();
				callers[i].Reap();
			}
			// Waiting on the first run's end with the delay as time-out.
			if (i == 0 && delay > 0)
				runs[0].Wait(static_cast<int>(delay));
		}
		for (UpdaterRun& run : runs) {
			if (!run.Wait(120000))
				run.Kill(SIGKILL);
			EXPECT_EQ(run.ExitCode(), 0) << run.Errors() << sandbox.LogText();
		}
		const Tree atPath = Snapshot(sandbox.Installed());
		EXPECT_TRUE(atPath == newTree) << DescribeDifference(newTree, atPath);
		EXPECT_EQ(Snapshot(sandbox.Update()), newTree);
		// The first run trashed 1.0, the second the first's 2.0.
		const std::vector<std::string> trashed = sandbox.TrashNames();
		EXPECT_EQ(trashed.size(), 2u);
		EXPECT_EQ(CountEqual(sandbox, trashed, oldTree), 1);
		EXPECT_EQ(CountEqual(sandbox, trashed, newTree), 1);
		// No staged copy, no lock left beside the bundle.
		EXPECT_EQ(ListNames(sandbox.Path("apps")), std::vector<std::string>{"Sample.app"});
		sandbox.Starts(2, kRelaunchWaitMs);
	}
}

INSTANTIATE_TEST_SUITE_P(Runs, TwoRunsAtOnce,
						 ::testing::Values(TogetherCase{"WithoutCallers", false}, TogetherCase{"WithCallers", true}),
						 [](const ::testing::TestParamInfo<TogetherCase>& inInfo) { return std::string(inInfo.param.fName); });

// A run that finds the bundle's lock held waits, touching nothing, and
// goes on once it is free.
TEST(LockedBundle, ARunWaitsForTheLockThenUpdates)
{
	Sandbox sandbox;
	sandbox.MakeBundles();
	const Tree oldTree = Snapshot(sandbox.Installed());
	const Tree newTree = Snapshot(sandbox.Update());
	const std::string lockPath = sandbox.Path("apps/.Sample.app.lock");
	const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	ASSERT_GE(held, 0);
	ASSERT_EQ(::flock(held, LOCK_EX), 0);
	// The caller's log tells when the run is past its start, which a loaded
	// machine can make longer than the wait below: it detaches just before
	// it asks for the lock.
	UpdaterRun run;
	ASSERT_TRUE(run.Start({UpdaterExecutable(), UsualArguments(sandbox, {"--caller-log", "yes"}), sandbox.Environment(),
						   sandbox.Root(), {}}));
	ASSERT_EQ(run.ReadOutputLine(30000), "waitquit,-1") << run.Errors();
	ASSERT_TRUE(run.OutputEnds(30000));
	// Held, the lock keeps the run from ever getting further.
	EXPECT_FALSE(run.Wait(1500)) << run.Errors();
	EXPECT_EQ(Snapshot(sandbox.Installed()), oldTree);
	EXPECT_EQ(ListNames(sandbox.Path("apps")), (std::vector<std::string>{".Sample.app.lock", "Sample.app"}));
	::close(held);
	ASSERT_TRUE(run.Wait(60000));
	EXPECT_EQ(run.ExitCode(), 0) << run.Errors();
	EXPECT_EQ(Snapshot(sandbox.Installed()), newTree);
	EXPECT_EQ(ListNames(sandbox.Path("apps")), std::vector<std::string>{"Sample.app"});
	EXPECT_TRUE(HasLogLine(sandbox.LogText(), "INFO", "Another update of this application has ended. Proceeding."))
		<< sandbox.LogText();
	sandbox.Starts(1, kRelaunchWaitMs);
}

} // namespace
} // namespace qirn::e2e
