#pragma once

#include "core/VKernelTypes.h"

#include <cstddef>

namespace qirn {

// The hash by which a packed dictionary finds a name in memory: SipHash-1-3
// over all the name's bytes, keyed by a random key drawn once per process.
// Names arrive from files and servers; a hash known in advance (such as
// the stored map's, which reads only the ends of long names) lets their
// sender choose thousands of colliding names and make every lookup a scan.
// The empty name hashes to 0.
uint64 KeyIndexHash(const char* inBytes, size_t inLength);

} // namespace qirn
