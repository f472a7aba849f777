#include "core/VRefPtr.h"
#include "core/VString.h"
#include "core/VTextConverters.h"
#include "core/platform/XLinuxTextConverter.h"
#include "testing/CodedText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace qirn {
namespace {

using testing::CodedText;

// One sample of each legacy set, its bytes as other converters write them.
const CodedText kSamples[] = {
	{VTC_UTF_7, "\x41\x2B\x49\x6D\x49\x44\x6B\x51\x2E\x20\x2B\x5A\x65\x56\x6E\x4C\x41\x2D", u"A≢Α. 日本"},
	{VTC_EBCDIC_037, "\xC8\x85\x93\x93\x96\x40\x4A\x5A", u"Hello ¢!"},
	{VTC_PC_437, "\x82\xB0\xA4", u"é░ñ"},
	{VTC_MacRoman, "\x8E\xDB\xAA", u"é€™"},
	{VTC_Windows_1252, "\x80\xE9\x93", u"€é“"},
	{VTC_MacCentralEurope, "\x84\x8B\xCC", u"ĄčŐ"},
	{VTC_MacCentralEurope2, "\x84\x8B\xCC", u"ĄčŐ"},
	{VTC_Windows_1250, "\xA3\x9C\xF5", u"Łśő"},
	{VTC_MacCyrillic, "\x86\xE6\xDC", u"Жж№"},
	{VTC_Windows_1251, "\xC6\xE6\xB9", u"Жж№"},
	{VTC_MacGreek, "\xB0\xEC\xE6\xE1", u"Αλφα"},
	{VTC_Windows_1253, "\xC1\xEB\xF6\xE1", u"Αλφα"},
	{VTC_MacTurkish, "\xDA\xDD\xDF\xDE", u"ĞışŞ"},
	{VTC_Windows_1254, "\xD0\xFD\xFE\xDE", u"ĞışŞ"},
	{VTC_MacArabic, "\xD3\xE4\xC7\xE5", u"سلام"},
	{VTC_Windows_1256, "\xD3\xE1\xC7\xE3", u"سلام"},
	{VTC_MacHebrew, "\xF9\xEC\xE5\xED", u"שלום"},
	{VTC_Windows_1255, "\xF9\xEC\xE5\xED", u"שלום"},
	{VTC_Windows_1257, "\xC2\xFE\xD8", u"ĀžŲ"},
	{VTC_MacChineseSimplified, "\xD6\xD0\xCE\xC4", u"中文"},
	{VTC_GBK, "\xD6\xD0\xCE\xC4", u"中文"},
	{VTC_MacChineseTraditional, "\xA4\xA4\xA4\xE5", u"中文"},
	{VTC_PC_950, "\xA4\xA4\xA4\xE5", u"中文"},
	{VTC_MacJapanese, "\x93\xFA\x96\x7B", u"日本"},
	{VTC_ShiftJIS, "\x93\xFA\x96\x7B\xB6\xC5", u"日本ｶﾅ"},
	{VTC_ISO_2022_JP, "\x61\x1B\x24\x42\x46\x7C\x4B\x5C\x1B\x28\x42\x62", u"a日本b"},
	{VTC_Big5, "\xA4\xA4\xA4\xE5", u"中文"},
	{VTC_EUC_KR, "\xC7\xD1\xB1\xB9", u"한국"},
	{VTC_KOI8_R, "\xF6\xD6", u"Жж"},
	{VTC_ISO_8859_2, "\xA3\xB6", u"Łś"},
	{VTC_ISO_8859_3, "\xE6\xF8", u"ĉĝ"},
	{VTC_ISO_8859_4, "\xC0\xA3", u"ĀŖ"},
	{VTC_ISO_8859_5, "\xB6\xD6", u"Жж"},
	{VTC_ISO_8859_6, "\xD3\xE4\xC7\xE5", u"سلام"},
	{VTC_ISO_8859_7, "\xC1\xEB\xF6\xE1", u"Αλφα"},
	{VTC_ISO_8859_8, "\xF9\xEC\xE5\xED", u"שלום"},
	{VTC_ISO_8859_9, "\xD0\xFD\xFE\xDE", u"ĞışŞ"},
	{VTC_ISO_8859_10, "\xC0\xAF", u"ĀŊ"},
	{VTC_ISO_8859_13, "\xC2\xFE\xD8", u"ĀžŲ"},
	{VTC_ISO_8859_15, "\xA4\xA6", u"€Š"},
	{VTC_GB2312, "\xD6\xD0\xCE\xC4", u"中文"},
	{VTC_GB2312_80, "\x56\x50\x4E\x44", u"中文"},
	{VTC_Windows_31J, "\x93\xFA\x96\x7B\x87\x40", u"日本①"},
};

VRefPtr<VToUnicodeConverter> Decoder(CharSet inCharSet)
{
	return VRefPtr<VToUnicodeConverter>::Adopt(VTextConverters::Get()->RetainToUnicodeConverter(inCharSet));
}

VRefPtr<VFromUnicodeConverter> Encoder(CharSet inCharSet)
{
	return VRefPtr<VFromUnicodeConverter>::Adopt(VTextConverters::Get()->RetainFromUnicodeConverter(inCharSet));
}

std::u16string Decoded(CharSet inCharSet, const std::string& inBytes)
{
	VString text;
	EXPECT_TRUE(text.FromBlock(inBytes.data(), inBytes.size(), inCharSet));
	return std::u16string(reinterpret_cast<const char16_t*>(text.GetCPointer()), static_cast<size_t>(text.GetLength()));
}

std::string Encoded(CharSet inCharSet, const std::u16string& inText)
{
	VString text(reinterpret_cast<const UniChar*>(inText.data()), static_cast<VIndex>(inText.size()));
	VMemoryBuffer<> buffer;
	EXPECT_TRUE(text.ToBuffer(buffer, inCharSet));
	return std::string(static_cast<const char*>(buffer.GetDataPtr()), buffer.GetDataSize());
}

struct DecodeResult {
	bool fOK;
	VSize fConsumed;
	std::u16string fText;
};

// One call with room to spare.
DecodeResult DecodeOnce(CharSet inCharSet, const std::string& inBytes)
{
	UniChar units[32] = {};
	VSize consumed = 99;
	VIndex produced = 99;
	bool ok = Decoder(inCharSet)->Convert(inBytes.data(), inBytes.size(), &consumed, units, 32, &produced);
	return {ok, consumed, std::u16string(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(produced))};
}

// Calls of inRoom units, each on the rest of the bytes; a call that takes
// nothing is given one unit more, up to inMaxRoom. fOK: every call answered
// true.
DecodeResult DecodeInRooms(VToUnicodeConverter& ioDecoder, const std::string& inBytes, VIndex inRoom,
						   VIndex inMaxRoom)
{
	DecodeResult result{true, 0, {}};
	VIndex grown = inRoom;
	while (result.fConsumed < inBytes.size() && grown <= inMaxRoom) {
		std::vector<UniChar> units(static_cast<size_t>(grown));
		VSize consumed = 0;
		VIndex produced = 0;
		if (!ioDecoder.Convert(inBytes.data() + result.fConsumed, inBytes.size() - result.fConsumed, &consumed,
							   units.data(), grown, &produced))
			result.fOK = false;
		EXPECT_LE(produced, grown);
		if (produced > grown)
			break;
		result.fText.append(reinterpret_cast<const char16_t*>(units.data()), static_cast<size_t>(produced));
		result.fConsumed += consumed;
		grown = consumed == 0 ? grown + 1 : inRoom;
	}
	return result;
}

TEST(PlatformTextConverter, EveryLegacySetReadsAndWritesItsOwnBytes)
{
	for (const CodedText& sample : kSamples) {
		SCOPED_TRACE(sample.fCharSet);
		EXPECT_EQ(Decoded(sample.fCharSet, sample.fBytes), sample.fText);
		EXPECT_EQ(Encoded(sample.fCharSet, sample.fText), sample.fBytes);
	}
}

TEST(PlatformTextConverter, EveryNamedSetHasAWorkingConverter)
{
	std::vector<VString> names;
	std::vector<CharSet> charSets;
	VTextConverters::Get()->EnumCharsets(names, charSets);
	ASSERT_FALSE(charSets.empty());
	for (size_t i = 0; i < charSets.size(); ++i) {
		SCOPED_TRACE(to_string(names[i]));
		EXPECT_TRUE(Decoder(charSets[i])->IsValid());
		EXPECT_TRUE(Encoder(charSets[i])->IsValid());
		// GB 2312-80 has two-byte characters only.
		const std::u16string text = charSets[i] == VTC_GB2312_80 ? u"中文，。" : u"Plain 7-bit text.";
		EXPECT_EQ(Decoded(charSets[i], Encoded(charSets[i], text)), text);
	}
}

TEST(PlatformTextConverter, OnlyTheLegacySetsAreConvertedByICU)
{
	EXPECT_EQ(XLinuxToUnicodeConverter::NewToUnicodeConverter(VTC_None), nullptr);
	EXPECT_EQ(XLinuxToUnicodeConverter::NewToUnicodeConverter(static_cast<CharSet>(12)), nullptr);
	EXPECT_EQ(XLinuxFromUnicodeConverter::NewFromUnicodeConverter(VTC_Unknown), nullptr);
	// The system's default set stays UTF-8, whatever ICU would make of it.
	EXPECT_EQ(XLinuxToUnicodeConverter::NewToUnicodeConverter(VTC_DefaultTextExport), nullptr);
	EXPECT_EQ(Decoded(VTC_DefaultTextExport, "caf\xC3\xA9"), u"café");
}

TEST(PlatformTextConverter, EveryByteOfASingleByteSetThatReadsWritesBackTheSame)
{
	for (CharSet charSet : {VTC_EBCDIC_037, VTC_PC_437, VTC_MacRoman, VTC_Windows_1252, VTC_MacCentralEurope,
							VTC_Windows_1250, VTC_MacCyrillic, VTC_Windows_1251, VTC_MacGreek, VTC_Windows_1253,
							VTC_MacTurkish, VTC_Windows_1254, VTC_Windows_1256, VTC_Windows_1255, VTC_Windows_1257,
							VTC_KOI8_R, VTC_ISO_8859_2, VTC_ISO_8859_5, VTC_ISO_8859_7, VTC_ISO_8859_15}) {
		SCOPED_TRACE(charSet);
		for (int byte = 0; byte < 256; ++byte) {
			std::string one(1, static_cast<char>(byte));
			std::u16string text = Decoded(charSet, one);
			ASSERT_EQ(text.size(), 1u) << byte;
			if (text[0] != u'\uFFFD') {
				EXPECT_EQ(Encoded(charSet, text), one) << byte;
			}
		}
	}
}

TEST(PlatformTextConverter, ACharacterCutByTheEndOfTheBlockIsLeftUnread)
{
	struct Case {
		CharSet fCharSet;
		std::string fBytes;
		VSize fConsumed;
		std::u16string fText;
	};
	const Case cases[] = {
		{VTC_ShiftJIS, "\x93\xFA\x96", 2, u"日"},
		{VTC_Windows_31J, "a\x87", 1, u"a"},
		{VTC_EUC_KR, "\xC7\xD1\xB1", 2, u"한"},
		{VTC_Big5, "\xA4\xA4\xA4", 2, u"中"},
		{VTC_GBK, "x\xD6", 1, u"x"},
		{VTC_ISO_2022_JP, "a\x1B\x24", 1, u"a"},
		// A shift left open is left to the next piece.
		{VTC_ISO_2022_JP, "\x1B\x24\x42\x46\x7C\x4B", 0, u""},
		{VTC_ISO_2022_JP, "a\x1B\x24\x42\x46\x7C", 1, u"a"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fCharSet);
		DecodeResult result = DecodeOnce(c.fCharSet, c.fBytes);
		EXPECT_TRUE(result.fOK);
		EXPECT_EQ(result.fConsumed, c.fConsumed);
		EXPECT_EQ(result.fText, c.fText);
	}
}

// The same when the room fills just before the cut character: its first
// byte is left for the next call, not consumed with nothing written.
TEST(PlatformTextConverter, ACharacterCutByTheEndIsLeftUnreadWhenTheRoomIsFull)
{
	for (CharSet charSet : {VTC_ShiftJIS, VTC_GBK, VTC_Windows_31J}) {
		SCOPED_TRACE(charSet);
		for (const std::string& bytes : {std::string("abc\x93"), std::string("abcd\x93")}) {
			UniChar units[3] = {};
			VSize consumed = 0;
			VIndex produced = 0;
			EXPECT_TRUE(Decoder(charSet)->Convert(bytes.data(), bytes.size(), &consumed, units, 3, &produced));
			EXPECT_EQ(produced, 3);
			EXPECT_EQ(consumed, 3u);
		}
	}
}

// A whole text in a stateful set is read in one run: what a cut character
// leaves is never read again from the initial state.
TEST(PlatformTextConverter, AWholeStatefulTextIsReadInOneRun)
{
	const CodedText cases[] = {
		{VTC_ISO_2022_JP, "\x1B\x24\x42\x46\x7C\x4B", u"日"},	// not "日K"
		{VTC_UTF_7, "+A5E", u"Α"},	// a run ended by the text's end
		{VTC_UTF_7, "+A5E-x", u"Αx"},
	};
	for (const CodedText& c : cases) {
		SCOPED_TRACE(c.fBytes);
		EXPECT_EQ(Decoded(c.fCharSet, c.fBytes), c.fText);
	}
}

// A call that reads them answers true: a false answer consumes nothing.
TEST(PlatformTextConverter, BytesThatCannotBeReadBecomeReplacementsAndTheRestIsKept)
{
	const CodedText cases[] = {
		{VTC_ShiftJIS, "a\x81\x20z", u"a\uFFFD z"},
		{VTC_ISO_8859_3, "a\xA5z", u"a\uFFFDz"},	// a hole in the set
		{VTC_EUC_KR, "a\xC7\x41z", u"a\uFFFDAz"},
	};
	for (const CodedText& c : cases) {
		SCOPED_TRACE(c.fCharSet);
		DecodeResult result = DecodeOnce(c.fCharSet, c.fBytes);
		EXPECT_TRUE(result.fOK);
		EXPECT_EQ(result.fConsumed, c.fBytes.size());
		EXPECT_EQ(result.fText, c.fText);
	}
}

// The Shift-JIS bytes of a pair of JIS X 0208's rows.
std::string ShiftJISPair(int inFirst, int inSecond)
{
	const int lead = ((inFirst + 1) >> 1) + (inFirst <= 0x5E ? 0x70 : 0xB0);
	const int trail = inSecond + ((inFirst & 1) != 0 ? (inSecond >= 0x60 ? 0x20 : 0x1F) : 0x7E);
	return {static_cast<char>(lead), static_cast<char>(trail)};
}

// ISO-2022-JP as mailers write it: kanji of the rows JIS X 0208 leaves empty
// (89 to 92, NEC's choice of IBM's extensions, where "髙" is) and the
// half-width katakana after ESC ( I read as the characters they are, whole,
// in one call and in small rooms.
TEST(PlatformTextConverter, ISO2022JPReadsTheExtensionsPeersWrite)
{
	const CodedText cases[] = {
		{VTC_ISO_2022_JP, "\x1B\x24\x42\x7C\x62\x36\x36\x1B\x28\x42 san", u"髙橋 san"},
		{VTC_ISO_2022_JP, "\x1B\x24\x40\x7C\x62\x1B\x28\x42", u"髙"},
		{VTC_ISO_2022_JP, "a\x1B\x28\x49\x31\x32\x33\x1B\x28\x42" "b", u"aｱｲｳb"},
		// A line end leaves the katakana shift: the letter after is ASCII.
		{VTC_ISO_2022_JP, "\x1B\x28\x49\x31\x0A\x7A", u"ｱ\nz"},
	};
	for (const CodedText& c : cases) {
		SCOPED_TRACE(::testing::PrintToString(c.fBytes));
		EXPECT_EQ(Decoded(c.fCharSet, c.fBytes), c.fText);
		const DecodeResult once = DecodeOnce(c.fCharSet, c.fBytes);
		EXPECT_TRUE(once.fOK);
		EXPECT_EQ(once.fConsumed, c.fBytes.size());
		EXPECT_EQ(once.fText, c.fText);
		VRefPtr<VToUnicodeConverter> decoder = Decoder(c.fCharSet);
		const DecodeResult rooms = DecodeInRooms(*decoder, c.fBytes, 1, static_cast<VIndex>(c.fText.size()) + 1);
		EXPECT_EQ(rooms.fConsumed, c.fBytes.size());
		EXPECT_EQ(rooms.fText, c.fText);
	}
	// Every pair of those rows reads as the same pair does in Shift-JIS.
	int read = 0;
	for (int first = 0x79; first <= 0x7C; ++first) {
		for (int second = 0x21; second <= 0x7E; ++second) {
			const std::string pair{static_cast<char>(first), static_cast<char>(second)};
			const std::u16string text = Decoded(VTC_ISO_2022_JP, "\x1B\x24\x42" + pair + "\x1B\x28\x42");
			EXPECT_EQ(text, Decoded(VTC_ShiftJIS, ShiftJISPair(first, second))) << ::testing::PrintToString(pair);
			read += text != u"\uFFFD";
		}
	}
	EXPECT_GT(read, 370);
}

// The writer keeps to the set: what it reads from the rows JIS X 0208
// leaves empty is written as "?", or at the pair the set has for the same
// character; a half-width katakana as the full-width one. Every other
// character that reads writes back the same: every pair of both two-byte
// shifts, every byte of the single-byte ones.
TEST(PlatformTextConverter, ISO2022JPWritesWhatItReadsWithinTheSet)
{
	EXPECT_EQ(Decoded(VTC_ISO_2022_JP, Encoded(VTC_ISO_2022_JP, u"髙橋 san ｱｲｳ")), u"?橋 san アイウ");
	const std::string escapes[] = {"\x1B\x24\x42", "\x1B\x24\x40", "\x1B\x28\x42", "\x1B\x28\x4A", "\x1B\x28\x49"};
	for (const std::string& escape : escapes) {
		SCOPED_TRACE(escape.substr(1));
		const bool pairs = escape[1] == '$';
		const bool katakana = escape[2] == 'I';
		std::vector<std::string> changed;
		for (int first = 0x21; first <= 0x7E; ++first) {
			for (int second = pairs ? 0x21 : 0; second <= (pairs ? 0x7E : 0); ++second) {
				std::string bytes = escape + static_cast<char>(first);
				if (pairs)
					bytes += static_cast<char>(second);
				const std::u16string text = Decoded(VTC_ISO_2022_JP, bytes);
				ASSERT_EQ(text.size(), 1u) << ::testing::PrintToString(bytes);
				if (text[0] == u'\uFFFD')
					continue;
				const std::u16string back = Decoded(VTC_ISO_2022_JP, Encoded(VTC_ISO_2022_JP, text));
				const bool same = back == text;
				const bool extension = pairs && first >= 0x79 && first <= 0x7C && (same || back == u"?");
				const bool fullWidth = katakana && back.size() == 1 && back[0] >= 0x3000 && back[0] <= 0x30FF;
				if (!(katakana ? fullWidth : same || extension))
					changed.push_back(::testing::PrintToString(bytes));
			}
		}
		EXPECT_EQ(changed.size(), 0u) << "the first: " << (changed.empty() ? "" : changed.front());
	}
}

TEST(PlatformTextConverter, CharactersOutsideTheSetEncodeAsItsQuestionMark)
{
	const CodedText cases[] = {
		{VTC_ISO_8859_2, "A?B", u"A\u4E00B"},
		{VTC_Windows_1252, "x?y", u"x\U0001F600y"},	// a pair is one character
		{VTC_EBCDIC_037, "\xC1\x6F\xC2", u"A\u4E00B"},
		{VTC_ShiftJIS, "\x93\xFA?", u"日\u0E01"},
		{VTC_ISO_2022_JP, "\x1B\x24\x42\x46\x7C\x1B\x28\x42?", u"日é"},
		{VTC_KOI8_R, "?a", std::u16string{char16_t(0xDC00), u'a'}},	// a lone low surrogate
		{VTC_GB2312_80, "\x56\x50\x23\x3F", u"中a"},	// its fullwidth question mark
	};
	for (const CodedText& c : cases) {
		SCOPED_TRACE(c.fCharSet);
		const UniChar* units = reinterpret_cast<const UniChar*>(c.fText.data());
		char bytes[32] = {};
		VIndex consumed = 0;
		VSize produced = 0;
		EXPECT_TRUE(Encoder(c.fCharSet)->Convert(units, static_cast<VIndex>(c.fText.size()), &consumed, bytes,
												  sizeof(bytes), &produced));
		EXPECT_EQ(consumed, static_cast<VIndex>(c.fText.size()));
		EXPECT_EQ(std::string(bytes, produced), c.fBytes);
	}
	// A high surrogate that ends the run waits for its low half.
	const UniChar cut[] = {u'a', 0xD83D};
	char bytes[8] = {};
	VIndex consumed = 0;
	VSize produced = 0;
	EXPECT_TRUE(Encoder(VTC_MacRoman)->Convert(cut, 2, &consumed, bytes, sizeof(bytes), &produced));
	EXPECT_EQ(consumed, 1);
	EXPECT_EQ(produced, 1u);
}

// Where a set has only a near character, the writer takes it as the reader
// does: a wave dash, a minus, a double bar, a yen and an overline are not
// lost to "?" in Japanese text.
TEST(PlatformTextConverter, WritersTakeTheSetsClosestCharacter)
{
	const CodedText cases[] = {
		{VTC_ShiftJIS, "10\x8E\x9E\x81\x60" "12\x8E\x9E", u"10時〜12時"},
		{VTC_ShiftJIS, "\x81\x7C\x81\x61\x5C\x7E", u"−‖¥‾"},
		{VTC_ISO_2022_JP, "10\x1B\x24\x42\x3B\x7E\x21\x41\x1B\x28\x42" "12\x1B\x24\x42\x3B\x7E\x1B\x28\x42", u"10時〜12時"},
		{VTC_ISO_2022_JP, "\x1B\x24\x42\x21\x5D\x21\x42\x1B\x28\x42", u"−‖"},
	};
	for (const CodedText& c : cases) {
		SCOPED_TRACE(c.fBytes);
		EXPECT_EQ(Encoded(c.fCharSet, c.fText), c.fBytes);
	}
}

// The Mac sets read through a standard set: where the Mac set has a
// character of its own, the standard set's C1 control, private-use
// character or other letter is neither read nor written.
TEST(PlatformTextConverter, MacOnlyBytesReadAsReplacementsAndAreNeverWritten)
{
	const CodedText reads[] = {
		{VTC_MacArabic, "\x80\xA0\xA4\xAD\xC7", u"\uFFFD\uFFFD\uFFFD\uFFFD\u0627"},
		{VTC_MacHebrew, "\x80\xA2\xDF\xFD\xF9", u"\uFFFD\uFFFD\uFFFD\uFFFD\u05E9"},
		{VTC_MacChineseSimplified, "\x81\xD6\xD0", u"\uFFFD中"},
		{VTC_MacChineseTraditional, "\x80\xFF\xA4\xA4", u"\uFFFD\uFFFD中"},
		{VTC_MacJapanese, "\xF0\x40\x93\xFA", u"\uFFFD日"},
	};
	for (const CodedText& c : reads) {
		SCOPED_TRACE(c.fCharSet);
		DecodeResult result = DecodeOnce(c.fCharSet, c.fBytes);
		EXPECT_TRUE(result.fOK);
		EXPECT_EQ(result.fConsumed, c.fBytes.size());
		EXPECT_EQ(result.fText, c.fText);
	}
	const CodedText writes[] = {
		{VTC_MacArabic, "??\xC7", u"\u0080\u00A4\u0627"},
		{VTC_MacHebrew, "??\xF9", u"\u00A2\u00D7\u05E9"},
		{VTC_MacChineseTraditional, "??\xA4\xA4", u"\u0080\uF8F8中"},
		{VTC_MacJapanese, "?\x93\xFA", u"\uE000日"},
	};
	for (const CodedText& c : writes) {
		SCOPED_TRACE(c.fCharSet);
		EXPECT_EQ(Encoded(c.fCharSet, c.fText), c.fBytes);
	}
}

// The DOS end-of-file byte is SUBSTITUTE, not FILE SEPARATOR: each control
// keeps its byte both ways in the sets whose IBM tables rotate three of them.
TEST(PlatformTextConverter, ControlsKeepTheirBytes)
{
	const std::string bytes = "\x1A\x1C\x7F";
	const std::u16string text = u"\u001A\u001C\u007F";
	for (CharSet charSet : {VTC_PC_437, VTC_MacJapanese, VTC_ShiftJIS, VTC_Windows_31J}) {
		SCOPED_TRACE(charSet);
		EXPECT_EQ(Decoded(charSet, bytes), text);
		EXPECT_EQ(Encoded(charSet, text), bytes);
	}
}

TEST(PlatformTextConverter, EUCKRHasTheRowsAddedToItsStandard)
{
	const std::string bytes = "\xA2\xE6\xA2\xE7\xA2\xE8\xC7\xD1";
	const std::u16string text = u"€®㉾한";
	EXPECT_EQ(Decoded(VTC_EUC_KR, bytes), text);
	EXPECT_EQ(Encoded(VTC_EUC_KR, text), bytes);
}

// A stream reads a stateful set in pieces: a piece that ends inside a shift
// is consumed up to that shift's escape, which the next piece starts with.
TEST(PlatformTextConverter, AStatefulRunStopsWhereTheSetWasLastInItsInitialState)
{
	const std::string bytes = "ab\x1B\x24\x42\x46\x7C\x4B\x5C\x1B\x28\x42";
	VRefPtr<VToUnicodeConverter> decoder = Decoder(VTC_ISO_2022_JP);
	std::u16string text;
	VSize start = 0;
	for (VSize end : {VSize(7), bytes.size()}) {
		UniChar units[16] = {};
		VSize consumed = 0;
		VIndex produced = 0;
		ASSERT_TRUE(decoder->Convert(bytes.data() + start, end - start, &consumed, units, 16, &produced));
		text.append(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(produced));
		start += consumed;
	}
	EXPECT_EQ(start, bytes.size());
	EXPECT_EQ(text, u"ab日本");
}

// Whatever the room, a call converts whole characters only, and what it
// writes is complete text of the set: shifts are closed.
TEST(PlatformTextConverter, ShortRoomCutsBetweenWholeCharacters)
{
	for (const CodedText& sample : kSamples) {
		SCOPED_TRACE(sample.fCharSet);
		const std::u16string text = sample.fText;
		const std::string bytes = sample.fBytes;
		VRefPtr<VFromUnicodeConverter> encoder = Encoder(sample.fCharSet);
		VRefPtr<VToUnicodeConverter> decoder = Decoder(sample.fCharSet);
		for (VSize room = 1; room <= bytes.size(); ++room) {
			SCOPED_TRACE(room);
			std::string out(room, '\0');
			VIndex consumed = 0;
			VSize produced = 0;
			ASSERT_TRUE(encoder->Convert(reinterpret_cast<const UniChar*>(text.data()),
										 static_cast<VIndex>(text.size()), &consumed, out.data(), room, &produced));
			ASSERT_LE(produced, room);
			out.resize(produced);
			EXPECT_EQ(Decoded(sample.fCharSet, out), text.substr(0, static_cast<size_t>(consumed)));
		}
		for (VIndex room = 1; room <= static_cast<VIndex>(text.size()); ++room) {
			SCOPED_TRACE(room);
			std::u16string out(static_cast<size_t>(room), u'\0');
			VSize consumed = 0;
			VIndex produced = 0;
			ASSERT_TRUE(decoder->Convert(bytes.data(), bytes.size(), &consumed,
										 reinterpret_cast<UniChar*>(out.data()), room, &produced));
			ASSERT_GT(produced, 0);
			ASSERT_LE(produced, room);
			out.resize(static_cast<size_t>(produced));
			EXPECT_EQ(out, text.substr(0, out.size()));
			EXPECT_EQ(Decoded(sample.fCharSet, bytes.substr(0, consumed)), out);
		}
	}
}

// Texts of the stateful sets, with runs cut anywhere: pieces that hold no
// whole character, runs left open, escapes alone.
const CodedText kStatefulTexts[] = {
	{VTC_UTF_7, "\x41\x2B\x49\x6D\x49\x44\x6B\x51\x2E\x20\x2B\x5A\x65\x56\x6E\x4C\x41\x2D", u"A≢Α. 日本"},
	{VTC_UTF_7, "Hi +ZeUAKwAr x+-y", u"Hi 日++ x+y"},
	{VTC_UTF_7, "+ZeVnLA-+ZeVnLA", u"日本日本"},
	{VTC_ISO_2022_JP, "\x61\x1B\x24\x42\x46\x7C\x4B\x5C\x1B\x28\x42\x62", u"a日本b"},
	{VTC_ISO_2022_JP, "\x1B\x24\x42\x46\x7C\x1B\x28\x42x\x1B\x24\x42\x4B\x5C\x1B\x28\x42", u"日x本"},
};

// A piece that decodes to no character (a lone '+', a run of too few
// base64 bytes, an escape alone) consumes nothing and writes nothing; a
// piece consumes the bytes before a run it cannot close.
TEST(PlatformTextConverter, APieceOfAStatefulTextConvertsOnlyWholeCharacters)
{
	for (const CodedText& c : kStatefulTexts) {
		VRefPtr<VToUnicodeConverter> decoder = Decoder(c.fCharSet);
		for (VSize length = 0; length <= c.fBytes.size(); ++length) {
			SCOPED_TRACE(c.fBytes.substr(0, length));
			// Exactly the room asked: a write past it is caught by the
			// address sanitizer.
			std::vector<UniChar> units(c.fBytes.size() + 1);
			VSize consumed = 99;
			VIndex produced = 99;
			EXPECT_TRUE(decoder->Convert(c.fBytes.data(), length, &consumed, units.data(),
										 static_cast<VIndex>(units.size()), &produced));
			ASSERT_LE(consumed, length);
			ASSERT_GE(produced, 0);
			ASSERT_LE(static_cast<size_t>(produced), c.fText.size());
			const std::u16string out(reinterpret_cast<const char16_t*>(units.data()), static_cast<size_t>(produced));
			EXPECT_EQ(out, c.fText.substr(0, out.size()));
			EXPECT_EQ(Decoded(c.fCharSet, c.fBytes.substr(0, consumed)), out);
		}
	}
	const DecodeResult open = DecodeOnce(VTC_UTF_7, "Hi +Ze");
	EXPECT_TRUE(open.fOK);
	EXPECT_EQ(open.fConsumed, 3u);
	EXPECT_EQ(open.fText, u"Hi ");
	for (const char* nothing : {"+", "+Ze", "\x1B\x24\x42"}) {
		SCOPED_TRACE(nothing);
		const CharSet charSet = nothing[0] == '+' ? VTC_UTF_7 : VTC_ISO_2022_JP;
		const DecodeResult result = DecodeOnce(charSet, nothing);
		EXPECT_TRUE(result.fOK);
		EXPECT_EQ(result.fConsumed, 0u);
		EXPECT_EQ(result.fText, u"");
	}
}

// A reader with little room reads the text it would read whole: each call
// gets the rest of the text and stops where the set is in its initial
// state; a run longer than the room needs more room, and one the text's end
// leaves open is read whole.
TEST(PlatformTextConverter, AStatefulTextReadInSmallRoomsEqualsTheWholeText)
{
	for (const CodedText& c : kStatefulTexts) {
		VRefPtr<VToUnicodeConverter> decoder = Decoder(c.fCharSet);
		for (VIndex room = 1; room <= static_cast<VIndex>(c.fText.size()); ++room) {
			SCOPED_TRACE(::testing::Message() << c.fBytes << " in rooms of " << room);
			const DecodeResult read =
				DecodeInRooms(*decoder, c.fBytes, room, static_cast<VIndex>(c.fText.size()) + 1);
			EXPECT_TRUE(read.fOK);
			EXPECT_EQ(read.fText + Decoded(c.fCharSet, c.fBytes.substr(read.fConsumed)), c.fText);
		}
	}
}

// Texts that decode whole with bad escapes, bytes the set does not hold,
// shifts left by a line end and runs closed by any byte.
const CodedText kStatefulTextsWithFaults[] = {
	{VTC_ISO_2022_JP, "abc\x1B(Zdef ghi\x0F", u"abc\uFFFD(Zdef ghi\uFFFD"},
	{VTC_ISO_2022_JP, "abc\x1B/xdef ghi\x0F", u"abc\uFFFD/xdef ghi\uFFFD"},
	{VTC_ISO_2022_JP, "0A(\x1B/@azz~\x0F", u"0A(\uFFFD/@azz~\uFFFD"},
	{VTC_ISO_2022_JP, "\x0F" "1\x1B" "abc def ghi", u"\uFFFD1\uFFFDabc def ghi"},
	{VTC_ISO_2022_JP, "\x1B$B\x1B(BFF", u"\uFFFDFF"},
	{VTC_ISO_2022_JP, "\x1B$BF|\nab\x1B(JF|\nab\x1B(B", u"日\nabF|\nab"},
	{VTC_ISO_2022_JP, "\x1B$BF\nF|\x1B(Bz", u"\uFFFD日z"},
	{VTC_UTF_7, "+IKw-5", u"€5"},
	{VTC_UTF_7, "+IKw.5 +AGEAYg!", u"€.5 ab!"},
};

// Reads the bytes as a caller does whose bytes come in pieces of inPiece:
// what a call leaves goes before the next piece, each call with room to
// spare; what the last call leaves is read whole. Every call answers true,
// or false having consumed nothing.
std::u16string ReadInPieces(VToUnicodeConverter& ioDecoder, CharSet inCharSet, const std::string& inBytes,
							size_t inPiece)
{
	std::string pending;
	std::u16string text;
	for (size_t at = 0; at < inBytes.size(); at += inPiece) {
		pending += inBytes.substr(at, inPiece);
		for (;;) {
			std::vector<UniChar> units(pending.size() + 1);
			VSize consumed = 0;
			VIndex produced = 0;
			if (!ioDecoder.Convert(pending.data(), pending.size(), &consumed, units.data(),
								   static_cast<VIndex>(units.size()), &produced)) {
				EXPECT_EQ(consumed, 0u);
				EXPECT_EQ(produced, 0);
			}
			EXPECT_LE(consumed, pending.size());
			text.append(reinterpret_cast<const char16_t*>(units.data()), static_cast<size_t>(produced));
			pending.erase(0, consumed);
			if (consumed == 0 || pending.empty())
				break;
		}
	}
	return text + Decoded(inCharSet, pending);
}

// A caller's loop over the whole text, with room to spare, consumes it all
// and reads what a whole read gives: a bad escape or a byte outside the set
// is a replacement, and the text goes on after it.
TEST(PlatformTextConverter, AStatefulTextReadInALoopGoesOnPastBadBytes)
{
	for (const CodedText& c : kStatefulTextsWithFaults) {
		SCOPED_TRACE(::testing::PrintToString(c.fBytes));
		EXPECT_EQ(Decoded(c.fCharSet, c.fBytes), c.fText);
		VRefPtr<VToUnicodeConverter> decoder = Decoder(c.fCharSet);
		std::u16string text;
		VSize at = 0;
		while (at < c.fBytes.size()) {
			std::vector<UniChar> units(c.fBytes.size() + 1);
			VSize consumed = 0;
			VIndex produced = 0;
			const bool ok = decoder->Convert(c.fBytes.data() + at, c.fBytes.size() - at, &consumed, units.data(),
											 static_cast<VIndex>(units.size()), &produced);
			EXPECT_TRUE(ok || (consumed == 0 && produced == 0));
			text.append(reinterpret_cast<const char16_t*>(units.data()), static_cast<size_t>(produced));
			at += consumed;
			if (consumed == 0)
				break;
		}
		EXPECT_EQ(at, c.fBytes.size());
		EXPECT_EQ(text, c.fText);
	}
}

// Whatever the size of the pieces the bytes come in, a reader that puts
// what a call left before the next piece reads the text a whole read gives:
// a call never stops where the set is out of its initial state, since the
// next one starts in it.
TEST(PlatformTextConverter, AStatefulTextFedInPiecesReadsAsTheWholeText)
{
	std::vector<CodedText> texts(std::begin(kStatefulTexts), std::end(kStatefulTexts));
	texts.insert(texts.end(), std::begin(kStatefulTextsWithFaults), std::end(kStatefulTextsWithFaults));
	for (const std::u16string& text : {std::u16string(u"日本語のテキスト"), std::u16string(u"a日本\r\nテキスト¥b")})
		texts.push_back({VTC_ISO_2022_JP, Encoded(VTC_ISO_2022_JP, text), text});
	texts.push_back({VTC_ISO_2022_JP, "\x1B$B\x7C\x62\x36\x36\x1B(B san \x1B(I123\x1B(B", u"髙橋 san ｱｲｳ"});
	texts.push_back({VTC_UTF_7, Encoded(VTC_UTF_7, u"日本語 € x+y"), u"日本語 € x+y"});
	for (const CodedText& c : texts) {
		VRefPtr<VToUnicodeConverter> decoder = Decoder(c.fCharSet);
		for (size_t piece = 1; piece <= 16; ++piece) {
			SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(c.fBytes) << " in pieces of " << piece);
			EXPECT_EQ(ReadInPieces(*decoder, c.fCharSet, c.fBytes, piece), c.fText);
		}
	}
}

TEST(PlatformTextConverter, EveryCallStartsInTheInitialShiftState)
{
	VRefPtr<VToUnicodeConverter> decoder = Decoder(VTC_ISO_2022_JP);
	UniChar units[8] = {};
	VSize consumed = 0;
	VIndex produced = 0;
	// Left in the two-byte shift, which is not consumed while it is open...
	ASSERT_TRUE(decoder->Convert("\x1B\x24\x42\x46\x7C", 5, &consumed, units, 8, &produced));
	ASSERT_EQ(consumed, 0u);
	ASSERT_EQ(produced, 0);
	// ...which the next run does not inherit.
	ASSERT_TRUE(decoder->Convert("F|", 2, &consumed, units, 8, &produced));
	EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(produced)), u"F|");

	VRefPtr<VFromUnicodeConverter> encoder = Encoder(VTC_UTF_7);
	char bytes[16] = {};
	VIndex used = 0;
	VSize written = 0;
	const UniChar alpha = 0x0391;
	ASSERT_TRUE(encoder->Convert(&alpha, 1, &used, bytes, sizeof(bytes), &written));
	EXPECT_EQ(std::string(bytes, written), "+A5E-");
	ASSERT_TRUE(encoder->Convert(&alpha, 1, &used, bytes, sizeof(bytes), &written));
	EXPECT_EQ(std::string(bytes, written), "+A5E-");
}

TEST(PlatformTextConverter, LongStatefulTextRoundTripsThroughGrowingBuffers)
{
	std::u16string text;
	for (int i = 0; i < 3000; ++i)
		text += i % 7 == 0 ? u"日本語 " : u"a本";
	for (CharSet charSet : {VTC_ISO_2022_JP, VTC_UTF_7, VTC_ShiftJIS, VTC_Big5}) {
		SCOPED_TRACE(charSet);
		EXPECT_EQ(Decoded(charSet, Encoded(charSet, text)), text);
	}
}

TEST(PlatformTextConverter, EachSetHasOneConverterEachWay)
{
	for (CharSet charSet : {VTC_ShiftJIS, VTC_ISO_8859_2, VTC_US_ASCII}) {
		SCOPED_TRACE(charSet);
		EXPECT_EQ(Decoder(charSet).Get(), Decoder(charSet).Get());
		EXPECT_EQ(Encoder(charSet).Get(), Encoder(charSet).Get());
	}
}

TEST(PlatformTextConverter, OneConverterServesSeveralThreads)
{
	VRefPtr<VToUnicodeConverter> decoder = Decoder(VTC_ISO_2022_JP);
	VRefPtr<VFromUnicodeConverter> encoder = Encoder(VTC_ISO_2022_JP);
	const std::string bytes = "\x61\x1B\x24\x42\x46\x7C\x4B\x5C\x1B\x28\x42\x62";
	const std::u16string text = u"a日本b";
	std::vector<std::thread> threads;
	std::vector<int> failures(4, 0);
	for (int t = 0; t < 4; ++t) {
		threads.emplace_back([&, t] {
			for (int i = 0; i < 500; ++i) {
				UniChar units[16];
				VSize consumed = 0;
				VIndex produced = 0;
				decoder->Convert(bytes.data(), bytes.size(), &consumed, units, 16, &produced);
				if (std::u16string(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(produced)) != text)
					++failures[t];
				char out[32];
				VIndex used = 0;
				VSize written = 0;
				encoder->Convert(reinterpret_cast<const UniChar*>(text.data()), static_cast<VIndex>(text.size()), &used, out, sizeof(out), &written);
				if (std::string(out, written) != bytes)
					++failures[t];
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(failures, std::vector<int>(4, 0));
}

} // namespace
} // namespace qirn
