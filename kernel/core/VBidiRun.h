#pragma once

#include "core/VKernelTypes.h"

namespace qirn {

// A run of text of one embedding level: its first unit (0-based), its length
// in units and its level.
struct VBidiRun {
	VIndex fFirst = 0;
	VIndex fLength = 0;
	sLONG fBidiLevel = 0;
};

} // namespace qirn
