#include "json/VJSONGraph.h"
#include "json/VJSONImporter.h"
#include "json/tests/JSONTestSupport.h"
#include "runtime/VTask.h"
#include "testing/TestThreads.h"
#include "testing/TestWaits.h"

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qirn {
namespace {

using testing::JSONLeakMonitor;
using testing::NewArray;
using testing::NewObject;
using testing::U;

TEST(JSONGraph, AnObjectHoldingItselfIsFreedWithItsLastOutsideReference)
{
	JSONLeakMonitor monitor;
	{
		VRefPtr<VJSONObject> object = NewObject();
		object->SetProperty(U("self"), VJSONValue(object.Get()));
		EXPECT_EQ(object->GetRefCount(), 2u);
		ASSERT_NE(object->_GetGraph(), nullptr);
		EXPECT_TRUE(object->_GetGraph()->HasCycle());
	}
	EXPECT_EQ(monitor.Objects(), 0);
}

TEST(JSONGraph, TwoObjectsHoldingEachOtherAreFreedTogether)
{
	JSONLeakMonitor monitor;
	{
		VRefPtr<VJSONObject> a = NewObject();
		{
			VRefPtr<VJSONObject> b = NewObject();
			a->SetProperty(U("b"), VJSONValue(b.Get()));
			b->SetProperty(U("a"), VJSONValue(a.Get()));
		}
		EXPECT_EQ(monitor.Objects(), 2);
		// Still reachable through a.
		EXPECT_TRUE(a->GetPropertyWithPath(U("b.a.b")).IsObject());
	}
	EXPECT_EQ(monitor.Objects(), 0);
}

TEST(JSONGraph, ACycleHeldFromOutsideIsNotCollected)
{
	JSONLeakMonitor monitor;
	VRefPtr<VJSONObject> b;
	{
		VRefPtr<VJSONObject> a = NewObject();
		b = NewObject();
		a->SetProperty(U("b"), VJSONValue(b.Get()));
		b->SetProperty(U("a"), VJSONValue(a.Get()));
		a->SetProperty(U("n"), VJSONValue(1.0));
	}
	EXPECT_EQ(monitor.Objects(), 2);
	EXPECT_EQ(b->GetPropertyWithPath(U("a.n")).GetNumber(), 1);
	b = nullptr;
	EXPECT_EQ(monitor.Objects(), 0);
}

TEST(JSONGraph, ReplacingThePropertyThatHeldACycleFreesTheCycle)
{
	JSONLeakMonitor monitor;
	VRefPtr<VJSONObject> holder = NewObject();
	{
		VRefPtr<VJSONObject> a = NewObject();
		VRefPtr<VJSONObject> b = NewObject();
		a->SetProperty(U("b"), VJSONValue(b.Get()));
		b->SetProperty(U("a"), VJSONValue(a.Get()));
		holder->SetProperty(U("cycle"), VJSONValue(a.Get()));
	}
	EXPECT_EQ(monitor.Objects(), 3);
	holder->SetProperty(U("cycle"), VJSONValue(5.0));
	EXPECT_EQ(monitor.Objects(), 1);
	holder->SetProperty(U("other"), VJSONValue(JSON_object));
	holder->RemoveProperty(U("other"));
	EXPECT_EQ(monitor.Objects(), 1);
}

// Builds a <-> b held by the container through the given store.
template <class Store>
void HoldCycle(Store&& inStore)
{
	VRefPtr<VJSONObject> a = NewObject();
	VRefPtr<VJSONArray> b = NewArray();
	a->SetProperty(U("b"), VJSONValue(b.Get()));
	b->Push(VJSONValue(a.Get()));
	inStore(VJSONValue(a.Get()));
}

TEST(JSONGraph, ClearingAnObjectFreesTheCyclesItsValuesLedInto)
{
	JSONLeakMonitor monitor;
	VRefPtr<VJSONObject> holder = NewObject();
	HoldCycle([&](const VJSONValue& inValue) {
		holder->SetProperty(U("x"), inValue);
		holder->SetProperty(U("y"), inValue);
	});
	EXPECT_EQ(monitor.Objects(), 2);
	EXPECT_EQ(monitor.Arrays(), 1);
	EXPECT_TRUE(holder->ClearInternalProperties());
	EXPECT_EQ(monitor.Objects(), 1);
	EXPECT_EQ(monitor.Arrays(), 0);
	holder->Clear();
	EXPECT_TRUE(holder->IsEmpty());
}

TEST(JSONGraph, ClearingAnArrayFreesTheCyclesItsElementsLedInto)
{
	JSONLeakMonitor monitor;
	VRefPtr<VJSONArray> holder = NewArray();
	HoldCycle([&](const VJSONValue& inValue) { holder->Push(inValue); });
	EXPECT_EQ(monitor.Arrays(), 2);
	holder->Clear();
	EXPECT_EQ(monitor.Objects(), 0);
	EXPECT_EQ(monitor.Arrays(), 1);
	HoldCycle([&](const VJSONValue& inValue) { holder->Push(inValue); });
	holder->RemoveAt(0, 1);
	EXPECT_EQ(monitor.Objects(), 0);
	HoldCycle([&](const VJSONValue& inValue) { holder->SetAt(0, inValue, true); });
	holder->Resize(0, JSON_null);
	EXPECT_EQ(monitor.Objects(), 0);
	EXPECT_EQ(monitor.Arrays(), 1);
}

TEST(JSONGraph, AContainerThatDiesFreesTheCycleBelowItWhileItsGraphLivesOn)
{
	JSONLeakMonitor monitor;
	VRefPtr<VJSONObject> root = NewObject();
	root->SetProperty(U("kept"), VJSONValue(JSON_object));
	{
		VRefPtr<VJSONObject> middle = NewObject();
		HoldCycle([&](const VJSONValue& inValue) { middle->SetProperty(U("cycle"), inValue); });
		root->SetProperty(U("middle"), VJSONValue(middle.Get()));
	}
	EXPECT_EQ(monitor.Objects(), 4);
	root->RemoveProperty(U("middle"));
	EXPECT_EQ(monitor.Objects(), 2);
	EXPECT_EQ(monitor.Arrays(), 0);
	EXPECT_TRUE(root->GetProperty(U("kept")).IsObject());
}

TEST(JSONGraph, SeparateGraphsMergeWhenLinked)
{
	JSONLeakMonitor monitor;
	{
		// Each child held twice: a tree grows without a graph, sharing
		// makes one.
		VRefPtr<VJSONObject> left = NewObject();
		VJSONValue leftChild(JSON_object);
		left->SetProperty(U("child"), leftChild);
		left->SetProperty(U("again"), leftChild);
		VRefPtr<VJSONObject> right = NewObject();
		VJSONValue rightChild(JSON_array);
		right->SetProperty(U("child"), rightChild);
		right->SetProperty(U("again"), rightChild);
		ASSERT_NE(left->_GetGraph(), nullptr);
		ASSERT_NE(right->_GetGraph(), nullptr);
		ASSERT_NE(left->_GetGraph(), right->_GetGraph());
		left->SetProperty(U("right"), VJSONValue(right.Get()));
		EXPECT_EQ(left->_GetGraph(), right->_GetGraph());
		EXPECT_EQ(left->_GetGraph()->GetMemberCount(), 4u);
		EXPECT_EQ(left->_GetGraph()->GetInternalReferences(), 5u);
		right->SetProperty(U("left"), VJSONValue(left.Get()));
	}
	EXPECT_EQ(monitor.Objects(), 0);
	EXPECT_EQ(monitor.Arrays(), 0);
}

// A document built by linking each new small record to a large shared tree
// must not move the tree into the record's graph each time: that made
// building it quadratic. The smaller graph's members move instead.
TEST(JSONGraph, ASmallRecordTakingALargeTreeJoinsTheTreesGraph)
{
	JSONLeakMonitor monitor;
	{
		// Its first element held twice: the tree has a graph.
		VRefPtr<VJSONArray> tree = NewArray();
		for (int i = 0; i < 100; ++i)
			tree->Push(VJSONValue(JSON_object));
		tree->Push(tree->GetAt(0));
		VJSONGraph* large = tree->_GetGraph();
		ASSERT_NE(large, nullptr);
		ASSERT_EQ(large->GetMemberCount(), 101u);
		for (int i = 0; i < 3; ++i) {
			VRefPtr<VJSONObject> record = NewObject();
			VJSONValue tags(JSON_array);
			record->SetProperty(U("tags"), tags);
			record->SetProperty(U("labels"), tags);
			ASSERT_NE(record->_GetGraph(), nullptr);
			ASSERT_NE(record->_GetGraph(), large);
			record->SetProperty(U("shared"), VJSONValue(tree.Get()));
			EXPECT_EQ(tree->_GetGraph(), large);
			EXPECT_EQ(record->_GetGraph(), large);
			EXPECT_EQ(large->GetMemberCount(), 101u + 2u * static_cast<size_t>(i + 1));
			tree->Push(VJSONValue(record.Get()));
		}
		EXPECT_EQ(large->GetInternalReferences(), 101u + 3u * 4u);
	}
	EXPECT_EQ(monitor.Objects(), 0);
	EXPECT_EQ(monitor.Arrays(), 0);
}

TEST(JSONGraph, ATreeWithoutCyclesIsFreedByItsCounts)
{
	JSONLeakMonitor monitor;
	{
		VJSONValue root(JSON_object);
		EXPECT_TRUE(root.GetObject()->SetPropertyWithPath(U("a.b[3].c.d"), VJSONValue(1.0)));
		EXPECT_TRUE(root.GetObject()->SetPropertyWithPath(U("a.e"), VJSONValue(JSON_array)));
	}
	EXPECT_EQ(monitor.Objects(), 0);
	EXPECT_EQ(monitor.Arrays(), 0);
}

TEST(JSONGraph, AnArrayHoldingItselfIsFreed)
{
	JSONLeakMonitor monitor;
	{
		VRefPtr<VJSONArray> array = NewArray();
		array->Push(VJSONValue(array.Get()));
		array->Push(VJSONValue(array.Get()));
		VString text;
		EXPECT_NE(array->GetString(text), VE_OK);
	}
	EXPECT_EQ(monitor.Arrays(), 0);
}

// The graph breaks its cycles when the last reference from outside the whole
// graph goes: a child kept from outside keeps its cyclic parent until then.
TEST(JSONGraph, ACycleGoesWithTheLastOutsideReferenceIntoItsGraph)
{
	JSONLeakMonitor monitor;
	VJSONValue child;
	{
		VRefPtr<VJSONObject> parent = NewObject();
		parent->SetProperty(U("self"), VJSONValue(parent.Get()));
		parent->SetProperty(U("child"), VJSONValue(JSON_object));
		parent->SetPropertyWithPath(U("child.n"), VJSONValue(7.0));
		child = parent->GetProperty(U("child"));
	}
	EXPECT_EQ(child.GetProperty(U("n")).GetNumber(), 7);
	child.SetNull();
	EXPECT_EQ(monitor.Objects(), 0);
}

TEST(JSONGraph, TasksBuildAndFreeTheirOwnCyclicGraphsAtTheSameTime)
{
	constexpr int kTasks = 4;
	std::atomic<int> built{0};
	std::vector<VRefPtr<VTask>> tasks;
	for (int t = 0; t < kTasks; ++t) {
		tasks.push_back(VRefPtr<VTask>::Adopt(new VTask(0, ETaskStyle::kPreemptive, [&]() {
			for (int round = 0; round < 200; ++round) {
				VRefPtr<VJSONObject> root = NewObject();
				root->SetPropertyWithPath(U("a.b[2].c"), VJSONValue(U("text")));
				VJSONValue a = root->GetProperty(U("a"));
				a.SetProperty(U("root"), VJSONValue(root.Get()));
				root->SetProperty(U("list"), VJSONValue(JSON_array));
				root->GetProperty(U("list")).GetArray()->Push(a);
				if (round % 2 == 0)
					root->ClearInternalProperties();
				++built;
			}
		})));
		ASSERT_TRUE(tasks.back()->Run());
	}
	for (VRefPtr<VTask>& task : tasks)
		EXPECT_TRUE(task->WaitForDeath(testing::kHangMilliseconds));
	EXPECT_EQ(built, kTasks * 200);
}

} // namespace
} // namespace qirn

namespace qirn {
namespace {

// Trees grow without a graph: a container is only counted where it is held,
// and the graph comes with the first link that may share or close a cycle.
// These are the links that bring it, over trees grown both ways.

VJSONValue ParsedTree(const char* inText)
{
	VJSONValue value;
	EXPECT_EQ(VJSONImporter::ParseString(VString(inText), value, VJSONImporter::kOption_Strict), VE_OK);
	return value;
}

TEST(JSONGraphLazy, AParsedTreeHasNoGraphAndIsFreedByItsCounts)
{
	JSONLeakMonitor monitor;
	{
		VJSONValue tree = ParsedTree(R"({"a": {"b": [{"c": []}, {}]}, "d": [[], [[]]]})");
		EXPECT_EQ(tree.GetObject()->_GetGraph(), nullptr);
		EXPECT_EQ(tree.GetProperty(U("a")).GetObject()->_GetGraph(), nullptr);
	}
	EXPECT_EQ(monitor.Objects(), 0);
	EXPECT_EQ(monitor.Arrays(), 0);
}

// A link back up a tree grown without a graph closes a cycle the graph
// must then watch: whichever end had the graph, every member goes.
TEST(JSONGraphLazy, ALinkBackUpATreeGrownWithoutGraphIsACycleThatGoes)
{
	struct Case {
		const char* fPath;	// the container that links back
		bool fRootHasGraph; // the root is in a graph of its own first
	};
	for (const Case& test : {Case{"a", false}, Case{"a.b", false}, Case{"a.b", true}, Case{"", false}}) {
		SCOPED_TRACE(test.fPath);
		JSONLeakMonitor monitor;
		{
			VJSONValue tree = ParsedTree(R"({"a": {"b": {"n": 1}}, "list": [{}]})");
			VJSONObject* root = tree.GetObject();
			if (test.fRootHasGraph) {
				VRefPtr<VJSONObject> loop = NewObject();
				loop->SetProperty(U("self"), VJSONValue(loop.Get()));
				root->SetProperty(U("loop"), VJSONValue(loop.Get()));
			}
			VJSONValue from = *test.fPath == 0 ? tree : root->GetPropertyWithPath(U(test.fPath));
			ASSERT_TRUE(from.IsObject());
			from.GetObject()->SetProperty(U("up"), tree);
			EXPECT_EQ(root->GetPropertyWithPath(U("a.b.n")).GetNumber(), 1);
		}
		EXPECT_EQ(monitor.Objects(), 0);
		EXPECT_EQ(monitor.Arrays(), 0);
	}
}

// A container a tree held is held by no container once it leaves the tree
// (the tree going, or the property removed): in a graph that lives on, a
// cycle of its own then goes with its last holder, not with the graph.
TEST(JSONGraphLazy, AChildThatLeftItsTreeIsCountedAsHeldByNone)
{
	for (bool treeGoes : {true, false}) {
		SCOPED_TRACE(treeGoes);
		JSONLeakMonitor monitor;
		VRefPtr<VJSONObject> root = NewObject();
		root->SetProperty(U("self"), VJSONValue(root.Get()));
		VJSONValue tree = ParsedTree(R"({"child": {"n": 1}})");
		{
			VJSONValue child = tree.GetProperty(U("child"));
			if (treeGoes)
				tree.SetNull();
			else
				tree.GetObject()->RemoveProperty(U("child"));
			root->SetProperty(U("child"), child);
			child.GetObject()->SetProperty(U("self"), child);
			EXPECT_EQ(root->GetPropertyWithPath(U("child.n")).GetNumber(), 1);
		}
		tree.SetNull();
		EXPECT_EQ(monitor.Objects(), 2);
		root->RemoveProperty(U("child"));
		EXPECT_EQ(monitor.Objects(), 1);
		root = nullptr;
		EXPECT_EQ(monitor.Objects(), 0);
	}
}

// A container held by a tree without graph joins another graph; the tree
// then gets a graph of its own: the other graph comes with it whole.
TEST(JSONGraphLazy, ATreeGettingAGraphTakesInTheGraphsItsChildrenJoined)
{
	JSONLeakMonitor monitor;
	{
		VJSONValue tree = ParsedTree(R"({"a": {"b": {}}})");
		VRefPtr<VJSONObject> loop = NewObject();
		loop->SetProperty(U("self"), VJSONValue(loop.Get()));
		VJSONObject* a = tree.GetProperty(U("a")).GetObject();
		a->SetProperty(U("loop"), VJSONValue(loop.Get()));
		ASSERT_NE(a->_GetGraph(), nullptr);
		EXPECT_EQ(tree.GetObject()->_GetGraph(), nullptr);
		tree.GetObject()->SetProperty(U("self"), tree);
		EXPECT_EQ(tree.GetObject()->_GetGraph(), a->_GetGraph());
		EXPECT_EQ(loop->_GetGraph(), a->_GetGraph());
		loop = nullptr;
	}
	EXPECT_EQ(monitor.Objects(), 0);
}

// Random links between a few containers, some kept from outside, against a
// model of who holds whom: a container reachable from a kept one keeps its
// links (no cycle broken too soon), and all go with the last reference.
TEST(JSONGraphLazy, RandomLinksKeepWhatIsReachableAndFreeTheRest)
{
	constexpr int kContainers = 7;
	constexpr int kSlots = 3;
	for (unsigned seed = 1; seed <= 12; ++seed) {
		SCOPED_TRACE(seed);
		JSONLeakMonitor monitor;
		{
			std::mt19937 random(seed);
			std::vector<VJSONValue> kept(kContainers);
			std::vector<VJSONContainer*> address(kContainers, nullptr);
			// model[i][slot]: the container held there, or -1.
			std::vector<std::vector<int>> model(kContainers, std::vector<int>(kSlots, -1));
			auto slotName = [](int inSlot) { return VString(std::to_string(inSlot).c_str()); };
			for (int i = 0; i < kContainers; ++i) {
				kept[i] = i % 2 == 0 ? VJSONValue(JSON_object) : VJSONValue(JSON_array);
				if (i % 2 == 1)
					kept[i].GetArray()->Resize(kSlots, JSON_null);
				address[i] = VJSONContainer::FromValue(kept[i]);
			}
			auto reachable = [&]() {
				std::vector<bool> seen(kContainers, false);
				std::vector<int> work;
				for (int i = 0; i < kContainers; ++i)
					if (!kept[i].IsNull())
						work.push_back(i);
				while (!work.empty()) {
					int at = work.back();
					work.pop_back();
					if (seen[at])
						continue;
					seen[at] = true;
					for (int target : model[at])
						if (target >= 0)
							work.push_back(target);
				}
				return seen;
			};
			auto valueOf = [&](int inIndex) {
				if (!kept[inIndex].IsNull())
					return kept[inIndex];
				VJSONValue value;
				if (address[inIndex]->_IsArray())
					value.SetArray(static_cast<VJSONArray*>(address[inIndex]));
				else
					value.SetObject(static_cast<VJSONObject*>(address[inIndex]));
				return value;
			};
			for (int step = 0; step < 400; ++step) {
				std::vector<bool> live = reachable();
				std::vector<int> alive;
				for (int i = 0; i < kContainers; ++i)
					if (live[i])
						alive.push_back(i);
				if (alive.empty())
					break;
				const int from = alive[random() % alive.size()];
				const int slot = static_cast<int>(random() % kSlots);
				const unsigned action = random() % 8;
				VJSONValue holder = valueOf(from);
				if (action < 5) {
					const int to = alive[random() % alive.size()];
					VJSONValue target = valueOf(to);
					if (holder.IsObject())
						holder.GetObject()->SetProperty(slotName(slot), target);
					else
						holder.GetArray()->SetAt(static_cast<size_t>(slot), target);
					model[from][static_cast<size_t>(slot)] = to;
				} else if (action < 7) {
					if (holder.IsObject())
						holder.GetObject()->RemoveProperty(slotName(slot));
					else
						holder.GetArray()->SetAt(static_cast<size_t>(slot), VJSONValue(JSON_null));
					model[from][static_cast<size_t>(slot)] = -1;
				} else {
					kept[from].SetNull();
				}
				holder.SetNull();
				// Every link of every reachable container is where the model
				// says.
				live = reachable();
				for (int i = 0; i < kContainers; ++i) {
					if (!live[i])
						continue;
					VJSONValue value = valueOf(i);
					for (int s = 0; s < kSlots; ++s) {
						VJSONValue held = value.IsObject() ? value.GetObject()->GetProperty(slotName(s))
														   : value.GetArray()->GetAt(static_cast<size_t>(s));
						const int expected = model[i][static_cast<size_t>(s)];
						ASSERT_EQ(VJSONContainer::FromValue(held), expected < 0 ? nullptr : address[expected])
							<< "step " << step << " container " << i << " slot " << s;
					}
				}
			}
		}
		EXPECT_EQ(monitor.Objects(), 0);
		EXPECT_EQ(monitor.Arrays(), 0);
	}
}

// A part of a tree handed to another thread while the tree goes on this
// one, for trees that are not fresh from the reader: built by code, or
// linked into a graph while the other thread uses the part.

// Thousands of rounds in the plain build, a few hundred under a sanitizer,
// which sees a wrong access in any of them.
int HandOffRounds(int inPlainRounds)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	(void)inPlainRounds;
	return 300;
#else
	return inPlainRounds;
#endif
}

// Runs rounds on this thread and a second one, both kept for all rounds so
// that a round costs no thread's start, and both spinning to start a round
// together, not waking one after the other: inPrepare(round) here, then
// inWork(0) here and inWork(1) there at once, then inCheck() here, which
// answers what it found wrong (empty when nothing). Answers the first
// complaint and how many rounds complained.
//
// inRounds take well under a second on an idle machine. On a busy one each
// turn of the spin gives a time slice away, and they took minutes: there,
// the rounds that fit in kRaceSeconds.
constexpr int kRaceSeconds = 20;
template <class Prepare, class Work, class Check>
std::pair<std::string, int> RaceRounds(int inRounds, Prepare inPrepare, Work inWork, Check inCheck)
{
	std::atomic<int> started{0}; // -1: no more rounds
	std::atomic<int> ended{0};
	auto waitFor = [](const std::atomic<int>& inCounter, int inValue) {
		int seen = 0;
		while ((seen = inCounter.load(std::memory_order_acquire)) != inValue && seen >= 0)
			std::this_thread::yield();
		return seen == inValue;
	};
	std::thread other([&]() {
		for (int round = 1; waitFor(started, round); ++round) {
			inWork(1);
			ended.store(round, std::memory_order_release);
		}
	});
	std::pair<std::string, int> found{std::string(), 0};
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kRaceSeconds);
	for (int round = 1; round <= inRounds && std::chrono::steady_clock::now() < end; ++round) {
		inPrepare(round - 1);
		started.store(round, std::memory_order_release);
		inWork(0);
		waitFor(ended, round);
		if (std::string wrong = inCheck(); !wrong.empty()) {
			if (found.second++ == 0)
				found.first = "round " + std::to_string(round - 1) + ": " + wrong;
		}
	}
	started.store(-1, std::memory_order_release);
	other.join();
	return found;
}

// Records built first, each holding an object, then pushed into a list, as
// code builds trees: the push of a record that holds a container gives the
// list a graph.
VRefPtr<VJSONArray> BuiltRecords(int inCount)
{
	VRefPtr<VJSONArray> list = NewArray();
	for (int i = 0; i < inCount; ++i) {
		VRefPtr<VJSONObject> record = NewObject();
		record->SetProperty(U("id"), VJSONValue(static_cast<double>(i)));
		VRefPtr<VJSONObject> where = NewObject();
		where->SetProperty(U("city"), VJSONValue(U("Somewhere")));
		record->SetProperty(U("where"), VJSONValue(where.Get()));
		list->Push(VJSONValue(record.Get()));
	}
	return list;
}

// One record handed to a second thread, which links it into containers of
// its own, reads it or only drops it, while this thread lets the list go:
// both threads' counts hold, and everything goes once, with its last holder
// (what the address sanitizer sees).
TEST(JSONGraphThreads, ARecordOfABuiltListIsUsedOnAnotherThreadWhileTheListGoes)
{
	struct Case {
		const char* fWhat;
		// Uses the record and answers what it saw.
		std::string (*fUse)(VJSONValue& ioRecord);
		const char* fExpected;
	};
	const Case cases[] = {
		{"linked",
		 [](VJSONValue& ioRecord) {
			 VRefPtr<VJSONObject> holder = NewObject();
			 holder->SetProperty(U("record"), ioRecord);
			 VRefPtr<VJSONArray> twice = NewArray();
			 twice->Push(ioRecord);
			 twice->Push(ioRecord.GetProperty(U("where")));
			 ioRecord = VJSONValue();
			 return testing::QuotedJSON(VJSONValue(holder.Get())) + testing::QuotedJSON(VJSONValue(twice.Get()));
		 },
		 R"({"record":{"id":2,"where":{"city":"Somewhere"}}})"
		 R"([{"id":2,"where":{"city":"Somewhere"}},{"city":"Somewhere"}])"},
		{"read",
		 [](VJSONValue& ioRecord) {
			 VJSONValue where = ioRecord.GetProperty(U("where"));
			 ioRecord = VJSONValue();
			 return testing::QuotedJSON(where);
		 },
		 R"({"city":"Somewhere"})"},
		{"dropped",
		 [](VJSONValue& ioRecord) {
			 ioRecord = VJSONValue();
			 return std::string();
		 },
		 ""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fWhat);
		VRefPtr<VJSONArray> list;
		VJSONValue record;
		std::string seen;
		const auto [wrong, rounds] = RaceRounds(
			HandOffRounds(5000),
			[&](int) {
				list = BuiltRecords(4);
				record = list->GetAt(2);
			},
			[&](int inThread) {
				if (inThread == 0)
					list = nullptr;
				else
					seen = c.fUse(record);
			},
			[&]() { return seen == c.fExpected ? std::string() : seen; });
		EXPECT_EQ(rounds, 0) << wrong;
	}
}

// A graph a link makes is shared from the start: nothing tells it when a
// part goes to another thread.
TEST(JSONGraphThreads, AGraphALinkMakesIsSharedFromTheStart)
{
	VRefPtr<VJSONArray> list = BuiltRecords(2);
	ASSERT_NE(list->_GetGraph(), nullptr);
	EXPECT_TRUE(list->IsSharedGraph());
	VRefPtr<VJSONObject> self = NewObject();
	self->SetProperty(U("self"), VJSONValue(self.Get()));
	EXPECT_TRUE(self->IsSharedGraph());
	self->RemoveProperty(U("self"));
	// A tree grown without links that may share it or close a cycle has no
	// graph, and so nothing to guard.
	VRefPtr<VJSONObject> flat = NewObject();
	flat->SetProperty(U("a"), VJSONValue(NewObject().Get()));
	EXPECT_EQ(flat->_GetGraph(), nullptr);
	EXPECT_FALSE(flat->IsSharedGraph());
}

// A parsed record linked into a new object and a list on this thread while a
// second thread, handed the record's "sub" object, takes and drops handles
// to it: the graph the links make counts the handles taken meanwhile, so
// that the release of one of them is not taken for the last outside one.
// With the record holding itself, the root is let go meanwhile too.
TEST(JSONGraphThreads, AGraphMadeWhileAnotherThreadHoldsAPartCountsItsHandles)
{
	const std::string record = R"({"id":1,"sub":{"city":"Somewhere","at":[1.5,2]}})";
	for (bool holdingItself : {false, true}) {
		SCOPED_TRACE(holdingItself ? "holding itself, the root let go" : "linked twice");
		VJSONValue tree;
		VJSONValue held;
		VJSONValue sub;
		VRefPtr<VJSONObject> object;
		std::atomic<bool> linked{false};
		const auto [wrong, rounds] = RaceRounds(
			HandOffRounds(20000),
			[&](int) {
				linked = false;
				tree = ParsedTree(R"({"record":{"id":1,"sub":{"city":"Somewhere","at":[1.5,2]}}})");
				held = tree.GetProperty(U("record"));
				sub = held.GetProperty(U("sub"));
			},
			[&](int inThread) {
				if (inThread == 1) {
					// Until the links are made.
					while (!linked.load(std::memory_order_acquire)) {
						VJSONValue copy = sub;
						VJSONValue other = copy;
						copy = VJSONValue();
					}
					sub = VJSONValue();
					return;
				}
				if (holdingItself) {
					held.SetProperty(U("self"), held);
					linked.store(true, std::memory_order_release);
					tree = VJSONValue();
					return;
				}
				object = NewObject();
				object->SetProperty(U("record"), held);
				VRefPtr<VJSONArray> list = NewArray();
				list->Push(held);
				list->Push(VJSONValue(object.Get()));
				linked.store(true, std::memory_order_release);
				held = VJSONValue();
				tree = VJSONValue();
			},
			[&]() {
				std::string made;
				if (holdingItself) {
					VJSONValue again = held;
					held.GetObject()->RemoveProperty(U("self"));
					held = VJSONValue();
					made = testing::QuotedJSON(again);
				} else {
					made = testing::QuotedJSON(VJSONValue(object.Get()));
					object = nullptr;
				}
				const std::string expected = holdingItself ? record : R"({"record":)" + record + "}";
				return made == expected ? std::string() : made;
			});
		EXPECT_EQ(rounds, 0) << wrong;
	}
}

} // namespace
} // namespace qirn
