#include "bags_xml/XMLTextOut.h"

#include "core/VTextConverter_UTF8.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>

namespace qirn {

namespace {

constexpr size_t kFirstCapacity = 64 * 1024;

// The block of the last document written, kept for the next one: a fresh
// block of a few megabytes costs a page fault every four kilobytes as it is
// filled, which took longer than making the text. One block is kept, up to
// kKeptCapacity bytes; a writer that finds none makes its own.
constexpr size_t kKeptCapacity = 32 * 1024 * 1024;

struct KeptBlock {
	char* fBytes = nullptr;
	size_t fCapacity = 0;
};

std::mutex sKeptMutex;
KeptBlock sKept;

KeptBlock _TakeKept()
{
	std::lock_guard<std::mutex> lock(sKeptMutex);
	return std::exchange(sKept, KeptBlock{});
}

// Keeps the larger of the two blocks; frees the other.
void _Keep(char* inBytes, size_t inCapacity)
{
	if (inCapacity > kKeptCapacity) {
		std::free(inBytes);
		return;
	}
	KeptBlock other{inBytes, inCapacity};
	{
		std::lock_guard<std::mutex> lock(sKeptMutex);
		if (sKept.fCapacity < inCapacity)
			std::swap(sKept, other);
	}
	std::free(other.fBytes);
}

} // namespace

XMLTextOut::~XMLTextOut()
{
	if (fBytes != nullptr)
		_Keep(fBytes, fCapacity);
}

char* XMLTextOut::_Grow(size_t inCount)
{
	if (fFailed)
		return nullptr;
	if (fBytes == nullptr) {
		const KeptBlock kept = _TakeKept();
		fBytes = kept.fBytes;
		fCapacity = kept.fCapacity;
		if (fCapacity >= inCount)
			return fBytes;
	}
	size_t capacity = std::max({fSize + inCount, fCapacity * 2, kFirstCapacity});
	char* bytes = capacity >= fSize ? static_cast<char*>(std::realloc(fBytes, capacity)) : nullptr;
	if (bytes == nullptr) {
		fFailed = true;
		return nullptr;
	}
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
