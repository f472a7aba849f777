// Deep comparison of JSON values. A list of pairs of its own rather than the
// machine stack: a tree built by code may be a chain of any length.
#include "core/VCompareOptions.h"
#include "json/VJSONArray.h"
#include "json/VJSONObject.h"
#include "json/VJSONValue.h"
#include "json/VStorageLocker.h"

#include <utility>
#include <vector>

namespace qirn {

namespace {

// The pairs still to compare, held: a container's locks are given up before
// its members are compared, and code may meanwhile remove them.
using DeepEqualWork = std::vector<std::pair<VJSONValue, VJSONValue>>;

// Compares two objects' own contents, their members' pairs added to the
// work list; false as soon as they differ.
bool ObjectsMayBeEqual(const VJSONObject* inA, const VJSONObject* inB, DeepEqualWork& ioWork)
{
	VJSONReadLock lock(inA);
	VJSONReadLock otherLock(inB);
	if (IJSONObject* impl = inA->GetImplementation(); impl != nullptr) {
		bool equal = false;
		EJSONStatus status = impl->IJSON_DeepEqualTo(inA, inB, &equal);
		if (status == eJSONStatus_Handled)
			return equal;
		if (status == eJSONStatus_Failed)
			return false;
	}
	const VJSONPropertyMap& mine = inA->_GetMap();
	const VJSONPropertyMap& theirs = inB->_GetMap();
	if (mine.size() != theirs.size())
		return false;
	for (const auto& entry : mine) {
		const VInlineString& name = entry.GetNameText();
		const VJSONPropertyMap::value_type* found = theirs.Find(name.fString, name.fLength);
		if (found == nullptr)
			return false;
		ioWork.emplace_back(entry.GetValue(), found->GetValue());
	}
	return true;
}

bool ArraysMayBeEqual(const VJSONArray* inA, const VJSONArray* inB, DeepEqualWork& ioWork)
{
	VJSONReadLock lock(inA);
	VJSONReadLock otherLock(inB);
	const VJSONArray::Values& mine = inA->_GetValues();
	const VJSONArray::Values& theirs = inB->_GetValues();
	if (mine.size() != theirs.size())
		return false;
	for (size_t i = 0; i < mine.size(); ++i)
		ioWork.emplace_back(mine[i], theirs[i]);
	return true;
}

// One pair: false when it differs, else its members' pairs are added.
bool PairMayBeEqual(const VJSONValue& inA, const VJSONValue& inB, const VCompareOptions& inOptions,
					VJSONDeepEqualPairs& ioPairs, DeepEqualWork& ioWork)
{
	if (inA.GetType() != inB.GetType())
		return false;
	if (inA.GetType() == JSON_object) {
		const VJSONObject* a = inA.GetObject();
		const VJSONObject* b = inB.GetObject();
		if (a == nullptr || b == nullptr)
			return a == b;
		bool equal = false;
		if (a->_DeepEqualSettled(b, ioPairs, equal))
			return equal;
		return ObjectsMayBeEqual(a, b, ioWork);
	}
	if (inA.GetType() == JSON_array) {
		const VJSONArray* a = inA.GetArray();
		const VJSONArray* b = inB.GetArray();
		if (a == nullptr || b == nullptr)
			return a == b;
		bool equal = false;
		if (a->_DeepEqualSettled(b, ioPairs, equal))
			return equal;
		return ArraysMayBeEqual(a, b, ioWork);
	}
	return inA.CompareTo(inB, inOptions) == 0;
}

} // namespace

bool VJSONValue::_DeepEqualTo(const VJSONValue& inOther, const VCompareOptions& inOptions,
							  VJSONDeepEqualPairs& ioPairs) const
{
	DeepEqualWork work;
	work.emplace_back(*this, inOther);
	while (!work.empty()) {
		std::pair<VJSONValue, VJSONValue> pair(std::move(work.back()));
		work.pop_back();
		if (!PairMayBeEqual(pair.first, pair.second, inOptions, ioPairs, work))
			return false;
	}
	return true;
}

bool VJSONObject::_DeepEqualTo(const VJSONObject* inOther, const VCompareOptions& inOptions,
							   VJSONDeepEqualPairs& ioPairs) const
{
	return VJSONValue(const_cast<VJSONObject*>(this))
		._DeepEqualTo(VJSONValue(const_cast<VJSONObject*>(inOther)), inOptions, ioPairs);
}

bool VJSONArray::_DeepEqualTo(const VJSONArray* inOther, const VCompareOptions& inOptions,
							  VJSONDeepEqualPairs& ioPairs) const
{
	return VJSONValue(const_cast<VJSONArray*>(this))
		._DeepEqualTo(VJSONValue(const_cast<VJSONArray*>(inOther)), inOptions, ioPairs);
}

} // namespace qirn
