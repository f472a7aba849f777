#pragma once

// Texts the XML library hands over, for the kernel's sources that call it.
// Internal: callers never link to the library.
#include "core/VString.h"

#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XercesDefs.hpp>

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qirn {

// The library passes an absent text as null.
inline VString TextFromXerces(const XMLCh* inText)
{
	return inText != nullptr ? VString(inText) : VString();
}

// The units before the terminator of a text of the library's, 0 for an
// absent text. The bridge measures every attribute value and name this
// way: sixteen bytes are compared at once, read from aligned blocks, which
// never reach into a page the text does not touch. The block that holds
// the terminator may go on past the text's allocation, which the address
// sanitizer would report: nothing read there counts.
#if defined(__SSE2__)
__attribute__((no_sanitize("address", "thread"))) inline XMLSize_t TextLengthFromXerces(const XMLCh* inText)
{
	const auto address = reinterpret_cast<uintptr_t>(inText);
	if (inText == nullptr || (address % sizeof(XMLCh)) != 0)
		return xercesc::XMLString::stringLen(inText);
	const __m128i zero = _mm_setzero_si128();
	const auto* block = reinterpret_cast<const __m128i*>(address & ~uintptr_t(15));
	// Units before the text in its first block are left out.
	unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(block), zero))) &
					 (~0u << (address & 15));
	while (found == 0) {
		++block;
		found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(block), zero)));
	}
	return (reinterpret_cast<uintptr_t>(block) + static_cast<uintptr_t>(std::countr_zero(found)) - address) /
		   sizeof(XMLCh);
}
#else
inline XMLSize_t TextLengthFromXerces(const XMLCh* inText)
{
	return xercesc::XMLString::stringLen(inText);
}
#endif

} // namespace qirn
