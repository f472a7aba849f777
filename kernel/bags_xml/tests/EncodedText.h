#pragma once

// UTF-8 text in another character set, through the C library's converters:
// a second opinion, apart from the kernel's and the XML library's own.
#include <iconv.h>

#include <string>

namespace qirn::testing {

// Empty when the character set is unknown or cannot write the text.
inline std::string Encoded(const std::string& inText, const char* inCharSet)
{
	iconv_t converter = ::iconv_open(inCharSet, "UTF-8");
	if (converter == reinterpret_cast<iconv_t>(-1))
		return {};
	std::string out(inText.size() * 4 + 16, '\0');
	char* in = const_cast<char*>(inText.data());
	size_t inLeft = inText.size();
	char* outAt = out.data();
	size_t outLeft = out.size();
	const bool done = ::iconv(converter, &in, &inLeft, &outAt, &outLeft) != static_cast<size_t>(-1) &&
					  ::iconv(converter, nullptr, nullptr, &outAt, &outLeft) != static_cast<size_t>(-1);
	::iconv_close(converter);
	if (!done)
		return {};
	out.resize(out.size() - outLeft);
	return out;
}

} // namespace qirn::testing
