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
	// P > X >= -4, else the exponent form. The fixed form is those same
	// digits around a moved point (with P > X every digit of the integral
	// part is among them), moved here rather than made by a second
	// conversion: the JSON and XML writers call this for every real.
	//
	// No shortest form is longer than 24 characters: a caller's buffer of
	// 32 takes it in place, without a copy.
	constexpr size_t kRoom = 32;
	char local[kRoom];
	char* const text = inSize >= kRoom ? outBuffer : local;
	const std::to_chars_result result = std::to_chars(text, text + kRoom - 1, inValue, std::chars_format::scientific);
	size_t length = result.ec == std::errc() ? static_cast<size_t>(result.ptr - text) : 0;
	// The exponent is the last four or five characters, when there is one.
	char* mark = nullptr;
	for (size_t i = length; i > 0 && i + 6 > length && mark == nullptr; --i)
		mark = text[i - 1] == 'e' ? text + i - 1 : nullptr;
	if (mark != nullptr) {
		// d[.ddd]e±XX
		char* const first = text[0] == '-' ? text + 1 : text;
		const int count = mark > first + 1 ? static_cast<int>(mark - first) - 1 : 1;
		int exponent = 0;
		for (const char* e = mark + 2; e < result.ptr; ++e)
			exponent = exponent * 10 + (*e - '0');
		if (mark[1] == '-')
			exponent = -exponent;
		if (count > exponent && exponent >= 0) {
			// The point moves right past exponent digits, or goes.
			std::memmove(first + 1, first + 2, static_cast<size_t>(exponent));
			if (count > exponent + 1) {
				first[exponent + 1] = '.';
				length = static_cast<size_t>(mark - text);
			} else {
				length = static_cast<size_t>(first + exponent + 1 - text);
			}
		} else if (exponent < 0 && exponent >= -4) {
			// "0." and zeros before the digits.
			const int zeros = -exponent - 1;
			const char lead = first[0];
			if (count > 1)
				std::memmove(first + 3 + zeros, first + 2, static_cast<size_t>(count - 1));
			first[2 + zeros] = lead;
			first[0] = '0';
			first[1] = '.';
			std::memset(first + 2, '0', static_cast<size_t>(zeros));
			length = static_cast<size_t>(first + 2 + zeros + count - text);
		} else {
			*mark = 'E';
		}
	} else {
		// "inf", "nan"
		for (size_t i = 0; i < length; ++i) {
			if (text[i] >= 'a' && text[i] <= 'z')
				text[i] = static_cast<char>(text[i] - 'a' + 'A');
		}
	}
	if (text == local)
		return CopyUpperCased(text, length, outBuffer, inSize);
	text[length] = 0;
	return static_cast<int>(length);
}

} // namespace qirn
