#include "bags_xml/XMLTextOut.h"

#include "core/VTextConverter_UTF8.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace qirn {

namespace {

constexpr size_t kFirstCapacity = 64 * 1024;

} // namespace

XMLTextOut::~XMLTextOut()
{
	std::free(fBytes);
}

char* XMLTextOut::_Grow(size_t inCount)
{
	if (fFailed)
		return nullptr;
	// Grown into a new block and the old one given back, as the standard
	// containers grow, not moved in place by realloc: the allocator then
	// learns from the blocks given back to keep blocks of that size for
	// the next document, instead of mapping, and faulting in, fresh pages
	// every time.
	size_t capacity = std::max({fSize + inCount, fCapacity * 2, kFirstCapacity});
	char* bytes = capacity >= fSize ? static_cast<char*>(std::malloc(capacity)) : nullptr;
	if (bytes == nullptr) {
		fFailed = true;
		return nullptr;
	}
	if (fSize != 0)
		std::memcpy(bytes, fBytes, fSize);
	std::free(fBytes);
	fBytes = bytes;
	fCapacity = capacity;
	return fBytes + fSize;
}

void XMLTextOut::_AppendASCII(const char* inText, size_t inLength)
{
	if (fText != nullptr) {
		UniChar units[64];
		while (inLength > 0) {
			const size_t count = std::min(inLength, std::size(units));
			for (size_t i = 0; i < count; ++i)
				units[i] = static_cast<unsigned char>(inText[i]);
			fText->AppendUniChars(units, static_cast<VIndex>(count));
			inText += count;
			inLength -= count;
		}
		return;
	}
	fHighSurrogate = 0;
	if (char* room = _Room(inLength)) {
		std::memcpy(room, inText, inLength);
		fSize += inLength;
	}
}

void XMLTextOut::_AppendUTF8(const UniChar* inUnits, VIndex inCount)
{
	if (inCount <= 0 || fFailed)
		return;
	// A first half not followed by its second is left out, as the
	// converter leaves it.
	if (fHighSurrogate != 0) {
		const UniChar pair[2] = {fHighSurrogate, inUnits[0]};
		fHighSurrogate = 0;
		if (inUnits[0] >= 0xDC00 && inUnits[0] <= 0xDFFF) {
			_AppendUTF8(pair, 2);
			++inUnits;
			--inCount;
		}
	}
	if (inCount > 0 && inUnits[inCount - 1] >= 0xD800 && inUnits[inCount - 1] <= 0xDBFF) {
		fHighSurrogate = inUnits[inCount - 1];
		--inCount;
	}
	// A unit takes three bytes at most (a pair four for two units).
	char* out = _Room(3 * static_cast<size_t>(std::max<VIndex>(inCount, 0)));
	if (out == nullptr)
		return;
	// ASCII is copied as it is; anything else goes through the converter.
	const UniChar* p = inUnits;
	const UniChar* end = inUnits + inCount;
	while (p != end) {
		if (*p < 0x80) {
			*out++ = static_cast<char>(*p++);
			continue;
		}
		const UniChar* other = p;
		while (other != end && *other >= 0x80)
			++other;
		VFromUnicodeConverter_UTF8 converter;
		while (p != other) {
			VIndex consumed = 0;
			VSize produced = 0;
			converter.Convert(p, static_cast<VIndex>(other - p), &consumed, out, 3 * static_cast<VSize>(other - p),
							  &produced);
			out += produced;
			// A unit the converter stops at (a surrogate without its
			// other half, which the writer never hands over) is left out.
			p += consumed > 0 ? consumed : 1;
		}
	}
	fSize = static_cast<size_t>(out - fBytes);
}

} // namespace qirn
