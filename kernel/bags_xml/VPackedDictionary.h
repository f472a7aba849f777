#pragma once

#include "bags_xml/VPackedDictionary_base.h"

#include <utility>

namespace qirn {

class VBagArray;
struct _VElementsBlock;

// Tag of the values an element store holds.
struct VPackedValue_VBagArray {};

template <class Value>
struct _VPackedDictionary_slot;

template <>
struct _VPackedDictionary_slot<VPackedValue_VBagArray> {
	// Most bags hold children under one or two names.
	static constexpr size_t kInlineSlots = 2;
	static constexpr size_t kInlineKeyBytes = 16;

	uint32 fKeyOffset = 0;
	// One reference.
	VBagArray* fArray = nullptr;
};

template <class Value>
class VPackedDictionary;

// The element store of a bag: element name to the array of child bags.
template <>
class VPackedDictionary<VPackedValue_VBagArray>
	: public VPackedDictionary_base<_VPackedDictionary_slot<VPackedValue_VBagArray>> {
public:
	using Slot = _VPackedDictionary_slot<VPackedValue_VBagArray>;

	VPackedDictionary() = default;
	// The copy shares the arrays, each retained once more; the bag's copy
	// then replaces them by copies of its own.
	VPackedDictionary(const VPackedDictionary& inOther);
	VPackedDictionary& operator=(const VPackedDictionary&) = delete;
	~VPackedDictionary() override;

	VBagArray* GetValue(const StPackedDictionaryKey& inKey) const;
	VBagArray* GetValueAt(size_t inIndex) const { return fSlots[inIndex].fArray; }
	// Hands the slot's reference to the caller, leaving the slot empty.
	VBagArray* _TakeValueAt(size_t inIndex) { return std::exchange(fSlots[inIndex].fArray, nullptr); }
	// Stores the array (retained), releasing the one it replaces; End()
	// when the key is new and cannot be added.
	size_t SetValue(const StPackedDictionaryKey& inKey, VBagArray* inArray);
	void SetValueAt(size_t inIndex, VBagArray* inArray);
	// Adds a name the caller knows absent, taking over the caller's
	// reference to the array; End(), the reference still the caller's, when
	// it cannot be added.
	size_t AdoptNew(const StPackedDictionaryKey& inKey, VBagArray* inArray);
	void Clear(const StPackedDictionaryKey& inKey);
	void ClearAt(size_t inIndex);
	void RemoveAll();

private:
	// The block made with an array, or null (see VBagArray).
	friend class VBagArray;
	_VElementsBlock* fBlock = nullptr;
};

} // namespace qirn
