#pragma once

// The character sets the converters' registry names, listed once per run.
#include "core/CharSet.h"
#include "core/VString.h"
#include "core/VTextConverters.h"

#include <vector>

namespace qirn::fuzz {

inline const std::vector<CharSet>& CharSets()
{
	static const std::vector<CharSet> sets = [] {
		std::vector<VString> names;
		std::vector<CharSet> found;
		VTextConverters::Get()->EnumCharsets(names, found);
		return found;
	}();
	return sets;
}

} // namespace qirn::fuzz
