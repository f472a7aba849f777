#include "core/TextUnits.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <locale.h>

namespace qirn {

CompareResult CompareUnits(const UniChar* inA, VIndex inLengthA, const UniChar* inB, VIndex inLengthB,
						   bool inFoldASCIICase)
{
	const VIndex common = std::min(inLengthA, inLengthB);
	for (VIndex i = 0; i < common; ++i) {
		UniChar a = inFoldASCIICase ? FoldASCIICase(inA[i]) : inA[i];
		UniChar b = inFoldASCIICase ? FoldASCIICase(inB[i]) : inB[i];
		if (a != b)
			return a < b ? CR_SMALLER : CR_BIGGER;
	}
	if (inLengthA == inLengthB)
		return CR_EQUAL;
	return inLengthA < inLengthB ? CR_SMALLER : CR_BIGGER;
}

char* FormatDecimal(uLONG8 inValue, char* inEnd)
{
	char* p = inEnd;
	do {
		*--p = static_cast<char>('0' + inValue % 10);
		inValue /= 10;
	} while (inValue != 0);
	return p;
}

char* FormatSignedDecimal(sLONG8 inValue, char* inEnd)
{
	// The magnitude in unsigned arithmetic: the smallest number has no
	// positive counterpart.
	uLONG8 magnitude = inValue < 0 ? 0 - static_cast<uLONG8>(inValue) : static_cast<uLONG8>(inValue);
	char* p = FormatDecimal(magnitude, inEnd);
	if (inValue < 0)
		*--p = '-';
	return p;
}

namespace {

locale_t CNumericLocale()
{
	static const locale_t sLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
	return sLocale;
}

} // namespace

Real ReadReal(const char* inText, char** outEnd)
{
	return strtod_l(inText, outEnd, CNumericLocale());
}

namespace {

// %G: upper-case exponent, "INF" and "NAN".
int CopyUpperCased(char* ioText, size_t inLength, char* outBuffer, size_t inSize)
{
	for (size_t i = 0; i < inLength; ++i) {
		if (ioText[i] >= 'a' && ioText[i] <= 'z')
			ioText[i] = static_cast<char>(ioText[i] - 'a' + 'A');
	}
	if (inSize > 0) {
		const size_t copied = std::min(inLength, inSize - 1);
		std::memcpy(outBuffer, ioText, copied);
		outBuffer[copied] = 0;
	}
	return static_cast<int>(inLength);
}

} // namespace

int FormatReal(Real inValue, char* outBuffer, size_t inSize)
{
	// std::to_chars with a precision writes what printf writes in the C
	// locale, whatever the process locale, and without printf's cost.
	char text[64];
	const std::to_chars_result result =
		std::to_chars(text, text + sizeof(text), inValue, std::chars_format::general, 14);
	return CopyUpperCased(text, static_cast<size_t>(result.ptr - text), outBuffer, inSize);
}

int FormatRealShortest(Real inValue, char* outBuffer, size_t inSize)
{
	// Without a precision, std::to_chars writes the fewest digits that read
	// back to the same bits. Its exponent form tells their count P and the
	// exponent X, from which %G's rule chooses: the fixed form when
	// P > X >= -4, else the exponent form. The JSON and XML writers call
	// this for every real.
	char text[64];
	std::to_chars_result result = std::to_chars(text, text + sizeof(text), inValue, std::chars_format::scientific);
	if (result.ec == std::errc()) {
		int digits = 0;
		const char* walk = text;
		for (; walk < result.ptr && *walk != 'e'; ++walk)
			digits += (*walk >= '0' && *walk <= '9') ? 1 : 0;
		int exponent = 0;
		const char* sign = walk + 1;
		// from_chars takes no '+': the exponent's digits follow its sign.
		if (walk < result.ptr && std::from_chars(sign + 1, result.ptr, exponent).ec == std::errc()) {
			if (*sign == '-')
				exponent = -exponent;
			if (digits > exponent && exponent >= -4)
				result = std::to_chars(text, text + sizeof(text), inValue, std::chars_format::fixed);
		}
	}
	return CopyUpperCased(text, static_cast<size_t>(result.ptr - text), outBuffer, inSize);
}

} // namespace qirn
