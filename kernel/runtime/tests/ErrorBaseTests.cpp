// Error objects: their codes, parameters, texts and localized descriptions.
#include "json/VJSONObject.h"
#include "runtime/ILocalizer.h"
#include "runtime/VErrorBase.h"
#include "runtime/VTask.h"
#include "SampleErrors.h"
#include "testing/TestChild.h"
#include "testing/TestThreads.h"
#include "testing/TestWaits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <unistd.h>

namespace qirn {
namespace {

using testing::Parameter;

using Error = VRefPtr<VErrorBase>;

// Adopts the new error, so the returned pointer holds its only reference.
Error Make(VError inError)
{
	return Error::Adopt(new VErrorBase(inError));
}

// Calls a text getter through a member pointer, so the tests pass GetErrorString, GetLocation,
// DumpToString and the rest the same way.
std::string Text(const VErrorBase& inError, void (VErrorBase::*inForm)(VString&) const)
{
	VString text;
	(inError.*inForm)(text);
	return to_string(text);
}

TEST(ErrorObject, KeepsItsNumberAndSignatureAsParameters)
{
	Error error = Make(MAKE_VERROR('qirn', 200));
	// The code's number and signature become parameters at construction.
	EXPECT_EQ(error->GetParameters()->GetProperty(VErrorBase::sKeyErrCode).GetNumber(), 200);
	EXPECT_EQ(Parameter(*error, "componentSignature"), "qirn");
	EXPECT_EQ(Text(*error, &VErrorBase::GetErrorString), "Error code: 200 (qirn)");
}

TEST(ErrorObject, PrintsANegativeNumberSigned)
{
	Error error = Make(MAKE_VERROR('CARB', -43));
	EXPECT_EQ(Text(*error, &VErrorBase::GetErrorString), "Error code: -43 (CARB)");
	EXPECT_EQ(error->GetParameters()->GetProperty(VErrorBase::sKeyErrCode).GetNumber(), -43);
}

TEST(ErrorObject, RecordsTheTaskThatBuiltIt)
{
	Error error = Make(VE_MEMORY_FULL);
	VString name;
	int32 id = 0;
	error->GetTaskName(name, &id);
	// An error records the id of the task it was built on.
	EXPECT_EQ(id, VTask::GetCurrentID());
	EXPECT_NE(id, 0);

	std::thread([] {
		Error outside = Make(VE_MEMORY_FULL);
		int32 outsideID = -1;
		VString outsideName("x");
		outside->GetTaskName(outsideName, &outsideID);
		// On a plain std::thread the error records id 0 and an empty name, which overwrite the -1
		// and "x" set beforehand.
		EXPECT_EQ(outsideID, 0);
		EXPECT_TRUE(outsideName.IsEmpty());
	}).join();
}

TEST(ErrorObject, CopiesItsParametersDeeply)
{
	Error error = Make(VE_MEMORY_FULL);
	error->SetString(VString("path"), VString("/a"));
	// The copy gets its own parameters, so changing the copy's path leaves the original's
	// unchanged.
	Error copy = Error::Adopt(new VErrorBase(*error));
	copy->SetString(VString("path"), VString("/b"));
	EXPECT_EQ(copy->GetError(), VE_MEMORY_FULL);
	EXPECT_EQ(Parameter(*error, "path"), "/a");
	EXPECT_EQ(Parameter(*copy, "path"), "/b");
}

TEST(ErrorCreate, FillsWhatIsMissingFromTheDefaults)
{
	VRefPtr<VJSONObject> zero = VRefPtr<VJSONObject>::Adopt(new VJSONObject());
	zero->SetProperty(VErrorBase::sKeyErrCode, VJSONValue(0.0));
	// A zero number makes no code, so Create falls back to VE_UNKNOWN_ERROR.
	EXPECT_EQ(Error::Adopt(VErrorBase::Create(zero.Get(), 0))->GetError(), VE_UNKNOWN_ERROR);

	VRefPtr<VJSONObject> empty = VRefPtr<VJSONObject>::Adopt(new VJSONObject());
	// A missing number and signature are filled in: -1 and the signature argument. They are
	// written into the given object, which the error then holds as its own parameters.
	Error error = Error::Adopt(VErrorBase::Create(empty.Get(), 'POSX'));
	EXPECT_EQ(error->GetError(), MAKE_VERROR('POSX', -1));
	EXPECT_EQ(empty->GetProperty(VErrorBase::sKeyErrCode).GetNumber(), -1);
	VString signature;
	empty->GetProperty(VErrorBase::sKeyComponentSignature).GetString(signature);
	EXPECT_EQ(to_string(signature), "POSX");
	EXPECT_EQ(error->GetParameters(), empty.Get());
}

// Numbers from outside are not trusted to fit the 32 bits of a code.
TEST(ErrorCreate, SaturatesAnOutsideNumber)
{
	struct Row {
		double fNumber;
		int32 fExpected;
	};
	// Finite numbers truncate toward zero and clamp to the int32 range; NaN and both infinities
	// become -1.
	const Row rows[] = {
		{3.7, 3},
		{-3.7, -3},
		{1e12, std::numeric_limits<int32>::max()},
		{-1e12, std::numeric_limits<int32>::min()},
		{std::numeric_limits<double>::quiet_NaN(), -1},
		{std::numeric_limits<double>::infinity(), -1},
		{-std::numeric_limits<double>::infinity(), -1},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.fNumber);
		VRefPtr<VJSONObject> parameters = VRefPtr<VJSONObject>::Adopt(new VJSONObject());
		parameters->SetProperty(VErrorBase::sKeyErrCode, VJSONValue(row.fNumber));
		parameters->SetProperty(VErrorBase::sKeyComponentSignature, VJSONValue(VString("xmlc")));
		Error error = Error::Adopt(VErrorBase::Create(parameters.Get(), 0));
		EXPECT_EQ(error->GetError(), MAKE_VERROR('xmlc', row.fExpected));
	}
}

TEST(ErrorLocation, NamesTheKernelOrTheComponent)
{
	// Kernel codes name the kit, while other codes quote their signature.
	EXPECT_EQ(Text(*Make(VE_MEMORY_FULL), &VErrorBase::GetLocation), "qirnkit");
	EXPECT_EQ(Text(*Make(MAKE_VERROR('POSX', 2)), &VErrorBase::GetLocation), "component: 'POSX'");
}

// A localizer that knows one code.
class OneMessageLocalizer : public ILocalizer {
public:
	OneMessageLocalizer(VError inError, const char* inMessage) : fError(inError), fMessage(inMessage) {}
	// Only LocalizeErrorMessage can match, and only for its one code; every other lookup reports
	// no match.
	DialectCode GetLocalizationLanguage() override { return 1033; }
	bool LocalizeStringWithKey(const VString&, VString&) override { return false; }
	bool LocalizeStringWithDotStringsKey(const VString&, VString&) override { return false; }
	const VValueBag* RetainGroupBag(const VString&) override { return nullptr; }
	bool LocalizeErrorMessage(VError inError, VString& outMessage) override
	{
		if (inError != fError)
			return false;
		outMessage.FromString(fMessage);
		return true;
	}

private:
	VError fError;
	VString fMessage;
};

// Registers for a test only.
class ErrorDescription : public ::testing::Test {
protected:
	static constexpr VError kLocalized = MAKE_VERROR('tst1', 7);
	// The localizer is a fixture member, so TearDown unregisters it before it is destroyed.
	void SetUp() override { VErrorBase::RegisterLocalizer('tst1', &fLocalizer); }
	void TearDown() override { VErrorBase::UnregisterLocalizer('tst1'); }
	// {missing} names no parameter and is replaced by nothing, as the expected texts show.
	OneMessageLocalizer fLocalizer{kLocalized, "cannot open {path}{missing}"};
};

TEST_F(ErrorDescription, ComesFromTheLocalizerWithItsPlaceholdersFilled)
{
	EXPECT_EQ(VErrorBase::GetLocalizer('tst1'), &fLocalizer);
	Error error = Make(kLocalized);
	error->SetString(VString("path"), VString("/tmp/a.txt"));
	EXPECT_EQ(Text(*error, &VErrorBase::GetErrorDescription), "cannot open /tmp/a.txt");
}

TEST_F(ErrorDescription, PrefersTheMessageParameter)
{
	Error error = Make(kLocalized);
	error->SetDescription(VString("fixed"));
	// A message set by SetDescription wins over the localizer.
	EXPECT_EQ(Text(*error, &VErrorBase::GetErrorDescription), "fixed");
}

TEST_F(ErrorDescription, FallsBackToTheErrorString)
{
	// A code the localizer does not know falls back to the generic string. So does the known code
	// once its localizer is unregistered.
	Error unknownCode = Make(MAKE_VERROR('tst1', 8));
	EXPECT_EQ(Text(*unknownCode, &VErrorBase::GetErrorDescription), "Error code: 8 (tst1)");
	VErrorBase::UnregisterLocalizer('tst1');
	EXPECT_EQ(VErrorBase::GetLocalizer('tst1'), nullptr);
	Error unregistered = Make(kLocalized);
	EXPECT_EQ(Text(*unregistered, &VErrorBase::GetErrorDescription), "Error code: 7 (tst1)");
}

TEST_F(ErrorDescription, FreezesOnceAndKeepsAnEarlierMessage)
{
	Error error = Make(kLocalized);
	// Freezing stores the localized text in "message", with the unset path filled as empty, so the
	// text outlives the localizer. A later SetDescription replaces it.
	error->FreezeDescription();
	VErrorBase::UnregisterLocalizer('tst1');
	EXPECT_EQ(Parameter(*error, "message"), "cannot open ");
	error->SetDescription(VString("set"));
	error->FreezeDescription();
	EXPECT_EQ(Parameter(*error, "message"), "set");
}

TEST_F(ErrorDescription, CallLocalizerAcceptsCodeZeroAndClearsOnAMiss)
{
	Error error = Make(kLocalized);
	VString text("kept");
	// Code 0 counts as found and leaves the text unchanged. An unknown code clears the text and
	// returns false, and a null localizer also returns false.
	EXPECT_TRUE(error->CallLocalizer(&fLocalizer, VE_OK, text));
	EXPECT_EQ(to_string(text), "kept");
	EXPECT_FALSE(error->CallLocalizer(&fLocalizer, MAKE_VERROR('tst1', 9), text));
	EXPECT_TRUE(text.IsEmpty());
	EXPECT_FALSE(error->CallLocalizer(nullptr, kLocalized, text));
}

// A localizer that holds the description it makes until let go.
class BlockingLocalizer : public OneMessageLocalizer {
public:
	BlockingLocalizer() : OneMessageLocalizer(VE_OK, "") {}
	bool LocalizeErrorMessage(VError, VString& outMessage) override
	{
		// Opening fInside tells the test that a description is in progress. The call then holds
		// until fRelease opens, and fReturned marks that it got past.
		fInside.Open();
		fRelease.Wait();
		outMessage.FromString(VString("held"));
		fReturned = true;
		return true;
	}
	testing::Gate fInside;
	testing::Gate fRelease;
	std::atomic<bool> fReturned{false};
};

TEST(ErrorLocalizers, RegisteringWhileOtherThreadsDescribeErrors)
{
	// A program registers its localizers after its logger task has started,
	// and unregisters them before that task ends.
	constexpr VError kCode = MAKE_VERROR('tst2', 1);
	OneMessageLocalizer localizer{kCode, "localized"};
	std::atomic<bool> done{false};
	std::atomic<int> described{0};
	// Thread 0 keeps registering and unregistering while the other two describe the same error.
	// Every text must be either the localized one or the fallback. The loop runs at least 200
	// rounds and until 300 descriptions are made.
	testing::RunOnThreads(3, [&](int inIndex) {
		if (inIndex == 0) {
			// Until the describers have made a few hundred texts meanwhile.
			for (int round = 0; round < 200 || described < 300; ++round) {
				VErrorBase::RegisterLocalizer('tst2', &localizer);
				VErrorBase::RegisterLocalizer('tst3', &localizer);
				VErrorBase::UnregisterLocalizer('tst3');
				VErrorBase::UnregisterLocalizer('tst2');
			}
			done = true;
			return;
		}
		Error error = Make(kCode);
		while (!done) {
			const std::string text = Text(*error, &VErrorBase::GetErrorDescription);
			EXPECT_TRUE(text == "localized" || text == "Error code: 1 (tst2)") << text;
			++described;
		}
	});
	EXPECT_GT(described, 0);
	// Every round ends with 'tst2' unregistered.
	EXPECT_EQ(VErrorBase::GetLocalizer('tst2'), nullptr);
}

TEST(ErrorLocalizers, UnregisteringWaitsForADescriptionInProgress)
{
	constexpr VError kCode = MAKE_VERROR('tst4', 1);
	BlockingLocalizer localizer;
	VErrorBase::RegisterLocalizer('tst4', &localizer);
	std::thread describer([&]() { Text(*Make(kCode), &VErrorBase::GetErrorDescription); });
	// Wait returns true once the describer is inside the localizer.
	ASSERT_TRUE(localizer.fInside.Wait());
	std::atomic<bool> returnedFirst{false};
	std::thread unregisterer([&]() {
		VErrorBase::UnregisterLocalizer('tst4');
		// This is true only if UnregisterLocalizer returned after the localizer did, that is, only
		// if it waited for the description.
		returnedFirst = localizer.fReturned.load();
	});
	// Gives an unregistering that does not wait the time to come back early.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	localizer.fRelease.Open();
	unregisterer.join();
	describer.join();
	EXPECT_TRUE(returnedFirst);
}

// A localizer that registers and unregisters localizers while it describes
// an error: a component loading the messages of another, say.
class RegisteringLocalizer : public OneMessageLocalizer {
public:
	RegisteringLocalizer(VError inError, ILocalizer* inOther) : OneMessageLocalizer(inError, "first"), fOther(inOther) {}
	bool LocalizeErrorMessage(VError inError, VString& outMessage) override
	{
		// A register and an unregister made during a description. Both take effect only after the
		// description ends, so GetLocalizer still finds nothing for 'tst6'.
		VErrorBase::RegisterLocalizer('tst6', fOther);
		VErrorBase::UnregisterLocalizer('tst7');
		// Not yet in force: the registry changes once the description ends.
		fSeenDuring = VErrorBase::GetLocalizer('tst6');
		return OneMessageLocalizer::LocalizeErrorMessage(inError, outMessage);
	}
	ILocalizer* fSeenDuring = nullptr;

private:
	ILocalizer* fOther;
};

TEST(ErrorLocalizers, ALocalizerMayRegisterLocalizers)
{
	// In a child with a deadline: a registry that waits for its own
	// thread's description never comes back.
	const std::string answer = testing::RunInChild([] {
		::alarm(10);
		constexpr VError kFirst = MAKE_VERROR('tst5', 1);
		constexpr VError kSecond = MAKE_VERROR('tst6', 1);
		OneMessageLocalizer second{kSecond, "second"};
		OneMessageLocalizer removed{kSecond, "removed"};
		RegisteringLocalizer first{kFirst, &second};
		VErrorBase::RegisterLocalizer('tst5', &first);
		VErrorBase::RegisterLocalizer('tst7', &removed);
		std::string texts = Text(*Make(kFirst), &VErrorBase::GetErrorDescription);
		texts += first.fSeenDuring == nullptr ? " deferred " : " at once ";
		texts += Text(*Make(kSecond), &VErrorBase::GetErrorDescription);
		texts += VErrorBase::GetLocalizer('tst7') == nullptr ? " removed" : " kept";
		VErrorBase::UnregisterLocalizer('tst5');
		VErrorBase::UnregisterLocalizer('tst6');
		return texts;
	});
	// The first text comes from the first localizer and the 'tst6' registration was deferred. Once
	// applied, it describes the second error, and 'tst7' is gone by then.
	EXPECT_EQ(answer, "first deferred second removed");
}

TEST(ErrorDescriptionOfNativeErrors, UsesTheSystemTextOfAnErrno)
{
	// 'POSX' codes wrap an errno and are described by strerror.
	EXPECT_EQ(Text(*Make(MAKE_VERROR('POSX', 2)), &VErrorBase::GetErrorDescription),
			  std::string(std::strerror(2)));
	// Linux has no texts for the other wrapped platforms.
	EXPECT_EQ(Text(*Make(MAKE_VERROR('MACH', 5)), &VErrorBase::GetErrorDescription),
			  "Error code: 5 (MACH)");
}

TEST(ErrorActionDescription, FillsItsPlaceholders)
{
	Error error = Make(VE_MEMORY_FULL);
	EXPECT_TRUE(Text(*error, &VErrorBase::GetActionDescription).empty());
	// Placeholders that name a parameter are filled, and unknown ones vanish.
	error->SetString(VString("action_description"), "free {what} {unknown}now");
	error->SetString(VString("what"), VString("memory"));
	EXPECT_EQ(Text(*error, &VErrorBase::GetActionDescription), "free memory now");
}

TEST(ErrorDump, HasFourLinesForAnErrorBuiltOutsideATask)
{
	VString dump;
	std::thread([&dump] { Make(MAKE_VERROR('POSX', 13))->DumpToString(dump); }).join();
	VString expected;
	// The four lines are the error string, the strerror description, the location, and the task
	// line. That line shows id 0 and no name because the error was built outside a task.
	expected.Printf("Error code: 13 (POSX)\n%s\ncomponent: 'POSX'\ntask 0\n", std::strerror(13));
	EXPECT_EQ(to_string(dump), to_string(expected));
}

TEST(ErrorDump, NamesTheTaskAndTheAction)
{
	VTask* task = VTask::GetCurrent();
	VString previous;
	task->GetName(previous);
	task->SetName(VString("dumper"));
	Error error = Make(MAKE_VERROR('zzzz', 4));
	task->SetName(previous);
	error->SetString(VString("action_description"), VString("retry"));
	VString expected;
	// With no localizer or message, the description equals the error string, so the first two
	// lines repeat. The action line appears only when it is set. The name comes from construction,
	// so restoring the task's name afterwards does not change it.
	expected.Printf("Error code: 4 (zzzz)\nError code: 4 (zzzz)\ncomponent: 'zzzz'\nretry\ntask %d, name: 'dumper'\n",
					VTask::GetCurrentID());
	EXPECT_EQ(Text(*error, &VErrorBase::DumpToString), to_string(expected));
}

// The size answered never exceeds the room given.
TEST(ErrorDump, FitsTheBufferItIsGiven)
{
	Error error = Make(VE_MEMORY_FULL);
	for (int32 room : {0, 1, 2, 7, 40, 4096}) {
		SCOPED_TRACE(room);
		char buffer[4096];
		int32 size = room;
		// The dump is UTF-16 little-endian, so each size is an even byte count no larger than the
		// room. Rooms of 0, 1 and 7 check cuts at tiny and odd sizes.
		EXPECT_EQ(error->DebugDump(buffer, size), VTC_UTF_16_SMALLENDIAN);
		EXPECT_LE(size, room);
		EXPECT_EQ(size % 2, 0);
		if (room == 4096) {
			VString dump, full;
			// At 4096 bytes the whole dump fits and must match DumpToString.
			dump.FromBlock(buffer, static_cast<VSize>(size), VTC_UTF_16_SMALLENDIAN);
			error->DumpToString(full);
			EXPECT_EQ(to_string(dump), to_string(full));
		}
	}
}

TEST(ErrorJSON, HoldsCodeSignatureAndDescription)
{
	Error error = Make(MAKE_VERROR('CARB', -43));
	error->SetDescription(VString("gone"));
	VRefPtr<VJSONObject> object = VRefPtr<VJSONObject>::Adopt(error->CreateJSONObject());
	// Exactly three properties: the code, the signature and the message.
	EXPECT_EQ(object->GetOwnPropertyCount(), 3u);
	EXPECT_EQ(object->GetProperty(VErrorBase::sKeyErrCode).GetNumber(), -43);
	VString text;
	object->GetProperty(VErrorBase::sKeyComponentSignature).GetString(text);
	EXPECT_EQ(to_string(text), "CARB");
	object->GetProperty(VErrorBase::sKeyMessage).GetString(text);
	EXPECT_EQ(to_string(text), "gone");
}

TEST(ErrorSubclasses, DescribeThemselvesByTheirText)
{
	VRefPtr<VErrorBase> imported = VRefPtr<VErrorBase>::Adopt(new VErrorImported(VE_MEMORY_FULL, VString("remote")));
	EXPECT_EQ(Text(*imported, &VErrorBase::GetErrorDescription), "remote");
	EXPECT_EQ(Text(*imported, &VErrorBase::DumpToString), "remote");
	// Imported errors report a fixed location text instead of their signature.
	EXPECT_EQ(Text(*imported, &VErrorBase::GetLocation), "REST Imported Error");
	VRefPtr<VErrorBase> user = VRefPtr<VErrorBase>::Adopt(new VErrorUserGenerated(VE_MEMORY_FULL, VString("mine")));
	EXPECT_EQ(Text(*user, &VErrorBase::GetErrorDescription), "mine");
	EXPECT_EQ(Text(*user, &VErrorBase::DumpToString), "mine");
}

} // namespace
} // namespace qirn
