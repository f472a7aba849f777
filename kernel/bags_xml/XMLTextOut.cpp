#include "bags_xml/XMLTextOut.h"

#include "core/VTextConverter_UTF8.h"

#include <iterator>
#include <new>

namespace qirn {

void XMLTextOut::AppendASCII(const char* inText, size_t inLength)
{
	if (fText != nullptr) {
		UniChar units[64];
		while (inLength > 0) {
			const size_t count = inLength < std::size(units) ? inLength : std::size(units);
			for (size_t i = 0; i < count; ++i)
				units[i] = static_cast<unsigned char>(inText[i]);
			fText->AppendUniChars(units, static_cast<VIndex>(count));
			inText += count;
			inLength -= count;
		}
		return;
	}
	if (fHighSurrogate != 0) {
		const UniChar pending = fHighSurrogate;
		fHighSurrogate = 0;
		_AppendUTF8(&pending, 1);
	}
	try {
		fBytes->append(inText, inLength);
	} catch (const std::bad_alloc&) {
		fFailed = true;
	}
}

void XMLTextOut::_AppendUTF8(const UniChar* inUnits, VIndex inCount)
{
	if (inCount <= 0 || fFailed)
		return;
	try {
		if (fHighSurrogate != 0) {
			const UniChar pair[2] = {fHighSurrogate, inUnits[0]};
			fHighSurrogate = 0;
			const bool joined = inUnits[0] >= 0xDC00 && inUnits[0] <= 0xDFFF;
			_AppendUTF8(pair, joined ? 2 : 1);
			if (joined) {
				++inUnits;
				--inCount;
			}
		}
		if (inCount > 0 && inUnits[inCount - 1] >= 0xD800 && inUnits[inCount - 1] <= 0xDBFF) {
			fHighSurrogate = inUnits[inCount - 1];
			--inCount;
		}
		// ASCII is copied as it is; anything else goes through the
		// converter, three bytes a unit at most.
		VIndex start = 0;
		while (start < inCount) {
			VIndex ascii = start;
			while (ascii < inCount && inUnits[ascii] < 0x80)
				++ascii;
			if (ascii > start) {
				const size_t at = fBytes->size();
				fBytes->resize(at + static_cast<size_t>(ascii - start));
				char* out = fBytes->data() + at;
				for (VIndex i = start; i < ascii; ++i)
					*out++ = static_cast<char>(inUnits[i]);
				start = ascii;
			}
			if (start == inCount)
				break;
			VIndex other = start;
			while (other < inCount && inUnits[other] >= 0x80)
				++other;
			VFromUnicodeConverter_UTF8 converter;
			while (start < other) {
				const size_t at = fBytes->size();
				const VSize room = 3 * static_cast<VSize>(other - start);
				fBytes->resize(at + room);
				VIndex consumed = 0;
				VSize produced = 0;
				converter.Convert(inUnits + start, other - start, &consumed, fBytes->data() + at, room, &produced);
				fBytes->resize(at + produced);
				// A unit the converter stops at (a surrogate without its
				// other half, which the writer never hands over) is left out.
				start += consumed > 0 ? consumed : 1;
			}
		}
	} catch (const std::bad_alloc&) {
		fFailed = true;
	}
}

} // namespace qirn
