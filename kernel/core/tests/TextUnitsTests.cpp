/*
 * Tests the low-level text helpers for hex digits, ASCII case and decimal and real formatting. It
 * also checks that VString, VReal and the packed-decimal reader ignore the thread's numeric
 * locale. The shortest-real test compares FormatRealShortest with a reference built from
 * std::to_chars, over fixed edge values, values near powers of ten and two, and seeded random bit
 * patterns.
 */
#include "core/TextUnits.h"
#include "core/VMAPM.h"
#include "core/VReal.h"
#include "core/VString.h"

#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <locale.h>
#include <string>
#include <vector>

namespace qirn {
namespace {

TEST(TextUnits, HexDigitsBothWays)
{
	// Each digit of kUpperHexDigits maps back to its own index.
	for (int value = 0; value < 16; ++value)
		EXPECT_EQ(HexDigitValue(static_cast<UniChar>(kUpperHexDigits[value])), value);
	EXPECT_EQ(HexDigitValue(u'a'), 10);
	EXPECT_EQ(HexDigitValue(u'f'), 15);
	EXPECT_EQ(HexDigitValue(u'g'), -1);
	EXPECT_EQ(HexDigitValue(u'G'), -1);
	EXPECT_EQ(HexDigitValue(0xFF10), -1);	// a full-width digit is no digit here
}

TEST(TextUnits, CaseFoldingIsASCIIOnly)
{
	EXPECT_EQ(FoldASCIICase(u'A'), u'a');
	EXPECT_EQ(FoldASCIICase(u'Z'), u'z');
	EXPECT_EQ(FoldASCIICase(u'['), u'[');
	// Only A to Z are folded, so a non-ASCII capital stays as it is.
	EXPECT_EQ(FoldASCIICase(u'\u00C9'), u'\u00C9');
	const std::u16string word = u"TrUe";
	EXPECT_TRUE(EqualsASCIIIgnoringCase(word.data(), word.size(), "true"));
	EXPECT_TRUE(EqualsASCIIIgnoringCase(word.data(), word.size(), "TRUE"));
	EXPECT_FALSE(EqualsASCIIIgnoringCase(word.data(), word.size(), "tru"));
	// The given length limits the comparison: three units of "TrUe" do not equal "true".
	EXPECT_FALSE(EqualsASCIIIgnoringCase(word.data(), 3, "true"));
	EXPECT_TRUE(EqualsASCIIIgnoringCase(nullptr, 0, ""));
}

TEST(TextUnits, DecimalDigitsOfTheExtremes)
{
	// The formatters write backwards from end and return where the digits start. Twenty-four bytes
	// hold the 20 digits of the largest uint64 and the 20 characters of the smallest int64.
	char buffer[24];
	char* end = buffer + sizeof(buffer);
	EXPECT_EQ(std::string(FormatDecimal(0ULL, end), end), "0");
	EXPECT_EQ(std::string(FormatDecimal(18446744073709551615ULL, end), end), "18446744073709551615");
	EXPECT_EQ(std::string(FormatSignedDecimal(-9223372036854775807LL - 1, end), end), "-9223372036854775808");
	EXPECT_EQ(std::string(FormatSignedDecimal(-7, end), end), "-7");
}

// The locale of this thread, for the length of a test.
class StThreadLocale {
public:
	// uselocale returns the thread's previous locale, which is kept so the destructor can restore
	// it before freeing the one made here.
	explicit StThreadLocale(locale_t inLocale) : fLocale(inLocale), fPrevious(uselocale(inLocale)) {}
	~StThreadLocale()
	{
		uselocale(fPrevious);
		freelocale(fLocale);
	}
	StThreadLocale(const StThreadLocale&) = delete;
	StThreadLocale& operator=(const StThreadLocale&) = delete;

private:
	locale_t fLocale;
	locale_t fPrevious;
};

// Tries names of locales that use a decimal comma and returns the first one newlocale accepts, or
// null when none is installed.
locale_t NewCommaDecimalLocale()
{
	for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "es_ES.UTF-8",
							 "it_IT.UTF-8", "ru_RU.UTF-8", "pt_BR.UTF-8", "de_DE", "fr_FR"}) {
		if (locale_t locale = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr)))
			return locale;
	}
	return static_cast<locale_t>(nullptr);
}

TEST(TextUnits, NumbersInTextIgnoreTheProcessLocale)
{
	locale_t comma = NewCommaDecimalLocale();
	if (comma == static_cast<locale_t>(nullptr))
		GTEST_SKIP() << "no locale with a decimal comma is installed on this machine (see locale -a)";
	StThreadLocale scope(comma);
	char check[16];
	// Confirms that the C library now writes 1,5, so the checks below show that the kernel's
	// number text does not follow the thread locale.
	std::snprintf(check, sizeof(check), "%.1f", 1.5);
	ASSERT_STREQ(check, "1,5") << "the locale does not write a decimal comma";

	VString text;
	text.AppendReal(2.5);
	EXPECT_EQ(to_string(text), "2.5");
	EXPECT_DOUBLE_EQ(VString("2.25").GetReal(), 2.25);

	VReal real;
	ASSERT_TRUE(real.FromXMLString(VString("3.75")));
	EXPECT_DOUBLE_EQ(real.GetReal(), 3.75);
	VString xml;
	real.GetXMLString(xml, 0);
	EXPECT_EQ(to_string(xml), "3.75");

	// 0.15E1, packed two digits a byte.
	std::vector<char> packed(10);
	const int32 exponent = 1;
	const int8 sign = 1;
	const int32 count = 2;
	std::memcpy(packed.data(), &exponent, 4);
	std::memcpy(packed.data() + 4, &sign, 1);
	std::memcpy(packed.data() + 5, &count, 4);
	// The byte holds the two-digit group 15, so the mantissa 0.15 with exponent 1 gives 1.5.
	packed[9] = 15;
	EXPECT_DOUBLE_EQ(MAPM_FloatToReal(packed.data()), 1.5);
}

TEST(TextUnits, RealsReadAndWrittenInTheCForm)
{
	char buffer[32];
	EXPECT_EQ(FormatReal(0.1, buffer, sizeof(buffer)), 3);
	EXPECT_STREQ(buffer, "0.1");
	// Large values switch to the exponent form, with an upper-case E and a signed exponent.
	FormatReal(1e20, buffer, sizeof(buffer));
	EXPECT_STREQ(buffer, "1E+20");
	char* end = nullptr;
	const char* text = "-1.5e3 rest";
	EXPECT_DOUBLE_EQ(ReadReal(text, &end), -1500.0);
	// ReadReal stops at the first character that is not part of the number and reports that
	// position through end.
	EXPECT_STREQ(end, " rest");
}

// The shortest form is what %G's rule makes of the standard library's
// shortest digits: the fixed form when there are more digits than the
// exponent and the exponent is -4 or more, each written by the library.
std::string ShortestByTheLibrary(double inValue)
{
	char text[64];
	std::to_chars_result result = std::to_chars(text, text + sizeof(text), inValue, std::chars_format::scientific);
	std::string scientific(text, result.ptr);
	// Infinity and NaN have no 'e' and skip the choice of form.
	const size_t mark = scientific.find('e');
	if (mark != std::string::npos) {
		size_t digits = 0;
		for (size_t i = 0; i < mark; ++i)
			digits += (scientific[i] >= '0' && scientific[i] <= '9') ? 1 : 0;
		const int exponent = std::stoi(scientific.substr(mark + 1));
		// For example, 123.456 gives 1.23456e+02: six digits against exponent 2, so the fixed form
		// is used. 1e-5 has exponent -5 and keeps the exponent form.
		if (static_cast<int>(digits) > exponent && exponent >= -4) {
			result = std::to_chars(text, text + sizeof(text), inValue, std::chars_format::fixed);
			scientific.assign(text, result.ptr);
		}
	}
	// Upper-casing gives the E, INF and NAN spelling the formatter is expected to write.
	for (char& c : scientific)
		c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
	return scientific;
}

TEST(TextUnits, ShortestRealsMatchTheLibrarysFixedAndExponentForms)
{
	std::vector<double> values = {0.0, -0.0, 0.1, -0.5, 1.0, 123.456, 1e-4, 1.5e-4, 9.99e-5, 1e-5, 0.30000000000000004,
								  1e15, 1e16, 1e17, 1e21, 1e22, 1e23, 123456789012345680.0, 5e-324,
								  1.7976931348623157e308, 9007199254740993.0, 18014398509481988.0,
								  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
								  std::numeric_limits<double>::quiet_NaN()};
	for (int power = -8; power <= 25; ++power) {
		const double ten = std::pow(10.0, power);
		// Each power of ten is tried together with its neighbours one unit apart and with scaled
		// values, where the choice of form and the shortest digits change.
		for (double value : {ten, std::nextafter(ten, 0.0), std::nextafter(ten, 1e300), ten * 1.25, -ten / 3})
			values.push_back(value);
	}
	for (int power = 50; power <= 60; ++power) {
		const double two = std::ldexp(1.0, power);
		// The last value lies four units in the last place above the power of two, so integers
		// past 2^53 are exercised where doubles are spaced more than 1 apart.
		for (double value : {two, std::nextafter(two, 0.0), std::nextafter(two, 1e300), two + 4 * std::ldexp(1.0, power - 52)})
			values.push_back(value);
	}
	// A fixed seed gives the same values on every run.
	std::mt19937_64 random(7);
	for (int i = 0; i < 20000; ++i) {
		const uint64_t bits = random();
		double value = 0;
		// Raw bits reach any double, including NaNs, subnormals and infinities.
		std::memcpy(&value, &bits, sizeof(value));
		values.push_back(value);
		// Values of the size documents hold, with all their digits.
		values.push_back(static_cast<double>(bits >> 11) / 9007199254740992.0 * std::pow(10.0, static_cast<int>(bits % 12) - 4));
	}
	for (double value : values) {
		char buffer[64];
		const int length = FormatRealShortest(value, buffer, sizeof(buffer));
		const std::string expected = ShortestByTheLibrary(value);
		ASSERT_EQ(std::string(buffer), expected) << "bits of " << expected;
		ASSERT_EQ(length, static_cast<int>(expected.size()));
		// A short buffer takes what fits, terminated; the answer is the whole length.
		char small[8];
		ASSERT_EQ(FormatRealShortest(value, small, sizeof(small)), length);
		// With 8 bytes, the first 7 characters and the terminator fit.
		ASSERT_EQ(std::string(small), expected.substr(0, sizeof(small) - 1));
	}
}

} // namespace
} // namespace qirn
