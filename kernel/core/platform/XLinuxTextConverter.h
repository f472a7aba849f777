#pragma once

#include "core/VTextConverter.h"

#include <bitset>
#include <mutex>
#include <span>

struct UConverter;

namespace qirn {

// What a converter mends around ICU's table of its set: controls that IBM's
// tables move to other bytes, and the characters and bytes where a Mac set
// differs from the standard set it is read through.
struct XLinuxExtraRow {
	uBYTE fBytes[2];
	UniChar fUnit;
};

struct XLinuxTableAmendments {
	std::span<const XLinuxExtraRow> fExtraRows;
	bool fRotatedControls = false;
	bool fForeignCharacters = false;
	std::bitset<256> fForeignBytes;
};

// The legacy character sets (everything but the Unicode forms, US-ASCII and
// ISO-8859-1), converted by ICU. ICU's converter keeps the shift state of
// sets such as ISO-2022-JP and UTF-7, so every call starts from the set's
// initial state and an encoding ends in it: a call never leaks a state into
// the next, and what one call writes is complete text. A lock keeps the
// converter to one call at a time, so one object may serve several threads.
class XLinuxToUnicodeConverter : public VToUnicodeConverter {
public:
	// What ICU's callback for bytes it cannot read uses.
	struct ReadCallback {
		std::span<const XLinuxExtraRow> fExtraRows;
	};

	explicit XLinuxToUnicodeConverter(CharSet inCharSet);
	~XLinuxToUnicodeConverter() override;

	// A new converter with one reference, or null when the set has none.
	static VToUnicodeConverter* NewToUnicodeConverter(CharSet inCharSet);

	// The ICU converter that reads and writes the set, or null when none.
	static const char* CharSetToConverterName(CharSet inCharSet);

	bool IsValid() const override { return fConverter != nullptr; }

	// Bytes that cannot be read (malformed, or outside the set) decode as
	// U+FFFD and the run goes on, answering true: a call that answers false
	// (no converter, no memory) consumes nothing. A character cut by the end
	// of the source is left unconsumed. A stateful set's run stops at the
	// last place the room reaches where the set is in its initial state,
	// since the next call starts there: a shift the source leaves open is
	// left to the next call, with the bytes that follow (ConvertString reads
	// a whole text to its end), and a room shorter than a shifted run reads
	// nothing (VToUnicodeConverter::IsStateful says what callers do).
	bool Convert(const void* inSource, VSize inSourceBytes, VSize* outBytesConsumed, UniChar* inDestination,
				 VIndex inDestinationChars, VIndex* outProducedChars) override;

	bool ConvertString(const void* inSource, VSize inSourceBytes, VSize* outBytesConsumed,
					   VString& ioString) override;

	bool IsStateful() const override { return fStateful; }

	// ISO-2022-JP goes on after the escape of the shift in force; UTF-7
	// inside a base64 run from the run's last group of three units, after a
	// '+' and less the units of that group already read.
	ECountedText ConvertCounted(const char* inSource, VSize inSourceBytes, bool inAtEnd, VIndex inSkip,
								VIndex inCount, VString& ioText, VSize& outCut, std::string& outResumePrefix,
								VIndex& outResumeSkip) override;

private:
	// inWholeText: the source is all there is, so a stateful run is read to
	// its end even where it ends outside the initial state.
	bool _Convert(const char* inSource, VSize inSourceBytes, VSize* outBytesConsumed, UniChar* inDestination,
				  VIndex inDestinationChars, VIndex* outProducedChars, bool inWholeText);
	void _Amend(const char* inSource, UniChar* ioUnits, VIndex inCount) const;
	bool _ConvertCut(const char* inSource, VSize inSourceBytes, VSize* outBytesConsumed, UniChar* inDestination,
					 VIndex inDestinationChars, VIndex* outProducedChars);

	UConverter* fConverter;
	XLinuxTableAmendments fAmendments;
	bool fStateful = false;
	bool fFlushed = false;
	ReadCallback fRead;
	std::mutex fMutex;
};

class XLinuxFromUnicodeConverter : public VFromUnicodeConverter {
public:
	explicit XLinuxFromUnicodeConverter(CharSet inCharSet);
	~XLinuxFromUnicodeConverter() override;

	static VFromUnicodeConverter* NewFromUnicodeConverter(CharSet inCharSet);

	bool IsValid() const override { return fConverter != nullptr; }

	// A character outside the set is written as the set's '?' (after the
	// set's closest character, when it has one) and the run goes on. A high surrogate that ends the source waits, unconsumed, for
	// the rest of its character. With too little room the run stops after
	// the last whole character that fits, shift state closed.
	bool Convert(const UniChar* inSource, VIndex inSourceChars, VIndex* outCharsConsumed, void* inBuffer,
				 VSize inBufferSize, VSize* outBytesProduced) override;

	// The most bytes a unit may take, escape sequences included.
	VSize GetCharSize() const override { return fCharSize; }

private:
	void _Amend(char* ioBytes, VSize inCount) const;

	UConverter* fConverter;
	XLinuxTableAmendments fAmendments;
	VSize fCharSize = 2;
	std::mutex fMutex;
};

} // namespace qirn
