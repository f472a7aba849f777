// A command-line application on the process frame, run by the tests as a
// black box: they read its "name=value" lines, send it signals and collect
// how it ends.
//   --answer=N   what DoParseCommandLine answers once the parse went well
//   --once       the main loop returns at once
//   --linger     after the run, waits (for a second SIGQUIT, say)
//   --slow-end   after the run, takes its time to end (reports "ending=1",
//                then waits in its destructor and after it) and exits 7
//   --no-run     never runs, as an application whose own start-up failed:
//                reports "waiting=1", then "quit.seen=1" once a signal
//                quit it; its destructor reports the calls of its
//                QuitAsynchronously ("quit.override=N")
//   other words  positional, reported as "args=a|b|..."
#include "process/VCommandLineParser.h"
#include "process/VProcessIPC.h"
#include "runtime/VTask.h"
#include "runtime/VTaskMgr.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace qirn;

namespace {

void Report(const char* inName, const std::string& inValue)
{
	std::printf("%s=%s\n", inName, inValue.c_str());
	std::fflush(stdout);
}

std::string UTF8(const VString& inText)
{
	std::string text;
	for (VIndex i = 0; i < inText.GetLength(); ++i)
		text.push_back(static_cast<char>(inText.GetUniChar(i + 1)));
	return text;
}

// Waits the milliseconds whatever signals come meanwhile.
void Pause(int inMilliseconds)
{
	timespec left = {inMilliseconds / 1000, (inMilliseconds % 1000) * 1000000L};
	while (::nanosleep(&left, &left) != 0) {
	}
}

class ProbeApp : public VProcessIPC {
public:
	~ProbeApp() override
	{
		fDestroying = true;
		// The derived part goes first: a signal routed now would meet a half
		// destroyed object.
		if (fSlowEnd)
			Pause(150);
		if (fNoRun)
			Report("quit.override", std::to_string(fOverrideCalls.load()));
	}

	void QuitAsynchronously(const VString* inReason) override
	{
		++fOverrideCalls;
		if (fDestroying)
			Report("quit.override.destroying", "1");
		VProcessIPC::QuitAsynchronously(inReason);
	}

	bool fLinger = false;
	bool fSlowEnd = false;
	bool fNoRun = false;

protected:
	bool DoCheckSystemVersion(SystemVersion inVersion) override
	{
		if (std::getenv("QIRN_TEST_OLD_SYSTEM") != nullptr)
			return false;
		return VProcessIPC::DoCheckSystemVersion(inVersion);
	}
	uint32 DoParseCommandLine(VCommandLineParser& ioParser) override
	{
		int answer = 0;
		ioParser.AddOption(VString("answer"), VString("what the parse answers"), answer);
		ioParser.AddOption(VString("once"), VString("return from the loop at once"), fOnce);
		ioParser.AddOption(VString("linger"), VString("wait after the run"), fLinger);
		ioParser.AddOption(VString("slow-end"), VString("take time to end"), fSlowEnd);
		ioParser.AddOption(VString("no-run"), VString("never run"), fNoRun);
		ioParser.SetPositionalOption(fPositional);
		const uint32 parsed = ioParser.Parse();
		std::string words;
		for (const VString& word : fPositional)
			words += (words.empty() ? "" : "|") + UTF8(word);
		Report("args", words);
		return parsed != 0 ? parsed : static_cast<uint32>(answer);
	}
	void DoRun() override
	{
		Report("running", "1");
		if (!fOnce)
			VProcessIPC::DoRun();
		Report("loop.ended", "1");
	}
	void DoQuit() override { Report("quit", "1"); }

private:
	std::atomic<bool> fDestroying{false};
	std::atomic<int> fOverrideCalls{0};
	bool fOnce = false;
	std::vector<VString> fPositional;
};

int RunApp(ProbeApp& inApp)
{
	const uint32 flags = std::getenv("QIRN_TEST_NO_WATCH") != nullptr ? VProcess::kInitLogger : VProcess::kInitDefault;
	if (!inApp.Init(flags)) {
		Report("init", "0");
		if (std::getenv("QIRN_TEST_OLD_SYSTEM") != nullptr) {
			Report("failed.singleton", VProcess::sInstance.load() == &inApp ? "1" : "0");
			Report("failed.intl", inApp.GetIntlMgr() != nullptr ? "1" : "0");
			Report("failed.taskmgr", VTaskMgr::IsInited() ? "1" : "0");
		}
		return inApp.GetExitStatus();
	}
	Report("init", "1");
	Report("notifier.files", inApp.GetFileSystemNotifier() != nullptr ? "1" : "0");
	Report("notifier.sleep", inApp.GetSleepNotifier() != nullptr ? "1" : "0");
	if (inApp.fNoRun) {
		Report("waiting", "1");
		for (int i = 0; i < 6000 && inApp.IsRunning(); ++i)
			::usleep(10000);
		Report("quit.seen", inApp.IsRunning() ? "0" : "1");
		return 0;
	}
	inApp.Run();
	Report("running.after", inApp.IsRunning() ? "1" : "0");
	if (inApp.fLinger) {
		Report("lingering", "1");
		for (int i = 0; i < 600; ++i)
			::usleep(100000);
		return 3;
	}
	return 0;
}
} // namespace

int main(int argc, char** argv)
{
	sProcessCommandLineArgc = argc;
	sProcessCommandLineArgv = argv;
	// A second SIGQUIT ends the probe by default: without a core file.
	const rlimit noCore = {0, 0};
	::setrlimit(RLIMIT_CORE, &noCore);
	auto app = std::make_unique<ProbeApp>();
	const int exitCode = RunApp(*app);
	if (app->fSlowEnd) {
		Report("ending", "1");
		Pause(100);
		app.reset();
		Pause(100);
		return 7;
	}
	return exitCode;
}
