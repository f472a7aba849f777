/*
 * Checks the scalar value classes (boolean, byte, word, long, long8, real) one behavior at a time:
 * conversions between widths, setters and their null and dirty flags, assignment, text forms,
 * comparisons, flat memory forms, descriptors, and stream round trips. Each test builds values
 * directly and reads results through the public getters, so the expectations record how
 * truncation, saturation, NaN and null are handled. A helper template runs the same assignment
 * check over each class. The stream test writes a sequence of values, checks the raw bytes, then
 * reads the values back in the order they were written.
 */
#include "core/VBoolean.h"
#include "core/VByte.h"
#include "core/VLong.h"
#include "core/VLong8.h"
#include "core/VReal.h"
#include "core/VString.h"
#include "core/VWord.h"
#include "files/VPtrStream.h"
#include "testing/StreamContent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace qirn {
namespace {

using testing::StreamBytes;

TEST(ScalarValues, GettersFollowTheTargetWidth)
{
	// 0x123456789A needs more than 32 bits, and each narrower getter keeps only the low bits: 32
	// bits give 0x3456789A, 16 give 0x789A and 8 give 0x9A, which is negative as a signed byte.
	// Any nonzero datum reads as boolean 1.
	VLong8 big(0x123456789ALL);
	EXPECT_EQ(big.GetLong(), 0x3456789A);
	EXPECT_EQ(big.GetWord(), 0x789A);
	EXPECT_EQ(big.GetByte(), static_cast<sBYTE>(0x9A));
	EXPECT_EQ(big.GetBoolean(), 1);

	// A signed byte of -1 widens with its sign, so Long8 and Real both see -1 rather than 255.
	VByte minus(static_cast<sBYTE>(-1));
	EXPECT_EQ(minus.GetLong8(), -1);
	EXPECT_EQ(minus.GetReal(), -1.0);

	// Conversion to integers truncates toward zero, so -3.9 becomes -3, not -4.
	VReal real(-3.9);
	EXPECT_EQ(real.GetLong(), -3);
	EXPECT_EQ(real.GetLong8(), -3);
	EXPECT_EQ(real.GetBoolean(), 1);
	// NaN counts as nonzero for the boolean getter, so only an exact zero reads as false.
	EXPECT_EQ(VReal(std::nan("")).GetBoolean(), 1);
	EXPECT_EQ(VReal(0.0).GetBoolean(), 0);
	// Out of range and NaN saturate rather than being undefined.
	EXPECT_EQ(VReal(1e300).GetLong(), std::numeric_limits<sLONG>::max());
	EXPECT_EQ(VReal(std::nan("")).GetLong8(), 0);

	VBoolean flag;
	// FromByte stores the byte as given: the datum is 2, and GetLong returns it unchanged.
	flag.FromByte(2);
	EXPECT_EQ(flag.GetLong(), 2);
	// The flat form is normalized: WriteToPtr writes 1 into the single byte, not the stored 2.
	char flat = 0;
	flag.WriteToPtr(&flat, false, 1);
	EXPECT_EQ(flat, 1);
}

TEST(ScalarValues, SettersStoreClearNullAndSetDirty)
{
	// The value starts null and clean, so the checks below show that FromLong clears null and sets
	// dirty.
	VWord word;
	word.SetNull(true);
	word.SetDirty(false);
	// Only the low 16 bits of 0x12345 survive, giving 0x2345.
	word.FromLong(0x12345);
	EXPECT_EQ(word.Get(), 0x2345);
	EXPECT_FALSE(word.IsNull());
	EXPECT_TRUE(word.IsDirty());
	// -70000.7 is truncated to -70000 and then wrapped into 16 bits: -70000 + 65536 = -4464, which
	// is what the cast on the expected side computes.
	word.FromReal(-70000.7);
	EXPECT_EQ(word.Get(), static_cast<sWORD>(-70000));

	VBoolean flag;
	// 256 is not cut down to its low byte, which would be 0. Any nonzero long sets the flag to 1,
	// and so does NaN below.
	flag.FromLong(256);
	EXPECT_EQ(flag.Get(), 1);
	flag.FromReal(std::nan(""));
	EXPECT_EQ(flag.Get(), 1);

	// From a value the source's null flag comes along.
	VLong target(5);
	// The datum 7.9 reads as 7 at the target's width, and the source's null flag replaces the
	// target's.
	VReal source(7.9);
	source.SetNull(true);
	target.FromValue(source);
	EXPECT_EQ(target.Get(), 7);
	EXPECT_TRUE(target.IsNull());

	// A null text makes a Long8 or a Real null and keeps the datum.
	VLong8 long8(9);
	// VString(true) builds a null string. The datum 9 survives and only the null flag changes.
	long8.FromString(VString(true));
	EXPECT_TRUE(long8.IsNull());
	EXPECT_EQ(long8.Get(), 9);
	// 123456789012 exceeds 32 bits, so this checks that Long8 parses across its full 64-bit range.
	long8.FromString(VString("123456789012"));
	EXPECT_FALSE(long8.IsNull());
	EXPECT_EQ(long8.Get(), 123456789012LL);

	VWord fromText;
	// The text is parsed as a whole number first and then wrapped into 16 bits: 70000 - 65536 =
	// 4464.
	fromText.FromString(VString("70000"));
	EXPECT_EQ(fromText.Get(), static_cast<sWORD>(70000));
}

// An assignment is a setter: the source's datum and null flag, and dirty,
// whichever of the two values was null.
template <class T>
void CheckAssignment(typename T::Datum inTargetDatum, typename T::Datum inSourceDatum)
{
	// All four combinations of null and non-null target and source are run, and SCOPED_TRACE names
	// the failing one.
	for (bool targetNull : {false, true}) {
		for (bool sourceNull : {false, true}) {
			SCOPED_TRACE(std::string(targetNull ? "null" : "non-null") + " target, " +
						 (sourceNull ? "null" : "non-null") + " source");
			T target(inTargetDatum);
			target.SetNull(targetNull);
			// Both sides are cleared of dirty, so the final IsDirty check shows that the
			// assignment itself set it.
			target.SetDirty(false);
			T source(inSourceDatum);
			source.SetNull(sourceNull);
			source.SetDirty(false);
			target = source;
			EXPECT_EQ(target.Get(), inSourceDatum);
			EXPECT_EQ(target.IsNull(), sourceNull);
			EXPECT_TRUE(target.IsDirty());
		}
	}
}

// Target and source datums differ for each class, so a copy that ignored the source would fail.
// 1LL << 40 needs all 64 bits of VLong8, while -7 and -700 need the signed ranges of VByte and
// VWord.
TEST(ScalarValues, AssignmentCopiesDatumAndNullFlagAndSetsDirty)
{
	{
		SCOPED_TRACE("VBoolean");
		CheckAssignment<VBoolean>(0, 1);
	}
	{
		SCOPED_TRACE("VByte");
		CheckAssignment<VByte>(3, -7);
	}
	{
		SCOPED_TRACE("VWord");
		CheckAssignment<VWord>(3, -700);
	}
	{
		SCOPED_TRACE("VLong");
		CheckAssignment<VLong>(3, 5);
	}
	{
		SCOPED_TRACE("VLong8");
		CheckAssignment<VLong8>(3, 1LL << 40);
	}
	{
		SCOPED_TRACE("VReal");
		CheckAssignment<VReal>(3.0, -2.5);
	}
}

TEST(ScalarValues, TextForms)
{
	VString text;
	// GetString fills an existing VString, and to_string converts it for comparison.
	VLong(-42).GetString(text);
	EXPECT_EQ(to_string(text), "-42");

	struct RealCase {
		double fValue;
		const char* fXML;
		const char* fJSON;
	};
	// Integral doubles print without a fraction, 2 to the 53rd prints every digit, and -0.0 keeps
	// its sign. Very large and very small magnitudes switch to an uppercase exponent of at least
	// two digits, and 1/3 prints 16 significant digits. XML spells NaN and the infinities out,
	// while JSON writes null for them.
	const RealCase cases[] = {
		{3.0, "3", "3"},
		{9007199254740992.0, "9007199254740992", "9007199254740992"},
		{-0.0, "-0", "-0"},
		{0.1, "0.1", "0.1"},
		{1e20, "1E+20", "1E+20"},
		{1.0 / 3, "0.3333333333333333", "0.3333333333333333"},
		{1.5e-7, "1.5E-07", "1.5E-07"},
		{std::nan(""), "NaN", "null"},
		{-INFINITY, "-INF", "null"},
		{INFINITY, "INF", "null"},
	};
	for (const RealCase& c : cases) {
		VString xml;
		VString json;
		VReal(c.fValue).GetXMLString(xml, 0);
		VReal(c.fValue).GetJSONString(json, 0);
		EXPECT_EQ(to_string(xml), c.fXML) << c.fValue;
		EXPECT_EQ(to_string(json), c.fJSON) << c.fValue;
	}

	VReal real(4.0);
	// A comma is accepted as the decimal separator. A trailing non-numeric character makes
	// FromXMLString fail and keep the previous 1.5, and an empty text succeeds and yields 0.
	EXPECT_TRUE(real.FromXMLString(VString("1,5")));
	EXPECT_EQ(real.Get(), 1.5);
	EXPECT_FALSE(real.FromXMLString(VString("1.5x")));
	EXPECT_EQ(real.Get(), 1.5);
	EXPECT_TRUE(real.FromXMLString(VString("")));
	EXPECT_EQ(real.Get(), 0.0);
	// JSON text that is not a number also leaves the datum at 0; the return value is not checked
	// here.
	real.FromJSONString(VString("abc"), 0);
	EXPECT_EQ(real.Get(), 0.0);

	VBoolean flag;
	// XML boolean parsing accepts TRUE in uppercase, but rejects yes and keeps the prior value.
	EXPECT_TRUE(flag.FromXMLString(VString("TRUE")));
	EXPECT_EQ(flag.Get(), 1);
	EXPECT_FALSE(flag.FromXMLString(VString("yes")));
	EXPECT_EQ(flag.Get(), 1);
	// The JSON reader reports VE_OK for yes yet stores false, and it clears the null flag set just
	// before.
	flag.SetNull(true);
	EXPECT_EQ(flag.FromJSONString(VString("yes"), 0), VE_OK);
	EXPECT_EQ(flag.Get(), 0);
	EXPECT_FALSE(flag.IsNull());
	flag.GetXMLString(text, 0);
	// The XML form of a boolean is the word false rather than 0.
	EXPECT_EQ(to_string(text), "false");
}

TEST(ScalarValues, Comparisons)
{
	// Reals compare with a built-in tolerance: a difference of 5e-7 counts as equal and 2e-6 does
	// not, so the default epsilon lies between the two.
	EXPECT_EQ(VReal(1.0).CompareTo(VReal(1.0000005)), CR_EQUAL);
	EXPECT_EQ(VReal(1.0).CompareTo(VReal(1.000002)), CR_SMALLER);
	EXPECT_EQ(VLong(3).CompareTo(VReal(2.9)), CR_BIGGER);	// 2.9 read as a Long: 2
	EXPECT_EQ(VBoolean(true).CompareTo(VBoolean(false)), CR_BIGGER);
	EXPECT_TRUE(VLong8(1LL << 40).EqualTo(VLong8(1LL << 40)));

	VReal a(1.0);
	VReal b(1.05);
	// Default options behave like CompareTo, and raising the epsilon to 0.1 makes 1.0 and 1.05
	// equal.
	VCompareOptions options;
	EXPECT_EQ(a.CompareToSameKindWithOptions(&b, options), CR_SMALLER);
	options.SetEpsilon(0.1);
	EXPECT_EQ(a.CompareToSameKindWithOptions(&b, options), CR_EQUAL);

	// The descriptor of reals: NaN equals NaN and sorts first; diacritical is exact.
	double nan = std::nan("");
	double one = 1.0;
	double near = 1.0000001;
	// Descriptor comparisons take raw pointers to data rather than values. With default options
	// 1.0 and 1.0000001 are equal within tolerance. In CompareTwoPtrToData, the boolean argument
	// selects the same exact behavior that the diacritical option gives.
	const VValueInfo* info = VValue::ValueInfoFromValueKind(6);
	VCompareOptions exact;
	exact.SetDiacritical(true);
	EXPECT_EQ(info->CompareTwoPtrToDataWithOptions(&nan, &nan, exact), CR_EQUAL);
	EXPECT_EQ(info->CompareTwoPtrToDataWithOptions(&nan, &one, exact), CR_SMALLER);
	EXPECT_EQ(info->CompareTwoPtrToDataWithOptions(&one, &near, exact), CR_SMALLER);
	EXPECT_EQ(info->CompareTwoPtrToDataWithOptions(&one, &near, VCompareOptions()), CR_EQUAL);
	EXPECT_EQ(info->CompareTwoPtrToData(&one, &near, false), CR_EQUAL);
	EXPECT_EQ(info->CompareTwoPtrToData(&one, &near, true), CR_SMALLER);

	// Through the descriptor of kind 1, the byte 1 sorts after the byte 0.
	uint8 t = 1;
	uint8 f = 0;
	EXPECT_EQ(VValue::ValueInfoFromValueKind(1)->CompareTwoPtrToData(&t, &f, false), CR_BIGGER);
}

TEST(ScalarValues, FlatFormsAndDescriptors)
{
	struct Case {
		uint16 fKind;
		VSize fSize;
	};
	// Each kind is paired with the size its descriptor reports as average space, which a value
	// generated from that descriptor must also report from GetSpace.
	const Case cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 4}, {5, 8}, {6, 8}};
	for (const Case& c : cases) {
		const VValueInfo* info = VValue::ValueInfoFromValueKind(c.fKind);
		ASSERT_NE(info, nullptr);
		EXPECT_EQ(info->GetAvgSpace(), c.fSize);
		// Generate returns a new value that the caller owns, freed here by the unique_ptr.
		// Generated values start out non-null.
		std::unique_ptr<VValue> value(info->Generate());
		EXPECT_EQ(value->GetSpace(0), c.fSize);
		EXPECT_FALSE(value->IsNull());
	}

	VLong8 source(0x0102030405060708LL);
	char flat[8];
	// WriteToPtr returns the pointer just past what it wrote, here all 8 bytes.
	EXPECT_EQ(source.WriteToPtr(flat, false, 8), flat + 8);
	// LoadFromPtr on the descriptor allocates a new value from the flat bytes. The member
	// LoadFromPtr used below fills an existing value in place.
	std::unique_ptr<VValue> loaded(VLong8::sInfo.LoadFromPtr(flat, false));
	EXPECT_EQ(static_cast<VLong8*>(loaded.get())->Get(), 0x0102030405060708LL);
	// ByteSwapPtr reverses the 8 bytes in place and returns their end, so reading them back
	// unswapped gives the byte-reversed number 0x0807060504030201.
	EXPECT_EQ(VLong8::sInfo.ByteSwapPtr(flat, true), flat + 8);
	VLong8 swapped;
	swapped.LoadFromPtr(flat, false);
	EXPECT_EQ(swapped.Get(), 0x0807060504030201LL);

	VLong clone(3);
	clone.SetNull(true);
	clone.SetDirty(false);
	// Clone keeps the datum and the null flag, but the copy comes out dirty even though the
	// original was cleared.
	std::unique_ptr<VValueSingle> copy(clone.Clone());
	EXPECT_TRUE(copy->IsNull());
	EXPECT_TRUE(copy->IsDirty());
	EXPECT_EQ(copy->GetLong(), 3);
}

TEST(ScalarValues, StreamForms)
{
	// The same sequence is written to a stream without and then with byte swapping. Only
	// multi-byte fields change their byte order.
	for (bool swap : {false, true}) {
		VPtrStream stream;
		stream.SetNeedSwap(swap);
		ASSERT_EQ(stream.OpenWriting(), VE_OK);
		// Writers called directly emit only the datum. PutValue also writes a kind word ahead of
		// the datum, which is what lets GetValue rebuild the word without being told its class.
		VByte(static_cast<sBYTE>(-1)).WriteToStream(&stream);
		VBoolean(true).WriteToStream(&stream);
		VLong(0x01020304).WriteToStream(&stream);
		VReal(2.5).WriteToStream(&stream);
		stream.PutValue(VWord(static_cast<sWORD>(-3)), true);
		ASSERT_EQ(stream.CloseWriting(), VE_OK);
		std::vector<uint8> bytes = StreamBytes(stream);
		// The byte and the boolean each take 2 bytes, the long 4 and the real 8. The word written
		// by PutValue takes 2 bytes for its kind plus 2 for its datum.
		ASSERT_EQ(bytes.size(), 2u + 2 + 4 + 8 + 2 + 2);
		// The byte -1 is widened to 16 bits, so both bytes are 0xFF whichever order is used.
		EXPECT_EQ(bytes[0], 0xFF);
		EXPECT_EQ(bytes[1], 0xFF);
		// The boolean's 1 sits in the first byte when unswapped and in the second when swapped.
		EXPECT_EQ(bytes[2], swap ? 0 : 1);
		EXPECT_EQ(bytes[3], swap ? 1 : 0);

		// Reading restarts the same buffer from its beginning, so values must be read in the order
		// they were written.
		ASSERT_EQ(stream.OpenReading(), VE_OK);
		VByte b;
		VBoolean flag;
		VLong l;
		VReal r;
		// The value is set null before reading, so the check below can show that ReadFromStream
		// leaves the flag alone.
		b.SetNull(true);
		b.ReadFromStream(&stream);
		flag.ReadFromStream(&stream);
		l.ReadFromStream(&stream);
		r.ReadFromStream(&stream);
		std::unique_ptr<VValue> word(stream.GetValue());
		ASSERT_EQ(stream.GetLastError(), VE_OK);
		EXPECT_EQ(b.Get(), -1);
		EXPECT_TRUE(b.IsNull());	// readers leave the flags alone
		EXPECT_EQ(flag.Get(), 1);
		EXPECT_EQ(l.Get(), 0x01020304);
		EXPECT_EQ(r.Get(), 2.5);
		ASSERT_NE(word, nullptr);
		EXPECT_EQ(static_cast<VWord*>(word.get())->Get(), -3);
	}

	// A kind that has no descriptor reads as nothing.
	VPtrStream unknown;
	// Only a kind word is written, with no datum after it.
	ASSERT_EQ(unknown.OpenWriting(), VE_OK);
	unknown.PutWord(static_cast<sWORD>(106));
	ASSERT_EQ(unknown.CloseWriting(), VE_OK);
	ASSERT_EQ(unknown.OpenReading(), VE_OK);
	// An unknown kind makes GetValue return null rather than a value.
	EXPECT_EQ(unknown.GetValue(), nullptr);
}

} // namespace
} // namespace qirn
