/*
 * Holds signed 8-bit numbers on the shared numeric array template. The accessors, search, minimum
 * and maximum forward to its underscore helpers, and the static Extract, Give, NewElementValue and
 * CompareToValue tell that template how an element becomes a value and back.
 */
#pragma once

#include "core/VArrayNumeric.h"
#include "core/VByte.h"

namespace qirn {

// An array of signed 8-bit numbers.
class VArrayByte : public VArrayValueOf<VArrayByte, VArrayNumeric<VArrayByte, sBYTE, 2, true>> {
public:
	VArrayByte() = default;
	explicit VArrayByte(sLONG inCount) { SetCount(inCount); }
	// The base is built empty, and Copy then brings over the other array's elements.
	VArrayByte(const VArrayByte& inOther) : VArrayValueOf() { Copy(inOther); }

	sBYTE GetByte(sLONG inPosition) const { return _Get(inPosition); }
	void FromByte(sBYTE inValue, VIndex inPosition) override { _Set(inValue, inPosition); }
	// In place where there is room; through the general path otherwise.
	sLONG AppendByte(sBYTE inValue)
	{
		// When the append succeeds in place, the answer is fCount, the count after the append.
		return _AppendInPlace(inValue) ? fCount : VArrayValue::AppendByte(inValue);
	}
	using VArrayValue::Find;
	sLONG Find(sBYTE inValue, sLONG inStart, uBYTE inForward, CompareMethod inMethod) const
	{
		return _Find(inValue, inStart, inForward, inMethod);
	}
	sLONG QuickFind(sBYTE inValue) const { return _QuickFind(inValue); }
	sBYTE GetMin() const { return _Min(); }
	sBYTE GetMax() const { return _Max(); }

	// The element kind's conversions, for the shared template.
	static sBYTE Extract(const VValueSingle& inValue) { return inValue.GetByte(); }
	static void Give(VValueSingle& outValue, sBYTE inValue) { outValue.FromByte(inValue); }
	static VValueSingle* NewElementValue() { return new VByte(); }
	static CompareResult CompareToValue(sBYTE inElement, const VValueSingle& inValue)
	{
		// The value is read as a byte first, then compared with the element.
		return arrays::Compare(inElement, inValue.GetByte());
	}

	static const VValueInfo_array<VArrayByte, 101, sBYTE> sInfo;
};

} // namespace qirn
