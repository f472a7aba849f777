#pragma once

#include "core/TextUnits.h"
#include "json/VJSONImporter.h"
#include "json/VJSONImporterUTF8.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qirn {

// The reader's scanning of its text: bytes looked at eight or sixteen at a
// time, and the tokenizer, whose loops the container parse calls for every
// token and so sees whole.

// The characters that end a bare word: white space and controls, and the
// delimiters.
inline constexpr auto kWordEnds = [] {
	std::array<bool, 128> ends{};
	for (unsigned c = 0; c < 33; ++c)
		ends[c] = true;
	for (char c : {'"', ',', ':', '[', ']', '{', '}'})
		ends[static_cast<unsigned char>(c)] = true;
	return ends;
}();

inline bool EndsWord(unsigned inUnit)
{
	return inUnit < 128 && kWordEnds[inUnit];
}

// The bytes of eight in a string that need a look (a quote, a backslash or
// a control up to CR), each marked by its high bit; 0 for none.
inline uint64 SpecialStringBytes(const uint8* inBytes)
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
inline unsigned SpecialStringBytes16(const uint8* inBytes)
{
	const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inBytes));
	const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(13)), bytes);
	const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
	const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
	return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}

// The bytes of sixteen that end a bare word (EndsWord), one bit each.
inline unsigned WordEndBytes16(const uint8* inBytes)
{
	const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inBytes));
	__m128i ends = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(32)), bytes);
	for (const char delimiter : {'"', ',', ':', '[', ']', '{', '}'})
		ends = _mm_or_si128(ends, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(delimiter)));
	return static_cast<unsigned>(_mm_movemask_epi8(ends));
}
#endif

// Whether inLength bytes are the same in both: inline, eight bytes at a
// time, names being short and compared at every member.
inline bool SameBytes(const uint8* inA, const uint8* inB, size_t inLength)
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

} // namespace qirn
