#pragma once

#include "core/CharSet.h"
#include "core/IRefCountable.h"
#include "core/VMemoryBuffer.h"
#include "core/VObject.h"

#include <string>

namespace qirn {

class VString;

// Decodes bytes of one character set into UTF-16. Converters keep no state
// between calls, so one converter may serve several threads.
class VToUnicodeConverter : public VObject, public IRefCountable {
public:
	virtual bool IsValid() const { return true; }

	// Appends the decoded text to ioString, as far as whole characters go;
	// reports the bytes consumed.
	virtual bool ConvertString(const void* inSource, VSize inSourceBytes, VSize* outBytesConsumed,
							   VString& ioString);

	virtual bool Convert(const void* inSource, VSize inSourceBytes, VSize* outBytesConsumed,
						 UniChar* inDestination, VIndex inDestinationChars, VIndex* outProducedChars) = 0;

	virtual VSize GetCharSize() const { return 2; }

	// Whether a character's meaning depends on shifts earlier in the text
	// (ISO-2022, UTF-7): such text is decoded in one run, never in blocks.
	// Convert of such a set stops at the last place its room reaches where
	// the set is in its initial state, since the next call starts from that
	// state. So a text that ends inside a shift (the UTF-7 "Hi +ZeVnLA", a
	// valid one: a run may end with the text) is read up to that shift, and
	// from there 0 bytes at every call; and a room shorter than a shifted run
	// (eight Japanese characters in one ISO-2022-JP run, a room of 1 to 7
	// units) answers true with nothing read. A caller gives Convert a room
	// for a whole run, and reads what is left at the end of the text with
	// ConvertString, which reads a whole text to its end.
	virtual bool IsStateful() const { return false; }

	enum class ECountedText { kDone, kNeedMore, kCutByEnd };
	// For a set with shift states, where a count of characters may end
	// inside a shift: decodes text that starts in the set's initial state,
	// drops its first inSkip units and appends the next inCount (one more
	// when the last is the first half of a pair). The text goes on from
	// outCut: from outResumePrefix (the shift in force there) followed by
	// the bytes from outCut, less the first outResumeSkip units of what they
	// decode to. kNeedMore: the source must reach further (only when
	// inAtEnd is false); kCutByEnd: the end of the source cuts a character,
	// which starts at outCut. A set without shift states has nothing to
	// resume: it appends nothing and answers kCutByEnd at 0.
	virtual ECountedText ConvertCounted(const char* inSource, VSize inSourceBytes, bool inAtEnd, VIndex inSkip,
										VIndex inCount, VString& ioText, VSize& outCut, std::string& outResumePrefix,
										VIndex& outResumeSkip);
};

// Encodes UTF-16 into bytes of one character set.
class VFromUnicodeConverter : public VObject, public IRefCountable {
public:
	virtual bool IsValid() const { return true; }

	virtual bool Convert(const UniChar* inSource, VIndex inSourceChars, VIndex* outCharsConsumed,
						 void* inBuffer, VSize inBufferSize, VSize* outBytesProduced) = 0;

	// The bytes one UTF-16 unit needs at most, to size buffers.
	virtual VSize GetCharSize() const = 0;

	// Encodes the whole run after the ioBytesInBuffer bytes already in
	// ioBuffer, a block of the memory manager (null for none) that grows as
	// needed, with inTrailingBytes spare bytes at the end.
	bool ConvertRealloc(const UniChar* inSource, VIndex inSourceChars, void*& ioBuffer, VSize& ioBytesInBuffer,
						VSize inTrailingBytes);
	// The same, appending to a memory buffer.
	bool ConvertToBuffer(const UniChar* inSource, VIndex inSourceChars, VMemoryBuffer<>& ioBuffer,
						 VSize inTrailingBytes);
};

// UTF-16 in the native (little-endian) order: a copy.
class VToUnicodeConverter_Null : public VToUnicodeConverter {
public:
	bool ConvertString(const void* inSource, VSize inSourceBytes, VSize* outBytesConsumed,
					   VString& ioString) override;
	bool Convert(const void* inSource, VSize inSourceBytes, VSize* outBytesConsumed, UniChar* inDestination,
				 VIndex inDestinationChars, VIndex* outProducedChars) override;
};

class VFromUnicodeConverter_Null : public VFromUnicodeConverter {
public:
	bool Convert(const UniChar* inSource, VIndex inSourceChars, VIndex* outCharsConsumed, void* inBuffer,
				 VSize inBufferSize, VSize* outBytesProduced) override;
	VSize GetCharSize() const override { return 2; }
};

// UTF-16 in the other byte order.
class VToUnicodeConverter_Swap : public VToUnicodeConverter {
public:
	bool ConvertString(const void* inSource, VSize inSourceBytes, VSize* outBytesConsumed,
					   VString& ioString) override;
	bool Convert(const void* inSource, VSize inSourceBytes, VSize* outBytesConsumed, UniChar* inDestination,
				 VIndex inDestinationChars, VIndex* outProducedChars) override;
};

class VFromUnicodeConverter_Swap : public VFromUnicodeConverter {
public:
	bool Convert(const UniChar* inSource, VIndex inSourceChars, VIndex* outCharsConsumed, void* inBuffer,
				 VSize inBufferSize, VSize* outBytesProduced) override;
	VSize GetCharSize() const override { return 2; }
};

// What a character set without a converter gets: it converts nothing, and
// never answers that it did.
class VToUnicodeConverter_Void : public VToUnicodeConverter {
public:
	bool IsValid() const override { return false; }
	bool ConvertString(const void* inSource, VSize inSourceBytes, VSize* outBytesConsumed,
					   VString& ioString) override;
	bool Convert(const void* inSource, VSize inSourceBytes, VSize* outBytesConsumed, UniChar* inDestination,
				 VIndex inDestinationChars, VIndex* outProducedChars) override;
};

class VFromUnicodeConverter_Void : public VFromUnicodeConverter {
public:
	bool IsValid() const override { return false; }
	bool Convert(const UniChar* inSource, VIndex inSourceChars, VIndex* outCharsConsumed, void* inBuffer,
				 VSize inBufferSize, VSize* outBytesProduced) override;
	VSize GetCharSize() const override { return 1; }
};

} // namespace qirn
