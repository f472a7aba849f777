#include "core/VString.h"
#include "files/VConstPtrStream.h"
#include "files/VPtrStream.h"
#include "files/tests/PathUnits.h"
#include "testing/StreamContent.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

namespace qirn {
namespace {

using testing::StreamText;
using testing::Text;
using testing::Units;
using namespace std::string_literals;

std::string ShiftedBytes(CharSet inCharSet, const std::u16string& inText)
{
	VPtrStream out;
	EXPECT_EQ(out.SetCharSet(inCharSet), VE_OK);
	EXPECT_EQ(out.OpenWriting(), VE_OK);
	EXPECT_EQ(out.PutText(Text(inText)), VE_OK);
	EXPECT_EQ(out.CloseWriting(), VE_OK);
	return StreamText(out);
}

// The ISO-2022-JP bytes read whole when inCount is 0, else by inCount
// characters at a time until a read gives none.
std::u16string ReadISO2022JP(const std::string& inBytes, sLONG inCount)
{
	VConstPtrStream in(inBytes.data(), inBytes.size());
	EXPECT_EQ(in.SetCharSet(VTC_ISO_2022_JP), VE_OK);
	EXPECT_EQ(in.OpenReading(), VE_OK);
	if (inCount == 0) {
		VString whole;
		in.GetText(whole);
		return Units(whole);
	}
	std::u16string read;
	for (int guard = 0; guard < 40; ++guard) {
		VString piece;
		in.GetText(piece, inCount, false);
		if (piece.GetLength() == 0)
			break;
		read += Units(piece);
	}
	return read;
}

// Shifted runs far longer than a read's piece, between plain text, and a
// character of two units inside a run.
std::u16string LongShiftedText(CharSet inCharSet)
{
	std::u16string text = u"ab ";
	for (int i = 0; i < 150; ++i)
		text += u"日本語";
	text += u" cd ";
	for (int i = 0; i < 70; ++i)
		text += u"漢字";
	if (inCharSet == VTC_UTF_7)
		text += u"\U0001F600";
	text += u"ef";
	return text;
}

// A count may end anywhere in a shifted run: the characters after it read
// on in the same shift, by the next count or by the rest of the text.
TEST(StreamShiftedCount, CountedReadsCutShiftedRunsAnywhere)
{
	for (CharSet set : {VTC_ISO_2022_JP, VTC_UTF_7}) {
		const std::u16string text = LongShiftedText(set);
		const std::string bytes = ShiftedBytes(set, text);
		for (sLONG count : {1, 2, 5, 64, 65, 100, 449, 1000}) {
			SCOPED_TRACE(::testing::Message() << set << " by " << count);
			VConstPtrStream in(bytes.data(), bytes.size());
			ASSERT_EQ(in.SetCharSet(set), VE_OK);
			ASSERT_EQ(in.OpenReading(), VE_OK);
			std::u16string read;
			// Counted reads through the first part, then the rest whole.
			while (read.size() < text.size() / 2) {
				VString piece;
				ASSERT_EQ(in.GetText(piece, count, false), VE_OK);
				ASSERT_GE(piece.GetLength(), std::min<VIndex>(count, static_cast<VIndex>(text.size() - read.size())));
				ASSERT_LE(piece.GetLength(), count + 1);
				read += Units(piece);
				ASSERT_EQ(read, text.substr(0, read.size()));
			}
			// The rest whole, or as a line (the text has no line end).
			VString rest;
			if (count % 2 == 0)
				ASSERT_EQ(in.GetText(rest), VE_OK);
			else
				ASSERT_EQ(in.GetTextLine(rest, false), VE_OK);
			EXPECT_EQ(read + Units(rest), text);
		}
	}
}

TEST(StreamShiftedCount, CountedReadsToTheEnd)
{
	for (CharSet set : {VTC_ISO_2022_JP, VTC_UTF_7}) {
		SCOPED_TRACE(set);
		const std::u16string text = LongShiftedText(set);
		const std::string bytes = ShiftedBytes(set, text);
		VConstPtrStream in(bytes.data(), bytes.size());
		ASSERT_EQ(in.SetCharSet(set), VE_OK);
		ASSERT_EQ(in.OpenReading(), VE_OK);
		std::u16string read;
		for (int guard = 0; guard < 1000; ++guard) {
			VString piece;
			ASSERT_EQ(in.GetText(piece, 77, false), VE_OK);
			if (piece.GetLength() == 0)
				break;
			read += Units(piece);
		}
		EXPECT_EQ(read, text);
	}
}

// Counts that end where a base64 run ends without its '-' (the next byte
// closes it): the next read goes on in plain text, inventing nothing.
TEST(StreamShiftedCount, CountedReadsOfRandomTextsEqualTheWholeRead)
{
	const std::string bytes = "+ZeUAKwAr x";
	for (sLONG first : {1, 2, 3, 4}) {
		VConstPtrStream in(bytes.data(), bytes.size());
		ASSERT_EQ(in.SetCharSet(VTC_UTF_7), VE_OK);
		ASSERT_EQ(in.OpenReading(), VE_OK);
		VString piece;
		VString rest;
		ASSERT_EQ(in.GetText(piece, first, false), VE_OK);
		ASSERT_EQ(in.GetText(rest), VE_OK);
		EXPECT_EQ(Units(piece) + Units(rest), u"日++ x") << first;
	}
	// Plain letters, spaces, signs that stand for themselves and characters
	// that go in runs, in random order: runs closed by '-', by a space or by
	// the end.
	const char16_t alphabet[] = u"ab +-.日本語é😀";
	std::mt19937 random(7);
	for (int round = 0; round < 300; ++round) {
		std::u16string text;
		const int length = 1 + static_cast<int>(random() % 24);
		for (int i = 0; i < length; ++i) {
			const size_t pick = random() % (std::size(alphabet) - 1);
			// Both halves of the pair, or another letter.
			if (alphabet[pick] >= 0xD800 && alphabet[pick] < 0xDC00)
				text += std::u16string(alphabet + pick, 2);
			else if (alphabet[pick] < 0xDC00 || alphabet[pick] > 0xDFFF)
				text += alphabet[pick];
		}
		const std::string coded = ShiftedBytes(VTC_UTF_7, text);
		const sLONG count = 1 + static_cast<sLONG>(random() % 5);
		SCOPED_TRACE(::testing::Message() << coded << " by " << count);
		VConstPtrStream in(coded.data(), coded.size());
		ASSERT_EQ(in.SetCharSet(VTC_UTF_7), VE_OK);
		ASSERT_EQ(in.OpenReading(), VE_OK);
		std::u16string read;
		for (int guard = 0; guard <= length * 2; ++guard) {
			VString piece;
			ASSERT_EQ(in.GetText(piece, count, false), VE_OK);
			if (piece.GetLength() == 0)
				break;
			read += Units(piece);
		}
		EXPECT_EQ(read, text);
	}
}

// Bytes that move the set's state other than by a plain escape: an escape
// the set does not take (another set's designation) reads as a replacement
// and shifts nothing; a line end inside the two-byte or the katakana shift
// goes back to ASCII, but not from JIS-Roman, nor as the second byte of a
// pair that cannot be read; an escape right after another one is refused;
// a first byte alone before an ESC reads as a replacement. A count cut
// anywhere goes on in the state the whole read is in there.
TEST(StreamShiftedCount, CountedReadsOfISO2022JPEqualTheWholeReadWhateverItsBytes)
{
	const std::string texts[] = {
		"a\x1B\x24\x42\x24\x22\x1B\x28\x42" "b+AGE-c\x1B\x24\x29\x43\x0E!!\x0F"s,
		"\x1B\x24\x42\x46\x7C\x0A\x46\x7C"s,
		"\x1B\x24\x42\x46\x7C\x0D\x46\x7C\x1B\x24\x42\x46\x7C"s,
		"\x1B\x28\x4A\x5C\x0A\x5C\x7E"s,
		"\x1B\x28\x49\x31\x32\x33\x0A\x33"s,
		"\x1B\x24\x42\x50\x0A\x30\x21\x46\x7C"s,
		"\x1B\x24\x42\x46\x7C\x05\x46\x7C\x00\x0A\x46\x7C"s,
		"a\x1B\x28\x42\x1B\x24\x42\x21\x21"s,
		"\x1B\x24\x42\x46\x7C\x46\x1B\x46\x7C"s,
	};
	for (const std::string& bytes : texts) {
		const std::u16string whole = ReadISO2022JP(bytes, 0);
		for (sLONG count : {1, 2, 3, 5, 8}) {
			SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(bytes) << " by " << count);
			EXPECT_EQ(ReadISO2022JP(bytes, count), whole);
		}
	}
}

// ISO-2022-JP as mailers write it: "髙" from a row JIS X 0208 leaves empty
// (NEC's choice of IBM's extensions), half-width katakana after ESC ( I.
// They read as themselves, counted or whole.
TEST(StreamShiftedCount, ISO2022JPReadsTheExtensionsPeersWriteCountedOrWhole)
{
	const std::string bytes = "\x1B\x24\x42\x46\x7C\x7C\x62\x36\x36\x1B\x28\x49\x31\x32\x1B\x28\x42z";
	const std::u16string text = u"日髙橋ｱｲz";
	for (sLONG count : {0, 1, 2, 3, 5}) {
		SCOPED_TRACE(count);
		EXPECT_EQ(ReadISO2022JP(bytes, count), text);
	}
}

// The end of the stream cutting the last character asked for: what was
// read stays, the cut character's bytes are pushed back when asked.
TEST(StreamShiftedCount, ACharacterCutByTheEndIsAnError)
{
	const std::string bytes = "\x1B\x24\x42\x46\x7C\x4B";	// 日 and half of 本
	for (bool pushBack : {false, true}) {
		VConstPtrStream in(bytes.data(), bytes.size());
		ASSERT_EQ(in.SetCharSet(VTC_ISO_2022_JP), VE_OK);
		ASSERT_EQ(in.OpenReading(), VE_OK);
		VString piece;
		EXPECT_EQ(in.GetText(piece, 5, pushBack), VE_STREAM_TEXT_CONVERSION_FAILURE);
		EXPECT_EQ(Units(piece), u"日");
		EXPECT_EQ(in.GetPos(), pushBack ? 5 : 6) << pushBack;
	}
}

} // namespace
} // namespace qirn
