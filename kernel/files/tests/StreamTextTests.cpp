/*
 * Exercises text reading and writing on memory streams: VPtrStream for output, and VConstPtrStream
 * over a fixed byte buffer for input. Each stream is given a character set before it is opened.
 * Encode builds the inputs from UTF-8 literals, so one text can be tried in every Unicode form,
 * and outputs are compared as raw bytes through StreamText. Each reading test follows the same
 * order: set the character set, call OpenReading, then call GetTextLine, GetText or
 * GuessCharSetFromLeadingBytes. It then checks the returned text, the error code and GetPos, which
 * counts bytes.
 */
#include "core/VString.h"
#include "files/VConstPtrStream.h"
#include "files/VPtrStream.h"
#include "testing/StreamContent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qirn {
namespace {

using testing::StreamText;

// Encodes UTF-8 test text in the given character set.
std::string Encode(const char* inUTF8, CharSet inCharSet)
{
	VString text(inUTF8);
	// Four bytes for each unit GetLength counts covers UTF-32, the widest form asked for here, and
	// the eight extra bytes are slack. Only the size ToBlock returns is kept, so the unused tail
	// of the buffer never reaches the result.
	std::vector<char> buffer(static_cast<size_t>(text.GetLength()) * 4 + 8);
	VSize size = text.ToBlock(buffer.data(), buffer.size(), inCharSet, false, false);
	return std::string(buffer.data(), size);
}

TEST(StreamText, PutTextWithLineEndsAndBOM)
{
	VPtrStream stream;
	stream.SetCharSet(VTC_UTF_16_BIGENDIAN);
	stream.SetCarriageReturnMode(eCRM_CRLF);
	ASSERT_EQ(stream.OpenWriting(), VE_OK);
	ASSERT_EQ(stream.WriteBOM(), VE_OK);
	ASSERT_EQ(stream.PutText(VString("a\nb")), VE_OK);
	ASSERT_EQ(stream.CloseWriting(), VE_OK);
	// The result is ten bytes: the big-endian mark FE FF, then a, CR, LF and b at two bytes each.
	// The lone LF became CRLF under eCRM_CRLF.
	EXPECT_EQ(StreamText(stream), std::string("\xFE\xFF\0a\0\r\0\n\0b", 10));

	VPtrStream latin;
	latin.SetCharSet(VTC_US_ASCII);
	ASSERT_EQ(latin.OpenWriting(), VE_OK);
	ASSERT_EQ(latin.WriteBOM(), VE_OK);
	// US-ASCII has no byte order mark, so WriteBOM succeeds and writes nothing.
	EXPECT_EQ(latin.GetSize(), 0);

	VPtrStream printed;
	printed.SetCharSet(VTC_UTF_8);
	ASSERT_EQ(printed.OpenWriting(), VE_OK);
	VString name("n\xC3\xA9");
	// %S takes a pointer to a VString, and the é it holds comes out as its two UTF-8 bytes.
	ASSERT_EQ(printed.PutPrintf("%d-%S", 4, &name), VE_OK);
	EXPECT_EQ(StreamText(printed), "4-n\xC3\xA9");

	VPtrStream reader;
	ASSERT_EQ(reader.OpenReading(), VE_OK);
	// A stream opened for reading refuses text output with its own error rather than VE_OK.
	EXPECT_EQ(reader.PutText(VString("x")), VE_STREAM_CANNOT_WRITE);
}

TEST(StreamText, LinesInEveryUnicodeForm)
{
	const CharSet sets[] = {VTC_UTF_8, VTC_UTF_16_BIGENDIAN, VTC_UTF_16_SMALLENDIAN, VTC_UTF_32_BIGENDIAN,
							VTC_UTF_32_SMALLENDIAN};
	for (CharSet set : sets) {
		for (bool keepEnd : {false, true}) {
			// The first three lines end in CRLF, CR and LF in turn, and the last has no end at
			// all, so every kind of line end is met in each form.
			std::string bytes = Encode("a\r\nb\rc\n\xC3\xA9t\xC3\xA9", set);
			VConstPtrStream stream(bytes.data(), bytes.size());
			stream.SetCharSet(set);
			ASSERT_EQ(stream.OpenReading(), VE_OK);
			VString line;
			const char* expected[] = {"a", "b", "c", "\xC3\xA9t\xC3\xA9"};
			for (const char* text : expected) {
				ASSERT_EQ(stream.GetTextLine(line, keepEnd), VE_OK) << set;
				// With keepEnd set, every line comes back with a single CR, whatever end it had in
				// the bytes. This includes the unterminated last line.
				EXPECT_EQ(to_string(line), std::string(text) + (keepEnd ? "\r" : "")) << set;
			}
			// Past the last line the call reports VE_STREAM_EOF and leaves the line empty, so a
			// reader loop can stop on the code alone.
			EXPECT_EQ(stream.GetTextLine(line, keepEnd), VE_STREAM_EOF) << set;
			EXPECT_TRUE(line.IsEmpty());
		}
	}
}

TEST(StreamText, EndCharactersAreWholeCharacters)
{
	// U+0A0D in UCS-4 holds the byte 0D, and U+00E9 in UTF-8 the byte E9: no
	// byte inside a character may end a line.
	std::string ucs4 = Encode("x\xE0\xA8\x8Dy\nz", VTC_UTF_32_BIGENDIAN);
	VConstPtrStream stream(ucs4.data(), ucs4.size());
	stream.SetCharSet(VTC_UTF_32_BIGENDIAN);
	ASSERT_EQ(stream.OpenReading(), VE_OK);
	VString line;
	ASSERT_EQ(stream.GetTextLine(line, false), VE_OK);
	// The whole first line comes back, so the 0D byte inside U+0A0D ended nothing and only the
	// real LF did.
	EXPECT_EQ(to_string(line), "x\xE0\xA8\x8Dy");

	std::string utf8 = "ab\xC3\xA9" "cd\xC3\xA9" "e";
	VConstPtrStream accents(utf8.data(), utf8.size());
	accents.SetCharSet(VTC_UTF_8);
	ASSERT_EQ(accents.OpenReading(), VE_OK);
	UniChar end = 0xE9;
	// A caller's end character replaces the usual line ends, and with the keep flag true the é
	// itself closes the returned line.
	ASSERT_EQ(accents.GetTextLine(line, true, &end), VE_OK);
	EXPECT_EQ(to_string(line), "ab\xC3\xA9");
	ASSERT_EQ(accents.GetTextLine(line, false, &end), VE_OK);
	EXPECT_EQ(to_string(line), "cd");
	ASSERT_EQ(accents.GetTextLine(line, false, &end), VE_OK);
	// The last piece has no end character, and the end of the stream closes it.
	EXPECT_EQ(to_string(line), "e");

	// Which byte of UTF-16 holds 0x0A depends on the order: U+0A41 is no LF.
	std::string utf16 = Encode("\xE0\xA9\x81q\nr", VTC_UTF_16_SMALLENDIAN);
	VConstPtrStream wide(utf16.data(), utf16.size());
	wide.SetCharSet(VTC_UTF_16_SMALLENDIAN);
	ASSERT_EQ(wide.OpenReading(), VE_OK);
	ASSERT_EQ(wide.GetTextLine(line, false), VE_OK);
	EXPECT_EQ(to_string(line), "\xE0\xA9\x81q");
}

TEST(StreamText, LongLinesAndPositionAfterTheEnd)
{
	std::string text(1000, 'k');
	text += "\r\n";
	text += "tail";
	VConstPtrStream stream(text.data(), text.size());
	stream.SetCharSet(VTC_UTF_8);
	ASSERT_EQ(stream.OpenReading(), VE_OK);
	VString line;
	ASSERT_EQ(stream.GetTextLine(line, false), VE_OK);
	EXPECT_EQ(line.GetLength(), 1000);
	// The position is 1000 bytes of text plus both bytes of CRLF. The LF after the CR is taken
	// with it, so no empty line follows and GetText starts at tail.
	EXPECT_EQ(stream.GetPos(), 1002);
	VString rest;
	ASSERT_EQ(stream.GetText(rest), VE_OK);
	EXPECT_EQ(to_string(rest), "tail");
}

TEST(StreamText, GetTextWholeAndCounted)
{
	std::string bytes = Encode("h\xC3\xA9llo \xF0\x9F\x98\x80!", VTC_UTF_8);
	VConstPtrStream stream(bytes.data(), bytes.size());
	stream.SetCharSet(VTC_UTF_8);
	ASSERT_EQ(stream.OpenReading(), VE_OK);
	VString part;
	// The count is in characters, not bytes.
	ASSERT_EQ(stream.GetText(part, 3, false), VE_OK);
	EXPECT_EQ(to_string(part), "h\xC3\xA9l");
	// The three characters are h, the two bytes of é and l: 1 + 2 + 1 = 4 bytes consumed.
	EXPECT_EQ(stream.GetPos(), 4);
	VString none;
	// A count of zero reads nothing and is no error.
	EXPECT_EQ(stream.GetText(none, 0, false), VE_OK);
	EXPECT_TRUE(none.IsEmpty());
	VString rest;
	ASSERT_EQ(stream.GetText(rest), VE_OK);
	EXPECT_EQ(to_string(rest), "lo \xF0\x9F\x98\x80!");

	// A text cut inside its last character.
	std::string cut = "ab\xC3";
	VConstPtrStream cutStream(cut.data(), cut.size());
	cutStream.SetCharSet(VTC_UTF_8);
	ASSERT_EQ(cutStream.OpenReading(), VE_OK);
	VString cutText;
	// The last byte starts a two-byte sequence that never ends. The error is reported, yet the
	// text decoded before it is kept.
	EXPECT_EQ(cutStream.GetText(cutText), VE_STREAM_TEXT_CONVERSION_FAILURE);
	EXPECT_EQ(to_string(cutText), "ab");

	// UTF-16 cut inside its last unit fails the same way.
	for (CharSet charSet : {VTC_UTF_16_SMALLENDIAN, VTC_UTF_16_BIGENDIAN}) {
		const std::string odd("\0a\0", 3);
		VConstPtrStream oddStream(odd.data(), odd.size());
		oddStream.SetCharSet(charSet);
		ASSERT_EQ(oddStream.OpenReading(), VE_OK);
		VString oddText;
		EXPECT_EQ(oddStream.GetText(oddText), VE_STREAM_TEXT_CONVERSION_FAILURE) << charSet;
		// Three bytes hold one whole UTF-16 unit and one lone byte. The unit is kept, and the lone
		// byte is the failure.
		EXPECT_EQ(oddText.GetLength(), 1) << charSet;
	}

	VConstPtrStream counted(cut.data(), cut.size());
	counted.SetCharSet(VTC_UTF_8);
	ASSERT_EQ(counted.OpenReading(), VE_OK);
	VString three;
	EXPECT_EQ(counted.GetText(three, 3, true), VE_STREAM_TEXT_CONVERSION_FAILURE);
	EXPECT_EQ(to_string(three), "ab");
	// After the failed count the position stops at 2, before the unfinished byte, so none of that
	// byte is consumed.
	EXPECT_EQ(counted.GetPos(), 2);
}

// A line whose bytes the decoder cannot all take is no whole line: what it
// could read is kept and the error said.
TEST(StreamText, ALineTheDecoderCannotFinishIsAnError)
{
	struct Case {
		const char* fName;
		std::string fBytes;
		CharSet fCharSet;
		const char* fKept;
	};
	// Each case starts with the line ok, which reads whole, followed by a line the decoder stops
	// inside. The three stops are a sequence cut by the end of the bytes, half a UTF-16 unit, and
	// a surrogate code point: the 28-byte UCS-4 case holds a, that surrogate, b and LF.
	const Case cases[] = {
		{"UTF-8 cut by the end", "ok\nab\xE2\x82", VTC_UTF_8, "ab"},
		{"UTF-16 cut by the end", std::string("\0o\0k\0\n\0a\0", 9), VTC_UTF_16_BIGENDIAN, "a"},
		{"a surrogate in UCS-4", std::string("\0\0\0o\0\0\0k\0\0\0\n\0\0\0a\0\0\xD8\0\0\0\0b\0\0\0\n", 28),
		 VTC_UTF_32_BIGENDIAN, "a"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fName);
		VConstPtrStream stream(c.fBytes.data(), c.fBytes.size());
		stream.SetCharSet(c.fCharSet);
		ASSERT_EQ(stream.OpenReading(), VE_OK);
		VString line;
		ASSERT_EQ(stream.GetTextLine(line, false), VE_OK);
		EXPECT_EQ(to_string(line), "ok");
		// The failing line gives VE_STREAM_TEXT_CONVERSION_FAILURE rather than VE_OK, and line
		// holds fKept, the part decoded before the stop.
		EXPECT_EQ(stream.GetTextLine(line, false), VE_STREAM_TEXT_CONVERSION_FAILURE);
		EXPECT_EQ(to_string(line), c.fKept);
	}
}

// A count that ends inside a character of two units: nothing is lost and the
// stream stays usable, whatever the form.
TEST(StreamText, CountEndingInsideASurrogatePair)
{
	// Longer than the reader's pieces, so that a stall would show.
	const char* const whole = "a\xF0\x9F\x98\x80" "bcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
	for (CharSet charSet : {VTC_UTF_8, VTC_UTF_16_SMALLENDIAN, VTC_UTF_16_BIGENDIAN, VTC_UTF_32_SMALLENDIAN,
							VTC_UTF_32_BIGENDIAN}) {
		std::string bytes = Encode(whole, charSet);
		VConstPtrStream stream(bytes.data(), bytes.size());
		stream.SetCharSet(charSet);
		ASSERT_EQ(stream.OpenReading(), VE_OK);
		VString text;
		// A count of 2 ends inside the emoji's pair of UTF-16 units. The test only demands at
		// least two units back, however the reader settles the pair.
		ASSERT_EQ(stream.GetText(text, 2, true), VE_OK) << charSet;
		EXPECT_GE(text.GetLength(), 2) << charSet;
		ASSERT_EQ(stream.GetText(text), VE_OK) << charSet;
		// Reading on into the same text must yield the whole string, so the first read neither
		// lost nor doubled any part of the pair, and the reader did not stall.
		EXPECT_EQ(to_string(text), whole) << charSet;
	}
}

TEST(StreamText, GuessingTheCharacterSet)
{
	// fPosition is the byte position expected after the guess, which is the length of the mark
	// found, or 0. fDetectUTF8 defaults to true and is false only where UTF-8 detection is
	// switched off.
	struct Case {
		std::string fBytes;
		CharSet fDefault;
		CharSet fExpected;
		bool fBOM;
		sLONG8 fPosition;
		bool fDetectUTF8 = true;
	};
	// A mark decides alone and is skipped: 3 bytes for UTF-8, 2 for UTF-16 and 4 for UTF-32. FF FE
	// 00 00 is taken as UTF-32 little-endian, not UTF-16 followed by a NUL. Without a mark, NUL
	// bytes pick UTF-16 and their place picks the order; otherwise valid UTF-8 beats the default.
	// A character starting before byte 2048 is checked whole, so C3 followed by E9 is no UTF-8,
	// while an E9 at byte 2048 is never looked at.
	const Case cases[] = {
		{"\xEF\xBB\xBFhi", VTC_US_ASCII, VTC_UTF_8, true, 3},
		{std::string("\xFE\xFF\0h", 4), VTC_US_ASCII, VTC_UTF_16_BIGENDIAN, true, 2},
		{std::string("\xFF\xFEh\0", 4), VTC_US_ASCII, VTC_UTF_16_SMALLENDIAN, true, 2},
		{std::string("\0\0\xFE\xFF", 4), VTC_US_ASCII, VTC_UTF_32_BIGENDIAN, true, 4},
		{std::string("\xFF\xFE\0\0", 4), VTC_US_ASCII, VTC_UTF_32_SMALLENDIAN, true, 4},
		{std::string("\0h\0i", 4), VTC_US_ASCII, VTC_UTF_16_BIGENDIAN, false, 0, false},
		{std::string("h\0i\0", 4), VTC_US_ASCII, VTC_UTF_16_SMALLENDIAN, false, 0, false},
		// ASCII in UTF-16 is well-formed UTF-8 too: the NULs decide.
		{std::string("\0h\0i", 4), VTC_US_ASCII, VTC_UTF_16_BIGENDIAN, false, 0},
		{std::string("h\0i\0", 4), VTC_US_ASCII, VTC_UTF_16_SMALLENDIAN, false, 0},
		{Encode("hi there", VTC_UTF_16_BIGENDIAN), VTC_UTF_8, VTC_UTF_16_BIGENDIAN, false, 0},
		{Encode("hi there", VTC_UTF_16_SMALLENDIAN), VTC_UTF_8, VTC_UTF_16_SMALLENDIAN, false, 0},
		// Past the first 2,048 bytes nothing is looked at, but a character cut
		// at that point is judged whole.
		{std::string(2047, 'a') + "\xC3\xA9", VTC_UTF_32_BIGENDIAN, VTC_UTF_8, false, 0},
		{std::string(2046, 'a') + "\xE2\x82\xAC" + std::string(10, 'b'), VTC_UTF_32_BIGENDIAN, VTC_UTF_8, false, 0},
		{std::string(2048, 'a') + "\xE9", VTC_UTF_32_BIGENDIAN, VTC_UTF_8, false, 0},
		{std::string(2047, 'a') + "\xC3\xE9", VTC_UTF_32_BIGENDIAN, VTC_UTF_32_BIGENDIAN, false, 0},
		{"plain", VTC_UTF_16_BIGENDIAN, VTC_UTF_8, false, 0},
		{"ab", VTC_US_ASCII, VTC_UTF_8, false, 0},
		{"\xE9t\xE9", VTC_UTF_32_BIGENDIAN, VTC_UTF_32_BIGENDIAN, false, 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(::testing::Message() << c.fBytes.substr(0, 16) << " (" << c.fBytes.size() << " bytes), detection "
										<< c.fDetectUTF8);
		VConstPtrStream stream(c.fBytes.data(), c.fBytes.size());
		ASSERT_EQ(stream.OpenReading(), VE_OK);
		// bom starts opposite to the expected value, so the check below proves the call wrote it.
		bool bom = !c.fBOM;
		EXPECT_EQ(stream.GuessCharSetFromLeadingBytes(c.fDefault, c.fDetectUTF8, &bom), VE_OK);
		EXPECT_EQ(stream.GetCharSet(), c.fExpected);
		EXPECT_EQ(bom, c.fBOM);
		// The stream stands just after the mark, or at 0 when none was found.
		EXPECT_EQ(stream.GetPos(), c.fPosition);
		// What the guess looked at is read again.
		EXPECT_EQ(stream.GetLastError(), VE_OK);
		// Every byte from that position must read back unchanged, so the bytes the guess inspected
		// were not consumed.
		std::string rest(c.fBytes.size() - static_cast<size_t>(c.fPosition), '\0');
		EXPECT_EQ(stream.GetData(rest.data(), rest.size()), VE_OK);
		EXPECT_TRUE(rest == c.fBytes.substr(static_cast<size_t>(c.fPosition)));
	}
}

// Text in UTF-16 without a mark comes back as its letters, not as NULs
// between them.
TEST(StreamText, UTF16WithoutAMarkReadsAsItsLetters)
{
	for (CharSet charSet : {VTC_UTF_16_BIGENDIAN, VTC_UTF_16_SMALLENDIAN}) {
		SCOPED_TRACE(charSet);
		std::string bytes = Encode("first line\nsecond", charSet);
		VConstPtrStream stream(bytes.data(), bytes.size());
		ASSERT_EQ(stream.OpenReading(), VE_OK);
		// There is no mark and the default is UTF-8, so the NUL bytes must switch the stream to
		// the right UTF-16 order before any line is read.
		ASSERT_EQ(stream.GuessCharSetFromLeadingBytes(VTC_UTF_8, true), VE_OK);
		VString line;
		ASSERT_EQ(stream.GetTextLine(line, false), VE_OK);
		EXPECT_EQ(to_string(line), "first line");
		ASSERT_EQ(stream.GetTextLine(line, false), VE_OK);
		EXPECT_EQ(to_string(line), "second");
	}
}

// An encoder that stops inside the text must not pass for a whole write.
TEST(StreamText, TextTheEncoderCannotTakeIsAnErrorAndWritesNothing)
{
	const UniChar units[] = {'a', 0xD800, 'b', 'c'};
	VPtrStream stream;
	stream.SetCharSet(VTC_UTF_32_BIGENDIAN);
	ASSERT_EQ(stream.OpenWriting(), VE_OK);
	// ok goes out first, as eight UTF-32 bytes.
	ASSERT_EQ(stream.PutText(VString("ok")), VE_OK);
	// The lone 0xD800 cannot be encoded, and the call fails as a whole.
	EXPECT_EQ(stream.PutText(VString(units, 4)), VE_TEXT_CONVERSION_FAILED);
	EXPECT_EQ(stream.GetLastError(), VE_TEXT_CONVERSION_FAILED);
	// The error stays on the stream, and CloseWriting reports it again.
	EXPECT_EQ(stream.CloseWriting(), VE_TEXT_CONVERSION_FAILED);
	// Only ok is in the stream: not even the a before the lone unit was written.
	EXPECT_EQ(StreamText(stream), std::string("\0\0\0o\0\0\0k", 8));
}

} // namespace
} // namespace qirn
