#include "json/VJSONImporter.h"

#include "bags_xml/KeyIndexHash.h"
#include "core/TextUnits.h"
#include "core/VTime.h"
#include "json/VJSONArray.h"
#include "json/VJSONBinaryImporter.h"
#include "json/VJSONClass.h"
#include "json/VJSONErrors.h"
#include "json/VJSONNesting.h"
#include "json/VJSONObject.h"
#include "json/VJSONParseStore.h"
#include "json/VStorageLocker.h"
#include "runtime/StThrowError.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qirn {

const VString VJSONImporter::sNameOfThePropertyWithPathsAndLines("__symbols");
const VString VJSONImporter::sLine("line");
const VString VJSONImporter::sOffset("offset");
const VString VJSONImporter::sFakeArrayElement("____FakeArrayElement");

namespace {

// The exact expected sets of the error parameters.
constexpr const char* kExpectValue = "\" 0-9 null true false { [";
constexpr const char* kExpectElement = "\" 0-9 null true false { [ ]";
constexpr const char* kExpectNumber = "+- 0-9 eE";
constexpr const char* kExpectFirstName = "\" }";
constexpr const char* kExpectName = "\"";
constexpr const char* kExpectColon = ":";
constexpr const char* kExpectAfterMember = "} ,";
constexpr const char* kExpectAfterElement = "] ,";

constexpr UniChar kMinusSign = 0x2212;

bool IsDigit(UniChar inUnit)
{
	return inUnit >= u'0' && inUnit <= u'9';
}

// The characters that end a bare word: white space and controls, and the
// delimiters.
constexpr auto kWordEnds = [] {
	std::array<bool, 128> ends{};
	for (unsigned c = 0; c < 33; ++c)
		ends[c] = true;
	for (char c : {'"', ',', ':', '[', ']', '{', '}'})
		ends[static_cast<unsigned char>(c)] = true;
	return ends;
}();

bool EndsWord(unsigned inUnit)
{
	return inUnit < 128 && kWordEnds[inUnit];
}

// Optional "-", then "0" or a run of digits (which "-" alone may lack, as
// in "-" and "-.5"), then "." and digits, then "e" or "E", a sign and digits.
template <class Unit>
bool IsMinus(Unit inUnit)
{
	if constexpr (sizeof(Unit) > 1)
		return inUnit == u'-' || inUnit == kMinusSign;
	else
		return inUnit == '-';
}

template <class Unit>
bool IsJSONNumber(const Unit* inUnits, VIndex inLength)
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

// The bytes of eight in a string that need a look (a quote, a backslash or
// a control up to CR), each marked by its high bit; 0 for none.
uint64 SpecialStringBytes(const uint8* inBytes)
{
	constexpr uint64 kOnes = 0x0101010101010101ull;
	constexpr uint64 kHigh = 0x8080808080808080ull;
	constexpr uint64 kLow = 0x7F7F7F7F7F7F7F7Full;
	uint64 word;
	std::memcpy(&word, inBytes, sizeof(word));
	// A byte's high bit, per byte without carries: set when its low seven
	// bits reach 14 (ASCII past CR) or when it is past ASCII.
	const uint64 notControl = ((word & kLow) + (0x80 - 14) * kOnes) | word;
	const auto zero = [&](uint64 inWord) { return ~(((inWord & kLow) + kLow) | inWord) & kHigh; };
	return (~notControl & kHigh) | zero(word ^ (u'"' * kOnes)) | zero(word ^ (u'\\' * kOnes));
}

#if defined(__SSE2__)
// The same for sixteen bytes, one bit each in the mask.
unsigned SpecialStringBytes16(const uint8* inBytes)
{
	const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inBytes));
	const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(13)), bytes);
	const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
	const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
	return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}

// The bytes of sixteen that end a bare word (EndsWord), one bit each.
unsigned WordEndBytes16(const uint8* inBytes)
{
	const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inBytes));
	__m128i ends = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(32)), bytes);
	for (const char delimiter : {'"', ',', ':', '[', ']', '{', '}'})
		ends = _mm_or_si128(ends, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(delimiter)));
	return static_cast<unsigned>(_mm_movemask_epi8(ends));
}
#endif

// One character of UTF-8 as the kernel's lenient decoder reads it within a
// whole text ending at inEnd: its bytes, and its one or two UTF-16 units. A
// sequence broken by a byte that does not continue it is one "?" and ends
// before that byte; a code point past U+10FFFF is "?". (A sequence cut by
// the text's end is left out of the text beforehand.)
struct ImporterUTF8Char {
	VIndex fBytes;
	int fCount;
	UniChar fUnits[2];
};

constexpr uint32 kImporterUTF8Offsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
											 0x03C82080u, 0xFA082080u, 0x82082080u};

unsigned ImporterUTF8Trailing(unsigned inByte)
{
	return inByte < 0xC0 ? 0 : inByte < 0xE0 ? 1 : inByte < 0xF0 ? 2 : inByte < 0xF8 ? 3 : inByte < 0xFC ? 4 : 5;
}

ImporterUTF8Char ImporterDecodeUTF8(const uint8* inText, VIndex inPos, VIndex inEnd)
{
	const unsigned lead = inText[inPos];
	if (lead < 0x80)
		return {1, 1, {static_cast<UniChar>(lead), 0}};
	const unsigned extra = ImporterUTF8Trailing(lead);
	const unsigned available = std::min<unsigned>(extra, static_cast<unsigned>(inEnd - inPos - 1));
	unsigned continuing = 0;
	while (continuing < available && (inText[inPos + 1 + continuing] & 0xC0) == 0x80)
		++continuing;
	if (continuing < extra)
		return {static_cast<VIndex>(1 + continuing), 1, {u'?', 0}};
	uint32 ch = 0;
	for (unsigned i = 0; i < extra; ++i) {
		ch += inText[inPos + i];
		ch <<= 6;
	}
	ch += inText[inPos + extra];
	ch -= kImporterUTF8Offsets[extra];
	const VIndex bytes = static_cast<VIndex>(extra + 1);
	if (ch < 0x10000)
		return {bytes, 1, {static_cast<UniChar>(ch), 0}};
	if (ch <= 0x10FFFF) {
		ch -= 0x10000;
		return {bytes, 2, {static_cast<UniChar>(0xD800 + (ch >> 10)), static_cast<UniChar>(0xDC00 + (ch & 0x3FF))}};
	}
	return {bytes, 1, {u'?', 0}};
}

// Whether the text holds a sequence that may decode to ASCII (an overlong
// form: a quote, a brace or white space in disguise), or one of five or six
// bytes. Never valid UTF-8; such text is read decoded, so that it reads
// exactly as its decoded text does.
bool ImporterHasOverlongUTF8(const uint8* inText, size_t inLength)
{
	size_t i = 0;
	while (i < inLength) {
#if defined(__SSE2__)
		// Sixteen bytes at a time, each with the byte after it.
		if (inLength - i > 16) {
			const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inText + i));
			if (_mm_movemask_epi8(bytes) != 0) {
				const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inText + i + 1));
				const auto is = [](__m128i inBytes, int inByte) { return _mm_cmpeq_epi8(inBytes, _mm_set1_epi8(static_cast<char>(inByte))); };
				const auto atMost = [](__m128i inBytes, int inByte) {
					return _mm_cmpeq_epi8(_mm_min_epu8(inBytes, _mm_set1_epi8(static_cast<char>(inByte))), inBytes);
				};
				const __m128i c0c1 = is(_mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xFE))), 0xC0);
				const __m128i f8on = _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(static_cast<char>(0xF8))), bytes);
				const __m128i e0 = _mm_and_si128(is(bytes, 0xE0), atMost(next, 0x9F));
				const __m128i f0 = _mm_and_si128(is(bytes, 0xF0), atMost(next, 0x8F));
				if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(c0c1, f8on), _mm_or_si128(e0, f0))) != 0)
					return true;
			}
			i += 16;
			continue;
		}
#endif
		if (inLength - i >= 32) {
			uint64 words[4];
			std::memcpy(words, inText + i, sizeof(words));
			if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) == 0) {
				i += 32;
				continue;
			}
		}
		if (inLength - i >= 8) {
			uint64 word;
			std::memcpy(&word, inText + i, sizeof(word));
			if ((word & 0x8080808080808080ull) == 0) {
				i += 8;
				continue;
			}
		}
		const unsigned byte = inText[i];
		const unsigned next = i + 1 < inLength ? inText[i + 1] : 0xFF;
		if (byte == 0xC0 || byte == 0xC1 || byte >= 0xF8 || (byte == 0xE0 && next < 0xA0) ||
			(byte == 0xF0 && next < 0x90))
			return true;
		++i;
	}
	return false;
}

// The length of UTF-8 text without a last sequence its end cuts, which the
// decoder drops.
size_t ImporterUTF8WholeLength(const uint8* inText, size_t inLength)
{
	size_t lead = inLength;
	while (lead > 0 && inLength - lead < 6 && (inText[lead - 1] & 0xC0) == 0x80)
		--lead;
	if (lead == 0 || inText[lead - 1] < 0xC0)
		return inLength;
	--lead;
	return ImporterUTF8Trailing(inText[lead]) > inLength - lead - 1 ? lead : inLength;
}

// A name's bit among 256, from its length and a few of its bytes.
unsigned NameBytesBit(const uint8* inBytes, VIndex inLength)
{
	if (inLength <= 0)
		return 0;
	const unsigned mixed = static_cast<unsigned>(inLength) * 0x9Du + inBytes[0] * 31u + inBytes[inLength - 1] * 7u +
						   inBytes[inLength / 2];
	return (mixed ^ (mixed >> 8)) & 255u;
}

// Whether inLength bytes are the same in both: inline, eight bytes at a
// time, names being short and compared at every member.
bool SameBytes(const uint8* inA, const uint8* inB, size_t inLength)
{
	for (; inLength >= 8; inA += 8, inB += 8, inLength -= 8) {
		uint64 x;
		uint64 y;
		std::memcpy(&x, inA, 8);
		std::memcpy(&y, inB, 8);
		if (x != y)
			return false;
	}
	if (inLength >= 4) {
		uint32 x;
		uint32 y;
		std::memcpy(&x, inA, 4);
		std::memcpy(&y, inB, 4);
		if (x != y)
			return false;
		inA += 4;
		inB += 4;
		inLength -= 4;
	}
	for (; inLength > 0; --inLength) {
		if (*inA++ != *inB++)
			return false;
	}
	return true;
}

bool SameUnits(const UniChar* inA, const UniChar* inB, VIndex inLength)
{
	return SameBytes(reinterpret_cast<const uint8*>(inA), reinterpret_cast<const uint8*>(inB),
					 static_cast<size_t>(inLength) * sizeof(UniChar));
}

} // namespace

// ---------------------------------------------------------------------------

VJSONImporter::VJSONImporter(const VString& inText, uint32 inOptions)
: fSource(inText), fOptions(inOptions), fStore(std::make_unique<VJSONParseStore>()),
  fNonAmbiguousDates((inOptions & kOption_NonAmbiguousDates) != 0)
{
	fText = fSource.GetCPointer();
	fLength = fSource.IsNull() ? 0 : fSource.GetLength();
	if ((fOptions & kOption_Symbols) != 0)
		fSymbols = new VJSONObject();
	_TakeThreadNames();
}

VJSONImporter::VJSONImporter(const char* inUTF8, size_t inLength, uint32 inOptions)
: fOptions(inOptions), fStore(std::make_unique<VJSONParseStore>()),
  fNonAmbiguousDates((inOptions & kOption_NonAmbiguousDates) != 0)
{
	const uint8* bytes = reinterpret_cast<const uint8*>(inUTF8 != nullptr ? inUTF8 : "");
	const size_t length = inUTF8 != nullptr ? inLength : 0;
	if (ImporterHasOverlongUTF8(bytes, length)) {
		fSource.FromBlock(bytes, length, VTC_UTF_8);
		fText = fSource.GetCPointer();
		fLength = fSource.GetLength();
	} else {
		fBytes = bytes;
		fLength = static_cast<VIndex>(ImporterUTF8WholeLength(bytes, length));
	}
	if ((fOptions & kOption_Symbols) != 0)
		fSymbols = new VJSONObject();
	_TakeThreadNames();
}

VJSONImporter::~VJSONImporter()
{
	_SettleNameCounts(true);
	// The reader's own use, and those taken ahead and not handed out.
	if (fObjectClass != nullptr)
		fObjectClass->UnuseClassObject(1 + fClassUsesLeft);
	_GiveThreadNames();
	if (fSymbols != nullptr)
		fSymbols->Release();
}

VError VJSONImporter::ParseString(const VString& inText, VJSONValue& outValue, uint32 inOptions)
{
	VJSONImporter importer(inText, inOptions);
	importer.fParsesOnce = true;
	return importer.Parse(outValue);
}

VError VJSONImporter::ParseString(const char* inUTF8, size_t inLength, VJSONValue& outValue, uint32 inOptions)
{
	// Past the longest text, read as the decoded text would be.
	if (inLength > static_cast<size_t>(VString::kMaxLength)) {
		VString text;
		text.FromBlock(inUTF8, inLength, VTC_UTF_8);
		return ParseString(text, outValue, inOptions);
	}
	VJSONImporter importer(inUTF8, inLength, inOptions);
	importer.fParsesOnce = true;
	return importer.Parse(outValue);
}

VError VJSONImporter::Parse(VJSONValue& outValue)
{
	std::optional<VJSONUser> user;
	if ((fOptions & kOption_SharedLocker) != 0)
		user.emplace(VRefPtr<VStorageLocker>(_SharedLocker()), false);
	// Room for a small document's members and names at once, rather than
	// blocks regrown from one.
	fPendingMembers.reserve(16);
	fPendingElements.reserve(16);
	fNames.reserve(32);
	fNameCounts.reserve(32);
	fNameRecords.reserve(32);
	fSuccessors.reserve(33);
	fOpeners.reserve(33);
	// The free stack measured once for the reading: each container then
	// compares its frame with the lowest the reading may reach.
	fStackFloor = JSONStackFloor();
	VError error = _ParseValue(outValue);
	fStackFloor = UINTPTR_MAX;
	if (!fParsesOnce)
		_SettleNameCounts(false);
	if (error != VE_OK && (fOptions & kOption_UndefinedOnFailure) != 0)
		outValue.SetUndefined();
	if (outValue.IsObject())
		SetPathLineForEncompasingObject();
	return error;
}

// ---------------------------------------------------------------------------
// Tokens

VJSONImporter::JsonToken VJSONImporter::GetNextJSONToken(VString& outText, bool* outQuoted, VError* outError)
{
	Token token;
	JsonToken kind = _NextToken(token, outError);
	outText.FromUniString(token.fUnits, token.fLength);
	if (outQuoted != nullptr)
		*outQuoted = token.fQuoted;
	return kind;
}

VJSONImporter::JsonToken VJSONImporter::GetNextJSONToken(VError* outError)
{
	Token token;
	return _NextToken(token, outError);
}

template <class Unit>
VJSONImporter::JsonToken VJSONImporter::_NextTokenIn(const Unit* inText, Token& outToken, VError* outError)
{
	outToken = Token();
	fTokenStart = fPos;
	while (fPos < fLength && inText[fPos] < 33) {
		_CountLine(inText, fPos);
		++fPos;
	}
	if (fPos >= fLength)
		return jsonNone;
	JsonToken kind;
	switch (inText[fPos]) {
		case u'{': kind = jsonBeginObject; break;
		case u'}': kind = jsonEndObject; break;
		case u'[': kind = jsonBeginArray; break;
		case u']': kind = jsonEndArray; break;
		case u',': kind = jsonSeparator; break;
		case u':': kind = jsonAssigne; break;
		case u'"': return _ScanString(inText, outToken, outError);
		default: kind = jsonString; break;
	}
	if (kind != jsonString) {
		++fPos;
		outToken.fKind = kind;
		return kind;
	}
	// A bare word ends at white space (consumed) or at a delimiter (kept).
	const VIndex start = fPos;
	auto word = [&](VIndex inEnd) {
		if constexpr (sizeof(Unit) == 1) {
			if (fRunsLeftRaw) {
				outToken.fRun = inText + start;
				outToken.fRunLength = inEnd - start;
				outToken.fKind = jsonString;
				return;
			}
			fScratch.clear();
			_AppendRun(inText, start, inEnd);
			outToken.fUnits = fScratch.data();
			outToken.fLength = static_cast<VIndex>(fScratch.size());
		} else {
			outToken.fUnits = inText + start;
			outToken.fLength = inEnd - start;
		}
		outToken.fKind = jsonString;
	};
#if defined(__SSE2__)
	if constexpr (sizeof(Unit) == 1) {
		while (fLength - fPos >= 16) {
			if (const unsigned ends = WordEndBytes16(inText + fPos); ends != 0) {
				fPos += static_cast<VIndex>(std::countr_zero(ends));
				break;
			}
			fPos += 16;
		}
	}
#endif
	while (fPos < fLength) {
		unsigned c = inText[fPos];
		if (!EndsWord(c)) {
			++fPos;
			continue;
		}
		if (c < 33) {
			word(fPos);
			// The LF of a CR LF stays, to be counted when it is skipped.
			if (c != 13 || fPos + 1 >= fLength || inText[fPos + 1] != 10)
				_CountLine(inText, fPos);
			++fPos;
			return jsonString;
		}
		break;
	}
	word(fPos);
	return jsonString;
}

template <class Unit>
VJSONImporter::JsonToken VJSONImporter::_ScanString(const Unit* inText, Token& outToken, VError* outError)
{
	// UTF-8 is always decoded; UTF-16 only when an escape or a NUL needs it.
	constexpr bool kBytes = sizeof(Unit) == 1;
	++fPos;
	VIndex runStart = fPos;
	bool decoded = kBytes;
	if (kBytes)
		fScratch.clear();
	bool terminated = false;
	bool flushed = false;
	auto flushRun = [&](VIndex inEnd) {
		if (!decoded) {
			fScratch.clear();
			decoded = true;
		}
		flushed = true;
		_AppendRun(inText, runStart, inEnd);
	};
	while (fPos < fLength) {
		[[maybe_unused]] bool looked = false;
#if defined(__SSE2__)
		if constexpr (kBytes) {
			// Sixteen bytes at a time up to the first that needs a look.
			if (fLength - fPos >= 16) {
				if (const unsigned special = SpecialStringBytes16(inText + fPos); special == 0) {
					fPos += 16;
					continue;
				} else {
					fPos += static_cast<VIndex>(std::countr_zero(special));
					looked = true;
				}
			}
		}
#endif
		if constexpr (kBytes && std::endian::native == std::endian::little) {
			// Eight bytes at a time up to the first that needs a look.
			if (!looked && fLength - fPos >= 8) {
				if (const uint64 special = SpecialStringBytes(inText + fPos); special == 0) {
					fPos += 8;
					continue;
				} else {
					fPos += static_cast<VIndex>(std::countr_zero(special) / 8);
				}
			}
		}
		// Most characters need nothing: the run is taken whole.
		unsigned c = inText[fPos];
		if (c > 13 && c != u'"' && c != u'\\') {
			++fPos;
			continue;
		}
		if (c == u'"') {
			terminated = true;
			break;
		}
		if (c == 10 || c == 13) {
			_CountLine(inText, fPos);
			++fPos;
			continue;
		}
		if (c == 0) {
			flushRun(fPos);
			runStart = ++fPos;
			continue;
		}
		if (c != u'\\') {
			++fPos;
			continue;
		}
		flushRun(fPos);
		++fPos;
		if (fPos >= fLength) {
			fScratch.push_back(0);
			runStart = fPos;
			break;
		}
		if (kBytes && inText[fPos] >= 0x80) {
			// An escaped character past ASCII stands for itself: its bytes
			// begin the next run.
			runStart = fPos;
			continue;
		}
		UniChar escaped = static_cast<UniChar>(inText[fPos++]);
		switch (escaped) {
			case u'b': fScratch.push_back(8); break;
			case u'f': fScratch.push_back(12); break;
			case u'n': fScratch.push_back(10); break;
			case u'r': fScratch.push_back(13); break;
			case u't': fScratch.push_back(9); break;
			case u'u': {
				// The next four units, a first that is no digit counting as
				// 0, a later one skipped without shifting. In UTF-8 the
				// fourth may be the first half of a pair: its second half
				// then follows the escape's character, as it would in
				// UTF-16.
				UniChar units[5];
				VIndex count = 0;
				VIndex pos = fPos;
				if constexpr (kBytes) {
					while (count < 4 && pos < fLength) {
						const ImporterUTF8Char ch = ImporterDecodeUTF8(inText, pos, fLength);
						for (int k = 0; k < ch.fCount; ++k)
							units[count++] = ch.fUnits[k];
						pos += ch.fBytes;
					}
				} else {
					while (count < 4 && pos < fLength)
						units[count++] = inText[pos++];
				}
				if (count < 4) {
					fPos = fLength;
					runStart = fPos;
					break;
				}
				uint32 value = 0;
				for (int k = 0; k < 4; ++k) {
					int digit = HexDigitValue(units[k]);
					if (digit >= 0)
						value = (value << 4) | static_cast<uint32>(digit);
				}
				fPos = pos;
				fScratch.push_back(static_cast<UniChar>(value));
				if (count > 4)
					fScratch.push_back(units[4]);
				break;
			}
			default:
				if (escaped == 10 || escaped == 13)
					_CountLine(inText, fPos - 1);
				fScratch.push_back(escaped);
				break;
		}
		runStart = fPos;
	}
	const VIndex end = fPos;
	if (terminated)
		++fPos;
	if (kBytes && !flushed && fRunsLeftRaw) {
		outToken.fRun = reinterpret_cast<const uint8*>(inText) + runStart;
		outToken.fRunLength = end - runStart;
	} else if (decoded) {
		_AppendRun(inText, runStart, end);
		outToken.fUnits = fScratch.data();
		outToken.fLength = static_cast<VIndex>(fScratch.size());
	} else if constexpr (!kBytes) {
		outToken.fUnits = inText + runStart;
		outToken.fLength = end - runStart;
	}
	outToken.fQuoted = true;
	if (!terminated && (fOptions & kOption_Strict) != 0) {
		outToken.fKind = jsonNone;
		if (outError != nullptr)
			*outError = _ThrowErrorUnterminated();
		return jsonNone;
	}
	outToken.fKind = jsonString;
	return jsonString;
}

VJSONImporter::JsonToken VJSONImporter::_NextTokenQuoted(Token& outToken, VError* outError)
{
	if (fBytes != nullptr && fPos < fLength && fBytes[fPos] == '"') {
		outToken = Token();
		fTokenStart = fPos;
		return _ScanString(fBytes, outToken, outError);
	}
	return _NextToken(outToken, outError);
}

void VJSONImporter::Scratch::_Reserve(size_t inCount)
{
	const size_t capacity = std::max(inCount, 2 * fCapacity);
	std::unique_ptr<UniChar[]> units(new UniChar[capacity]);
	std::memcpy(units.get(), fUnits, fSize * sizeof(UniChar));
	fHeap = std::move(units);
	fUnits = fHeap.get();
	fCapacity = capacity;
}

void VJSONImporter::_AppendRun(const uint8* inText, VIndex inFrom, VIndex inTo)
{
	// One pass into room for the worst case: no UTF-8 form gives more UTF-16
	// units than it has bytes (and a run ends on ASCII, which no sequence
	// reads across), and sixteen spare units (kDecodeSpare).
	UniChar* const start = fScratch.Room(static_cast<size_t>(inTo - inFrom) + kDecodeSpare);
	fScratch.Grow(static_cast<size_t>(_DecodeRun(inText, inFrom, inTo, start) - start));
}

UniChar* VJSONImporter::_DecodeRun(const uint8* inText, VIndex inFrom, VIndex inTo, UniChar* outUnits) const
{
	UniChar* units = outUnits;
	VIndex pos = inFrom;
#if defined(__SSE2__)
	// Plain ASCII sixteen bytes at a time; a short run, or the end of a
	// run, as sixteen too while the text has them, the units past the run
	// written into the spare room and left out.
	const __m128i zero = _mm_setzero_si128();
	while (pos < inTo && fLength - pos >= 16) {
		const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inText + pos));
		const VIndex count = std::min<VIndex>(inTo - pos, 16);
		const unsigned wanted = count == 16 ? 0xFFFFu : (1u << count) - 1;
		if ((static_cast<unsigned>(_mm_movemask_epi8(bytes)) & wanted) != 0)
			break;
		_mm_storeu_si128(reinterpret_cast<__m128i*>(units), _mm_unpacklo_epi8(bytes, zero));
		_mm_storeu_si128(reinterpret_cast<__m128i*>(units + 8), _mm_unpackhi_epi8(bytes, zero));
		units += count;
		pos += count;
	}
#endif
	while (pos < inTo) {
		// Plain ASCII eight bytes at a time.
		if (inTo - pos >= 8) {
			uint64 word;
			std::memcpy(&word, inText + pos, sizeof(word));
			if ((word & 0x8080808080808080ull) == 0) {
				for (int k = 0; k < 8; ++k)
					units[k] = inText[pos + k];
				units += 8;
				pos += 8;
				continue;
			}
		}
		if (inText[pos] < 0x80) {
			*units++ = inText[pos++];
			continue;
		}
		const ImporterUTF8Char ch = ImporterDecodeUTF8(inText, pos, fLength);
		for (int32 i = 0; i < ch.fCount; ++i)
			*units++ = ch.fUnits[i];
		pos += ch.fBytes;
	}
	return units;
}

void VJSONImporter::_DecodeRun(Token& ioToken)
{
	if (ioToken.fRun == nullptr)
		return;
	fScratch.clear();
	_AppendRun(fBytes, static_cast<VIndex>(ioToken.fRun - fBytes),
			   static_cast<VIndex>(ioToken.fRun - fBytes) + ioToken.fRunLength);
	ioToken.fUnits = fScratch.data();
	ioToken.fLength = static_cast<VIndex>(fScratch.size());
	ioToken.fRun = nullptr;
	ioToken.fRunLength = 0;
}

VIndex VJSONImporter::_Units(VIndex inFrom, VIndex inTo) const
{
	if (fBytes == nullptr)
		return inTo - inFrom;
	VIndex units = 0;
	for (VIndex pos = inFrom; pos < inTo;) {
		if (fBytes[pos] < 0x80) {
			++units;
			++pos;
			continue;
		}
		const ImporterUTF8Char ch = ImporterDecodeUTF8(fBytes, pos, fLength);
		units += ch.fCount;
		pos += ch.fBytes;
	}
	return units;
}

VIndex VJSONImporter::_Column(VIndex inPos)
{
	if (fBytes == nullptr)
		return inPos - fLineStart;
	if (fColumnLineStart != fLineStart || inPos < fColumnPos) {
		fColumnLineStart = fLineStart;
		fColumnPos = fLineStart;
		fColumnUnits = 0;
	}
	fColumnUnits += _Units(fColumnPos, inPos);
	fColumnPos = inPos;
	return fColumnUnits;
}

// ---------------------------------------------------------------------------
// Values

VError VJSONImporter::_ParseValue(VJSONValue& outValue)
{
	Token token;
	VError error = VE_OK;
	JsonToken kind = _NextToken(token, &error);
	if (error != VE_OK)
		return error;
	switch (kind) {
		case jsonBeginObject:
		case jsonBeginArray:
			error = _NewContainer(kind, outValue);
			if (error == VE_OK)
				error = _ParseContents(VJSONContainer::FromValue(outValue));
			return error != VE_OK ? error : _ExpandBinaryObject(outValue);
		case jsonString: return _StringToValue(token, outValue, kExpectValue);
		default: return _ThrowErrorInvalidToken(_TokenText(token), kExpectValue);
	}
}

VError VJSONImporter::_NewContainer(JsonToken inKind, VJSONValue& outValue)
{
	VError error = CheckJSONStackAbove(fStackFloor);
	// The recorded symbols stay within a fixed multiple of the text, as a
	// binary tree's expansion does within the bytes read.
	if (error == VE_OK && fSymbols != nullptr && fSymbolChars > 64 * static_cast<uint64>(fLength) + 65536) {
		_ThrowError(VE_MEMORY_FULL);
		error = VE_MEMORY_FULL;
	}
	// Refused as any text the reader refuses: the reason first, then 550,
	// which is the answer.
	if (error != VE_OK)
		return _ThrowErrorMalformed();
	// Under option 256 every container is made under the one locker, which
	// the importer uses for the whole reading.
	VStorageLocker* locker = (fOptions & kOption_SharedLocker) != 0 ? _SharedLocker() : nullptr;
	if (inKind == jsonBeginObject) {
		void* piece = fStore->Allocate(sizeof(VJSONObject), alignof(VJSONObject));
		VJSONClass* objectClass = _ObjectClass();
		if (objectClass != nullptr && fClassUsesLeft == 0) {
			objectClass->UseClassObject(fClassUsesNext);
			fClassUsesLeft = fClassUsesNext;
			fClassUsesNext = std::min(2 * fClassUsesNext, int32(1) << 16);
		}
		const VJSONObject::WithClass used{objectClass != nullptr};
		VJSONObject* object = piece != nullptr ? new (piece) VJSONObject(used, objectClass, nullptr, locker, false)
											   : new VJSONObject(used, objectClass, nullptr, locker, false);
		if (objectClass != nullptr)
			--fClassUsesLeft;
		if (piece != nullptr)
			object->_SetFromParseStore();
		// The value takes the new object's first count.
		outValue._TakeCountedObject(object);
	} else {
		void* piece = fStore->Allocate(sizeof(VJSONArray), alignof(VJSONArray));
		VJSONArray* array = piece != nullptr ? new (piece) VJSONArray(locker) : new VJSONArray(locker);
		if (piece != nullptr)
			array->_SetFromParseStore();
		outValue._TakeCountedArray(array);
	}
	return VE_OK;
}

VError VJSONImporter::_ParseContents(VJSONContainer* ioContainer, uint32 inHolder)
{
	++fDepth;
	VError error = ioContainer->_IsArray() ? _ParseArray(static_cast<VJSONArray*>(ioContainer), inHolder)
										   : _ParseObject(static_cast<VJSONObject*>(ioContainer), inHolder);
	--fDepth;
	return error;
}

VError VJSONImporter::_ExpandBinaryObject(VJSONValue& ioValue)
{
	const VJSONObject* object = ioValue.GetObject();
	if (object == nullptr || !fClosedMayBeBinary)
		return VE_OK;
	const VJSONValue text = object->_GetOwnProperty(VJSONBinaryImporter::GetTextPropertyName());
	if (!text.IsString())
		return VE_OK;
	VString base64;
	text.GetString(base64);
	VJSONValue tree;
	VError error = VJSONBinaryImporter::ReadBase64(base64, tree);
	// Under option 256 the tree joins the importer's locker, as every
	// container the text gives does; one that cannot is a failure.
	if (error == VE_OK && (fOptions & kOption_SharedLocker) != 0) {
		if (VJSONContainer* container = VJSONContainer::FromValue(tree); container != nullptr) {
			StGraphLocker lock(true);
			if (container->_CanMakeShared(_SharedLocker())) {
				container->_SetStorageLockerDeep(_SharedLocker());
			} else {
				_ThrowError(VE_JSON_VALUE_NOT_SHARABLE);
				error = VE_JSON_VALUE_NOT_SHARABLE;
			}
		}
	}
	// The text itself is sound: the answer is what refused the payload.
	if (error != VE_OK)
		return error;
	ioValue = std::move(tree);
	return VE_OK;
}

VError VJSONImporter::_StringToValue(Token& ioToken, VJSONValue& outValue, const char* inExpected, bool inMayBeDate)
{
	const bool mayBeDate = inMayBeDate && (fOptions & (kOption_Dates | kOption_ISODates)) != 0;
	if (ioToken.fRun != nullptr) {
		if (ioToken.fQuoted && !mayBeDate) {
			_SetStringValue(outValue, ioToken.fRun, ioToken.fRunLength);
			return VE_OK;
		}
		// A keyword or a number read from its bytes; anything else as
		// its decoded text.
		if (!ioToken.fQuoted && _BareRunToValue(ioToken.fRun, ioToken.fRunLength, outValue))
			return VE_OK;
		_DecodeRun(ioToken);
	}
	const Token& inToken = ioToken;
	const UniChar* units = inToken.fUnits;
	const VIndex length = inToken.fLength;
	if (inToken.fQuoted) {
		if (mayBeDate) {
			VString text(units, length);
			bool isDate = false;
			if ((fOptions & kOption_Dates) != 0) {
				if (fNonAmbiguousDates)
					isDate = text.IsNonAmbigousDate();
				else
					isDate = length >= 4 && units[0] == u'!' && units[1] == u'!' && units[length - 1] == u'!' &&
							 units[length - 2] == u'!';
			}
			if (!isDate && (fOptions & kOption_ISODates) != 0)
				isDate = text.IsISODate();
			if (isDate) {
				VTime time;
				time.FromXMLString(text);
				outValue.SetTime(time);
				return VE_OK;
			}
		}
		_SetStringValue(outValue, units, length);
		return VE_OK;
	}
	if (length == 4 && units[0] == u't' && units[1] == u'r' && units[2] == u'u' && units[3] == u'e') {
		outValue = VJSONValue::sTrue;
		return VE_OK;
	}
	if (length == 5 && units[0] == u'f' && units[1] == u'a' && units[2] == u'l' && units[3] == u's' &&
		units[4] == u'e') {
		outValue = VJSONValue::sFalse;
		return VE_OK;
	}
	if (length == 4 && units[0] == u'n' && units[1] == u'u' && units[2] == u'l' && units[3] == u'l') {
		outValue = VJSONValue::sNull;
		return VE_OK;
	}
	if (length > 0 && (units[0] == u'-' || IsDigit(units[0]))) {
		if (!IsJSONNumber(units, length))
			return _ThrowErrorInvalidToken(_TokenText(inToken), kExpectNumber);
		outValue.SetNumber(ReadJSONNumber(units, length));
		return VE_OK;
	}
	if ((fOptions & kOption_Strict) != 0)
		return _ThrowErrorInvalidToken(_TokenText(inToken), inExpected);
	_SetStringValue(outValue, units, length);
	return VE_OK;
}

bool VJSONImporter::_BareRunToValue(const uint8* inRun, VIndex inLength, VJSONValue& outValue)
{
	if (inLength == 4 && std::memcmp(inRun, "true", 4) == 0) {
		outValue.SetBool(true);
		return true;
	}
	if (inLength == 5 && std::memcmp(inRun, "false", 5) == 0) {
		outValue.SetBool(false);
		return true;
	}
	if (inLength == 4 && std::memcmp(inRun, "null", 4) == 0) {
		outValue.SetNull();
		return true;
	}
	if (inLength == 0 || !(inRun[0] == '-' || IsDigit(inRun[0])))
		return false;
	// Checked and read in one pass where the grammar is plain (a whole part
	// of digits without a leading zero): whole numbers of up to 15 digits
	// exact as they stand, the rest correctly rounded where they stand.
	const bool negative = inRun[0] == '-';
	const VIndex first = negative ? 1 : 0;
	VIndex i = first;
	uint64 value = 0;
	for (; i < inLength && IsDigit(inRun[i]); ++i)
		value = value * 10 + static_cast<uint64>(inRun[i] - '0');
	if (const VIndex digits = i - first; digits > 0 && (inRun[first] != '0' || digits == 1)) {
		if (i == inLength && digits <= 15) {
			const double number = static_cast<double>(value);
			outValue.SetNumber(negative ? -number : number);
			return true;
		}
		if (i < inLength && inRun[i] == '.') {
			const VIndex fraction = ++i;
			while (i < inLength && IsDigit(inRun[i]))
				++i;
			if (i == fraction)
				return false;
		}
		if (i < inLength && (inRun[i] == 'e' || inRun[i] == 'E')) {
			++i;
			if (i < inLength && (inRun[i] == '+' || inRun[i] == '-'))
				++i;
			const VIndex exponent = i;
			while (i < inLength && IsDigit(inRun[i]))
				++i;
			if (i == exponent)
				return false;
		}
		if (i != inLength)
			return false;
		const char* const text = reinterpret_cast<const char*>(inRun);
		double number = 0;
		if (const std::from_chars_result read = std::from_chars(text, text + inLength, number);
			read.ec == std::errc() && read.ptr == text + inLength) {
			outValue.SetNumber(number);
			return true;
		}
	} else if (!IsJSONNumber(inRun, inLength)) {
		return false;
	}
	outValue.SetNumber(ReadJSONNumber(inRun, inLength));
	return true;
}

void VJSONImporter::_SetStringValue(VJSONValue& outValue, const uint8* inRun, VIndex inLength)
{
	const VIndex from = static_cast<VIndex>(inRun - fBytes);
	// Room for the worst case, given back once decoded.
	const VIndex most = inLength + kDecodeSpare;
	UniChar* buffer = inLength > 0 ? fStore->BeginStringBuffer(most) : nullptr;
	if (buffer == nullptr) {
		fScratch.clear();
		_AppendRun(fBytes, from, from + inLength);
		_SetStringValue(outValue, fScratch.data(), static_cast<VIndex>(fScratch.size()));
		return;
	}
	const VIndex length = static_cast<VIndex>(_DecodeRun(fBytes, from, from + inLength, buffer) - buffer);
	fStore->EndStringBuffer(buffer, most, length, 1);
	VInlineString text;
	text.fLength = length;
	text.fString = buffer;
	text.fMaxLength = length;
	outValue._TakeCountedString(text, _NextStringTag());
}

void VJSONImporter::_SetStringValue(VJSONValue& outValue, const UniChar* inUnits, VIndex inLength)
{
	UniChar* buffer = fStore->NewStringBuffer(inUnits, inLength, 1);
	if (buffer == nullptr) {
		outValue._SetStringFromUnits(inUnits, inLength);
		return;
	}
	VInlineString text;
	text.fLength = inLength;
	text.fString = buffer;
	text.fMaxLength = inLength;
	// The value takes the buffer's first count, made with it.
	outValue._TakeCountedString(text, _NextStringTag());
}

VError VJSONImporter::_ParseObject(VJSONObject* ioObject, uint32 inHolder)
{
	const size_t base = fPendingMembers.size();
	VError error = VE_OK;
	int32 members = 0;
	uint32 previousName = 0;
	bool plain = true;
	bool binaryTextSeen = false;
	// Each kept name is marked with the last object that named it: while
	// this one reads, only it and the objects within it (later ones) mark,
	// so a mark from it or later may be the same name twice.
	const uint32 serial = ++fObjectSerial;
	for (;;) {
		// A name read from UTF-8 is left as its bytes, found among the kept
		// names by them most often, decoded only otherwise.
		Token token;
		fRunsLeftRaw = fBytes != nullptr && fSymbols == nullptr;
		JsonToken kind = _NextTokenQuoted(token, &error);
		fRunsLeftRaw = false;
		if (error != VE_OK)
			break;
		if (kind == jsonEndObject) {
			if (members > 0)
				error = _ThrowErrorExtraComma("}");
			break;
		}
		if (kind != jsonString) {
			error = _ThrowErrorInvalidToken(_TokenText(token), members == 0 ? kExpectFirstName : kExpectName);
			break;
		}
		if (!token.fQuoted && (fOptions & kOption_Strict) != 0) {
			_DecodeRun(token);
			error = _ThrowErrorInvalidToken(_TokenText(token), kExpectName);
			break;
		}
		// The name is kept apart: the next token reuses the scratch text.
		const uint64 after = _After(members == 0, previousName, inHolder);
		bool isNew = false;
		uint32 place = 0;
		if (token.fRun != nullptr) {
			// Most often the name met there last time, tried here inline.
			if (const uint32* guess = _Guess(after); guess != nullptr && *guess != 0) {
				const KeptName& kept = fNames[*guess - 1];
				if (kept.fByteLength == token.fRunLength && kept.fBytes != nullptr &&
					SameBytes(kept.fBytes, token.fRun, static_cast<size_t>(token.fRunLength)))
					place = *guess;
			}
			if (place == 0)
				place = _InternNameBytes(token.fRun, token.fRunLength, after, isNew);
		}
		if (place == 0) {
			const uint8* const bytes = token.fRun;
			const VIndex byteLength = token.fRunLength;
			_DecodeRun(token);
			place = _InternName(token.fUnits, token.fLength, bytes, byteLength, after, isNew);
		}
		previousName = place;
		if (place != 0) {
			uint32& mark = fNameCounts[place - 1].fLastObject;
			plain = plain && fNameCounts[place - 1].fShared && mark < serial;
			mark = serial;
		} else {
			plain = false;
		}
		const bool binaryText = place != 0 ? fNameCounts[place - 1].fBinaryText
										   : fLongName.EqualToStringRaw(VJSONBinaryImporter::GetTextPropertyName());
		binaryTextSeen = binaryTextSeen || binaryText;
		// The binary payload's text stays text under the date options:
		// turned into a date it would no longer mark the object, which
		// would then be written as one that no reader takes back.
		const bool mayBeDate = (fOptions & (kOption_Dates | kOption_ISODates)) != 0 && !binaryText;
		StPathUpdater path(*this);
		if (fSymbols != nullptr && token.fLength > 0) {
			if (!fPath.IsEmpty() && token.fUnits[0] != u'[')
				fPath.AppendUniChar(u'.');
			fPath.AppendUniChars(token.fUnits, token.fLength);
			_RecordSymbol(_Column(fPos) - token.fLength - 2);
		}
		if (!_TakeAdjacent(u':')) {
			Token colon;
			kind = _NextToken(colon, &error);
			if (error != VE_OK)
				break;
			if (kind != jsonAssigne) {
				error = _ThrowErrorInvalidToken(_GetStartTokenFirstChar(), kExpectColon);
				break;
			}
		}
		Token valueToken;
		kind = _NextValueToken(valueToken, &error);
		if (error != VE_OK)
			break;
		if (kind != jsonBeginObject && kind != jsonBeginArray && kind != jsonString) {
			error = _ThrowErrorInvalidToken(_TokenText(valueToken), kExpectValue);
			break;
		}
		// The member is read in its place on the stack, which the members
		// of a container value may move: it is found again by its place. A
		// value that fails is no property: an earlier value of the same name
		// stays.
		const size_t slot = fPendingMembers.size();
		fPendingMembers.emplace_back(VJSONPropertyMap::Entry::TakeCount{}, _CountedName(place),
									 VJSONValue::DrawnStamp{}, _NewStamp());
		if (kind == jsonString) {
			error = _StringToValue(valueToken, fPendingMembers[slot].GetValue(), kExpectValue, mayBeDate);
		} else {
			error = _NewContainer(kind, fPendingMembers[slot].GetValue());
			VJSONContainer* const made = VJSONContainer::FromValue(fPendingMembers[slot].GetValue());
			if (error == VE_OK)
				error = _ParseContents(made, place);
			// Only an object just closed with a binary object's text may be
			// replaced by the tree it carries.
			if (error == VE_OK && fClosedMayBeBinary) {
				error = _ExpandBinaryObject(fPendingMembers[slot].GetValue());
				if (error == VE_OK && VJSONContainer::FromValue(fPendingMembers[slot].GetValue()) != made) {
					fUnfilledMembers.push_back(slot);
					plain = false;
				}
			}
		}
		if (error != VE_OK) {
			fPendingMembers.DestroyFrom(slot);
			break;
		}
		++members;
		if (_TakeAdjacent(u','))
			continue;
		if (_TakeAdjacent(u'}'))
			break;
		Token next;
		kind = _NextToken(next, &error);
		if (error != VE_OK || kind == jsonEndObject)
			break;
		if (kind != jsonSeparator) {
			error = _ThrowErrorInvalidToken(_TokenText(next), kExpectAfterMember);
			break;
		}
	}
	_StoreMembers(ioObject, base, plain, error);
	fClosedMayBeBinary = binaryTextSeen;
	return error;
}

void VJSONImporter::_StoreMembers(VJSONObject* ioObject, size_t inBase, bool inPlain, VError& ioError)
{
	const size_t count = fPendingMembers.size() - inBase;
	VJSONPropertyMap::Entry* const members = fPendingMembers.data() + inBase;
	VJSONParseStore::StBlocksFrom blocks(*fStore);
	if (inPlain && ioObject->_AdoptParsed(members, count)) {
		fPendingMembers.ForgetFrom(inBase);
		return;
	}
	ioObject->_ReserveParsed(count);
	auto unfilled = std::lower_bound(fUnfilledMembers.begin(), fUnfilledMembers.end(), inBase);
	for (size_t i = inBase; i < fPendingMembers.size(); ++i) {
		VJSONPropertyMap::Entry& member = fPendingMembers[i];
		VJSONValue& value = member.GetValue();
		const bool container = value.IsObject() || value.IsArray();
		const bool filled = container && (unfilled == fUnfilledMembers.end() || *unfilled != i);
		if (unfilled != fUnfilledMembers.end() && *unfilled == i)
			++unfilled;
		if (!ioObject->_SetParsedProperty(member.GetName(), std::move(value), filled, member._GetNameRecord()) &&
			container && !filled &&
			ioError == VE_OK)
			ioError = _ThrowErrorMalformed();
	}
	fPendingMembers.DestroyFrom(inBase);
	fUnfilledMembers.erase(std::lower_bound(fUnfilledMembers.begin(), fUnfilledMembers.end(), inBase),
						   fUnfilledMembers.end());
}

void VJSONImporter::_StoreElements(VJSONArray* ioArray, size_t inBase, bool inPlain, VError& ioError)
{
	const size_t count = fPendingElements.size() - inBase;
	VJSONParseStore::StBlocksFrom blocks(*fStore);
	if (inPlain && ioArray->_AdoptParsed(fPendingElements.data() + inBase, count)) {
		fPendingElements.ForgetFrom(inBase);
		return;
	}
	ioArray->_ReserveParsed(count);
	auto unfilled = std::lower_bound(fUnfilledElements.begin(), fUnfilledElements.end(), inBase);
	for (size_t i = inBase; i < fPendingElements.size(); ++i) {
		VJSONValue& value = fPendingElements[i];
		const bool container = value.IsObject() || value.IsArray();
		const bool filled = container && (unfilled == fUnfilledElements.end() || *unfilled != i);
		if (unfilled != fUnfilledElements.end() && *unfilled == i)
			++unfilled;
		if (!ioArray->_PushParsed(std::move(value), filled) && container && !filled && ioError == VE_OK)
			ioError = _ThrowErrorMalformed();
	}
	fPendingElements.DestroyFrom(inBase);
	fUnfilledElements.erase(std::lower_bound(fUnfilledElements.begin(), fUnfilledElements.end(), inBase),
							fUnfilledElements.end());
}

VError VJSONImporter::_ParseArray(VJSONArray* ioArray, uint32 inHolder)
{
	const size_t base = fPendingElements.size();
	VError error = VE_OK;
	int32 counter = 0;
	int32 elements = 0;
	bool plain = true;
	for (;;) {
		StPathUpdater path(*this);
		if (fSymbols != nullptr) {
			fPath.AppendUniChar(u'[');
			fPath.AppendLong(counter);
			fPath.AppendUniChar(u']');
		}
		++counter;
		Token token;
		JsonToken kind = _NextValueToken(token, &error);
		if (error != VE_OK)
			break;
		if (fSymbols != nullptr && (kind == jsonBeginObject || kind == jsonBeginArray || kind == jsonString)) {
			VIndex offset = _Column(fPos);
			if (kind == jsonString) {
				offset -= token.fLength;
				if (fPos > 0 && _At(fPos - 1) == u'"')
					offset -= 2;
			} else {
				offset -= 1;
			}
			_RecordSymbol(offset);
		}
		if (kind == jsonEndArray) {
			if (elements > 0)
				error = _ThrowErrorExtraComma("]");
			break;
		}
		if (kind != jsonBeginArray && kind != jsonBeginObject && kind != jsonString) {
			error = _ThrowErrorInvalidToken(_TokenText(token), elements > 0 ? kExpectValue : kExpectElement);
			break;
		}
		// Read in its place on the stack, found again by its place; a value
		// that fails is no element.
		const size_t slot = fPendingElements.size();
		fPendingElements.emplace_back(VJSONValue::DrawnStamp{}, _NewStamp());
		if (kind == jsonString) {
			error = _StringToValue(token, fPendingElements[slot], kExpectElement);
		} else {
			error = _NewContainer(kind, fPendingElements[slot]);
			VJSONContainer* const made = VJSONContainer::FromValue(fPendingElements[slot]);
			if (error == VE_OK)
				error = _ParseContents(made, inHolder);
			// Only an object just closed with a binary object's text may be
			// replaced by the tree it carries.
			if (error == VE_OK && fClosedMayBeBinary) {
				error = _ExpandBinaryObject(fPendingElements[slot]);
				if (error == VE_OK && VJSONContainer::FromValue(fPendingElements[slot]) != made) {
					fUnfilledElements.push_back(slot);
					plain = false;
				}
			}
		}
		if (error != VE_OK) {
			fPendingElements.DestroyFrom(slot);
			break;
		}
		++elements;
		if (_TakeAdjacent(u','))
			continue;
		if (_TakeAdjacent(u']'))
			break;
		Token next;
		kind = _NextToken(next, &error);
		if (error != VE_OK || kind == jsonEndArray)
			break;
		if (kind != jsonSeparator) {
			error = _ThrowErrorInvalidToken(_GetStartTokenFirstChar(), kExpectAfterElement);
			break;
		}
	}
	_StoreElements(ioArray, base, plain, error);
	return error;
}

uint32 VJSONImporter::_InternName(const UniChar* inUnits, VIndex inLength, const uint8* inBytes, VIndex inByteLength,
								  uint64 inAfter, bool inNew)
{
	// The name met there last time is tried first, without hashing.
	const uint32* guess = _Guess(inAfter);
	uint32 place = guess != nullptr && !inNew ? *guess : 0;
	if (place == 0 || fNames[place - 1].fLength != inLength ||
		!SameUnits(fNames[place - 1].fUnits, inUnits, inLength)) {
		place = _InternNameHashed(inUnits, inLength, inNew);
		// Found again: keeping a name grows the guesses.
		if (uint32* slot = _Guess(inAfter); slot != nullptr && place != 0)
			*slot = place;
	}
	// A name first met with an escape is found by its bytes from the first
	// time it comes without one.
	if (place != 0 && inBytes != nullptr && fNames[place - 1].fBytes == nullptr) {
		fNames[place - 1].fBytes = inBytes;
		fNames[place - 1].fByteLength = inByteLength;
		--fNamesWithoutBytes;
		const unsigned bit = NameBytesBit(inBytes, inByteLength);
		fNameBytesBits[bit / 64] |= uint64(1) << (bit % 64);
	}
	return place;
}

uint32 VJSONImporter::_InternNameBytes(const uint8* inBytes, VIndex inLength, uint64 inAfter, bool& outNew)
{
	const auto same = [&](const KeptName& inName) {
		return inName.fByteLength == inLength && inName.fBytes != nullptr &&
			   SameBytes(inName.fBytes, inBytes, static_cast<size_t>(inLength));
	};
	uint32* const guess = _Guess(inAfter);
	if (guess != nullptr && *guess != 0 && same(fNames[*guess - 1]))
		return *guess;
	if (!fNameIndex.empty())
		return 0;
	// A name whose bit is clear was never kept with its bytes.
	const unsigned bit = NameBytesBit(inBytes, inLength);
	if ((fNameBytesBits[bit / 64] & (uint64(1) << (bit % 64))) == 0) {
		outNew = fNamesWithoutBytes == 0;
		return 0;
	}
	for (size_t place = 0; place < fNames.size(); ++place) {
		if (same(fNames[place])) {
			if (guess != nullptr)
				*guess = static_cast<uint32>(place + 1);
			return static_cast<uint32>(place + 1);
		}
	}
	outNew = fNamesWithoutBytes == 0;
	return 0;
}

uint32 VJSONImporter::_InternNameHashed(const UniChar* inUnits, VIndex inLength, bool inNew)
{
	// Long names and documents with very many names are not worth keeping.
	constexpr VIndex kLongestKept = 64;
	constexpr size_t kMostKept = 4096;
	if (inLength <= kLongestKept) {
		const size_t bytes = static_cast<size_t>(inLength) * sizeof(UniChar);
		// A small document's few names are compared one by one: hashing
		// each with the keyed hash and making an index would cost more.
		if (fNameIndex.empty()) {
			for (size_t place = 0; !inNew && place < fNames.size(); ++place) {
				const KeptName& name = fNames[place];
				if (name.fLength == inLength && SameUnits(name.fUnits, inUnits, inLength))
					return static_cast<uint32>(place + 1);
			}
			const uint32 place = _KeepName(inUnits, inLength);
			if (fNames.size() > kNamesScanned)
				_GrowNameIndex();
			return place;
		}
		const uint64 hash = KeyIndexHash(reinterpret_cast<const char*>(inUnits), bytes);
		const size_t mask = fNameIndex.size() - 1;
		size_t cell = static_cast<size_t>(hash) & mask;
		for (; fNameIndex[cell].fPlace != 0; cell = (cell + 1) & mask) {
			if (fNameIndex[cell].fHash != static_cast<uint32>(hash))
				continue;
			const KeptName& name = fNames[fNameIndex[cell].fPlace - 1];
			if (name.fLength == inLength && SameUnits(name.fUnits, inUnits, inLength))
				return fNameIndex[cell].fPlace;
		}
		if (fNames.size() < kMostKept) {
			const uint32 place = _KeepName(inUnits, inLength);
			fNameIndex[cell] = NameCell{place, static_cast<uint32>(hash)};
			if (2 * fNames.size() > fNameIndex.size())
				_GrowNameIndex();
			return place;
		}
	}
	fLongName.FromUniString(inUnits, inLength);
	return 0;
}

uint32 VJSONImporter::_KeepName(const UniChar* inUnits, VIndex inLength)
{
	NameCounts& counts = fNameCounts.emplace_back();
	const VString& binaryText = VJSONBinaryImporter::GetTextPropertyName();
	counts.fBinaryText =
		binaryText.GetLength() == inLength &&
		std::memcmp(binaryText.GetCPointer(), inUnits, static_cast<size_t>(inLength) * sizeof(UniChar)) == 0;
	counts.fShared = true;
	// In the reading's slab, the record holding the buffer's one count: the
	// objects' entries share the record, and through it the buffer. The
	// record is born with the counts the first entries take.
	VInlineString text;
	if (UniChar* buffer = fStore->NewStringBuffer(inUnits, inLength, 1); buffer != nullptr) {
		text.fLength = inLength;
		text.fString = buffer;
		text.fMaxLength = inLength;
	} else {
		text.InitWithUnits(inUnits, inLength);
	}
	fNameRecords.push_back(VJSONPropertyMap::Name::MakeCounted(text, counts.fLeft, fStore.get()));
	KeptName& name = fNames.emplace_back();
	name.fUnits = text.fString;
	name.fLength = text.fLength;
	fSuccessors.push_back(0);
	fOpeners.push_back(0);
	++fNamesWithoutBytes;
	return static_cast<uint32>(fNames.size());
}

VJSONPropertyMap::Name* VJSONImporter::_CountedNameAhead(uint32 inPlace)
{
	if (inPlace == 0 || !fNameCounts[inPlace - 1].fShared)
		return VJSONPropertyMap::Name::Make(fLongName);
	VJSONPropertyMap::Name* const record = fNameRecords[inPlace - 1];
	if (record == nullptr)
		return nullptr;
	// Counts taken many at a time on the name's record: an entry takes one
	// without an atomic operation. The reader's last one keeps the record.
	constexpr int32 kMostAhead = 1 << 16;
	NameCounts& counts = fNameCounts[inPlace - 1];
	if (counts.fLeft <= 1) {
		record->Retain(counts.fNext);
		counts.fLeft += counts.fNext;
		counts.fNext = std::min(2 * counts.fNext, kMostAhead);
	}
	--counts.fLeft;
	return record;
}

void VJSONImporter::_SettleNameCounts(bool inAll)
{
	const int32 kept = inAll ? 0 : 1;
	for (size_t place = 0; place < fNameCounts.size(); ++place) {
		NameCounts& counts = fNameCounts[place];
		if (counts.fLeft > kept && fNameRecords[place] != nullptr)
			fNameRecords[place]->Release(counts.fLeft - kept);
		counts.fLeft = kept;
	}
}

void VJSONImporter::_GrowNameIndex()
{
	// Made once past the names compared one by one, with the hashes of all
	// those kept; doubled afterwards, from the hashes the cells keep.
	if (fNameIndex.empty()) {
		fNameIndex.resize(64);
		for (size_t place = 0; place < fNames.size(); ++place) {
			const KeptName& name = fNames[place];
			const uint64 hash = KeyIndexHash(reinterpret_cast<const char*>(name.fUnits),
											 static_cast<size_t>(name.fLength) * sizeof(UniChar));
			size_t cell = static_cast<size_t>(hash) & (fNameIndex.size() - 1);
			while (fNameIndex[cell].fPlace != 0)
				cell = (cell + 1) & (fNameIndex.size() - 1);
			fNameIndex[cell] = NameCell{static_cast<uint32>(place + 1), static_cast<uint32>(hash)};
		}
		return;
	}
	std::vector<NameCell> index(fNameIndex.size() * 2);
	const size_t mask = index.size() - 1;
	for (const NameCell& from : fNameIndex) {
		if (from.fPlace == 0)
			continue;
		// The index never outgrows the hash's low 32 bits kept in the cell.
		size_t cell = static_cast<size_t>(from.fHash) & mask;
		while (index[cell].fPlace != 0)
			cell = (cell + 1) & mask;
		index[cell] = from;
	}
	fNameIndex.swap(index);
}

namespace {

// The blocks of the names of the last reading on this thread, emptied, for
// the next: small documents read one after the other would otherwise ask
// the heap for them each time. Only modest ones are kept.
constexpr size_t kMostNamesKeptForNext = 256;
thread_local bool tNamesForNextGone = false;

} // namespace

struct VJSONImporter::NameBlocks {
	std::vector<KeptName> fNames;
	std::vector<VJSONPropertyMap::Name*> fRecords;
	std::vector<NameCounts> fCounts;
	std::vector<NameCell> fIndex;
	std::vector<uint32> fSuccessors;
	std::vector<uint32> fOpeners;
	bool fInUse = false;

	~NameBlocks() { tNamesForNextGone = true; }
	void Swap(VJSONImporter& ioImporter)
	{
		fNames.swap(ioImporter.fNames);
		fRecords.swap(ioImporter.fNameRecords);
		fCounts.swap(ioImporter.fNameCounts);
		fIndex.swap(ioImporter.fNameIndex);
		fSuccessors.swap(ioImporter.fSuccessors);
		fOpeners.swap(ioImporter.fOpeners);
	}
};

VJSONImporter::NameBlocks* VJSONImporter::_ThreadNameBlocks()
{
	thread_local NameBlocks tBlocks;
	return tNamesForNextGone ? nullptr : &tBlocks;
}

void VJSONImporter::_TakeThreadNames()
{
	// A reading within a reading (on the same thread) uses blocks of its own.
	if (NameBlocks* blocks = _ThreadNameBlocks(); blocks != nullptr && !blocks->fInUse) {
		blocks->fInUse = true;
		fTookThreadNames = true;
		blocks->Swap(*this);
	}
	// Place 0: no kept name.
	fSuccessors.assign(1, 0);
	fOpeners.assign(1, 0);
}

void VJSONImporter::_GiveThreadNames()
{
	if (!fTookThreadNames)
		return;
	NameBlocks* blocks = _ThreadNameBlocks();
	if (blocks == nullptr)
		return;
	blocks->fInUse = false;
	if (fNames.capacity() > kMostNamesKeptForNext)
		return;
	// Emptied here, while the reading's slabs are still open.
	fNameRecords.clear();
	fNames.clear();
	fNameCounts.clear();
	fNameIndex.clear();
	fSuccessors.clear();
	fOpeners.clear();
	blocks->Swap(*this);
}

VJSONClass* VJSONImporter::_ObjectClass()
{
	// Resolved once per reading rather than once per object; the reader
	// holds the class meanwhile, as its objects do.
	if (!fObjectClassResolved) {
		fObjectClassResolved = true;
		fObjectClass = VJSONObject::_ProcessObjectClass();
		if (fObjectClass != nullptr)
			fObjectClass->UseClassObject();
	}
	return fObjectClass;
}

void VJSONImporter::_DrawStamps()
{
	fNextStamp = VJSONValue::_DrawStamps(kDrawnAtOnce);
	fStampsLeft = kDrawnAtOnce;
	// 0 is no stamp: skipped when the counter wraps.
	if (fNextStamp == 0) {
		++fNextStamp;
		--fStampsLeft;
	}
}

VStorageLocker* VJSONImporter::_SharedLocker()
{
	if (!fLocker)
		fLocker = VRefPtr<VStorageLocker>::Adopt(new VStorageLocker());
	return fLocker.Get();
}

// ---------------------------------------------------------------------------
// Symbols

VJSONImporter::StPathUpdater::StPathUpdater(VJSONImporter& inImporter)
: fImporter(inImporter), fLength(inImporter.fPath.GetLength())
{
}

VJSONImporter::StPathUpdater::~StPathUpdater()
{
	if (fImporter.fSymbols != nullptr && fImporter.fPath.GetLength() != fLength)
		fImporter.fPath.Truncate(fLength);
}

void VJSONImporter::_RecordSymbol(VIndex inOffset)
{
	VRefPtr<VJSONObject> entry = VRefPtr<VJSONObject>::Adopt(new VJSONObject());
	entry->SetProperty(sLine, VJSONValue(static_cast<double>(fLine)));
	entry->SetProperty(sOffset, VJSONValue(static_cast<double>(inOffset)));
	fSymbols->SetProperty(fPath, VJSONValue(entry.Get()));
	fSymbolChars += static_cast<uint64>(fPath.GetLength());
}

void VJSONImporter::SetPathLineForEncompasingObject()
{
	if (fSymbols == nullptr)
		return;
	VStr<4> saved(fPath);
	fPath.FromCString("}");
	_RecordSymbol(_Column(fPos) - 1);
	fPath.FromString(saved);
}

// ---------------------------------------------------------------------------
// Errors

VString VJSONImporter::_TokenToString(JsonToken inKind)
{
	static const char* const kTexts[] = {"", "{", "}", "[", "]", ",", ":", "\"", "!"};
	if (inKind < 0 || inKind > jsonUnknown)
		return VString();
	return VString(kTexts[inKind]);
}

VString VJSONImporter::_TokenText(const Token& inToken)
{
	if (inToken.fKind == jsonString)
		return VString(inToken.fUnits, inToken.fLength);
	return _TokenToString(inToken.fKind);
}

VString VJSONImporter::_GetStartTokenFirstChar() const
{
	VIndex pos = fTokenStart;
	while (pos < fLength && _At(pos) < 33)
		++pos;
	if (pos >= fLength)
		return VString();
	if (fBytes != nullptr)
		return VString(ImporterDecodeUTF8(fBytes, pos, fLength).fUnits[0]);
	return VString(fText[pos]);
}

VError VJSONImporter::_ThrowErrorMalformed()
{
	// The place of the first non-blank character from the token start,
	// lines counted as the tokenizer counts them (LF, or CR alone), and the
	// position from the start of that line.
	VIndex target = fTokenStart;
	while (target < fLength && _At(target) < 33)
		++target;
	int32 line = 1;
	VIndex lineStart = 0;
	for (VIndex i = 0; i < target && i < fLength; ++i) {
		unsigned c = _At(i);
		if (c == 10 || (c == 13 && (i + 1 >= fLength || _At(i + 1) != 10))) {
			++line;
			lineStart = i + 1;
		}
	}
	StThrowError<> error(VE_JSON_MALFORMED);
	VString source;
	if (!fSourceName.IsEmpty()) {
		source.FromString(fSourceName);
		source.AppendCString(", ");
	}
	error->SetString(VString("source"), source);
	error->SetLong(VString("line"), line);
	error->SetLong(VString("position"), static_cast<int32>(_Units(lineStart, target) + 1));
	return VE_JSON_MALFORMED;
}

VError VJSONImporter::_ThrowErrorInvalidToken(const VString& inFound, const char* inExpected)
{
	if ((fOptions & kOption_QuietInvalidTokens) != 0)
		return VE_JSON_MALFORMED;
	{
		StThrowError<> error(inFound.IsEmpty() ? VE_JSON_UNEXPECTED_END : VE_JSON_INVALID_TOKEN);
		error->SetString(VString("found"), inFound);
		error->SetString(VString("expected"), VString(inExpected));
	}
	return _ThrowErrorMalformed();
}

VError VJSONImporter::_ThrowErrorUnterminated()
{
	{
		StThrowError<> error(VE_JSON_UNTERMINATED);
		error->SetString(VString("token"), VString("\""));
	}
	return _ThrowErrorMalformed();
}

VError VJSONImporter::_ThrowErrorExtraComma(const char* inToken)
{
	{
		StThrowError<> error(VE_JSON_EXTRA_COMMA);
		error->SetString(VString("token"), VString(inToken));
	}
	return _ThrowErrorMalformed();
}

} // namespace qirn
