#pragma once

#include "core/TextUnits.h"
#include "core/VKernelTypes.h"

#include <charconv>
#include <string>

namespace qirn {

// The grammar of JSON numbers and their reading, in UTF-16 units and in
// UTF-8 bytes alike (what VJSONImporter's sources share).

inline constexpr UniChar kMinusSign = 0x2212;

inline bool IsDigit(UniChar inUnit)
{
	return inUnit >= u'0' && inUnit <= u'9';
}

// Optional "-", then "0" or a run of digits (which "-" alone may lack, as
// in "-" and "-.5"), then "." and digits, then "e" or "E", a sign and digits.
template <class Unit>
inline bool IsMinus(Unit inUnit)
{
	if constexpr (sizeof(Unit) > 1)
		return inUnit == u'-' || inUnit == kMinusSign;
	else
		return inUnit == '-';
}

template <class Unit>
inline bool IsJSONNumber(const Unit* inUnits, VIndex inLength)
{
	VIndex i = 0;
	if (i < inLength && IsMinus(inUnits[i]))
		++i;
	const VIndex intStart = i;
	if (i < inLength && inUnits[i] == u'0') {
		++i;
		if (i < inLength && IsDigit(inUnits[i]))
			return false;
	} else {
		while (i < inLength && IsDigit(inUnits[i]))
			++i;
	}
	bool digits = i > intStart;
	if (i < inLength && inUnits[i] == u'.') {
		++i;
		const VIndex fractionStart = i;
		while (i < inLength && IsDigit(inUnits[i]))
			++i;
		if (i == fractionStart)
			return false;
		digits = true;
	}
	if (i < inLength && (inUnits[i] == u'e' || inUnits[i] == u'E')) {
		if (!digits)
			return false;
		++i;
		if (i < inLength && (inUnits[i] == u'+' || IsMinus(inUnits[i])))
			++i;
		const VIndex exponentStart = i;
		while (i < inLength && IsDigit(inUnits[i]))
			++i;
		if (i == exponentStart)
			return false;
	}
	return i == inLength;
}

// The number of a text that passed IsJSONNumber. Whole numbers of up to 15
// digits are exact as they stand; the rest are read correctly rounded by
// std::from_chars, and what it does not take (a lone "-", a number beyond
// the range of doubles) by the C library's reading, which gives 0 or an
// infinity there.
template <class Unit>
double ReadJSONNumber(const Unit* inUnits, VIndex inLength)
{
	bool negative = inLength > 0 && IsMinus(inUnits[0]);
	VIndex start = negative ? 1 : 0;
	if (inLength - start > 0 && inLength - start <= 15) {
		uint64 value = 0;
		VIndex i = start;
		for (; i < inLength && IsDigit(inUnits[i]); ++i)
			value = value * 10 + static_cast<uint64>(inUnits[i] - u'0');
		if (i == inLength) {
			double number = static_cast<double>(value);
			return negative ? -number : number;
		}
	}
	// UTF-8 text is read where it stands.
	if constexpr (sizeof(Unit) == 1) {
		const char* const text = reinterpret_cast<const char*>(inUnits);
		double number = 0;
		const std::from_chars_result result = std::from_chars(text, text + inLength, number);
		if (result.ec == std::errc() && result.ptr == text + inLength)
			return number;
	}
	char small[64];
	std::string large;
	char* buffer = small;
	if (inLength >= static_cast<VIndex>(sizeof(small))) {
		large.resize(static_cast<size_t>(inLength) + 1);
		buffer = large.data();
	}
	for (VIndex i = 0; i < inLength; ++i)
		buffer[i] = IsMinus(inUnits[i]) ? '-' : static_cast<char>(inUnits[i]);
	buffer[inLength] = 0;
	double number = 0;
	const std::from_chars_result result = std::from_chars(buffer, buffer + inLength, number);
	if (result.ec == std::errc() && result.ptr == buffer + inLength)
		return number;
	return ReadReal(buffer, nullptr);
}

} // namespace qirn
