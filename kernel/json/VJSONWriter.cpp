#include "json/VJSONWriter.h"

#include "core/VReal.h"
#include "core/VTime.h"
#include "json/IJSONObject.h"
#include "json/VJSONArray.h"
#include "json/VJSONClass.h"
#include "json/VJSONErrors.h"
#include "json/VJSONNesting.h"
#include "json/VJSONObject.h"
#include "json/VJSONPropertyIterator.h"
#include "json/VStorageLocker.h"
#include "runtime/VError.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qirn {

VJSONWriter::VJSONWriter(VDBLanguageContext* inContext, uint32 inOptions)
: fContext(inContext), fOptions(inOptions), fIndentUnit("\t"), fMaxLength(VString::kMaxLength)
{
	if ((fOptions & kOption_Pretty) != 0)
		fIndent.FromCString("\n");
}

VJSONWriter::VJSONWriter(uint32 inOptions) : VJSONWriter(nullptr, inOptions)
{
}

VJSONWriter::~VJSONWriter() = default;

void VJSONWriter::IncrementLevel()
{
	++fLevel;
	if ((fOptions & kOption_Pretty) != 0)
		fIndent.AppendString(fIndentUnit);
}

void VJSONWriter::DecrementLevel()
{
	--fLevel;
	if ((fOptions & kOption_Pretty) != 0 && fIndent.GetLength() > 1)
		fIndent.Truncate(fIndent.GetLength() - fIndentUnit.GetLength());
}

void VJSONWriter::InsertIndentString(VString& ioText) const
{
	if ((fOptions & kOption_Pretty) != 0)
		ioText.Insert(fIndent, 1);
}

void VJSONWriter::AppendIndentString(VString& ioText) const
{
	if ((fOptions & kOption_Pretty) != 0)
		ioText.AppendString(fIndent);
}

// ---------------------------------------------------------------------------
// The text being made

namespace {

// UTF-16 units appended to the caller's string.
class JSONUnitsOut {
public:
	using Mark = VIndex;

	explicit JSONUnitsOut(VString& ioText) : fText(ioText) {}

	VIndex Units() const { return fText.GetLength(); }
	size_t Size() const { return static_cast<size_t>(fText.GetLength()); }
	void Expect(size_t /*inUnits*/) {}
	Mark GetMark() const { return fText.GetLength(); }
	void TruncateTo(Mark inMark) { fText.Truncate(inMark); }
	void AppendUnits(const UniChar* inUnits, VIndex inCount) { fText.AppendUniChars(inUnits, inCount); }
	void AppendASCII(const char* inText, VIndex inLength)
	{
		UniChar units[32];
		for (VIndex done = 0; done < inLength;) {
			const VIndex chunk = std::min<VIndex>(inLength - done, 32);
			for (VIndex i = 0; i < chunk; ++i)
				units[i] = static_cast<UniChar>(inText[done + i]);
			fText.AppendUniChars(units, chunk);
			done += chunk;
		}
	}
	void AppendChar(char inChar)
	{
		const UniChar unit = static_cast<UniChar>(inChar);
		fText.AppendUniChars(&unit, 1);
	}
	void AppendNumber(double inNumber)
	{
		char number[VReal::kJSONCharsSize];
		AppendASCII(number, static_cast<VIndex>(VReal::RealToJSONChars(inNumber, number)));
	}
	VError AppendJSONString(const VString& inText, uint32 inOptions) { return inText.AppendJSONString(fText, inOptions); }
	VError AppendJSONString(const VInlineString& inText, uint32 inOptions)
	{
		return VString(inText, true).AppendJSONString(fText, inOptions);
	}
	// A member's name and what follows it (": " or ":").
	template <class Text>
	VError AppendJSONName(const Text& inText, uint32 inOptions, const char* inAfter, VIndex inAfterLength)
	{
		VError error = AppendJSONString(inText, inOptions);
		if (error == VE_OK)
			AppendASCII(inAfter, inAfterLength);
		return error;
	}
	void ForgetNames() {}

private:
	VString& fText;
};

// UTF-8 bytes appended to the caller's string, encoded as the whole UTF-16
// text would be: a pair split between two appends is one character, a lone
// half of a pair three bytes of its own, and a first half left at the very
// end nothing. The units are counted too: limits and cuts count them. The
// bytes are made in a small buffer of the writer's frame and appended to the
// string a piece at a time: growing a string by resizing it would fill
// every new byte with zeros first, a pass over the whole text for nothing.
class JSONBytesOut {
public:
	struct Mark {
		size_t fBytes;
		VIndex fUnits;
		UniChar fHigh;
	};

	explicit JSONBytesOut(std::string& ioBytes) : fBytes(ioBytes) {}

	VIndex Units() const { return fUnits; }
	size_t Size() const { return fBytes.size() + fStaged; }
	// Room for about inBytes in all, made at once rather than by doublings
	// that each copy what is written. Only a guess from the first elements:
	// one the memory cannot hold is dropped, the text grows as it goes.
	void Expect(size_t inBytes)
	{
		if (inBytes <= fBytes.capacity())
			return;
		try {
			fBytes.reserve(inBytes);
		} catch (const std::exception&) {
		}
	}
	Mark GetMark() const { return {Size(), fUnits, fHigh}; }
	void TruncateTo(const Mark& inMark)
	{
		if (inMark.fBytes >= fBytes.size()) {
			fStaged = inMark.fBytes - fBytes.size();
		} else {
			fBytes.resize(inMark.fBytes);
			fStaged = 0;
		}
		fUnits = inMark.fUnits;
		fHigh = inMark.fHigh;
	}
	void AppendUnits(const UniChar* inUnits, VIndex inCount)
	{
		fUnits += inCount;
		for (VIndex done = 0; done < inCount;) {
			const VIndex chunk = std::min<VIndex>(inCount - done, kUnitsPerPiece);
			char* out = _Room(4 * static_cast<size_t>(chunk) + 4);
			UniChar high = fHigh;
			for (VIndex i = done; i < done + chunk; ++i)
				out = _Put(out, inUnits[i], high);
			fHigh = high;
			_Wrote(out);
			done += chunk;
		}
	}
	void AppendASCII(const char* inText, VIndex inLength)
	{
		fUnits += inLength;
		for (VIndex done = 0; done < inLength;) {
			const VIndex chunk = std::min<VIndex>(inLength - done, kUnitsPerPiece);
			char* out = _FlushHigh(_Room(static_cast<size_t>(chunk) + 4));
			std::memcpy(out, inText + done, static_cast<size_t>(chunk));
			_Wrote(out + chunk);
			done += chunk;
		}
	}
	void AppendChar(char inChar)
	{
		char* out = _FlushHigh(_Room(8));
		*out++ = inChar;
		_Wrote(out);
		++fUnits;
	}
	// Formatted where it goes.
	void AppendNumber(double inNumber)
	{
		char* out = _FlushHigh(_Room(VReal::kJSONCharsSize + 4));
		const size_t length = VReal::RealToJSONChars(inNumber, out);
		_Wrote(out + length);
		fUnits += static_cast<VIndex>(length);
	}
	VError AppendJSONString(const VString& inText, uint32 inOptions)
	{
		return _AppendJSONUnits(inText.GetCPointer(), inText.GetLength(), inOptions);
	}
	// A string value's units read where they are, without a string around them.
	VError AppendJSONString(const VInlineString& inText, uint32 inOptions)
	{
		return _AppendJSONUnits(inText.fString, inText.fLength, inOptions);
	}
	// A member's name and what follows it (": " or ":"). A name as a
	// string is written as one (see fNames).
	VError AppendJSONName(const VString& inText, uint32 inOptions, const char* inAfter, VIndex inAfterLength)
	{
		VError error = AppendJSONString(inText, inOptions);
		if (error == VE_OK)
			AppendASCII(inAfter, inAfterLength);
		return error;
	}
	// An object's own name, read in place: the text of the last names met,
	// with what follows them, is kept by the address of their units (see
	// fNames).
	VError AppendJSONName(const VInlineString& inText, uint32 inOptions, const char* inAfter, VIndex inAfterLength)
	{
		const UniChar* const units = inText.fString;
		const VIndex length = inText.fLength;
		if (fHigh != 0 || length > kNameUnits || units == nullptr) {
			VError error = _AppendJSONUnits(units, length, inOptions);
			if (error == VE_OK)
				AppendASCII(inAfter, inAfterLength);
			return error;
		}
		Name& name = fNames[(reinterpret_cast<uintptr_t>(units) * 0x9E3779B97F4A7C15ull) >> (64 - kNameBits)];
		if (name.fUnits == units && name.fLength == length) {
			if (_Refuses(length, inOptions))
				return _TooLong();
			char* out = _Room(sizeof(name.fBytes));
			std::memcpy(out, name.fBytes, sizeof(name.fBytes));
			_Wrote(out + name.fSize);
			fUnits += name.fUnitCount;
			return VE_OK;
		}
		// Written in one piece, without a flush, and kept when it fits.
		const size_t flushed = fBytes.size();
		const size_t start = static_cast<size_t>(_Room(6 * static_cast<size_t>(length) + 16) - fStage);
		const VIndex unitsBefore = fUnits;
		VError error = _AppendJSONUnits(units, length, inOptions);
		if (error != VE_OK)
			return error;
		AppendASCII(inAfter, inAfterLength);
		const size_t size = fStaged - start;
		if (fHigh == 0 && fBytes.size() == flushed && size <= sizeof(name.fBytes)) {
			name.fUnits = units;
			name.fLength = length;
			name.fSize = static_cast<uint8>(size);
			name.fUnitCount = fUnits - unitsBefore;
			std::memcpy(name.fBytes, fStage + start, size);
		}
		return VE_OK;
	}
	// Code is about to run or has run: a buffer of a name met may have gone
	// and its address come back for another text.
	void ForgetNames()
	{
		for (Name& name : fNames)
			name.fUnits = nullptr;
	}
	// Everything in the string; a first half of a pair left at the end is
	// dropped, as the encoding of the whole text drops it.
	void Finish()
	{
		fHigh = 0;
		_Flush();
	}

private:
	// Small: it is on the stack of the call, which the nesting shares.
	static constexpr size_t kPiece = 4096;
	// Names are kept up to this many units, their text and what follows
	// it up to 47 bytes.
	static constexpr VIndex kNameUnits = 40;
	static constexpr int kNameBits = 5;
	// Units of one append written to a piece at most: six bytes a unit is
	// the most any takes (an escape), with room for the quotes and a half
	// pair written alone before them.
	static constexpr VIndex kUnitsPerPiece = (kPiece - 16) / 6;

	// Whether a text of inLength units could pass the longest string.
	bool _Refuses(VIndex inLength, uint32 inOptions) const
	{
		if ((inOptions & VString::kJSON_Raw) != 0)
			return static_cast<int64>(inLength) + ((inOptions & VString::kJSON_WithQuotes) != 0 ? 2 : 0) >
				   VString::kMaxLength - fUnits;
		return 6 * static_cast<int64>(inLength) + 4 >= VString::kMaxLength - fUnits;
	}
	// As VString::AppendJSONString writes it, straight into bytes.
	VError _AppendJSONUnits(const UniChar* inUnits, VIndex inLength, uint32 inOptions)
	{
		if (_Refuses(inLength, inOptions))
			return _TooLong();
		const bool quotes = (inOptions & VString::kJSON_WithQuotes) != 0;
		if ((inOptions & VString::kJSON_Raw) != 0) {
			if (quotes)
				AppendASCII("\"", 1);
			AppendUnits(inUnits, inLength);
			if (quotes)
				AppendASCII("\"", 1);
			return VE_OK;
		}
		const bool escapeAmp = (inOptions & VString::kJSON_EscapeAmpAndApos) != 0;
		if (inLength <= kUnitsPerPiece) {
			// Nearly every string: written in one piece.
			char* out = _Room(6 * static_cast<size_t>(inLength) + 8);
			if (quotes) {
				out = _FlushHigh(out);
				*out++ = '"';
			}
			out = _EscapeUnits(inUnits, inLength, escapeAmp, out);
			if (quotes) {
				out = _FlushHigh(out);
				*out++ = '"';
			}
			_Wrote(out);
			fUnits += inLength + (quotes ? 2 : 0);
			return VE_OK;
		}
		if (quotes) {
			char* out = _FlushHigh(_Room(8));
			*out++ = '"';
			_Wrote(out);
			++fUnits;
		}
		for (VIndex done = 0; done < inLength;) {
			const VIndex chunk = std::min<VIndex>(inLength - done, kUnitsPerPiece);
			_Wrote(_EscapeUnits(inUnits + done, chunk, escapeAmp, _Room(6 * static_cast<size_t>(chunk) + 8)));
			done += chunk;
		}
		fUnits += inLength;
		if (quotes) {
			char* out = _FlushHigh(_Room(8));
			*out++ = '"';
			_Wrote(out);
			++fUnits;
		}
		return VE_OK;
	}
	// Whether four units, the first in the low bits, are all printable ASCII
	// that needs no escape: tested together, a word at a time.
	static bool _IsPlainWord(uint64 inWord, bool inEscapeAmp)
	{
		constexpr uint64 kOnes = 0x0001000100010001ull;
		constexpr uint64 kTops = 0x8000800080008000ull;
		// With every unit below 0x80, the top bit of a lane is set here when
		// the unit equals inUnit (and perhaps in lanes above it, which only
		// repeats the answer).
		const auto equalLanes = [inWord](uint64 inUnit) {
			const uint64 x = inWord ^ (inUnit * kOnes);
			return (x - kOnes) & ~x;
		};
		// A unit below 32 borrows into its top bit.
		uint64 special = (inWord - 0x20 * kOnes) | equalLanes(u'"') | equalLanes(u'\\') | equalLanes(0x7F);
		if (inEscapeAmp)
			special |= equalLanes(u'&') | equalLanes(u'\'');
		return ((special & kTops) | (inWord & (0xFF80 * kOnes))) == 0;
	}
	// How each ASCII unit is written: as it is (0), by a backslash and a
	// letter, or as "\u00XX" ('u'); '&' and '\'' by the option (kAmp).
	static constexpr char kAmp = 1;
	static constexpr std::array<char, 128> kEscapes = [] {
		std::array<char, 128> escapes{};
		for (int c = 0; c < 32; ++c)
			escapes[c] = 'u';
		escapes[8] = 'b';
		escapes[9] = 't';
		escapes[10] = 'n';
		escapes[12] = 'f';
		escapes[13] = 'r';
		escapes['"'] = '"';
		escapes['\\'] = '\\';
		escapes[127] = 'u';
		escapes['&'] = kAmp;
		escapes['\''] = kAmp;
		return escapes;
	}();

#if defined(__SSE2__)
	// Two bits for each of eight units that needs care.
	static uint32 _SpecialLanes(__m128i inEight, bool inEscapeAmp)
	{
		// Compared as signed: a unit from 0x8000 up is below 0x20 too.
		__m128i special = _mm_or_si128(_mm_cmplt_epi16(inEight, _mm_set1_epi16(0x20)),
									   _mm_cmpgt_epi16(inEight, _mm_set1_epi16(0x7E)));
		special = _mm_or_si128(special, _mm_cmpeq_epi16(inEight, _mm_set1_epi16('"')));
		special = _mm_or_si128(special, _mm_cmpeq_epi16(inEight, _mm_set1_epi16('\\')));
		if (inEscapeAmp) {
			special = _mm_or_si128(special, _mm_cmpeq_epi16(inEight, _mm_set1_epi16('&')));
			special = _mm_or_si128(special, _mm_cmpeq_epi16(inEight, _mm_set1_epi16('\'')));
		}
		return static_cast<uint32>(_mm_movemask_epi8(special));
	}
	// How many of the 16 (or 8) units at inUnits lead as plain printable
	// ASCII, all of them packed as bytes into ioOut meanwhile: whatever lies
	// past the plain ones is written over afterwards.
	static int _PackPlain16(const UniChar* inUnits, bool inEscapeAmp, char* ioOut)
	{
		const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inUnits));
		const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inUnits + 8));
		_mm_storeu_si128(reinterpret_cast<__m128i*>(ioOut), _mm_packus_epi16(low, high));
		const uint32 special = _SpecialLanes(low, inEscapeAmp) | (_SpecialLanes(high, inEscapeAmp) << 16);
		return special == 0 ? 16 : std::countr_zero(special) / 2;
	}
	static int _PackPlain8(const UniChar* inUnits, bool inEscapeAmp, char* ioOut)
	{
		const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inUnits));
		_mm_storel_epi64(reinterpret_cast<__m128i*>(ioOut), _mm_packus_epi16(units, units));
		const uint32 special = _SpecialLanes(units, inEscapeAmp);
		return special == 0 ? 8 : std::countr_zero(special) / 2;
	}
#endif
	// The pending half of a pair and the count of units are kept in locals
	// meanwhile: every byte stored could otherwise be one of them.
	char* _EscapeUnits(const UniChar* inUnits, VIndex inCount, bool inEscapeAmp, char* ioOut)
	{
		UniChar high = fHigh;
		VIndex extra = 0;
		VIndex i = 0;
		while (i < inCount) {
			// Plain text goes sixteen or eight units at a time where the
			// processor has the instructions (the plain head of a mixed run
			// too), else and at the end four at a time, tested in a word.
			bool tested = false;
#if defined(__SSE2__)
			// Not after a first half of a pair: a second half may follow it.
			if (high == 0 && inCount - i >= 8) {
				// The output has room for six bytes a unit left, which
				// sixteen (or eight) more cover.
				const int step = inCount - i >= 16 ? 16 : 8;
				const int plain = step == 16 ? _PackPlain16(inUnits + i, inEscapeAmp, ioOut)
											 : _PackPlain8(inUnits + i, inEscapeAmp, ioOut);
				ioOut += plain;
				i += plain;
				if (plain == step)
					continue;
				tested = true;
			}
#endif
			if (!tested && inCount - i >= 4) {
				const UniChar* u = inUnits + i;
				const uint64 word = uint64(u[0]) | (uint64(u[1]) << 16) | (uint64(u[2]) << 32) | (uint64(u[3]) << 48);
				if (_IsPlainWord(word, inEscapeAmp)) {
					ioOut = _FlushHigh(ioOut, high);
					ioOut[0] = static_cast<char>(u[0]);
					ioOut[1] = static_cast<char>(u[1]);
					ioOut[2] = static_cast<char>(u[2]);
					ioOut[3] = static_cast<char>(u[3]);
					ioOut += 4;
					i += 4;
					continue;
				}
			}
			const UniChar c = inUnits[i++];
			if (c >= 0x80) {
				ioOut = _Put(ioOut, c, high);
				continue;
			}
			ioOut = _FlushHigh(ioOut, high);
			char escape = kEscapes[c];
			if (escape == kAmp)
				escape = inEscapeAmp ? 'u' : 0;
			if (escape == 0) {
				*ioOut++ = static_cast<char>(c);
				continue;
			}
			*ioOut++ = '\\';
			if (escape != 'u') {
				*ioOut++ = escape;
				// The escape stands for one unit and is two.
				++extra;
			} else {
				static constexpr char kHex[] = "0123456789ABCDEF";
				*ioOut++ = 'u';
				*ioOut++ = '0';
				*ioOut++ = '0';
				*ioOut++ = kHex[(c >> 4) & 15];
				*ioOut++ = kHex[c & 15];
				extra += 5;
			}
		}
		fHigh = high;
		fUnits += extra;
		return ioOut;
	}
	// The cursor, with room for inBytes more (never more than a piece).
	char* _Room(size_t inBytes)
	{
		if (kPiece - fStaged < inBytes)
			_Flush();
		return fStage + fStaged;
	}
	void _Wrote(char* inEnd) { fStaged = static_cast<size_t>(inEnd - fStage); }
	void _Flush()
	{
		fBytes.append(fStage, fStaged);
		fStaged = 0;
	}
	static char* _PutCodePoint(char* ioOut, uint32 inChar)
	{
		if (inChar < 0x80) {
			*ioOut++ = static_cast<char>(inChar);
		} else if (inChar < 0x800) {
			*ioOut++ = static_cast<char>(0xC0 | (inChar >> 6));
			*ioOut++ = static_cast<char>(0x80 | (inChar & 0x3F));
		} else if (inChar < 0x10000) {
			*ioOut++ = static_cast<char>(0xE0 | (inChar >> 12));
			*ioOut++ = static_cast<char>(0x80 | ((inChar >> 6) & 0x3F));
			*ioOut++ = static_cast<char>(0x80 | (inChar & 0x3F));
		} else {
			*ioOut++ = static_cast<char>(0xF0 | (inChar >> 18));
			*ioOut++ = static_cast<char>(0x80 | ((inChar >> 12) & 0x3F));
			*ioOut++ = static_cast<char>(0x80 | ((inChar >> 6) & 0x3F));
			*ioOut++ = static_cast<char>(0x80 | (inChar & 0x3F));
		}
		return ioOut;
	}
	// A first half of a pair waits in ioHigh for the unit after it; written
	// alone when that is no second half.
	static char* _FlushHigh(char* ioOut, UniChar& ioHigh)
	{
		if (ioHigh == 0)
			return ioOut;
		ioOut = _PutCodePoint(ioOut, ioHigh);
		ioHigh = 0;
		return ioOut;
	}
	static char* _Put(char* ioOut, UniChar inUnit, UniChar& ioHigh)
	{
		if (ioHigh != 0) {
			if (inUnit >= 0xDC00 && inUnit <= 0xDFFF) {
				ioOut = _PutCodePoint(ioOut, (static_cast<uint32>(ioHigh) << 10) + inUnit - 0x35FDC00);
				ioHigh = 0;
				return ioOut;
			}
			ioOut = _FlushHigh(ioOut, ioHigh);
		}
		if (inUnit >= 0xD800 && inUnit <= 0xDBFF) {
			ioHigh = inUnit;
			return ioOut;
		}
		return _PutCodePoint(ioOut, inUnit);
	}
	char* _FlushHigh(char* ioOut) { return _FlushHigh(ioOut, fHigh); }
	char* _Put(char* ioOut, UniChar inUnit) { return _Put(ioOut, inUnit, fHigh); }
	VError _TooLong()
	{
		_ThrowError(VE_STRING_ALLOC_FAILED);
		return VE_STRING_ALLOC_FAILED;
	}

	std::string& fBytes;
	size_t fStaged = 0;
	VIndex fUnits = 0;
	UniChar fHigh = 0;
	char fStage[kPiece];
	// The names of a reading's objects share one buffer per name, so that a
	// document's names are few addresses met again and again: their text is
	// copied rather than escaped anew. An address stands for its text only
	// while no code runs, which the writer tells (ForgetNames).
	struct Name {
		const UniChar* fUnits = nullptr;
		VIndex fLength = 0;
		VIndex fUnitCount = 0;
		uint8 fSize = 0;
		char fBytes[47];
	};
	std::array<Name, size_t{1} << kNameBits> fNames;
};

// Reading a tree is a chase of pointers: each container's members, each
// array's elements and each string's units are a piece of their own. The
// walks ask for the next pieces while they write the current ones: an
// object, on entry, for what its members lead to (string units, container
// fields) and, a member ahead, for the next container's members; an array
// for an element's members a value ahead and its fields two ahead. Only
// hints: asking never faults.
void PrefetchRange(const void* inStart, size_t inBytes)
{
	// The first lines are what a container's writing reads first; the
	// hardware follows a run from there.
	constexpr size_t kLine = 64;
	constexpr size_t kMostBytes = 8 * kLine;
	const char* const start = static_cast<const char*>(inStart);
	for (size_t offset = 0; offset < std::min(inBytes, kMostBytes); offset += kLine)
		__builtin_prefetch(start + offset);
}

// What the value's writing reads first through it: a string's units, a
// container's members. A container shared between tasks is left alone: its
// members are read under its lock only.
void PrefetchContent(const VJSONValue& inValue)
{
	switch (inValue.GetType()) {
		case JSON_string:
			__builtin_prefetch(inValue.GetInlineString()->fString);
			break;
		case JSON_object: {
			const VJSONObject* const object = inValue.GetObject();
			if (object->_GetStorageLocker() != nullptr)
				break;
			const VJSONPropertyMap& map = object->_GetProperties();
			if (map.SlotCount() != 0)
				PrefetchRange(&map.SlotAt(0), map.SlotCount() * sizeof(VJSONPropertyMap::value_type));
			break;
		}
		case JSON_array: {
			const VJSONArray* const array = inValue.GetArray();
			if (array->_GetStorageLocker() != nullptr)
				break;
			const VJSONArray::Values& values = array->_GetValues();
			PrefetchRange(values.data(), values.size() * sizeof(VJSONValue));
			break;
		}
		default:
			break;
	}
}

// What the value's writing reads first directly: a string's units, a
// container's fields, which lead to its members.
void PrefetchLead(const VJSONValue& inValue)
{
	switch (inValue.GetType()) {
		case JSON_string:
			__builtin_prefetch(inValue.GetInlineString()->fString);
			break;
		case JSON_object:
			__builtin_prefetch(&inValue.GetObject()->_GetProperties());
			break;
		case JSON_array:
			__builtin_prefetch(&inValue.GetArray()->_GetValues());
			break;
		default:
			break;
	}
}

bool IsContainer(const VJSONValue& inValue)
{
	return inValue.GetType() == JSON_object || inValue.GetType() == JSON_array;
}

} // namespace

// ---------------------------------------------------------------------------

template <class Out>
VError VJSONWriter::_Stringify(const VJSONValue* inValue, const VJSONObject* inObject, const VJSONArray* inArray,
							   Out& ioOut)
{
	fStackFloor = JSONStackFloor();
	if (fStack.capacity() == 0) {
		fStack.reserve(16);
		fWalks.reserve(16);
	}
	if (inValue != nullptr)
		return _WriteValue(*inValue, ioOut);
	if (inArray != nullptr)
		return _WriteArray(inArray, ioOut);
	return _WriteObject(inObject, ioOut);
}

VError VJSONWriter::StringifyValue(const VJSONValue& inValue, VString& outText)
{
	if (inValue.GetType() == JSON_lastType)
		return VE_OK;
	VString text;
	JSONUnitsOut out(text);
	VError error = _Stringify(&inValue, nullptr, nullptr, out);
	if (error == VE_OK)
		outText = std::move(text);
	return error;
}

VError VJSONWriter::StringifyObject(const VJSONObject* inObject, VString& outText)
{
	VString text;
	JSONUnitsOut out(text);
	VError error = _Stringify(nullptr, inObject, nullptr, out);
	if (error == VE_OK)
		outText = std::move(text);
	return error;
}

VError VJSONWriter::StringifyArray(const VJSONArray* inArray, VString& outText)
{
	VString text;
	JSONUnitsOut out(text);
	VError error = inArray == nullptr ? _Stringify(nullptr, nullptr, nullptr, out)
									  : _Stringify(nullptr, nullptr, inArray, out);
	if (error == VE_OK)
		outText = std::move(text);
	return error;
}

VError VJSONWriter::StringifyValueToUTF8(const VJSONValue& inValue, std::string& outBytes)
{
	if (inValue.GetType() == JSON_lastType)
		return VE_OK;
	const size_t before = outBytes.size();
	JSONBytesOut out(outBytes);
	VError error = _Stringify(&inValue, nullptr, nullptr, out);
	out.Finish();
	if (error != VE_OK)
		outBytes.resize(before);
	return error;
}

// ---------------------------------------------------------------------------

namespace {

// Out of the way of the writing, which calls for a fit at every part.
[[gnu::cold]] [[gnu::noinline]] bool RefuseTooLong()
{
	_ThrowError(VE_STRING_ALLOC_FAILED);
	return false;
}

} // namespace

template <class Out>
[[gnu::always_inline]] inline bool VJSONWriter::_Fits(const Out& inOut, VIndex inCount) const
{
	if (inCount <= fMaxLength - inOut.Units()) [[likely]]
		return true;
	return RefuseTooLong();
}

template <class Out>
bool VJSONWriter::_AppendUnits(Out& ioOut, const UniChar* inUnits, VIndex inCount) const
{
	if (!_Fits(ioOut, inCount))
		return false;
	ioOut.AppendUnits(inUnits, inCount);
	return true;
}

template <class Out>
bool VJSONWriter::_AppendASCII(Out& ioOut, const char* inText, VIndex inLength) const
{
	if (!_Fits(ioOut, inLength))
		return false;
	ioOut.AppendASCII(inText, inLength);
	return true;
}

template <class Out>
[[gnu::always_inline]] inline bool VJSONWriter::_AppendChar(Out& ioOut, char inChar) const
{
	if (!_Fits(ioOut, 1))
		return false;
	ioOut.AppendChar(inChar);
	return true;
}

template <class Out>
bool VJSONWriter::_AppendASCII(Out& ioOut, const char* inText) const
{
	return _AppendASCII(ioOut, inText, static_cast<VIndex>(std::strlen(inText)));
}

template <class Out, class Text>
VError VJSONWriter::_AppendJSONText(const Text& inText, Out& ioOut, bool inIsName) const
{
	const auto before = ioOut.GetMark();
	const bool pretty = (fOptions & kOption_Pretty) != 0;
	VError error = inIsName ? ioOut.AppendJSONName(inText, fOptions, pretty ? ": " : ":", pretty ? 2 : 1)
							: ioOut.AppendJSONString(inText, fOptions);
	if (error == VE_OK && ioOut.Units() > fMaxLength) {
		ioOut.TruncateTo(before);
		_ThrowError(VE_STRING_ALLOC_FAILED);
		error = VE_STRING_ALLOC_FAILED;
	}
	return error;
}

bool VJSONWriter::_OnStack(const void* inContainer) const
{
	return std::find(fStack.begin(), fStack.end(), inContainer) != fStack.end();
}

[[gnu::always_inline]] inline size_t VJSONWriter::_EnterWalk(const VJSONPropertyMap* inMap,
															  const VJSONArray::Values* inValues)
{
	if (fDepth == fWalks.size())
		fWalks.emplace_back();
	Walk& walk = fWalks[fDepth];
	walk.fMap = inMap;
	walk.fValues = inValues;
	walk.fNext = 0;
	walk.fHeld = false;
	return fDepth++;
}

[[gnu::always_inline]] inline void VJSONWriter::_LeaveWalk()
{
	Walk& walk = fWalks[--fDepth];
	if (walk.fHeld) {
		walk.fMembers.clear();
		walk.fElement = VJSONValue();
		walk.fHeld = false;
	}
}

void VJSONWriter::_HoldWalks()
{
	for (size_t i = 0; i < fDepth; ++i) {
		Walk& walk = fWalks[i];
		if (walk.fMap != nullptr) {
			// An object's walk is held once: from then on it reads its copy.
			if (walk.fHeld)
				continue;
			for (size_t slot = walk.fNext; slot < walk.fMap->SlotCount(); ++slot) {
				if (walk.fMap->IsLiveSlot(slot)) {
					const VJSONPropertyMap::value_type& entry = walk.fMap->SlotAt(slot);
					walk.fMembers.emplace_back(entry.GetName(), entry.GetValue());
				}
			}
			walk.fNext = 0;
			walk.fHeld = true;
		} else if (walk.fNext < walk.fValues->size()) {
			// An array is read as it is now; only the element being written
			// must outlive what the code does.
			walk.fElement = (*walk.fValues)[walk.fNext];
			walk.fHeld = true;
		}
	}
}

bool VJSONWriter::_CountPart(VIndex inLength)
{
	if ((fOptions & kOption_Truncate) == 0)
		return false;
	if (fCount > kTruncateAfter)
		return true;
	fCount += static_cast<uint32>(inLength);
	return false;
}

// After the last part: the indent of the (outer) level when pretty, the
// closing bracket unless cut short, and the ellipsis once per writer.
template <class Out>
bool VJSONWriter::_CloseOff(Out& ioOut, bool inTruncated, char inClosing)
{
	if ((fOptions & kOption_Pretty) != 0 && !_AppendUnits(ioOut, fIndent.GetCPointer(), fIndent.GetLength()))
		return false;
	if (!inTruncated)
		return _AppendChar(ioOut, inClosing);
	if (fEllipsis)
		return true;
	fEllipsis = true;
	return _AppendASCII(ioOut, "...");
}

template <class Out>
VError VJSONWriter::_WriteValue(const VJSONValue& inValue, Out& ioText)
{
	switch (inValue.GetType()) {
		case JSON_null:
		case JSON_undefined:
			return _AppendASCII(ioText, "null") ? VE_OK : VE_STRING_ALLOC_FAILED;
		case JSON_false:
			return _AppendASCII(ioText, "false") ? VE_OK : VE_STRING_ALLOC_FAILED;
		case JSON_true:
			return _AppendASCII(ioText, "true") ? VE_OK : VE_STRING_ALLOC_FAILED;
		case JSON_string:
			return _AppendJSONText(*inValue.GetInlineString(), ioText);
		case JSON_number: {
			// At most kJSONCharsSize units, counted once written.
			const auto before = ioText.GetMark();
			ioText.AppendNumber(inValue.GetNumber());
			if (ioText.Units() > fMaxLength) {
				ioText.TruncateTo(before);
				_ThrowError(VE_STRING_ALLOC_FAILED);
				return VE_STRING_ALLOC_FAILED;
			}
			return VE_OK;
		}
		case JSON_object:
			return _WriteObject(inValue.GetObject(), ioText);
		case JSON_array:
			return _WriteArray(inValue.GetArray(), ioText);
		case JSON_date:
			return _WriteDate(inValue, ioText);
		default:
			return VE_OK;
	}
}

// Apart, with the containers: what is left is small enough to go inline
// where each member is written.
template <class Out>
[[gnu::noinline]] VError VJSONWriter::_WriteDate(const VJSONValue& inValue, Out& ioText)
{
	VTime time;
	if ((fOptions & kOption_DatesAtLocalMidnight) != 0) {
		int16 year = 0, month = 0, day = 0;
		inValue.GetDate(year, month, day);
		time.FromLocalTime(year, month, day, 0, 0, 0, 0);
	} else {
		inValue.GetTime(time);
	}
	VString text;
	VError error = time.GetJSONString(text, fOptions);
	if (error == VE_OK && !_AppendUnits(ioText, text.GetCPointer(), text.GetLength()))
		error = VE_STRING_ALLOC_FAILED;
	return error;
}

template <class Out, class Name>
bool VJSONWriter::_WritePart(const Name* inName, const VJSONValue& inValue, bool inFirst, char inOpening,
							 Out& ioText, VError& ioError, bool& ioTruncated)
{
	if (!_AppendChar(ioText, inFirst ? inOpening : ',')) {
		ioError = VE_STRING_ALLOC_FAILED;
		return false;
	}
	const VIndex partStart = ioText.Units();
	const bool pretty = (fOptions & kOption_Pretty) != 0;
	if (pretty && !_AppendUnits(ioText, fIndent.GetCPointer(), fIndent.GetLength())) {
		ioError = VE_STRING_ALLOC_FAILED;
		return false;
	}
	if (inName != nullptr) {
		ioError = _AppendJSONText(*inName, ioText, true);
		if (ioError != VE_OK)
			return false;
	}
	ioError = _WriteValue(inValue, ioText);
	if (ioError != VE_OK)
		return false;
	if (_CountPart(ioText.Units() - partStart)) {
		ioTruncated = true;
		return false;
	}
	return true;
}

template <class Out>
[[gnu::noinline]] VError VJSONWriter::_WriteObject(const VJSONObject* inObject, Out& ioText)
{
	if (inObject == nullptr)
		return _AppendASCII(ioText, "undefined") ? VE_OK : VE_STRING_ALLOC_FAILED;
	if (_OnStack(inObject)) {
		if ((fOptions & kOption_CircularAsText) != 0)
			return _AppendASCII(ioText, "\"[circular]\"") ? VE_OK : VE_STRING_ALLOC_FAILED;
		_ThrowError(VE_JSON_CIRCULAR);
		return VE_JSON_CIRCULAR;
	}
	if ((fOptions & kOption_RefuseObjectsWrittenTwice) != 0 &&
		!fWritten.try_emplace(inObject, VJSONValue(const_cast<VJSONObject*>(inObject))).second) {
		_ThrowError(VE_JSON_OBJECT_WRITTEN_TWICE);
		return VE_JSON_OBJECT_WRITTEN_TWICE;
	}
	VError error = CheckJSONStackAbove(fStackFloor);
	if (error != VE_OK)
		return error;
	fStack.push_back(inObject);
	struct Popper {
		std::vector<const void*>& fStack;
		~Popper() { fStack.pop_back(); }
	} popper{fStack};

	if ((fOptions & kOption_RefuseDerivedObjects) != 0 && !inObject->IsGenericObject()) {
		_ThrowError(VE_JSON_NOT_GENERIC_OBJECT);
		return VE_JSON_NOT_GENERIC_OBJECT;
	}
	IJSONObject* const impl = inObject->GetImplementation();
	const VJSONClass* const theClass = inObject->GetClass();
	const bool runsCode = impl != nullptr || (theClass != nullptr && theClass->HasGetters());
	if (runsCode)
		_HoldWalks();
	if (impl != nullptr) {
		if ((fOptions & kOption_RefuseBinaryObjects) != 0 && impl->IJSON_GetBinarySignature() != 0) {
			_ThrowError(VE_JSON_BINARY_OBJECT_REFUSED);
			return VE_JSON_BINARY_OBJECT_REFUSED;
		}
		VString text;
		VError hookError = VE_OK;
		EJSONStatus status = impl->IJSON_Stringify(inObject, *this, text, &hookError);
		ioText.ForgetNames();
		if (status == eJSONStatus_Handled)
			return _AppendUnits(ioText, text.GetCPointer(), text.GetLength()) ? VE_OK : VE_STRING_ALLOC_FAILED;
		if (status == eJSONStatus_Failed)
			return hookError;
	}

	const auto start = ioText.GetMark();
	bool truncated = false;
	bool first = true;
	IncrementLevel();
	if (!runsCode && inObject->_GetStorageLocker() == nullptr) {
		// A plain object nobody shares has only its own properties: they are
		// read in place, in their order, without an iterator's copies, until
		// code runs below (see _HoldWalks).
		const VJSONPropertyMap& map = inObject->_GetProperties();
		// What the members lead to, asked for at once: their entries are
		// read here in any case.
		for (size_t slot = 0, count = std::min<size_t>(map.SlotCount(), 16); slot < count; ++slot)
			PrefetchLead(map.SlotAt(slot).GetValue());
		const size_t walk = _EnterWalk(&map, nullptr);
		for (;;) {
			Walk& w = fWalks[walk];
			bool written = false;
			if (w.fHeld) {
				if (w.fNext >= w.fMembers.size())
					break;
				written = _WritePart(&w.fMembers[w.fNext].first, w.fMembers[w.fNext].second, first, '{', ioText, error,
									 truncated);
			} else {
				while (w.fNext < map.SlotCount() && !map.IsLiveSlot(w.fNext))
					++w.fNext;
				if (w.fNext >= map.SlotCount())
					break;
				const size_t slot = w.fNext;
				// The next container's members, its fields being asked for on
				// entry.
				if (slot + 1 < map.SlotCount() && IsContainer(map.SlotAt(slot + 1).GetValue()))
					PrefetchContent(map.SlotAt(slot + 1).GetValue());
				const VJSONPropertyMap::value_type& entry = map.SlotAt(slot);
				// The name read in place: it is written before any code runs.
				// The value is read only until its container is known: code
				// that writing it runs finds that container held (_HoldWalks).
				written = _WritePart(&entry.GetNameText(), entry.GetValue(), first, '{', ioText, error, truncated);
			}
			first = false;
			++fWalks[walk].fNext;
			if (!written)
				break;
		}
		_LeaveWalk();
	} else {
		// A getter may run, and the object is shared: what else changes
		// meanwhile is not known.
		for (VJSONPropertyConstOrderedIterator it(inObject, VJSONPropertyConstOrderedIterator::_kSharingTexts); it.IsValid();
			 ++it) {
			const VJSONValue value = it.GetValue(fContext);
			ioText.ForgetNames();
			const bool written = _WritePart(&it.GetName(), value, first, '{', ioText, error, truncated);
			first = false;
			if (!written)
				break;
		}
		// The last value a getter made, and the iterator's, went with the
		// loop: their going may have run code too.
		ioText.ForgetNames();
	}
	DecrementLevel();
	if (error == VE_OK) {
		if (first) {
			if (!_AppendASCII(ioText, "{}"))
				error = VE_STRING_ALLOC_FAILED;
		} else if (!_CloseOff(ioText, truncated, '}')) {
			error = VE_STRING_ALLOC_FAILED;
		}
	}
	if (error != VE_OK)
		ioText.TruncateTo(start);
	return error;
}

template <class Out>
[[gnu::noinline]] VError VJSONWriter::_WriteArray(const VJSONArray* inArray, Out& ioText)
{
	if (inArray == nullptr)
		return _AppendASCII(ioText, "undefined") ? VE_OK : VE_STRING_ALLOC_FAILED;
	if (_OnStack(inArray)) {
		_ThrowError(VE_JSON_CIRCULAR);
		return VE_JSON_CIRCULAR;
	}
	// Checked before the empty case too: what is written nests no deeper
	// than what the reader takes.
	VError error = CheckJSONStackAbove(fStackFloor);
	if (error != VE_OK)
		return error;
	// An array nobody shares is read in place; a shared one through a copy
	// taken under its lock.
	VJSONArray::Values copied;
	const VJSONArray::Values* values = &inArray->_GetValues();
	if (inArray->_GetStorageLocker() != nullptr) {
		std::vector<VJSONValue> held;
		inArray->_GetValuesSharing(held);
		copied.assign(std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()));
		values = &copied;
		ioText.ForgetNames();
	}
	const size_t count = values->size();
	if (count == 0)
		return _AppendASCII(ioText, "[]") ? VE_OK : VE_STRING_ALLOC_FAILED;
	fStack.push_back(inArray);
	const auto start = ioText.GetMark();
	const size_t startSize = ioText.Size();
	bool truncated = false;
	IncrementLevel();
	// The count read first bounds the walk, as a copy would: code that an
	// element runs may change the array. The element being written is held
	// only when code runs (_HoldWalks).
	const size_t walk = _EnterWalk(nullptr, values);
	for (size_t i = 0; i < count && i < values->size(); ++i) {
		fWalks[walk].fNext = i;
		if (i + 1 < values->size())
			PrefetchContent((*values)[i + 1]);
		if (i + 2 < values->size())
			PrefetchLead((*values)[i + 2]);
		if (!_WritePart(static_cast<const VString*>(nullptr), (*values)[i], i == 0, '[', ioText, error, truncated))
			break;
		// The size estimate: a long array's elements are alike more often
		// than not, so the text of the first few tells the whole's.
		if (i == 7 && count > 64) {
			const size_t perElement = (ioText.Size() - startSize) / 8;
			ioText.Expect(ioText.Size() + perElement * (count - 8) / 8 * 9);
		}
	}
	_LeaveWalk();
	DecrementLevel();
	fStack.pop_back();
	if (error == VE_OK && !_CloseOff(ioText, truncated, ']'))
		error = VE_STRING_ALLOC_FAILED;
	if (error != VE_OK)
		ioText.TruncateTo(start);
	return error;
}

} // namespace qirn
