/*
 * Tests that VJSONCloner makes deep copies. A cloned value shares no container with its source. A
 * child held twice in the source becomes one child held twice in the copy, and a cycle becomes the
 * same cycle among the copies. Modes can leave shared containers uncopied or put every copy under
 * one storage locker. The last test checks that cloning and deep comparison of a 40000-link chain
 * finish on a 256 KB stack. CloneValue rewrites the handle it is given, while CloneObject fills an
 * out value.
 */
#include "core/VCompareOptions.h"
#include "json/VJSONCloner.h"
#include "json/VStorageLocker.h"
#include "json/tests/JSONTestSupport.h"
#include "testing/TestThreads.h"

namespace qirn {
namespace {

using testing::Chain;
using testing::JSONLeakMonitor;
using testing::NewObject;
using testing::U;

TEST(JSONCloner, ACopyIsDeepAndIndependent)
{
	VJSONValue source(JSON_object);
	source.GetObject()->SetPropertyWithPath(U("a.list[1].n"), VJSONValue(1.0));
	source.GetObject()->SetProperty(U("text"), VJSONValue(U("t")));
	VJSONValue copy = source;
	VJSONCloner cloner;
	// CloneValue rewrites copy in place, so the pointer check below shows it was given a new
	// object rather than left as a second handle to the source's.
	ASSERT_EQ(cloner.CloneValue(copy), VE_OK);
	ASSERT_TRUE(copy.IsObject());
	EXPECT_NE(copy.GetObject(), source.GetObject());
	VCompareOptions options;
	EXPECT_TRUE(copy.DeepEqualTo(source, options));
	// The source still reading 1 at the same path shows that the nested containers (a, list and
	// list[1]) were copied as well, not only the root.
	copy.GetObject()->SetPropertyWithPath(U("a.list[1].n"), VJSONValue(2.0));
	EXPECT_EQ(source.GetObject()->GetPropertyWithPath(U("a.list[1].n")).GetNumber(), 1);
}

TEST(JSONCloner, AChildHeldTwiceIsCopiedOnceAndCyclesAreReproduced)
{
	// The monitor counts live containers, and its zero at the end shows that the clone's own
	// self-cycle is freed too.
	JSONLeakMonitor monitor;
	{
		VRefPtr<VJSONObject> source = NewObject();
		VJSONValue child(JSON_object);
		source->SetProperty(U("x"), child);
		source->SetProperty(U("y"), child);
		source->SetProperty(U("self"), VJSONValue(source.Get()));
		VJSONValue copy;
		{
			// The cloner lives only in this block, so every check below runs after it is
			// destroyed.
			VJSONCloner cloner;
			ASSERT_EQ(cloner.CloneObject(source.Get(), copy), VE_OK);
		}
		VJSONObject* clone = copy.GetObject();
		ASSERT_NE(clone, nullptr);
		EXPECT_NE(clone, source.Get());
		// x and y name one clone: the child held twice was copied once, and its sharing was kept
		// rather than split into two copies.
		EXPECT_EQ(clone->GetProperty(U("x")).GetObject(), clone->GetProperty(U("y")).GetObject());
		EXPECT_NE(clone->GetProperty(U("x")).GetObject(), child.GetObject());
		EXPECT_EQ(clone->GetProperty(U("self")).GetObject(), clone);
		// Only the source's self link is removed; the clone keeps its own, which must still go
		// with the clone's last outside reference for the count to reach zero.
		source->RemoveProperty(U("self"));
	}
	EXPECT_EQ(monitor.Objects(), 0);
}

TEST(JSONCloner, SharedContainersAreKeptOrGroupedByMode)
{
	// The third constructor argument is set here, and this is the object that kModeKeepShared
	// below leaves uncopied.
	VRefPtr<VJSONObject> shared = VRefPtr<VJSONObject>::Adopt(new VJSONObject(nullptr, nullptr, true));
	VRefPtr<VJSONObject> holder = NewObject();
	holder->SetProperty(U("shared"), VJSONValue(shared.Get()));
	holder->SetProperty(U("list"), VJSONValue(JSON_array));

	// In this mode the clone's "shared" property points at the very object the holder holds.
	VJSONCloner keep(VJSONCloner::kModeKeepShared);
	VJSONValue kept;
	ASSERT_EQ(keep.CloneObject(holder.Get(), kept), VE_OK);
	EXPECT_EQ(kept.GetObject()->GetProperty(U("shared")).GetObject(), shared.Get());

	// In this mode every copy, the once-shared object included, is given the root's storage
	// locker, as the checks below confirm.
	VJSONCloner group(VJSONCloner::kModeOneLocker);
	VJSONValue grouped;
	ASSERT_EQ(group.CloneObject(holder.Get(), grouped), VE_OK);
	VRefPtr<VStorageLocker> locker = grouped.GetObject()->GetStorageLocker();
	ASSERT_TRUE(locker);
	VJSONValue list = grouped.GetObject()->GetProperty(U("list"));
	ASSERT_TRUE(list.IsArray());
	EXPECT_EQ(list.GetArray()->GetStorageLocker(), locker);
	VJSONValue copied = grouped.GetObject()->GetProperty(U("shared"));
	ASSERT_TRUE(copied.IsObject());
	EXPECT_NE(copied.GetObject(), shared.Get());
	EXPECT_EQ(copied.GetObject()->GetStorageLocker(), locker);
}

// The last container of a chain, reached link by link.
VJSONValue LastLink(VJSONValue inChain)
{
	// The chain is walked in a loop rather than by recursion. Each step follows element 0 of an
	// array or "next" of an object, and stops at the first container whose next link is neither
	// object nor array.
	for (;;) {
		VJSONValue next = inChain.IsArray() ? (inChain.GetArray()->GetCount() > 0 ? inChain.GetArray()->GetAt(0)
																				  : VJSONValue(JSON_undefined))
											: inChain.GetObject()->GetOwnProperty(U("next"));
		if (!next.IsObject() && !next.IsArray())
			return inChain;
		inChain = next;
	}
}

// A chain built by code far longer than a small stack could follow link by
// link is copied and compared all the way down, its end closing a cycle.
TEST(JSONCloner, ALongChainBuiltByCodeIsCopiedAndComparedWithoutRecursion)
{
	constexpr uint32 kLinks = 40000;
	JSONLeakMonitor monitor;
	{
		VJSONValue chain = Chain(kLinks);
		VJSONValue end = LastLink(chain);
		ASSERT_TRUE(end.IsObject() || end.IsArray());
		end.IsArray() ? (void)end.GetArray()->Push(chain) : (void)end.GetObject()->SetProperty(U("back"), chain);
		// Recursing once per link over 40000 links would overrun this 256 KB stack, so the clone
		// and both comparisons must work without it.
		testing::OnSmallStack(256 * 1024, [&]() {
			VCompareOptions options;
			VJSONValue copy = chain;
			VJSONCloner cloner;
			ASSERT_EQ(cloner.CloneValue(copy), VE_OK);
			// Both sides are compared as arrays: if the head were not an array, both pointers
			// would be null and this check would fail.
			ASSERT_NE(copy.GetArray(), chain.GetArray());
			// The comparison is made in both directions, because each one walks its own side's
			// links and cycle.
			EXPECT_TRUE(copy.DeepEqualTo(chain, options));
			EXPECT_TRUE(chain.DeepEqualTo(copy, options));

			// The copy's end refers back to the copy, not to the source.
			VJSONValue copyEnd = LastLink(copy);
			VJSONValue back = copyEnd.IsArray() ? copyEnd.GetArray()->GetAt(1)
												: copyEnd.GetObject()->GetOwnProperty(U("back"));
			// The copy's back link points at the copy's head, not the source's, so the cycle was
			// rebuilt inside the copy.
			EXPECT_EQ(back.GetArray(), copy.GetArray());

			// A difference at the far end is found.
			copyEnd.IsArray() ? (void)copyEnd.GetArray()->Push(VJSONValue(1.0))
							  : (void)copyEnd.GetObject()->SetProperty(U("extra"), VJSONValue(1.0));
			// A single extra value 40000 links down must still make both comparisons false.
			EXPECT_FALSE(copy.DeepEqualTo(chain, options));
			EXPECT_FALSE(chain.DeepEqualTo(copy, options));
			// Cycles are kept by references held in the chain; broken here so
			// that the releases below free everything.
			copyEnd.IsArray() ? copyEnd.GetArray()->Clear() : copyEnd.GetObject()->Clear();
		});
		// Emptying the source's end breaks the source's cycle, which the monitor checks below need
		// in order to reach zero.
		end.IsArray() ? end.GetArray()->Clear() : end.GetObject()->Clear();
	}
	EXPECT_EQ(monitor.Objects(), 0);
	EXPECT_EQ(monitor.Arrays(), 0);
}

} // namespace
} // namespace qirn
