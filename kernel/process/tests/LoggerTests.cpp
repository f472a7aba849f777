// The process logger: the ring, the levels, the listeners and their
// deliveries, and its end while a delivery runs.
#include "bags_xml/VValueBag.h"
#include "core/StStringConverter.h"
#include "core/VObject.h"
#include "core/VString.h"
#include "process/VLogger.h"
#include "process/VProcess.h"
#include "runtime/VError.h"
#include "runtime/VErrorBase.h"
#include "runtime/VTask.h"
#include "testing/TestWaits.h"
#include "process/tests/LogEntries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qirn {
namespace {

using testing::LoggedMessage;

// A missing key leaves text empty, so the result is "".
std::string StringOf(const VValueBag* inBag, const StPackedDictionaryKey& inKey)
{
	VString text;
	inBag->GetString(inKey, text);
	return to_string(text);
}

VRefPtr<VLogger> NewStartedLogger()
{
	// Adopt takes the reference that new gave, without adding one. Start switches on the default
	// levels, as LevelsFollowTheMaskOnceStarted shows.
	VRefPtr<VLogger> logger = VRefPtr<VLogger>::Adopt(new VLogger());
	logger->Start();
	return logger;
}

void LogText(VLogger& ioLogger, const std::string& inText, EMessageLevel inLevel = EML_Information)
{
	VRefPtr<VValueBag> bag = VRefPtr<VValueBag>::Adopt(new VValueBag());
	bag->SetString(ILoggerBagKeys::message, VString(inText.c_str()));
	// The level attribute is set only when it is not Information. LogMessageBuildsAnEntry shows
	// that an entry without one counts as Information.
	if (inLevel != EML_Information)
		ILoggerBagKeys::level.Set(*bag, inLevel);
	// LogBag filters by ShouldLog, so an entry at a level that is off, or one logged before Start,
	// never reaches the ring.
	ioLogger.LogBag(bag.Get());
}

// The messages of what Read takes out, releasing the bags.
std::vector<std::string> ReadMessages(VLogger& ioLogger)
{
	std::vector<std::string> messages;
	// Read hands each bag's reference to the caller, which is why each bag is released here.
	// AddLogBagIgnoresTheLevel shows the count falling back to 1.
	for (const VValueBag* bag : ioLogger.Read()) {
		messages.push_back(LoggedMessage(bag));
		bag->Release();
	}
	return messages;
}

// Records each batch as the messages it held, under the given name; runs
// an optional hook inside Put.
class RecordingListener : public VObject, public ILogListener {
public:
	explicit RecordingListener(std::string inName, std::vector<std::string>* ioCalls = nullptr)
		: fName(std::move(inName)), fCalls(ioCalls)
	{
	}
	// The messages are copied before the lock is taken. The lock guards fBatches and fCalls
	// against the Logger task and the test thread. Because fWhilePut runs under this non-recursive
	// mutex, the hook must not call Batches.
	void Put(const std::vector<const VValueBag*>& inBags) override
	{
		std::vector<std::string> batch;
		for (const VValueBag* bag : inBags)
			batch.push_back(LoggedMessage(bag));
		std::lock_guard<std::mutex> lock(fMutex);
		fBatches.push_back(batch);
		if (fCalls != nullptr)
			fCalls->push_back(fName);
		if (fWhilePut)
			fWhilePut();
	}
	std::vector<std::vector<std::string>> Batches()
	{
		std::lock_guard<std::mutex> lock(fMutex);
		return fBatches;
	}

	// Set this before the listener is added, because the Logger task may call Put at any time
	// after that.
	std::function<void()> fWhilePut;

private:
	std::string fName;
	// This vector is shared between listeners so that it records their order of calls. The
	// listener does not own it, and null means no recording.
	std::vector<std::string>* fCalls;
	std::mutex fMutex;
	std::vector<std::vector<std::string>> fBatches;
};

// Both ends are included, so Numbered(2, 4) gives "2", "3", "4". When inFrom > inTo the result is
// empty.
std::vector<std::string> Numbered(int inFrom, int inTo)
{
	std::vector<std::string> texts;
	for (int i = inFrom; i <= inTo; ++i)
		texts.push_back(std::to_string(i));
	return texts;
}

// A full ring overwrites its oldest entries; the next read starts with one
// WARN entry telling how many went.
TEST(Logger, TheRingKeepsTheThousandNewestOldestFirst)
{
	struct Case {
		int fLogged;
		int fFirst;
		const char* fWarning; // empty for none
	};
	// With 1001 entries, entry 1 is overwritten: the read gives "1 entry dropped" followed by
	// 2..1001. With 2500, the read gives 1500 dropped followed by 1501..2500. With exactly 1000,
	// nothing is lost.
	for (const Case& c : {Case{1, 1, ""}, Case{999, 1, ""}, Case{1000, 1, ""}, Case{1001, 2, "1 entry dropped"},
						  Case{2500, 1501, "1500 entries dropped"}}) {
		SCOPED_TRACE(c.fLogged);
		VRefPtr<VLogger> logger = NewStartedLogger();
		for (int i = 1; i <= c.fLogged; ++i)
			LogText(*logger, std::to_string(i));
		std::vector<std::string> expected = Numbered(c.fFirst, c.fLogged);
		if (*c.fWarning != 0)
			expected.insert(expected.begin(), c.fWarning);
		const std::vector<const VValueBag*> bags = logger->Read();
		ASSERT_FALSE(bags.empty());
		// The first bag is the WARN report when entries were dropped. Otherwise it is entry "1",
		// logged at Information.
		EXPECT_EQ(ILoggerBagKeys::level.Get(*bags.front()), *c.fWarning != 0 ? EML_Warning : EML_Information);
		std::vector<std::string> messages;
		for (const VValueBag* bag : bags) {
			messages.push_back(LoggedMessage(bag));
			bag->Release();
		}
		EXPECT_EQ(messages, expected);
		// Read empties the ring, so a second read right away has nothing.
		EXPECT_TRUE(logger->Read().empty());
		// After a read the ring starts over, wrapped or not, with nothing
		// left to report.
		LogText(*logger, "next");
		EXPECT_EQ(ReadMessages(*logger), std::vector<std::string>{"next"});
	}
}

// Counts what reaches it, and what the warnings say was dropped.
class CountingListener : public VObject, public ILogListener {
public:
	void Put(const std::vector<const VValueBag*>& inBags) override
	{
		for (const VValueBag* bag : inBags) {
			const std::string message = LoggedMessage(bag);
			// Only WARN entries containing " dropped" are treated as loss reports. stoull reads
			// the leading digits, so "1500 entries dropped" adds 1500. Every other entry counts as
			// one delivery.
			if (ILoggerBagKeys::level.Get(*bag) == EML_Warning && message.find(" dropped") != std::string::npos)
				fDropped += std::stoull(message);
			else
				++fDelivered;
		}
	}
	// These are atomics because Put runs on the Logger task while the test thread reads the
	// totals.
	std::atomic<uint64> fDelivered{0};
	std::atomic<uint64> fDropped{0};
};

// A burst from several tasks, delivered by the "Logger" task as it comes:
// whatever it could not keep is told, to the entry.
TEST(Logger, ABurstsLossesAreReportedExactly)
{
	VRefPtr<VLogger> logger = NewStartedLogger();
	VRefPtr<CountingListener> listener = VRefPtr<CountingListener>::Adopt(new CountingListener());
	ASSERT_TRUE(logger->AddLogListener(listener.Get()));
	constexpr int kThreads = 4;
	// Four threads log 50000 entries each, so deliveries plus reported drops must add up to
	// exactly 200000.
	constexpr int kEach = 50000;
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; ++t) {
		threads.emplace_back([&logger] {
			const VString message("burst");
			const VString source("test");
			for (int i = 0; i < kEach; ++i)
				logger->LogMessage(EML_Information, message, source);
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	// Removing a listener first delivers what is still queued, as
	// ListenersGetEachBatchOnceNewestFirst shows, so no entry remains unaccounted for.
	EXPECT_TRUE(logger->RemoveLogListener(listener.Get())); // delivers the rest
	EXPECT_EQ(listener->fDelivered.load() + listener->fDropped.load(), static_cast<uint64>(kThreads) * kEach);
	EXPECT_GT(listener->fDelivered.load(), 0u);
}

TEST(Logger, LevelsFollowTheMaskOnceStarted)
{
	VRefPtr<VLogger> logger = VRefPtr<VLogger>::Adopt(new VLogger());
	// Before Start, every level from 0 to 7 is off.
	for (uint32 level = 0; level < 8; ++level)
		EXPECT_FALSE(logger->ShouldLog(static_cast<EMessageLevel>(level))) << level;
	LogText(*logger, "before start");
	EXPECT_TRUE(logger->Read().empty());
	EXPECT_FALSE(logger->IsStarted());
	logger->Start();
	EXPECT_TRUE(logger->IsStarted());

	// After Start, levels 4 to 7 (INFO, WARN, ERROR, FATAL) are on. DUMP, TRACE, ASSERT and DEBUG
	// are off.
	const bool expected[8] = {false, false, false, false, true, true, true, true};
	for (uint32 level = 0; level < 8; ++level)
		EXPECT_EQ(logger->ShouldLog(static_cast<EMessageLevel>(level)), expected[level]) << level;
	// A level takes its bit modulo 32.
	EXPECT_TRUE(logger->ShouldLog(static_cast<EMessageLevel>(36)));

	LogText(*logger, "debug", EML_Debug);
	EXPECT_TRUE(logger->Read().empty());
	// Each With switch returns the state before the call: false the first time, then true once
	// DEBUG is on.
	EXPECT_FALSE(logger->WithDebug(true));
	EXPECT_TRUE(logger->WithDebug(true));
	LogText(*logger, "debug", EML_Debug);
	EXPECT_EQ(ReadMessages(*logger), std::vector<std::string>{"debug"});

	struct Switch {
		bool (VLogger::*fWith)(bool);
		EMessageLevel fLevel;
		bool fBefore;
	};
	const Switch switches[] = {
		{&VLogger::WithDump, EML_Dump, false},		 {&VLogger::WithTrace, EML_Trace, false},
		{&VLogger::WithAssert, EML_Assert, false},	 {&VLogger::WithInfo, EML_Information, true},
		{&VLogger::WithWarning, EML_Warning, true},	 {&VLogger::WithError, EML_Error, true},
		{&VLogger::WithFatal, EML_Fatal, true},
	};
	for (const Switch& s : switches) {
		SCOPED_TRACE(GetMessageLevelName(s.fLevel));
		// Each switch flips its level and returns the old state, ShouldLog follows the change, and
		// the second call restores the old state so the next case starts from the defaults.
		EXPECT_EQ(((*logger).*s.fWith)(!s.fBefore), s.fBefore);
		EXPECT_EQ(logger->ShouldLog(s.fLevel), !s.fBefore);
		EXPECT_EQ(((*logger).*s.fWith)(s.fBefore), !s.fBefore);
	}
	EXPECT_FALSE(logger->WithTag(33, true)); // bit 1, TRACE
	// TRACE stays on afterwards, because the tag switch is not turned back.
	EXPECT_TRUE(logger->ShouldLog(EML_Trace));
}

TEST(Logger, AddLogBagIgnoresTheLevel)
{
	// AddLogBag stores the bag even before Start, and even at DUMP, which is off.
	VRefPtr<VLogger> logger = VRefPtr<VLogger>::Adopt(new VLogger()); // not even started
	VRefPtr<VValueBag> bag = VRefPtr<VValueBag>::Adopt(new VValueBag());
	ILoggerBagKeys::level.Set(*bag, EML_Dump);
	bag->SetString(ILoggerBagKeys::message, VString("dump"));
	logger->AddLogBag(bag.Get());
	// The ring holds its own reference alongside the test's.
	EXPECT_EQ(bag->GetRefCount(), 2u);
	EXPECT_EQ(ReadMessages(*logger), std::vector<std::string>{"dump"});
	EXPECT_EQ(bag->GetRefCount(), 1u);
}

TEST(Logger, LogMessageBuildsAnEntry)
{
	VRefPtr<VLogger> logger = NewStartedLogger();
	logger->LogMessage(EML_Information, VString("hello"), VString("app"));
	logger->LogMessage(EML_Error, VString("bad"), VString());
	// DEBUG is off after Start, so only two of the three entries are kept.
	logger->LogMessage(EML_Debug, VString("dropped"), VString("app"));
	const std::vector<const VValueBag*> bags = logger->Read();
	ASSERT_EQ(bags.size(), 2u);
	EXPECT_FALSE(bags[0]->AttributeExists(ILoggerBagKeys::level));
	EXPECT_EQ(LoggedMessage(bags[0]), "hello");
	EXPECT_EQ(StringOf(bags[0], ILoggerBagKeys::source), "app");
	sLONG level = 0;
	EXPECT_TRUE(bags[1]->GetLong(ILoggerBagKeys::level, level));
	// 6 is ERROR in the table of LevelNames.
	EXPECT_EQ(level, 6);
	EXPECT_EQ(StringOf(bags[1], ILoggerBagKeys::source), to_string(VProcess::sInstance.load()->GetLogSourceIdentifier()));
	for (const VValueBag* bag : bags)
		bag->Release();
}

TEST(Logger, LevelNames)
{
	struct Case {
		int64 fLevel;
		const char* fName;
	};
	// Any value outside 0..7, including negative ones, is named INFO.
	const Case cases[] = {{0, "DUMP"}, {1, "TRACE"}, {2, "ASSERT"}, {3, "DEBUG"}, {4, "INFO"},  {5, "WARN"},
						  {6, "ERROR"}, {7, "FATAL"}, {8, "INFO"},  {31, "INFO"}, {-1, "INFO"}, {-7, "INFO"}};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fLevel);
		EXPECT_STREQ(GetMessageLevelName(static_cast<EMessageLevel>(c.fLevel)), c.fName);
	}
}

TEST(Logger, SequenceNumbersGoUpByOne)
{
	// The counter is process-wide, so two calls in a row differ by exactly one.
	const uint64 first = ILogger::GetSequenceNumber();
	EXPECT_GE(first, 1u);
	EXPECT_EQ(ILogger::GetSequenceNumber(), first + 1);
}

TEST(Logger, ListenersGetEachBatchOnceNewestFirst)
{
	VRefPtr<VLogger> logger = NewStartedLogger();
	std::vector<std::string> calls;
	VRefPtr<RecordingListener> older = VRefPtr<RecordingListener>::Adopt(new RecordingListener("older", &calls));
	VRefPtr<RecordingListener> newer = VRefPtr<RecordingListener>::Adopt(new RecordingListener("newer", &calls));
	// A null listener and a duplicate are both refused. The duplicate is not retained a second
	// time, so the count stays at ours plus the logger's.
	EXPECT_FALSE(logger->AddLogListener(nullptr));
	EXPECT_TRUE(logger->AddLogListener(older.Get()));
	EXPECT_FALSE(logger->AddLogListener(older.Get()));
	EXPECT_EQ(older->GetRefCount(), 2u);
	EXPECT_TRUE(logger->AddLogListener(newer.Get()));
	// The "Logger" task runs from now on: stop it so that only the explicit
	// flushes below deliver.
	logger->Stop();

	LogText(*logger, "a");
	LogText(*logger, "b");
	// Flush hands the queued entries as one batch to each listener, the newest-added first.
	logger->Flush();
	logger->Flush(); // nothing queued: nobody is called
	EXPECT_EQ(calls, (std::vector<std::string>{"newer", "older"}));
	EXPECT_EQ(older->Batches(), (std::vector<std::vector<std::string>>{{"a", "b"}}));

	// A listener leaving gets what was queued first.
	LogText(*logger, "c");
	// Removal delivers "c" to every listener, not only to the one leaving. That is why newer also
	// shows a separate {"c"} batch.
	EXPECT_TRUE(logger->RemoveLogListener(older.Get()));
	EXPECT_EQ(older->Batches(), (std::vector<std::vector<std::string>>{{"a", "b"}, {"c"}}));
	// The logger has dropped its reference, and the delivery has finished with it.
	EXPECT_EQ(older->GetRefCount(), 1u);
	EXPECT_FALSE(logger->RemoveLogListener(older.Get()));
	EXPECT_FALSE(logger->RemoveLogListener(nullptr));
	// Stopped, yet still started: entries queue, and only Flush delivers.
	EXPECT_TRUE(logger->IsStarted());
	LogText(*logger, "d");
	logger->Flush();
	EXPECT_EQ(newer->Batches(), (std::vector<std::vector<std::string>>{{"a", "b"}, {"c"}, {"d"}}));
}

// A listener that leaves, or brings another, while it receives a batch: the
// batch goes to the listeners there were when it started.
TEST(Logger, AListenerMayLeaveDuringItsDelivery)
{
	VRefPtr<VLogger> logger = NewStartedLogger();
	std::vector<std::string> calls;
	RecordingListener* leaving = new RecordingListener("leaving", &calls);
	VRefPtr<RecordingListener> other = VRefPtr<RecordingListener>::Adopt(new RecordingListener("other", &calls));
	VRefPtr<RecordingListener> late = VRefPtr<RecordingListener>::Adopt(new RecordingListener("late", &calls));
	ASSERT_TRUE(logger->AddLogListener(other.Get()));
	ASSERT_TRUE(logger->AddLogListener(leaving));
	logger->Stop();
	bool left = false;
	leaving->fWhilePut = [&]() {
		// std::exchange makes the hook act only once.
		if (std::exchange(left, true))
			return;
		EXPECT_TRUE(logger->RemoveLogListener(leaving));
		EXPECT_TRUE(logger->AddLogListener(late.Get()));
	};
	leaving->Release(); // the logger's reference only
	LogText(*logger, "a");
	logger->Flush();
	// The listener added during the batch does not get "a". The batch goes leaving first, then
	// other.
	EXPECT_EQ(calls, (std::vector<std::string>{"leaving", "other"}));
	LogText(*logger, "b");
	logger->Flush();
	// For "b", late is newest and goes first, and leaving no longer gets anything.
	EXPECT_EQ(calls, (std::vector<std::string>{"leaving", "other", "late", "other"}));
}

TEST(Logger, TheLoggerTaskDeliversWithoutAsking)
{
	VRefPtr<VLogger> logger = NewStartedLogger();
	VRefPtr<RecordingListener> listener = VRefPtr<RecordingListener>::Adopt(new RecordingListener("l"));
	testing::Gate delivered;
	std::atomic<bool> onLoggerTask{false};
	listener->fWhilePut = [&]() {
		VString name;
		VTask::GetCurrent()->GetName(name);
		// The name check shows that the delivery ran on the Logger task and not on the thread that
		// logged.
		onLoggerTask = to_string(name) == "Logger";
		delivered.Open();
	};
	ASSERT_TRUE(logger->AddLogListener(listener.Get()));
	LogText(*logger, "by itself");
	ASSERT_TRUE(delivered.Wait());
	EXPECT_TRUE(onLoggerTask.load());
	EXPECT_EQ(listener->Batches(), (std::vector<std::vector<std::string>>{{"by itself"}}));
}

// The end of a logger while its task is inside a listener waits for that
// delivery to end before the listener and the entries go.
TEST(Logger, DestroyedDuringADeliveryWaitsForIt)
{
	// The raw pointer and the separate thread let the last Release, and so the destruction, block
	// without holding up the test.
	VLogger* logger = new VLogger();
	logger->Start();
	RecordingListener* listener = new RecordingListener("l");
	testing::Gate inside, leave;
	std::atomic<bool> putEnded{false};
	listener->fWhilePut = [&]() {
		inside.Open();
		leave.Wait();
		putEnded = true;
	};
	ASSERT_TRUE(logger->AddLogListener(listener));
	LogText(*logger, "x");
	// This waits until Put is running on the Logger task, so that the destruction starts during a
	// delivery.
	ASSERT_TRUE(inside.Wait());
	std::atomic<bool> destroyed{false};
	std::thread destroyer([&]() {
		logger->Release();
		destroyed = true;
	});
	// The destruction cannot end while the delivery goes on.
	VTask::Sleep(50);
	EXPECT_FALSE(destroyed.load());
	EXPECT_EQ(listener->GetRefCount(), 3u); // ours, the list's and the delivery's
	leave.Open();
	destroyer.join();
	EXPECT_TRUE(putEnded.load());
	// Once the logger is gone, both the list's reference and the delivery's reference have been
	// released.
	EXPECT_EQ(listener->GetRefCount(), 1u);
	listener->Release();
}

// Tasks log while listeners come and go and the "Logger" task delivers:
// nothing is lost that the ring could hold, nothing is delivered twice to a
// listener, and the sanitizers see no race.
TEST(Logger, TasksLogWhileListenersComeAndGo)
{
	constexpr int kTasks = 8;
	constexpr int kPerTask = 2000;
	VRefPtr<VLogger> logger = NewStartedLogger();
	VRefPtr<RecordingListener> steady = VRefPtr<RecordingListener>::Adopt(new RecordingListener("steady"));
	ASSERT_TRUE(logger->AddLogListener(steady.Get()));
	std::atomic<int> finished{0};
	std::vector<VTask*> tasks;
	for (int t = 0; t < kTasks; ++t) {
		// Task t logs numbers t*2000 to t*2000+1999; task 3, for example, logs 6000..7999. Every
		// number is unique, which lets a duplicate delivery be detected.
		tasks.push_back(new VTask(0, ETaskStyle::kPreemptive, [&, t]() {
			for (int i = 0; i < kPerTask; ++i)
				logger->LogMessage(EML_Information, VString(std::to_string(t * kPerTask + i).c_str()), VString("t"));
			++finished;
		}));
		ASSERT_TRUE(tasks.back()->Run());
	}
	int rounds = 0;
	// The loop runs at least 20 rounds even if the tasks finish early, so listeners keep coming
	// and going.
	while (finished.load() < kTasks || rounds < 20) {
		VRefPtr<RecordingListener> passing = VRefPtr<RecordingListener>::Adopt(new RecordingListener("passing"));
		EXPECT_TRUE(logger->AddLogListener(passing.Get()));
		logger->LogMessage(EML_Warning, VString("from the main task"), VString());
		EXPECT_TRUE(logger->RemoveLogListener(passing.Get()));
		// After removal, neither the list nor any delivery still holds the passing listener.
		EXPECT_EQ(passing->GetRefCount(), 1u);
		++rounds;
	}
	for (VTask* task : tasks) {
		EXPECT_TRUE(task->WaitForDeath(testing::kHangMilliseconds));
		task->Release();
	}
	// This delivers whatever remains queued to steady before its batches are checked.
	logger->Flush();
	std::vector<bool> seen(kTasks * kPerTask, false);
	size_t delivered = 0;
	for (const std::vector<std::string>& batch : steady->Batches()) {
		// The ring's entries, and a first one telling what was dropped.
		EXPECT_LE(batch.size(), static_cast<size_t>(VLogger::kRingSize) + 1);
		for (const std::string& message : batch) {
			// WARN entries from the main task and loss reports carry no task number.
			if (message == "from the main task" || message.find(" dropped") != std::string::npos)
				continue;
			const size_t number = std::stoul(message);
			ASSERT_LT(number, seen.size());
			EXPECT_FALSE(seen[number]) << number;
			seen[number] = true;
			++delivered;
		}
	}
	EXPECT_GT(delivered, 0u);
}

TEST(Logger, ErrorsBecomeEntriesWithTheirCodeAndComponent)
{
	VRefPtr<VLogger> logger = NewStartedLogger();
	VRefPtr<VErrorBase> error = VRefPtr<VErrorBase>::Adopt(new VErrorBase(MAKE_VERROR('qtst', 602)));
	error->SetDescription(VString("it broke"));
	logger->LogErrorIfNecessary(error.Get());
	// With ERROR switched off, the second call logs nothing, so only one bag is read.
	logger->WithError(false);
	logger->LogErrorIfNecessary(error.Get());
	const std::vector<const VValueBag*> bags = logger->Read();
	ASSERT_EQ(bags.size(), 1u);
	const VValueBag* bag = bags[0];
	EXPECT_EQ(ILoggerBagKeys::level.Get(*bag), EML_Error);
	EXPECT_EQ(LoggedMessage(bag), "it broke");
	sLONG8 code = 0;
	EXPECT_TRUE(bag->GetLong8(ILoggerBagKeys::error_code, code));
	EXPECT_EQ(static_cast<VError>(code), MAKE_VERROR('qtst', 602));
	sLONG component = 0;
	EXPECT_TRUE(bag->GetLong(ILoggerBagKeys::component_signature, component));
	// The signature is stored as a signed long, so both sides are compared as uint32 bits.
	EXPECT_EQ(static_cast<uint32>(component), static_cast<uint32>('qtst'));
	EXPECT_TRUE(bag->AttributeExists(ILoggerBagKeys::task_id));
	EXPECT_TRUE(bag->AttributeExists(ILoggerBagKeys::source));
	EXPECT_FALSE(bag->AttributeExists(ILoggerBagKeys::stack_crawl)); // none captured
	bag->Release();
}

TEST(Logger, AssertionsNameTheFileAndCarryACleanedCrawl)
{
	struct Case {
		const char* fFile;
		const char* fName;
	};
	VRefPtr<VLogger> logger = NewStartedLogger();
	logger->LogAssertIfNecessary("not taken", "a.cpp", 1);
	EXPECT_TRUE(logger->Read().empty());
	logger->WithAssert(true);
	// file_name keeps what follows the last '/'. A path ending in '/', or an empty path, gives an
	// empty name.
	for (const Case& c : {Case{"src/kernel/VFoo.cpp", "VFoo.cpp"}, Case{"VBar.cpp", "VBar.cpp"}, Case{"dir/", ""},
						  Case{"/", ""}, Case{"", ""}}) {
		SCOPED_TRACE(c.fFile);
		logger->LogAssertIfNecessary("x > 0", c.fFile, 42);
		const std::vector<const VValueBag*> bags = logger->Read();
		ASSERT_EQ(bags.size(), 1u);
		EXPECT_EQ(ILoggerBagKeys::level.Get(*bags[0]), EML_Assert);
		EXPECT_EQ(LoggedMessage(bags[0]), "x > 0");
		EXPECT_EQ(StringOf(bags[0], ILoggerBagKeys::file_name), c.fName);
		sLONG line = 0;
		EXPECT_TRUE(bags[0]->GetLong(ILoggerBagKeys::line_number, line));
		EXPECT_EQ(line, 42);
		const std::string crawl = StringOf(bags[0], ILoggerBagKeys::stack_crawl);
		// The crawl's frames are joined by " <- " on a single line, with no newline.
		EXPECT_NE(crawl.find(" <- "), std::string::npos) << crawl;
		EXPECT_EQ(crawl.find('\n'), std::string::npos) << crawl;
		bags[0]->Release();
	}
}

} // namespace
} // namespace qirn
