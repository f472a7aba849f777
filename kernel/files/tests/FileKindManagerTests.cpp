/*
 * Checks a VFileKindManager made for each test: private kinds registered by identifier and
 * replaced, lookups by extension and by OS kind, the two localized labels, and the same calls made
 * from tasks at once. Kinds come back as retained references, which the fixture's helpers hand to
 * VRefPtr. Where several kinds match, the one first in identifier order is returned, whatever the
 * order of registration or the asking task's dialect. Each test starts from an empty manager, so
 * registrations never carry over.
 */
#include "core/VRefPtr.h"
#include "files/VFileKind.h"
#include "files/VFileKindManager.h"
#include "runtime/VTask.h"
#include "testing/TestDialect.h"
#include "testing/TestWaits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qirn {
namespace {

using testing::InUSEnglish;
using testing::StCurrentDialect;

constexpr DialectCode kDanish = 1030;

// A manager of the test's own, apart from the process's.
class FileKindManagerTest : public InUSEnglish {
protected:
	// Built per test and owned through the fixture, so each test starts with no registered kinds.
	VRefPtr<VFileKindManager> fManager = VRefPtr<VFileKindManager>::Adopt(new VFileKindManager);

	// Adopt takes over the reference the Retain call returns; a failed lookup gives a pointer
	// equal to nullptr.
	VRefPtr<VFileKind> Kind(const char* inIdentifier)
	{
		return VRefPtr<VFileKind>::Adopt(fManager->RetainFileKind(VString(inIdentifier)));
	}
	VRefPtr<VFileKind> ByExtension(const char* inExtension)
	{
		return VRefPtr<VFileKind>::Adopt(fManager->RetainFirstFileKindMatchingWithExtension(VString(inExtension)));
	}
	VRefPtr<VFileKind> ByOsKind(const char* inOsKind)
	{
		return VRefPtr<VFileKind>::Adopt(fManager->RetainFirstFileKindMatchingWithOsKind(VString(inOsKind)));
	}
};

TEST_F(FileKindManagerTest, RegisteredKindsAreFoundByIdentifierAndReplaced)
{
	EXPECT_EQ(Kind("com.example.doc"), nullptr);
	fManager->RegisterPrivateFileKind(VString("com.example.doc"), {VString("DOC ")}, VString("Document"),
									  {VString("doc")}, {VString("public.data")});
	VRefPtr<VFileKind> first = Kind("com.example.doc");
	ASSERT_NE(first, nullptr);
	EXPECT_FALSE(first->IsPublic());
	EXPECT_TRUE(first->MatchOsKind(VString("DOC ")));
	EXPECT_EQ(Kind("com.example.doc"), first);
	// Identifiers are matched as a person reads them.
	EXPECT_EQ(Kind("COM.EXAMPLE.DOC"), first);

	// Registering the same identifier again replaces the kind rather than merging. This form gives
	// no OS kinds, so "DOC " no longer matches the new kind.
	fManager->RegisterPrivateFileKind(VString("com.example.doc"), VString("Other"), {VString("dok")}, {});
	VRefPtr<VFileKind> second = Kind("com.example.doc");
	ASSERT_NE(second, nullptr);
	EXPECT_NE(second, first);
	EXPECT_EQ(to_string(second->GetDescription()), "Other");
	EXPECT_FALSE(second->MatchOsKind(VString("DOC ")));
	// The replaced kind lives on for whoever still holds it.
	EXPECT_EQ(to_string(first->GetDescription()), "Document");
}

TEST_F(FileKindManagerTest, LinuxHasNoPublicKinds)
{
	EXPECT_EQ(Kind("public.plain-text"), nullptr);
	EXPECT_EQ(ByExtension("txt"), nullptr);
	EXPECT_EQ(ByOsKind("TEXT"), nullptr);
}

// Registered as b, c, a, so a first-registered-wins order would give b.kind for "shared" and
// "BBBB". The table expects a.kind for both.
TEST_F(FileKindManagerTest, FirstKindInIdentifierOrderWins)
{
	fManager->RegisterPrivateFileKind(VString("b.kind"), {VString("BBBB")}, VString("b"), {VString("shared")}, {});
	fManager->RegisterPrivateFileKind(VString("c.kind"), {VString("CCCC")}, VString("c"), {VString("c")}, {});
	fManager->RegisterPrivateFileKind(VString("a.kind"), {VString("BBBB")}, VString("a"), {VString("SHARED")}, {});

	struct Case {
		const char* text;
		const char* byExtension;
		const char* byOsKind;
	};
	// Extensions ignore case ("Shared" finds a.kind, whose extension is "SHARED"). OS kinds do
	// not: "bbbb" finds nothing while "BBBB" finds a.kind.
	const Case cases[] = {
		{"shared", "a.kind", nullptr}, {"Shared", "a.kind", nullptr}, {"c", "c.kind", nullptr},
		{"BBBB", nullptr, "a.kind"},   {"bbbb", nullptr, nullptr},	  {"CCCC", nullptr, "c.kind"},
		{"none", nullptr, nullptr},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.text);
		VRefPtr<VFileKind> byExtension = ByExtension(c.text);
		VRefPtr<VFileKind> byOsKind = ByOsKind(c.text);
		EXPECT_EQ(byExtension ? to_string(byExtension->GetIdentifier()) : "", c.byExtension ? c.byExtension : "");
		EXPECT_EQ(byOsKind ? to_string(byOsKind->GetIdentifier()) : "", c.byOsKind ? c.byOsKind : "");
	}
}

// Only ids 0 and 1 are expected to be known. An empty text for id 0 leaves "All". Id 2 and id -1
// leave the caller's label as it was, here "kept".
TEST_F(FileKindManagerTest, LabelsChangeOnlyForKnownIdsAndText)
{
	VString label;
	fManager->GetLocalizedString(VFileKindManager::kLabelAllFiles, label);
	EXPECT_EQ(to_string(label), "All");
	fManager->GetLocalizedString(VFileKindManager::kLabelAllReadableDocuments, label);
	EXPECT_EQ(to_string(label), "All readable documents");

	fManager->RegisterLocalizedString(0, VString());
	fManager->RegisterLocalizedString(2, VString("Ignored"));
	fManager->RegisterLocalizedString(1, VString("Tous les documents lisibles"));
	fManager->GetLocalizedString(0, label);
	EXPECT_EQ(to_string(label), "All");
	fManager->GetLocalizedString(1, label);
	EXPECT_EQ(to_string(label), "Tous les documents lisibles");

	label = "kept";
	fManager->GetLocalizedString(2, label);
	fManager->GetLocalizedString(-1, label);
	EXPECT_EQ(to_string(label), "kept");
}

// Starts a preemptive task running inBody; the caller must wait for it with WaitForDeath before
// the captured locals go out of scope.
VRefPtr<VTask> RunTask(std::function<void()> inBody)
{
	VRefPtr<VTask> task = VRefPtr<VTask>::Adopt(new VTask(0, ETaskStyle::kPreemptive, std::move(inBody)));
	EXPECT_TRUE(task->Run());
	return task;
}

// The kinds are registered while the fixture's dialect is in effect. The task then looks them up
// under kDanish. All six must still be found, and the first match for "same" must be the one first
// in the manager's own order.
TEST_F(FileKindManagerTest, OrderStaysTheManagersWhateverTheAskingTasksLanguage)
{
	// Danish sorts "aa" and "Ã¥" after "z"; the map was ordered in
	// English, where "Ã¥.kind" comes first.
	const char* identifiers[] = {"aa.kind", "ab.kind", "m.kind", "z.kind", "zz.kind", "\xC3\xA5.kind"};
	for (const char* identifier : identifiers)
		fManager->RegisterPrivateFileKind(VString(identifier), VString(identifier), {VString("same")}, {});
	std::atomic<int> found{0};
	std::string first;
	VRefPtr<VTask> task = RunTask([&]() {
		StCurrentDialect danish(kDanish);
		for (const char* identifier : identifiers) {
			if (VRefPtr<VFileKind>::Adopt(fManager->RetainFileKind(VString(identifier))) != nullptr)
				++found;
		}
		VRefPtr<VFileKind> kind = VRefPtr<VFileKind>::Adopt(
			fManager->RetainFirstFileKindMatchingWithExtension(VString("same")));
		first = kind ? to_string(kind->GetIdentifier()) : "";
	});
	ASSERT_TRUE(task->WaitForDeath(testing::kHangMilliseconds));
	EXPECT_EQ(found.load(), 6);
	EXPECT_EQ(first, "\xC3\xA5.kind");
}

// Eight tasks run 200 rounds each. Each task re-registers its own ten identifiers (r % 10) many
// times, and all tasks replace the same five shared kinds. misses counts any lookup or label that
// comes back empty while others replace entries.
TEST_F(FileKindManagerTest, ManyTasksLookUpAndRegisterAtOnce)
{
	constexpr int kTasks = 8;
	constexpr int kRounds = 200;
	std::atomic<int> misses{0};
	std::vector<VRefPtr<VTask>> tasks;
	for (int t = 0; t < kTasks; ++t) {
		tasks.push_back(RunTask([&, t]() {
			// Every other task asks in another language.
			std::unique_ptr<StCurrentDialect> dialect;
			if (t % 2 == 1)
				dialect = std::make_unique<StCurrentDialect>(kDanish);
			for (int r = 0; r < kRounds; ++r) {
				VString own;
				own.Printf("task%d.kind%d", t, r % 10);
				VString shared;
				shared.Printf("shared.kind%d", r % 5);
				fManager->RegisterPrivateFileKind(own, VString("own"), {own}, {shared});
				fManager->RegisterPrivateFileKind(shared, VString("shared"), {VString("ext")}, {});
				VRefPtr<VFileKind> kind = VRefPtr<VFileKind>::Adopt(fManager->RetainFileKind(own));
				if (kind == nullptr || !kind->MatchExtension(own))
					++misses;
				VRefPtr<VFileKind> byExtension =
					VRefPtr<VFileKind>::Adopt(fManager->RetainFirstFileKindMatchingWithExtension(VString("ext")));
				if (byExtension == nullptr)
					++misses;
				// r % 2 uses only ids 0 and 1. The text is never empty, so an empty label read
				// back counts as a miss.
				fManager->RegisterLocalizedString(r % 2, own);
				VString label;
				fManager->GetLocalizedString(r % 2, label);
				if (label.IsEmpty())
					++misses;
			}
		}));
	}
	for (VRefPtr<VTask>& task : tasks)
		ASSERT_TRUE(task->WaitForDeath(testing::kHangMilliseconds));
	EXPECT_EQ(misses.load(), 0);
	// After all tasks end, each of the 8 × 10 own identifiers must still be registered.
	for (int t = 0; t < kTasks; ++t) {
		for (int k = 0; k < 10; ++k) {
			VString own;
			own.Printf("task%d.kind%d", t, k);
			EXPECT_NE(Kind(to_string(own).c_str()), nullptr) << to_string(own);
		}
	}
}

} // namespace
} // namespace qirn
