/*
 * A growable array of signed 16-bit numbers whose storage, searches and sorting come from the
 * shared numeric template. The accessors here forward to the template's _Get, _Set, _Find and the
 * like, and the static conversions let that template move elements to and from single values.
 */
#pragma once

#include "core/VArrayNumeric.h"
#include "core/VWord.h"

namespace qirn {

// An array of signed 16-bit numbers.
class VArrayWord : public VArrayValueOf<VArrayWord, VArrayNumeric<VArrayWord, sWORD, 3, true>> {
public:
	VArrayWord() = default;
	explicit VArrayWord(sLONG inCount) { SetCount(inCount); }
	// The base copy constructor is deleted, so a copy is made empty and then filled through Copy.
	VArrayWord(const VArrayWord& inOther) : VArrayValueOf() { Copy(inOther); }

	sWORD GetWord(sLONG inPosition) const { return _Get(inPosition); }
	void FromWord(sWORD inValue, VIndex inPosition) override { _Set(inValue, inPosition); }
	// In place where there is room; through the general path otherwise.
	sLONG AppendWord(sWORD inValue)
	{
		// _AppendInPlace raises fCount itself, so fCount is already the new count. When it
		// refuses, the general path grows the storage.
		return _AppendInPlace(inValue) ? fCount : VArrayValue::AppendWord(inValue);
	}
	using VArrayValue::Find;
	// The using declaration keeps the inherited VValueSingle overload of Find visible beside this
	// one.
	sLONG Find(sWORD inValue, sLONG inStart, uBYTE inForward, CompareMethod inMethod) const
	{
		return _Find(inValue, inStart, inForward, inMethod);
	}
	sLONG QuickFind(sWORD inValue) const { return _QuickFind(inValue); }
	sWORD GetMin() const { return _Min(); }
	sWORD GetMax() const { return _Max(); }

	// The element kind's conversions, for the shared template.
	static sWORD Extract(const VValueSingle& inValue) { return inValue.GetWord(); }
	static void Give(VValueSingle& outValue, sWORD inValue) { outValue.FromWord(inValue); }
	static VValueSingle* NewElementValue() { return new VWord(); }
	static CompareResult CompareToValue(sWORD inElement, const VValueSingle& inValue)
	{
		// The element is the left operand: an element of 3 against a value of 5 gives CR_SMALLER,
		// which CM_SMALLER matches.
		return arrays::Compare(inElement, inValue.GetWord());
	}

	static const VValueInfo_array<VArrayWord, 102, sWORD> sInfo;
};

} // namespace qirn
