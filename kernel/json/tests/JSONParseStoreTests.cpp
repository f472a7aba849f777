#include "json/VJSONArray.h"
#include "json/VJSONImporter.h"
#include "json/VJSONObject.h"
#include "json/VJSONParseStore.h"
#include "json/VJSONStamp.h"
#include "json/VStorageLocker.h"
#include "json/tests/JSONTestSupport.h"
#include "runtime/VSystem.h"
#include "testing/TestThreads.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qirn {
namespace {

using testing::U;

VJSONValue Parse(const std::string& inText)
{
	return testing::ParseStrict(inText);
}

// Records enough for many slabs, each naming itself.
std::string ManyRecords(int inCount)
{
	return testing::RecordsText(inCount, "record number ", R"({"city":"Somewhere"})");
}

VString NameOf(const VJSONValue& inRecord)
{
	VString name;
	inRecord.GetProperty(U("name")).GetString(name);
	return name;
}

TEST(JSONParseStore, ATreeGivesItsSlabsBackWithItsLastPiece)
{
	const size_t before = VJSONParseStore::GetLiveSlabCount();
	{
		VJSONValue tree = Parse(ManyRecords(2000));
		EXPECT_GT(VJSONParseStore::GetLiveSlabCount(), before + 4);
	}
	EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), before);
}

// Pieces a reading drops while it still carves the slab (a failed member, a
// name given twice, the tree of a failed text) go back all the same.
TEST(JSONParseStore, WhatAReadingDropsGoesBackToo)
{
	struct Case {
		const char* fText;
		uint32 fOptions;
	};
	const Case cases[] = {
		{R"({"a":"one","a":"two","a":{"b":["three"]}})", VJSONImporter::kOption_Strict},
		{R"({"a":"kept","b":{"c":"dropped", oops}})", VJSONImporter::kOption_Strict},
		{R"(["kept",{"x":"y"},[1,2,)", 0},
		{R"({"a":"one","b":[{"c":"two"}] trailing)", VJSONImporter::kOption_UndefinedOnFailure},
	};
	const size_t before = VJSONParseStore::GetLiveSlabCount();
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fText);
		VJSONValue value;
		VJSONImporter::ParseString(c.fText, std::strlen(c.fText), value, c.fOptions);
		value = VJSONValue();
		EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), before);
	}
}

// A container kept from a tree holds the slabs it lies in, not the
// document, and a short string its own copy: the rest goes with the tree.
TEST(JSONParseStore, WhatACallerKeepsOutlivesTheTreeHoldingOneSlab)
{
	const size_t before = VJSONParseStore::GetLiveSlabCount();
	VString keptName;
	VJSONValue keptRecord;
	{
		VJSONValue tree = Parse(ManyRecords(2000));
		VJSONArray* records = tree.GetArray();
		ASSERT_NE(records, nullptr);
		keptName = NameOf(records->GetAt(1999));
		EXPECT_LE(keptName.GetBufferRefCount(), 1) << "a copy, not shared with the tree";
		keptRecord = records->GetAt(1000);
	}
	// The record's pieces may straddle two slabs.
	EXPECT_GE(VJSONParseStore::GetLiveSlabCount(), before + 1);
	EXPECT_LE(VJSONParseStore::GetLiveSlabCount(), before + 2);
	EXPECT_EQ(to_string(keptName), "record number 1999");
	EXPECT_EQ(to_string(NameOf(keptRecord)), "record number 1000");
	VString city;
	keptRecord.GetProperty(U("where")).GetProperty(U("city")).GetString(city);
	EXPECT_EQ(to_string(city), "Somewhere");

	keptName.Clear();
	city.Clear();
	keptRecord = VJSONValue();
	EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), before);
}

// Each object's entry holds one count on the reading's one record of its
// name, however many objects there are, and none is left over once the
// reading ends (nor after a failed one): the record then holds the name's
// buffer once, and goes with the tree.
TEST(JSONParseStore, EntriesCountTheirSharedNameExactly)
{
	for (const int objects : {1, 3, 70000}) {
		SCOPED_TRACE(objects);
		std::string text = "[";
		for (int i = 0; i < objects; ++i)
			text += i > 0 ? R"(,{"shared":1})" : R"({"shared":1})";
		VJSONValue tree = Parse(text + "]");
		ASSERT_NE(tree.GetArray(), nullptr);
		VJSONObject* first = tree.GetArray()->GetAt(0).GetObject();
		ASSERT_NE(first, nullptr);
		const VString name = first->_GetMap().begin()->GetName();
		EXPECT_EQ(first->_GetMap().begin()->_GetNameRecord()->_GetCount(), objects);
		EXPECT_EQ(name.GetBufferRefCount(), 2);
		tree = VJSONValue();
		EXPECT_EQ(name.GetBufferRefCount(), 1);
	}
	VJSONValue failed;
	const std::string text = R"([{"kept":1},{"kept":2},{"kept":)";
	EXPECT_NE(VJSONImporter::ParseString(text.data(), text.size(), failed, 0), VE_OK);
	const auto& entry = *failed.GetArray()->GetAt(1).GetObject()->_GetMap().begin();
	EXPECT_EQ(entry._GetNameRecord()->_GetCount(), 2);
	EXPECT_EQ(entry.GetName().GetBufferRefCount(), 2);
}

// A string shares a parsed buffer without writing into it: an edit copies.
TEST(JSONParseStore, EditingASharedStringLeavesTheTreeAlone)
{
	VJSONValue tree = Parse(R"({"text":"parsed"})");
	VString text;
	tree.GetProperty(U("text")).GetString(text);
	text.AppendCString(" and edited");
	text.SetUniChar(1, u'P');
	EXPECT_EQ(to_string(text), "Parsed and edited");
	VString again;
	tree.GetProperty(U("text")).GetString(again);
	EXPECT_EQ(to_string(again), "parsed");
}

// Members a parsed object outgrows move to the heap, and their slab piece
// goes back.
TEST(JSONParseStore, ParsedContainersGrowAndShrinkAfterwards)
{
	const size_t before = VJSONParseStore::GetLiveSlabCount();
	VJSONValue tree = Parse(R"({"list":[1,"two"],"object":{"a":"x","b":[]}})");
	VJSONArray* list = tree.GetProperty(U("list")).GetArray();
	VJSONObject* object = tree.GetProperty(U("object")).GetObject();
	ASSERT_NE(list, nullptr);
	ASSERT_NE(object, nullptr);
	for (int i = 0; i < 100; ++i) {
		list->Push(VJSONValue(U(("element " + std::to_string(i)).c_str())));
		object->SetProperty(U(("p" + std::to_string(i)).c_str()), VJSONValue(static_cast<double>(i)));
	}
	object->RemoveProperty(U("a"));
	object->SetProperty(U("b"), tree.GetProperty(U("list")));
	EXPECT_EQ(list->GetCount(), 102u);
	EXPECT_EQ(testing::StringOf(list->GetAt(1)), "two");
	EXPECT_EQ(testing::StringOf(list->GetAt(101)), "element 99");
	EXPECT_EQ(object->GetProperty(U("p99")).GetNumber(), 99.0);
	EXPECT_TRUE(object->GetProperty(U("a")).IsUndefined());
	EXPECT_EQ(object->GetProperty(U("b")).GetArray(), list);
	// The tree now shares the list from two places; it goes whole.
	tree = VJSONValue();
	EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), before);
}

// A parsed array's elements lie in the reading's slab, unless too many for
// a piece; growing moves them to the heap, and the array goes whole on
// another thread than read it, its slabs with it.
TEST(JSONParseStore, ParsedArraysKeepTheirElementsInTheSlab)
{
	const size_t before = VJSONParseStore::GetLiveSlabCount();
	std::string text = R"({"small":["a",{"b":[1,2]},3],"large":[)";
	for (int i = 0; i < 1000; ++i)
		text += (i > 0 ? "," : "") + std::to_string(i);
	text += "]}";
	VJSONValue tree = Parse(text);
	VJSONArray* small = tree.GetProperty(U("small")).GetArray();
	VJSONArray* large = tree.GetProperty(U("large")).GetArray();
	ASSERT_NE(small, nullptr);
	ASSERT_NE(large, nullptr);
	EXPECT_TRUE(VJSONParseStore::IsInSlab(small->_GetValues().data()));
	EXPECT_TRUE(VJSONParseStore::IsInSlab(small->GetAt(1).GetProperty(U("b")).GetArray()->_GetValues().data()));
	EXPECT_FALSE(VJSONParseStore::IsInSlab(large->_GetValues().data())) << "too large for a piece";
	EXPECT_EQ(large->GetAt(999).GetNumber(), 999.0);

	for (int i = 0; i < 20; ++i)
		small->Push(VJSONValue(static_cast<double>(i)));
	EXPECT_FALSE(VJSONParseStore::IsInSlab(small->_GetValues().data())) << "grown onto the heap";
	small->RemoveAt(0, 2);
	EXPECT_EQ(small->GetCount(), 21u);
	EXPECT_EQ(small->GetAt(0).GetNumber(), 3.0);
	EXPECT_EQ(small->GetAt(20).GetNumber(), 19.0);

	VJSONValue other = Parse(R"([["x","y"],["z"]])");
	VJSONValue inner = other.GetArray()->GetAt(1);
	other.GetArray()->RemoveAt(0);
	testing::RunOnThreads(2, [&](int inThread) {
		VJSONValue& mine = inThread == 0 ? tree : other;
		mine = VJSONValue();
	});
	EXPECT_EQ(testing::StringOf(inner.GetArray()->GetAt(0)), "z");
	inner = VJSONValue();
	EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), before);
}

TEST(JSONParseStore, TellsSlabBlocksFromHeapBlocks)
{
	VJSONParseStore store;
	void* piece = store.Allocate(100, 8);
	ASSERT_NE(piece, nullptr);
	EXPECT_TRUE(VJSONParseStore::IsInSlab(piece));
	EXPECT_TRUE(VJSONParseStore::IsInSlab(static_cast<char*>(piece) + 99));
	std::vector<char> heap(100);
	EXPECT_FALSE(VJSONParseStore::IsInSlab(heap.data()));
	EXPECT_FALSE(VJSONParseStore::IsInSlab(&store));
	EXPECT_EQ(store.Allocate(VJSONParseStore::kLargestPiece + 1, 8), nullptr) << "left to the heap";
	VJSONParseStore::ReleasePiece(piece, 100);
}

// Trees read on one thread and released on others, at once: pieces of one
// slab go on several threads together.
TEST(JSONParseStore, TreesGoOnOtherThreadsThanReadThem)
{
	const size_t before = VJSONParseStore::GetLiveSlabCount();
	const std::string text = ManyRecords(300);
	constexpr int kThreads = 4;
	// Each thread gets every fourth record of every tree, the trees gone.
	std::vector<std::vector<VJSONValue>> shares(kThreads);
	for (int i = 0; i < kThreads; ++i) {
		VJSONValue tree = Parse(text);
		for (size_t r = 0; r < 300; ++r)
			shares[r % kThreads].push_back(tree.GetArray()->GetAt(r));
	}
	std::vector<VJSONValue> read(kThreads);
	testing::RunOnThreads(kThreads, [&](int inThread) {
		EXPECT_FALSE(NameOf(shares[inThread].back()).IsEmpty());
		shares[inThread].clear();
		read[inThread] = Parse(text);
	});
	EXPECT_EQ(to_string(NameOf(read[2].GetArray()->GetAt(299))), "record number 299");
	read.clear();
	EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), before);
}

// A parsed container has no room of its own for a stamp, a locker, a graph
// or an implementation: it takes them afterwards all the same, keeps them,
// and its tree still goes whole.
TEST(JSONParseStore, ParsedContainersTakeWhatOnlySomeNeedAfterwards)
{
	const size_t before = VJSONParseStore::GetLiveSlabCount();
	{
		VJSONValue tree = Parse(R"({"a":{"b":[1,2]},"c":[{"d":1}],"e":{}})");
		VJSONObject* root = tree.GetObject();
		VJSONObject* a = tree.GetProperty(U("a")).GetObject();
		VJSONArray* b = tree.GetProperty(U("a")).GetProperty(U("b")).GetArray();
		VJSONArray* c = tree.GetProperty(U("c")).GetArray();
		VJSONObject* e = tree.GetProperty(U("e")).GetObject();
		ASSERT_TRUE(root != nullptr && a != nullptr && b != nullptr && c != nullptr && e != nullptr);
		EXPECT_EQ(root->GetJSONStamp(), nullptr);
		EXPECT_EQ(root->_GetGraph(), nullptr);
		EXPECT_EQ(root->_GetStorageLocker(), nullptr);
		EXPECT_TRUE(b->_IsArray());
		EXPECT_FALSE(a->_IsArray());

		// A stamp.
		const uint32 counter = a->_GetStampCounterMakingStamp();
		ASSERT_NE(a->GetJSONStamp(), nullptr);
		a->TouchPropertyStamp(U("b"));
		EXPECT_NE(a->GetJSONStamp()->GetCounter(), counter);
		VRefPtr<VJSONStamp> arrayStamp = VRefPtr<VJSONStamp>::Adopt(new VJSONStamp());
		b->SetJSONStamp(arrayStamp.Get());
		EXPECT_EQ(b->GetJSONStamp(), arrayStamp.Get());
		b->SetJSONStamp(nullptr);
		EXPECT_EQ(b->GetJSONStamp(), nullptr);
		c->SetJSONStamp(nullptr);
		EXPECT_EQ(c->GetJSONStamp(), nullptr) << "no stamp asks for nothing";

		// A locker, which the subtree below takes too.
		VRefPtr<VStorageLocker> locker = VRefPtr<VStorageLocker>::Adopt(new VStorageLocker(false, false));
		c->SetStorageLocker(locker.Get());
		EXPECT_EQ(c->GetSharedID(), locker->GetID());
		EXPECT_TRUE(c->IsSharedGraph());
		EXPECT_TRUE(c->_IsArray()) << "the flags stay with the side";
		c->SetStorageLocker(nullptr);
		EXPECT_EQ(c->GetSharedID(), 0);

		// A graph: a cycle through the root, broken when the tree goes.
		e->SetProperty(U("up"), tree);
		ASSERT_NE(root->_GetGraph(), nullptr);
		EXPECT_EQ(root->_GetGraph(), e->_GetGraph());
		EXPECT_EQ(root->_GetGraph(), b->_GetGraph()) << "the trees below joined it";

		// An implementation and a construction under way.
		VRefPtr<testing::FreshMembers> impl = VRefPtr<testing::FreshMembers>::Adopt(new testing::FreshMembers());
		EXPECT_EQ(root->GetImplementation(), nullptr);
		root->_SetImplementation(impl.Get());
		EXPECT_EQ(root->GetImplementation(), impl.Get());
		EXPECT_EQ(root->GetJSONStamp(), nullptr);
		EXPECT_EQ(a->_GetConstructionLevel(), 0u);
		a->_SetConstructionLevel(3);
		a->_SetUnderConstruction(true);
		EXPECT_EQ(a->_GetConstructionLevel(), 3u);
		EXPECT_TRUE(a->_IsUnderConstruction());
		a->_SetUnderConstruction(false);
		EXPECT_FALSE(a->_IsUnderConstruction());
		EXPECT_FALSE(root->IsInternal());
	}
	EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), before) << "every container went, cycle included";
}

// The objects of a reading share one record per name; a copy of their
// properties, or a name handed out, keeps what it needs after the tree.
TEST(JSONParseStore, NamesOutliveTheTreeThatReadThem)
{
	const size_t before = VJSONParseStore::GetLiveSlabCount();
	VJSONObject::PropertyMap kept;
	VString keptName;
	{
		VJSONValue tree = Parse(R"([{"shared":1,"x":2,"":3},{"shared":4}])");
		VJSONObject* first = tree.GetArray()->GetAt(0).GetObject();
		VJSONObject* second = tree.GetArray()->GetAt(1).GetObject();
		const VJSONPropertyMap::value_type* a = first->_GetMap().Find(U("shared"));
		const VJSONPropertyMap::value_type* b = second->_GetMap().Find(U("shared"));
		ASSERT_TRUE(a != nullptr && b != nullptr);
		EXPECT_EQ(&a->GetNameText(), &b->GetNameText()) << "one record for both";
		kept = first->GetInternalProperties();
		keptName = b->GetName();
		EXPECT_TRUE(first->_GetMap().Find(U("")) != nullptr);
		EXPECT_EQ(first->_GetMap().Find(U(""))->GetName().GetLength(), 0);
	}
	ASSERT_EQ(kept.size(), 3u);
	std::vector<std::string> names(kept.size());
	for (const auto& [name, entry] : kept)
		names.at(entry.second) = to_string(name);
	EXPECT_EQ(names, (std::vector<std::string>{"shared", "x", ""}));
	EXPECT_EQ(kept.at(U("x")).first.GetNumber(), 2);
	EXPECT_EQ(to_string(keptName), "shared");
	EXPECT_GT(VJSONParseStore::GetLiveSlabCount(), before) << "the kept names hold their slab";
	kept.clear();
	keptName.Clear();
	EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), before);
}

// Threads retain and release a parsed array while it goes under a locker
// and back: the record that holds the locker is made once and read safely.
TEST(JSONParseStore, AParsedArrayGoesUnderALockerWhileThreadsHoldIt)
{
	VJSONValue tree = Parse(ManyRecords(8));
	VJSONArray* records = tree.GetArray();
	ASSERT_NE(records, nullptr);
	VRefPtr<VStorageLocker> locker = VRefPtr<VStorageLocker>::Adopt(new VStorageLocker(false, false));
	constexpr int kThreads = 4;
	testing::RunOnThreads(kThreads, [&](int inThread) {
		if (inThread == 0) {
			for (int i = 0; i < 50; ++i) {
				records->SetStorageLocker(locker.Get());
				records->SetStorageLocker(nullptr);
			}
			return;
		}
		for (int i = 0; i < 2000; ++i) {
			VJSONValue held(records);
			(void)held.GetArray()->_GetStorageLocker();
		}
	});
	EXPECT_EQ(records->GetRefCount(), 1u);
	EXPECT_EQ(records->GetSharedID(), 0);
}

// A few units taken out of a parsed document get a copy of their own, not
// a count on the 64 KB slab they were read into: one id kept from each of
// 2,000 documents of 50 KB, through each getter, holds about what the ids
// hold. A long string still shares its slab's buffer.
TEST(JSONParseStore, ShortStringsTakenOutOfATreeKeepNoSlab)
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
	constexpr int kDocuments = 2000;
#else
	// Only the resident memory's figure, which the sanitizers leave out,
	// needs documents by the thousand.
	constexpr int kDocuments = 30;
#endif
	std::string padding;
	while (padding.size() < 50 * 1024)
		padding += R"({"word":"a few words that fill the document up","n":12345},)";
	padding += "{}";
	const size_t slabsBefore = VJSONParseStore::GetLiveSlabCount();
	const uint64 residentBefore = VSystem::GetApplicationPhysicalMemSize();
	std::vector<VString> keptTexts;
	std::vector<VJSONValue> keptValues;
	keptTexts.reserve(kDocuments);
	keptValues.reserve(kDocuments);
	const std::string longText(200, 'x');
	VJSONValue keptLong;
	for (int i = 0; i < kDocuments; ++i) {
		char id[16];
		std::snprintf(id, sizeof(id), "id%08d", i);
		const VJSONValue tree = Parse(std::string(R"({"id":")") + id + R"(","ids":[")" + id + R"("],"long":")" +
									  longText + R"(","rest":[)" + padding + "]}");
		ASSERT_TRUE(tree.IsObject());
		switch (i % 3) {
			case 0:
				// Read where it stands, the value shares the slab: the text
				// taken from it does not.
				tree.GetObject()->GetOwnProperty(U("id")).GetString(keptTexts.emplace_back());
				break;
			case 1: keptValues.push_back(tree.GetProperty(U("id"))); break;
			default: keptValues.push_back(tree.GetProperty(U("ids")).GetArray()->GetAt(0)); break;
		}
		if (i == 0)
			keptLong = tree.GetProperty(U("long"));
	}
	EXPECT_EQ(to_string(keptTexts[5]), "id00000015");
	VString text;
	keptValues[7].GetString(text);
	EXPECT_EQ(to_string(text), "id00000011");
	// Only the long string's slab stays.
	EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), slabsBefore + 1);
	keptLong = VJSONValue();
	EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), slabsBefore);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
	// The sanitizers keep freed memory aside: the figure tells only without
	// them. 20 units a string, a few hundred bytes with their holders.
	const uint64 resident = VSystem::GetApplicationPhysicalMemSize();
	EXPECT_LT(resident, residentBefore + 4 * 1024 * 1024) << (resident - residentBefore) / 1024 << " KB";
#else
	(void)residentBefore;
#endif
}

#if defined(__SANITIZE_ADDRESS__)
TEST(JSONParseStoreDeathTest, TheSanitizerSeesAReadOfAReleasedPiece)
{
	EXPECT_DEATH(
		{
			const UniChar* units = nullptr;
			{
				VJSONValue tree = Parse(R"({"text":"gone with the tree"})");
				units = tree.GetObject()->_GetOwnProperty(U("text")).GetInlineString()->fString;
			}
			volatile UniChar first = units[0];
			(void)first;
		},
		"use-after-poison|heap-use-after-free");
}
#endif

} // namespace
} // namespace qirn
