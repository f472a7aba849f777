/*
 * Keeps a tree node: attributes live in a packed dictionary (fAttributes) and child bags live in
 * arrays, one array per element name, in a store (fElements) that exists only once an element is
 * added. Copying and deleting a tree run as loops over thread-local pending lists instead of
 * nested calls, so stack depth stays flat however deep the tree is. Path methods split a path into
 * keys and, at each step, follow the first bag under that key. Merges, sorting against ordering
 * tables and a UTF-16 debug dump work on top of the same attribute and element accessors.
 */
#include "bags_xml/VValueBag.h"

#include "bags_xml/IBaggable.h"
#include "bags_xml/JSONMarkerBagKeys.h"
#include "bags_xml/VBagArray.h"
#include "core/VBoolean.h"
#include "core/VLong.h"
#include "core/VLong8.h"
#include "core/VReal.h"
#include "core/VString.h"
#include "core/VTextConverter_UTF8.h"
#include "core/VTime.h"
#include "core/VUUID.h"
#include "core/VWord.h"
#include "process/VProcess.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

namespace qirn {

const VValueInfo_default<VValueBag, 200> VValueBag::sInfo;

const StBagKeyNoDefault JSONMarkerBagKeys::objectunic("____objectunic");
const StBagKeyNoDefault JSONMarkerBagKeys::property_name_in_jsarray("____property_name_in_jsarray");
const StBagKeyNoDefault JSONMarkerBagKeys::FakeArrayElement("____FakeArrayElement");
const VString kJSONCDataMember("__CDATA");

namespace {

// The attribute under which character data is kept, shared by CDataAttributeName and
// _AppendToCData.
const StPackedDictionaryKey sCDataKey("<>");

// The name of an element or attribute, decoded from its UTF-8 bytes.
void DecodeName(const char* inBytes, size_t inLength, VString& outName)
{
	outName.Clear();
	outName.FromBlock(inBytes, inLength, VTC_UTF_8);
}

// Reads an attribute through a value of the scalar kind asked for.
template <class Value, typename T>
bool GetScalar(const VValueBag& inBag, const StPackedDictionaryKey& inKey, T& outValue)
{
	// The value has the kind asked for, so GetAttribute converts a stored value of another kind
	// into it; static_cast then gives the plain type, for example VWord::Get into an sWORD.
	Value value;
	if (!inBag.GetAttribute(inKey, value))
		return false;
	outValue = static_cast<T>(value.Get());
	return true;
}

} // namespace

namespace {

// The copies whose elements are still to copy, made by the outer copy of
// this thread one after the other instead of inside each other, so that a
// bag as deep as the readers take is copied on any stack. The copies are
// the outer copy's own until it ends: nobody else sees them.
constinit thread_local std::vector<std::pair<VValueBag*, const VValueBag*>>* tPendingCopies = nullptr;

} // namespace

// Attributes copy with fAttributes; only the element store is deferred. Inside an outer copy on
// this thread, the new bag is queued with fElements still null, and it is complete only when that
// outer constructor returns.
VValueBag::VValueBag(const VValueBag& inOther)
	: VValue(inOther), IRefCountable(inOther), fAttributes(inOther.fAttributes)
{
	if (inOther.fElements == nullptr)
		return;
	// A bag copied while an outer copy runs (tPendingCopies set) only queues itself. The outer
	// loop fills it in later.
	if (tPendingCopies != nullptr) {
		try {
			tPendingCopies->emplace_back(this, &inOther);
			return;
		} catch (const std::bad_alloc&) {
			// Copied here then, one level deeper.
		}
		_CopyElementsFrom(inOther);
		return;
	}
	std::vector<std::pair<VValueBag*, const VValueBag*>> pending;
	// StDone resets the pointer when the constructor leaves, on an exception too, so a later copy
	// on this thread starts its own list.
	tPendingCopies = &pending;
	struct StDone {
		~StDone() { tPendingCopies = nullptr; }
	} done;
	// Each _CopyElementsFrom may queue more pairs (the bags inside the arrays it copies), and the
	// loop runs until none are left. Its false result is not checked here, so a failed step leaves
	// that copy sharing or missing elements.
	_CopyElementsFrom(inOther);
	while (!pending.empty()) {
		// The pair is copied out before pop_back, which would otherwise destroy the element the
		// names refer to.
		const auto [copy, original] = pending.back();
		pending.pop_back();
		copy->_CopyElementsFrom(*original);
	}
}

namespace {

// The element stores met while a store is deleted on this thread, deleted
// by that outer deletion one after the other instead of inside each other.
// The list is the outer deletion's own: a thread-local list would be gone
// when a static object releases its bag at exit.
constinit thread_local std::vector<VValueBag::Elements*>* tPendingElements = nullptr;

} // namespace

// Follows the same pattern as the copy constructor: a store met while a deletion runs on this
// thread (for example by a bag's destructor called from _DeleteStore) is queued, and the outermost
// call frees the queued stores in turn until the list is empty.
void VValueBag::_DeleteElements(Elements* inElements)
{
	if (inElements == nullptr)
		return;
	if (tPendingElements != nullptr) {
		try {
			tPendingElements->push_back(inElements);
			return;
		} catch (const std::bad_alloc&) {
			// Deleted here then, one level deeper.
		}
		_DeleteStore(inElements);
		return;
	}
	std::vector<Elements*> pending;
	tPendingElements = &pending;
	_DeleteStore(inElements);
	while (!pending.empty()) {
		Elements* next = pending.back();
		pending.pop_back();
		_DeleteStore(next);
	}
	tPendingElements = nullptr;
}

// Walks the tree with an explicit frame stack. Each frame moves through these states: take the
// next slot's array, hand its bags out one at a time, free the array, then free the store and the
// bag that owned it. Example: a store with one slot holding two plain bags with no elements and no
// other holders: the slot is taken, both bags are deleted (last one first), the array is freed,
// then the store is freed and the walk returns.
void VValueBag::_DeleteStore(Elements* inElements)
{
	// The arrays and bags whose last reference the tree holds are freed
	// here, without a virtual release and an atomic write for each: nobody
	// else can see them. Children go before their parents and the last
	// before the first, nearly the reverse of the order a reader made them
	// in: the allocator then takes most blocks back next to free ones,
	// which costs it far less than blocks scattered among used ones.
	struct Frame {
		// Freed after its store; null for the store the walk began with.
		VValueBag* fBag;
		Elements* fStore;
		size_t fSlotsLeft;
		// The array being emptied, the walk's own, or null.
		VBagArray* fArray;
		size_t fBagsLeft;
		// The array made in one block with the store, emptied: the walk
		// holds both, and frees them together without counting them out.
		VBagArray* fBlockArray;
	};
	std::vector<Frame> frames;
	Frame top{nullptr, inElements, inElements->GetCount(), nullptr, 0, nullptr};
	for (;;) {
		if (top.fArray != nullptr && top.fBagsLeft > 0) {
			// Pre-decrement takes the bags from the end of the array toward its start.
			VValueBag* bag = top.fArray->fBags[--top.fBagsLeft];
			// A bag of a class of its own may keep itself or hold more: its
			// release is its class's. The bags under it still come back to
			// this walk, through the pending list.
			if (typeid(*bag) != typeid(VValueBag)) {
				bag->Release();
				continue;
			}
			// A bag that another holder still references is left to that holder.
			if (!bag->_ReleaseIsLast())
				continue;
			// fElements is nulled before the bag is deleted, so its destructor finds nothing to
			// free and the store is never freed twice.
			Elements* store = std::exchange(bag->fElements, nullptr);
			if (store != nullptr) {
				try {
					// The parent frame is saved and the walk descends. The bag itself is deleted
					// when its own frame finishes.
					frames.push_back(top);
					top = Frame{bag, store, store->GetCount(), nullptr, 0, nullptr};
					continue;
				} catch (const std::bad_alloc&) {
					// Left to the pending list, or one level deeper.
					_DeleteElements(store);
				}
			}
			delete bag;
		} else if (top.fArray != nullptr) {
			// Every bag in the vector was released or deleted above, so the array goes empty.
			top.fArray->fBags.clear();
			VBagArray* array = std::exchange(top.fArray, nullptr);
			// An array allocated in the same block as its store must not be freed alone. It is
			// kept until the store's frame ends.
			if (VBagArray::_SharesBlock(array, top.fStore))
				top.fBlockArray = array;
			else
				VBagArray::_Free(array);
		} else if (top.fSlotsLeft > 0) {
			// Slots are taken from last to first. An array that someone else still holds is only
			// dropped from the store, never walked.
			VBagArray* array = top.fStore->_TakeValueAt(--top.fSlotsLeft);
			if (array != nullptr && array->_ReleaseIsLast()) {
				top.fArray = array;
				top.fBagsLeft = array->fBags.size();
			}
		} else {
			// Once all slots are done, the store is freed, together with its block array if one
			// was kept.
			if (top.fBlockArray != nullptr)
				VBagArray::_FreeBlock(top.fBlockArray, top.fStore);
			else
				VBagArray::_FreeStore(top.fStore);
			// This is null for the first frame, where the delete does nothing. For other frames it
			// is the bag whose store this was.
			delete top.fBag;
			if (frames.empty())
				return;
			// The walk resumes the parent frame at the point where it descended.
			top = frames.back();
			frames.pop_back();
		}
	}
}

VValueBag::~VValueBag()
{
	_DeleteElements(fElements);
}

const VValueInfo* VValueBag::GetValueInfo() const
{
	return &sInfo;
}

VValueBag* VValueBag::Clone() const
{
	// Returns null rather than throwing when memory runs out.
	return new (std::nothrow) VValueBag(*this);
}

// False means memory ran out; fElements may already hold a partial store that still shares some
// arrays.
bool VValueBag::_CopyElementsFrom(const VValueBag& inOther)
{
	if (inOther.fElements == nullptr)
		return true;
	fElements = new (std::nothrow) Elements(*inOther.fElements);
	if (fElements == nullptr)
		return false;
	// The copied store shares the other bag's arrays: each gets a copy of
	// its own. A copy that fails leaves that name sharing, still counted.
	for (size_t index = 0; index < fElements->GetCount(); ++index) {
		VBagArray* shared = fElements->GetValueAt(index);
		if (shared == nullptr)
			continue;
		VBagArray* copy = new (std::nothrow) VBagArray(*shared);
		if (copy == nullptr)
			return false;
		// Once the store holds the copy, the reference that new gave the copy is dropped.
		fElements->SetValueAt(index, copy);
		copy->Release();
	}
	return true;
}

// ---------------------------------------------------------------------------
// Attributes

void VValueBag::SetAttribute(const StPackedDictionaryKey& inKey, const VValueSingle& inValue)
{
	// Replaces the value in place when the key exists. Otherwise it appends, and an append that
	// fails leaves the bag without the attribute, with nothing reported.
	if (!fAttributes.SetExistingValue(inKey, inValue))
		fAttributes.Append(inKey, inValue);
}

bool VValueBag::GetAttribute(const StPackedDictionaryKey& inKey, VValueSingle& outValue) const
{
	return fAttributes.GetValue(inKey, outValue);
}

bool VValueBag::AttributeExists(const StPackedDictionaryKey& inKey) const
{
	return fAttributes._Find(inKey) != fAttributes.End();
}

void VValueBag::RemoveAttribute(const StPackedDictionaryKey& inKey)
{
	fAttributes.Clear(inKey);
}

void VValueBag::SetBool(const StPackedDictionaryKey& inKey, bool inValue)
{
	SetAttribute(inKey, VBoolean(inValue));
}

void VValueBag::SetWord(const StPackedDictionaryKey& inKey, sWORD inValue)
{
	SetAttribute(inKey, VWord(inValue));
}

void VValueBag::SetLong(const StPackedDictionaryKey& inKey, sLONG inValue)
{
	SetAttribute(inKey, VLong(inValue));
}

void VValueBag::SetLong8(const StPackedDictionaryKey& inKey, sLONG8 inValue)
{
	SetAttribute(inKey, VLong8(inValue));
}

void VValueBag::SetReal(const StPackedDictionaryKey& inKey, Real inValue)
{
	SetAttribute(inKey, VReal(inValue));
}

void VValueBag::SetString(const StPackedDictionaryKey& inKey, const VString& inValue)
{
	// A new string takes the AppendString path, which writes the run without asking the value its
	// kind and size.
	if (!fAttributes.SetExistingValue(inKey, inValue))
		fAttributes.AppendString(inKey, inValue);
}

void VValueBag::SetVUUID(const StPackedDictionaryKey& inKey, const VUUID& inValue)
{
	SetAttribute(inKey, inValue);
}

bool VValueBag::GetBool(const StPackedDictionaryKey& inKey, bool& outValue) const
{
	return GetScalar<VBoolean>(*this, inKey, outValue);
}

bool VValueBag::GetWord(const StPackedDictionaryKey& inKey, sWORD& outValue) const
{
	return GetScalar<VWord>(*this, inKey, outValue);
}

bool VValueBag::GetLong(const StPackedDictionaryKey& inKey, sLONG& outValue) const
{
	return GetScalar<VLong>(*this, inKey, outValue);
}

bool VValueBag::GetLong8(const StPackedDictionaryKey& inKey, sLONG8& outValue) const
{
	return GetScalar<VLong8>(*this, inKey, outValue);
}

bool VValueBag::GetReal(const StPackedDictionaryKey& inKey, Real& outValue) const
{
	return GetScalar<VReal>(*this, inKey, outValue);
}

bool VValueBag::GetString(const StPackedDictionaryKey& inKey, VString& outValue) const
{
	// A stored value of another kind is converted into the string, per GetValue.
	return GetAttribute(inKey, outValue);
}

bool VValueBag::GetVUUID(const StPackedDictionaryKey& inKey, VUUID& outValue) const
{
	return GetAttribute(inKey, outValue);
}

void VValueBag::SetTime(const StPackedDictionaryKey& inKey, const VTime& inValue)
{
	SetAttribute(inKey, inValue);
}

bool VValueBag::GetTime(const StPackedDictionaryKey& inKey, VTime& outValue) const
{
	return GetAttribute(inKey, outValue);
}

const StPackedDictionaryKey& VValueBag::CDataAttributeName()
{
	return sCDataKey;
}

void VValueBag::AppendToCData(const VString& inText)
{
	_AppendToCData(inText.GetCPointer(), inText.GetLength());
}

// Appends to existing character data by reading it, extending it and writing it back at the index
// already found. For example, "ab" followed by "cd" is stored as "abcd".
void VValueBag::_AppendToCData(const UniChar* inUnits, VIndex inLength)
{
	size_t index = fAttributes._Find(sCDataKey);
	if (index == fAttributes.End()) {
		// Known absent: added without a second search.
		fAttributes.AppendString(sCDataKey, inUnits, inLength);
		return;
	}
	VString text;
	fAttributes.GetValueAt(index, text);
	text.AppendUniChars(inUnits, inLength);
	fAttributes.SetValueAt(index, text);
}

// With inIgnoreMarkers, the two JSON marker attributes do not count. For example, a bag whose only
// attribute is objectunic is empty when markers are ignored and not empty otherwise.
bool VValueBag::IsEmpty(bool inIgnoreMarkers) const
{
	if (GetElementNamesCount() > 0)
		return false;
	size_t count = fAttributes.GetCount();
	if (inIgnoreMarkers) {
		for (const StPackedDictionaryKey* marker : {&JSONMarkerBagKeys::objectunic, &JSONMarkerBagKeys::property_name_in_jsarray}) {
			if (AttributeExists(*marker))
				--count;
		}
	}
	return count == 0;
}

// ---------------------------------------------------------------------------
// Elements

VIndex VValueBag::GetElementNamesCount() const
{
	return fElements != nullptr ? static_cast<VIndex>(fElements->GetCount()) : 0;
}

// The index is 1-based: 1 maps to store slot 0. Outside 1..count, outName is cleared and null is
// returned.
VBagArray* VValueBag::GetNthElementName(VIndex inIndex, VString* outName) const
{
	if (inIndex < 1 || inIndex > GetElementNamesCount()) {
		if (outName != nullptr)
			outName->Clear();
		return nullptr;
	}
	size_t index = static_cast<size_t>(inIndex - 1);
	if (outName != nullptr)
		DecodeName(fElements->GetKeyBytesAt(index), fElements->GetKeyLengthAt(index), *outName);
	return fElements->GetValueAt(index);
}

VBagArray* VValueBag::GetElements(const StPackedDictionaryKey& inKey) const
{
	return fElements != nullptr ? fElements->GetValue(inKey) : nullptr;
}

// Returns null when memory runs out, in which case SetElements does nothing.
VValueBag::Elements* VValueBag::_GetOrCreateElements()
{
	if (fElements == nullptr)
		fElements = new (std::nothrow) Elements;
	return fElements;
}

void VValueBag::SetElements(const StPackedDictionaryKey& inKey, VBagArray* inArray)
{
	if (Elements* elements = _GetOrCreateElements())
		elements->SetValue(inKey, inArray);
}

void VValueBag::AddElement(const StPackedDictionaryKey& inKey, VValueBag* inBag)
{
	if (inBag == nullptr)
		return;
	// This retain is the reference the store will keep. It is released again when adoption fails,
	// so the caller's own reference is the same either way.
	inBag->Retain();
	if (!_AdoptElement(inKey, inBag))
		inBag->Release();
}

// On true, the store owns the reference in inBag. On false, the caller still owns it.
bool VValueBag::_AdoptElement(const StPackedDictionaryKey& inKey, VValueBag* inBag)
{
	if (VBagArray* array = GetElements(inKey))
		return array->_AdoptTail(inBag);
	// The name is absent: the new array goes in without a second search.
	VBagArray* array = nullptr;
	if (fElements == nullptr) {
		// The first element creates the store and its array in one block. This is the pairing that
		// _SharesBlock detects when the tree is deleted.
		fElements = VBagArray::_NewStoreWithArray(array);
		if (fElements == nullptr)
			return false;
	} else {
		array = new (std::nothrow) VBagArray;
		if (array == nullptr)
			return false;
	}
	Elements* elements = fElements;
	if (!array->_AdoptTail(inBag)) {
		array->Release();
		return false;
	}
	// AdoptNew gives the store the array's reference and returns End() when the key cannot be
	// stored.
	if (elements->AdoptNew(inKey, array) == elements->End()) {
		// Emptied first: the bag goes back to the caller, not with the array.
		array->Delete(inBag);
		array->Release();
		return false;
	}
	return true;
}

// SaveToBag fills the new bag and names its kind, and the bag is added under that name only when
// SaveToBag returns VE_OK. The local reference is released in either case, and a failure inside
// AddElement is not reported.
VError VValueBag::AddElement(const IBaggable* inObject)
{
	if (inObject == nullptr)
		return VE_OK;
	VValueBag* bag = new (std::nothrow) VValueBag;
	if (bag == nullptr)
		return VE_MEMORY_FULL;
	VStr<31> kind;
	VError err = inObject->SaveToBag(*bag, kind);
	if (err == VE_OK)
		AddElement(StPackedDictionaryKey(kind), bag);
	bag->Release();
	return err;
}

void VValueBag::RemoveElements(const StPackedDictionaryKey& inKey)
{
	if (fElements != nullptr)
		fElements->Clear(inKey);
}

// Returns true when the elements under the name changed. A null bag removes the name and returns
// false. If the name already holds just this bag, it also returns false.
bool VValueBag::ReplaceElement(const StPackedDictionaryKey& inKey, VValueBag* inBag)
{
	if (inBag == nullptr) {
		RemoveElements(inKey);
		return false;
	}
	VBagArray* array = GetElements(inKey);
	if (array == nullptr) {
		AddElement(inKey, inBag);
		return true;
	}
	if (array->GetCount() == 1 && array->GetNth(1) == inBag)
		return false;
	// The bag may be one of those about to be released: it is held while
	// the array is emptied.
	inBag->Retain();
	array->Destroy();
	// Destroy empties the existing array and this adds the bag back into it, leaving the array in
	// the same slot.
	array->AddTail(inBag);
	inBag->Release();
	return true;
}

// Finds a bag only when the bag has exactly one element name, holding exactly one bag. Otherwise
// outName is cleared and null is returned.
VValueBag* VValueBag::GetUniqueElementAnyKind(VString& outName) const
{
	if (GetElementNamesCount() == 1) {
		VBagArray* array = fElements->GetValueAt(0);
		if (array != nullptr && array->GetCount() == 1) {
			DecodeName(fElements->GetKeyBytesAt(0), fElements->GetKeyLengthAt(0), outName);
			return array->GetNth(1);
		}
	}
	outName.Clear();
	return nullptr;
}

VValueBag* VValueBag::RetainUniqueElementWithAttribute(const StPackedDictionaryKey& inElementName,
													  const StPackedDictionaryKey& inAttributeName,
													  const VValueSingle& inValue) const
{
	VBagArray* array = GetElements(inElementName);
	if (array == nullptr)
		return nullptr;
	// The probe is a clone of inValue, so each attribute is read through a value of inValue's kind
	// and compared after conversion.
	std::unique_ptr<VValueSingle> probe(inValue.Clone());
	if (probe == nullptr)
		return nullptr;
	VValueBag* match = nullptr;
	for (VIndex i = 1; i <= array->GetCount(); ++i) {
		VValueBag* bag = array->GetNth(i);
		// An absent attribute clears the probe, so nothing from the previous bag is compared.
		if (!bag->GetAttribute(inAttributeName, *probe))
			probe->Clear();
		if (probe->EqualTo(inValue)) {
			// A second match means the bag is not unique, so null is returned.
			if (match != nullptr)
				return nullptr;
			match = bag;
		}
	}
	// The match is retained and the caller must release it.
	return RetainRefCountable(match);
}

void VValueBag::Destroy()
{
	fAttributes.RemoveAll();
	Elements* elements = std::exchange(fElements, nullptr);
	_DeleteElements(elements);
}

// ---------------------------------------------------------------------------
// Paths

void VValueBag::GetKeysFromPath(const VString& inPath, std::vector<StPackedDictionaryKey>& outKeys)
{
	const UniChar* units = inPath.GetCPointer();
	VIndex length = inPath.GetLength();
	VIndex start = 0;
	while (start < length) {
		VIndex end = start;
		while (end < length && units[end] != u'/')
			++end;
		// A piece that does not convert stays as a key that finds nothing,
		// so that a path never skips a step.
		outKeys.emplace_back(VString(units + start, end - start));
		start = end + 1;
	}
}

// The keys point into inPath without copying it, so inPath must outlive them. For example, "a/b/"
// gives "a" and "b" and then stops at the terminating zero.
void VValueBag::GetKeysFromUTF8PathNoCopy(const char* inPath, std::vector<StPackedDictionaryKey>& outKeys)
{
	if (inPath == nullptr)
		return;
	const char* start = inPath;
	while (*start != 0) {
		const char* end = std::strchr(start, '/');
		size_t length = end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start);
		outKeys.push_back(StPackedDictionaryKey::NoCopy(start, length));
		if (end == nullptr)
			break;
		start = end + 1;
	}
}

// Follows the first bag under each key in turn. With no keys, it returns this bag itself, and it
// returns null at the first missing or empty name.
VValueBag* VValueBag::GetUniqueElementByPath(const std::vector<StPackedDictionaryKey>& inKeys) const
{
	const VValueBag* bag = this;
	for (const StPackedDictionaryKey& key : inKeys) {
		VBagArray* array = bag->GetElements(key);
		if (array == nullptr || array->GetCount() == 0)
			return nullptr;
		bag = array->GetNth(1);
	}
	return const_cast<VValueBag*>(bag);
}

VValueBag* VValueBag::GetUniqueElementByPath(const VString& inPath) const
{
	std::vector<StPackedDictionaryKey> keys;
	GetKeysFromPath(inPath, keys);
	return GetUniqueElementByPath(keys);
}

VValueBag* VValueBag::GetElementByPathAndCreateIfDontExists(const std::vector<StPackedDictionaryKey>& inKeys)
{
	VValueBag* bag = this;
	for (const StPackedDictionaryKey& key : inKeys) {
		VBagArray* array = bag->GetElements(key);
		if (array != nullptr && array->GetCount() > 0) {
			bag = array->GetNth(1);
			continue;
		}
		// A key that is unusable cannot name a new element, so the walk stops.
		if (!key.IsUsable())
			return nullptr;
		VValueBag* child = new (std::nothrow) VValueBag;
		if (child == nullptr)
			return nullptr;
		bag->ReplaceElement(key, child);
		// The parent now holds the child, which keeps the pointer valid after this release.
		child->Release();
		// ReplaceElement does not report a failed add, so this checks that the child is actually
		// in place.
		if (bag->GetElements(key) == nullptr)
			return nullptr;
		bag = child;
	}
	return bag;
}

// With a bag, missing parents are created first. With null, the last step is removed under an
// existing parent, and true is returned even when no parent exists. A single key goes straight to
// ReplaceElement, which returns false for null.
bool VValueBag::ReplaceElementByPath(const std::vector<StPackedDictionaryKey>& inKeys, VValueBag* inBag)
{
	if (inKeys.empty())
		return false;
	if (inKeys.size() == 1)
		return ReplaceElement(inKeys[0], inBag);
	std::vector<StPackedDictionaryKey> parentKeys(inKeys.begin(), inKeys.end() - 1);
	if (inBag != nullptr) {
		VValueBag* parent = GetElementByPathAndCreateIfDontExists(parentKeys);
		return parent != nullptr && parent->ReplaceElement(inKeys.back(), inBag);
	}
	if (VValueBag* parent = GetUniqueElementByPath(parentKeys))
		parent->RemoveElements(inKeys.back());
	return true;
}

// ---------------------------------------------------------------------------
// Merges

bool VValueBag::_SetAttributesFrom(const VValueBag& inOther)
{
	const Attributes& attributes = inOther.fAttributes;
	for (size_t index = 0; index < attributes.GetCount(); ++index) {
		std::unique_ptr<VValueSingle> value(attributes.NewValueAt(index));
		if (value == nullptr)
			return false;
		SetAttribute(attributes.GetKeyAt(index), *value);
	}
	return true;
}

// Deep clones are added after any bags already under the name, keeping their order.
bool VValueBag::_AddClonesOf(const StPackedDictionaryKey& inKey, const VBagArray* inArray)
{
	for (VIndex i = 1; i <= inArray->GetCount(); ++i) {
		VValueBag* clone = inArray->GetNth(i)->Clone();
		if (clone == nullptr)
			return false;
		AddElement(inKey, clone);
		clone->Release();
	}
	return true;
}

// Attributes from inOther overwrite ours, while its elements are always added as clones beside
// ours.
bool VValueBag::UnionClone(const VValueBag* inOther)
{
	if (inOther == nullptr)
		return true;
	if (!_SetAttributesFrom(*inOther))
		return false;
	for (VIndex i = 1; i <= inOther->GetElementNamesCount(); ++i) {
		VBagArray* array = inOther->fElements->GetValueAt(static_cast<size_t>(i - 1));
		if (array != nullptr && !_AddClonesOf(inOther->fElements->GetKeyAt(static_cast<size_t>(i - 1)), array))
			return false;
	}
	return true;
}

// When both bags hold exactly one bag under a name, the two are merged recursively. Otherwise
// clones are added; for example, one bag of ours and two of theirs give three.
bool VValueBag::Override(const VValueBag* inOther)
{
	if (inOther == nullptr)
		return true;
	if (!_SetAttributesFrom(*inOther))
		return false;
	for (VIndex i = 1; i <= inOther->GetElementNamesCount(); ++i) {
		size_t index = static_cast<size_t>(i - 1);
		VBagArray* theirs = inOther->fElements->GetValueAt(index);
		if (theirs == nullptr)
			continue;
		StPackedDictionaryKey key = inOther->fElements->GetKeyAt(index);
		VBagArray* ours = GetElements(key);
		if (ours != nullptr && ours->GetCount() == 1 && theirs->GetCount() == 1) {
			if (!ours->GetNth(1)->Override(theirs->GetNth(1)))
				return false;
		} else if (!_AddClonesOf(key, theirs)) {
			return false;
		}
	}
	return true;
}

// ---------------------------------------------------------------------------
// Sorting

const StBagElementsOrdering* VValueBag::_FindOrdering(const char* inName, size_t inLength,
													  const StBagElementsOrdering* inOrderings)
{
	// The ordering table ends at the first entry whose fName is null.
	for (const StBagElementsOrdering* entry = inOrderings; entry->fName != nullptr; ++entry) {
		if (entry->fName->Equal(inName, inLength))
			return entry;
	}
	return nullptr;
}

// Looks up the ordering entry whose name matches inKey and sorts this bag's element names by it,
// if one exists.
void VValueBag::SortElements(const StPackedDictionaryKey& inKey, const StBagElementsOrdering* inOrderings)
{
	if (inOrderings == nullptr || fElements == nullptr)
		return;
	if (const StBagElementsOrdering* entry = _FindOrdering(inKey.GetKey(), inKey.GetKeyLength(), inOrderings))
		_SortElements(entry, inOrderings);
}

void VValueBag::_SortElements(const StBagElementsOrdering* inEntry, const StBagElementsOrdering* inOrderings)
{
	if (fElements == nullptr)
		return;
	size_t count = fElements->GetCount();
	if (count >= 2) {
		// Each name gets its 1-based position in the entry's fChildren list, or 0 when it is not
		// listed. At most ten children are checked.
		std::vector<int> positions(count, 0);
		for (size_t index = 0; index < count; ++index) {
			const char* name = fElements->GetKeyBytesAt(index);
			size_t length = fElements->GetKeyLengthAt(index);
			for (int child = 0; child < 10 && inEntry->fChildren[child] != nullptr; ++child) {
				if (inEntry->fChildren[child]->Equal(name, length)) {
					positions[index] = child + 1;
					break;
				}
			}
		}
		bool outOfOrder = false;
		for (size_t index = 1; index < count; ++index) {
			// Checks whether any listed name follows a name with a higher position.
			if (positions[index] >= 1 && positions[index - 1] > positions[index])
				outOfOrder = true;
		}
		if (outOfOrder) {
			std::vector<size_t> order(count);
			for (size_t index = 0; index < count; ++index)
				order[index] = index;
			// Stable sort by position, so unlisted names go first and keep their order. For
			// example, x, c, a with children a, b, c gives positions 0, 3, 1 and the order x, a,
			// c.
			std::stable_sort(order.begin(), order.end(),
							 [&](size_t a, size_t b) { return positions[a] < positions[b]; });
			fElements->_Reorder(order);
		}
	}
	// Recurses into the bags under each name that has its own entry. Recursion depth follows the
	// depth of the tree.
	for (size_t index = 0; index < fElements->GetCount(); ++index) {
		const StBagElementsOrdering* entry =
			_FindOrdering(fElements->GetKeyBytesAt(index), fElements->GetKeyLengthAt(index), inOrderings);
		VBagArray* array = fElements->GetValueAt(index);
		if (entry == nullptr || array == nullptr)
			continue;
		for (VIndex i = 1; i <= array->GetCount(); ++i) {
			VValueBag* child = array->GetNth(i);
			if (child->GetElementNamesCount() > 0)
				child->_SortElements(entry, inOrderings);
		}
	}
}

// ---------------------------------------------------------------------------
// Dump

CharSet VValueBag::DebugDump(char* ioBuffer, int32& ioSize) const
{
	// Without a process instance or a usable buffer, nothing is written and ioSize becomes 0.
	if (VProcess::sInstance == nullptr || ioBuffer == nullptr || ioSize <= 0) {
		ioSize = 0;
		return VTC_UTF_16;
	}
	VString dump;
	VString name;
	for (size_t index = 0; index < fAttributes.GetCount(); ++index) {
		DecodeName(fAttributes.GetKeyBytesAt(index), fAttributes.GetKeyLengthAt(index), name);
		std::unique_ptr<VValueSingle> value(fAttributes.NewValueAt(index));
		VString text;
		if (value != nullptr)
			value->GetString(text);
		dump.AppendPrintf("%S = %S\n", &name, &text);
	}
	for (VIndex i = 1; i <= GetElementNamesCount(); ++i) {
		VBagArray* array = GetNthElementName(i, &name);
		VIndex bags = array != nullptr ? array->GetCount() : 0;
		dump.AppendPrintf("=======\n%d %S :\n", static_cast<int>(bags), &name);
		for (VIndex b = 1; b <= bags; ++b)
			dump.AppendPrintf("--\n%V", array->GetNth(b));
	}
	// Each UTF-16 unit takes two bytes. For example, an ioSize of 100 keeps at most 50 units.
	if (dump.GetLength() > ioSize / 2)
		dump.Truncate(ioSize / 2);
	// After the call, ioSize holds the count of bytes that ToBlock actually wrote.
	ioSize = static_cast<int32>(dump.ToBlock(ioBuffer, static_cast<VSize>(ioSize), VTC_UTF_16, false, false));
	return VTC_UTF_16;
}

} // namespace qirn
