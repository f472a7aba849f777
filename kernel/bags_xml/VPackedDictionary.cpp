/*
 * Keeps one counted reference per child-bag array in the element store's slots, retaining and
 * releasing as arrays are stored, replaced and dropped.
 */
#include "bags_xml/VPackedDictionary.h"

#include "bags_xml/VBagArray.h"

namespace qirn {

using ElementDictionary = VPackedDictionary<VPackedValue_VBagArray>;

ElementDictionary::VPackedDictionary(const VPackedDictionary& inOther) : VPackedDictionary_base()
{
	// On memory failure the copy stays empty; the hash map is not copied but rebuilt by the first
	// search that needs it.
	try {
		fKeys = inOther.fKeys;
		fSlots = inOther.fSlots;
	} catch (const std::bad_alloc&) {
		_ClearKeys();
		return;
	}
	for (Slot& slot : fSlots)
		RetainRefCountable(slot.fArray);
}

ElementDictionary::~VPackedDictionary()
{
	RemoveAll();
}

VBagArray* ElementDictionary::GetValue(const StPackedDictionaryKey& inKey) const
{
	size_t index = _Find(inKey);
	return index != End() ? fSlots[index].fArray : nullptr;
}

size_t ElementDictionary::SetValue(const StPackedDictionaryKey& inKey, VBagArray* inArray)
{
	size_t index = _Find(inKey);
	if (index == End()) {
		// A new key first gets an empty slot; the array is then stored as a replacement of
		// nothing.
		index = _AppendKeyAndSlot(inKey, Slot());
		if (index == End())
			return End();
	}
	SetValueAt(index, inArray);
	return index;
}

size_t ElementDictionary::AdoptNew(const StPackedDictionaryKey& inKey, VBagArray* inArray)
{
	Slot slot;
	slot.fArray = inArray;
	return _AppendKeyAndSlot(inKey, slot);
}

void ElementDictionary::SetValueAt(size_t inIndex, VBagArray* inArray)
{
	Slot& slot = fSlots[inIndex];
	if (slot.fArray == inArray)
		return;
	VBagArray* old = slot.fArray;
	slot.fArray = RetainRefCountable(inArray);
	ReleaseRefCountable(&old);
}

void ElementDictionary::Clear(const StPackedDictionaryKey& inKey)
{
	size_t index = _Find(inKey);
	if (index != End())
		ClearAt(index);
}

void ElementDictionary::ClearAt(size_t inIndex)
{
	VBagArray* array = fSlots[inIndex].fArray;
	_EraseKeyAndSlot(inIndex);
	// Released only after its slot is gone, so code run by the release sees the dictionary without
	// it.
	ReleaseRefCountable(&array);
}

void ElementDictionary::RemoveAll()
{
	// The slots are moved out and the keys cleared before any release, so releases find the
	// dictionary already empty.
	Slots slots;
	slots.swap(fSlots);
	_ClearKeys();
	for (Slot& slot : slots)
		ReleaseRefCountable(&slot.fArray);
}

} // namespace qirn
