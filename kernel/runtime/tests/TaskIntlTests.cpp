/*
 * Tests how each task's international settings relate to the process's. Every task, the main one
 * included, works through its own manager cloned from the process manager. Dialect changes stay on
 * the task that made them, and installing a manager retains it. The wildcard comes from the
 * current collator, and a thread that is no task falls back to the process settings.
 */
#include "core/VCollator.h"
#include "core/VIntlMgr.h"
#include "process/VProcess.h"
#include "runtime/VTask.h"
#include "testing/TestDialect.h"
#include "testing/TestThreads.h"
#include "testing/TestWaits.h"
#include "testing/TestTasks.h"

#include <gtest/gtest.h>

namespace qirn {
namespace {

using testing::MakeTask;

TEST(TaskIntl, EveryTaskWorksThroughItsOwnCloneOfTheProcessSettings)
{
	VIntlMgr* process = VProcess::sInstance.load()->GetIntlMgr();
	ASSERT_NE(process, nullptr);
	VIntlMgr* main = VTask::GetCurrentIntlManager();
	ASSERT_NE(main, nullptr);
	// The main task holds a manager of its own, separate from the process's, yet starts with the
	// same dialect.
	EXPECT_NE(main, process);
	EXPECT_EQ(main->GetDialectCode(), process->GetDialectCode());
	EXPECT_EQ(process->GetDialectCode(), VIntlMgr::ResolveDialectCode(DC_SYSTEM));

	VIntlMgr* seen = nullptr;
	DialectCode seenDialect = 0;
	// Captured by reference and read only after WaitForDeath, so the task has finished writing
	// both.
	VRefPtr<VTask> task = MakeTask([&]() {
		seen = VTask::GetCurrentIntlManager();
		seenDialect = VTask::GetCurrent()->GetDialectCode();
	});
	ASSERT_TRUE(task->Run());
	ASSERT_TRUE(task->WaitForDeath(testing::kHangMilliseconds));
	EXPECT_NE(seen, nullptr);
	// A new task gets a third manager, neither the main task's nor the process's.
	EXPECT_NE(seen, main);
	EXPECT_NE(seen, process);
	EXPECT_EQ(seenDialect, process->GetDialectCode());
}

TEST(TaskIntl, ATaskChangesItsOwnDialectOnly)
{
	const DialectCode before = VTask::GetCurrent()->GetDialectCode();
	{
		// Scoped: once the block ends the main task's dialect is back to the earlier one, as the
		// last check shows.
		testing::StCurrentDialect french(1036);
		EXPECT_EQ(VTask::GetCurrent()->GetDialectCode(), 1036);
		EXPECT_EQ(VTask::GetCurrentIntlManager()->GetDialectCode(), 1036);
		DialectCode other = 0;
		VRefPtr<VTask> task = MakeTask([&]() { other = VTask::GetCurrent()->GetDialectCode(); });
		ASSERT_TRUE(task->Run());
		ASSERT_TRUE(task->WaitForDeath(testing::kHangMilliseconds));
		// A task started while the main task uses 1036 still begins from the process dialect, not
		// from its creator's.
		EXPECT_EQ(other, VProcess::sInstance.load()->GetIntlMgr()->GetDialectCode());
	}
	EXPECT_EQ(VTask::GetCurrent()->GetDialectCode(), before);
}

TEST(TaskIntl, InstallingAManagerRetainsItAndNullChangesNothing)
{
	// Holds the current manager so that it stays alive while another is installed and can be put
	// back at the end.
	VRefPtr<VIntlMgr> previous(VTask::GetCurrentIntlManager());
	// Adopt takes over the reference made by Create without adding one.
	VRefPtr<VIntlMgr> german = VRefPtr<VIntlMgr>::Adopt(VIntlMgr::Create(1031, 1031, 0));
	ASSERT_NE(german, nullptr);
	const uint32 count = german->GetRefCount();
	// Installing adds exactly one reference: count + 1.
	VTask::SetCurrentIntlManager(german.Get());
	EXPECT_EQ(german->GetRefCount(), count + 1);
	EXPECT_EQ(VTask::GetCurrentIntlManager(), german.Get());
	// A null manager is ignored and the German one stays current.
	VTask::SetCurrentIntlManager(nullptr);
	EXPECT_EQ(VTask::GetCurrentIntlManager(), german.Get());
	VTask::SetCurrentIntlManager(previous.Get());
	// Putting the previous manager back drops the reference taken on install, so the count returns
	// to its starting value.
	EXPECT_EQ(german->GetRefCount(), count);
}

TEST(TaskIntl, TheWildcardIsTheCurrentCollators)
{
	EXPECT_EQ(VTask::GetWildChar(), u'@');
	testing::StCurrentDialect english(DC_ENGLISH_US);
	VTask::GetCurrentIntlManager()->GetCollator()->SetWildChar(u'*');
	EXPECT_EQ(VTask::GetWildChar(), u'*');
}

TEST(TaskIntl, AThreadThatIsNoTaskUsesTheProcessSettings)
{
	VIntlMgr* process = VProcess::sInstance.load()->GetIntlMgr();
	EXPECT_EQ(testing::OnAnotherThread([]() { return VTask::GetCurrentIntlManager(); }), process);
	// Changing the dialect fails on a thread that is no task.
	EXPECT_FALSE(testing::OnAnotherThread([]() { return VTask::SetCurrentDialectCode(1036); }));
	EXPECT_EQ(testing::OnAnotherThread([]() { return static_cast<int>(VTask::GetWildChar()); }), u'@');
}

TEST(TaskIntl, TheDefaultSettingsAreUSEnglish)
{
	VIntlMgr* fallback = VIntlMgr::GetDefaultMgr();
	ASSERT_NE(fallback, nullptr);
	EXPECT_EQ(fallback->GetDialectCode(), DC_ENGLISH_US);
	// Each call returns the same object.
	EXPECT_EQ(fallback, VIntlMgr::GetDefaultMgr());
}

} // namespace
} // namespace qirn
