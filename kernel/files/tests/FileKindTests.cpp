/*
 * Checks file kinds: matching extensions and OS kinds, the preferred values and parent lists, and
 * conformance through parents. MakeKind builds kinds that no manager knows. The
 * FileKindConformance fixture registers kinds with the process-wide VFileKindManager so that
 * ConformsTo can follow parent identifiers from one registered kind to the next. The last test
 * runs that walk on several tasks while other tasks re-register a kind in the middle of the chain.
 */
#include "core/VRefPtr.h"
#include "files/VFileKind.h"
#include "files/VFileKindManager.h"
#include "runtime/VTask.h"
#include "testing/TestDialect.h"
#include "testing/TestWaits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace qirn {
namespace {

using testing::InUSEnglish;

// Builds a kind that is not registered anywhere. Adopt takes over the reference that Create
// returns, so the kind is released when the pointer goes; every kind made here passes false as the
// last argument.
VRefPtr<VFileKind> MakeKind(const char* inIdentifier, std::vector<VString> inOsKinds,
							std::vector<VString> inExtensions, std::vector<VString> inParents = {})
{
	return VRefPtr<VFileKind>::Adopt(
		VFileKind::Create(VString(inIdentifier), inOsKinds, VString("A kind"), inExtensions, inParents, false));
}

using FileKind = InUSEnglish;

TEST_F(FileKind, ExtensionsMatchWhateverTheirCaseOsKindsOnlyExactly)
{
	// One extension is plain ASCII and the other holds non-ASCII bytes, so matching is tried on
	// both kinds of text.
	VRefPtr<VFileKind> kind = MakeKind("com.example.text", {"TEXT", "utxt"}, {"txt", "t\xC3\xA9xte"});
	struct Case {
		const char* text;
		bool extension;
		bool osKind;
	};
	// Extensions match whatever their case: txt, TXT and Txt all match. OS kinds match only
	// exactly: TEXT and utxt match, UTXT does not. An empty text matches neither.
	const Case cases[] = {
		{"txt", true, false},	{"TXT", true, false},	  {"Txt", true, false},	 {"TEXTE", true, false},
		{"text", false, false}, {"TEXT", false, true},	  {"utxt", false, true}, {"UTXT", false, false},
		{"", false, false},		{"t\xC3\xA9xte", true, false},
	};
	for (const Case& c : cases) {
		// Labels any failure with the text being tried, since the loop runs the same two checks
		// for every row.
		SCOPED_TRACE(c.text);
		EXPECT_EQ(kind->MatchExtension(VString(c.text)), c.extension);
		EXPECT_EQ(kind->MatchOsKind(VString(c.text)), c.osKind);
	}
}

TEST_F(FileKind, PreferredExtensionAndOsKindAreTheFirstOrNone)
{
	VRefPtr<VFileKind> kind = MakeKind("com.example.jpeg", {"JPEG"}, {"jpg", "jpeg"}, {"public.image"});
	// The text starts out non-empty to show that each getter replaces what its output held instead
	// of appending to it.
	VString text("left over");
	// The preferred value is the first one listed, so "jpg" is chosen over "jpeg".
	EXPECT_TRUE(kind->GetPreferredExtension(text));
	EXPECT_EQ(to_string(text), "jpg");
	EXPECT_TRUE(kind->GetPreferredOsKind(text));
	EXPECT_EQ(to_string(text), "JPEG");

	VRefPtr<VFileKind> bare = MakeKind("com.example.bare", {}, {});
	text = "left over";
	// A kind with no extensions and no OS kinds answers false and also empties the output, so no
	// stale value is left behind.
	EXPECT_FALSE(bare->GetPreferredExtension(text));
	EXPECT_TRUE(text.IsEmpty());
	text = "left over";
	EXPECT_FALSE(bare->GetPreferredOsKind(text));
	EXPECT_TRUE(text.IsEmpty());

	// The stale entry must be gone afterwards: GetParentIDs replaces the vector's content, leaving
	// just the one declared parent.
	std::vector<VString> parents{VString("stale")};
	kind->GetParentIDs(parents);
	ASSERT_EQ(parents.size(), 1u);
	EXPECT_EQ(to_string(parents[0]), "public.image");
	EXPECT_FALSE(kind->IsPublic());
	EXPECT_EQ(to_string(kind->GetIdentifier()), "com.example.jpeg");
	EXPECT_EQ(to_string(kind->GetDescription()), "A kind");
}

// The process's manager for one test, so that kinds conform through the
// kinds it knows; the identifiers are the test's own.
class FileKindConformance : public InUSEnglish {
protected:
	// Records whether a manager existed before this test, so that TearDown only tears down one
	// this fixture brought up; Init is called in both cases.
	void SetUp() override
	{
		fCreated = VFileKindManager::Get() == nullptr;
		VFileKindManager::Init();
		fManager = VFileKindManager::Get();
	}
	void TearDown() override
	{
		if (fCreated)
			VFileKindManager::DeInit();
	}
	// Registers a private kind with description "d" and an empty list as its third argument; only
	// the identifier and the parents matter to these tests.
	void Register(const char* inIdentifier, std::vector<VString> inParents)
	{
		fManager->RegisterPrivateFileKind(VString(inIdentifier), VString("d"), {}, inParents);
	}
	// RetainFileKind hands back a retained reference, which Adopt takes over. The callers assert
	// the result is non-null before using it.
	VRefPtr<VFileKind> Kind(const char* inIdentifier)
	{
		return VRefPtr<VFileKind>::Adopt(fManager->RetainFileKind(VString(inIdentifier)));
	}

	// Set in SetUp; every registration and lookup in these tests goes through it.
	VFileKindManager* fManager = nullptr;
	// True only when SetUp found no manager, so a manager that was already running outlives the
	// test.
	bool fCreated = false;
};

TEST_F(FileKindConformance, ThroughParentsOfKnownKindsOnly)
{
	// conf.png -> conf.image -> conf.data -> conf.item; conf.orphan names a
	// parent nobody registered, which names conf.item in turn.
	Register("conf.item", {});
	Register("conf.data", {VString("conf.item")});
	Register("conf.image", {VString("conf.data")});
	// conf.unknown is named as a parent but never registered; the checks at the end of the test
	// rely on this.
	Register("conf.png", {VString("conf.image"), VString("conf.unknown")});
	Register("conf.orphan", {VString("conf.ghost")});
	VRefPtr<VFileKind> png = Kind("conf.png");
	ASSERT_NE(png, nullptr);

	struct Case {
		const char* kind;
		const char* parent;
		bool conforms;
	};
	// Conformance is reflexive, ignores the case of identifiers (CONF.PNG), and follows parents up
	// to conf.item, but it never runs downward. conf.orphan's chain stops at the unregistered
	// conf.ghost, so it never reaches conf.item.
	const Case cases[] = {
		{"conf.png", "conf.png", true},		 {"conf.png", "CONF.PNG", true},   {"conf.png", "conf.image", true},
		{"conf.png", "conf.data", true},	 {"conf.png", "conf.item", true},  {"conf.item", "conf.png", false},
		{"conf.image", "conf.png", false},	 {"conf.orphan", "conf.item", false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.kind) + " -> " + c.parent);
		VRefPtr<VFileKind> kind = Kind(c.kind);
		ASSERT_NE(kind, nullptr);
		// A fresh, unregistered kind with only the identifier set. Conformance to a kind object is
		// therefore decided by its identifier, not by which object the manager holds.
		VRefPtr<VFileKind> parent =
			VRefPtr<VFileKind>::Adopt(VFileKind::Create(VString(c.parent), {}, VString(), {}, {}, false));
		EXPECT_EQ(kind->ConformsTo(*parent), c.conforms);
		// By identifier the parent must be a kind the manager knows.
		EXPECT_EQ(kind->ConformsTo(VString(c.parent)), c.conforms);
	}
	// A parent named but never registered is reached by name...
	VRefPtr<VFileKind> unknown = MakeKind("conf.unknown", {}, {});
	// The walk reaches conf.unknown by name, straight from png's own parent list, without needing
	// a registered kind.
	EXPECT_TRUE(png->ConformsTo(*unknown));
	// ...but no kind has that identifier.
	EXPECT_FALSE(png->ConformsTo(VString("conf.unknown")));
}

// The parents form a loop a -> b -> c -> a, and c also names itself. The false case can only
// return once the whole loop has been visited, so the walk has to end even though it never meets
// the target.
TEST_F(FileKindConformance, LoopsInDeclarationsEnd)
{
	Register("loop.a", {VString("loop.b")});
	Register("loop.b", {VString("loop.c")});
	Register("loop.c", {VString("loop.a"), VString("loop.c")});
	VRefPtr<VFileKind> a = Kind("loop.a");
	EXPECT_TRUE(a->ConformsTo(VString("loop.c")));
	EXPECT_FALSE(a->ConformsTo(*MakeKind("loop.elsewhere", {}, {})));
}

TEST_F(FileKindConformance, KindsWithoutIdentifierConformToNothing)
{
	// Kinds with an empty identifier conform to nothing, not even to themselves, although this one
	// names conf.item as a parent.
	VRefPtr<VFileKind> empty = MakeKind("", {}, {}, {VString("conf.item")});
	VRefPtr<VFileKind> item = MakeKind("conf.item", {}, {});
	EXPECT_FALSE(empty->ConformsTo(*item));
	EXPECT_FALSE(item->ConformsTo(*empty));
	EXPECT_FALSE(empty->ConformsTo(*empty));
}

TEST_F(FileKindConformance, TasksWalkWhileOthersRedeclare)
{
	// race.leaf -> race.mid -> race.top, while other tasks declare race.mid
	// again and again, with the same parent or, for a moment, none.
	Register("race.top", {});
	Register("race.mid", {VString("race.top")});
	Register("race.leaf", {VString("race.mid")});
	VRefPtr<VFileKind> leaf = Kind("race.leaf");
	VRefPtr<VFileKind> elsewhere = MakeKind("race.elsewhere", {}, {});
	// Counts walks that lost race.mid (leaf's own declared parent) or reached an unrelated kind;
	// neither may happen while race.mid is being redeclared.
	std::atomic<int> wrong{0};
	std::vector<VRefPtr<VTask>> tasks;
	for (int t = 0; t < 8; ++t) {
		// t is captured by value so each task knows its role. leaf, elsewhere, wrong and the
		// fixture are shared by reference, and all of them outlive the tasks because the test
		// waits for every task below.
		VRefPtr<VTask> task = VRefPtr<VTask>::Adopt(new VTask(0, ETaskStyle::kPreemptive, [&, t]() {
			for (int r = 0; r < 300; ++r) {
				if (t % 2 == 0) {
					// Even tasks drop race.mid's parent on every third round (r = 0, 3, 6, ...),
					// then always restore it. The last registration each such task makes therefore
					// names race.top.
					Register("race.mid", r % 3 == 0 ? std::vector<VString>{} : std::vector<VString>{VString("race.top")});
					Register("race.mid", {VString("race.top")});
				} else {
					(void)leaf->ConformsTo(VString("race.top"));
					// Odd tasks walk the chain. The answer for race.top is ignored above because
					// it can be false while race.mid has no parent, but leaf's own parent race.mid
					// must always be found.
					if (!leaf->ConformsTo(VString("race.mid")) || leaf->ConformsTo(*elsewhere))
						++wrong;
				}
			}
		}));
		// The task is kept in the vector so that it stays alive until it has been waited on.
		ASSERT_TRUE(task->Run());
		tasks.push_back(task);
	}
	for (VRefPtr<VTask>& task : tasks)
		ASSERT_TRUE(task->WaitForDeath(testing::kHangMilliseconds));
	EXPECT_EQ(wrong.load(), 0);
	// Every writer finished by restoring race.top, so once all tasks are gone the full chain is
	// reachable again.
	EXPECT_TRUE(leaf->ConformsTo(VString("race.top")));
}

} // namespace
} // namespace qirn
