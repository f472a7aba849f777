/*
 * Checks how VString turns text into numbers, reals, hex values, booleans, four-character codes
 * and blocks, and turns those back into text. It also covers line-end conversion, splitting,
 * joining, trimming, Base64, and the value hooks that pass text through a VValueSingle. Each test
 * builds fresh strings and compares results with to_string or raw buffer bytes, so no state
 * carries from one test to the next. Where a copy is taken before an edit, the copy confirms that
 * the edit leaves a shared buffer alone.
 */
#include "core/VString.h"
#include "testing/RaisedErrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace qirn {
namespace {

// Integer parsing keeps the digits and skips most other characters, so the expected values show
// which characters count.
TEST(StringConvert, NumbersFromText)
{
	struct Case {
		const char* fText;
		sLONG8 fLong8;
	};
	// "1,234" and "1 234" both give 1234 because separators are skipped. "12.5" gives 12 because
	// digits after the point are dropped. "1-2" gives 12 but "-0-5" gives -5, so only a minus
	// before the first nonzero digit makes the value negative. Empty and letter-only text give 0.
	for (const Case& c : {Case{"-12", -12}, Case{"1-2", 12}, Case{"12.5", 12}, Case{"abc", 0}, Case{"1 234", 1234},
						  Case{"1,234", 1234}, Case{"", 0}, Case{"-0-5", -5},
						  Case{"9223372036854775807", std::numeric_limits<sLONG8>::max()}})
		EXPECT_EQ(VString(c.fText).GetLong8(), c.fLong8) << c.fText;
	// Past the 64-bit range the value wraps instead of overflowing.
	EXPECT_EQ(VString("18446744073709551617").GetLong8(), 1);
	// 3000000000 is past the 32-bit range, so GetLong returns 0 rather than a cut-down value; the
	// 32-bit minimum itself still parses.
	EXPECT_EQ(VString("3000000000").GetLong(), 0);
	EXPECT_EQ(VString("-2147483648").GetLong(), std::numeric_limits<sLONG>::min());
	// 40000 does not fit the 16-bit word and gives 0, while -300 fits and is kept.
	EXPECT_EQ(VString("40000").GetWord(), 0);
	EXPECT_EQ(VString("-300").GetWord(), -300);
}

TEST(StringConvert, Reals)
{
	// The flag reports overflow separately, because the returned value is infinity rather than an
	// error code.
	bool overflow = false;
	EXPECT_TRUE(std::isinf(VString("1e999").GetRealCheckOverflow(&overflow)));
	EXPECT_TRUE(overflow);
	// A comma is not a decimal separator here: "1,5" reads as 1.0, and the flag is cleared again.
	EXPECT_DOUBLE_EQ(VString("1,5").GetRealCheckOverflow(&overflow), 1.0);
	EXPECT_FALSE(overflow);
	EXPECT_DOUBLE_EQ(VString("-2.25e2").GetReal(), -225.0);
	EXPECT_DOUBLE_EQ(VString("none").GetReal(), 0.0);
	VString s;
	s.FromReal(0.1);
	EXPECT_EQ(to_string(s), "0.1");
	// Large magnitudes switch to exponent form with an uppercase E and a signed exponent.
	s.FromReal(1e20);
	EXPECT_EQ(to_string(s), "1E+20");
	// AppendReal adds the digits directly after the existing text, with no separator.
	s.AppendReal(2.5);
	EXPECT_EQ(to_string(s), "1E+202.5");
}

TEST(StringConvert, HexAndBooleans)
{
	// The 0x prefix is optional and lowercase digits are accepted; an empty string gives 0.
	EXPECT_EQ(VString("0x1F").GetHexLong(), 31);
	EXPECT_EQ(VString("ff").GetHexLong(), 255);
	EXPECT_EQ(VString().GetHexLong(), 0);
	// Only the word "true", in any case, gives 1; "yes" gives 0.
	EXPECT_EQ(VString("true").GetBoolean(), 1);
	EXPECT_EQ(VString("TRUE").GetBoolean(), 1);
	EXPECT_EQ(VString("yes").GetBoolean(), 0);
	VString s;
	s.FromBoolean(1);
	EXPECT_EQ(to_string(s), "true");
	s.FromBoolean(0);
	EXPECT_EQ(to_string(s), "false");

	struct Case {
		sLONG8 fValue;
		int fBits;
		bool fPrefix;
		const char* fExpected;
	};
	// With the prefix, digits are zero-padded: 32-bit values to 4 or 8 digits (255 gives 0x00FF,
	// 0x12345 gives 0x00012345), 64-bit values to 16, and 8-bit values to 2. Without the prefix
	// there is no padding, and -1 prints as its unsigned bit pattern.
	for (const Case& c : {Case{255, 32, true, "0x00FF"}, Case{255, 32, false, "FF"}, Case{0, 32, true, "0x0000"},
						  Case{0, 32, false, "0"}, Case{0x12345, 32, true, "0x00012345"},
						  Case{0x123456789LL, 64, true, "0x0000000123456789"}, Case{-1, 32, false, "FFFFFFFF"},
						  Case{10, 8, true, "0x0A"}, Case{-1, 64, false, "FFFFFFFFFFFFFFFF"}}) {
		// The cast picks the FromHexLong overload, and the overload sets the width that decides
		// the padding.
		if (c.fBits == 64)
			s.FromHexLong(c.fValue, c.fPrefix);
		else if (c.fBits == 32)
			s.FromHexLong(static_cast<sLONG>(c.fValue), c.fPrefix);
		else
			s.FromHexLong(static_cast<uBYTE>(c.fValue), c.fPrefix);
		EXPECT_EQ(to_string(s), c.fExpected);
	}
}

TEST(StringConvert, TextFromNumbers)
{
	VString s;
	s.FromLong(std::numeric_limits<sLONG>::min());
	EXPECT_EQ(to_string(s), "-2147483648");
	s.FromLong8(std::numeric_limits<sLONG8>::min());
	EXPECT_EQ(to_string(s), "-9223372036854775808");
	s.FromULong8(std::numeric_limits<uLONG8>::max());
	EXPECT_EQ(to_string(s), "18446744073709551615");
	s.FromWord(-7);
	s.AppendLong(42);
	s.AppendULong8(0);
	EXPECT_EQ(to_string(s), "-7420");
	s.FromByte(-128);
	EXPECT_EQ(to_string(s), "-128");
}

TEST(StringConvert, FourCharacterCodes)
{
	EXPECT_EQ(VString("TEXT").GetOsType(), static_cast<OsType>('TEXT'));
	EXPECT_EQ(VString("abc").GetOsType(), static_cast<OsType>('abc '));
	EXPECT_EQ(VString("abcde").GetOsType(), 0u);
	VString s;
	s.FromOsType('qirn');
	EXPECT_EQ(to_string(s), "qirn");
	s.AppendOsType('UPQX');
	EXPECT_EQ(to_string(s), "qirnUPQX");
}

TEST(StringConvert, LineEnds)
{
	struct Case {
		const char* fText;
		ECarriageReturnMode fMode;
		const char* fExpected;
	};
	// Mixed CR, LF and CRLF input is normalised to one mode. An existing CRLF pair is not doubled.
	// eCRM_NONE and the out-of-range mode 9 both leave the text unchanged.
	for (const Case& c : {Case{"a\rb\nc", eCRM_CRLF, "a\r\nb\r\nc"}, Case{"a\r\nb\rc", eCRM_LF, "a\nb\nc"},
						  Case{"a\r\nb\nc\r", eCRM_CR, "a\rb\rc\r"}, Case{"a\r\n\r\n", eCRM_CRLF, "a\r\n\r\n"},
						  Case{"\n\n", eCRM_CRLF, "\r\n\r\n"}, Case{"a\nb", eCRM_NONE, "a\nb"},
						  Case{"a\nb", static_cast<ECarriageReturnMode>(9), "a\nb"}, Case{"", eCRM_CRLF, ""}}) {
		VString s(c.fText);
		// The copy shares the buffer, so checking it afterwards proves the conversion copied
		// before writing.
		VString shared(s);
		s.ConvertCarriageReturns(c.fMode);
		EXPECT_EQ(to_string(s), c.fExpected) << c.fText;
		EXPECT_EQ(to_string(shared), c.fText);
	}
	EXPECT_EQ(VString("a\nb").GetCarriageReturnMode(), eCRM_LF);
	EXPECT_EQ(VString("a\r\nb").GetCarriageReturnMode(), eCRM_CRLF);
	EXPECT_EQ(VString("a\r").GetCarriageReturnMode(), eCRM_CR);
	// The argument is the answer given when the text has no line end at all.
	EXPECT_EQ(VString("ab").GetCarriageReturnMode(eCRM_LF), eCRM_LF);

	VMemoryBuffer<> bytes;
	bytes.AddData("x\ny\n", 4);
	// The buffer form rewrites encoded bytes in place, and the buffer grows when LF becomes CRLF.
	VString::ConvertCarriageReturns(bytes, VTC_UTF_8, eCRM_CRLF);
	EXPECT_EQ(std::string(static_cast<const char*>(bytes.GetDataPtr()), bytes.GetDataSize()), "x\r\ny\r\n");
	const char bigEndian[] = {0, 'a', 0, '\r', 0, '\n', 0, 'b'};
	VMemoryBuffer<> wide;
	wide.AddData(bigEndian, sizeof(bigEndian));
	// In big-endian UTF-16 each line end is a two-byte unit, so CRLF shrinks from 4 bytes to 2.
	VString::ConvertCarriageReturns(wide, VTC_UTF_16_BIGENDIAN, eCRM_LF);
	const char expected[] = {0, 'a', 0, '\n', 0, 'b'};
	ASSERT_EQ(wide.GetDataSize(), sizeof(expected));
	EXPECT_EQ(std::memcmp(wide.GetDataPtr(), expected, sizeof(expected)), 0);
}

TEST(StringConvert, SplitJoinTrim)
{
	std::vector<VString> parts;
	// With keep-empty set, the run ",," yields an empty middle part; without it, that part is
	// dropped and "b" moves to index 1.
	EXPECT_TRUE(VString("a,,b").GetSubStrings(u',', parts, true));
	ASSERT_EQ(parts.size(), 3u);
	EXPECT_EQ(to_string(parts[1]), "");
	EXPECT_TRUE(VString("a,,b").GetSubStrings(u',', parts, false));
	ASSERT_EQ(parts.size(), 2u);
	EXPECT_EQ(to_string(parts[1]), "b");
	// An empty source returns false; with keep-empty set it still leaves one empty part, and
	// without it the list is empty.
	EXPECT_FALSE(VString().GetSubStrings(u',', parts, true));
	EXPECT_EQ(parts.size(), 1u);
	EXPECT_FALSE(VString().GetSubStrings(u',', parts, false));
	EXPECT_TRUE(parts.empty());
	// The fourth flag trims spaces around each part, and the trailing empty part after the last
	// comma is dropped.
	EXPECT_TRUE(VString(" a , b ,").GetSubStrings(u',', parts, false, true));
	ASSERT_EQ(parts.size(), 2u);
	EXPECT_EQ(to_string(parts[0]), "a");
	EXPECT_EQ(to_string(parts[1]), "b");
	// Text with no separator returns false but still yields the whole text as one part.
	EXPECT_FALSE(VString("abc").GetSubStrings(u',', parts));
	ASSERT_EQ(parts.size(), 1u);

	VString joined("old");
	EXPECT_TRUE(joined.Join({VString("a"), VString("b")}, u'/'));
	EXPECT_EQ(to_string(joined), "a/b");
	// joined is both an element and the target, so its old value "a/b" must be read before it is
	// overwritten.
	EXPECT_TRUE(joined.Join({joined, VString("c")}, VString(" - ")));
	EXPECT_EQ(to_string(joined), "a/b - c");
	// Joining an empty list succeeds and leaves the target empty.
	EXPECT_TRUE(joined.Join({}, u'/'));
	EXPECT_TRUE(joined.IsEmpty());

	VString trimmed("xxabcxx");
	trimmed.TrimUniChar(u'x');
	EXPECT_EQ(to_string(trimmed), "abc");
	VString spaces(" \t text \t");
	VIndex leading = 0, trailing = 0;
	// Only leading white space is removed; the counts report 3 units removed in front and 0 at the
	// end.
	spaces.RemoveWhiteSpaces(true, false, &leading, &trailing);
	EXPECT_EQ(to_string(spaces), "text \t");
	EXPECT_EQ(leading, 3);
	EXPECT_EQ(trailing, 0);
	spaces.RemoveWhiteSpaces();
	EXPECT_EQ(to_string(spaces), "text");
}

TEST(StringConvert, Blocks)
{
	VString s("abc");
	char buffer[16] = {};
	// With both flags set, a length byte comes before the text and a zero after it, and the return
	// counts only the 3 text bytes.
	EXPECT_EQ(s.ToBlock(buffer, sizeof(buffer), VTC_UTF_8, true, true), 3u);
	EXPECT_EQ(std::memcmp(buffer, "\x03" "abc\0", 5), 0);
	// Too small for the prefix and the terminator: nothing is written.
	char tiny[1] = {'z'};
	// One byte cannot hold the prefix and the terminator, so 0 is returned and the byte is left
	// untouched.
	EXPECT_EQ(s.ToBlock(tiny, sizeof(tiny), VTC_UTF_8, true, true), 0u);
	EXPECT_EQ(tiny[0], 'z');
	// Cut to the room.
	char small[3] = {};
	// Three bytes hold two text bytes, so the text is cut to "ab".
	EXPECT_EQ(s.ToBlock(small, sizeof(small), VTC_UTF_8, true, false), 2u);
	EXPECT_EQ(std::string(small), "ab");
	UniChar wide[8] = {};
	// In UTF-16 the prefix and terminator are whole units: unit 0 holds 3 and unit 4 holds 0, and
	// the 6 returned bytes cover the text only.
	EXPECT_EQ(s.ToBlock(wide, sizeof(wide), VTC_UTF_16, true, true), 6u);
	EXPECT_EQ(wide[0], 3);
	EXPECT_EQ(wide[1], u'a');
	EXPECT_EQ(wide[4], 0);

	VString decoded;
	// Five UTF-8 bytes decode to 3 units, and GetUniChar counts from 1.
	EXPECT_TRUE(decoded.FromBlock("\xC3\xA9t\xC3\xA9", 5, VTC_UTF_8));
	EXPECT_EQ(decoded.GetLength(), 3);
	EXPECT_EQ(decoded.GetUniChar(1), 0xE9);
	const char utf16be[] = {0, 'h', 0, 'i'};
	decoded.FromBlock(utf16be, sizeof(utf16be), VTC_UTF_16_BIGENDIAN);
	EXPECT_EQ(to_string(decoded), "hi");
	decoded.AppendBlock("\x21\0\0\0", 4, VTC_UTF_32);
	EXPECT_EQ(to_string(decoded), "hi!");

	const char withBOM[] = "\xEF\xBB\xBF" "bom";
	// A leading UTF-8 BOM overrides the encoding passed in, is stripped, and its encoding is
	// returned.
	EXPECT_EQ(decoded.FromBlockWithOptionalBOM(withBOM, 6, VTC_UTF_16_BIGENDIAN), VTC_UTF_8);
	EXPECT_EQ(to_string(decoded), "bom");
	const char noBOM[] = {'h', 0, 'i', 0};
	// Without a BOM the result is VTC_UTF_16_SMALLENDIAN even though UTF-8 was passed, so the
	// encoding is judged from the bytes.
	EXPECT_EQ(decoded.FromBlockWithOptionalBOM(noBOM, 4, VTC_UTF_8), VTC_UTF_16_SMALLENDIAN);
	EXPECT_EQ(to_string(decoded), "hi");

	VMemoryBuffer<> out;
	// UTF-8 text written back as UTF-8 keeps its bytes unchanged.
	EXPECT_TRUE(VString("d\xC3\xA9j\xC3\xA0").ToBuffer(out, VTC_UTF_8));
	EXPECT_EQ(std::string(static_cast<const char*>(out.GetDataPtr()), out.GetDataSize()), "d\xC3\xA9j\xC3\xA0");
	EXPECT_EQ(to_string(VString()), "");
}

TEST(StringConvert, Base64)
{
	VString s;
	// Three input bytes make exactly four Base64 characters, with no padding.
	EXPECT_TRUE(s.EncodeBase64("abc", 3));
	EXPECT_EQ(to_string(s), "YWJj");
	VMemoryBuffer<> decoded;
	EXPECT_TRUE(s.DecodeBase64(decoded));
	EXPECT_EQ(std::string(static_cast<const char*>(decoded.GetDataPtr()), decoded.GetDataSize()), "abc");

	VString text("d\xC3\xA9j\xC3\xA0 vu");
	VString original(text);
	// The string's own text is encoded as UTF-8 and the Base64 replaces it; decoding restores the
	// same units.
	EXPECT_TRUE(text.EncodeBase64(VTC_UTF_8));
	EXPECT_EQ(to_string(text), "ZMOpasOgIHZ1");
	EXPECT_TRUE(text.DecodeBase64(VTC_UTF_8));
	EXPECT_TRUE(text.EqualToStringRaw(original));

	VString bad("YW\xC3\xA9j");
	// RaisedErrors records errors raised while it is alive, so the decode failure code can be
	// checked.
	testing::RaisedErrors raised;
	EXPECT_FALSE(bad.DecodeBase64(decoded));
	EXPECT_EQ(raised.Last(), VE_STRING_BASE64_DECODING_FAILED);
	VString empty;
	// Encoding empty text succeeds and leaves the string empty.
	EXPECT_TRUE(empty.EncodeBase64(VTC_UTF_8));
	EXPECT_TRUE(empty.IsEmpty());
}

// A minimal value that answers GetString with a fixed word and stores whatever FromString
// receives, so the hooks can be seen from both sides.
class Reporter : public VValueSingle {
public:
	void GetString(VString& outString) const override { outString.FromCString("reported"); }
	void FromString(const VString& inString) override { fReceived.FromString(inString); }
	VValueSingle* Clone() const override { return new Reporter; }
	VString fReceived;
};

TEST(StringConvert, ValueSlots)
{
	Reporter value;
	VString s("text");
	// GetValue pushes the text into the value through FromString; FromValue and AppendValue pull
	// text back through GetString.
	s.GetValue(value);
	EXPECT_EQ(to_string(value.fReceived), "text");
	s.FromValue(value);
	EXPECT_EQ(to_string(s), "reported");
	s.AppendValue(value);
	EXPECT_EQ(to_string(s), "reportedreported");
	// Clone returns a new VString that the unique_ptr owns, with the same units.
	std::unique_ptr<VString> clone(s.Clone());
	EXPECT_TRUE(clone->EqualToStringRaw(s));
}

} // namespace
} // namespace qirn
