#include "json/VJSONPropertyIterator.h"

#include "json/VJSONClass.h"

namespace qirn {

VJSONPropertyIteratorBase& VJSONPropertyIteratorBase::operator++()
{
	// Not tested again: the test would pass over the next property when the
	// code that read the current one removed it.
	if (_OnNames())
		++fNameIndex;
	else
		_OwnNext();
	return *this;
}

VJSONValue VJSONPropertyIteratorBase::GetValue(VDBLanguageContext* inContext) const
{
	if (_OnNames())
		return fObject->GetProperty(fNames[fNameIndex], inContext);
	VJSONReadLock lock(fObject.Get());
	return VJSONValue(_OwnValue());
}

size_t VJSONPropertyIteratorBase::_LiveSlot() const
{
	const VJSONPropertyMap& map = fObject->_GetProperties();
	size_t slot = fSlot;
	while (slot < map.SlotCount() && !map.IsLiveSlot(slot))
		++slot;
	return slot;
}

bool VJSONPropertyIteratorBase::_AskImplementationNames()
{
	IJSONObject* impl = fObject->GetImplementation();
	return impl != nullptr && impl->IJSON_GetPropertyNames(fNames) != eJSONStatus_NotHandled;
}

void VJSONPropertyIteratorBase::_AddGetterNames()
{
	if (const VJSONClass* theClass = fObject->GetClass(); theClass != nullptr)
		theClass->GetGetterNames(fNames);
}

bool VJSONPropertyIteratorBase::_IsSnapshotObject() const
{
	if (fObject->_GetStorageLocker() != nullptr)
		return true;
	bool flag = false;
	IJSONObject* impl = fObject->GetImplementation();
	return impl != nullptr && impl->IJSON_IsSharable(fObject.Get(), flag);
}

// ---------------------------------------------------------------------------

VJSONPropertyIterator::VJSONPropertyIterator(VJSONObject* inObject)
: VJSONPropertyIteratorBase(inObject), fUser(inObject, false)
{
	if (!_AskImplementationNames())
		_AddGetterNames();
}

void VJSONPropertyIterator::SetValue(const VJSONValue& inValue, VDBLanguageContext* inContext)
{
	if (_OnNames()) {
		fObject->SetProperty(fNames[fNameIndex], inValue, inContext);
	} else if (!inValue.IsUndefined()) {
		// Overwriting an existing name keeps the entry where it is.
		VString name = _OwnName();
		fObject->SetProperty(name, inValue, inContext);
	}
}

// ---------------------------------------------------------------------------

VJSONPropertyConstIterator::VJSONPropertyConstIterator(const VJSONObject* inObject)
: VJSONPropertyIteratorBase(inObject)
{
	const bool answered = _AskImplementationNames();
	if (_IsSnapshotObject()) {
		fSnapshot = true;
		VJSONReadLock lock(inObject);
		for (const auto& entry : inObject->_GetProperties())
			fNames.push_back(entry.GetName());
	}
	if (!answered)
		_AddGetterNames();
}

// ---------------------------------------------------------------------------

VJSONPropertyConstOrderedIterator::VJSONPropertyConstOrderedIterator(const VJSONObject* inObject, uint32 inOptions)
: VJSONPropertyIteratorBase(inObject)
{
	const bool answered = (inOptions & kWithoutImplementationNames) == 0 && _AskImplementationNames();
	VJSONReadLock lock(inObject);
	const VJSONPropertyMap& map = inObject->_GetProperties();
	if (_IsSnapshotObject()) {
		// The implementation's names that are no own property, then the own
		// names in order: all walked by name.
		std::vector<VString> names;
		for (const VString& name : fNames) {
			if (map.Find(name) == nullptr)
				names.push_back(name);
		}
		for (const auto& entry : map)
			names.push_back(entry.GetName());
		fNames.swap(names);
	} else {
		fOwn.reserve(map.size());
		for (const auto& entry : map)
			fOwn.emplace_back(entry.GetName(), entry.GetValue());
	}
	if ((inOptions & kWithoutGetterNames) == 0 && !answered)
		_AddGetterNames();
}

} // namespace qirn
