#pragma once

// An empty bag owned by the test.

#include "bags_xml/VValueBag.h"

namespace qirn::testing {

inline VRefPtr<VValueBag> NewBag()
{
	return VRefPtr<VValueBag>::Adopt(new VValueBag);
}

} // namespace qirn::testing
