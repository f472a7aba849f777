#pragma once

// Texts made of one piece written over and over, as the parsers' bound and
// amplification tests build them.

#include <cstddef>
#include <string>

namespace qirn::testing {

inline std::string Repeated(const std::string& inText, size_t inCount)
{
	std::string text;
	text.reserve(inText.size() * inCount);
	for (size_t i = 0; i < inCount; ++i)
		text += inText;
	return text;
}

} // namespace qirn::testing
