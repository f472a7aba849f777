#include "core/VMemoryBuffer.h"
#include "files/VFolder.h"
#include "files/tests/PosixFiles.h"
#include "json/VJSONArray.h"
#include "json/VJSONBinaryImporter.h"
#include "json/VJSONBinaryWriter.h"
#include "json/VJSONClass.h"
#include "json/VJSONContainer.h"
#include "json/VJSONImporter.h"
#include "json/VJSONIter.h"
#include "json/VJSONObject.h"
#include "json/VJSONParseStore.h"
#include "json/VJSONPointerResolver.h"
#include "json/VJSONPropertyIterator.h"
#include "json/VJSONWriter.h"
#include "json/tests/JSONScopedClassStore.h"
#include "json/tests/JSONTestSupport.h"
#include "testing/TempFolder.h"
#include "testing/TestThreads.h"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace qirn {
namespace {

using testing::U;

VJSONValue ParseForRelease(const std::string& inText)
{
	return testing::ParseStrict(inText);
}

std::string RecordsForRelease(int inCount)
{
	return testing::RecordsText(inCount, "record ", R"({"city":"Somewhere","at":[1.5,2]})");
}

// What a caller keeps of a tree: the tree's value, and a text for the kinds
// kept as strings.
struct KeptOfTree {
	VJSONValue fValue;
	VString fText;
};

// Anything a caller keeps of a parsed tree outlives the tree, released on
// this thread or another, and goes with its last holder, on either: only
// what the tree alone held goes with the tree.
TEST(JSONTreeRelease, WhatACallerKeepsOutlivesTheTree)
{
	struct Case {
		const char* fWhat;
		void (*fKeep)(const VJSONValue& inRecord, KeptOfTree& outKept);
		const char* fExpected;
		// A short string taken out of the tree is a copy of its own.
		bool fHoldsSlab = true;
	};
	const Case cases[] = {
		{"object", [](const VJSONValue& inRecord, KeptOfTree& outKept) { outKept.fValue = inRecord.GetProperty(U("where")); },
		 R"({"city":"Somewhere","at":[1.5,2]})"},
		{"array", [](const VJSONValue& inRecord, KeptOfTree& outKept) { outKept.fValue = inRecord.GetProperty(U("tags")); },
		 R"(["a","b"])"},
		{"record", [](const VJSONValue& inRecord, KeptOfTree& outKept) { outKept.fValue = inRecord; },
		 R"({"id":250,"name":"record 250","tags":["a","b"],"where":{"city":"Somewhere","at":[1.5,2]}})"},
		{"string", [](const VJSONValue& inRecord, KeptOfTree& outKept) { inRecord.GetProperty(U("name")).GetString(outKept.fText); },
		 "record 250", false},
		{"name",
		 [](const VJSONValue& inRecord, KeptOfTree& outKept) {
			 outKept.fText = inRecord.GetObject()->_GetMap().begin()->GetName();
		 },
		 "id"},
	};
	for (const Case& c : cases) {
		for (bool otherThread : {false, true}) {
			SCOPED_TRACE(std::string(c.fWhat) + (otherThread ? " on another thread" : ""));
			const size_t before = VJSONParseStore::GetLiveSlabCount();
			KeptOfTree kept;
			{
				VJSONValue tree = ParseForRelease(RecordsForRelease(300));
				ASSERT_TRUE(tree.IsArray());
				c.fKeep(tree.GetArray()->GetAt(250), kept);
				if (otherThread)
					std::thread([&tree]() { tree = VJSONValue(); }).join();
			}
			// What was kept holds its slab, a name the first slabs, not the
			// document.
			EXPECT_GE(VJSONParseStore::GetLiveSlabCount(), c.fHoldsSlab ? before + 1 : before);
			EXPECT_LE(VJSONParseStore::GetLiveSlabCount(), c.fHoldsSlab ? before + 3 : before);
			EXPECT_EQ(kept.fValue.IsUndefined() ? to_string(kept.fText) : testing::QuotedJSON(kept.fValue), c.fExpected);
			if (otherThread)
				std::thread([&kept]() { kept = KeptOfTree(); }).join();
			else
				kept = KeptOfTree();
			EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), before);
		}
	}
}

// Every path that hands a short string or name out of a parsed tree copies
// it: one 10-unit name and one 10-unit value kept from each of 2,000
// documents keep none of the documents' 64 KB slabs (128 MB had they kept
// them).
TEST(JSONTreeRelease, ShortNamesAndStringsKeptFromManyTreesKeepNoSlab)
{
	struct Kept {
		VString fName;
		VJSONValue fValue;
	};
	struct Case {
		const char* fWhat;
		// Takes the first property's name (where the path hands out names)
		// and the value of "value" out of the record, or of the array's
		// second element for inList.
		void (*fKeep)(const VJSONValue& inRecord, const VJSONValue& inList, Kept& outKept);
	};
	const Case cases[] = {
		{"property iterator",
		 [](const VJSONValue& inRecord, const VJSONValue&, Kept& outKept) {
			 VJSONPropertyIterator it(inRecord.GetObject());
			 outKept.fName = it.GetName();
			 ++it;
			 outKept.fValue = it.GetValue();
		 }},
		{"constant iterator",
		 [](const VJSONValue& inRecord, const VJSONValue&, Kept& outKept) {
			 VJSONPropertyConstIterator it(inRecord.GetObject());
			 outKept.fName = it.GetName();
			 ++it;
			 outKept.fValue = it.GetValue();
		 }},
		{"ordered iterator",
		 [](const VJSONValue& inRecord, const VJSONValue&, Kept& outKept) {
			 VJSONPropertyConstOrderedIterator it(inRecord.GetObject(), 0);
			 outKept.fName = it.GetName();
			 ++it;
			 outKept.fValue = it.GetValue();
		 }},
		{"iterator object",
		 [](const VJSONValue& inRecord, const VJSONValue& inList, Kept& outKept) {
			 VRefPtr<VJSONIter> names = VRefPtr<VJSONIter>::Adopt(new VJSONIter(inRecord.GetObject(), 0, 0, false));
			 VJSONValue name;
			 ASSERT_TRUE(names->NextValue(name));
			 name.GetString(outKept.fName);
			 VRefPtr<VJSONIter> elements = VRefPtr<VJSONIter>::Adopt(new VJSONIter(inList.GetArray(), 1, 2, false));
			 ASSERT_TRUE(elements->NextValue(outKept.fValue));
		 }},
		{"values of an array",
		 [](const VJSONValue&, const VJSONValue& inList, Kept& outKept) {
			 std::vector<VJSONValue> values;
			 inList.GetArray()->GetValues(values);
			 outKept.fValue = values.at(1);
		 }},
		{"internal properties",
		 [](const VJSONValue& inRecord, const VJSONValue&, Kept& outKept) {
			 VJSONObject::PropertyMap map = inRecord.GetObject()->GetInternalProperties();
			 for (const auto& [name, entry] : map) {
				 if (entry.second == 0)
					 outKept.fName = name;
				 else if (entry.second == 1)
					 outKept.fValue = entry.first;
			 }
		 }},
	};
	constexpr int kDocuments = 2000;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fWhat);
		const size_t before = VJSONParseStore::GetLiveSlabCount();
		std::vector<Kept> kept(kDocuments);
		for (int i = 0; i < kDocuments; ++i) {
			char number[8];
			std::snprintf(number, sizeof number, "%04d", i);
			const std::string value = std::string("value ") + number;
			VJSONValue tree = ParseForRelease(std::string(R"({"name )") + number + R"(":1,"value":")" + value +
											  R"(","list":[1,")" + value + R"("]})");
			ASSERT_TRUE(tree.IsObject());
			c.fKeep(tree, tree.GetProperty(U("list")), kept[static_cast<size_t>(i)]);
		}
		EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), before);
		for (int i : {0, kDocuments - 1}) {
			char number[8];
			std::snprintf(number, sizeof number, "%04d", i);
			const Kept& one = kept[static_cast<size_t>(i)];
			if (!one.fName.IsEmpty()) {
				EXPECT_EQ(to_string(one.fName), std::string("name ") + number);
			}
			EXPECT_EQ(testing::QuotedJSON(one.fValue), std::string("\"value ") + number + "\"");
		}
	}
}

// Records with names of their own besides the shared ones, more names than
// a release takes together in one go: one name in a hundred records'.
std::string RecordsWithManyNames(int inCount)
{
	std::string text = "[";
	for (int i = 0; i < inCount; ++i) {
		if (i > 0)
			text += ',';
		text += "{\"id\":" + std::to_string(i) + ",\"field " + std::to_string(i % 100) +
				"\":true,\"where\":{\"city\":\"Somewhere\"}}";
	}
	return text + "]";
}

// A tree's release drops the counts its objects hold on their names'
// records and on their class together, and ends the records only it
// counts without writing their counts: whatever a caller keeps of the tree
// (on this thread or another) keeps exactly its own counts, and everything
// goes with the last holder.
TEST(JSONTreeRelease, CountsDroppedTogetherLeaveWhatACallerHolds)
{
	struct Case {
		const char* fWhat;
		void (*fKeep)(const VJSONValue& inRecord, KeptOfTree& outKept, VJSONObject::PropertyMap& outMap);
		// The uses of the objects' class the kept part holds.
		int32 fClassUses;
	};
	const Case cases[] = {
		{"record", [](const VJSONValue& inRecord, KeptOfTree& outKept, VJSONObject::PropertyMap&) { outKept.fValue = inRecord; },
		 2},
		{"properties",
		 [](const VJSONValue& inRecord, KeptOfTree&, VJSONObject::PropertyMap& outMap) {
			 outMap = inRecord.GetObject()->GetInternalProperties();
		 },
		 1},
		{"name",
		 [](const VJSONValue& inRecord, KeptOfTree& outKept, VJSONObject::PropertyMap&) {
			 outKept.fText = inRecord.GetObject()->_GetMap().find(U("field 50"))->GetName();
		 },
		 0},
	};
	testing::ScopedClassStore store;
	const std::string text = RecordsWithManyNames(300);
	for (const Case& c : cases) {
		for (bool otherThread : {false, true}) {
			SCOPED_TRACE(std::string(c.fWhat) + (otherThread ? " on another thread" : ""));
			const size_t before = VJSONParseStore::GetLiveSlabCount();
			KeptOfTree kept;
			VJSONObject::PropertyMap keptMap;
			VJSONClass* objectClass = nullptr;
			int32 usesBefore = 0;
			{
				VJSONValue tree = ParseForRelease(text);
				ASSERT_TRUE(tree.IsArray());
				const VJSONValue record = tree.GetArray()->GetAt(250);
				objectClass = record.GetObject()->GetClass();
				ASSERT_NE(objectClass, nullptr);
				usesBefore = objectClass->_GetUseCount() - 600;
				EXPECT_EQ(record.GetObject()->_GetMap().begin()->_GetNameRecord()->_GetCount(), 300);
				EXPECT_EQ(record.GetObject()->_GetMap().find(U("field 50"))->_GetNameRecord()->_GetCount(), 3);
				c.fKeep(record, kept, keptMap);
				if (otherThread)
					std::thread([&tree]() { tree = VJSONValue(); }).join();
			}
			EXPECT_EQ(objectClass->_GetUseCount(), usesBefore + c.fClassUses);
			const VJSONObject* keptObject = kept.fValue.GetObject();
			if (keptObject != nullptr) {
				for (const VJSONPropertyMap::value_type& entry : keptObject->_GetMap()) {
					SCOPED_TRACE(to_string(entry.GetName()));
					EXPECT_EQ(entry._GetNameRecord()->_GetCount(), 1);
					// The record's, and the name just handed out.
					EXPECT_EQ(entry.GetName().GetBufferRefCount(), 2);
				}
			}
			// The copy's names outlive the records they were read through.
			std::vector<std::string> keptNames(keptMap.size());
			for (const auto& [name, entry] : keptMap)
				keptNames.at(entry.second) = to_string(name);
			if (!keptMap.empty()) {
				EXPECT_EQ(keptNames, (std::vector<std::string>{"id", "field 50", "where"}));
			}
			if (!kept.fText.IsEmpty()) {
				EXPECT_EQ(to_string(kept.fText), "field 50");
				EXPECT_EQ(kept.fText.GetBufferRefCount(), 1);
			}
			EXPECT_GT(VJSONParseStore::GetLiveSlabCount(), before);
			auto drop = [&]() {
				kept = KeptOfTree();
				keptMap = VJSONObject::PropertyMap();
			};
			if (otherThread)
				std::thread(drop).join();
			else
				drop();
			EXPECT_EQ(objectClass->_GetUseCount(), usesBefore);
			EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), before);
		}
	}
}

// A tree's own release on one thread and the release of what a caller kept
// on another, at once, whichever comes last: everything goes once.
TEST(JSONTreeRelease, ATreeAndWhatWasKeptOfItGoAtOnceOnTwoThreads)
{
	const size_t before = VJSONParseStore::GetLiveSlabCount();
	const std::string text = RecordsForRelease(40);
	for (int round = 0; round < 20; ++round) {
		VJSONValue tree = ParseForRelease(text);
		VJSONValue record = tree.GetArray()->GetAt(static_cast<size_t>(round % 40));
		VString name = record.GetObject()->_GetMap().begin()->GetName();
		VString city;
		record.GetProperty(U("where")).GetProperty(U("city")).GetString(city);
		testing::RunOnThreads(2, [&](int inThread) {
			if (inThread == 0) {
				tree = VJSONValue();
			} else {
				record = VJSONValue();
				name.Clear();
				city.Clear();
			}
		});
	}
	EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), before);
}

// The last holder of a tree's root releases it without writing its count:
// two holders letting it go at once on two threads, and a holder letting it
// go while another takes one more, still end it exactly once.
TEST(JSONTreeRelease, TheRootGoesOnceWithItsLastHolderOnAnyThread)
{
	const size_t before = VJSONParseStore::GetLiveSlabCount();
	const std::string text = RecordsForRelease(3);
	for (int round = 0; round < 200; ++round) {
		const bool takeOne = round % 2 == 1;
		VJSONValue tree = ParseForRelease(text);
		VJSONValue other = tree;
		VJSONValue taken;
		testing::RunOnThreads(2, [&](int inThread) {
			if (inThread == 0) {
				tree = VJSONValue();
			} else {
				if (takeOne)
					taken = other;
				other = VJSONValue();
			}
		});
		if (takeOne) {
			ASSERT_TRUE(taken.IsArray());
			EXPECT_EQ(taken.GetArray()->GetRefCount(), 1u);
			EXPECT_EQ(testing::QuotedJSON(taken.GetArray()->GetAt(2).GetProperty(U("id"))), "2");
		} else {
			// Both holders gone: the tree went, with its slab.
			EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), before);
		}
	}
	EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), before);
}

// Read on one thread, used on another: a part of the tree handed to another
// thread is linked there into containers made there, while the first thread
// lets the tree go. Both threads' counts hold, and everything goes once,
// with its last holder.
TEST(JSONTreeRelease, APartHandedToAnotherThreadIsLinkedThereWhileTheTreeGoes)
{
	struct Case {
		const char* fWhat;
		// Keeps inPart under inName in containers it makes, and answers the
		// text of what it made.
		std::string (*fUse)(VJSONValue& ioPart, const VString& inName);
		const char* fExpected;
	};
	const Case cases[] = {
		{"stored and let go",
		 [](VJSONValue& ioPart, const VString& inName) {
			 VRefPtr<VJSONObject> made = testing::NewObject();
			 made->SetProperty(inName, ioPart);
			 ioPart = VJSONValue();
			 return testing::QuotedJSON(VJSONValue(made.Get()));
		 },
		 R"({"where":{"city":"Somewhere","at":[1.5,2]}})"},
		{"stored, replaced and built on",
		 [](VJSONValue& ioPart, const VString& inName) {
			 VRefPtr<VJSONObject> made = testing::NewObject();
			 made->SetProperty(inName, ioPart);
			 VJSONValue at = ioPart.GetProperty(U("at"));
			 ioPart = VJSONValue();
			 made->SetProperty(inName, VJSONValue(1.0));
			 made->SetProperty(U("list"), VJSONValue(JSON_array));
			 made->GetProperty(U("list")).GetArray()->Push(at);
			 made->SetProperty(U("self"), VJSONValue(made.Get()));
			 made->RemoveProperty(U("self"));
			 return testing::QuotedJSON(VJSONValue(made.Get()));
		 },
		 R"({"where":1,"list":[[1.5,2]]})"},
		{"grown in place, then stored",
		 [](VJSONValue& ioPart, const VString& inName) {
			 // A member holding a container: the part gets a graph.
			 VJSONValue list(JSON_array);
			 list.GetArray()->Push(VJSONValue(JSON_array));
			 ioPart.GetObject()->SetProperty(U("more"), list);
			 VRefPtr<VJSONObject> made = testing::NewObject();
			 made->SetProperty(inName, ioPart);
			 ioPart = VJSONValue();
			 return testing::QuotedJSON(VJSONValue(made.Get()));
		 },
		 R"({"where":{"city":"Somewhere","at":[1.5,2],"more":[[]]}})"},
		{"stored twice in a list",
		 [](VJSONValue& ioPart, const VString&) {
			 VRefPtr<VJSONArray> made = testing::NewArray();
			 made->Push(ioPart);
			 made->Push(ioPart);
			 ioPart = VJSONValue();
			 return testing::QuotedJSON(VJSONValue(made.Get()));
		 },
		 R"([{"city":"Somewhere","at":[1.5,2]},{"city":"Somewhere","at":[1.5,2]}])"},
	};
	const std::string text = RecordsForRelease(20);
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fWhat);
		const size_t before = VJSONParseStore::GetLiveSlabCount();
		for (int round = 0; round < 300; ++round) {
			VJSONValue tree = ParseForRelease(text);
			ASSERT_TRUE(tree.IsArray());
			const VJSONObject* record = tree.GetArray()->GetAt(static_cast<size_t>(round % 20)).GetObject();
			VJSONValue part = record->GetProperty(U("where"));
			// The name as the reading kept it, its buffer shared with the tree.
			VString name = record->_GetMap().find(U("where"))->GetName();
			record = nullptr;
			std::string made;
			testing::RunOnThreads(2, [&](int inThread) {
				if (inThread == 0)
					tree = VJSONValue();
				else
					made = c.fUse(part, name);
			});
			ASSERT_EQ(made, c.fExpected);
		}
		EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), before);
	}
}

// Records written as binary payloads, each read back with its parts
// already linked into a graph: held twice, the second link makes the graph;
// held by the record itself, the graph is made of parts nothing else holds
// yet.
VJSONValue RecordsReadIntoAGraph(int inCount, bool inHoldingItself)
{
	VJSONValue records(JSON_array);
	for (int i = 0; i < inCount; ++i) {
		VJSONValue record;
		if (inHoldingItself) {
			record = ParseForRelease(R"({"inner":{"c":true}})");
			record.SetProperty(U("self"), record);
		} else {
			record = ParseForRelease(R"({"inner":{"c":true},"shared":{"at":[1,2]}})");
			record.SetProperty(U("again"), record.GetProperty(U("shared")));
		}
		records.GetArray()->Push(record);
	}
	return records;
}

// The records as JSON text, each one a binary payload in its one-property
// object.
std::string RecordsAsPayloadText(const VJSONValue& inRecords)
{
	std::string text = "[";
	for (size_t i = 0; i < inRecords.GetArray()->GetCount(); ++i) {
		VString record;
		EXPECT_EQ(inRecords.GetArray()->GetAt(i).Stringify(record, VJSONWriter::kOption_BinaryFallback), VE_OK);
		text += (i == 0 ? "" : ",") + to_string(record);
	}
	return text + "]";
}

// Hands a part of a tree whose graph is shared to a second thread, which
// links it into a new object and twice into a new array while this thread
// lets the tree go: the new holders hold that very part.
void LinkElsewhereWhileTheTreeGoes(VJSONValue& ioTree, VJSONValue& ioPart)
{
	const VJSONContainer* handed = VJSONContainer::FromValue(ioPart);
	ASSERT_NE(handed, nullptr);
	ASSERT_NE(handed->_GetGraph(), nullptr);
	ASSERT_TRUE(handed->IsSharedGraph());
	bool held = false;
	testing::RunOnThreads(2, [&](int inThread) {
		if (inThread == 0) {
			ioTree = VJSONValue();
			return;
		}
		VRefPtr<VJSONObject> holder = testing::NewObject();
		holder->SetProperty(U("part"), ioPart);
		VRefPtr<VJSONArray> twice = testing::NewArray();
		twice->Push(ioPart);
		twice->Push(ioPart);
		twice->Push(VJSONValue(holder.Get()));
		ioPart = VJSONValue();
		held = VJSONContainer::FromValue(twice->GetAt(0)) == handed &&
			   VJSONContainer::FromValue(holder->GetProperty(U("part"))) == handed;
	});
	ASSERT_TRUE(held);
}

// A part that was already linked into a graph when the tree was read (a
// member of a binary payload, read from JSON text or from the binary form)
// handed to another thread and linked there into containers made there,
// while the first thread lets the tree go. The graph guards its links from
// the start: nothing tells it when a part goes to another thread.
TEST(JSONTreeRelease, APartReadIntoAGraphIsLinkedOnAnotherThreadWhileTheTreeGoes)
{
	constexpr int kRecords = 8;
	struct Part {
		const char* fWhat;
		const char* fName; // in the record; the record itself when empty
	};
	const Part parts[] = {{"the record", ""}, {"its inner object", "inner"}};
	for (bool holdingItself : {false, true}) {
		VJSONValue source = RecordsReadIntoAGraph(kRecords, holdingItself);
		const std::string text = RecordsAsPayloadText(source);
		ASSERT_NE(text.find("__PRIVATE_BINARY_OBJECT"), std::string::npos);
		VMemoryBuffer<> bytes;
		ASSERT_EQ(VJSONBinaryWriter().StreamValue(source, bytes), VE_OK);
		for (bool fromText : {true, false}) {
			for (const Part& p : parts) {
				SCOPED_TRACE(std::string(p.fWhat) + (holdingItself ? ", holding itself" : ", holding a part twice") +
							 (fromText ? ", from text" : ", from bytes"));
				for (int round = 0; round < 100; ++round) {
					VJSONValue tree;
					if (fromText) {
						ASSERT_EQ(VJSONImporter::ParseString(text.data(), text.size(), tree, 0), VE_OK);
					} else {
						VJSONBinaryImporter reader(bytes.GetDataPtr(), bytes.GetDataSize());
						ASSERT_EQ(reader.GetValue(tree), VE_OK);
					}
					ASSERT_TRUE(tree.IsArray());
					VJSONValue part = tree.GetArray()->GetAt(static_cast<size_t>(round % kRecords));
					if (*p.fName != 0)
						part = part.GetProperty(U(p.fName));
					ASSERT_NO_FATAL_FAILURE(LinkElsewhereWhileTheTreeGoes(tree, part));
				}
			}
		}
		if (holdingItself) {
			for (size_t i = 0; i < kRecords; ++i)
				source.GetArray()->GetAt(i).GetObject()->RemoveProperty(U("self"));
		}
	}
}

// A part of a tree the pointer resolver linked into a graph (a reference
// replaced by the root or another ancestor, by a member the tree holds
// already, or by another document's root) handed to another thread and
// linked there into containers made there, while the first thread lets the
// tree go. The resolver links the parts on one thread; the graph guards its
// links from then on: nothing tells it when a part goes to another thread.
TEST(JSONTreeRelease, APartOfAResolvedTreeIsLinkedOnAnotherThreadWhileTheTreeGoes)
{
	testing::TempFolder folder;
	ASSERT_TRUE(testing::WriteFile(folder / "whole.json", R"({"inner":{"c":true},"back":{"$ref":"#"}})"));
	VRefPtr<VFolder> base = VRefPtr<VFolder>::Adopt(new VFolder(VString((folder.Path() + "/").c_str()), FPS_POSIX));
	const char* const holdingItself = R"({"me":{"$ref":"#"},"inner":{"c":true}})";
	const char* const holdingItsParent = R"({"parent":{"child":{"up":{"$ref":"#/parent"}},"inner":{"c":true}}})";
	const char* const heldTwice = R"({"shared":{"at":[1,2]},"again":{"$ref":"#/shared"},"inner":{"c":true}})";
	const char* const holdingADocument = R"({"other":{"$ref":"whole.json"},"inner":{"c":true}})";
	struct Case {
		const char* fWhat;
		const char* fDocument;
		// The names leading to the part handed over: the root when none.
		std::vector<const char*> fPath;
	};
	const Case cases[] = {
		{"the root holding itself", holdingItself, {}},
		{"the inner object of the root holding itself", holdingItself, {"inner"}},
		{"a member holding its parent", holdingItsParent, {"parent"}},
		{"the inner object of a member holding its parent", holdingItsParent, {"parent", "inner"}},
		{"a member held twice", heldTwice, {"shared"}},
		{"the inner object beside a member held twice", heldTwice, {"inner"}},
		{"the root holding another document's root", holdingADocument, {}},
		{"the inner object of another document's root", holdingADocument, {"other", "inner"}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fWhat);
		for (int round = 0; round < 100; ++round) {
			VJSONValue tree = ParseForRelease(c.fDocument);
			ASSERT_TRUE(tree.IsObject());
			{
				VRefPtr<VJSONPointerResolver> resolver = VRefPtr<VJSONPointerResolver>::Adopt(
					new VJSONPointerResolver(tree, base.Get(), nullptr, nullptr));
				ASSERT_TRUE(resolver->ResolveRecursively(tree, false, nullptr));
			}
			VJSONValue part = tree;
			for (const char* name : c.fPath)
				part = part.GetProperty(U(name));
			ASSERT_NO_FATAL_FAILURE(LinkElsewhereWhileTheTreeGoes(tree, part));
		}
	}
}

// Containers of classes derived from the plain ones, each counting its
// destruction and holding a member of its own: they go through their own
// destructor whichever way they go.
template <class Base>
class Counted : public Base {
public:
	explicit Counted(int& ioDestroyed) : fDestroyed(ioDestroyed) {}
	~Counted() override { ++fDestroyed; }

private:
	int& fDestroyed;
	std::vector<std::string> fOwn{std::string(100, 'x')};
};

// A value holding inContainer, whichever its kind.
VJSONValue ValueOf(VJSONContainer* inContainer)
{
	if (inContainer->_IsArray())
		return VJSONValue(static_cast<VJSONArray*>(inContainer));
	return VJSONValue(static_cast<VJSONObject*>(inContainer));
}

TEST(JSONTreeRelease, DerivedContainersGoThroughTheirOwnDestructor)
{
	struct Way {
		const char* fWhat;
		// Lets go of inMade, whose one count it holds, as it says.
		void (*fLetGo)(VJSONContainer* inMade);
	};
	const Way ways[] = {
		{"alone", [](VJSONContainer* inMade) { inMade->Release(); }},
		{"through a value",
		 [](VJSONContainer* inMade) {
			 VJSONValue value = ValueOf(inMade);
			 inMade->Release();
		 }},
		{"as a member of a parsed tree",
		 [](VJSONContainer* inMade) {
			 VJSONValue tree = ParseForRelease(RecordsForRelease(50));
			 tree.GetArray()->GetAt(30).GetObject()->SetProperty(U("made"), ValueOf(inMade));
			 inMade->Release();
		 }},
		{"as a member of a tree built by code",
		 [](VJSONContainer* inMade) {
			 VJSONValue tree = testing::Chain(10);
			 tree.GetArray()->Push(ValueOf(inMade));
			 inMade->Release();
		 }},
		{"holding a parsed tree's part, in a parsed tree",
		 [](VJSONContainer* inMade) {
			 VJSONValue tree = ParseForRelease(RecordsForRelease(50));
			 const VJSONValue part = tree.GetArray()->GetAt(40);
			 if (inMade->_IsArray())
				 static_cast<VJSONArray*>(inMade)->Push(part);
			 else
				 static_cast<VJSONObject*>(inMade)->SetProperty(U("part"), part);
			 tree.GetArray()->GetAt(10).GetObject()->SetProperty(U("made"), ValueOf(inMade));
			 inMade->Release();
		 }},
	};
	const size_t before = VJSONParseStore::GetLiveSlabCount();
	for (const Way& way : ways) {
		for (bool array : {false, true}) {
			SCOPED_TRACE(std::string(way.fWhat) + (array ? ", an array" : ", an object"));
			int destroyed = 0;
			if (array)
				way.fLetGo(new Counted<VJSONArray>(destroyed));
			else
				way.fLetGo(new Counted<VJSONObject>(destroyed));
			EXPECT_EQ(destroyed, 1);
			EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), before);
		}
	}
}

// A parsed tree changed by code mixes slab and heap pieces: members moved to
// the heap, containers and strings made by code, removed properties, a
// container now in a graph, one the tree holds twice. All go with it.
TEST(JSONTreeRelease, ATreeMixingParsedAndHeapPiecesGoesWhole)
{
	const size_t before = VJSONParseStore::GetLiveSlabCount();
	testing::JSONLeakMonitor monitor;
	{
		VJSONValue tree = ParseForRelease(RecordsForRelease(100));
		VJSONArray* records = tree.GetArray();
		ASSERT_NE(records, nullptr);
		VJSONObject* grown = records->GetAt(1).GetObject();
		for (int i = 0; i < 40; ++i)
			grown->SetProperty(U(("extra " + std::to_string(i)).c_str()), VJSONValue(U("made by code")));
		grown->RemoveProperty(U("name"));
		records->GetAt(2).GetObject()->RemoveProperty(U("tags"));

		VRefPtr<VJSONObject> made = testing::NewObject();
		made->SetProperty(U("list"), VJSONValue(testing::NewArray().Get()));
		made->SetProperty(U("parsed"), records->GetAt(3).GetProperty(U("where")));
		records->GetAt(4).GetObject()->SetProperty(U("made"), VJSONValue(made.Get()));
		made = nullptr;

		VRefPtr<VJSONObject> loop = testing::NewObject();
		loop->SetProperty(U("self"), VJSONValue(loop.Get()));
		records->GetAt(5).GetObject()->SetProperty(U("loop"), VJSONValue(loop.Get()));
		loop = nullptr;

		for (int i = 0; i < 10; ++i)
			records->GetAt(6).GetProperty(U("tags")).GetArray()->Push(VJSONValue(static_cast<double>(i)));
		records->Push(records->GetAt(7));
		EXPECT_EQ(testing::QuotedJSON(records->GetAt(100).GetProperty(U("id"))), "7");
	}
	EXPECT_EQ(monitor.Objects(), 0);
	EXPECT_EQ(monitor.Arrays(), 0);
	EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), before);
}

// A chain built by code far deeper than a small stack could follow level by
// level, and a deep parsed tree (as deep as the reader takes under the
// sanitizers), go on a thread of 1 MB.
TEST(JSONTreeRelease, ADeepTreeGoesOnASmallStack)
{
	const size_t before = VJSONParseStore::GetLiveSlabCount();
	constexpr int kLevels = 800;
	std::string text;
	for (int i = 0; i < kLevels; ++i)
		text += "{\"a\":[\"level\",";
	text += "0";
	for (int i = 0; i < kLevels; ++i)
		text += "]}";
	VJSONValue parsed = ParseForRelease(text);
	ASSERT_TRUE(parsed.IsObject());
	VJSONValue chain = testing::Chain(20000);
	EXPECT_EQ(chain.GetArray()->_GetGraph(), nullptr);
	testing::OnSmallStack(1024 * 1024, [&]() {
		parsed = VJSONValue();
		chain = VJSONValue();
	});
	EXPECT_EQ(VJSONParseStore::GetLiveSlabCount(), before);
}

} // namespace
} // namespace qirn
