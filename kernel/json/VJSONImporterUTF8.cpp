/*
 * Finds the UTF-8 forms the importer must read decoded (overlong two-, three- and four-byte forms,
 * and leads of five or six bytes), finds where a text's last whole sequence ends, and turns byte
 * runs into UTF-16 units for VJSONImporter tokens. Decoding and counting share one path: ASCII is
 * taken sixteen bytes at a time under SSE2 or eight at a time in a 64-bit word, and anything else
 * goes through ImporterDecodeUTF8. _Units counts what _DecodeRun would write, and _Column keeps a
 * running count along the current line so that columns match the decoded text.
 */
#include "json/VJSONImporterUTF8.h"

#include "json/VJSONImporter.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qirn {

// Flags a lead of C0 or C1, any byte from F8 up, E0 followed by a byte up to 9F, and F0 followed
// by one up to 8F; E0 80 80, for example, spells U+0000 in three bytes.
bool ImporterHasOverlongUTF8(const uint8* inText, size_t inLength)
{
	size_t i = 0;
	while (i < inLength) {
#if defined(__SSE2__)
		// Sixteen bytes at a time, each with the byte after it.
		if (inLength - i > 16) {
			// Strictly more than sixteen bytes remain, so the second load, one byte on, still ends
			// inside the text.
			const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inText + i));
			if (_mm_movemask_epi8(bytes) != 0) {
				const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inText + i + 1));
				const auto is = [](__m128i inBytes, int inByte) { return _mm_cmpeq_epi8(inBytes, _mm_set1_epi8(static_cast<char>(inByte))); };
				const auto atMost = [](__m128i inBytes, int inByte) {
					return _mm_cmpeq_epi8(_mm_min_epu8(inBytes, _mm_set1_epi8(static_cast<char>(inByte))), inBytes);
				};
				// Clearing the low bit turns C1 into C0, so one comparison catches both.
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
		// At the text's end the follower reads as FF, so a last E0 or F0 standing alone is not
		// flagged.
		const unsigned next = i + 1 < inLength ? inText[i + 1] : 0xFF;
		if (byte == 0xC0 || byte == 0xC1 || byte >= 0xF8 || (byte == 0xE0 && next < 0xA0) ||
			(byte == 0xF0 && next < 0x90))
			return true;
		++i;
	}
	return false;
}

// Steps back over at most six continuation bytes to a lead; if the lead wants more bytes than
// follow it, the length ends before the lead. For a b E2 82 (4 bytes) the lead is at 2, E2 wants 2
// more, only 1 follows, so 2 is returned.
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

// ---------------------------------------------------------------------------
// Decoding runs of the text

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
	// The whole text must still hold sixteen bytes, so the load stays in bounds even when the run
	// is shorter; only the run's bytes are tested and kept. A five-byte run with twenty bytes of
	// text left gets wanted 1F, sixteen units written, five kept.
	while (pos < inTo && fLength - pos >= 16) {
		const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inText + pos));
		const VIndex count = std::min<VIndex>(inTo - pos, 16);
		const unsigned wanted = count == 16 ? 0xFFFFu : (1u << count) - 1;
		if ((static_cast<unsigned>(_mm_movemask_epi8(bytes)) & wanted) != 0)
			break;
		// Interleaving with zero widens each byte into one 16-bit unit.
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
	// The token's units now point into fScratch, which the next decode clears and refills; the
	// null fRun marks the token decoded, so a second call returns at once.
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
	// The cached count restarts from the line's start when the line changed or the position moved
	// back; moving forward counts only the new bytes.
	if (fColumnLineStart != fLineStart || inPos < fColumnPos) {
		fColumnLineStart = fLineStart;
		fColumnPos = fLineStart;
		fColumnUnits = 0;
	}
	fColumnUnits += _Units(fColumnPos, inPos);
	fColumnPos = inPos;
	return fColumnUnits;
}

} // namespace qirn
