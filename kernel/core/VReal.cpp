/*
 * Converts reals to and from their XML and JSON text and compares two stored reals for the value
 * descriptor. Both writers try an integral form first, then the special values, then the shortest
 * text that FormatRealShortest gives. XML reading turns commas into points and needs the whole
 * text to be read. JSON reading falls back on zero. The descriptor puts NaN first, then compares
 * either exactly or within the options' epsilon.
 */
#include "core/VReal.h"

#include "core/TextUnits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qirn {

const VReal::VValueInfo_real VReal::sInfo;

namespace {

// 2^53 - 1: below this magnitude every integer is exact in a double, so the round trip through
// sLONG8 tested below cannot be upset by rounding.
constexpr sLONG8 kMaxExactInteger = (1LL << 53) - 1;

// Writes integral values as integers; answers false for the others. A
// negative zero is no integer here: it keeps its sign.
bool IntegralToString(Real inValue, VString& outText)
{
	// The negated comparison also refuses NaN, for which every comparison is false; infinities
	// fail the bound. Example: -0.0 passes the bound, but signbit refuses it, so it is written as
	// "-0" by the shortest form.
	if (!(std::fabs(inValue) <= static_cast<Real>(kMaxExactInteger)) || (inValue == 0 && std::signbit(inValue)))
		return false;
	sLONG8 truncated = static_cast<sLONG8>(inValue);
	// Example: 2.5 truncates to 2, which compares unequal, so the caller must format it another
	// way.
	if (static_cast<Real>(truncated) != inValue)
		return false;
	outText.FromLong8(truncated);
	return true;
}

// The shortest text that reads back to the same real: what a document or a
// file stores must come back unchanged.
void FormatShortest(Real inValue, VString& outText)
{
	char text[64];
	FormatRealShortest(inValue, text, sizeof(text));
	outText.FromCString(text);
}

} // namespace

void VReal::RealToXMLString(Real inValue, VString& outText)
{
	if (IntegralToString(inValue, outText))
		return;
	if (std::isnan(inValue))
		outText.FromCString("NaN");
	else if (std::isinf(inValue))
		outText.FromCString(inValue > 0 ? "INF" : "-INF");
	else
		FormatShortest(inValue, outText);
}

void VReal::RealToJSONString(Real inValue, VString& outText)
{
	char text[kJSONCharsSize + 1];
	// RealToJSONChars writes no terminator; the extra byte holds the one placed at the answered
	// length.
	text[RealToJSONChars(inValue, text)] = 0;
	outText.FromCString(text);
}

size_t VReal::RealToJSONChars(Real inValue, char* outBuffer)
{
	// The same integral test as IntegralToString, done here without a VString. to_chars needs at
	// most 17 characters (16 digits and a sign), well within kJSONCharsSize.
	if (std::fabs(inValue) <= static_cast<Real>(kMaxExactInteger) && !(inValue == 0 && std::signbit(inValue))) {
		const sLONG8 truncated = static_cast<sLONG8>(inValue);
		if (static_cast<Real>(truncated) == inValue)
			return static_cast<size_t>(std::to_chars(outBuffer, outBuffer + kJSONCharsSize, truncated).ptr - outBuffer);
	}
	if (std::isnan(inValue) || std::isinf(inValue)) {
		// NaN and the infinities have no JSON number form.
		std::memcpy(outBuffer, "null", 4);
		return 4;
	}
	const int length = FormatRealShortest(inValue, outBuffer, kJSONCharsSize);
	// A formatter result of zero or less gives empty text; a longer one is capped one below
	// kJSONCharsSize.
	return length > 0 ? std::min<size_t>(static_cast<size_t>(length), kJSONCharsSize - 1) : 0;
}

void VReal::GetXMLString(VString& outText, uint32) const
{
	RealToXMLString(fValue, outText);
}

VError VReal::GetJSONString(VString& outText, uint32) const
{
	RealToJSONString(fValue, outText);
	return VE_OK;
}

bool VReal::FromXMLString(const VString& inText)
{
	std::string text = to_string(inText);
	// Texts of more than 254 UTF-8 bytes are refused without being read.
	if (text.size() > 254)
		return false;
	for (char& c : text) {
		if (c == ',')
			c = '.';
	}
	const char* buffer = text.c_str();
	VSize size = text.size();
	char* end = nullptr;
	Real value = ReadReal(buffer, &end);
	// Trailing characters leave end short of the text's end, and the value is then left unchanged.
	if (end != buffer + size)
		return false;
	_Store(value);
	return true;
}

VError VReal::FromJSONString(const VString& inText, uint32)
{
	// Unreadable text stores 0, and the answer is still VE_OK.
	if (!FromXMLString(inText))
		_Store(0.0);
	return VE_OK;
}

CompareResult VReal::VValueInfo_real::CompareTwoPtrToDataWithOptions(const void* inPtr1, const void* inPtr2,
																	 const VCompareOptions& inOptions) const
{
	Real a = scalar::Read<Real>(inPtr1);
	Real b = scalar::Read<Real>(inPtr2);
	bool aNaN = std::isnan(a);
	bool bNaN = std::isnan(b);
	// NaN is settled first because every ordered comparison with it is false.
	if (aNaN || bNaN)
		return aNaN == bNaN ? CR_EQUAL : (aNaN ? CR_SMALLER : CR_BIGGER);
	// Here the diacritical option chooses exact comparison; without it, values within the epsilon
	// are equal.
	if (inOptions.IsDiacritical())
		return scalar::CompareData(a, b);
	return scalar::CompareReals(a, b, inOptions.GetEpsilon());
}

} // namespace qirn
