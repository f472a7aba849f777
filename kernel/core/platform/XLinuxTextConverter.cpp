#include "core/platform/XLinuxTextConverter.h"
#include "core/platform/XLinuxShiftStates.h"

#include "core/TextUnits.h"
#include "core/VMemoryBuffer.h"
#include "core/VString.h"
#include "runtime/VError.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <span>
#include <climits>
#include <cstring>

namespace qirn {

namespace {

struct ByteRange {
	uBYTE fFirst;
	uBYTE fLast;
};

// What ICU's table for a set gets wrong, amended around each conversion.
enum Amendment : uBYTE {
	// IBM's tables of code page 437 and 932 rotate three controls (0x1A
	// reads as U+001C, 0x1C as U+007F, 0x7F as U+001A); every other
	// converter, and the sets themselves, keep each control at its byte.
	kRotatedControls = 1,
	// A Mac set read through the standard set it extends: the C1 controls
	// and private-use characters of the standard set's table stand at bytes
	// where the Mac set has characters of its own.
	kForeignCharacters = 2,
};

struct ConverterRow {
	CharSet fCharSet;
	const char* fName;
	uBYTE fAmendments = 0;
	// A single-byte Mac set read through a standard set: the bytes where the
	// two sets differ, which read as U+FFFD and are never written.
	std::span<const ByteRange> fForeignBytes = {};
	// Rows the set has and ICU's table lacks, both ways.
	std::span<const XLinuxExtraRow> fExtraRows = {};
};

// Mac Arabic differs from ISO-8859-6 in its accented letters (0x80-0x9F),
// in its space (0xA0), its dollar (0xA4) and its hyphen (0xAD), all written
// right to left.
constexpr ByteRange kMacArabicForeign[] = {{0x80, 0xA0}, {0xA4, 0xA4}, {0xAD, 0xAD}};
// Mac Hebrew shares only the letters (0xE0-0xFA) with ISO-8859-8: the rest
// of its upper half holds accented letters, right-to-left punctuation and
// digits, and points.
constexpr ByteRange kMacHebrewForeign[] = {{0x80, 0xDF}, {0xFB, 0xFF}};

// The rows KS X 1001 gained in 1998 and 2002, which ICU's EUC-KR lacks.
constexpr XLinuxExtraRow kEUCKRAdded[] = {{{0xA2, 0xE6}, 0x20AC}, {{0xA2, 0xE7}, 0x00AE}, {{0xA2, 0xE8}, 0x327E}};

// ICU's own names, so that no alias table decides which mapping is used.
// ICU has no Mac Arabic, Mac Hebrew, Mac Chinese or Mac Japanese: each reads
// through the standard set it extends (the letters sit at the same bytes);
// the bytes only the Mac set defines decode as U+FFFD.
const ConverterRow kConverters[] = {
	{VTC_UTF_7, "UTF-7"},
	{VTC_EBCDIC_037, "ibm-37_P100-1995"},
	{VTC_PC_437, "ibm-437_P100-1995", kRotatedControls},
	{VTC_MacRoman, "macos-0_2-10.2"},
	{VTC_Windows_1252, "ibm-5348_P100-1997"},
	{VTC_MacCentralEurope, "macos-29-10.2"},
	{VTC_Windows_1250, "ibm-5346_P100-1998"},
	{VTC_MacCyrillic, "macos-7_3-10.2"},
	{VTC_Windows_1251, "ibm-5347_P100-1998"},
	{VTC_MacGreek, "macos-6_2-10.4"},
	{VTC_Windows_1253, "ibm-5349_P100-1998"},
	{VTC_MacTurkish, "macos-35-10.2"},
	{VTC_Windows_1254, "ibm-5350_P100-1998"},
	{VTC_MacArabic, "ibm-1089_P100-1995", 0, kMacArabicForeign},	// ISO-8859-6
	{VTC_Windows_1256, "ibm-9448_X100-2005"},
	{VTC_MacHebrew, "ibm-5012_P100-1999", 0, kMacHebrewForeign},	// ISO-8859-8
	{VTC_Windows_1255, "ibm-9447_P100-2002"},
	{VTC_MacCentralEurope2, "macos-29-10.2"},
	{VTC_Windows_1257, "ibm-9449_P100-2002"},
	{VTC_MacChineseSimplified, "ibm-1383_P110-1999", kForeignCharacters},	// EUC-CN (GB 2312)
	{VTC_GBK, "windows-936-2000"},
	{VTC_MacChineseTraditional, "windows-950-2000", kForeignCharacters},	// Big5
	{VTC_PC_950, "windows-950-2000"},
	{VTC_MacJapanese, "ibm-943_P15A-2003", kRotatedControls | kForeignCharacters},	// Shift_JIS
	{VTC_ShiftJIS, "ibm-943_P15A-2003", kRotatedControls},
	{VTC_ISO_2022_JP, "ISO_2022,locale=ja,version=0"},
	{VTC_Big5, "windows-950-2000"},
	{VTC_EUC_KR, "ibm-970_P110_P110-2006_U2", 0, {}, kEUCKRAdded},
	{VTC_KOI8_R, "ibm-878_P100-1996"},
	{VTC_ISO_8859_2, "ibm-912_P100-1995"},
	{VTC_ISO_8859_3, "ibm-913_P100-2000"},
	{VTC_ISO_8859_4, "ibm-914_P100-1995"},
	{VTC_ISO_8859_5, "ibm-915_P100-1995"},
	{VTC_ISO_8859_6, "ibm-1089_P100-1995"},
	{VTC_ISO_8859_7, "ibm-9005_X110-2007"},
	{VTC_ISO_8859_8, "ibm-5012_P100-1999"},
	{VTC_ISO_8859_9, "ibm-920_P100-1995"},
	{VTC_ISO_8859_10, "iso-8859_10-1998"},
	{VTC_ISO_8859_13, "ibm-921_P100-1995"},
	// GB2312 is read as code page 936, its superset, as the system always has.
	{VTC_GB2312, "windows-936-2000"},
	{VTC_GB2312_80, "ibm-5478_P100-1995"},
	{VTC_ISO_8859_15, "ibm-923_P100-1998"},
	{VTC_Windows_31J, "ibm-943_P15A-2003", kRotatedControls},
};

const ConverterRow* FindRow(CharSet inCharSet)
{
	for (const ConverterRow& row : kConverters) {
		if (row.fCharSet == inCharSet)
			return &row;
	}
	return nullptr;
}

XLinuxTableAmendments AmendmentsOf(const ConverterRow& inRow)
{
	XLinuxTableAmendments amendments;
	amendments.fExtraRows = inRow.fExtraRows;
	amendments.fRotatedControls = (inRow.fAmendments & kRotatedControls) != 0;
	amendments.fForeignCharacters = (inRow.fAmendments & kForeignCharacters) != 0;
	for (const ByteRange& range : inRow.fForeignBytes) {
		for (int byte = range.fFirst; byte <= range.fLast; ++byte)
			amendments.fForeignBytes.set(static_cast<size_t>(byte));
	}
	return amendments;
}

bool IsForeignCharacter(UniChar inUnit)
{
	return (inUnit >= 0x80 && inUnit <= 0x9F) || (inUnit >= 0xE000 && inUnit <= 0xF8FF);
}

void ThrowICUError(UErrorCode inError)
{
	VString name(u_errorName(inError));
	_ThrowError(VE_TEXT_CONVERSION_FAILED, &name);
}

UConverter* OpenConverter(const ConverterRow* inRow)
{
	if (inRow == nullptr)
		return nullptr;
	const char* name = inRow->fName;
	UErrorCode error = U_ZERO_ERROR;
	UConverter* converter = ucnv_open(name, &error);
	if (U_FAILURE(error)) {
		ThrowICUError(error);
		return nullptr;
	}
	return converter;
}

void CloseConverter(UConverter* inConverter)
{
	if (inConverter != nullptr)
		ucnv_close(inConverter);
}

// A converter is handed out only when ICU has the set.
template <class Converter>
Converter* NewValid(CharSet inCharSet)
{
	auto* converter = new Converter(inCharSet);
	if (!converter->IsValid()) {
		converter->Release();
		return nullptr;
	}
	return converter;
}

// Writes the set's own character where ICU's table lacks its row, and
// U+FFFD for the rest of what cannot be read, whatever substitute the set's
// table names (some name U+001A).
void SubstituteReplacementCharacter(const void* inContext, UConverterToUnicodeArgs* ioArgs,
									const char* inCodeUnits, int32_t inLength, UConverterCallbackReason inReason,
									UErrorCode* ioError)
{
	if (inReason > UCNV_IRREGULAR)
		return;
	auto* state = static_cast<XLinuxToUnicodeConverter::ReadCallback*>(const_cast<void*>(inContext));
	*ioError = U_ZERO_ERROR;
	if (inReason == UCNV_UNASSIGNED && inLength == 2) {
		for (const XLinuxExtraRow& row : state->fExtraRows) {
			if (static_cast<uBYTE>(inCodeUnits[0]) == row.fBytes[0] && static_cast<uBYTE>(inCodeUnits[1]) == row.fBytes[1]) {
				ucnv_cbToUWriteUChars(ioArgs, &row.fUnit, 1, 0, ioError);
				return;
			}
		}
	}
	const UChar replacement = 0xFFFD;
	ucnv_cbToUWriteUChars(ioArgs, &replacement, 1, 0, ioError);
}

// The bytes of a row ICU's table lacks, or the set's question mark.
void WriteExtraRowOrSubstitute(const void* inContext, UConverterFromUnicodeArgs* ioArgs, const UChar* inCodeUnits,
							   int32_t inLength, UChar32 inCodePoint, UConverterCallbackReason inReason,
							   UErrorCode* ioError)
{
	if (inReason == UCNV_UNASSIGNED) {
		for (const XLinuxExtraRow& row : *static_cast<const std::span<const XLinuxExtraRow>*>(inContext)) {
			if (inCodePoint == row.fUnit) {
				*ioError = U_ZERO_ERROR;
				ucnv_cbFromUWriteBytes(ioArgs, reinterpret_cast<const char*>(row.fBytes), 2, 0, ioError);
				return;
			}
		}
	}
	UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, ioArgs, inCodeUnits, inLength, inCodePoint, inReason, ioError);
}

// The source decoded from the initial state into the caller's room, with
// the offsets of the units when asked.
UErrorCode DecodeAside(UConverter* inConverter, bool inFlush, const char* inSource,
					   VSize inSourceBytes, UChar* outUnits, VSize inCapacity, int32_t* outOffsets,
					   int32_t& outProduced)
{
	UChar* written = outUnits;
	const char* read = inSource;
	ucnv_resetToUnicode(inConverter);
	UErrorCode error = U_ZERO_ERROR;
	ucnv_toUnicode(inConverter, &written, outUnits + inCapacity, &read, inSource + inSourceBytes, outOffsets,
				   inFlush, &error);
	outProduced = static_cast<int32_t>(written - outUnits);
	return error;
}

int32_t CappedCount(VSize inCount)
{
	return static_cast<int32_t>(std::min<VSize>(inCount, INT32_MAX));
}

} // namespace

// ---------------------------------------------------------------------------

const char* XLinuxToUnicodeConverter::CharSetToConverterName(CharSet inCharSet)
{
	const ConverterRow* row = FindRow(inCharSet);
	return row != nullptr ? row->fName : nullptr;
}

XLinuxToUnicodeConverter::XLinuxToUnicodeConverter(CharSet inCharSet)
	: fConverter(OpenConverter(FindRow(inCharSet)))
{
	if (fConverter == nullptr)
		return;
	fAmendments = AmendmentsOf(*FindRow(inCharSet));
	// Readers take the closest character where the set has only a near one.
	ucnv_setFallback(fConverter, true);
	const UConverterType type = ucnv_getType(fConverter);
	fStateful = type == UCNV_ISO_2022 || type == UCNV_UTF7;
	// A UTF-7 base64 run may end anywhere: bits left over at the end of the
	// source are the end of the run, not a cut character.
	fFlushed = type == UCNV_UTF7;
	UErrorCode error = U_ZERO_ERROR;
	fRead.fExtraRows = fAmendments.fExtraRows;
	ucnv_setToUCallBack(fConverter, SubstituteReplacementCharacter, &fRead, nullptr, nullptr, &error);
}

XLinuxToUnicodeConverter::~XLinuxToUnicodeConverter()
{
	CloseConverter(fConverter);
}

VToUnicodeConverter* XLinuxToUnicodeConverter::NewToUnicodeConverter(CharSet inCharSet)
{
	return NewValid<XLinuxToUnicodeConverter>(inCharSet);
}

bool XLinuxToUnicodeConverter::Convert(const void* inSource, VSize inSourceBytes, VSize* outBytesConsumed,
									   UniChar* inDestination, VIndex inDestinationChars, VIndex* outProducedChars)
{
	const char* source = static_cast<const char*>(inSource);
	if (!_Convert(source, inSourceBytes, outBytesConsumed, inDestination, inDestinationChars, outProducedChars,
				  false))
		return false;
	_Amend(source, inDestination, *outProducedChars);
	return true;
}

bool XLinuxToUnicodeConverter::_Convert(const char* inSource, VSize inSourceBytes, VSize* outBytesConsumed,
										UniChar* inDestination, VIndex inDestinationChars, VIndex* outProducedChars,
										bool inWholeText)
{
	*outBytesConsumed = 0;
	*outProducedChars = 0;
	if (fConverter == nullptr)
		return false;
	if (inSourceBytes == 0 || inDestinationChars <= 0 || inDestination == nullptr)
		return true;
	std::lock_guard lock(fMutex);
	const char* source = inSource;
	const VSize count = static_cast<VSize>(CappedCount(inSourceBytes));
	// The next call starts in the initial state, so a piece of a text may
	// only be cut where the set is in it.
	if (fStateful && !inWholeText)
		return _ConvertCut(source, count, outBytesConsumed, inDestination, inDestinationChars, outProducedChars);
	ucnv_resetToUnicode(fConverter);
	const char* read = source;
	UChar* written = reinterpret_cast<UChar*>(inDestination);
	UErrorCode error = U_ZERO_ERROR;
	// Not flushed (but UTF-7): the bytes of a character cut by the end stay
	// pending, and are left to the caller rather than read as a bad one.
	ucnv_toUnicode(fConverter, &written, written + inDestinationChars, &read, source + count, nullptr, fFlushed,
				   &error);
	if (error == U_BUFFER_OVERFLOW_ERROR)
		return _ConvertCut(source, count, outBytesConsumed, inDestination, inDestinationChars, outProducedChars);
	if (U_FAILURE(error)) {
		ThrowICUError(error);
		return false;
	}
	int32_t pending = ucnv_toUCountPending(fConverter, &error);
	if (U_FAILURE(error) || pending < 0)
		pending = 0;
	*outBytesConsumed = static_cast<VSize>(read - source) - static_cast<VSize>(pending);
	*outProducedChars = static_cast<VIndex>(written - reinterpret_cast<UChar*>(inDestination));
	return true;
}

// ICU's table, mended: bytes of a Mac set that its stand-in reads as other
// characters, and the rotated controls.
void XLinuxToUnicodeConverter::_Amend(const char* inSource, UniChar* ioUnits, VIndex inCount) const
{
	const bool foreignBytes = fAmendments.fForeignBytes.any();
	for (VIndex k = 0; k < inCount; ++k) {
		UniChar& unit = ioUnits[k];
		// The stand-ins of the single-byte Mac sets read one unit per byte.
		if ((foreignBytes && fAmendments.fForeignBytes.test(static_cast<uBYTE>(inSource[k]))) ||
			(fAmendments.fForeignCharacters && IsForeignCharacter(unit))) {
			unit = 0xFFFD;
		} else if (fAmendments.fRotatedControls) {
			if (unit == 0x1C)
				unit = 0x1A;
			else if (unit == 0x7F)
				unit = 0x1C;
			else if (unit == 0x1A)
				unit = 0x7F;
		}
	}
}

// A stateful set is decoded in one call: the loop of the base class would
// read what that call leaves (a cut character) again from the initial state.
// Its text never has more characters than bytes.
bool XLinuxToUnicodeConverter::ConvertString(const void* inSource, VSize inSourceBytes, VSize* outBytesConsumed,
											 VString& ioString)
{
	if (!fStateful)
		return VToUnicodeConverter::ConvertString(inSource, inSourceBytes, outBytesConsumed, ioString);
	if (outBytesConsumed != nullptr)
		*outBytesConsumed = 0;
	VMemoryBuffer<> units;
	if (inSourceBytes >= static_cast<VSize>(VString::kMaxLength) ||
		!units.SetSize((inSourceBytes + 1) * sizeof(UniChar))) {
		_ThrowError(VE_TEXT_CONVERSION_FAILED);
		return false;
	}
	VSize consumed = 0;
	VIndex produced = 0;
	UniChar* first = static_cast<UniChar*>(units.GetDataPtr());
	_Convert(static_cast<const char*>(inSource), inSourceBytes, &consumed, first,
			 static_cast<VIndex>(inSourceBytes + 1), &produced, true);
	_Amend(static_cast<const char*>(inSource), first, produced);
	const VIndex before = ioString.GetLength();
	ioString.AppendUniChars(static_cast<const UniChar*>(units.GetDataPtr()), produced);
	if (ioString.GetLength() != before + produced)
		return false;
	if (outBytesConsumed != nullptr)
		*outBytesConsumed = consumed;
	return true;
}

// The destination is too small for the whole source, or the set has shift
// states. The bytes behind each character are only known from ICU's
// offsets, so the run is decoded aside and cut after the last whole
// character that fits; for a stateful set, only where the set is in its
// initial state, at the last such place the room reaches.
bool XLinuxToUnicodeConverter::_ConvertCut(const char* inSource, VSize inSourceBytes, VSize* outBytesConsumed,
										   UniChar* inDestination, VIndex inDestinationChars,
										   VIndex* outProducedChars)
{
	VMemoryBuffer<> units;
	VMemoryBuffer<> offsets;
	// A stateful set's text has hardly more characters than bytes. The
	// buffers are written before they are read: they are not cleared.
	VSize capacity = (fStateful ? inSourceBytes : 2 * inSourceBytes) + 16;
	UErrorCode error = U_ZERO_ERROR;
	int32_t produced = 0;
	for (;;) {
		if (capacity > INT32_MAX || !units.SetAllocatedSize(capacity * sizeof(UChar)) ||
			!offsets.SetAllocatedSize(capacity * sizeof(int32_t))) {
			_ThrowError(VE_MEMORY_FULL);
			return false;
		}
		error = DecodeAside(fConverter, fFlushed, inSource, inSourceBytes,
							static_cast<UChar*>(units.GetDataPtr()), capacity,
							static_cast<int32_t*>(offsets.GetDataPtr()), produced);
		if (error != U_BUFFER_OVERFLOW_ERROR)
			break;
		capacity *= 2;
	}
	if (U_FAILURE(error)) {
		ThrowICUError(error);
		return false;
	}
	int32_t pending = ucnv_toUCountPending(fConverter, &error);
	if (U_FAILURE(error) || pending < 0)
		pending = 0;
	const int32_t whole = static_cast<int32_t>(inSourceBytes) - std::min(pending, static_cast<int32_t>(inSourceBytes));
	// Units a flush writes may have no offset: they belong to the bytes
	// before them.
	int32_t* offset = static_cast<int32_t*>(offsets.GetDataPtr());
	for (int32_t k = 0, last = 0; k < produced; ++k) {
		offset[k] = std::clamp(offset[k], last, whole);
		last = offset[k];
	}
	const std::vector<char> initial = fStateful
											? XLinuxShiftStates::InitialPositions(fConverter, inSource, whole, offset,
																				  produced)
											: std::vector<char>();
	// The first take units are those whose bytes start before the cut. The
	// units of one character (a pair, a sequence the set maps to several
	// characters) carry the same offset and are never split; bytes that
	// read as nothing (an escape) may be consumed alone.
	int32_t take = std::min<int32_t>(produced, inDestinationChars);
	int32_t cut = 0;
	for (; take >= 0; --take) {
		const int32_t last = take == produced ? whole : offset[take];
		const int32_t first = take == 0 ? 0 : offset[take - 1];
		if (!fStateful) {
			if (last > first)
				cut = last;
		} else {
			for (int32_t position = last; position > first && cut == 0; --position) {
				if (initial[static_cast<size_t>(position)])
					cut = position;
			}
		}
		if (cut > 0)
			break;
	}
	take = std::max(take, 0);
	std::memcpy(inDestination, units.GetDataPtr(), static_cast<size_t>(take) * sizeof(UChar));
	*outProducedChars = take;
	*outBytesConsumed = static_cast<VSize>(cut);
	return true;
}


// ---------------------------------------------------------------------------

XLinuxFromUnicodeConverter::XLinuxFromUnicodeConverter(CharSet inCharSet)
	: fConverter(OpenConverter(FindRow(inCharSet)))
{
	if (fConverter == nullptr)
		return;
	fAmendments = AmendmentsOf(*FindRow(inCharSet));
	// Writers take the closest character too: a wave dash or a yen sign
	// where the set has the fullwidth tilde or the Roman yen.
	ucnv_setFallback(fConverter, true);
	// The set's own question mark: 0x6F in EBCDIC, where byte 0x3F is a
	// control character.
	// A set of two-byte characters only (GB 2312-80) has the fullwidth one.
	UErrorCode error = U_ZERO_ERROR;
	const UChar question = u'?';
	ucnv_setSubstString(fConverter, &question, 1, &error);
	if (U_FAILURE(error)) {
		const UChar fullwidth = 0xFF1F;
		error = U_ZERO_ERROR;
		ucnv_setSubstString(fConverter, &fullwidth, 1, &error);
	}
	fCharSize = std::max<VSize>(2, static_cast<VSize>(ucnv_getMaxCharSize(fConverter)));
	if (!fAmendments.fExtraRows.empty()) {
		error = U_ZERO_ERROR;
		ucnv_setFromUCallBack(fConverter, WriteExtraRowOrSubstitute, &fAmendments.fExtraRows, nullptr, nullptr,
							  &error);
	}
}

XLinuxFromUnicodeConverter::~XLinuxFromUnicodeConverter()
{
	CloseConverter(fConverter);
}

VFromUnicodeConverter* XLinuxFromUnicodeConverter::NewFromUnicodeConverter(CharSet inCharSet)
{
	return NewValid<XLinuxFromUnicodeConverter>(inCharSet);
}

bool XLinuxFromUnicodeConverter::Convert(const UniChar* inSource, VIndex inSourceChars, VIndex* outCharsConsumed,
										 void* inBuffer, VSize inBufferSize, VSize* outBytesProduced)
{
	*outCharsConsumed = 0;
	*outBytesProduced = 0;
	if (fConverter == nullptr)
		return false;
	if (inSourceChars <= 0 || inBufferSize == 0 || inBuffer == nullptr)
		return true;
	const UChar* source = reinterpret_cast<const UChar*>(inSource);
	VIndex count = inSourceChars;
	if (IsHighSurrogate(source[count - 1]))
		--count;
	// The characters a Mac set has elsewhere than its stand-in are given to
	// ICU as a noncharacter, which no set has: they are written as '?'.
	VMemoryBuffer<> amended;
	if (fAmendments.fForeignCharacters && std::any_of(source, source + count, IsForeignCharacter)) {
		if (!amended.SetSize(static_cast<VSize>(count) * sizeof(UChar))) {
			_ThrowError(VE_MEMORY_FULL);
			return false;
		}
		UChar* copy = static_cast<UChar*>(amended.GetDataPtr());
		std::transform(source, source + count, copy,
					   [](UChar inUnit) { return IsForeignCharacter(inUnit) ? UChar(0xFFFF) : inUnit; });
		source = copy;
	}
	char* buffer = static_cast<char*>(inBuffer);
	const int32_t room = CappedCount(inBufferSize);
	std::lock_guard lock(fMutex);
	// Flushed, so that the bytes end in the set's initial state. When they do
	// not fit, the run is cut and converted again: first at the character
	// ICU stopped after, then, when that still overflows (the bytes that
	// close a shift did not fit), one character earlier each time.
	while (count > 0) {
		ucnv_resetFromUnicode(fConverter);
		const UChar* read = source;
		char* written = buffer;
		UErrorCode error = U_ZERO_ERROR;
		ucnv_fromUnicode(fConverter, &written, buffer + room, &read, source + count, nullptr, true, &error);
		if (error == U_BUFFER_OVERFLOW_ERROR) {
			VIndex stop = static_cast<VIndex>(read - source);
			if (stop < count) {
				count = stop;
			} else {
				const bool pair = count >= 2 && IsLowSurrogate(source[count - 1]) && IsHighSurrogate(source[count - 2]);
				count -= pair ? 2 : 1;
			}
			continue;
		}
		if (U_FAILURE(error)) {
			ThrowICUError(error);
			return false;
		}
		*outCharsConsumed = count;
		*outBytesProduced = static_cast<VSize>(written - buffer);
		_Amend(buffer, *outBytesProduced);
		return true;
	}
	ucnv_resetFromUnicode(fConverter);
	return true;
}

// The reverse of the reader's amendments. The rotated controls are single
// bytes that never occur inside a character of their sets.
void XLinuxFromUnicodeConverter::_Amend(char* ioBytes, VSize inCount) const
{
	if (!fAmendments.fRotatedControls && fAmendments.fForeignBytes.none())
		return;
	for (VSize k = 0; k < inCount; ++k) {
		char& byte = ioBytes[k];
		if (fAmendments.fForeignBytes.test(static_cast<uBYTE>(byte)))
			byte = '?';
		else if (fAmendments.fRotatedControls) {
			if (byte == 0x1A)
				byte = 0x1C;
			else if (byte == 0x7F)
				byte = 0x1A;
			else if (byte == 0x1C)
				byte = 0x7F;
		}
	}
}

} // namespace qirn
