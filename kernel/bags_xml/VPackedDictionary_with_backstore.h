#pragma once

#include "bags_xml/VPackedDictionary_base.h"

#include <memory>
#include <vector>

namespace qirn {

class VString;
class VValueSingle;

// Tag of the values an attribute store holds.
struct VPackedValue_VValueSingle {};

template <class Value>
struct _VPackedDictionary_with_backstore_slot;

template <>
struct _VPackedDictionary_with_backstore_slot<VPackedValue_VValueSingle> {
	// Most bags hold a few attributes with short names, and the character
	// data: kept inside the bag.
	static constexpr size_t kInlineSlots = 5;
	static constexpr size_t kInlineKeyBytes = 24;

	uint32 fKeyOffset = 0;
	// In 16-bit units from the start of the backstore. Packing moves runs
	// of a dictionary that is otherwise only read, hence mutable.
	mutable uint32 fValueOffset = 0;
};

template <class Value>
class VPackedDictionary_with_backstore;

// The attribute store of a bag: every value lies serialized in one vector
// of 16-bit units (its kind, then its flat data), in slot order, so that a
// bag of many small attributes costs a few blocks and streams as a whole.
// The first kInlineUnits units lie in the store itself.
template <>
class VPackedDictionary_with_backstore<VPackedValue_VValueSingle>
	: public VPackedDictionary_base<_VPackedDictionary_with_backstore_slot<VPackedValue_VValueSingle>> {
public:
	using Slot = _VPackedDictionary_with_backstore_slot<VPackedValue_VValueSingle>;
	static constexpr size_t kInlineUnits = 64;
	using Backstore = VInlineVector<uint16, kInlineUnits>;

	VPackedDictionary_with_backstore() = default;
	VPackedDictionary_with_backstore(const VPackedDictionary_with_backstore& inOther);
	VPackedDictionary_with_backstore& operator=(const VPackedDictionary_with_backstore& inOther);
	~VPackedDictionary_with_backstore() override;

	// Converts the value into outValue; false, outValue untouched, when the
	// key is absent. A read into another kind keeps the converted value.
	bool GetValue(const StPackedDictionaryKey& inKey, VValueSingle& outValue) const;
	bool GetValueAt(size_t inIndex, VValueSingle& outValue) const;
	// A new value of the stored kind (the caller owns it); null without a
	// descriptor for the kind.
	VValueSingle* NewValueAt(size_t inIndex) const;
	uint16 GetKindAt(size_t inIndex) const;
	// The units of a string stored in place (no clone set over it), valid
	// until the dictionary changes; false for any other value.
	bool GetStringUnitsAt(size_t inIndex, const UniChar*& outUnits, VIndex& outLength) const;

	// False when the key is absent.
	bool SetExistingValue(const StPackedDictionaryKey& inKey, const VValueSingle& inValue);
	bool SetValueAt(size_t inIndex, const VValueSingle& inValue);
	// Adds without looking for the key; End() when memory runs out or the
	// key cannot be stored.
	size_t Append(const StPackedDictionaryKey& inKey, const VValueSingle& inValue);
	// The same for a string, the run written without asking the value its
	// kind and size: readers add little else.
	size_t AppendString(const StPackedDictionaryKey& inKey, const VString& inText);
	size_t AppendString(const StPackedDictionaryKey& inKey, const UniChar* inUnits, VIndex inLength);
	void Clear(const StPackedDictionaryKey& inKey);
	void ClearAt(size_t inIndex);
	void RemoveAll();

	bool IsPackNeeded() const { return fClones != nullptr && fClones->fPackNeeded; }
	size_t GetBackstoreUnits() const { return fBackstore.size(); }
	bool HasCloneAt(size_t inIndex) const { return _GetClone(inIndex) != nullptr; }

	VError WriteToStream(VStream* ioStream, bool inWithHashMap) const;
	VError ReadFromStream(VStream* ioStream);

	// The bytes of a run, kind word included.
	static VSize _GetPackedSize(const uint16* inRun);
	void _Pack() const;

private:
	// The values made by a read of another kind or set without room in
	// their runs, by slot (null where the run holds the value; none past
	// the end of the vector): each overrides its run until the next pack.
	// Owned. Few dictionaries ever make one, so the bag only points at them.
	struct Clones {
		std::vector<VValueSingle*> fValues;
		// A clone holds a value its run does not.
		bool fPackNeeded = false;
	};

	VValueSingle* _GetClone(size_t inIndex) const
	{
		return fClones != nullptr && inIndex < fClones->fValues.size() ? fClones->fValues[inIndex] : nullptr;
	}
	// Makes inClone (owned, non-null) the clone of the slot, deleting the
	// one it replaces; false, inClone still the caller's, when memory runs out.
	bool _KeepClone(size_t inIndex, VValueSingle* inClone) const;
	uint16* _Run(size_t inIndex) const { return fBackstore.data() + fSlots[inIndex].fValueOffset; }
	size_t _RunEnd(size_t inIndex) const
	{
		return inIndex + 1 < fSlots.size() ? fSlots[inIndex + 1].fValueOffset : fBackstore.size();
	}
	void _DeleteClones();
	// Adds the slot of the run just written at inOffset, or takes the run
	// back; End() when the key cannot be stored.
	size_t _AppendSlot(const StPackedDictionaryKey& inKey, size_t inOffset);
	bool _CopyFrom(const VPackedDictionary_with_backstore& inOther);
	// Swaps every run between native and stream order.
	void _SwapRuns(bool inFromNative) const;
	VError _FailReadingValues(VStream* ioStream, VError inError);

	mutable Backstore fBackstore;
	mutable std::unique_ptr<Clones> fClones;
};

} // namespace qirn
