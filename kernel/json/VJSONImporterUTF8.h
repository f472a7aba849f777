#pragma once

#include "core/VKernelTypes.h"

#include <algorithm>
#include <cstddef>

namespace qirn {

// The reader's UTF-8 decoding (what VJSONImporter's sources share).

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

inline constexpr uint32 kImporterUTF8Offsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
											 0x03C82080u, 0xFA082080u, 0x82082080u};

inline unsigned ImporterUTF8Trailing(unsigned inByte)
{
	return inByte < 0xC0 ? 0 : inByte < 0xE0 ? 1 : inByte < 0xF0 ? 2 : inByte < 0xF8 ? 3 : inByte < 0xFC ? 4 : 5;
}

inline ImporterUTF8Char ImporterDecodeUTF8(const uint8* inText, VIndex inPos, VIndex inEnd)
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
bool ImporterHasOverlongUTF8(const uint8* inText, size_t inLength);
// The length of UTF-8 text without a last sequence its end cuts, which the
// decoder drops.
size_t ImporterUTF8WholeLength(const uint8* inText, size_t inLength);

} // namespace qirn
