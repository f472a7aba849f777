/*
 * Walks a JSON object's properties in two phases: first a name list, read and written through the
 * object's GetProperty and SetProperty so that getters and implementations run, then the own
 * properties by a cursor each subclass defines. The mutable and constant iterators read own
 * entries live from map slots, stepping past removed ones. The constant one switches to an
 * all-names snapshot for locked or sharable objects, and the ordered one copies the own entries at
 * construction.
 */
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

// Own values are read under the object's read lock. Unless the walk shares texts, a short string
// of a parsed document is then copied so the caller may keep it.
VJSONValue VJSONPropertyIteratorBase::GetValue(VDBLanguageContext* inContext) const
{
	if (_OnNames())
		return fObject->GetProperty(fNames[fNameIndex], inContext);
	VJSONValue value;
	{
		VJSONReadLock lock(fObject.Get());
		value = _OwnValue();
	}
	if (!fSharingTexts)
		value._OwnShortParsedString();
	return value;
}

namespace {

// A name for the caller to keep (VJSONValue::_KeepText).
VString KeptName(const VJSONPropertyMap::value_type& inEntry)
{
	VString name;
	VJSONValue::_KeepText(inEntry.GetNameText(), name);
	return name;
}

} // namespace

// Answers SlotCount() when no live slot remains from fSlot on, which _SlotIsValid takes as the end
// of the walk.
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
	// Any status but eJSONStatus_NotHandled counts as an answer: an implementation that answers
	// with no names still keeps the getter names out.
	return impl != nullptr && impl->IJSON_GetPropertyNames(fNames) != eJSONStatus_NotHandled;
}

void VJSONPropertyIteratorBase::_AddGetterNames()
{
	if (const VJSONClass* theClass = fObject->GetClass(); theClass != nullptr)
		theClass->GetGetterNames(fNames);
}

bool VJSONPropertyIteratorBase::_IsSnapshotObject() const
{
	// A storage locker alone makes a snapshot object; otherwise only the return value of the
	// implementation's IJSON_IsSharable decides.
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
	// In snapshot mode the own names are appended, as kept copies, under the read lock, and
	// fSnapshot turns the slot cursor off, so own values too are read by name.
	if (_IsSnapshotObject()) {
		fSnapshot = true;
		VJSONReadLock lock(inObject);
		for (const auto& entry : inObject->_GetProperties())
			fNames.push_back(KeptName(entry));
	}
	if (!answered)
		_AddGetterNames();
}

// ---------------------------------------------------------------------------

VJSONPropertyConstOrderedIterator::VJSONPropertyConstOrderedIterator(const VJSONObject* inObject, uint32 inOptions)
: VJSONPropertyIteratorBase(inObject)
{
	const bool answered = (inOptions & kWithoutImplementationNames) == 0 && _AskImplementationNames();
	const bool sharing = (inOptions & _kSharingTexts) != 0;
	fSharingTexts = sharing;
	// The read lock is held to the end of the constructor, so fOwn or the name list reflects a
	// single state of the map.
	VJSONReadLock lock(inObject);
	const VJSONPropertyMap& map = inObject->_GetProperties();
	if (_IsSnapshotObject()) {
		// The implementation's names that are no own property, then the own
		// names in order: all walked by name.
		std::vector<VString> names;
		// An implementation name that is also an own property is dropped here, so that it is read
		// once, at its place among the own names.
		for (const VString& name : fNames) {
			if (map.Find(name) == nullptr)
				names.push_back(name);
		}
		for (const auto& entry : map)
			names.push_back(sharing ? entry.GetName() : KeptName(entry));
		fNames.swap(names);
	} else {
		fOwn.reserve(map.size());
		for (const auto& entry : map) {
			if (sharing) {
				fOwn.emplace_back(entry.GetName(), entry.GetValue());
				continue;
			}
			fOwn.emplace_back(KeptName(entry), entry.GetValue());
			fOwn.back().second._OwnShortParsedString();
		}
	}
	// Example: options 5 (1 | 4) skip the implementation's names and share texts, yet getter names
	// are still appended last.
	if ((inOptions & kWithoutGetterNames) == 0 && !answered)
		_AddGetterNames();
}

} // namespace qirn
