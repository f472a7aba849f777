#pragma once

// Where a bag's XML text goes. Internal to the kernel.
#include "core/VString.h"

#include <cstddef>
#include <cstring>

namespace qirn {

// Appends to a string, or encodes into UTF-8 bytes of its own as the text
// is made, so that a file writer never holds a UTF-16 copy of the whole
// document. The bytes are those the UTF-8 converter makes of the same text.
class XMLTextOut {
public:
	// UTF-8 bytes, held by this object.
	XMLTextOut() = default;
	explicit XMLTextOut(VString& ioText) : fText(&ioText) {}
	~XMLTextOut();
	XMLTextOut(const XMLTextOut&) = delete;
	XMLTextOut& operator=(const XMLTextOut&) = delete;

	// Most pieces are a few ASCII characters: they are copied here, with
	// room to spare; anything else goes the long way.
	void Append(const UniChar* inUnits, VIndex inCount)
	{
		if (fText != nullptr) {
			fText->AppendUniChars(inUnits, inCount);
			return;
		}
		VIndex done = 0;
		if (fHighSurrogate == 0 && inCount > 0 && fCapacity - fSize >= static_cast<size_t>(inCount)) {
			char* out = fBytes + fSize;
			while (done < inCount && inUnits[done] < 0x80) {
				out[done] = static_cast<char>(inUnits[done]);
				++done;
			}
			fSize += static_cast<size_t>(done);
		}
		if (done < inCount)
			_AppendUTF8(inUnits + done, inCount - done);
	}
	void Append(const VString& inText) { Append(inText.GetCPointer(), inText.GetLength()); }
	void Append(UniChar inUnit)
	{
		if (fText == nullptr && inUnit < 0x80 && fHighSurrogate == 0 && fSize < fCapacity)
			fBytes[fSize++] = static_cast<char>(inUnit);
		else
			Append(&inUnit, 1);
	}
	// ASCII only.
	void AppendASCII(const char* inText, size_t inLength)
	{
		if (fText == nullptr && fHighSurrogate == 0 && fCapacity - fSize >= inLength) {
			std::memcpy(fBytes + fSize, inText, inLength);
			fSize += inLength;
		} else {
			_AppendASCII(inText, inLength);
		}
	}
	template <size_t N>
	void AppendASCII(const char (&inText)[N])
	{
		AppendASCII(inText, N - 1);
	}

	// The UTF-8 bytes made so far.
	const char* GetBytes() const { return fBytes; }
	size_t GetByteCount() const { return fSize; }
	// Whether memory ran out while encoding: the bytes are then incomplete.
	bool Failed() const { return fFailed; }

private:
	void _AppendUTF8(const UniChar* inUnits, VIndex inCount);
	void _AppendASCII(const char* inText, size_t inLength);
	// Room for inCount more bytes at fBytes + fSize; null when memory runs
	// out (Failed then answers true).
	char* _Room(size_t inCount)
	{
		return fCapacity - fSize >= inCount ? fBytes + fSize : _Grow(inCount);
	}
	char* _Grow(size_t inCount);

	VString* fText = nullptr;
	char* fBytes = nullptr;
	size_t fSize = 0;
	size_t fCapacity = 0;
	// The first half of a pair whose second half comes with the next run.
	UniChar fHighSurrogate = 0;
	bool fFailed = false;
};

} // namespace qirn
