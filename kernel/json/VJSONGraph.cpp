#include "json/VJSONGraph.h"

#include <algorithm>
#include <vector>

#include <utility>

#include "json/VJSONArray.h"
#include "json/VJSONObject.h"
#include "json/VStorageLocker.h"

namespace qirn {

namespace {

// Calls inFn for every container value inContainer holds, under its locker's
// section when it has one.
template <class Fn>
void ForEachChild(const VJSONContainer* inContainer, Fn&& inFn)
{
	VSharedObjectLocker lock(inContainer->_GetStorageLocker());
	inContainer->_GetChildValues(
		[](const VJSONValue& inValue, void* inContext) {
			if (VJSONContainer* child = VJSONContainer::FromValue(inValue); child != nullptr)
				(*static_cast<Fn*>(inContext))(child);
		},
		&inFn);
}

// Whether a container holds any object or array.
bool HoldsContainers(const VJSONContainer* inContainer)
{
	bool holds = false;
	inContainer->_GetChildValues(
		[](const VJSONValue& inValue, void* inHolds) {
			if (VJSONContainer::FromValue(inValue) != nullptr)
				*static_cast<bool*>(inHolds) = true;
		},
		&holds);
	return holds;
}

} // namespace

VJSONGraph::~VJSONGraph() = default;

VJSONGraph* VJSONGraph::_Make()
{
	auto* graph = new VJSONGraph;
	graph->SetShared();
	return graph;
}

bool VJSONGraph::_AddMember(VJSONContainer* inMember)
{
	if (!fMemberPlaces.try_emplace(inMember, fMembers.size()).second)
		return false;
	// A member of another graph is only ever listed by that graph.
	if (VJSONGraph* other = inMember->_GetGraph(); other != nullptr && other != this)
		other->_RemoveMember(inMember);
	fMembers.push_back(inMember);
	return true;
}

void VJSONGraph::_RemoveMember(VJSONContainer* inMember)
{
	const auto place = fMemberPlaces.find(inMember);
	if (place == fMemberPlaces.end())
		return;
	VJSONContainer* last = fMembers.back();
	fMembers[place->second] = last;
	fMemberPlaces[last] = place->second;
	fMembers.pop_back();
	fMemberPlaces.erase(place);
}

void VJSONGraph::_TakeMembers(std::vector<VJSONObject*>& outObjects, std::vector<VJSONArray*>& outArrays)
{
	// The latest first, as members were always taken.
	std::vector<VJSONContainer*> members = std::exchange(fMembers, {});
	fMemberPlaces.clear();
	for (auto member = members.rbegin(); member != members.rend(); ++member) {
		if ((*member)->_IsArray())
			outArrays.push_back(static_cast<VJSONArray*>(*member));
		else
			outObjects.push_back(static_cast<VJSONObject*>(*member));
	}
}

// Walked with a list of its own, not the stack: a subtree built by code may
// be a chain of any length.
void VJSONGraph::_Collect(VJSONContainer* inContainer)
{
	std::vector<VJSONContainer*> work{inContainer};
	while (!work.empty()) {
		VJSONContainer* container = work.back();
		work.pop_back();
		// A container of another graph, held by one that grew without a
		// graph: that graph comes whole, with its counts.
		if (VJSONGraph* other = container->_GetGraph(); other != nullptr && other != this) {
			_Absorb(other);
			continue;
		}
		if (!_AddMember(container))
			continue;
		if (container->_GetGraph() != this)
			container->_SetGraph(this);
		// The count is read after the graph is set, in the one order of
		// both (see VJSONContainer::Retain): a count taken meanwhile on
		// another thread is read here, or its taker sees the graph.
		_AddTotal(static_cast<int32>(container->_GetRefCountInOrder()));
		ForEachChild(container, [&](VJSONContainer* inChild) {
			++fInternalRefs;
			work.push_back(inChild);
		});
	}
}

// ---------------------------------------------------------------------------
// Connecting

void VJSONGraph::Connect(VJSONGraph** ioContainerGraph, VJSONGraph** /*ioValueGraph*/,
						 const VJSONObject* inContainerObject, const VJSONArray* inContainerArray,
						 const VJSONObject* inValueObject, const VJSONArray* inValueArray)
{
	// The graph slots are the containers' own: they are reached through them.
	(void)ioContainerGraph;
	auto* container = inContainerObject != nullptr ? static_cast<const VJSONContainer*>(inContainerObject)
												   : static_cast<const VJSONContainer*>(inContainerArray);
	if (inValueObject != nullptr)
		Connect(const_cast<VJSONContainer*>(container), VJSONValue(const_cast<VJSONObject*>(inValueObject)));
	else if (inValueArray != nullptr)
		Connect(const_cast<VJSONContainer*>(container), VJSONValue(const_cast<VJSONArray*>(inValueArray)));
}

void VJSONGraph::Connect(VJSONGraph** /*ioContainerGraph*/, const VJSONValue& inValue,
						 const VJSONObject* inContainerObject, const VJSONArray* inContainerArray)
{
	auto* container = inContainerObject != nullptr ? static_cast<const VJSONContainer*>(inContainerObject)
												   : static_cast<const VJSONContainer*>(inContainerArray);
	Connect(const_cast<VJSONContainer*>(container), inValue);
}

void VJSONGraph::ConnectFilled(VJSONContainer* inContainer, const VJSONValue& inValue)
{
	VJSONContainer* value = VJSONContainer::FromValue(inValue);
	if (value != nullptr && value != inContainer && inContainer->_GetGraph() == nullptr &&
		value->_GetGraph() == nullptr && value->_GetContainerRefs() == 0 && !value->_IsSharedOrSharable() &&
		!inContainer->_IsSharedOrSharable()) {
		value->fContainerRefs.fetch_add(1, std::memory_order_relaxed);
		return;
	}
	Connect(inContainer, inValue);
}

void VJSONGraph::Connect(VJSONContainer* inContainer, const VJSONValue& inValue)
{
	VJSONContainer* value = VJSONContainer::FromValue(inValue);
	if (value == nullptr)
		return;
	// A tree grows without a graph: a container nobody else holds that holds
	// no container itself can close no cycle and is shared by nobody, as
	// each container a reader makes is when it is stored. The link is only
	// counted; a graph is made (and these links counted in it) when a link
	// that may close a cycle or share a container comes.
	if (inContainer->_GetGraph() == nullptr && value->_GetGraph() == nullptr && value != inContainer &&
		value->_GetContainerRefs() == 0 && !value->_IsSharedOrSharable() && !inContainer->_IsSharedOrSharable() &&
		!HoldsContainers(value)) {
		value->fContainerRefs.fetch_add(1, std::memory_order_relaxed);
		return;
	}
	// A graph is made or grows, under the graph section whoever holds a
	// party. Every graph is shared from its making: a part of it may be
	// handed to another thread at any time, which nothing tells the graph,
	// so every later change of it takes the section too.
	StGraphLocker lock(true);
	VJSONGraph* containerGraph = inContainer->_GetGraph();
	VJSONGraph* valueGraph = value->_GetGraph();
	// A value without graph that holds containers heads a tree grown so,
	// which may lead back to the container: the cycle rule then watches
	// the graph.
	const bool mayCloseCycle = valueGraph == nullptr && value != inContainer && HoldsContainers(value);
	value->fContainerRefs.fetch_add(1, std::memory_order_relaxed);

	if (inContainer == value) {
		if (containerGraph == nullptr) {
			VJSONGraph* graph = _Make();
			graph->fHasCycle = true;
			inContainer->_SetGraph(graph);
			graph->Release();
			graph->_Collect(inContainer);
		} else {
			containerGraph->fHasCycle = true;
			++containerGraph->fInternalRefs;
		}
		return;
	}
	if (containerGraph == nullptr && valueGraph == nullptr) {
		VJSONGraph* graph = _Make();
		inContainer->_SetGraph(graph);
		value->_SetGraph(graph);
		graph->Release();
		graph->fHasCycle = mayCloseCycle;
		graph->_Collect(inContainer);
		graph->_Collect(value);
	} else if (containerGraph == nullptr) {
		inContainer->_SetGraph(valueGraph);
		valueGraph->_Collect(inContainer);
	} else if (valueGraph == nullptr) {
		value->_SetGraph(containerGraph);
		if (mayCloseCycle)
			containerGraph->fHasCycle = true;
		++containerGraph->fInternalRefs;
		containerGraph->_Collect(value);
	} else if (containerGraph == valueGraph) {
		containerGraph->fHasCycle = true;
		++containerGraph->fInternalRefs;
	} else {
		// The larger graph takes the smaller one's members over, so that a
		// document built by linking small records into a large tree moves
		// each member a bounded number of times instead of moving the tree
		// into every new record.
		VJSONGraph* keep = containerGraph;
		VJSONGraph* other = valueGraph;
		if (other->fMembers.size() > keep->fMembers.size())
			std::swap(keep, other);
		keep->_Absorb(other);
		++keep->fInternalRefs;
	}
}

void VJSONGraph::_Recount()
{
	// The counts as they are now, in the one order (see _Collect).
	int64 total = 0;
	for (const VJSONContainer* member : fMembers)
		total += member->_GetRefCountInOrder();
	fTotalRefs.store(static_cast<int32>(total), std::memory_order_relaxed);
}

void VJSONGraph::_Absorb(VJSONGraph* ioOther)
{
	ioOther->Retain();
	if (ioOther->fHasCycle)
		fHasCycle = true;
	if (ioOther->IsShared())
		SetShared();
	_AddTotal(ioOther->GetTotalReferences());
	fInternalRefs += ioOther->fInternalRefs;
	std::vector<VJSONObject*> objects;
	std::vector<VJSONArray*> arrays;
	ioOther->_TakeMembers(objects, arrays);
	ioOther->fTotalRefs.store(0, std::memory_order_relaxed);
	ioOther->fInternalRefs = 0;
	for (VJSONObject* object : objects) {
		_AddMember(object);
		object->_SetGraph(this);
	}
	for (VJSONArray* array : arrays) {
		_AddMember(array);
		array->_SetGraph(this);
	}
	ioOther->Release();
}

void VJSONGraph::Disconnect(VJSONGraph* inGraph, const VJSONValue& inValue)
{
	VJSONContainer* value = VJSONContainer::FromValue(inValue);
	if (value == nullptr)
		return;
	// A link of a container without graph was counted all the same.
	value->_DropContainerRef();
	if (inGraph == nullptr)
		return;
	--inGraph->fInternalRefs;
	_ReleaseMemberDependenciesIfNecessary(value);
}

// ---------------------------------------------------------------------------
// Collecting cycles

bool VJSONGraph::ReleaseGraphDependenciesIfNecessary(IRefCountable* inGraph)
{
	auto* graph = static_cast<VJSONGraph*>(inGraph);
	if (static_cast<int64>(graph->fInternalRefs) + 1 != graph->GetTotalReferences())
		return false;
	// The reference being released is the only one from outside: every
	// member is reachable only through the graph.
	graph->Retain();
	std::vector<VJSONObject*> objects;
	std::vector<VJSONArray*> arrays;
	graph->_TakeMembers(objects, arrays);
	graph->fTotalRefs.store(0, std::memory_order_relaxed);
	graph->fInternalRefs = 0;
	_Dissolve(objects, arrays);
	graph->Release();
	return true;
}

void VJSONGraph::_Dissolve(const std::vector<VJSONObject*>& inObjects, const std::vector<VJSONArray*>& inArrays)
{
	// Every member is kept alive until all of them are emptied.
	for (VJSONObject* object : inObjects) {
		object->_SetGraph(nullptr);
		object->Retain();
	}
	for (VJSONArray* array : inArrays) {
		array->_SetGraph(nullptr);
		array->Retain();
	}
	for (VJSONObject* object : inObjects)
		object->ClearFromGraph();
	for (VJSONArray* array : inArrays)
		array->ClearFromGraph();
	for (VJSONObject* object : inObjects)
		object->Release();
	for (VJSONArray* array : inArrays)
		array->Release();
}

void VJSONGraph::ReleaseObjectDependenciesIfNecessary(VJSONObject* inObject)
{
	_ReleaseMemberDependenciesIfNecessary(inObject);
}

void VJSONGraph::ReleaseArrayDependenciesIfNecessary(VJSONArray* inArray)
{
	_ReleaseMemberDependenciesIfNecessary(inArray);
}

void VJSONGraph::_ReleaseMemberDependenciesIfNecessary(VJSONContainer* inMember)
{
	// Only when the one reference from outside is about to go.
	VJSONGraph* graph = inMember->_GetGraph();
	const uint32 links = inMember->_GetContainerRefs();
	if (graph == nullptr || links == 0 || inMember->GetRefCount() != links + 1)
		return;
	std::vector<VJSONObject*> objects;
	std::vector<VJSONArray*> arrays;
	std::set<VJSONContainer*> seen;
	int32 visits = 0;
	bool repeat = false;
	_Walk(inMember, objects, arrays, seen, visits, repeat);
	if (repeat)
		ReleaseDependenciesIfNecessary(graph, objects, arrays, visits);
}

void VJSONGraph::_Walk(VJSONContainer* inContainer, std::vector<VJSONObject*>& ioObjects,
					   std::vector<VJSONArray*>& ioArrays, std::set<VJSONContainer*>& ioSeen, int32& ioVisits,
					   bool& ioRepeat)
{
	// Depth first, children in their order, with a list of its own rather
	// than the stack.
	std::vector<VJSONContainer*> work{inContainer};
	while (!work.empty()) {
		VJSONContainer* container = work.back();
		work.pop_back();
		++ioVisits;
		if (!ioSeen.insert(container).second) {
			ioRepeat = true;
			continue;
		}
		if (container->_IsArray())
			ioArrays.push_back(static_cast<VJSONArray*>(container));
		else
			ioObjects.push_back(static_cast<VJSONObject*>(container));
		const size_t first = work.size();
		ForEachChild(container, [&](VJSONContainer* inChild) { work.push_back(inChild); });
		std::reverse(work.begin() + static_cast<ptrdiff_t>(first), work.end());
	}
}

void VJSONGraph::ReleaseDependenciesIfNecessary(IRefCountable* inGraph, const std::vector<VJSONObject*>& inObjects,
												const std::vector<VJSONArray*>& inArrays, int32 inVisits)
{
	int64 sum = 0;
	for (VJSONObject* object : inObjects)
		sum += object->GetRefCount();
	for (VJSONArray* array : inArrays)
		sum += array->GetRefCount();
	// Every reference to the subtree comes from inside it, plus the one
	// going out.
	if (sum == inVisits)
		_Break(static_cast<VJSONGraph*>(inGraph), inObjects, inArrays);
}

void VJSONGraph::_Break(VJSONGraph* inGraph, const std::vector<VJSONObject*>& inObjects,
						const std::vector<VJSONArray*>& inArrays)
{
	inGraph->Retain();
	// The subtree's counts leave the graph with it, so that the whole-graph
	// rule stays true for the members that remain.
	uint32 links = 0;
	auto leave = [&](VJSONContainer* inMember) {
		inGraph->_AddTotal(-static_cast<int32>(inMember->GetRefCount()));
		ForEachChild(inMember, [&](VJSONContainer*) { ++links; });
	};
	for (VJSONObject* object : inObjects)
		leave(object);
	for (VJSONArray* array : inArrays)
		leave(array);
	inGraph->fInternalRefs -= links;
	for (VJSONObject* object : inObjects)
		inGraph->_RemoveMember(object);
	for (VJSONArray* array : inArrays)
		inGraph->_RemoveMember(array);
	_Dissolve(inObjects, inArrays);
	inGraph->Release();
}

} // namespace qirn
