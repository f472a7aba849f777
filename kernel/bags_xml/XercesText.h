#pragma once

// Texts the XML library hands over, for the kernel's sources that call it.
// Internal: callers never link to the library.
#include "core/VString.h"

#include <xercesc/util/XercesDefs.hpp>

namespace qirn {

// The library passes an absent text as null.
inline VString TextFromXerces(const XMLCh* inText)
{
	return inText != nullptr ? VString(inText) : VString();
}

} // namespace qirn
