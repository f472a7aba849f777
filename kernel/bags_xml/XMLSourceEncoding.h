#pragma once

// How the XML library reads a source's bytes into characters, told from the
// first block it reads as the library tells it. Internal to the XML parsers.
#include <xercesc/framework/XMLRecognizer.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XercesDefs.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qirn {

// The library reads a source a block of this many bytes at a time, and the
// first block is all it looks at to tell the encoding and to decode a
// declaration by hand.
constexpr size_t kXMLFirstBlockSize = 48 * 1024;

// How a run of bytes becomes characters.
struct XMLTextForm {
	enum class EKind {
		// UTF-8 or ASCII: every ASCII character is its one byte, and no
		// byte below 0x80 is anything else.
		kUTF8,
		// UTF-16 units in that byte order.
		kUTF16LE,
		kUTF16BE,
		// Through the library's transcoder for fEncoding, or for fName
		// when fEncoding is OtherEncoding.
		kTranscoded
	};
	EKind fKind = EKind::kUTF8;
	xercesc::XMLRecognizer::Encodings fEncoding = xercesc::XMLRecognizer::OtherEncoding;
	std::u16string fName;
};

struct XMLSourceReading {
	// False where the library's reading cannot be told for sure, which is
	// only where the library refuses the source at its declaration (or
	// before), or where the stream gives its first block in pieces too small
	// to tell.
	bool fKnown = false;
	// The characters the library decodes before the bytes fForm reads: a
	// declaration it decodes by hand, or, where a declaration it did not
	// decode by hand names another encoding, the first characters it decoded
	// in the encoding it found (the library changes its transcoder only
	// after them).
	std::u16string fLeading;
	// Where the bytes fForm reads begin.
	size_t fStart = 0;
	XMLTextForm fForm;
	// fLeading holds what the library decodes of the first block only if the
	// stream has nothing after it: a first block shorter than this past its
	// leading part is topped up before it is decoded.
	bool fOnlyIfNoMore = false;
};

// inFirstBytes: the source's first block as the library reads it (a whole
// source is cut to kXMLFirstBlockSize); inGivenEncoding: null, or the
// encoding the source was given from outside, which the library then uses
// whatever the bytes say.
XMLSourceReading XMLSourceReadingOf(const uint8_t* inFirstBytes, size_t inSize, const XMLCh* inGivenEncoding);

// The library's own transcoder for a form read through one; null when the
// library has none for its name.
std::unique_ptr<xercesc::XMLTranscoder> XMLMakeTranscoder(const XMLTextForm& inForm, size_t inBlockSize);

} // namespace qirn
