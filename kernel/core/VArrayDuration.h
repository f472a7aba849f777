/*
 * Holds durations as signed 64-bit milliseconds on the shared numeric array template. A VDuration
 * is stored by its millisecond count, and any other value or number is first turned into a
 * VDuration, so every path into the array stores what that class computes. Extract, Give,
 * NewElementValue and CompareToValue are how the template converts elements to values and back.
 */
#pragma once

#include "core/VArrayNumeric.h"
#include "core/VDuration.h"

namespace qirn {

// An array of durations, kept as signed 64-bit milliseconds.
class VArrayDuration : public VArrayValueOf<VArrayDuration, VArrayNumeric<VArrayDuration, sLONG8, 9, true>> {
public:
	VArrayDuration() = default;
	explicit VArrayDuration(sLONG inCount) { SetCount(inCount); }
	VArrayDuration(const VArrayDuration& inOther) : VArrayValueOf() { Copy(inOther); }

	// Outside 1..count the duration is 0.
	void GetDuration(VDuration& outValue, sLONG inPosition) const { outValue.FromNbMilliseconds(_Get(inPosition)); }
	void FromDuration(const VDuration& inValue, VIndex inPosition) override
	{
		_Set(inValue.ConvertToMilliseconds(), inPosition);
	}
	// Numbers are seconds, as a duration value reads them.
	void FromLong(sLONG inValue, VIndex inPosition) override { _SetThroughDuration(inValue, inPosition); }
	void FromLong8(sLONG8 inValue, VIndex inPosition) override { _SetThroughDuration(inValue, inPosition); }
	void FromReal(Real inValue, VIndex inPosition) override { _SetThroughDuration(inValue, inPosition); }
	using VArrayValue::Find;
	sLONG Find(const VDuration& inValue, sLONG inStart, uBYTE inForward, CompareMethod inMethod) const
	{
		return _Find(inValue.ConvertToMilliseconds(), inStart, inForward, inMethod);
	}
	sLONG QuickFind(const VDuration& inValue) const { return _QuickFind(inValue.ConvertToMilliseconds()); }

	// The element kind's conversions, for the shared template.
	static sLONG8 Extract(const VValueSingle& inValue)
	{
		VDuration duration;
		inValue.GetDuration(duration);
		// Any value kind is read through its own GetDuration, then stored as milliseconds.
		return duration.ConvertToMilliseconds();
	}
	static void Give(VValueSingle& outValue, sLONG8 inValue) { outValue.FromDuration(VDuration(inValue)); }
	static VValueSingle* NewElementValue() { return new VDuration(); }
	static CompareResult CompareToValue(sLONG8 inElement, const VValueSingle& inValue)
	{
		// The comparison is the duration's own CompareTo against the value.
		return VDuration(inElement).CompareTo(inValue);
	}

private:
	// The setter matching N is chosen at compile time, so a Real reaches FromReal with its
	// fraction instead of being cut to an integer first.
	template <typename N>
	void _SetThroughDuration(N inValue, VIndex inPosition)
	{
		VDuration duration;
		if constexpr (std::is_same_v<N, Real>)
			duration.FromReal(inValue);
		else if constexpr (std::is_same_v<N, sLONG8>)
			duration.FromLong8(inValue);
		else
			duration.FromLong(inValue);
		_Set(duration.ConvertToMilliseconds(), inPosition);
	}

public:
	static const VValueInfo_array<VArrayDuration, 108, sLONG8> sInfo;
};

} // namespace qirn
