#pragma once

#include "bags_xml/VInlineVector.h"
#include "core/IRefCountable.h"
#include "core/VObject.h"

namespace qirn {

class VStream;
class VValueBag;
template <class Value>
class VPackedDictionary;
struct VPackedValue_VBagArray;
struct _VElementsBlock;

// The ordered child bags under one element name, each holding one
// reference. Positions count from 1.
class VBagArray : public VObject, public IRefCountable {
public:
	VBagArray() = default;
	// A deep copy: every bag is copied. A bag that cannot be copied ends
	// the copy there.
	VBagArray(const VBagArray& inOther);
	VBagArray& operator=(const VBagArray&) = delete;
	~VBagArray() override;

	VIndex GetCount() const { return static_cast<VIndex>(fBags.size()); }
	// Not retained; null out of range.
	VValueBag* GetNth(VIndex inIndex) const;
	// Retained; out of range, a new empty bag. The caller releases either.
	VValueBag* RetainNth(VIndex inIndex) const;
	VIndex Find(const VValueBag* inBag) const;

	bool AddTail(VValueBag* inBag);
	// Before position inIndex: below 1 at the front, beyond the end at the end.
	bool AddNth(VValueBag* inBag, VIndex inIndex);
	void SetNth(VValueBag* inBag, VIndex inIndex);
	void DeleteNth(VIndex inIndex);
	// Takes the bag out without releasing it: the reference passes to the caller.
	void Delete(const VValueBag* inBag);
	void Destroy();

	// Count, then each bag's body; reading appends.
	VError WriteToStreamMinimal(VStream* ioStream) const;
	VError ReadFromStreamMinimal(VStream* ioStream);

protected:
	void DoOnRefCountZero() override;

private:
	using Store = VPackedDictionary<VPackedValue_VBagArray>;

	// The bag's adding of a child it made: the caller's reference passes to
	// the array, which a new bag, retained then released, would cost two
	// atomic operations more per child.
	friend class VValueBag;
	friend struct _VElementsBlock;
	// False, the reference still the caller's, when memory runs out.
	bool _AdoptTail(VValueBag* inBag);

	// A bag's first element name makes its element store and that name's
	// array in one block, which goes when both have: most bags that hold
	// children hold them under one name. Null when memory runs out.
	static Store* _NewStoreWithArray(VBagArray*& outArray);
	// Destroy an array or a store whose last holder is the caller, made in
	// a block or not.
	static void _Free(VBagArray* inArray);
	static void _FreeStore(Store* inStore);
	template <class Part>
	static void _FreePart(Part* inPart);
	// Whether the array was made in one block with the store; both then
	// go at once, the caller holding the last of each.
	static bool _SharesBlock(const VBagArray* inArray, const Store* inStore);
	static void _FreeBlock(VBagArray* inArray, Store* inStore);

	bool _InRange(VIndex inIndex) const { return inIndex >= 1 && inIndex <= GetCount(); }

	// Most names hold one bag: it is kept in the array itself.
	using Bags = VInlineVector<VValueBag*, 1>;
	Bags fBags;
	// The block made with a store, or null.
	_VElementsBlock* fBlock = nullptr;
};

} // namespace qirn
