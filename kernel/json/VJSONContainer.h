#pragma once

#include "core/IRefCountable.h"
#include "core/VObject.h"
#include "core/VRefPtr.h"
#include "json/VJSONValue.h"

#include <atomic>

namespace qirn {

class VJSONArray;
class VJSONGraph;
class VJSONObject;
class VJSONStamp;
class VJSONValue;
class VStorageLocker;
class IJSONObject;

// What objects and arrays have in common: their reference counting tied to
// the graph that collects their cycles, their storage locker when shared,
// and their change stamp.
class VJSONContainer : public VObject, public IRefCountable {
public:
	VJSONContainer(const VJSONContainer&) = delete;
	VJSONContainer& operator=(const VJSONContainer&) = delete;

	// The debugging text is ignored.
	uint32 Retain(const char* inDebugInfo = nullptr) const override;
	uint32 Release(const char* inDebugInfo = nullptr) const override;

	// The locker, retained; read under the graph section.
	VRefPtr<VStorageLocker> GetStorageLocker() const;
	// Replaces the locker, under the graph section when shared.
	void SetStorageLocker(VStorageLocker* inLocker);
	void _SetStorageLocker(VStorageLocker* inLocker);
	VStorageLocker* _GetStorageLocker() const
	{
		const Side* side = _FindSide();
		return side != nullptr ? side->fLocker.load(std::memory_order_acquire) : nullptr;
	}
	// The locker on this container and on every container below it.
	void _SetStorageLockerDeep(VStorageLocker* inLocker);
	// Whether this subtree may go under inLocker.
	bool _CanMakeShared(VStorageLocker* inLocker) const;
	// Puts an object or array value and its subtree under this container's
	// locker when it can go there; the locker is no longer fresh after.
	void MakeValueSharedIfNecessary(VJSONValue& ioValue);

	// True with a locker or when the graph is shared.
	bool IsSharedGraph() const;
	void MakeGraphShared();
	// 0 without a locker; else the locker's id, negated when the locker is
	// containers-only or fresh.
	int32 GetSharedID() const;

	VJSONStamp* GetJSONStamp() const
	{
		const Side* side = _FindSide();
		return side != nullptr ? side->fStamp : nullptr;
	}
	void SetJSONStamp(VJSONStamp* inStamp);
	// The stamp's counter, giving the container a new stamp (counter 0) when
	// it has none.
	uint32 _GetStampCounterMakingStamp();

	VJSONGraph* _GetGraph() const
	{
		const Side* side = _FindSide();
		return side != nullptr ? side->fGraph.load(std::memory_order_acquire) : nullptr;
	}
	uint32 _GetContainerRefs() const { return fContainerRefs.load(std::memory_order_acquire); }
	void _DropContainerRef() { fContainerRefs.fetch_sub(1, std::memory_order_acq_rel); }
	// Of exactly the plain class (the reader's containers are), not of a
	// class derived from it, which has a destructor of its own to run.
	bool _IsPlain() const { return _IsFromParseStore() || _IsOfPlainClass(); }
	bool _IsArray() const { return _HasFlag(kFlag_Array); }
	// Made by a reading in its slab (VJSONParseStore): the memory goes back
	// there, not to the heap. Before the container is handed out.
	void _SetFromParseStore() { _SetFlag(kFlag_FromParseStore); }
	bool _IsFromParseStore() const { return _HasFlag(kFlag_FromParseStore); }
	// Shared (a locker) or, for objects, with an implementation that is sharable.
	virtual bool _IsSharedOrSharable() const;

	// Lowers the container references of the held containers and the graph's
	// internal count by their number; nothing is removed.
	void _DisconnectAll();
	// Drops the links and every value, once a cycle is broken.
	virtual void ClearFromGraph() = 0;
	// Removes every value, each leaving the graph as a removed property does
	// (so that a cycle only it reached is broken) before it is released.
	virtual void _DropValuesFromGraph() = 0;
	// The values this container holds, for the graph walks.
	virtual void _GetChildValues(void (*inFn)(const VJSONValue&, void*), void* inContext) const = 0;

	static VJSONContainer* FromValue(const VJSONValue& inValue);

	// Whether a deep comparison with inOther is settled before the contents
	// are read (the same container, none, or a pair already under comparison,
	// met again through a cycle and taken as equal), with its answer.
	bool _DeepEqualSettled(const VJSONContainer* inOther, VJSONDeepEqualPairs& ioPairs, bool& outEqual) const;

protected:
	// What only some containers need, apart: a parsed document's containers
	// have none of it. Made on first need, kept until the container goes.
	struct Side {
		std::atomic<VJSONGraph*> fGraph{nullptr};
		std::atomic<VStorageLocker*> fLocker{nullptr};
		VJSONStamp* fStamp = nullptr;
		// Objects only.
		IJSONObject* fImpl = nullptr;
		uint32 fConstructionLevel = 0;
		bool fUnderConstruction = false;
	};
	// Flags that never change once the container is handed out, in the low
	// bits of the side's address.
	static constexpr uintptr_t kFlag_Array = 1;
	static constexpr uintptr_t kFlag_FromParseStore = 2;
	static constexpr uintptr_t kFlag_Internal = 4;
	static constexpr uintptr_t kFlags = 7;

	explicit VJSONContainer(bool inIsArray) : fSide(inIsArray ? kFlag_Array : 0) {}
	~VJSONContainer() override;
	void DoOnRefCountZero() override;

	// Tells the graph this container is gone: links dropped, membership and
	// graph reference released. Called first thing by the destructors.
	// False, doing nothing, for a container that was never in a graph nor
	// shared (a parsed tree's): the destructor drops its links itself, in
	// its own walk over the values, without the graph's.
	bool _LeaveGraph();
	// A held container lives on, if at all, held by one container less.
	static void _UnlinkChild(const VJSONValue& inValue)
	{
		if (VJSONContainer* child = FromValue(inValue); child != nullptr)
			child->_DropContainerRef();
	}
	// Releases a value a container dropped when it is a container; other
	// values need no order and go with the dropping container's block.
	static void _ReleaseContainerLater(VJSONValue& ioValue)
	{
		if (ioValue.IsObject() || ioValue.IsArray())
			_ReleaseLater(std::move(ioValue));
	}
	// For a reader storing what it read into a container it just made: the
	// container is in no graph, not shared and unstamped, and so is each
	// container among the values, held by nothing yet. Then each link is
	// only counted, as a tree's links are, and no stamp needs changing.
	bool _IsFresh() const
	{
		const Side* side = _FindSide();
		return side == nullptr ||
			   (side->fGraph.load(std::memory_order_acquire) == nullptr &&
				side->fLocker.load(std::memory_order_acquire) == nullptr && side->fStamp == nullptr);
	}
	static bool _IsFreshChild(const VJSONValue& inValue)
	{
		const VJSONContainer* child = FromValue(inValue);
		return child == nullptr ||
			   (child->_IsFresh() && child->_GetContainerRefs() == 0 && !child->_IsSharedOrSharable());
	}
	static void _LinkFreshChild(const VJSONValue& inValue)
	{
		if (VJSONContainer* child = FromValue(inValue); child != nullptr)
			child->fContainerRefs.fetch_add(1, std::memory_order_relaxed);
	}
	void _SetGraph(VJSONGraph* inGraph);
	// Releases a value a container dropped. A container released while
	// another is being released waits in the thread's list of values to
	// release, which the outermost call empties: a chain of any length goes
	// without one call per link on the stack.
	static void _ReleaseLater(VJSONValue&& ioValue);
	virtual void _StampChanged(VJSONStamp* /*inStamp*/) {}
	bool _MustLockGraphForChange(const VJSONValue* inValue) const;
	// The graph, read in the one order of every atomic operation that takes
	// part in it (a count taken, a graph set; see Retain).
	VJSONGraph* _GetGraphInOrder() const
	{
		const Side* side = reinterpret_cast<const Side*>(fSide.load(std::memory_order_seq_cst) & ~kFlags);
		return side != nullptr ? side->fGraph.load(std::memory_order_seq_cst) : nullptr;
	}

	const Side* _FindSide() const
	{
		return reinterpret_cast<const Side*>(fSide.load(std::memory_order_acquire) & ~kFlags);
	}
	Side* _FindSide() { return reinterpret_cast<Side*>(fSide.load(std::memory_order_acquire) & ~kFlags); }
	// The side, made when missing; two threads making it at once agree on
	// one.
	Side& _GetSide();
	bool _HasFlag(uintptr_t inFlag) const { return (fSide.load(std::memory_order_relaxed) & inFlag) != 0; }
	// Before the container is handed out: nobody makes its side meanwhile.
	void _SetFlag(uintptr_t inFlag)
	{
		fSide.store(fSide.load(std::memory_order_relaxed) | inFlag, std::memory_order_relaxed);
	}

	friend class VJSONGraph;
	friend class VJSONTreeRelease;

	// Destroys this container, whose count went, the way it was made.
	void _Destroy();
	bool _IsOfPlainClass() const;

	// First, so that it takes the room the count of IRefCountable leaves
	// before the next 8-byte field: every object and array of a parsed
	// document is 8 bytes smaller. Atomic: a container a tree holds may be
	// linked on another thread while that tree goes.
	std::atomic<uint32> fContainerRefs{0};

private:
	// The side's address and the flags: a container in no graph, under no
	// locker, without stamp (a parsed document's) holds one word for them.
	std::atomic<uintptr_t> fSide;
};

} // namespace qirn
