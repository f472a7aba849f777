#pragma once

// Errors the error tests raise, carry and read back: two kernel codes and a
// parameter of an error as text.

#include "core/VString.h"
#include "json/VJSONObject.h"
#include "runtime/VError.h"
#include "runtime/VErrorBase.h"

#include <string>

namespace qirn::testing {

inline constexpr VError kEOF = MAKE_VERROR('qirn', 200);
inline constexpr VError kNotFound = MAKE_VERROR('qirn', 600);

inline std::string Parameter(const VErrorBase& inError, const char* inName)
{
	VString text;
	inError.GetParameters()->GetProperty(VString(inName)).GetString(text);
	return to_string(text);
}

} // namespace qirn::testing
