/*
 * Carries out the copies the header describes. Each public clone call runs its work through
 * _Complete, which counts the call in fActive and then fills, last first, the copies left in
 * fPending. fCopies maps each source container already met to its copy. A member copy made inside
 * a running call only makes the empty container and queues it; outside one, it completes at once.
 */
#include "json/VJSONCloner.h"

#include "json/VJSONArray.h"
#include "json/VJSONObject.h"
#include "json/VStorageLocker.h"

namespace qirn {

VJSONCloner::~VJSONCloner()
{
	// The locker was either made by GetStorageLockerAndAssignIfNecessary or retained by
	// SetStorageLocker; either way it is released here.
	if (fLocker != nullptr)
		fLocker->Release();
}

VError VJSONCloner::CloneValue(VJSONValue& ioValue)
{
	return _Complete([&]() { return _CloneContainer(ioValue); });
}

VError VJSONCloner::_CloneMember(VJSONValue& ioValue)
{
	// Outside any running call there is no outer loop to fill the copy, so the member is cloned as
	// a full call.
	if (fActive == 0)
		return CloneValue(ioValue);
	return _CloneContainer(ioValue);
}

VError VJSONCloner::_CloneContainer(VJSONValue& ioValue)
{
	if (VJSONObject* object = ioValue.GetObject(); object != nullptr)
		return _Clone(object, ioValue);
	if (VJSONArray* array = ioValue.GetArray(); array != nullptr)
		return _Clone(array, ioValue);
	return VE_OK;
}

VError VJSONCloner::_FillLater(const VJSONValue& inSource, const VJSONValue& inCopy)
{
	if (fActive == 0)
		return _Complete([&]() { return _Fill({inSource, inCopy}); });
	fPending.push_back({inSource, inCopy});
	return VE_OK;
}

template <class Work>
VError VJSONCloner::_Complete(Work inWork)
{
	// Only the copies left pending from here on: a native implementation
	// that clones its own members through the cloner gets them whole while an
	// outer call is still filling its own.
	const size_t mark = fPending.size();
	++fActive;
	VError error = inWork();
	// Entries are taken from the back. A fill may queue more entries, which this same loop takes.
	while (error == VE_OK && fPending.size() > mark) {
		Pending pending(std::move(fPending.back()));
		fPending.pop_back();
		error = _Fill(pending);
	}
	// On an error, the entries this call queued but did not fill are dropped, and those of outer
	// calls are kept.
	if (fPending.size() > mark)
		fPending.erase(fPending.begin() + static_cast<std::ptrdiff_t>(mark), fPending.end());
	--fActive;
	return error;
}

VError VJSONCloner::_Fill(const Pending& inPending)
{
	VJSONUser user(inPending.fCopy, false);
	if (const VJSONObject* source = inPending.fSource.GetObject(); source != nullptr)
		return source->CloneProperties(*this, inPending.fCopy.GetObject());
	const VJSONArray* source = inPending.fSource.GetArray();
	VJSONArray* copy = inPending.fCopy.GetArray();
	if (source == nullptr || copy == nullptr)
		return VE_OK;
	std::vector<VJSONValue> values;
	source->_GetValuesSharing(values);
	for (VJSONValue& value : values) {
		// Each element is cloned in the local list, then pushed, keeping the source's order. The
		// first error stops the fill, leaving the copy partly filled.
		if (VError error = _CloneMember(value); error != VE_OK)
			return error;
		copy->Push(value);
	}
	return VE_OK;
}

template <class Container>
VError VJSONCloner::_Clone(const Container* inSource, VJSONValue& outValue)
{
	// A null source gives undefined, without error.
	if (inSource == nullptr) {
		outValue.SetUndefined();
		return VE_OK;
	}
	auto found = fCopies.find(inSource);
	if (found != fCopies.end()) {
		outValue = found->second;
		return VE_OK;
	}
	// The entry exists before the children are copied: a container met again
	// below gets this copy, so cycles close on the copies.
	VJSONValue& entry = fCopies.emplace(inSource, VJSONValue(JSON_undefined)).first->second;
	VError error = inSource->Clone(entry, *this);
	outValue = entry;
	return error;
}

VError VJSONCloner::CloneObject(const VJSONObject* inObject, VJSONValue& outValue)
{
	return _Complete([&]() { return _Clone(inObject, outValue); });
}

VError VJSONCloner::CloneArray(const VJSONArray* inArray, VJSONValue& outValue)
{
	return _Complete([&]() { return _Clone(inArray, outValue); });
}

VStorageLocker* VJSONCloner::GetStorageLockerAndAssignIfNecessary()
{
	if (fLocker == nullptr)
		fLocker = new VStorageLocker(false, true);
	else
		fLocker->SetFresh(false);
	return fLocker;
}

void VJSONCloner::SetStorageLocker(VStorageLocker* inLocker)
{
	// The same locker again needs no retain and release.
	if (inLocker == fLocker)
		return;
	if (inLocker != nullptr)
		inLocker->Retain();
	if (fLocker != nullptr)
		fLocker->Release();
	fLocker = inLocker;
}

} // namespace qirn
