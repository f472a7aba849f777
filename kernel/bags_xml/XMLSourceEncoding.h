#pragma once

// Whether the bytes of an XML source can be searched for ASCII text as they
// stand. Internal to the XML parsers.
#include <xercesc/util/XercesDefs.hpp>

#include <cstddef>
#include <cstdint>

namespace qirn {

// True when the source is read in an encoding that keeps every ASCII
// character as its one byte and uses no byte below 0x80 for anything else
// (UTF-8, ASCII, ISO-8859-x, windows-125x): an encoding given from outside
// (inGivenEncoding, may be null) or else the one its first bytes (inBytes,
// at least its XML or text declaration) show. False whenever in doubt.
bool XMLSourceReadsAsASCII(const uint8_t* inBytes, size_t inSize, const XMLCh* inGivenEncoding);

} // namespace qirn
