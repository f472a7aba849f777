#pragma once

// Internal to bags: the vector behind dictionaries and bag arrays.
#include "core/VCompactVector.h"

#include <cstddef>

namespace qirn {

// Nearly every bag holds a few attributes, one or two element names and
// arrays of one bag: kept inside their owner, they cost no block of their
// own, and a document of many small bags is built and freed with a fraction
// of the allocations. Each byte of a bag is touched once for every bag a
// load builds, hence the heap block's address sharing the inline room.
template <class T, size_t kInline>
using VInlineVector = VCompactVector<T, kInline>;

} // namespace qirn
