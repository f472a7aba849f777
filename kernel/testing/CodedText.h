#pragma once

// A row of the converters' tables: bytes of a character set and the text
// they stand for.

#include "core/CharSet.h"

#include <string>

namespace qirn::testing {

struct CodedText {
	CharSet fCharSet;
	std::string fBytes;
	std::u16string fText;
};

} // namespace qirn::testing
