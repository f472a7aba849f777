#pragma once

// Where a bag's XML text goes. Internal to the kernel.
#include "core/VString.h"

#include <string>

namespace qirn {

// Appends to a string, or encodes into UTF-8 bytes as the text is made, so
// that a file writer never holds a UTF-16 copy of the whole document. The
// bytes are those the UTF-8 converter makes of the same text.
class XMLTextOut {
public:
	explicit XMLTextOut(VString& ioText) : fText(&ioText) {}
	explicit XMLTextOut(std::string& ioBytes) : fBytes(&ioBytes) {}
	XMLTextOut(const XMLTextOut&) = delete;
	XMLTextOut& operator=(const XMLTextOut&) = delete;

	void Append(const UniChar* inUnits, VIndex inCount)
	{
		if (fText != nullptr)
			fText->AppendUniChars(inUnits, inCount);
		else
			_AppendUTF8(inUnits, inCount);
	}
	void Append(const VString& inText) { Append(inText.GetCPointer(), inText.GetLength()); }
	void Append(UniChar inUnit) { Append(&inUnit, 1); }
	// ASCII only.
	void AppendASCII(const char* inText, size_t inLength);
	template <size_t N>
	void AppendASCII(const char (&inText)[N])
	{
		AppendASCII(inText, N - 1);
	}

	// Whether memory ran out while encoding: the bytes are then incomplete.
	bool Failed() const { return fFailed; }

private:
	void _AppendUTF8(const UniChar* inUnits, VIndex inCount);

	VString* fText = nullptr;
	std::string* fBytes = nullptr;
	// The first half of a pair whose second half comes with the next run.
	UniChar fHighSurrogate = 0;
	bool fFailed = false;
};

} // namespace qirn
