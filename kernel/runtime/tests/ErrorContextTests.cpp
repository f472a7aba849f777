// Scopes of errors on a task's stack of contexts: keeping, dropping,
// silent and filtering scopes, and the spare context.
#include "DebugTestDoubles.h"
#include "FreshTask.h"

#include "json/VJSONArray.h"
#include "json/VJSONObject.h"
#include "json/VJSONValue.h"
#include "process/VProcess.h"
#include "runtime/VError.h"
#include "runtime/VErrorContext.h"
#include "runtime/VTask.h"
#include "SampleErrors.h"

#include <gtest/gtest.h>

#include <thread>

namespace qirn {
namespace {

using testing::RunInFreshTask;
using testing::kEOF;
using testing::kNotFound;

constexpr VError kOther = MAKE_VERROR('qirn', 601);

VErrorTaskContext* Stack()
{
	return VTask::GetErrorContext(true);
}

// Pushes a new error of the code on the current stack; answers whether it
// was quiet (hidden from the debug report).
bool PushQuietly(VError inError)
{
	// Adopt takes the reference that new made, so the error is released when this pointer leaves
	// the function; PushError is handed the raw pointer.
	VRefPtr<VErrorBase> error = VRefPtr<VErrorBase>::Adopt(new VErrorBase(inError));
	bool quiet = false;
	// The push itself must be accepted; the quiet answer comes back through the pointer.
	EXPECT_TRUE(Stack()->PushError(error.Get(), &quiet));
	return quiet;
}

// The errors a silent scope keeps go to the process logger when it ends
// under a scope that is not silent; a dropping scope's go nowhere.
TEST(ErrorScope, ASilentScopeHandsItsErrorsToTheProcessLogger)
{
	// Made before the task runs, so it records what the silent scope hands on and still holds it
	// for the check after the task ends.
	testing::ProcessLogRecorder logger;
	RunInFreshTask([]() {
		StErrorContextInstaller outer;
		{
			StErrorContextInstaller silent(true, true);
			_ThrowError(kNotFound);
			_ThrowError(kOther);
		}
		{
			StErrorContextInstaller dropping(false, true);
			_ThrowError(kEOF);
		}
		// Only the silent scope's two errors reach the outer scope; the dropping scope's kEOF is
		// lost, so the count is 2, not 3.
		EXPECT_EQ(outer.GetContext()->GetErrors().size(), 2u);
	});
	EXPECT_EQ(logger.Errors(), (std::vector<VError>{kNotFound, kOther}));
}

TEST(ErrorScope, ThatDropsLeavesTheLastErrorAsItWas)
{
	RunInFreshTask([] {
		_ThrowError(kOther);
		{
			// A scope that keeps nothing: inside it the task's last error is its own, and closing
			// it brings back kOther from before.
			StErrorContextInstaller scope(false);
			_ThrowError(kEOF);
			EXPECT_EQ(scope.GetLastError(), kEOF);
			EXPECT_EQ(VTask::GetLastError(), kEOF);
		}
		EXPECT_EQ(VTask::GetLastError(), kOther);
	});
}

TEST(ErrorScope, ThatKeepsHandsItsErrorsToTheEnclosingOne)
{
	RunInFreshTask([] {
		StErrorContextInstaller outer;
		_ThrowError(kOther);
		{
			StErrorContextInstaller inner;
			_ThrowError(kEOF);
			_ThrowError(kNotFound);
		}
		// The inner scope's errors follow the outer one's own in push order: kOther, kEOF,
		// kNotFound.
		const VErrorList& errors = outer.GetContext()->GetErrors();
		ASSERT_EQ(errors.size(), 3u);
		EXPECT_EQ(errors[0]->GetError(), kOther);
		EXPECT_EQ(errors[1]->GetError(), kEOF);
		EXPECT_EQ(errors[2]->GetError(), kNotFound);
		EXPECT_EQ(VTask::GetLastError(), kNotFound);
	});
}

TEST(ErrorScope, ThatFiltersDropsTheFilteredErrorAndWhatFollows)
{
	RunInFreshTask([] {
		{
			StErrorContextInstaller scope({kEOF});
			// Once the filtered kEOF is pushed, the next error is quiet too even though it is not
			// listed, and closing the scope leaves no error at all.
			EXPECT_TRUE(PushQuietly(kEOF));
			EXPECT_TRUE(PushQuietly(kNotFound));
		}
		EXPECT_EQ(VTask::GetLastError(), VE_OK);
		EXPECT_EQ(Stack()->GetLast(), nullptr);
	});
}

TEST(ErrorScope, ThatFiltersReportsWhatCameBeforeTheFilteredErrorButDropsIt)
{
	RunInFreshTask([] {
		{
			StErrorContextInstaller scope({kEOF});
			// Pushed before the filtered code, kNotFound is reported, yet it is still gone once
			// the scope closes.
			EXPECT_FALSE(PushQuietly(kNotFound));
			EXPECT_TRUE(PushQuietly(kEOF));
		}
		EXPECT_EQ(Stack()->GetLast(), nullptr);
	});
}

TEST(ErrorScope, FiltersTheListedCodesUpToAZero)
{
	RunInFreshTask([] {
		struct Row {
			VError fRaised;
			bool fQuiet;
		};
		const Row rows[] = {{kEOF, true}, {kNotFound, false}, {VE_OK, false}};
		for (const Row& row : rows) {
			// The VE_OK row is skipped, so it is never pushed.
			if (row.fRaised == VE_OK)
				continue;
			SCOPED_TRACE(row.fRaised);
			// The 0 ends the list, so kNotFound after it is not filtered and is pushed loudly;
			// each row gets a fresh scope.
			StErrorContextInstaller scope({kEOF, 0, kNotFound});
			EXPECT_EQ(PushQuietly(row.fRaised), row.fQuiet);
		}
		// The first code is always taken, even a 0.
		StErrorContextInstaller zero({0, kEOF});
		EXPECT_TRUE(Stack()->IsErrorFiltered(VE_OK));
		// Codes after a leading 0 are still read, so only a later 0 ends the list.
		EXPECT_TRUE(Stack()->IsErrorFiltered(kEOF));
	});
}

TEST(ErrorScope, ThatIsSilentHidesItsErrorsAndKeepsThemAtTheBottom)
{
	RunInFreshTask([] {
		{
			StErrorContextInstaller scope(true, true);
			EXPECT_TRUE(PushQuietly(kEOF));
			EXPECT_TRUE(PushQuietly(kNotFound));
		}
		VErrorTaskContext* stack = Stack();
		// The silent scope's errors end in a single bottom context that is neither silent nor
		// dropping, with kEOF first and kNotFound last.
		ASSERT_EQ(stack->GetContextCount(), 1u);
		EXPECT_FALSE(stack->GetTop()->IsSilent());
		EXPECT_TRUE(stack->GetTop()->IsKeepingErrors());
		EXPECT_EQ(stack->GetTop()->GetErrors().size(), 2u);
		EXPECT_EQ(VTask::GetLastError(), kNotFound);
		EXPECT_EQ(stack->GetFirst()->GetError(), kEOF);
	});
}

TEST(ErrorScope, ThatIsEmptyIsReusedByTheNext)
{
	RunInFreshTask([] {
		VErrorContext* first = nullptr;
		{
			StErrorContextInstaller scope;
			first = scope.GetContext();
		}
		{
			StErrorContextInstaller scope(false, true);
			// The emptied context comes back for the next scope, which sets its own modes on it.
			EXPECT_EQ(scope.GetContext(), first);
			EXPECT_FALSE(scope.GetContext()->IsKeepingErrors());
			EXPECT_TRUE(scope.GetContext()->IsSilent());
		}
		// A filtering scope is not handed on with its codes.
		{
			StErrorContextInstaller filtering({kEOF});
			EXPECT_EQ(filtering.GetContext(), first);
		}
		StErrorContextInstaller after;
		// The filter codes of the scope before are not carried into the reused context.
		EXPECT_FALSE(after.GetContext()->IsErrorFiltered(kEOF));
	});
}

TEST(ErrorScope, OutsideATaskKeepsItsOwnContextAndRecordsNothing)
{
	std::thread([] {
		// On a plain thread there is no stack: the installer still gives a context, but a thrown
		// error reaches neither it nor the task's last error.
		EXPECT_EQ(VTask::GetErrorContext(true), nullptr);
		StErrorContextInstaller scope;
		_ThrowError(kEOF);
		EXPECT_TRUE(scope.GetContext()->IsEmpty());
		EXPECT_EQ(VTask::GetLastError(), VE_OK);
		EXPECT_FALSE(VTask::PushError(nullptr));
	}).join();
}

TEST(TaskErrors, FlushOnlyTheInnermostContext)
{
	RunInFreshTask([] {
		StErrorContextInstaller outer;
		_ThrowError(kOther);
		StErrorContextInstaller inner;
		_ThrowError(kEOF);
		// Only the inner context is emptied, so the task's last error reads VE_OK while the stack
		// still finds kOther in the outer context.
		VTask::FlushErrors();
		EXPECT_EQ(VTask::GetLastError(), VE_OK);
		ASSERT_NE(Stack()->GetLast(), nullptr);
		EXPECT_EQ(Stack()->GetLast()->GetError(), kOther);
		EXPECT_EQ(Stack()->Find(kOther), Stack()->GetLast());
		EXPECT_EQ(Stack()->Find(kEOF), nullptr);
	});
}

TEST(TaskErrors, NoteAFailureForMemoryInTheInnermostContext)
{
	RunInFreshTask([] {
		EXPECT_FALSE(VTask::FailedForMemory());
		StErrorContextInstaller outer;
		{
			StErrorContextInstaller inner;
			// The memory flag set inside goes to the outer context when the inner one closes, and
			// only the flush clears it.
			_ThrowError(VE_MEMORY_FULL);
			EXPECT_TRUE(VTask::FailedForMemory());
		}
		EXPECT_TRUE(VTask::FailedForMemory());
		VTask::FlushErrors();
		EXPECT_FALSE(VTask::FailedForMemory());
	});
}

TEST(TaskErrors, TakeTheErrorsOfAnotherContext)
{
	RunInFreshTask([] {
		VRefPtr<VErrorContext> other = VRefPtr<VErrorContext>::Adopt(new VErrorContext());
		// An empty context adds nothing, not even a context on the stack.
		VTask::PushErrors(other.Get());
		EXPECT_EQ(Stack()->GetContextCount(), 0u);
		other->PushError(VRefPtr<VErrorBase>::Adopt(new VErrorBase(kEOF)).Get());
		other->PushError(VRefPtr<VErrorBase>::Adopt(new VErrorBase(kNotFound)).Get());
		VTask::PushErrors(other.Get());
		EXPECT_EQ(VTask::GetLastError(), kNotFound);
		EXPECT_EQ(Stack()->GetFirst()->GetError(), kEOF);

		VErrorContext all;
		StErrorContextInstaller scope;
		_ThrowError(kOther);
		// Gathers the errors of every context in order: the two taken over, then kOther, making 3.
		Stack()->GetErrors(all);
		ASSERT_EQ(all.GetErrors().size(), 3u);
		EXPECT_EQ(all.GetErrors()[2]->GetError(), kOther);
	});
}

TEST(TaskErrors, InsertedAtTheFrontGoUnderEverything)
{
	RunInFreshTask([] {
		VErrorList errors{VRefPtr<VErrorBase>::Adopt(new VErrorBase(kEOF))};
		// On an empty stack the insert makes the first context itself.
		Stack()->InsertFrontErrors(errors);
		ASSERT_EQ(Stack()->GetContextCount(), 1u);
		_ThrowError(kOther);
		// Goes under kEOF and kOther, so the first error changes while the last error is still
		// kOther.
		Stack()->InsertFrontErrors({VRefPtr<VErrorBase>::Adopt(new VErrorBase(kNotFound))});
		EXPECT_EQ(Stack()->GetFirst()->GetError(), kNotFound);
		EXPECT_EQ(VTask::GetLastError(), kOther);
	});
}

TEST(TaskErrors, MergeTheLastContextDownAndEmptyIt)
{
	RunInFreshTask([] {
		StErrorContextInstaller outer;
		StErrorContextInstaller inner;
		_ThrowError(kEOF);
		// Moves the inner context's errors into the outer one and leaves the inner one empty.
		Stack()->MergeAndFlushLastContext(false);
		EXPECT_TRUE(inner.GetContext()->IsEmpty());
		EXPECT_EQ(outer.GetContext()->GetLastError(), kEOF);
	});
	RunInFreshTask([] {
		StErrorContextInstaller only;
		_ThrowError(kEOF);
		// With true and one context, a second context appears: the one at index 0 holds kEOF, and
		// the installer's own is left empty and silent.
		Stack()->MergeAndFlushLastContext(true);
		ASSERT_EQ(Stack()->GetContextCount(), 2u);
		EXPECT_EQ(Stack()->GetContext(0)->GetLastError(), kEOF);
		EXPECT_TRUE(only.GetContext()->IsEmpty());
		EXPECT_TRUE(only.GetContext()->IsSilent());
	});
}

TEST(ErrorContext, FindsAnyOfATypedListUpToAZero)
{
	VErrorContext context;
	EXPECT_FALSE(context.FindAny({kEOF}));
	context.PushError(VRefPtr<VErrorBase>::Adopt(new VErrorBase(kNotFound)).Get());
	struct Row {
		std::initializer_list<VError> fCodes;
		bool fFound;
	};
	const Row rows[] = {
		{{kNotFound}, true}, {{kEOF, kNotFound}, true}, {{kEOF, 0, kNotFound}, false},
		{{0, kNotFound}, false}, {{}, false},
	};
	for (size_t i = 0; i < std::size(rows); ++i) {
		SCOPED_TRACE(i);
		EXPECT_EQ(context.FindAny(rows[i].fCodes), rows[i].fFound);
	}
}

TEST(ErrorContext, CopiesItsErrorsAndMemoryFlagButNotItsModes)
{
	VErrorContext context;
	context.SetSilent(true);
	context.SetKeepingErrors(false);
	context.PushError(VRefPtr<VErrorBase>::Adopt(new VErrorBase(VE_MEMORY_FULL)).Get());
	// The copy points at the same first error and keeps the memory flag, but its modes are the
	// defaults.
	VErrorContext copy(context);
	EXPECT_TRUE(copy.FailedForMemory());
	EXPECT_EQ(copy.GetFirst(), context.GetFirst());
	EXPECT_FALSE(copy.IsSilent());
	EXPECT_TRUE(copy.IsKeepingErrors());
	EXPECT_FALSE(context.PushError(nullptr));
}

TEST(ErrorContext, SavesItsErrorsAsAJSONArray)
{
	VErrorContext context;
	VJSONValue value(JSON_null);
	// An empty context leaves the value undefined, not null.
	context.SaveToJSONArray(value);
	EXPECT_TRUE(value.IsUndefined());
	context.PushError(VRefPtr<VErrorBase>::Adopt(new VErrorBase(kEOF)).Get());
	context.PushError(VRefPtr<VErrorBase>::Adopt(new VErrorBase(kNotFound)).Get());
	context.SaveToJSONArray(value);
	ASSERT_NE(value.GetArray(), nullptr);
	ASSERT_EQ(value.GetArray()->GetCount(), 2u);
	EXPECT_EQ(value.GetArray()->GetAt(1).GetObject()->GetProperty(VErrorBase::sKeyErrCode).GetNumber(), 600);
}

} // namespace
} // namespace qirn
