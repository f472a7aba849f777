#include "json/VJSONContainer.h"

#include "json/VJSONArray.h"
#include "json/VJSONGraph.h"
#include "json/VJSONObject.h"
#include "json/VJSONParseStore.h"
#include "json/VJSONStamp.h"
#include "json/VJSONTreeRelease.h"
#include "json/VStorageLocker.h"

#include <set>
#include <typeinfo>
#include <vector>

namespace qirn {

VJSONContainer::~VJSONContainer()
{
	Side* side = _FindSide();
	if (side == nullptr)
		return;
	if (VStorageLocker* locker = side->fLocker.exchange(nullptr); locker != nullptr)
		locker->Release();
	if (side->fStamp != nullptr)
		side->fStamp->Release();
	delete side;
}

VJSONContainer::Side& VJSONContainer::_GetSide()
{
	static_assert(alignof(Side) > kFlags, "the flags take the side's low bits");
	uintptr_t word = fSide.load(std::memory_order_acquire);
	if (Side* side = reinterpret_cast<Side*>(word & ~kFlags); side != nullptr)
		return *side;
	Side* made = new Side();
	for (;;) {
		// In the one order of the graph's making (see Retain).
		if (fSide.compare_exchange_weak(word, word | reinterpret_cast<uintptr_t>(made), std::memory_order_seq_cst,
										std::memory_order_acquire))
			return *made;
		if (Side* side = reinterpret_cast<Side*>(word & ~kFlags); side != nullptr) {
			delete made;
			return *side;
		}
	}
}

void VJSONContainer::DoOnRefCountZero()
{
	// A tree that never joined a graph nor a locker (a parsed document)
	// goes in one walk, without the graph's bookkeeping.
	if (_GetGraph() == nullptr && _GetStorageLocker() == nullptr)
		VJSONTreeRelease::Release(this);
	else
		_Destroy();
}

void VJSONContainer::_Destroy()
{
	if (!_HasFlag(kFlag_FromParseStore)) {
		delete this;
		return;
	}
	// The reader makes plain objects and arrays only: the piece is one of
	// them, from its start.
	const size_t size = _IsArray() ? sizeof(VJSONArray) : sizeof(VJSONObject);
	void* piece = dynamic_cast<void*>(this);
	this->~VJSONContainer();
	VJSONParseStore::ReleasePiece(piece, size);
}

bool VJSONContainer::_IsOfPlainClass() const
{
	return _IsArray() ? typeid(*this) == typeid(VJSONArray) : typeid(*this) == typeid(VJSONObject);
}

VJSONContainer* VJSONContainer::FromValue(const VJSONValue& inValue)
{
	if (VJSONObject* object = inValue.GetObject(); object != nullptr)
		return object;
	return inValue.GetArray();
}

bool VJSONContainer::_DeepEqualSettled(const VJSONContainer* inOther, VJSONDeepEqualPairs& ioPairs,
									   bool& outEqual) const
{
	outEqual = true;
	if (inOther == this)
		return true;
	if (inOther == nullptr) {
		outEqual = false;
		return true;
	}
	return !ioPairs.insert({this, inOther}).second;
}

uint32 VJSONContainer::Retain(const char*) const
{
	// In no graph and under no locker (a parsed tree's), there is neither a
	// section to take nor a graph to count in. But a graph may be made with
	// it meanwhile on another thread (that thread links the tree that holds
	// it), summing its members' counts as they are: the count is taken
	// first, then the graph read, and the graph's making sets the graph
	// before it reads the count, all in one order, so that either the making
	// read the count taken or the graph is seen here. Seen, the count may or
	// may not have been read: the graph's total is summed again.
	if (_GetGraph() == nullptr && _GetStorageLocker() == nullptr) {
		const uint32 count = IRefCountable::Retain();
		if (_GetGraphInOrder() != nullptr) {
			StGraphLocker lock(true);
			if (VJSONGraph* graph = _GetGraph(); graph != nullptr)
				graph->_Recount();
		}
		return count;
	}
	// Every graph is shared, and so is a container under a locker.
	StGraphLocker lock(true);
	if (VJSONGraph* graph = _GetGraph(); graph != nullptr)
		graph->_AddTotal(1);
	return IRefCountable::Retain();
}

uint32 VJSONContainer::Release(const char*) const
{
	// Nothing finds a container without holding it: the last holder of a
	// parsed document writes no count. (A count dropped while a graph is
	// made with the container on another thread may be summed in it all the
	// same: the graph's total is then one too high, and unless a count taken
	// during the making sums it again, nothing does later: its members are
	// kept for good, never freed early.)
	if (_GetGraph() == nullptr && _GetStorageLocker() == nullptr)
		return _ReleaseUnregistered();
	// The count drops under the graph section too: a collection that runs
	// meanwhile reads the counts of every member.
	StGraphLocker lock(true);
	if (VJSONGraph* graph = _GetGraph(); graph != nullptr && graph->HasCycle())
		VJSONGraph::ReleaseGraphDependenciesIfNecessary(graph);
	if (VJSONGraph* graph = _GetGraph(); graph != nullptr)
		graph->_AddTotal(-1);
	return IRefCountable::Release();
}

void VJSONContainer::_ReleaseLater(VJSONValue&& ioValue)
{
	thread_local std::vector<VJSONValue>* tPending = nullptr;
	if (FromValue(ioValue) == nullptr) {
		VJSONValue dropped(std::move(ioValue));
		return;
	}
	if (tPending != nullptr) {
		tPending->push_back(std::move(ioValue));
		return;
	}
	std::vector<VJSONValue> pending;
	tPending = &pending;
	pending.push_back(std::move(ioValue));
	while (!pending.empty()) {
		// Released here, out of the list: its release may add to the list.
		VJSONValue last(std::move(pending.back()));
		pending.pop_back();
	}
	tPending = nullptr;
}

void VJSONContainer::_SetGraph(VJSONGraph* inGraph)
{
	Side* side = inGraph != nullptr ? &_GetSide() : _FindSide();
	if (side == nullptr)
		return;
	if (inGraph != nullptr)
		inGraph->Retain();
	if (VJSONGraph* old = side->fGraph.exchange(inGraph); old != nullptr)
		old->Release();
}

void VJSONContainer::_DisconnectAll()
{
	uint32 links = 0;
	_GetChildValues(
		[](const VJSONValue& inValue, void* inLinks) {
			if (VJSONContainer* child = FromValue(inValue); child != nullptr) {
				child->_DropContainerRef();
				++*static_cast<uint32*>(inLinks);
			}
		},
		&links);
	if (VJSONGraph* graph = _GetGraph(); graph != nullptr)
		graph->_LowerInternal(links);
}

bool VJSONContainer::_LeaveGraph()
{
	VJSONGraph* graph = _GetGraph();
	if (graph == nullptr && _GetStorageLocker() == nullptr)
		return false;
	StGraphLocker lock(IsSharedGraph());
	if (graph == nullptr) {
		// A container grown without a graph counted its links all the same:
		// a child it held and that lives on is held by one container less.
		_GetChildValues([](const VJSONValue& inValue, void*) { _UnlinkChild(inValue); }, nullptr);
		return true;
	}
	// Only the graph a container has lists it.
	graph->_RemoveMember(this);
	// Each held container leaves as a removed property would, so that a cycle
	// below it that only this container reached is broken now, not when the
	// rest of the graph goes.
	_DropValuesFromGraph();
	_SetGraph(nullptr);
	return true;
}

bool VJSONContainer::_MustLockGraphForChange(const VJSONValue* inValue) const
{
	if (IsSharedGraph())
		return true;
	if (inValue == nullptr)
		return false;
	VJSONContainer* value = FromValue(*inValue);
	return value != nullptr && value->IsSharedGraph();
}

bool VJSONContainer::_IsSharedOrSharable() const
{
	return _GetStorageLocker() != nullptr;
}

// ---------------------------------------------------------------------------
// Sharing

VRefPtr<VStorageLocker> VJSONContainer::GetStorageLocker() const
{
	StGraphLocker lock(true);
	return VRefPtr<VStorageLocker>(_GetStorageLocker());
}

void VJSONContainer::SetStorageLocker(VStorageLocker* inLocker)
{
	StGraphLocker lock(IsSharedGraph() || inLocker != nullptr);
	_SetStorageLocker(inLocker);
}

void VJSONContainer::_SetStorageLocker(VStorageLocker* inLocker)
{
	if (inLocker == _GetStorageLocker())
		return;
	// Not null here when inLocker is: a container without side has none.
	Side& side = inLocker != nullptr ? _GetSide() : *_FindSide();
	if (inLocker != nullptr)
		inLocker->Retain();
	if (VStorageLocker* old = side.fLocker.exchange(inLocker, std::memory_order_acq_rel); old != nullptr)
		old->Release();
}

namespace {

// The children that are containers, in their order.
std::vector<VJSONContainer*> ChildContainers(const VJSONContainer* inContainer)
{
	std::vector<VJSONContainer*> children;
	inContainer->_GetChildValues(
		[](const VJSONValue& inValue, void* inChildren) {
			if (VJSONContainer* child = VJSONContainer::FromValue(inValue); child != nullptr)
				static_cast<std::vector<VJSONContainer*>*>(inChildren)->push_back(child);
		},
		&children);
	return children;
}

bool CanMakeSharedAlone(const VJSONContainer* inContainer, VStorageLocker* inLocker, bool& outWalkChildren)
{
	outWalkChildren = false;
	if (VStorageLocker* locker = inContainer->_GetStorageLocker(); locker != nullptr)
		return locker == inLocker || locker->IsFresh();
	if (!inContainer->_IsArray()) {
		auto* object = static_cast<const VJSONObject*>(inContainer);
		if (IJSONObject* impl = object->GetImplementation(); impl != nullptr) {
			bool flag = false;
			return impl->IJSON_IsSharable(object, flag);
		}
	}
	outWalkChildren = true;
	return true;
}

} // namespace

// Both walk with lists of their own rather than the stack: a subtree built by
// code may be a chain of any length. They run under the graph section, which
// every change to a shared subtree takes.
void VJSONContainer::_SetStorageLockerDeep(VStorageLocker* inLocker)
{
	std::set<VJSONContainer*> seen;
	std::vector<VJSONContainer*> work{this};
	while (!work.empty()) {
		VJSONContainer* container = work.back();
		work.pop_back();
		if (!seen.insert(container).second)
			continue;
		container->_SetStorageLocker(inLocker);
		for (VJSONContainer* child : ChildContainers(container))
			work.push_back(child);
	}
}

bool VJSONContainer::_CanMakeShared(VStorageLocker* inLocker) const
{
	std::set<const VJSONContainer*> seen;
	std::vector<const VJSONContainer*> work{this};
	while (!work.empty()) {
		const VJSONContainer* container = work.back();
		work.pop_back();
		if (!seen.insert(container).second)
			continue;
		bool walkChildren = false;
		if (!CanMakeSharedAlone(container, inLocker, walkChildren))
			return false;
		if (walkChildren) {
			for (VJSONContainer* child : ChildContainers(container))
				work.push_back(child);
		}
	}
	return true;
}

void VJSONContainer::MakeValueSharedIfNecessary(VJSONValue& ioValue)
{
	VStorageLocker* locker = _GetStorageLocker();
	VJSONContainer* value = FromValue(ioValue);
	if (locker == nullptr || value == nullptr)
		return;
	StGraphLocker lock(true);
	if (value->_CanMakeShared(locker))
		value->_SetStorageLockerDeep(locker);
	locker->SetFresh(false);
}

bool VJSONContainer::IsSharedGraph() const
{
	if (_GetStorageLocker() != nullptr)
		return true;
	VJSONGraph* graph = _GetGraph();
	return graph != nullptr && graph->IsShared();
}

void VJSONContainer::MakeGraphShared()
{
	if (VJSONGraph* graph = _GetGraph(); graph != nullptr)
		graph->SetShared();
}

int32 VJSONContainer::GetSharedID() const
{
	VJSONReadLock lock(this);
	VStorageLocker* locker = _GetStorageLocker();
	return locker != nullptr ? locker->GetSharedID() : 0;
}

void VJSONContainer::SetJSONStamp(VJSONStamp* inStamp)
{
	{
		StGraphLocker lock(IsSharedGraph());
		if (inStamp == GetJSONStamp())
			return;
		// Not null here when inStamp is: a container without side has none.
		Side& side = inStamp != nullptr ? _GetSide() : *_FindSide();
		if (inStamp != nullptr)
			inStamp->Retain();
		if (VJSONStamp* old = std::exchange(side.fStamp, inStamp); old != nullptr)
			old->Release();
	}
	_StampChanged(inStamp);
}

uint32 VJSONContainer::_GetStampCounterMakingStamp()
{
	// Under the section that guards the stamp's replacement, so that two
	// readers of a shared container make one stamp, and neither reads one
	// being released.
	StGraphLocker lock(IsSharedGraph());
	if (GetJSONStamp() == nullptr)
		SetJSONStamp(VRefPtr<VJSONStamp>::Adopt(new VJSONStamp()).Get());
	return GetJSONStamp()->GetCounter();
}

} // namespace qirn
