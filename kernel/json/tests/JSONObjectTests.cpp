/*
 * Exercises a JSON object's own property table and the code built on it through its public calls,
 * checking the results. Properties keep insertion order with dense places, paths are split into
 * names and walked, and missing containers are made on the way. An attached IJSONObject
 * implementation is asked about a name before the object's own properties. The tests also check
 * deep equality, merging, clearing, leak counting and tasks that hold the objects registered on
 * them.
 */
#include "core/VCompareOptions.h"
#include "json/VJSONPropertyIterator.h"
#include "json/tests/JSONScopedClassStore.h"
#include "json/tests/JSONTestSupport.h"
#include "runtime/VTask.h"
#include "testing/RaisedErrors.h"
#include "testing/TestWaits.h"

#include <atomic>
#include <set>
#include <string>

namespace qirn {
namespace {

using testing::NewArray;
using testing::NewObject;
using testing::U;

// The ordered walk with 3 yields only the object's own names; the Magic test shows 0 also yields
// the names an implementation lists.
std::vector<std::string> OrderedNames(const VJSONObject* inObject)
{
	std::vector<std::string> names;
	for (VJSONPropertyConstOrderedIterator it(inObject, 3); it.IsValid(); ++it)
		names.push_back(to_string(it.GetName()));
	return names;
}

TEST(JSONObject, PropertiesKeepTheirInsertionOrderWithDenseIndices)
{
	VRefPtr<VJSONObject> object = NewObject();
	object->SetProperty(U("a"), VJSONValue(1.0));
	object->SetProperty(U("b"), VJSONValue(2.0));
	object->SetProperty(U("c"), VJSONValue(3.0));
	// Setting an existing name replaces its value in place, so "b" keeps its position.
	object->SetProperty(U("b"), VJSONValue(20.0));
	object->RemoveProperty(U("a"));
	object->SetProperty(U("d"), VJSONValue(4.0));
	EXPECT_EQ(OrderedNames(object.Get()), (std::vector<std::string>{"b", "c", "d"}));
	// In the object's own block, the removed entry still in it.
	const VJSONPropertyMap& own = object->_GetProperties();
	// Places stay dense: with "a" removed, "b" moves to 0 and "d" lands at 2, not 3.
	EXPECT_EQ(own.PlaceOf(*own.Find(U("b"))), 0u);
	EXPECT_EQ(own.PlaceOf(*own.Find(U("c"))), 1u);
	EXPECT_EQ(own.PlaceOf(*own.Find(U("d"))), 2u);
	EXPECT_EQ(object->GetProperty(U("b")).GetNumber(), 20);
}

// The copy a caller gets: each name with its value and its rank, the ranks
// 0 to count - 1 in insertion order whatever was removed before.
TEST(JSONObject, ACopyOfThePropertiesGivesEachItsValueAndRank)
{
	VRefPtr<VJSONObject> object = NewObject();
	for (const char* name : {"a", "b", "c", "d", "e", "f"})
		object->SetProperty(U(name), VJSONValue(VString(name)));
	// Trace: a to f, minus a and d, gives b c e f; g is appended; setting c keeps its place;
	// removing f leaves b c e g, ranks 0 to 3.
	object->RemoveProperty(U("a"));
	object->RemoveProperty(U("d"));
	object->SetProperty(U("g"), VJSONValue(7.0));
	object->SetProperty(U("c"), VJSONValue(3.0));
	object->RemoveProperty(U("f"));
	const VJSONObject::PropertyMap map = object->GetInternalProperties();
	std::vector<std::string> byRank(map.size());
	for (const auto& entry : map) {
		// The rank indexes byRank, so a rank at or past the count fails here first rather than
		// writing out of bounds.
		ASSERT_LT(entry.second.second, map.size());
		byRank[entry.second.second] = to_string(entry.first);
	}
	EXPECT_EQ(byRank, (std::vector<std::string>{"b", "c", "e", "g"}));
	EXPECT_EQ(map.at(U("c")).first.GetNumber(), 3);
	EXPECT_EQ(map.at(U("g")).first.GetNumber(), 7);
	VString text;
	map.at(U("e")).first.GetString(text);
	EXPECT_EQ(to_string(text), "e");
	EXPECT_EQ(map.count(U("a")), 0u);
	// The copy keeps a load factor of at most one.
	EXPECT_LE(map.max_load_factor(), 1.0f);
	// A copy: changing the object leaves it as it was.
	object->RemoveProperty(U("b"));
	EXPECT_EQ(map.count(U("b")), 1u);
	EXPECT_TRUE(NewObject()->GetInternalProperties().empty());
}

TEST(JSONObject, AnUndefinedValueRemovesThePropertyAndSucceeds)
{
	VRefPtr<VJSONObject> object = NewObject();
	object->SetProperty(U("a"), VJSONValue(1.0));
	// Setting undefined counts as a removal and reports success.
	EXPECT_TRUE(object->SetProperty(U("a"), VJSONValue(JSON_undefined)));
	EXPECT_FALSE(object->HasOwnProperty(U("a")));
	// Even for a name that was never set, this succeeds and adds nothing.
	EXPECT_TRUE(object->SetProperty(U("never"), VJSONValue(JSON_undefined)));
	EXPECT_TRUE(object->IsEmpty());
	EXPECT_TRUE(object->GetProperty(U("a")).IsUndefined());
}

TEST(JSONObject, ExtractPathSplitsNamesAndIndices)
{
	struct Case {
		const char* fPath;
		VError fError;
		std::vector<std::string> fNames;
	};
	const Case cases[] = {
		{"a.b[2][10].c", VE_OK, {"a", "b", "2", "10", "c"}},
		{" a . b ", VE_OK, {"a", "b"}},
		{"[2]", MAKE_VERROR('qirn', 902), {}},
		{"a..b", MAKE_VERROR('qirn', 902), {"a"}},
		{"a[]", MAKE_VERROR('qirn', 902), {"a"}},
		{"", MAKE_VERROR('qirn', 902), {}},
		{"a[2", MAKE_VERROR('qirn', 901), {"a"}},
		{"a[2]x", MAKE_VERROR('qirn', 901), {"a"}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fPath);
		std::vector<VString> names;
		testing::RaisedErrors raised;
		EXPECT_EQ(VJSONObject::ExtractPath(U(c.fPath), names), c.fError);
		// The error is both returned and raised, so a caller sees it either way.
		EXPECT_EQ(raised.Last(), c.fError);
		std::vector<std::string> texts;
		for (const VString& name : names)
			texts.push_back(to_string(name));
		EXPECT_EQ(texts, c.fNames);
	}
}

TEST(JSONObject, SettingAPathMakesTheContainersOnTheWay)
{
	VRefPtr<VJSONObject> object = NewObject();
	// "a" and "b" do not exist yet; each is made on the way, and "b" becomes an array because the
	// next step is an index.
	EXPECT_TRUE(object->SetPropertyWithPath(U("a.b[2].c"), VJSONValue(5.0)));
	VJSONValue b = object->GetPropertyWithPath(U("a.b"));
	ASSERT_TRUE(b.IsArray());
	ASSERT_EQ(b.GetArray()->GetCount(), 3u);
	// Reaching index 2 pads the new array with nulls at 0 and 1.
	EXPECT_TRUE(b.GetArray()->GetAt(0).IsNull());
	EXPECT_TRUE(b.GetArray()->GetAt(1).IsNull());
	EXPECT_EQ(object->GetPropertyWithPath(U("a.b[2].c")).GetNumber(), 5);
	// A dotted number reads the same as a bracketed index.
	EXPECT_EQ(object->GetPropertyWithPath(U("a.b.2.c")).GetNumber(), 5);
}

TEST(JSONObject, SettingAPathThroughAScalarFailsAndChangesNothing)
{
	VRefPtr<VJSONObject> object = NewObject();
	object->SetProperty(U("x"), VJSONValue(3.0));
	struct Case {
		const char* fPath;
		VError fError;
	};
	// Going on past the number "x" fails: 904 for a name step, 903 for an index step.
	for (const Case& c : {Case{"x.y", MAKE_VERROR('qirn', 904)}, Case{"x.0", MAKE_VERROR('qirn', 903)}}) {
		SCOPED_TRACE(c.fPath);
		testing::RaisedErrors raised;
		EXPECT_FALSE(object->SetPropertyWithPath(U(c.fPath), VJSONValue(1.0)));
		EXPECT_EQ(raised.Last(), c.fError);
		// A failed path leaves the existing value untouched.
		EXPECT_EQ(object->GetProperty(U("x")).GetNumber(), 3);
	}
	EXPECT_FALSE(object->SetPropertyWithPath(U("a..b"), VJSONValue(1.0)));
	// A malformed path fails before any container is made.
	EXPECT_FALSE(object->HasOwnProperty(U("a")));
}

TEST(JSONObject, ArrayPathsReadLengthAndIndicesInRange)
{
	VRefPtr<VJSONObject> object = NewObject();
	VJSONValue list(JSON_array);
	for (double n : {10.0, 11.0, 12.0})
		list.GetArray()->Push(VJSONValue(n));
	object->SetProperty(U("list"), list);
	// "length" on an array reads its count.
	EXPECT_EQ(object->GetPropertyWithPath(U("list.length")).GetNumber(), 3);
	EXPECT_EQ(object->GetPropertyWithPath(U("list.1")).GetNumber(), 11);
	// Indices past the end, negative ones, and names below a number all read as undefined, not as
	// errors.
	EXPECT_TRUE(object->GetPropertyWithPath(U("list.7")).IsUndefined());
	EXPECT_TRUE(object->GetPropertyWithPath(U("list.-1")).IsUndefined());
	EXPECT_TRUE(object->GetPropertyWithPath(U("list.1.x")).IsUndefined());
	// A negative index reports success but changes nothing.
	EXPECT_TRUE(object->SetPropertyWithPath(U("list.-1"), VJSONValue(1.0)));
	EXPECT_EQ(list.GetArray()->GetCount(), 3u);
	// Writing past the end grows the array to index + 1 and fills the gap with nulls.
	EXPECT_TRUE(object->SetPropertyWithPath(U("list.4"), VJSONValue(14.0)));
	EXPECT_EQ(list.GetArray()->GetCount(), 5u);
	EXPECT_TRUE(list.GetArray()->GetAt(3).IsNull());
}

TEST(JSONObject, ASharedObjectReportsItsLockerID)
{
	// Of no class: the class's name would come first.
	testing::ScopedNoClassStore noStore;
	// The third constructor argument true makes the object shared; it then has a storage locker
	// and the "__LockerID" property.
	VRefPtr<VJSONObject> shared = VRefPtr<VJSONObject>::Adopt(new VJSONObject(nullptr, nullptr, true));
	VRefPtr<VStorageLocker> locker = shared->GetStorageLocker();
	ASSERT_TRUE(locker);
	EXPECT_TRUE(shared->HasOwnProperty(U("__LockerID")));
	// A fresh locker's id reads negated.
	EXPECT_EQ(shared->GetProperty(U("__LockerID")).GetNumber(), -locker->GetID());
	VJSONUser user(shared.Get(), false);
	// The locker id property refuses writes, while other names on the same shared object still
	// take them.
	EXPECT_FALSE(shared->SetProperty(U("__LockerID"), VJSONValue(1.0)));
	EXPECT_TRUE(shared->SetProperty(U("x"), VJSONValue(1.0)));
	VString name;
	shared->GetClassName(name);
	// Shared and plain objects report different class names.
	EXPECT_EQ(to_string(name), "Shared Object");
	NewObject()->GetClassName(name);
	EXPECT_EQ(to_string(name), "Object");
	EXPECT_FALSE(NewObject()->HasOwnProperty(U("__LockerID")));
}

TEST(JSONObject, DeepEqualityIgnoresOrderAndEndsOnCycles)
{
	VCompareOptions options;
	VRefPtr<VJSONObject> a = NewObject();
	VRefPtr<VJSONObject> b = NewObject();
	a->SetProperty(U("a"), VJSONValue(1.0));
	a->SetProperty(U("b"), VJSONValue(2.0));
	b->SetProperty(U("b"), VJSONValue(2.0));
	b->SetProperty(U("a"), VJSONValue(1.0));
	// Equality ignores insertion order.
	EXPECT_TRUE(a->DeepEqualTo(b.Get(), options));
	b->SetProperty(U("c"), VJSONValue(JSON_null));
	// An extra property fails equality even when its value is null.
	EXPECT_FALSE(a->DeepEqualTo(b.Get(), options));
	b->RemoveProperty(U("c"));
	// Each object refers to itself; the comparison must still end, and it counts the two as equal.
	a->SetProperty(U("self"), VJSONValue(a.Get()));
	b->SetProperty(U("self"), VJSONValue(b.Get()));
	EXPECT_TRUE(a->DeepEqualTo(b.Get(), options));
	// Dropping the properties removes the self references before the test ends.
	a->ClearInternalProperties();
	b->ClearInternalProperties();
}

TEST(JSONObject, MergeKeepsOrderAndCanLeaveExistingPropertiesAlone)
{
	VRefPtr<VJSONObject> target = NewObject();
	target->SetProperty(U("a"), VJSONValue(1.0));
	VRefPtr<VJSONObject> other = NewObject();
	other->SetProperty(U("b"), VJSONValue(2.0));
	other->SetProperty(U("a"), VJSONValue(9.0));
	// With true, names the target already has keep their values and only new names are added.
	EXPECT_EQ(target->MergeWith(other.Get(), true), VE_OK);
	EXPECT_EQ(target->GetProperty(U("a")).GetNumber(), 1);
	EXPECT_EQ(target->GetProperty(U("b")).GetNumber(), 2);
	// With false, the other object's values overwrite; "a" keeps its first place, so the order
	// stays a, b.
	target->MergeWith(other.Get(), false);
	EXPECT_EQ(target->GetProperty(U("a")).GetNumber(), 9);
	EXPECT_EQ(OrderedNames(target.Get()), (std::vector<std::string>{"a", "b"}));
}

TEST(JSONObject, ClearPropertyEmptiesTheValueInPlace)
{
	VRefPtr<VJSONObject> object = NewObject();
	object->SetProperty(U("n"), VJSONValue(4.0));
	object->SetProperty(U("o"), VJSONValue(JSON_object));
	EXPECT_TRUE(object->ClearProperty(U("n")));
	EXPECT_TRUE(object->ClearProperty(U("o")));
	EXPECT_TRUE(object->ClearProperty(U("absent")));
	// Clearing keeps a number's type but resets it to 0.
	EXPECT_EQ(object->GetProperty(U("n")).GetType(), JSON_number);
	EXPECT_EQ(object->GetProperty(U("n")).GetNumber(), 0);
	// A cleared object value reads as null.
	EXPECT_TRUE(object->GetProperty(U("o")).IsNull());
	// Clearing a missing name succeeds without adding it.
	EXPECT_FALSE(object->HasOwnProperty(U("absent")));
}

TEST(JSONObject, SetPropertiesStopsAtTheFirstFailure)
{
	VRefPtr<VJSONObject> object = NewObject();
	object->SetProperty(U("x"), VJSONValue(1.0));
	std::vector<std::pair<VString, VJSONValue>> list;
	list.emplace_back(U("a"), VJSONValue(1.0));
	list.emplace_back(U("x.y"), VJSONValue(2.0));
	list.emplace_back(U("c"), VJSONValue(3.0));
	// Entries run in order: "a" is set, "x.y" fails because "x" is a number, and "c" is never
	// reached.
	EXPECT_FALSE(object->SetPropertiesWithPaths(list));
	EXPECT_TRUE(object->HasOwnProperty(U("a")));
	EXPECT_FALSE(object->HasOwnProperty(U("c")));
	// Without paths, "x.y" is a plain name and the whole list succeeds.
	EXPECT_TRUE(object->SetProperties(list));
	EXPECT_TRUE(object->HasOwnProperty(U("x.y")));
	// An empty list succeeds.
	EXPECT_TRUE(object->SetProperties({}));
}

// An implementation that answers one name and lists it.
class MagicImpl : public IJSONObject {
public:
	// Any other name returns NotHandled, so the object falls back to its own properties.
	EJSONStatus IJSON_GetProperty(const VJSONObject*, const VString& inName, VJSONValue& outValue,
								  VDBLanguageContext*) override
	{
		if (!inName.EqualToStringRaw(U("magic")))
			return eJSONStatus_NotHandled;
		outValue.SetNumber(42);
		return eJSONStatus_Handled;
	}
	EJSONStatus IJSON_SetProperty(VJSONObject*, const VString& inName, const VJSONValue&,
								  VDBLanguageContext*) override
	{
		// Failed for "magic" makes the object's write fail; NotHandled lets writes of other names
		// through to the own table.
		return inName.EqualToStringRaw(U("magic")) ? eJSONStatus_Failed : eJSONStatus_NotHandled;
	}
	EJSONStatus IJSON_GetPropertyNames(std::vector<VString>& outNames) override
	{
		outNames.push_back(U("magic"));
		return eJSONStatus_Handled;
	}
	EJSONStatus IJSON_GetClassName(const VJSONObject*, VString& outName) override
	{
		outName = "Magic";
		return eJSONStatus_Handled;
	}
};

TEST(JSONObject, AnImplementationAnswersBeforeTheOwnProperties)
{
	VRefPtr<MagicImpl> impl = VRefPtr<MagicImpl>::Adopt(new MagicImpl);
	VRefPtr<VJSONObject> object = VRefPtr<VJSONObject>::Adopt(new VJSONObject(nullptr, impl.Get()));
	EXPECT_EQ(object->GetProperty(U("magic")).GetNumber(), 42);
	EXPECT_TRUE(object->HasProperty(U("magic")));
	// The implementation's answer counts for HasProperty but not for HasOwnProperty.
	EXPECT_FALSE(object->HasOwnProperty(U("magic")));
	EXPECT_FALSE(object->SetProperty(U("magic"), VJSONValue(1.0)));
	EXPECT_TRUE(object->SetProperty(U("plain"), VJSONValue(1.0)));
	// The implementation lists a name: the object is not empty.
	EXPECT_FALSE(VRefPtr<VJSONObject>::Adopt(new VJSONObject(nullptr, impl.Get()))->IsEmpty());
	VString name;
	object->GetClassName(name);
	EXPECT_EQ(to_string(name), "Magic");
	EXPECT_EQ(OrderedNames(object.Get()), (std::vector<std::string>{"plain"}));
	std::vector<std::string> all;
	for (VJSONPropertyConstOrderedIterator it(object.Get(), 0); it.IsValid(); ++it)
		all.push_back(to_string(it.GetName()));
	EXPECT_EQ(all, (std::vector<std::string>{"magic", "plain"}));
	EJSONStatus status = eJSONStatus_Handled;
	// Index counting is not handled here: the count is 0 and the status says so.
	EXPECT_EQ(object->GetCountPropertiesByIndex(&status), 0u);
	EXPECT_EQ(status, eJSONStatus_NotHandled);
	VMemoryBuffer<> buffer;
	VError error = VE_OK;
	// MagicImpl does not override writing to a buffer, so the base call fails with 915.
	EXPECT_EQ(impl->IJSON_WriteToBuffer(buffer, &error), eJSONStatus_Failed);
	EXPECT_EQ(error, MAKE_VERROR('qirn', 915));
}

TEST(JSONObject, TheLeakMonitorCountsObjectsOfTheMonitoredTask)
{
	testing::JSONLeakMonitor monitor;
	{
		VRefPtr<VJSONObject> object = NewObject();
		VRefPtr<VJSONObject> internal = VRefPtr<VJSONObject>::Adopt(new VJSONObject(nullptr, nullptr, nullptr, true));
		// Only the first object is counted; the one made with the fourth constructor argument true
		// is not.
		EXPECT_EQ(monitor.Objects(), 1);
	}
	// Both references end with the block, and the count returns to 0.
	EXPECT_EQ(monitor.Objects(), 0);
}

TEST(JSONObject, ATaskKnowsTheObjectsRegisteredOnItUntilItExits)
{
	VRefPtr<VJSONObject> kept = NewObject();
	VRefPtr<VJSONObject> dropped = NewObject();
	std::set<VJSONObject*> registered;
	VRefPtr<VTask> task = VRefPtr<VTask>::Adopt(new VTask(0, ETaskStyle::kPreemptive, [&]() {
		VTask* current = VTask::GetCurrent();
		current->RegisterJSONObject(kept.Get());
		current->RegisterJSONObject(dropped.Get());
		// Registering twice and registering null leave one entry; one unregister removes
		// "dropped".
		current->RegisterJSONObject(kept.Get());
		current->RegisterJSONObject(nullptr);
		current->UnregisterJSONObject(dropped.Get());
		// The set is copied inside the task, because it is empty once the task has exited.
		registered = current->_GetRegisteredJSONObjects();
	}));
	ASSERT_TRUE(task->Run());
	ASSERT_TRUE(task->WaitForDeath(testing::kHangMilliseconds));
	EXPECT_EQ(registered, std::set<VJSONObject*>{kept.Get()});
	EXPECT_TRUE(task->_GetRegisteredJSONObjects().empty());
}

// An implementation that tells when its object went.
class TellsItsEnd : public IJSONObject {
public:
	explicit TellsItsEnd(std::atomic<int>& ioEnded) : fEnded(ioEnded) {}
	// The counter rises when the implementation is destroyed, which shows when the object holding
	// it went.
	~TellsItsEnd() override { ++fEnded; }

private:
	std::atomic<int>& fEnded;
};

// A task holds what is registered on it: an object outlives its creator's
// reference until it is unregistered or the task exits.
TEST(JSONObject, ATaskHoldsTheObjectsRegisteredOnIt)
{
	for (bool unregister : {false, true}) {
		SCOPED_TRACE(unregister ? "unregistered" : "kept until the task exits");
		std::atomic<int> ended{0};
		int endedWhileRegistered = -1;
		int endedOnUnregister = -1;
		std::string text;
		VRefPtr<VTask> task = VRefPtr<VTask>::Adopt(new VTask(0, ETaskStyle::kPreemptive, [&]() {
			VTask* current = VTask::GetCurrent();
			{
				VRefPtr<TellsItsEnd> impl = VRefPtr<TellsItsEnd>::Adopt(new TellsItsEnd(ended));
				VRefPtr<VJSONObject> made = VRefPtr<VJSONObject>::Adopt(new VJSONObject(nullptr, impl.Get()));
				made->SetProperty(U("kept"), VJSONValue(1.0));
				current->RegisterJSONObject(made.Get());
				// The second registration adds no new entry, so one unregister is enough to
				// release the object.
				current->RegisterJSONObject(made.Get());
			}
			// Both local references are gone, yet the count is still 0: the registration keeps the
			// object alive.
			endedWhileRegistered = ended;
			const std::set<VJSONObject*> registered = current->_GetRegisteredJSONObjects();
			ASSERT_EQ(registered.size(), 1u);
			// The registered object can still be read in full after its creator's references are
			// gone.
			text = testing::QuotedJSON(VJSONValue(*registered.begin()));
			if (unregister) {
				current->UnregisterJSONObject(*registered.begin());
				endedOnUnregister = ended;
			}
		}));
		ASSERT_TRUE(task->Run());
		ASSERT_TRUE(task->WaitForDeath(testing::kHangMilliseconds));
		EXPECT_EQ(endedWhileRegistered, 0);
		EXPECT_EQ(text, R"({"kept":1})");
		EXPECT_EQ(endedOnUnregister, unregister ? 1 : -1);
		// Either way, the object is destroyed exactly once, by the unregister or by the task
		// exiting.
		EXPECT_EQ(ended, 1);
	}
}

} // namespace
} // namespace qirn
