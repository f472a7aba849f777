/*
 * Signed 32-bit elements are stored flat, and the shared numeric template does the finding,
 * in-place sorting, streaming and narrowing of other numbers. This class adds typed access and the
 * static conversions the template calls on it as Self.
 */
#pragma once

#include "core/VArrayNumeric.h"
#include "core/VLong.h"

namespace qirn {

// An array of signed 32-bit numbers.
class VArrayLong : public VArrayValueOf<VArrayLong, VArrayNumeric<VArrayLong, sLONG, 4, true>> {
public:
	VArrayLong() = default;
	explicit VArrayLong(sLONG inCount) { SetCount(inCount); }
	// Goes through Copy. Copy refuses a source with a different element size and leaves this array
	// as it was, and it empties this array when the storage cannot be had.
	VArrayLong(const VArrayLong& inOther) : VArrayValueOf() { Copy(inOther); }
	VArrayLong& operator=(const VArrayLong& inOther)
	{
		Copy(inOther);
		return *this;
	}

	sLONG GetLong(sLONG inPosition) const { return _Get(inPosition); }
	void FromLong(sLONG inValue, VIndex inPosition) override { _Set(inValue, inPosition); }
	// In place where there is room; through the general path otherwise.
	sLONG AppendLong(sLONG inValue)
	{
		// When _AppendInPlace succeeds, fCount is already the new element's position. Otherwise
		// the base inserts one slot at the end and fills it through FromLong.
		return _AppendInPlace(inValue) ? fCount : VArrayValue::AppendLong(inValue);
	}
	using VArrayValue::Find;
	sLONG Find(sLONG inValue, sLONG inStart, uBYTE inForward, CompareMethod inMethod) const
	{
		return _Find(inValue, inStart, inForward, inMethod);
	}
	sLONG QuickFind(sLONG inValue) const { return _QuickFind(inValue); }
	sLONG GetMin() const { return _Min(); }
	sLONG GetMax() const { return _Max(); }

	// The element kind's conversions, for the shared template.
	static sLONG Extract(const VValueSingle& inValue) { return inValue.GetLong(); }
	static void Give(VValueSingle& outValue, sLONG inValue) { outValue.FromLong(inValue); }
	static VValueSingle* NewElementValue() { return new VLong(); }
	static CompareResult CompareToValue(sLONG inElement, const VValueSingle& inValue)
	{
		return arrays::Compare(inElement, inValue.GetLong());
	}

	static const VValueInfo_array<VArrayLong, 103, sLONG> sInfo;
};

} // namespace qirn
