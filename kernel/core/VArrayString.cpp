/*
 * Holds owned VString pointers, where a null pointer is an absent element; values of any kind are
 * converted to text before being stored, found or compared. Find scans one element at a time, and
 * QuickFind halves an ascending array using CompareStrings, which orders absent elements first.
 * For 64 or more elements under the system collator, Sort builds each text's sort key once into
 * one shared buffer, sorts small records by byte comparison, then writes the pointers back. Any
 * other case goes to the interface sort. In the stream form, each element is preceded by a marker.
 */
#include "core/VArrayString.h"

#include "core/QSort.h"
#include "core/VCollator_system.h"
#include "core/VIntlMgr.h"
#include "files/VStream.h"
#include "runtime/VTask.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace qirn {

namespace {

// Per-element markers in the stream form. On reading, any marker other than kStringFollows makes
// the element absent.
constexpr sLONG kStringFollows = 2;
constexpr sLONG kAbsent = 'NULL';

// Absent elements come first, equal among themselves.
CompareResult CompareStrings(const VString* inA, const VString* inB, bool inDiacritical)
{
	// Two absent elements are equal. An absent first argument against a present one gives
	// CR_SMALLER, and a present first argument against an absent one gives CR_BIGGER.
	if (inA == nullptr || inB == nullptr)
		return inA == inB ? CR_EQUAL : (inA == nullptr ? CR_SMALLER : CR_BIGGER);
	return inA->CompareToString(*inB, inDiacritical);
}

// An element as the key sort sees it: absent, empty (before any other
// text, even one the collator ignores wholly) or a text with its key.
struct KeyedElement {
	// The enumerator order is the sort order: Compare ranks non-text pairs by these values, so
	// absent comes before empty, and empty comes before text.
	enum Kind : uint8 { kAbsent, kEmpty, kText };
	VString* fElement;
	// An offset into the shared key buffer rather than a pointer, because that std::string may
	// reallocate while later keys are appended.
	uint32 fKeyStart;
	uint32 fKeyLength;
	Kind fKind;
};

// The comparison and exchange operations sorting::SortRange uses, working on indices into
// fElements.
struct KeySortOps {
	KeyedElement* fElements;
	const char* fKeys;
	bool fDescending;

	CompareResult Compare(sLONG inA, sLONG inB) const
	{
		const KeyedElement& a = fElements[inA];
		const KeyedElement& b = fElements[inB];
		CompareResult result;
		// When either element is not text, only the kinds decide: two empty or two absent elements
		// compare equal.
		if (a.fKind != kText || b.fKind != kText) {
			result = a.fKind == b.fKind ? CR_EQUAL : (a.fKind < b.fKind ? CR_SMALLER : CR_BIGGER);
		} else {
			// Keys are compared bytewise over their common length; on a tie the shorter key is
			// smaller, so "ab" against "abc" gives CR_SMALLER.
			const uint32 common = std::min(a.fKeyLength, b.fKeyLength);
			const int bytes = std::memcmp(fKeys + a.fKeyStart, fKeys + b.fKeyStart, common);
			if (bytes != 0)
				result = bytes < 0 ? CR_SMALLER : CR_BIGGER;
			else
				result = a.fKeyLength == b.fKeyLength ? CR_EQUAL
													   : (a.fKeyLength < b.fKeyLength ? CR_SMALLER : CR_BIGGER);
		}
		// As the interface sort turns a criterion's answer for a descending sort.
		if (result == CR_EQUAL || !fDescending)
			return result;
		return result == CR_BIGGER ? CR_SMALLER : CR_BIGGER;
	}
	bool Bigger(sLONG inA, sLONG inB) const { return Compare(inA, inB) == CR_BIGGER; }
	bool Smaller(sLONG inA, sLONG inB) const
	{
		const CompareResult result = Compare(inA, inB);
		// Means CR_SMALLER, written as the result being neither equal nor bigger.
		return result != CR_EQUAL && result != CR_BIGGER;
	}
	// Swaps whole records, so each pointer travels with its key offsets and kind.
	void Swap(sLONG inA, sLONG inB) const { std::swap(fElements[inA], fElements[inB]); }

	static constexpr KeyedElement::Kind kText = KeyedElement::kText;
};

} // namespace

void VArrayString::Sort(sLONG inFrom, sLONG inTo, uBYTE inDescending)
{
	// Positions are 1-based; a range of fewer than two elements, or one reaching past the count,
	// changes nothing.
	if (inFrom < 1 || inFrom >= inTo || inTo > fCount)
		return;
	// Converts the 1-based positions to 0-based indices before the key sort.
	if (!_SortByKeys(inFrom - 1, inTo - 1, inDescending != 0))
		VArrayValue::Sort(inFrom, inTo, inDescending);
}

bool VArrayString::_SortByKeys(sLONG inFirst, sLONG inLast, bool inDescending)
{
	// Keys stand for comparisons only where they give the same answers: a
	// few texts are compared sooner than keyed.
	constexpr sLONG kKeyedFrom = 64;
	const sLONG count = inLast - inFirst + 1;
	// For example, a range of 63 elements returns false here and is sorted by the interface sort.
	if (count < kKeyedFrom)
		return false;
	// Only the system collator is asked for sort keys; any other collator falls back to the
	// interface sort.
	const auto* collator = dynamic_cast<const VCollator_system*>(VTask::GetCurrentIntlManager()->GetCollator());
	if (collator == nullptr)
		return false;
	// keyed[k] and keys describe elements[k], which is array index inFirst + k.
	VString** const elements = _Elements() + inFirst;
	std::vector<KeyedElement> keyed;
	std::string keys;
	try {
		// The resize and key appends may throw std::bad_alloc. The array is left untouched on that
		// path, because nothing is written back until after the sort.
		keyed.resize(static_cast<size_t>(count));
		for (sLONG k = 0; k < count; ++k) {
			VString* element = elements[k];
			KeyedElement& entry = keyed[static_cast<size_t>(k)];
			entry = KeyedElement{element, 0, 0, KeyedElement::kAbsent};
			if (element == nullptr)
				continue;
			// An empty text gets no key; it is ranked by kind alone.
			if (element->GetLength() <= 0) {
				entry.fKind = KeyedElement::kEmpty;
				continue;
			}
			const size_t start = keys.size();
			// Keys past UINT32_MAX bytes cannot be addressed by the uint32 offsets, so the key
			// sort is abandoned.
			if (!collator->AppendSortKey(element->GetCPointer(), element->GetLength(), true, keys) ||
				keys.size() > UINT32_MAX)
				return false;
			// The key's length is the number of bytes this one call appended.
			entry = KeyedElement{element, static_cast<uint32>(start), static_cast<uint32>(keys.size() - start),
								 KeyedElement::kText};
		}
	} catch (const std::bad_alloc&) {
		return false;
	}
	KeySortOps ops{keyed.data(), keys.data(), inDescending};
	sorting::SortRange(0, count - 1, ops);
	// Only the order of the pointers changes; each string is still owned once by the array.
	for (sLONG k = 0; k < count; ++k)
		elements[k] = keyed[static_cast<size_t>(k)].fElement;
	return true;
}

void VArrayString::GetString(VString& outValue, sLONG inPosition) const
{
	// _At gives no element both for an absent one and outside 1..count, and in either case the
	// output is cleared.
	if (const VString* element = _At(inPosition))
		outValue.FromString(*element);
	else
		outValue.Clear();
}

void VArrayString::FromString(const VString& inValue, VIndex inPosition)
{
	if (!ValidIndex(inPosition))
		return;
	// An existing string is overwritten in place; an absent one is replaced by a clone of inValue.
	if (VString* element = _Elements()[inPosition - 1])
		element->FromString(inValue);
	else
		_Elements()[inPosition - 1] = inValue.Clone();
}

sLONG VArrayString::Find(const VValueSingle& inValue, sLONG inStart, uBYTE inForward, CompareMethod inMethod) const
{
	VString value;
	inValue.GetString(value);
	return Find(value, inStart, inForward, inMethod);
}

sLONG VArrayString::Find(const VString& inValue, sLONG inStart, uBYTE inForward, CompareMethod inMethod) const
{
	if (fCount == 0 || inStart < 1 || inStart > fCount || fData == nullptr)
		return -1;
	VString* const* elements = _Elements();
	const sLONG step = inForward != 0 ? 1 : -1;
	for (sLONG i = inStart - 1; i >= 0 && i < fCount; i += step) {
		// Absent elements match no method, and arrays::Matches decides whether the non-diacritical
		// comparison satisfies inMethod.
		if (elements[i] != nullptr && arrays::Matches(elements[i]->CompareToString(inValue, false), inMethod))
			return i + 1;
	}
	return -1;
}

sLONG VArrayString::QuickFind(const VString& inValue) const
{
	if (fCount == 0 || fData == nullptr)
		return -1;
	VString* const* elements = _Elements();
	sLONG lo = 0;
	sLONG hi = fCount - 1;
	while (lo <= hi) {
		const sLONG mid = lo + (hi - lo) / 2;
		// Because absent elements order first, an absent middle element gives CR_SMALLER and moves
		// the search to the right half.
		const CompareResult result = CompareStrings(elements[mid], &inValue, false);
		if (result == CR_EQUAL)
			return mid + 1;
		if (result == CR_SMALLER)
			lo = mid + 1;
		else
			hi = mid - 1;
	}
	return -1;
}

void VArrayString::FromValue(const VValueSingle& inValue, sLONG inPosition)
{
	VString value;
	inValue.GetString(value);
	FromString(value, inPosition);
}

void VArrayString::GetValue(VValueSingle& outValue, sLONG inPosition) const
{
	if (const VString* element = _At(inPosition))
		outValue.FromString(*element);
	else
		outValue.Clear();
}

VValueSingle* VArrayString::CloneValue(sLONG inPosition) const
{
	VString* value = new VString();
	GetValue(*value, inPosition);
	return value;
}

CompareResult VArrayString::CompareTo(const VValueSingle& inValue, bool inDiacritical, VIndex inPosition) const
{
	const VString* element = _At(inPosition);
	// Absent or outside 1..count gives CR_SMALLER without converting inValue.
	if (element == nullptr)
		return CR_SMALLER;
	VString value;
	inValue.GetString(value);
	return element->CompareToString(value, inDiacritical);
}

CompareResult VArrayString::CompareElements(uBYTE* inData, sLONG inA, sLONG inB)
{
	VString* const* elements = reinterpret_cast<VString* const*>(inData);
	// The comparison is diacritical here, while Find and QuickFind compare non-diacritically.
	return CompareStrings(elements[inA], elements[inB], true);
}

void VArrayString::DoWriteElements(VStream* ioStream) const
{
	VString* const* elements = _Elements();
	// Writing stops at the first stream error, so later elements are not written.
	for (sLONG i = 0; i < fCount && ioStream->GetLastError() == VE_OK; ++i) {
		if (elements[i] != nullptr) {
			ioStream->PutLong(kStringFollows);
			elements[i]->WriteToStream(ioStream);
		} else {
			ioStream->PutLong(kAbsent);
		}
	}
}

void VArrayString::DoReadElements(VStream* ioStream)
{
	for (sLONG i = 0; i < fCount; ++i) {
		sLONG marker = 0;
		// On a read error, the elements not yet read keep their current state.
		if (ioStream->GetLong(marker) != VE_OK)
			return;
		if (marker == kStringFollows) {
			VString* element = _Elements()[i];
			// An absent element is created before the string is read into it.
			if (element == nullptr) {
				element = new VString();
				_Elements()[i] = element;
			}
			if (element->ReadFromStream(ioStream) != VE_OK)
				return;
		} else {
			// Any other marker replaces the element with an absent one through _Replace.
			_Replace(i, nullptr);
		}
	}
}

} // namespace qirn
