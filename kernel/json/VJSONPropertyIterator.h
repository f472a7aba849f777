#pragma once

#include "core/VObject.h"
#include "core/VString.h"
#include "json/VJSONObject.h"
#include "json/VStorageLocker.h"

#include <algorithm>
#include <vector>

namespace qirn {

class VDBLanguageContext;

// What the property iterators share: a list of names walked first (read
// through GetProperty), then the own properties by a cursor of each kind.
class VJSONPropertyIteratorBase : public VObject {
public:
	bool IsValid() const { return _OnNames() || _OwnIsValid(); }
	VJSONPropertyIteratorBase& operator++();
	const VString& GetName() const { return _OnNames() ? fNames[fNameIndex] : _OwnName(); }
	VJSONValue GetValue(VDBLanguageContext* inContext = nullptr) const;

protected:
	explicit VJSONPropertyIteratorBase(const VJSONObject* inObject)
	: fObject(const_cast<VJSONObject*>(inObject))
	{
	}
	~VJSONPropertyIteratorBase() override = default;

	bool _OnNames() const { return fNameIndex < fNames.size(); }
	// The first live own property at or after the cursor: a property removed
	// during the walk is passed over. The one a test of validity found is the
	// one the walk steps past, even when the code that read it removed it.
	size_t _LiveSlot() const;
	bool _SlotIsValid() const
	{
		fShown = _LiveSlot();
		return fShown < fObject->_GetProperties().SlotCount();
	}
	void _NextSlot() { fSlot = std::max(fShown, fSlot) + 1; }
	const VJSONPropertyMap::value_type& _SlotEntry() const { return fObject->_GetProperties().SlotAt(_LiveSlot()); }
	// The entry's name, in a string of the iterator's: a short name of a
	// parsed document copied (the caller may keep it), any other sharing the
	// entry's buffer.
	const VString& _SlotName() const
	{
		VJSONValue::_KeepText(_SlotEntry().GetNameText(), fSlotName);
		return fSlotName;
	}
	// Asks the implementation's names into the list; false when it does not answer.
	bool _AskImplementationNames();
	// Appends the names of the class's getters.
	void _AddGetterNames();
	// Whether the object is walked over a snapshot of its names.
	bool _IsSnapshotObject() const;

	virtual bool _OwnIsValid() const = 0;
	virtual void _OwnNext() = 0;
	virtual const VString& _OwnName() const = 0;
	virtual const VJSONValue& _OwnValue() const = 0;

	VRefPtr<VJSONObject> fObject;
	std::vector<VString> fNames;
	size_t fNameIndex = 0;
	// The own properties' cursor, a slot of the object's map.
	size_t fSlot = 0;
	mutable size_t fShown = 0;
	mutable VString fSlotName;
	// A walk of the library's own: short texts are not copied.
	bool fSharingTexts = false;
};

// Walks an object's names and values, the names only its implementation
// knows (else its class's getter names) first, then its own properties in
// insertion order. It holds the use of
// the object's locker for its life, so that it may change values.
class VJSONPropertyIterator : public VJSONPropertyIteratorBase {
public:
	explicit VJSONPropertyIterator(VJSONObject* inObject);

	// An undefined value is ignored: the entry under the cursor stays.
	void SetValue(const VJSONValue& inValue, VDBLanguageContext* inContext = nullptr);

private:
	bool _OwnIsValid() const override { return _SlotIsValid(); }
	void _OwnNext() override { _NextSlot(); }
	const VString& _OwnName() const override { return _SlotName(); }
	const VJSONValue& _OwnValue() const override { return _SlotEntry().GetValue(); }

	VJSONUser fUser;
};

// Walks a constant object. A shared (or sharable) object is walked over a
// snapshot of its names; any other live, after the implementation's names
// (else the class's getter names).
class VJSONPropertyConstIterator : public VJSONPropertyIteratorBase {
public:
	explicit VJSONPropertyConstIterator(const VJSONObject* inObject);

private:
	bool _OwnIsValid() const override { return !fSnapshot && _SlotIsValid(); }
	void _OwnNext() override { _NextSlot(); }
	const VString& _OwnName() const override { return _SlotName(); }
	const VJSONValue& _OwnValue() const override { return _SlotEntry().GetValue(); }

	bool fSnapshot = false;
};

// Walks a constant object's own properties in insertion order (as they stood
// when it was made), after the
// implementation's names (else the class's getter names). Option 1 leaves
// the implementation's names out; option 2 the getter names. Option 4, for
// the library's own walks, which let go of what they read or keep it in a
// tree, leaves the short names and strings of a parsed document sharing its
// buffers instead of copying them.
class VJSONPropertyConstOrderedIterator : public VJSONPropertyIteratorBase {
public:
	static constexpr uint32 kWithoutImplementationNames = 1;
	static constexpr uint32 kWithoutGetterNames = 2;
	static constexpr uint32 _kSharingTexts = 4;

	VJSONPropertyConstOrderedIterator(const VJSONObject* inObject, uint32 inOptions);

private:
	bool _OwnIsValid() const override { return fOwnIndex < fOwn.size(); }
	void _OwnNext() override { ++fOwnIndex; }
	const VString& _OwnName() const override { return fOwn[fOwnIndex].first; }
	const VJSONValue& _OwnValue() const override { return fOwn[fOwnIndex].second; }

	// The own properties as they stood when the walk began, held: the code
	// that reading a value runs (a getter, an implementation) may remove
	// any of them from the object.
	std::vector<std::pair<VString, VJSONValue>> fOwn;
	size_t fOwnIndex = 0;
};

} // namespace qirn
