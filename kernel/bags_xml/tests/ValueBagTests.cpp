/*
 * Tests the value bag: typed attributes that convert between kinds, character data, element arrays
 * kept by name, slash-separated paths, deep copies, merges, sorting, the bag array's one-based
 * positions, the loader's identifier regeneration, debug dumps and the reference-counted release
 * of whole trees. Three helpers build a bag tagged by a "name" string, read that tag back, and
 * join a bag's element names, so assertions compare plain strings. Bags are held through VRefPtr:
 * Adopt takes over a reference returned by new, Clone or a Retain call, while Get lends a raw
 * pointer for the duration of a call.
 */
#include "bags_xml/IBaggable.h"
#include "bags_xml/VBagArray.h"
#include "bags_xml/VBagLoader.h"
#include "bags_xml/VValueBag.h"
#include "core/VLong.h"
#include "core/VRefPtr.h"
#include "core/VString.h"
#include "core/VUUID.h"
#include "testing/ProbeOutput.h"
#include "testing/TestBags.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qirn {
namespace {

using testing::NewBag;

// Builds a fresh bag whose only attribute is the "name" string, so a bag can be told apart after
// it is moved, replaced or copied.
VRefPtr<VValueBag> Named(const char* inName)
{
	VRefPtr<VValueBag> bag = NewBag();
	bag->SetString("name", VString(inName));
	return bag;
}

// Gives "(none)" both for a null bag and for one without a "name" string, so a failed lookup can
// be compared like any other result.
std::string NameOf(const VValueBag* inBag)
{
	VString name;
	if (inBag == nullptr || !inBag->GetString("name", name))
		return "(none)";
	return to_string(name);
}

std::string ElementNames(const VValueBag& inBag)
{
	std::string names;
	VString name;
	// Element names are numbered from 1 to the count inclusive. They are joined with no separator,
	// so one-letter names give strings like "xab".
	for (VIndex i = 1; i <= inBag.GetElementNamesCount(); ++i) {
		inBag.GetNthElementName(i, &name);
		names += to_string(name);
	}
	return names;
}

TEST(ValueBag, AttributesConvertToTheKindAsked)
{
	VRefPtr<VValueBag> bag = NewBag();
	bag->SetLong("n", 12);
	bag->SetBool("flag", true);
	bag->SetString("text", VString("34"));
	sLONG8 n = 0;
	VString text;
	bool flag = false;
	sLONG fromText = 0;
	EXPECT_TRUE(bag->GetLong8("n", n));
	// A long read as a string gives its decimal text, and at the next check a string of digits
	// reads back as a long.
	EXPECT_TRUE(bag->GetString("n", text));
	EXPECT_TRUE(bag->GetBool("flag", flag));
	EXPECT_TRUE(bag->GetLong("text", fromText));
	EXPECT_EQ(n, 12);
	EXPECT_EQ(to_string(text), "12");
	EXPECT_TRUE(flag);
	EXPECT_EQ(fromText, 34);
	// Setting an existing name replaces its value and its kind without adding an attribute, so the
	// count stays 3.
	bag->SetString("n", VString("replaced"));
	EXPECT_EQ(bag->GetAttributesCount(), 3);
	// A failed read must leave the output alone, which is why it is preset to 5 and checked
	// afterwards.
	sLONG missing = 5;
	EXPECT_FALSE(bag->GetLong("absent", missing));
	EXPECT_EQ(missing, 5);
	bag->RemoveAttribute("n");
	EXPECT_FALSE(bag->AttributeExists("n"));
}

TEST(ValueBag, CharacterDataIsAnAttributeThatGrows)
{
	VRefPtr<VValueBag> bag = NewBag();
	bag->AppendToCData(VString("ab"));
	bag->AppendToCData(VString("cd"));
	VString text;
	EXPECT_TRUE(bag->GetCData(text));
	EXPECT_EQ(to_string(text), "abcd");
	// Another kind is turned into its text first.
	bag->SetLong(VValueBag::CDataAttributeName(), 5);
	bag->AppendToCData(VString("x"));
	EXPECT_TRUE(bag->GetCData(text));
	EXPECT_EQ(to_string(text), "5x");
	// Character data lives under a single attribute name, so setting it as a long and then
	// appending still leaves one attribute.
	EXPECT_EQ(bag->GetAttributesCount(), 1);
}

TEST(ValueBag, MarkersCountOnlyWhenAsked)
{
	VRefPtr<VValueBag> bag = NewBag();
	EXPECT_TRUE(bag->IsEmpty(false));
	// IsEmpty(true) ignores this attribute, while IsEmpty(false) counts it.
	bag->SetBool("____objectunic", true);
	EXPECT_TRUE(bag->IsEmpty(true));
	EXPECT_FALSE(bag->IsEmpty(false));
	VRefPtr<VValueBag> parent = NewBag();
	parent->AddElement("child", NewBag().Get());
	// An element, even an empty child bag, keeps the bag from being empty when markers are
	// ignored.
	EXPECT_FALSE(parent->IsEmpty(true));
}

TEST(ValueBag, ReplaceElementAnswersWhetherItChangedAnything)
{
	VRefPtr<VValueBag> bag = NewBag();
	VRefPtr<VValueBag> child = Named("c");
	// The result tells whether the stored elements changed: the first call creates "k", and the
	// second, with the same single bag, changes nothing.
	EXPECT_TRUE(bag->ReplaceElement("k", child.Get()));
	EXPECT_FALSE(bag->ReplaceElement("k", child.Get()));
	bag->AddElement("k", Named("d").Get());
	// With two bags under "k", replacing by a third leaves that bag alone in the array.
	EXPECT_TRUE(bag->ReplaceElement("k", Named("e").Get()));
	ASSERT_EQ(bag->GetElements("k")->GetCount(), 1);
	EXPECT_EQ(NameOf(bag->GetElements("k")->GetNth(1)), "e");
	// Replacing by null removes the name; this call answers false and the name is gone afterwards.
	EXPECT_FALSE(bag->ReplaceElement("k", nullptr));
	EXPECT_EQ(bag->GetElements("k"), nullptr);
}

TEST(ValueBag, ReplacingByABagAlreadyInTheArrayKeepsItAlive)
{
	VRefPtr<VValueBag> bag = NewBag();
	// Created with one reference owned by the test; AddElement adds the array's own.
	VValueBag* second = new VValueBag;
	second->SetString("name", VString("second"));
	bag->AddElement("k", Named("first").Get());
	bag->AddElement("k", second);
	// The array now holds the only reference.
	second->Release();
	// The bag passed in is held only by the array being rewritten; the test expects it to come out
	// as the single survivor.
	EXPECT_TRUE(bag->ReplaceElement("k", second));
	VBagArray* array = bag->GetElements("k");
	ASSERT_EQ(array->GetCount(), 1);
	EXPECT_EQ(NameOf(array->GetNth(1)), "second");
}

TEST(ValueBag, PathsFollowTheFirstBagOfEachName)
{
	VRefPtr<VValueBag> root = NewBag();
	VRefPtr<VValueBag> a1 = Named("a1");
	a1->AddElement("b", Named("b1").Get());
	a1->AddElement("b", Named("b2").Get());
	root->AddElement("a", a1.Get());
	root->AddElement("a", Named("a2").Get());
	// Each step takes the first bag of its name: a1, then a1's first "b", which is b1 rather than
	// b2.
	EXPECT_EQ(NameOf(root->GetUniqueElementByPath(VString("a/b"))), "b1");
	// An empty path names the bag itself.
	EXPECT_EQ(root->GetUniqueElementByPath(VString("")), root.Get());
	EXPECT_EQ(root->GetUniqueElementByPath(VString("a/c")), nullptr);
	// A leading slash gives an empty first key, which names no element.
	EXPECT_EQ(root->GetUniqueElementByPath(VString("/a")), nullptr);

	struct Row {
		const char* fPath;
		std::vector<std::string> fKeys;
	};
	// Empty steps before or between slashes are kept as empty keys, one trailing slash adds
	// nothing, and an empty path gives no key. Both splitters must produce the same keys.
	const Row rows[] = {
		{"a/b", {"a", "b"}}, {"/a", {"", "a"}}, {"a//b", {"a", "", "b"}}, {"a/", {"a"}}, {"", {}},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.fPath);
		std::vector<StPackedDictionaryKey> fromText;
		std::vector<StPackedDictionaryKey> fromUTF8;
		VValueBag::GetKeysFromPath(VString(row.fPath), fromText);
		VValueBag::GetKeysFromUTF8PathNoCopy(row.fPath, fromUTF8);
		for (const auto* keys : {&fromText, &fromUTF8}) {
			ASSERT_EQ(keys->size(), row.fKeys.size());
			for (size_t i = 0; i < keys->size(); ++i)
				EXPECT_EQ(std::string((*keys)[i].GetKey(), (*keys)[i].GetKeyLength()), row.fKeys[i]);
		}
	}
	// A step whose name cannot be a key is kept, and finds nothing.
	std::string tooLong = "a/" + std::string(300, 'x') + "/b";
	std::vector<StPackedDictionaryKey> keys;
	VValueBag::GetKeysFromPath(VString(tooLong.c_str()), keys);
	// Three steps: "a", the 300-character one and "b". The lookup cannot get past the long step.
	EXPECT_EQ(keys.size(), 3u);
	EXPECT_EQ(root->GetUniqueElementByPath(keys), nullptr);
}

TEST(ValueBag, ReplaceElementByPathCreatesTheWayOrRemovesTheEnd)
{
	VRefPtr<VValueBag> root = NewBag();
	std::vector<StPackedDictionaryKey> keys;
	VValueBag::GetKeysFromPath(VString("x/y/z"), keys);
	// The missing bags "x" and "y" are created on the way down.
	EXPECT_TRUE(root->ReplaceElementByPath(keys, Named("leaf").Get()));
	EXPECT_EQ(NameOf(root->GetUniqueElementByPath(VString("x/y/z"))), "leaf");
	// Null removes only the last step; "x/y" stays in place.
	EXPECT_TRUE(root->ReplaceElementByPath(keys, nullptr));
	EXPECT_EQ(root->GetUniqueElementByPath(VString("x/y/z")), nullptr);
	EXPECT_NE(root->GetUniqueElementByPath(VString("x/y")), nullptr);
	std::vector<StPackedDictionaryKey> nowhere;
	VValueBag::GetKeysFromPath(VString("p/q"), nowhere);
	// Removing along a path that does not exist reports success and creates nothing on the way.
	EXPECT_TRUE(root->ReplaceElementByPath(nowhere, nullptr));
	EXPECT_EQ(root->GetElements("p"), nullptr);
	// An empty key list has no last step, so the replace fails.
	EXPECT_FALSE(root->ReplaceElementByPath({}, Named("n").Get()));
}

TEST(ValueBag, CopiesAreDeep)
{
	VRefPtr<VValueBag> bag = Named("root");
	bag->AddElement("child", Named("c").Get());
	// Clone hands back a bag with one reference, which Adopt takes over, hence the count of 1.
	VRefPtr<VValueBag> copy = VRefPtr<VValueBag>::Adopt(bag->Clone());
	EXPECT_EQ(copy->GetRefCount(), 1u);
	bag->GetElements("child")->GetNth(1)->SetString("name", VString("changed"));
	bag->SetString("name", VString("changed"));
	EXPECT_EQ(NameOf(copy.Get()), "root");
	EXPECT_EQ(NameOf(copy->GetElements("child")->GetNth(1)), "c");
	// The child arrays are distinct objects, so changes to the original cannot reach the copy.
	EXPECT_NE(copy->GetElements("child"), bag->GetElements("child"));
}

// A bag keeps its first element names inside itself: counts on either
// side of that room must copy deeply and remove one name alone.
TEST(ValueBag, ElementNamesPastTheInlineRoomAreCopiedAndRemoved)
{
	// The counts fall on both sides of the inline room. Name i gets i+1 children indexed 0..i, so
	// an array's size and contents show which name it came from.
	for (int names : {1, 2, 3, 7}) {
		SCOPED_TRACE(std::to_string(names) + " names");
		VRefPtr<VValueBag> bag = VRefPtr<VValueBag>::Adopt(new VValueBag);
		for (int i = 0; i < names; ++i) {
			for (int j = 0; j <= i; ++j) {
				VRefPtr<VValueBag> child = VRefPtr<VValueBag>::Adopt(new VValueBag);
				child->SetLong("index", j);
				bag->AddElement(StPackedDictionaryKey(("name" + std::to_string(i)).c_str()), child.Get());
			}
		}
		VRefPtr<VValueBag> copy = VRefPtr<VValueBag>::Adopt(bag->Clone());
		// Removing the first name from the original must shift only the original's names and leave
		// every name in the copy intact.
		bag->RemoveElements("name0");
		EXPECT_EQ(bag->GetElementNamesCount(), names - 1);
		EXPECT_EQ(bag->GetElements("name0"), nullptr);
		ASSERT_EQ(copy->GetElementNamesCount(), names);
		for (int i = 0; i < names; ++i) {
			const std::string name = "name" + std::to_string(i);
			const StPackedDictionaryKey key(name.c_str());
			VBagArray* array = copy->GetElements(key);
			ASSERT_NE(array, nullptr) << i;
			ASSERT_EQ(array->GetCount(), i + 1) << i;
			for (VIndex j = 1; j <= array->GetCount(); ++j) {
				sLONG index = -1;
				EXPECT_TRUE(array->GetNth(j)->GetLong("index", index));
				EXPECT_EQ(index, j - 1);
			}
			// name0 no longer exists on the original, so only the later names can be compared by
			// pointer.
			if (i > 0) {
				// The same array on both sides would mean the copy shared its storage with the
				// original.
				EXPECT_NE(bag->GetElements(key), array) << i;
			}
		}
	}
}

TEST(ValueBag, UnionCloneAppendsAndOverrideMergesSingleChildren)
{
	VRefPtr<VValueBag> mine = NewBag();
	VRefPtr<VValueBag> myChild = Named("mine");
	myChild->SetLong("kept", 1);
	mine->AddElement("x", myChild.Get());
	mine->SetLong("a", 1);
	VRefPtr<VValueBag> theirs = NewBag();
	VRefPtr<VValueBag> theirChild = Named("theirs");
	theirs->AddElement("x", theirChild.Get());
	theirs->SetLong("a", 2);
	theirs->SetLong("b", 3);

	VRefPtr<VValueBag> unioned = VRefPtr<VValueBag>::Adopt(mine->Clone());
	// UnionClone appends their "x" child after mine (2 in all), and their value wins for the
	// attribute "a".
	EXPECT_TRUE(unioned->UnionClone(theirs.Get()));
	EXPECT_EQ(unioned->GetElements("x")->GetCount(), 2);
	sLONG a = 0;
	EXPECT_TRUE(unioned->GetLong("a", a));
	EXPECT_EQ(a, 2);
	// A null source is accepted and reports success.
	EXPECT_TRUE(unioned->UnionClone(nullptr));

	// With one child on each side, Override merges theirs into mine: "name" comes from theirs,
	// while mine's "kept" survives.
	EXPECT_TRUE(mine->Override(theirs.Get()));
	VBagArray* merged = mine->GetElements("x");
	ASSERT_EQ(merged->GetCount(), 1);
	EXPECT_EQ(NameOf(merged->GetNth(1)), "theirs");
	EXPECT_TRUE(merged->GetNth(1)->AttributeExists("kept"));
	// Two children on one side: theirs are appended.
	theirs->AddElement("x", Named("second").Get());
	// Theirs now has two "x" children, so both are appended to mine's one, making 3.
	EXPECT_TRUE(mine->Override(theirs.Get()));
	EXPECT_EQ(mine->GetElements("x")->GetCount(), 3);
}

TEST(ValueBag, SortElementsMovesOnlyListedNames)
{
	const StPackedDictionaryKey a("a"), b("b"), c("c"), root("root");
	// The table ends at an entry with a null name. The root's entry lists a, b and c in the wanted
	// order.
	const StBagElementsOrdering orderings[] = {
		{&root, {&a, &b, &c}},
		{nullptr, {}},
	};
	struct Row {
		std::vector<const char*> fNames;
		const char* fSorted;
	};
	// Unlisted names keep their place ahead of the listed ones, which follow the table's order.
	// For example, "b","a","x" sorts to "xab".
	const Row rows[] = {
		{{"c", "a", "b"}, "abc"},
		{{"x", "a"}, "xa"},
		{{"b", "a", "x"}, "xab"},
		{{"a", "b"}, "ab"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.fSorted);
		VRefPtr<VValueBag> bag = NewBag();
		for (const char* name : row.fNames)
			bag->AddElement(name, Named(name).Get());
		bag->SortElements(root, orderings);
		EXPECT_EQ(ElementNames(*bag), row.fSorted);
		// Sorting moves whole names: each name still holds its own bag.
		for (const char* name : row.fNames)
			EXPECT_EQ(NameOf(bag->GetElements(name)->GetNth(1)), name);
	}
	// Children are sorted by the entry named like their element.
	const StBagElementsOrdering nested[] = {
		{&root, {&c}},
		{&c, {&a, &b}},
		{nullptr, {}},
	};
	VRefPtr<VValueBag> bag = NewBag();
	VRefPtr<VValueBag> child = NewBag();
	child->AddElement("b", NewBag().Get());
	child->AddElement("a", NewBag().Get());
	bag->AddElement("c", child.Get());
	bag->SortElements(root, nested);
	EXPECT_EQ(ElementNames(*child), "ab");
}

TEST(ValueBag, RetainUniqueElementWithAttributeWantsExactlyOneMatch)
{
	VRefPtr<VValueBag> bag = NewBag();
	for (sLONG id : {1, 2, 2}) {
		VRefPtr<VValueBag> child = NewBag();
		child->SetLong("id", id);
		bag->AddElement("item", child.Get());
	}
	// Exactly one bag has id 1. It comes back with a reference for the caller, which Adopt takes.
	VRefPtr<VValueBag> one = VRefPtr<VValueBag>::Adopt(bag->RetainUniqueElementWithAttribute("item", "id", VLong(1)));
	ASSERT_NE(one, nullptr);
	EXPECT_EQ(one.Get(), bag->GetElements("item")->GetNth(1));
	// Id 2 matches two bags and id 3 matches none, so both give null, as does an element name that
	// does not exist.
	EXPECT_EQ(bag->RetainUniqueElementWithAttribute("item", "id", VLong(2)), nullptr);
	EXPECT_EQ(bag->RetainUniqueElementWithAttribute("item", "id", VLong(3)), nullptr);
	EXPECT_EQ(bag->RetainUniqueElementWithAttribute("none", "id", VLong(1)), nullptr);
}

TEST(ValueBag, UniqueElementAnyKindNeedsOneNameAndOneBag)
{
	VRefPtr<VValueBag> bag = NewBag();
	VString name("stale");
	// With no element, the out name is cleared and null is returned.
	EXPECT_EQ(bag->GetUniqueElementAnyKind(name), nullptr);
	EXPECT_TRUE(name.IsEmpty());
	bag->AddElement("only", Named("o").Get());
	EXPECT_EQ(NameOf(bag->GetUniqueElementAnyKind(name)), "o");
	EXPECT_EQ(to_string(name), "only");
	bag->AddElement("only", Named("p").Get());
	// Two bags under the one name also give null.
	EXPECT_EQ(bag->GetUniqueElementAnyKind(name), nullptr);
}

TEST(BagArray, PositionsCountFromOne)
{
	VRefPtr<VBagArray> array = VRefPtr<VBagArray>::Adopt(new VBagArray);
	VRefPtr<VValueBag> a = Named("a"), b = Named("b"), c = Named("c");
	// A null bag is refused.
	EXPECT_FALSE(array->AddTail(nullptr));
	EXPECT_TRUE(array->AddTail(b.Get()));
	// Position 0 inserts at the front, and 99, past the end, appends, giving a, b, c, so c is
	// found at 3.
	EXPECT_TRUE(array->AddNth(a.Get(), 0));
	EXPECT_TRUE(array->AddNth(c.Get(), 99));
	EXPECT_EQ(array->Find(c.Get()), 3);
	// b is held by the test and by the array.
	EXPECT_EQ(b->GetRefCount(), 2u);
	// Setting position 2 to c releases b, leaving the test's reference alone.
	array->SetNth(c.Get(), 2);
	EXPECT_EQ(b->GetRefCount(), 1u);
	array->Delete(c.Get());
	EXPECT_EQ(c->GetRefCount(), 3u);	// the reference passed to the caller
	c->Release();
	// Removing the first entry, a, leaves a with the test's reference only.
	array->DeleteNth(1);
	EXPECT_EQ(a->GetRefCount(), 1u);
	// Position 0 yields a new empty bag that the array does not hold, so Find answers 0 for it.
	VRefPtr<VValueBag> fresh = VRefPtr<VValueBag>::Adopt(array->RetainNth(0));
	EXPECT_TRUE(fresh->IsEmpty());
	EXPECT_EQ(array->Find(fresh.Get()), 0);
}

// A baggable that writes one attribute, names its kind "saved" and returns whatever fResult holds.
class Saved : public IBaggable {
public:
	VError SaveToBag(VValueBag& ioBag, VString& outKind) const override
	{
		ioBag.SetLong("v", 9);
		outKind = "saved";
		return fResult;
	}
	VError fResult = VE_OK;
};

TEST(ValueBag, AddElementOfABaggableStoresItUnderItsKind)
{
	VRefPtr<VValueBag> bag = NewBag();
	Saved object;
	// A null baggable adds nothing and reports no error.
	EXPECT_EQ(bag->AddElement(static_cast<const IBaggable*>(nullptr)), VE_OK);
	EXPECT_EQ(bag->AddElement(&object), VE_OK);
	object.fResult = VE_UNKNOWN_ERROR;
	// The save's error is returned. The count check below expects the failed save not to add a
	// second "saved" element.
	EXPECT_EQ(bag->AddElement(&object), VE_UNKNOWN_ERROR);
	ASSERT_NE(bag->GetElements("saved"), nullptr);
	EXPECT_EQ(bag->GetElements("saved")->GetCount(), 1);
}

TEST(BagLoader, RegenerationMapsEachOldIdentifierOnce)
{
	// Passing true makes a new identifier rather than a null one.
	VUUID old(true);
	VRefPtr<VValueBag> first = NewBag();
	VRefPtr<VValueBag> second = NewBag();
	first->SetVUUID("uuid", old);
	second->SetVUUID("uuid", old);
	VBagLoader loader(true, false);
	VUUID one, two;
	EXPECT_TRUE(loader.GetUUID(*first, one));
	EXPECT_TRUE(loader.GetUUID(*second, two));
	// Both bags carry the same old identifier, so the loader maps it once and returns the same new
	// one both times.
	EXPECT_EQ(one, two);
	EXPECT_NE(one, old);
	VUUID resolved = old;
	// ResolveUUID rewrites a known old identifier in place and answers false for one it never
	// mapped.
	EXPECT_TRUE(loader.ResolveUUID(resolved));
	EXPECT_EQ(resolved, one);
	VUUID unknown(true);
	EXPECT_FALSE(loader.ResolveUUID(unknown));

	VBagLoader plain(false, false);
	VUUID kept;
	// Without regeneration, the stored identifier comes back unchanged.
	EXPECT_TRUE(plain.GetUUID(*first, kept));
	EXPECT_EQ(kept, old);
	VUUID made;
	// A bag without "uuid" answers false, yet the out identifier is still filled with a non-null
	// value.
	EXPECT_FALSE(plain.GetUUID(*NewBag(), made));
	EXPECT_FALSE(made.IsNull());
}

TEST(ValueBag, DumpsAttributesAndElements)
{
	VRefPtr<VValueBag> bag = Named("top");
	bag->AddElement("kid", Named("k").Get());
	VString dump;
	bag->DebugDump(dump);
	// Attributes come as "name = value" lines, then a separator, then each element numbered with
	// its name, then "--" before the child's own dump.
	EXPECT_EQ(to_string(dump), "name = top\n=======\n1 kid :\n--\nname = k\n");
	char small[8];
	int32 size = sizeof(small);
	// The buffer form reports the text encoding, and with this 8-byte buffer the size stays 8.
	EXPECT_EQ(bag->DebugDump(small, size), VTC_UTF_16);
	EXPECT_EQ(size, 8);
}

TEST(ValueBag, IsAValueOfKind200)
{
	VRefPtr<VValueBag> bag = NewBag();
	// A bag reports this value kind, and the value factory builds a bag back from the same kind.
	EXPECT_EQ(bag->GetValueInfo()->GetKind(), 200);
	std::unique_ptr<VValue> made(VValue::NewValueFromValueKind(200));
	ASSERT_NE(dynamic_cast<VValueBag*>(made.get()), nullptr);
}

// The release of a tree frees at once what only the tree holds: a bag or
// an array also held elsewhere, or held twice by the tree, outlives it
// whole, its children with it.
TEST(ValueBag, ReleasingATreeKeepsWhatOthersStillHold)
{
	// Each of three items holds its own "inner" bag and the one "shared" bag. Item 2 also holds
	// "kept", and "twice" is added twice under the root.
	VRefPtr<VValueBag> root = NewBag();
	VRefPtr<VValueBag> twice = Named("twice");
	twice->AddElement("leaf", Named("under twice").Get());
	VRefPtr<VValueBag> kept = Named("kept");
	kept->AddElement("leaf", Named("under kept").Get());
	VRefPtr<VValueBag> shared = Named("shared");
	for (int i = 0; i < 3; ++i) {
		VRefPtr<VValueBag> item = Named("item");
		VRefPtr<VValueBag> inner = Named("inner");
		inner->AddElement("leaf", Named("deep").Get());
		item->AddElement("inner", inner.Get());
		item->AddElement("shared", shared.Get());
		root->AddElement("item", item.Get());
	}
	root->GetElements("item")->GetNth(2)->AddElement("kept", kept.Get());
	root->AddElement("twice", twice.Get());
	root->AddElement("twice", twice.Get());
	// The test takes its own reference to item 3's inner array, so that array must outlive the
	// tree.
	VRefPtr<VBagArray> array(root->GetElements("item")->GetNth(3)->GetElements("inner"));
	// Listed twice, held by the tree alone: freed once (a sanitizer build
	// tells otherwise).
	twice = nullptr;

	// After the tree goes, only the test's references remain on kept, shared and the array, and
	// their subtrees are still readable.
	root = nullptr;
	EXPECT_EQ(kept->GetRefCount(), 1u);
	EXPECT_EQ(NameOf(kept->GetElements("leaf")->GetNth(1)), "under kept");
	EXPECT_EQ(shared->GetRefCount(), 1u);
	EXPECT_EQ(array->GetRefCount(), 1u);
	ASSERT_EQ(array->GetCount(), 1);
	EXPECT_EQ(NameOf(array->GetNth(1)->GetElements("leaf")->GetNth(1)), "deep");
}

// A bag of a class of its own, deep in a tree, is released as its class
// wants: its hook (which may keep it) and its destructor run, and the bags
// under it are still released one after the other.
TEST(ValueBag, ASubclassInATreeGoesThroughItsOwnRelease)
{
	struct Counts {
		int fHooks = 0;
		int fDestroyed = 0;
	};
	// Counts calls to the zero-count hook and destructor runs. The hook defers to the base class
	// so the release goes on as usual.
	class CountedBag : public VValueBag {
	public:
		explicit CountedBag(Counts& ioCounts) : fCounts(ioCounts) {}
		~CountedBag() override { ++fCounts.fDestroyed; }

	protected:
		void DoOnRefCountZero() override
		{
			++fCounts.fHooks;
			VValueBag::DoOnRefCountZero();
		}

	private:
		Counts& fCounts;
	};
	Counts counts;
	VRefPtr<VValueBag> root = NewBag();
	VValueBag* parent = root.Get();
	// Each level adds a counted bag and a plain bag and descends under the plain one, so the
	// counted bags sit at depths 1, 2 and 3.
	for (int level = 0; level < 3; ++level) {
		VRefPtr<VValueBag> counted = VRefPtr<VValueBag>::Adopt(new CountedBag(counts));
		VRefPtr<VValueBag> plain = Named("plain");
		counted->AddElement("leaf", Named("leaf").Get());
		parent->AddElement("counted", counted.Get());
		parent->AddElement("plain", plain.Get());
		parent = plain.Get();
	}
	// Each of the three counted bags must reach its hook and its destructor exactly once.
	root = nullptr;
	EXPECT_EQ(counts.fHooks, 3);
	EXPECT_EQ(counts.fDestroyed, 3);
}

// A bag's first element name is kept with the bag's element store in one
// block: the name's array lives as long as someone holds it, whatever
// happens to the bag or to the name, on any thread.
TEST(ValueBag, TheFirstArrayOutlivesItsBagAndItsName)
{
	struct Case {
		const char* fWhat;
		std::function<void(VValueBag&)> fChange;
	};
	// Each change runs while the test holds the "first" array. "second" must remain afterwards,
	// except when the bag is emptied.
	const std::vector<Case> cases = {
		{"the bag released", [](VValueBag&) {}},
		{"the name replaced", [](VValueBag& ioBag) { ioBag.SetElements("first", nullptr); }},
		{"the name removed and added again",
		 [](VValueBag& ioBag) {
			 ioBag.RemoveElements("first");
			 ioBag.AddElement("first", Named("again").Get());
		 }},
		{"the bag emptied", [](VValueBag& ioBag) { ioBag.Destroy(); }},
		{"the bag copied", [](VValueBag& ioBag) { VRefPtr<VValueBag>::Adopt(ioBag.Clone()); }},
	};
	for (const Case& test : cases) {
		for (bool otherThread : {false, true}) {
			SCOPED_TRACE(std::string(test.fWhat) + (otherThread ? ", the array let go on another thread" : ""));
			VRefPtr<VValueBag> bag = NewBag();
			VRefPtr<VValueBag> child = Named("child");
			child->AddElement("leaf", Named("leaf").Get());
			bag->AddElement("first", child.Get());
			bag->AddElement("second", Named("second").Get());
			// The child is dropped so that the array holds it alone.
			child = nullptr;
			VRefPtr<VBagArray> array(bag->GetElements("first"));
			test.fChange(*bag);
			EXPECT_EQ(bag->GetElements("second") != nullptr, std::string(test.fWhat) != "the bag emptied");
			std::thread letGo;
			if (otherThread) {
				// The array moves into the thread, so the bag's last release and the array's can
				// happen on different threads.
				letGo = std::thread([held = std::move(array)]() mutable {
					EXPECT_EQ(NameOf(held->GetNth(1)->GetElements("leaf")->GetNth(1)), "leaf");
					held = nullptr;
				});
				// The bag is released on this thread while the other still holds the array. The
				// join ends the case before the next begins.
				bag = nullptr;
				letGo.join();
			} else {
				bag = nullptr;
				ASSERT_EQ(array->GetCount(), 1);
				EXPECT_EQ(NameOf(array->GetNth(1)), "child");
				EXPECT_EQ(NameOf(array->GetNth(1)->GetElements("leaf")->GetNth(1)), "leaf");
			}
		}
	}
}

// A bag held by a static object is released after the main thread's
// thread-local objects are gone: its release needs none of them.
TEST(ValueBag, ABagIsReleasedAtExit)
{
	// Runs a separate probe program, which must exit with 0 and report "released" as "1".
	testing::ProbeOutput output = testing::RunProbe(QIRN_PROBE_DIR "/qirn_probe_bagatexit");
	EXPECT_EQ(output.fExitCode, 0);
	EXPECT_EQ(output.fValues["released"], "1");
}

} // namespace
} // namespace qirn
