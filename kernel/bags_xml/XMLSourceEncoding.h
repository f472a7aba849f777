#pragma once

// How the bytes of an XML source can be searched for ASCII text. Internal
// to the XML parsers.
#include <xercesc/util/XercesDefs.hpp>

#include <cstddef>
#include <cstdint>

namespace qirn {

enum class EXMLSourceForm {
	// Every ASCII character is its one byte, and no byte below 0x80 is
	// anything else (UTF-8, ASCII, ISO-8859-x, windows-125x).
	kASCII,
	// UTF-16 units in that byte order.
	kUTF16LE,
	kUTF16BE,
	// Anything else, or not known for sure.
	kUnsearchable
};

// The form in which the source is read: in the encoding given from outside
// (inGivenEncoding, may be null), or else in the one its first bytes
// (inBytes, at least its XML or text declaration) show, as the library
// reads them. kUnsearchable whenever in doubt.
EXMLSourceForm XMLSourceFormOf(const uint8_t* inBytes, size_t inSize, const XMLCh* inGivenEncoding);

} // namespace qirn
