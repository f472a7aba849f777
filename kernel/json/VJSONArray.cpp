/*
 * Holds an array's elements in fValues and keeps the graph, the storage locker and the JSON stamp
 * in step with every change. Reads take a read lock and copy what they return. Changes take a
 * read-write lock (locking the graph when _MustLockGraphForChange asks), refuse work when the
 * locker is not in use by the current task, ask the locker to accept containers, then store
 * elements and connect them to the graph. Removals go through _Remove, which disconnects each
 * element before releasing it. Reader-only paths (_AdoptParsed, _PushParsed, the scalar branch of
 * Push) skip locking for arrays nobody shares.
 */
#include "json/VJSONArray.h"

#include "core/VCompareOptions.h"
#include "json/VJSONCloner.h"
#include "json/VJSONErrors.h"
#include "json/VJSONGraph.h"
#include "json/VJSONObject.h"
#include "json/VJSONStamp.h"
#include "json/VStorageLocker.h"
#include "runtime/VError.h"
#include "runtime/VTaskMgr.h"

#include <algorithm>
#include <iterator>

namespace qirn {

// A parsed document holds many arrays: what only some need is apart.
static_assert(sizeof(VJSONArray) == 48);

// Zero means no task is monitored, since IsMonitoredTask rejects a zero id.
std::atomic<int32> VJSONArray::sTaskToMonitor{0};
// Rises on each construction and falls on each destruction on the monitored task, so a nonzero
// value after the task's work points at arrays never destroyed.
std::atomic<int32> VJSONArray::sTaskCounter{0};

namespace {

// True only when a nonzero id is set and it equals the current task's id.
bool IsMonitoredTask()
{
	int32 task = VJSONArray::sTaskToMonitor.load(std::memory_order_relaxed);
	return task != 0 && task == VTaskMgr::GetCurrentTaskID();
}

} // namespace

// Delegating with a null locker means the monitored count is taken once, in the other constructor;
// only then is the locker made here stored.
VJSONArray::VJSONArray(bool inShared) : VJSONArray(static_cast<VStorageLocker*>(nullptr))
{
	if (inShared)
		_GetSide().fLocker.store(new VStorageLocker(false, true), std::memory_order_release);
}

VJSONArray::VJSONArray(VStorageLocker* inLocker) : VJSONContainer(true)
{
	// The caller's locker gets its own retain before being stored, so the array holds a reference
	// of its own.
	if (inLocker != nullptr) {
		inLocker->Retain();
		_GetSide().fLocker.store(inLocker, std::memory_order_release);
	}
	if (IsMonitoredTask())
		sTaskCounter.fetch_add(1, std::memory_order_relaxed);
}

VJSONArray::~VJSONArray()
{
	// Without a side and emptied (a tree's release walk took its elements),
	// there is no graph to leave nor value to drop.
	if (_FindSide() != nullptr || !fValues.empty()) {
		// When leaving the graph reports false, each element's link is undone here instead; either
		// way the values are dropped afterwards.
		if (!_LeaveGraph()) {
			for (const VJSONValue& value : fValues)
				_UnlinkChild(value);
		}
		_DropValues();
	}
	if (IsMonitoredTask())
		sTaskCounter.fetch_sub(1, std::memory_order_relaxed);
}

// Visits every element in order, scalars included, so walkers such as the binary importer's size
// counting can count both kinds.
void VJSONArray::_GetChildValues(void (*inFn)(const VJSONValue&, void*), void* inContext) const
{
	for (const VJSONValue& value : fValues)
		inFn(value, inContext);
}

void VJSONArray::ClearFromGraph()
{
	// All links are dropped first, so the values can then be released without per-element
	// disconnection.
	_DisconnectAll();
	_DropValues();
}

void VJSONArray::_DropValues()
{
	// fValues is already empty while the elements are released, so anything that reaches this
	// array during a release sees no elements.
	Values values;
	values.swap(fValues);
	for (VJSONValue& value : values)
		_ReleaseContainerLater(value);
}

void VJSONArray::_DropValuesFromGraph()
{
	// Unlike _DropValues, each element is disconnected from the graph as it goes.
	_Remove(0, fValues.size());
}

void VJSONArray::_Remove(size_t inFrom, size_t inTo)
{
	// An empty or reversed range does nothing, e.g. RemoveAt at the last index with count 0.
	if (inFrom >= inTo)
		return;
	// The range is moved out and erased before any disconnection, so the array no longer holds
	// those elements when they leave the graph. Removing [1,3) of [a,b,c,d] leaves [a,d], then
	// disconnects c, then b.
	std::vector<VJSONValue> removed(std::make_move_iterator(fValues.begin() + static_cast<ptrdiff_t>(inFrom)),
									std::make_move_iterator(fValues.begin() + static_cast<ptrdiff_t>(inTo)));
	fValues.erase(fValues.begin() + static_cast<ptrdiff_t>(inFrom), fValues.begin() + static_cast<ptrdiff_t>(inTo));
	// Last to first, each leaving the graph while it is still held.
	while (!removed.empty()) {
		VJSONValue value = std::move(removed.back());
		removed.pop_back();
		VJSONGraph::Disconnect(_GetGraph(), value);
		_ReleaseLater(std::move(value));
	}
}

void VJSONArray::DisconnectAll(size_t inFrom)
{
	// Each container from inFrom on drops its container reference; the graph is lowered once by
	// the total. Without a graph the references are still dropped, and no element is removed.
	uint32 links = 0;
	for (size_t i = inFrom; i < fValues.size(); ++i) {
		if (VJSONContainer* child = FromValue(fValues[i]); child != nullptr) {
			child->_DropContainerRef();
			++links;
		}
	}
	if (VJSONGraph* graph = _GetGraph(); graph != nullptr)
		graph->_LowerInternal(links);
}

bool VJSONArray::_CheckInUse() const
{
	VStorageLocker* locker = _GetStorageLocker();
	// With no locker there is nothing to check; otherwise the current task must be using it, or
	// VE_JSON_ARRAY_NOT_IN_USE is thrown.
	if (locker == nullptr || locker->IsUsedByCurrentTask())
		return true;
	_ThrowError(VE_JSON_ARRAY_NOT_IN_USE);
	return false;
}

bool VJSONArray::_Accepts(const VJSONValue& inValue)
{
	VStorageLocker* locker = _GetStorageLocker();
	// Scalars and arrays without a locker take anything; a container entering a locked array must
	// be assigned to that locker.
	if (locker == nullptr || FromValue(inValue) == nullptr)
		return true;
	return VStorageLocker::Assign(this, locker, inValue);
}

void VJSONArray::_TouchStamp()
{
	if (VJSONStamp* stamp = GetJSONStamp(); stamp != nullptr)
		stamp->Touch();
}

// ---------------------------------------------------------------------------
// Reading

size_t VJSONArray::GetCount() const
{
	VJSONReadLock lock(this);
	return fValues.size();
}

bool VJSONArray::GetAt(size_t inIndex, VJSONValue& outValue) const
{
	VJSONReadLock lock(this);
	// Beyond the end the output is reset to undefined, so a stale value never survives a failed
	// read.
	if (inIndex >= fValues.size()) {
		outValue.SetUndefined();
		return false;
	}
	outValue = fValues[inIndex];
	// The copy stops sharing a short string held in a parsed document's slab.
	outValue._OwnShortParsedString();
	return true;
}

VJSONValue VJSONArray::GetAt(size_t inIndex) const
{
	VJSONValue value(JSON_undefined);
	GetAt(inIndex, value);
	return value;
}

void VJSONArray::GetValues(std::vector<VJSONValue>& outValues) const
{
	_GetValuesSharing(outValues);
	for (VJSONValue& value : outValues)
		value._OwnShortParsedString();
}

void VJSONArray::_GetValuesSharing(std::vector<VJSONValue>& outValues) const
{
	VJSONReadLock lock(this);
	outValues.assign(fValues.begin(), fValues.end());
}

uint32 VJSONArray::GetStampAt(size_t inIndex) const
{
	VJSONReadLock lock(this);
	// Zero stands for an index beyond the end.
	return inIndex < fValues.size() ? fValues[inIndex].GetStamp() : 0;
}

void VJSONArray::TouchStampAt(size_t inIndex)
{
	VJSONReadLock lock(this);
	if (inIndex < fValues.size())
		fValues[inIndex]._NewStamp();
}

// ---------------------------------------------------------------------------
// Changing

bool VJSONArray::_AdoptParsed(const VJSONValue* inValues, size_t inCount)
{
	// Only a fresh, still empty array qualifies, and every value is checked before any is linked,
	// so a refusal leaves both sides untouched.
	if (!_IsFresh() || !fValues.empty())
		return false;
	for (size_t i = 0; i < inCount; ++i) {
		if (!_IsFreshChild(inValues[i]))
			return false;
	}
	for (size_t i = 0; i < inCount; ++i)
		_LinkFreshChild(inValues[i]);
	fValues._AdoptRelocated(inValues, inCount);
	return true;
}

bool VJSONArray::_PushParsed(VJSONValue&& ioValue, bool inFilled)
{
	const bool container = ioValue.IsObject() || ioValue.IsArray();
	// A container not filled by the reader, a locker, or a graph that needs locking all go the
	// full Push route.
	if ((container && !inFilled) || _GetStorageLocker() != nullptr || _MustLockGraphForChange(&ioValue))
		return Push(ioValue);
	if (container)
		VJSONValue::CheckAndUpdateJsonStamp(ioValue, GetJSONStamp());
	else
		_TouchStamp();
	fValues.push_back(std::move(ioValue));
	// The filled container is connected only after it is stored, as ConnectFilled receives the
	// stored element.
	if (container)
		VJSONGraph::ConnectFilled(this, fValues.back());
	return true;
}

bool VJSONArray::Push(const VJSONValue& inValue)
{
	// A scalar into an array nobody shares: no lock, no locker, no graph.
	if (!inValue.IsObject() && !inValue.IsArray() && _GetStorageLocker() == nullptr && !IsSharedGraph()) {
		_TouchStamp();
		fValues.push_back(inValue);
		return true;
	}
	VJSONReadWriteLock lock(this, _MustLockGraphForChange(&inValue));
	if (!_CheckInUse() || !_Accepts(inValue))
		return false;
	VJSONValue::CheckAndUpdateJsonStamp(inValue, GetJSONStamp());
	fValues.push_back(inValue);
	VJSONGraph::Connect(this, inValue);
	return true;
}

bool VJSONArray::Resize(size_t inCount, JSONType inType)
{
	VJSONReadWriteLock lock(this, _MustLockGraphForChange(nullptr));
	if (!_CheckInUse())
		return false;
	const size_t count = fValues.size();
	if (inCount > count) {
		VJSONValue model(inType);
		// A new container in a shared array shares its locker.
		if (VJSONContainer* container = FromValue(model); container != nullptr && _GetStorageLocker() != nullptr)
			container->_SetStorageLocker(_GetStorageLocker());
		if (FromValue(model) == nullptr) {
			// Scalars are plain copies of the model, e.g. Resize(5, number) on 2 elements appends
			// three copies.
			fValues.resize(inCount, model);
		} else {
			// One link at a time: a connection counts the links already
			// stored, so none may be stored ahead of its own.
			fValues.reserve(inCount);
			for (size_t i = count; i < inCount; ++i) {
				fValues.push_back(model);
				VJSONGraph::Connect(this, fValues.back());
			}
		}
	} else {
		// Shrinking, or an equal count, goes through _Remove; with an equal count nothing is
		// removed but the stamp is still touched.
		_Remove(inCount, count);
	}
	_TouchStamp();
	return true;
}

void VJSONArray::SwapValues(std::vector<VJSONValue>& ioValues)
{
	VJSONReadWriteLock lock(this, _MustLockGraphForChange(nullptr));
	if (!_CheckInUse())
		return;
	// The old elements leave the graph first; ioValues ends empty, so the caller gets nothing
	// back.
	_Remove(0, fValues.size());
	for (VJSONValue& value : ioValues) {
		fValues.push_back(std::move(value));
		VJSONGraph::Connect(this, fValues.back());
	}
	ioValues.clear();
}

bool VJSONArray::SetAt(size_t inIndex, const VJSONValue& inValue, bool inExpand)
{
	VJSONReadWriteLock lock(this, _MustLockGraphForChange(&inValue));
	if (!_CheckInUse() || !_Accepts(inValue))
		return false;
	// With inExpand the gap fills with nulls: SetAt(5, v, true) on 3 elements gives 6, indices 3
	// and 4 null.
	if (inExpand && inIndex >= fValues.size())
		fValues.resize(inIndex + 1, VJSONValue(JSON_null));
	if (inIndex >= fValues.size()) {
		_ThrowError(VE_JSON_ARRAY_INDEX_BEYOND_END);
		return false;
	}
	VJSONValue::CheckAndUpdateJsonStamp(inValue, GetJSONStamp());
	VJSONValue old = std::move(fValues[inIndex]);
	fValues[inIndex] = inValue;
	// A container grown without a graph held the old value by a link its
	// new graph (if the new value gave it one) never counted.
	const bool hadGraph = _GetGraph() != nullptr;
	VJSONGraph::Connect(this, inValue);
	// The old value leaves the graph only after the new one joins it.
	VJSONGraph::Disconnect(hadGraph ? _GetGraph() : nullptr, old);
	return true;
}

void VJSONArray::RemoveAt(size_t inIndex, size_t inCount)
{
	VJSONReadWriteLock lock(this, _MustLockGraphForChange(nullptr));
	if (!_CheckInUse() || inIndex >= fValues.size())
		return;
	// The count is clamped to the end: RemoveAt(2, 10) on 4 elements removes indices 2 and 3. An
	// index beyond the end does nothing and leaves the stamp alone.
	_Remove(inIndex, inIndex + std::min(inCount, fValues.size() - inIndex));
	_TouchStamp();
}

void VJSONArray::Clear()
{
	VJSONReadWriteLock lock(this, _MustLockGraphForChange(nullptr));
	if (!_CheckInUse())
		return;
	_TouchStamp();
	// Each element leaves as a removed one does: a cycle that only this array
	// reached is broken now rather than when the array goes.
	_Remove(0, fValues.size());
}

bool VJSONArray::Sort(IJSONValueComparator* inComparator)
{
	VJSONReadWriteLock lock(this, _MustLockGraphForChange(nullptr));
	if (!_CheckInUse())
		return false;
	if (inComparator == nullptr) {
		_ThrowError(VE_JSON_SORT_FAILED);
		return false;
	}
	// Indices are sorted rather than values, so the comparator only reads elements that stay in
	// place until the sort is done.
	std::vector<size_t> order(fValues.size());
	for (size_t i = 0; i < order.size(); ++i)
		order[i] = i;
	// A merge sort never reads outside the range, even under a comparator
	// that is no strict order.
	std::stable_sort(order.begin(), order.end(), [&](size_t inA, size_t inB) {
		return inComparator->IsLessThan(fValues[inA], fValues[inB]);
	});
	Values sorted;
	sorted.reserve(fValues.size());
	// Elements that compare equal keep their old order, since the sort is stable.
	for (size_t index : order)
		sorted.push_back(std::move(fValues[index]));
	fValues.swap(sorted);
	_TouchStamp();
	return true;
}

bool VJSONArray::Concatenate(const VJSONArray& inOther)
{
	std::vector<VJSONValue> values;
	// The other array's values are taken under its own lock before this array's lock, and
	// concatenating an array with itself appends a snapshot, so the loop ends.
	inOther._GetValuesSharing(values);
	if (values.empty())
		return true;
	VJSONReadWriteLock lock(this, true);
	if (!_CheckInUse())
		return false;
	for (const VJSONValue& value : values) {
		// A refused value stops the loop; values appended before it stay.
		if (!_Accepts(value))
			return false;
		VJSONValue::CheckAndUpdateJsonStamp(value, GetJSONStamp());
		fValues.push_back(value);
		VJSONGraph::Connect(this, value);
	}
	return true;
}

VError VJSONArray::Clone(VJSONValue& outValue, VJSONCloner& ioCloner) const
{
	// In keep-shared mode a locked array is returned as itself, not copied.
	if (ioCloner.GetMode() == VJSONCloner::kModeKeepShared && _GetStorageLocker() != nullptr) {
		outValue.SetArray(const_cast<VJSONArray*>(this));
		return VE_OK;
	}
	// Only one-locker mode gives the clone a locker, taken from the cloner; the elements are
	// filled later by the cloner.
	VRefPtr<VJSONArray> clone = VRefPtr<VJSONArray>::Adopt(new VJSONArray(
		ioCloner.GetMode() == VJSONCloner::kModeOneLocker ? ioCloner.GetStorageLockerAndAssignIfNecessary() : nullptr));
	VJSONUser user(clone.Get(), false);
	outValue.SetArray(clone.Get());
	return ioCloner._FillLater(VJSONValue(const_cast<VJSONArray*>(this)), outValue);
}

// ---------------------------------------------------------------------------
// Texts and selections

VError VJSONArray::GetString(VString& outString, std::set<const VJSONArray*>* ioVisited) const
{
	VJSONReadLock lock(this);
	// An empty array gives empty text without entering the visited set.
	if (fValues.empty()) {
		outString.Clear();
		return VE_OK;
	}
	std::set<const VJSONArray*> visited;
	std::set<const VJSONArray*>& arrays = ioVisited != nullptr ? *ioVisited : visited;
	// The array stays in the set only while its elements are read, so an array met twice side by
	// side is fine and only one inside itself fails.
	if (!arrays.insert(this).second) {
		_ThrowError(VE_JSON_CIRCULAR);
		return VE_JSON_CIRCULAR;
	}
	std::vector<VString> texts(fValues.size());
	VError error = VE_OK;
	for (size_t i = 0; i < fValues.size() && error == VE_OK; ++i)
		error = fValues[i].GetString(texts[i], &arrays);
	arrays.erase(this);
	if (error != VE_OK)
		return error;
	VString joined;
	// Elements are joined by commas: elements giving "1" and "2,3" yield "1,2,3".
	if (!joined.Join(texts, u',')) {
		_ThrowError(VE_STRING_ALLOC_FAILED);
		return VE_STRING_ALLOC_FAILED;
	}
	outString.FromString(joined);
	return VE_OK;
}

void VJSONArray::JoinAsString(const VString& inSeparator, VString& outText, bool inKeepEmpty, bool inKeepNull) const
{
	outText.Clear();
	VJSONUser user(this, false);
	std::vector<VJSONValue> values;
	_GetValuesSharing(values);
	bool first = true;
	// first suppresses the separator before the first item kept, not the first element.
	auto append = [&](const VString& inItem) {
		if (!first)
			outText.AppendString(inSeparator);
		outText.AppendString(inItem);
		first = false;
	};
	for (const VJSONValue& value : values) {
		// With [a, null, ""] and neither flag set, only "a" is written.
		if (value.IsNull() || value.IsUndefined()) {
			if (inKeepNull)
				append(VJSONValue::sNullString);
			continue;
		}
		VString text;
		value.GetString(text);
		if (inKeepEmpty || !text.IsEmpty())
			append(text);
	}
}

VJSONValue VJSONArray::GetSelectedRows(const VJSONValue& inSelection) const
{
	VJSONValue result(JSON_object);
	VJSONValue ranges(JSON_array);
	// The ranges value is stored before it is filled; pushes to it later show in the result, as
	// both values refer to the same array.
	result.GetObject()->SetProperty(VString("ranges"), ranges);
	VJSONArray* selection = inSelection.GetArray();
	if (selection == nullptr)
		return result;
	VJSONUser user(this, false);
	VJSONUser selectionUser(selection, false);
	std::vector<VJSONValue> rows;
	std::vector<VJSONValue> selected;
	_GetValuesSharing(rows);
	selection->_GetValuesSharing(selected);
	VCompareOptions options;
	options.SetEpsilon(1e-06);
	auto isSelected = [&](const VJSONValue& inRow) {
		for (const VJSONValue& candidate : selected) {
			// Objects match by identity; other values by comparison within an epsilon of 1e-06.
			if (inRow.IsObject() ? candidate.GetObject() == inRow.GetObject() : inRow.CompareTo(candidate, options) == 0)
				return true;
		}
		return false;
	};
	static const VString sStart("start");
	static const VString sEnd("end");
	auto addRange = [&](size_t inStart, size_t inEnd) {
		VJSONValue range(JSON_object);
		range.GetObject()->SetProperty(sStart, VJSONValue(static_cast<double>(inStart)));
		range.GetObject()->SetProperty(sEnd, VJSONValue(static_cast<double>(inEnd)));
		ranges.GetArray()->Push(range);
	};
	bool inRange = false;
	size_t start = 0;
	// Runs are inclusive: rows [w,x,y,z] with x and y selected give one range, start 1, end 2.
	for (size_t i = 0; i < rows.size(); ++i) {
		bool hit = isSelected(rows[i]);
		if (hit && !inRange) {
			start = i;
			inRange = true;
		} else if (!hit && inRange) {
			addRange(start, i - 1);
			inRange = false;
		}
	}
	// A run still open at the end closes on the last row.
	if (inRange)
		addRange(start, rows.size() - 1);
	return result;
}

bool VJSONArray::DeepEqualTo(const VJSONArray* inOther, const VCompareOptions& inOptions) const
{
	// Each top-level comparison starts with an empty set of pairs.
	VJSONDeepEqualPairs pairs;
	return _DeepEqualTo(inOther, inOptions, pairs);
}

} // namespace qirn
