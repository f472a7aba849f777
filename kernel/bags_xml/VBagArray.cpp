/*
 * Keeps child bags by reference in a 1-based array, built either alone on the heap or together
 * with its element store in one _VElementsBlock. Each part is freed through _FreePart, so a shared
 * block is released only once both parts are gone. Out-of-range reads give null or a fresh bag;
 * out-of-range writes and deletes do nothing. Allocation failures in copying, inserting and
 * appending are caught and reported by stopping early or returning false.
 */
#include "bags_xml/VBagArray.h"

#include "bags_xml/VValueBag.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace qirn {

// A store and an array in one allocation: each, destroyed, counts itself
// out, and the last frees the block. The array may outlive its bag, held
// by anyone, and go on another thread.
struct _VElementsBlock {
	// One count for the store and one for the array; each part's Leave takes one off.
	std::atomic<uint32> fLeft{2};
	alignas(VBagArray::Store) unsigned char fStore[sizeof(VBagArray::Store)];
	alignas(VBagArray) unsigned char fArray[sizeof(VBagArray)];

	void Leave()
	{
		// fetch_sub returns the previous value, so 1 means this was the last part; acq_rel makes
		// the other part's writes visible before the block is destroyed.
		if (fLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) {
			this->~_VElementsBlock();
			::operator delete(this);
		}
	}
};

VBagArray::Store* VBagArray::_NewStoreWithArray(VBagArray*& outArray)
{
	void* memory = ::operator new(sizeof(_VElementsBlock), std::nothrow);
	if (memory == nullptr)
		return nullptr;
	_VElementsBlock* block = new (memory) _VElementsBlock;
	// Both parts are built in place inside the block and record it, so _FreePart knows to leave
	// the block instead of deleting them.
	Store* store = new (block->fStore) Store;
	outArray = new (block->fArray) VBagArray;
	store->fBlock = block;
	outArray->fBlock = block;
	return store;
}

template <class Part>
void VBagArray::_FreePart(Part* inPart)
{
	// A part made in a block is destroyed in place; one made alone was allocated with new.
	if (_VElementsBlock* block = inPart->fBlock) {
		inPart->~Part();
		block->Leave();
	} else {
		delete inPart;
	}
}

void VBagArray::_Free(VBagArray* inArray)
{
	_FreePart(inArray);
}

void VBagArray::_FreeStore(Store* inStore)
{
	_FreePart(inStore);
}

bool VBagArray::_SharesBlock(const VBagArray* inArray, const Store* inStore)
{
	return inArray->fBlock != nullptr && inArray->fBlock == inStore->fBlock;
}

void VBagArray::_FreeBlock(VBagArray* inArray, Store* inStore)
{
	// The caller holds the last of both parts, so the count is skipped and the block is destroyed
	// and freed directly.
	_VElementsBlock* block = inArray->fBlock;
	inArray->~VBagArray();
	inStore->~Store();
	block->~_VElementsBlock();
	::operator delete(block);
}

void VBagArray::DoOnRefCountZero()
{
	_Free(this);
}

VBagArray::VBagArray(const VBagArray& inOther) : VObject(), IRefCountable(inOther)
{
	try {
		// A failed reserve leaves an empty array; a failed bag copy below keeps the bags copied so
		// far.
		fBags.reserve(inOther.fBags.size());
	} catch (const std::bad_alloc&) {
		return;
	}
	for (const VValueBag* bag : inOther.fBags) {
		VValueBag* copy = new (std::nothrow) VValueBag(*bag);
		if (copy == nullptr)
			return;
		fBags.push_back(copy);
	}
}

VBagArray::~VBagArray()
{
	Destroy();
}

VValueBag* VBagArray::GetNth(VIndex inIndex) const
{
	return _InRange(inIndex) ? fBags[static_cast<size_t>(inIndex - 1)] : nullptr;
}

VValueBag* VBagArray::RetainNth(VIndex inIndex) const
{
	if (!_InRange(inIndex))
		return new VValueBag;
	return RetainRefCountable(fBags[static_cast<size_t>(inIndex - 1)]);
}

VIndex VBagArray::Find(const VValueBag* inBag) const
{
	auto found = std::find(fBags.begin(), fBags.end(), inBag);
	return found != fBags.end() ? static_cast<VIndex>(found - fBags.begin()) + 1 : 0;
}

bool VBagArray::AddTail(VValueBag* inBag)
{
	return AddNth(inBag, GetCount() + 1);
}

bool VBagArray::AddNth(VValueBag* inBag, VIndex inIndex)
{
	if (inBag == nullptr)
		return false;
	// Example with 3 bags: index 0 becomes 1 (front), index 9 becomes 4 (end).
	VIndex position = std::clamp<VIndex>(inIndex, 1, GetCount() + 1);
	try {
		fBags.insert(fBags.begin() + (position - 1), inBag);
	} catch (const std::bad_alloc&) {
		return false;
	}
	// Retained only after the insert succeeds, so a failure leaves the caller's reference
	// untouched.
	inBag->Retain();
	return true;
}

bool VBagArray::_AdoptTail(VValueBag* inBag)
{
	try {
		fBags.push_back(inBag);
	} catch (const std::bad_alloc&) {
		return false;
	}
	return true;
}

void VBagArray::SetNth(VValueBag* inBag, VIndex inIndex)
{
	if (inBag == nullptr || !_InRange(inIndex))
		return;
	VValueBag*& entry = fBags[static_cast<size_t>(inIndex - 1)];
	// Assigning the same bag again would otherwise release the array's only reference before the
	// retain takes effect.
	if (entry == inBag)
		return;
	VValueBag* old = entry;
	entry = RetainRefCountable(inBag);
	old->Release();
}

void VBagArray::DeleteNth(VIndex inIndex)
{
	if (!_InRange(inIndex))
		return;
	VValueBag* bag = fBags[static_cast<size_t>(inIndex - 1)];
	// Erased before the release, whose destructor may run, so the array never holds a freed bag.
	fBags.erase(fBags.begin() + (inIndex - 1));
	bag->Release();
}

void VBagArray::Delete(const VValueBag* inBag)
{
	auto found = std::find(fBags.begin(), fBags.end(), inBag);
	if (found != fBags.end())
		fBags.erase(found);
}

void VBagArray::Destroy()
{
	// Most arrays a tree's release frees are emptied already.
	if (fBags.empty()) {
		fBags.Reset();
		return;
	}
	// Emptied before the releases, which run destructors: the array is
	// never seen holding a bag already freed.
	Bags bags;
	bags.swap(fBags);
	for (VValueBag* bag : bags)
		bag->Release();
}

} // namespace qirn
