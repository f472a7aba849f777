// Raising errors on the current task and translating native causes.
#include "FreshTask.h"

#include "json/VJSONObject.h"
#include "runtime/StThrowError.h"
#include "runtime/VError.h"
#include "runtime/VErrorContext.h"
#include "runtime/VTask.h"
#include "testing/ProbeOutput.h"
#include "SampleErrors.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

namespace qirn {
namespace {

using testing::RunInFreshTask;
using testing::kNotFound;

constexpr VError kErrnoNotFound = MAKE_VERROR('POSX', 2);

// Returns the most recent error recorded in the current task's error context; the tests read the
// parameters of an error through it once it has been raised.
VErrorBase* Last()
{
	return VTask::GetErrorContext(true)->GetLast();
}

TEST(ThrowError, SetsOnlyTheParametersGiven)
{
	StErrorContextInstaller scope(false);
	const VString first("one"), third("three");
	// Parameters are named by position (p1, p2, p3), and a null pointer leaves that position
	// unset, so only p1 and p3 should appear.
	_ThrowError(kNotFound, &first, nullptr, &third);
	ASSERT_EQ(scope.GetLastError(), kNotFound);
	VJSONObject* parameters = Last()->GetParameters();
	EXPECT_TRUE(parameters->HasProperty(VString("p1")));
	EXPECT_FALSE(parameters->HasProperty(VString("p2")));
	EXPECT_TRUE(parameters->HasProperty(VString("p3")));
	VString text;
	parameters->GetProperty(VString("p3")).GetString(text);
	EXPECT_EQ(to_string(text), "three");
}

TEST(ThrowError, RecordsNothingOutsideATask)
{
	// A plain std::thread is no task, so the raise has nowhere to be recorded and the last error
	// stays VE_OK.
	std::thread([] {
		_ThrowError(kNotFound);
		EXPECT_EQ(VTask::GetLastError(), VE_OK);
	}).join();
}

// The probe raises before any process object exists, which this program's
// main has already made; its dump then is a short line that never reports
// more than the room it was given.
TEST(ThrowError, RecordsNothingBeforeTheProcessObject)
{
	// The probe prints key=value lines, which are gathered into fValues; the whole map must match,
	// so an extra or missing key fails as well.
	const testing::ProbeOutput output = testing::RunProbe(QIRN_PROBE_DIR "/qirn_probe_errors_before_process");
	EXPECT_EQ(output.fExitCode, 0);
	const std::map<std::string, std::string> expected = {
		{"before.lastError", "0"},
		{"dump.charset", "7"},
		{"dump.size", "9"},
		{"dump.terminated", "1"},
		{"dump.untouched", "1"},
		{"dump.full", "1"},
		{"dump.fullSize", "1"},
		{"after.lastError", "1"},
	};
	EXPECT_EQ(output.fValues, expected);
}

TEST(PushRetainedError, PutsTheNativeCauseJustBelow)
{
	// The fresh task starts with an empty error context, so the top of the stack holds only the
	// two errors pushed here.
	RunInFreshTask([] {
		_PushRetainedError(new VErrorBase(kNotFound), kErrnoNotFound);
		const VErrorList& errors = VTask::GetErrorContext(false)->GetTop()->GetErrors();
		// The native cause sits first, below the error, while the task's last error is the pushed
		// error and not its cause.
		ASSERT_EQ(errors.size(), 2u);
		EXPECT_EQ(errors[0]->GetError(), kErrnoNotFound);
		EXPECT_EQ(errors[1]->GetError(), kNotFound);
		EXPECT_EQ(VTask::GetLastError(), kNotFound);
	});
}

TEST(PushRetainedError, LeavesTheNativeCauseOutWhenTheErrorIsFiltered)
{
	RunInFreshTask([] {
		// With kNotFound filtered in this scope, the context keeps just the error itself, without
		// its native cause.
		StErrorContextInstaller scope({kNotFound});
		_PushRetainedError(new VErrorBase(kNotFound), kErrnoNotFound);
		ASSERT_EQ(scope.GetContext()->GetErrors().size(), 1u);
		EXPECT_EQ(scope.GetLastError(), kNotFound);
	});
}

TEST(ThrowErrorScope, RaisesItsErrorWithItsParametersWhenItEnds)
{
	StErrorContextInstaller scope(false);
	{
		// The error is raised only when this object leaves its block, which is why the last error
		// is still VE_OK inside the block.
		StThrowError<> error(kNotFound, kErrnoNotFound);
		error->SetString(VString("path"), VString("/tmp/gone"));
		EXPECT_EQ(scope.GetLastError(), VE_OK);
	}
	EXPECT_EQ(scope.GetLastError(), kNotFound);
	EXPECT_TRUE(scope.GetContext()->GetLast()->GetParameters()->HasProperty(VString("path")));
	EXPECT_EQ(scope.GetContext()->GetFirst()->GetError(), kErrnoNotFound);
}

TEST(UserGeneratedError, IsDescribedByTheMessage)
{
	StErrorContextInstaller scope(false);
	EXPECT_EQ(vThrowUserGeneratedError(kNotFound, VString("where is it?")), kNotFound);
	VString description;
	scope.GetContext()->GetLast()->GetErrorDescription(description);
	EXPECT_EQ(to_string(description), "where is it?");
}

TEST(NativeErrors, TranslateThroughTheTable)
{
	constexpr VError kDefault = MAKE_VERROR('qirn', 77);
	struct Row {
		VError fNative;
		VError fExpected;
	};
	// Mapped native codes translate, unmapped ones such as POSX 28 fall back to kDefault, COCO and
	// kernel codes pass unchanged, and VE_OK stays VE_OK.
	const Row rows[] = {
		{MAKE_VERROR('CARB', -43), kNotFound},
		{MAKE_VERROR('CARB', -108), VE_MEMORY_FULL},
		{MAKE_VERROR('CARB', -50), kDefault},
		{kErrnoNotFound, kNotFound},
		{MAKE_VERROR('POSX', 13), MAKE_VERROR('qirn', 5)},
		{MAKE_VERROR('POSX', 28), kDefault},
		{MAKE_VERROR('POSX', 0), kDefault},
		{MAKE_VERROR('MACH', 5), kDefault},
		{MAKE_VERROR('COCO', 0), MAKE_VERROR('COCO', 0)},
		{kNotFound, kNotFound},
		{VE_UNKNOWN_ERROR, kDefault},
		{VE_OK, VE_OK},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.fNative);
		EXPECT_EQ(VErrorBase::EncodedNativeErrorToVError(row.fNative, kDefault), row.fExpected);
	}
}

TEST(NativeErrors, MapCarbonStatusesOrKeepThemWrapped)
{
	// A zero status gives VE_OK, an unmapped status such as -50 comes back wrapped as a CARB
	// error, and -128 maps to a kernel code.
	EXPECT_EQ(VErrorBase::MAC_MapCarbonErrorToVError(0), VE_OK);
	EXPECT_EQ(VErrorBase::MAC_MapCarbonErrorToVError(-50), MAKE_VERROR('CARB', -50));
	EXPECT_EQ(VErrorBase::MAC_MapCarbonErrorToVError(-128), MAKE_VERROR('qirn', 6));
}

} // namespace
} // namespace qirn
