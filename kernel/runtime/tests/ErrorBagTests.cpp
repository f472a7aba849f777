// Errors, contexts and task stacks saved into bags and loaded back.
#include "FreshTask.h"

#include "bags_xml/VBagArray.h"
#include "bags_xml/VValueBag.h"
#include "json/VJSONObject.h"
#include "json/VJSONValue.h"
#include "runtime/VError.h"
#include "runtime/VErrorBase.h"
#include "runtime/VErrorContext.h"
#include "runtime/VTask.h"
#include "SampleErrors.h"
#include "testing/TestBags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qirn {
namespace {

using testing::RunInFreshTask;
using testing::kEOF;
using testing::kNotFound;
using testing::NewBag;
using testing::Parameter;
using Error = VRefPtr<VErrorBase>;
using Bag = VRefPtr<VValueBag>;

// A negative number checks that the sign survives saving: it reads back as errCode -43 with
// signature "CARB".
constexpr VError kCarbonNotFound = MAKE_VERROR('CARB', -43);

// Collects the codes in list order, so a test compares a whole sequence with one EXPECT_EQ.
std::vector<VError> Codes(const VErrorList& inErrors)
{
	std::vector<VError> codes;
	for (const Error& error : inErrors)
		codes.push_back(error->GetError());
	return codes;
}

// A bag whose "error" elements are the saved forms of the codes, raised on
// a task named "saver".
Bag SavedErrors(const std::vector<VError>& inCodes)
{
	// Saving runs inside a fresh task, so each error records that task's name.
	Bag bag = NewBag();
	RunInFreshTask([&] {
		VTask::GetCurrent()->SetName(VString("saver"));
		VRefPtr<VErrorContext> context = VRefPtr<VErrorContext>::Adopt(new VErrorContext());
		for (VError code : inCodes) {
			Error error = Error::Adopt(new VErrorBase(code));
			error->SetString(VString("path"), VString("Root:tmp:a"));
			// Errors are pushed in the given order, and the tests expect the bag to keep that
			// order.
			context->PushError(error.Get());
		}
		EXPECT_EQ(context->SaveToBag(*bag), VE_OK);
	});
	return bag;
}

TEST(ErrorBag, RestoresCodeTaskAndParameters)
{
	Bag bag = NewBag();
	int32 taskID = 0;
	// The error is built and saved inside a task. Its name and id must then come back when the bag
	// is loaded on the test's own thread.
	RunInFreshTask([&] {
		VTask::GetCurrent()->SetName(VString("worker"));
		taskID = VTask::GetCurrent()->GetID();
		Error error = Error::Adopt(new VErrorBase(kCarbonNotFound));
		error->SetString(VString("path"), VString("Root:tmp:\u00e9t\u00e9"));
		// A value above the 32-bit range checks that 64-bit parameters round-trip.
		error->SetLong8(VString("size"), 5000000000LL);
		EXPECT_EQ(error->SaveToBag(*bag), VE_OK);
	});

	Error loaded = Error::Adopt(new VErrorBase());
	ASSERT_EQ(loaded->LoadFromBag(*bag), VE_OK);
	EXPECT_EQ(loaded->GetError(), kCarbonNotFound);
	VString name;
	int32 loadedID = 0;
	loaded->GetTaskName(name, &loadedID);
	EXPECT_EQ(to_string(name), "worker");
	EXPECT_EQ(loadedID, taskID);
	EXPECT_EQ(Parameter(*loaded, "path"), "Root:tmp:\u00e9t\u00e9");
	EXPECT_EQ(Parameter(*loaded, "componentSignature"), "CARB");
	// errCode is restored as a signed JSON number.
	EXPECT_EQ(loaded->GetParameters()->GetProperty(VString("errCode")).GetNumber(), -43.0);
	EXPECT_EQ(loaded->GetParameters()->GetProperty(VString("size")).GetNumber(), 5000000000.0);
	// The description comes from the restored parameters as it did from the original.
	VString description;
	loaded->GetErrorString(description);
	EXPECT_EQ(to_string(description), "Error code: -43 (CARB)");
}

TEST(ErrorBag, WritesTheCodeAsOneSixtyFourBitAttribute)
{
	Error error = Error::Adopt(new VErrorBase(kCarbonNotFound));
	Bag bag = NewBag();
	error->SaveToBag(*bag);
	sLONG8 code = 0;
	// GetLong8 finds the code only because it is stored as a 64-bit attribute.
	ASSERT_TRUE(bag->GetLong8(StPackedDictionaryKey("error_code"), code));
	EXPECT_EQ(static_cast<VError>(code), kCarbonNotFound);
	ASSERT_NE(bag->GetElements(ErrorBagKeys::parameters), nullptr);
	EXPECT_EQ(bag->GetElements(ErrorBagKeys::parameters)->GetCount(), 1);
}

TEST(ErrorBag, SavedTwiceKeepsOneParametersElement)
{
	Error error = Error::Adopt(new VErrorBase(kEOF));
	Bag bag = NewBag();
	error->SaveToBag(*bag);
	// The second save replaces the parameters element instead of adding one, so loading sees "b".
	error->SetString(VString("path"), VString("b"));
	error->SaveToBag(*bag);
	ASSERT_EQ(bag->GetElements(ErrorBagKeys::parameters)->GetCount(), 1);
	Error loaded = Error::Adopt(new VErrorBase());
	loaded->LoadFromBag(*bag);
	EXPECT_EQ(Parameter(*loaded, "path"), "b");
}

TEST(ErrorBag, LoadsWhatABagHasAndClearsAnAbsentName)
{
	Bag bag = NewBag();
	// A bag holding only error_code: loading replaces the code the error was built with and leaves
	// it without a task name.
	bag->SetLong8(StPackedDictionaryKey("error_code"), static_cast<sLONG8>(kEOF));
	Error loaded = Error::Adopt(new VErrorBase(kNotFound));
	VString name;
	ASSERT_EQ(loaded->LoadFromBag(*bag), VE_OK);
	EXPECT_EQ(loaded->GetError(), kEOF);
	loaded->GetTaskName(name);
	EXPECT_TRUE(name.IsEmpty());
	// Without a "parameters" element the parameters are those it had.
	EXPECT_EQ(Parameter(*loaded, "componentSignature"), "qirn");
}

TEST(ErrorContextBag, RestoresSeveralErrorsInOrder)
{
	Bag bag = SavedErrors({kEOF, kNotFound, kCarbonNotFound});
	// One "error" element per pushed error.
	ASSERT_EQ(bag->GetElements(ErrorBagKeys::error)->GetCount(), 3);

	VRefPtr<VErrorContext> context = VRefPtr<VErrorContext>::Adopt(new VErrorContext());
	ASSERT_EQ(context->LoadFromBag(*bag), VE_OK);
	EXPECT_EQ(Codes(context->GetErrors()), (std::vector<VError>{kEOF, kNotFound, kCarbonNotFound}));
	for (const Error& error : context->GetErrors()) {
		SCOPED_TRACE(error->GetError());
		EXPECT_EQ(Parameter(*error, "path"), "Root:tmp:a");
		VString name;
		error->GetTaskName(name);
		EXPECT_EQ(to_string(name), "saver");
	}
}

TEST(ErrorContextBag, AppendsLoadedErrorsWithoutTouchingTheMemoryFlag)
{
	Bag bag = SavedErrors({MAKE_VERROR('qirn', 100)});
	VRefPtr<VErrorContext> context = VRefPtr<VErrorContext>::Adopt(new VErrorContext());
	Error first = Error::Adopt(new VErrorBase(kEOF));
	context->PushError(first.Get());
	ASSERT_EQ(context->LoadFromBag(*bag), VE_OK);
	EXPECT_EQ(Codes(context->GetErrors()), (std::vector<VError>{kEOF, MAKE_VERROR('qirn', 100)}));
	// Loading appends after the error already there rather than replacing it.
	EXPECT_FALSE(context->FailedForMemory());
}

TEST(ErrorContextBag, SavesNothingForAnEmptyContext)
{
	VRefPtr<VErrorContext> context = VRefPtr<VErrorContext>::Adopt(new VErrorContext());
	Bag bag = NewBag();
	EXPECT_EQ(context->SaveToBag(*bag), VE_OK);
	// No element or attribute is written.
	EXPECT_TRUE(bag->IsEmpty());
}

TEST(TaskErrorsFromBag, ArePushedOnTheTaskStackInOrder)
{
	Bag bag = SavedErrors({kEOF, kCarbonNotFound});
	RunInFreshTask([&] {
		// The thrown error stays before the loaded ones, and the last loaded one becomes the
		// task's last error.
		_ThrowError(kNotFound);
		VTask::GetErrorContext(true)->PushErrorsFromBag(*bag);
		VRefPtr<VErrorContext> all = VRefPtr<VErrorContext>::Adopt(new VErrorContext());
		VTask::GetErrorContext(false)->GetErrors(*all);
		EXPECT_EQ(Codes(all->GetErrors()), (std::vector<VError>{kNotFound, kEOF, kCarbonNotFound}));
		EXPECT_EQ(VTask::GetLastError(), kCarbonNotFound);
	});
}

TEST(TaskErrorsFromBag, PushedIntoAFilteringScopeAreDroppedWithIt)
{
	Bag bag = SavedErrors({kEOF, kNotFound});
	RunInFreshTask([&] {
		{
			// The scope filters kEOF, so only kNotFound of the two loaded errors stays in it. When
			// the scope ends its errors go with it, and the task's last error is VE_OK again.
			StErrorContextInstaller scope({kEOF});
			VTask::GetErrorContext(true)->PushErrorsFromBag(*bag);
			EXPECT_EQ(scope.GetLastError(), kNotFound);
		}
		EXPECT_EQ(VTask::GetLastError(), VE_OK);
	});
}

TEST(ErrorStackBag, ListsEveryErrorOfTheTaskWithItsDescription)
{
	RunInFreshTask([] {
		_ThrowError(kEOF);
		StErrorContextInstaller scope;
		Error error = Error::Adopt(new VErrorBase(kCarbonNotFound));
		error->SetDescription(VString("gone"));
		VTask::PushError(error.Get());

		Bag bag = NewBag();
		// Writes one "__ERROR" element per error across the task's whole stack, outer context
		// first: the error thrown before the scope, then the one pushed into it.
		VErrorTaskContext::BuildErrorStack(*bag);
		const VBagArray* entries = bag->GetElements(StPackedDictionaryKey("__ERROR"));
		ASSERT_NE(entries, nullptr);
		ASSERT_EQ(entries->GetCount(), 2);
		struct Row {
			const char* fSignature;
			sLONG fNumber;
			const char* fMessage;
		};
		// kEOF has no description, so its message is the default error string; the second row uses
		// the description that was set.
		const Row rows[] = {{"qirn", 200, "Error code: 200 (qirn)"}, {"CARB", -43, "gone"}};
		// Bag array indexes start at 1.
		for (VIndex index = 1; index <= 2; ++index) {
			const Row& row = rows[index - 1];
			SCOPED_TRACE(row.fSignature);
			const VValueBag* entry = entries->GetNth(index);
			VString text;
			sLONG number = 0;
			ASSERT_TRUE(entry->GetString(StPackedDictionaryKey("componentSignature"), text));
			EXPECT_EQ(to_string(text), row.fSignature);
			ASSERT_TRUE(entry->GetLong(StPackedDictionaryKey("errCode"), number));
			EXPECT_EQ(number, row.fNumber);
			ASSERT_TRUE(entry->GetString(StPackedDictionaryKey("message"), text));
			EXPECT_EQ(to_string(text), row.fMessage);
		}
	});
}

TEST(ErrorStackBag, AddsNothingWithoutAStack)
{
	RunInFreshTask([] {
		Bag bag = NewBag();
		// A task that never raised an error gets nothing written and no context created.
		VErrorTaskContext::BuildErrorStack(*bag);
		EXPECT_TRUE(bag->IsEmpty());
		EXPECT_EQ(VTask::GetErrorContext(false), nullptr);
	});
}

} // namespace
} // namespace qirn
