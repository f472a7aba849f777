#include "json/VJSONImporter.h"
#include "json/VJSONPropertyIterator.h"
#include "json/tests/JSONTestSupport.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qirn {
namespace {

using testing::NewObject;
using testing::QuotedJSON;
using testing::U;

using Model = std::vector<std::pair<std::string, double>>;

// The object's text as the writer gives it, the names in their order.
std::string TextOf(const Model& inModel)
{
	std::string text = "{";
	for (const auto& [name, value] : inModel) {
		if (text.size() > 1)
			text += ',';
		text += "\"" + name + "\":" + std::to_string(static_cast<int>(value));
	}
	return text + "}";
}

std::vector<std::string> OwnNames(const VJSONObject* inObject)
{
	std::vector<std::string> names;
	for (VJSONPropertyConstOrderedIterator it(inObject, 3); it.IsValid(); ++it)
		names.push_back(to_string(it.GetName()));
	return names;
}

// Every way of reading the object agrees with the model: by name, the
// count, the ordered walk and the writer (which walks by place).
void ExpectSame(const VJSONObject* inObject, const Model& inModel)
{
	ASSERT_EQ(inObject->GetOwnPropertyCount(), inModel.size());
	std::vector<std::string> names;
	for (const auto& [name, value] : inModel) {
		names.push_back(name);
		ASSERT_EQ(inObject->GetOwnProperty(U(name.c_str())).GetNumber(), value) << name;
	}
	EXPECT_EQ(OwnNames(inObject), names);
	EXPECT_EQ(QuotedJSON(VJSONValue(const_cast<VJSONObject*>(inObject))), TextOf(inModel));
}

// Small objects are scanned, large ones indexed: both are driven through
// the same random sets, overwrites and removals and checked against a plain
// list after each step.
TEST(JSONPropertyMap, SetsAndRemovalsKeepTheInsertionOrderSmallAndLarge)
{
	for (int names : {6, 40, 700}) {
		SCOPED_TRACE(names);
		std::mt19937 random(static_cast<unsigned>(names));
		VRefPtr<VJSONObject> object = NewObject();
		Model model;
		for (int step = 0; step < 3000; ++step) {
			const std::string name = "n" + std::to_string(random() % static_cast<unsigned>(names));
			auto found = std::find_if(model.begin(), model.end(), [&](const auto& inEntry) { return inEntry.first == name; });
			if (random() % 3 == 0) {
				EXPECT_TRUE(object->RemoveProperty(U(name.c_str())));
				if (found != model.end())
					model.erase(found);
			} else {
				const double value = step;
				EXPECT_TRUE(object->SetProperty(U(name.c_str()), VJSONValue(value)));
				if (found != model.end())
					found->second = value;
				else
					model.emplace_back(name, value);
			}
			if (step % 97 == 0)
				ExpectSame(object.Get(), model);
			ASSERT_EQ(object->GetOwnPropertyCount(), model.size());
		}
		ExpectSame(object.Get(), model);
	}
}

// Removing every property, first to last, leaves an empty object that fills
// again in the new order; the removals in between leave the rest in place.
TEST(JSONPropertyMap, RemovingInOrderEmptiesTheObjectAndItFillsAgain)
{
	VRefPtr<VJSONObject> object = NewObject();
	Model model;
	for (int i = 0; i < 1000; ++i) {
		object->SetProperty(U(("p" + std::to_string(i)).c_str()), VJSONValue(static_cast<double>(i)));
		model.emplace_back("p" + std::to_string(i), i);
	}
	for (int i = 0; i < 999; ++i) {
		object->RemoveProperty(U(("p" + std::to_string(i)).c_str()));
		model.erase(model.begin());
		if (i == 500)
			ExpectSame(object.Get(), model);
	}
	ExpectSame(object.Get(), model);
	object->RemoveProperty(U("p999"));
	EXPECT_TRUE(object->IsEmpty());
	EXPECT_EQ(QuotedJSON(VJSONValue(object.Get())), "{}");
	object->SetProperty(U("z"), VJSONValue(1.0));
	object->SetProperty(U("p5"), VJSONValue(2.0));
	ExpectSame(object.Get(), Model{{"z", 1}, {"p5", 2}});
}

// A walk over the own properties goes on past a property removed under it,
// the current one included, and sees every other one once.
TEST(JSONPropertyMap, AWalkSurvivesRemovalsMadeDuringIt)
{
	for (int count : {5, 60}) {
		SCOPED_TRACE(count);
		VRefPtr<VJSONObject> object = NewObject();
		for (int i = 0; i < count; ++i)
			object->SetProperty(U(("p" + std::to_string(i)).c_str()), VJSONValue(static_cast<double>(i)));
		std::vector<std::string> seen;
		for (VJSONPropertyIterator it(object.Get()); it.IsValid(); ++it) {
			const std::string name = to_string(it.GetName());
			seen.push_back(name);
			const int index = std::stoi(name.substr(1));
			// The current one, and the one after next.
			object->RemoveProperty(it.GetName());
			object->RemoveProperty(U(("p" + std::to_string(index + 2)).c_str()));
		}
		std::vector<std::string> expected;
		for (int i = 0; i < count; i += 4) {
			expected.push_back("p" + std::to_string(i));
			if (i + 1 < count)
				expected.push_back("p" + std::to_string(i + 1));
		}
		EXPECT_EQ(seen, expected);
		EXPECT_TRUE(object->IsEmpty());
	}
}

// Names equal in their code units only are one property, whatever their
// length, once the object is large enough to be indexed: a later member of
// the same name replaces the value and keeps the first place.
TEST(JSONPropertyMap, ARepeatedNameInTextKeepsItsFirstPlace)
{
	std::string text = "{";
	for (int i = 0; i < 30; ++i)
		text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
	text += "\"k3\":100,\"\":1,\"\":2,\"k\\u00e9\":7}";
	VJSONValue value;
	ASSERT_EQ(VJSONImporter::ParseString(U(text.c_str()), value, VJSONImporter::kOption_Strict), VE_OK);
	const VJSONObject* object = value.GetObject();
	ASSERT_NE(object, nullptr);
	EXPECT_EQ(object->GetOwnPropertyCount(), 32u);
	EXPECT_EQ(object->GetOwnProperty(U("k3")).GetNumber(), 100);
	EXPECT_EQ(object->GetOwnProperty(U("")).GetNumber(), 2);
	std::vector<std::string> names = OwnNames(object);
	EXPECT_EQ(names[3], "k3");
	EXPECT_EQ(names[30], "");
	EXPECT_EQ(names[31], "k\xc3\xa9");
}

// Writing walks the properties in their order past the entries removed
// from the block: threads writing the same object at once (reading only)
// all see it as it is.
TEST(JSONPropertyMap, ThreadsWritingAnObjectAfterRemovalsAgree)
{
	VRefPtr<VJSONObject> object = NewObject();
	Model model;
	for (int i = 0; i < 2000; ++i) {
		object->SetProperty(U(("p" + std::to_string(i)).c_str()), VJSONValue(static_cast<double>(i)));
		model.emplace_back("p" + std::to_string(i), i);
	}
	for (int i = 0; i < 2000; i += 3) {
		object->RemoveProperty(U(("p" + std::to_string(i)).c_str()));
		model.erase(std::find_if(model.begin(), model.end(),
								 [&](const auto& inEntry) { return inEntry.first == "p" + std::to_string(i); }));
	}
	const std::string expected = TextOf(model);
	std::vector<std::string> texts(4);
	std::vector<std::thread> threads;
	std::atomic<int> ready{0};
	for (std::string& text : texts) {
		threads.emplace_back([&object, &text, &ready] {
			// All start together, at the first write.
			++ready;
			while (ready.load() < 4)
				std::this_thread::yield();
			for (int round = 0; round < 3; ++round) {
				VString written;
				object->GetDescription(written, false);
				text = to_string(written);
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	for (const std::string& text : texts)
		EXPECT_EQ(text, expected);
}

// The objects of one reading share one buffer per name; an object kept
// after the tree and the reader are gone keeps the buffer, and so does a
// name handed out as a string, which shares it too.
TEST(JSONPropertyMap, ANameSharedByTheParsedObjectsOutlivesTheParse)
{
	std::string text = "[";
	for (int i = 0; i < 50; ++i)
		text += (i > 0 ? ",{\"shared name\":" : "{\"shared name\":") + std::to_string(i) + "}";
	text += "]";
	VRefPtr<VJSONObject> kept;
	VString name;
	{
		VJSONValue value;
		ASSERT_EQ(VJSONImporter::ParseString(text.data(), text.size(), value, VJSONImporter::kOption_Strict), VE_OK);
		const UniChar* buffer = nullptr;
		for (const VJSONValue& element : value.GetArray()->_GetValues()) {
			const VJSONPropertyMap::Entry& entry = *element.GetObject()->_GetProperties().begin();
			if (buffer == nullptr)
				buffer = entry.GetNameText().fString;
			ASSERT_EQ(entry.GetNameText().fString, buffer);
		}
		kept = VRefPtr<VJSONObject>::Adopt(value.GetArray()->GetAt(7).RetainObject());
		name = kept->_GetProperties().begin()->GetName();
		EXPECT_EQ(name.GetCPointer(), buffer);
	}
	EXPECT_EQ(name.GetBufferRefCount(), 2);
	EXPECT_EQ(kept->GetOwnProperty(U("shared name")).GetNumber(), 7);
	kept = nullptr;
	EXPECT_EQ(name.GetBufferRefCount(), 1);
	EXPECT_EQ(to_string(name), "shared name");
}

// Very long names, names that differ only past a NUL unit or by their
// length, and the empty name, in a scanned object and in an indexed one:
// each is found, walked, handed out and removed as itself.
TEST(JSONPropertyMap, LongNamesAndNamesWithNulsAreNamesLikeAnyOther)
{
	const std::vector<UniChar> longUnits(100000, u'x');
	const VString longName(longUnits.data(), static_cast<VIndex>(longUnits.size()));
	const VString longerName = longName + U("y");
	const UniChar nulUnits[] = {u'a', 0, u'b'};
	const std::vector<VString> names = {longName, longerName, VString(nulUnits, 3), VString(nulUnits, 1),
										VString(nulUnits, 2), VString()};
	for (int fillers : {0, 40}) {
		SCOPED_TRACE(fillers);
		VRefPtr<VJSONObject> object = NewObject();
		for (int i = 0; i < fillers; ++i)
			object->SetProperty(U(("p" + std::to_string(i)).c_str()), VJSONValue(-1.0));
		for (size_t i = 0; i < names.size(); ++i)
			object->SetProperty(names[i], VJSONValue(static_cast<double>(i)));
		ASSERT_EQ(object->GetOwnPropertyCount(), fillers + names.size());
		for (size_t i = 0; i < names.size(); ++i)
			EXPECT_EQ(object->GetOwnProperty(names[i]).GetNumber(), static_cast<double>(i)) << i;
		size_t walked = 0;
		for (VJSONPropertyConstOrderedIterator it(object.Get(), 3); it.IsValid(); ++it, ++walked) {
			if (walked >= static_cast<size_t>(fillers)) {
				EXPECT_TRUE(it.GetName().EqualToStringRaw(names[walked - fillers])) << walked;
			}
		}
		EXPECT_EQ(walked, fillers + names.size());
		EXPECT_TRUE(object->RemoveProperty(longName));
		EXPECT_TRUE(object->RemoveProperty(VString(nulUnits, 1)));
		EXPECT_FALSE(object->HasOwnProperty(longName));
		EXPECT_EQ(object->GetOwnProperty(longerName).GetNumber(), 1);
		EXPECT_EQ(object->GetOwnProperty(VString(nulUnits, 3)).GetNumber(), 2);
		EXPECT_EQ(object->GetOwnProperty(VString(nulUnits, 2)).GetNumber(), 4);
		EXPECT_EQ(object->GetOwnProperty(VString()).GetNumber(), 5);
	}
}

// A property's value turned into another kind by a later set stays in its
// place, and the entry lets go of what it held before.
TEST(JSONPropertyMap, AValueChangingKindKeepsItsPlace)
{
	VRefPtr<VJSONObject> object = NewObject();
	const VString text(U("a text long enough to live in a heap buffer of its own"));
	VRefPtr<VJSONArray> array = testing::NewArray();
	object->SetProperty(U("first"), VJSONValue(1.0));
	object->SetProperty(U("v"), VJSONValue(text));
	object->SetProperty(U("last"), VJSONValue(2.0));
	EXPECT_EQ(text.GetBufferRefCount(), 2);
	object->SetProperty(U("v"), VJSONValue(array.Get()));
	EXPECT_EQ(text.GetBufferRefCount(), 1);
	EXPECT_EQ(array->GetRefCount(), 2u);
	EXPECT_EQ(QuotedJSON(VJSONValue(object.Get())), "{\"first\":1,\"v\":[],\"last\":2}");
	object->SetProperty(U("v"), VJSONValue(JSON_true));
	EXPECT_EQ(array->GetRefCount(), 1u);
	EXPECT_EQ(QuotedJSON(VJSONValue(object.Get())), "{\"first\":1,\"v\":true,\"last\":2}");
}

} // namespace
} // namespace qirn
