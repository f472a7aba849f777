// Texts read as values: numbers, Booleans and hexadecimal numbers of a
// string, identifiers, times, durations, decimal seconds and Base64. The
// first input byte picks the reader; the rest is the text (UTF-8), or the
// bytes for Base64. What must hold: no reader goes past its text; what a
// reader takes, written by its own writer, reads back to the same value.
#include "FuzzSupport.h"

#include "core/Base64Coder.h"
#include "core/DecimalSeconds.h"
#include "core/VDuration.h"
#include "core/VMemoryBuffer.h"
#include "core/VString.h"
#include "core/VTime.h"
#include "core/VUUID.h"

#include <cstring>

namespace {

using namespace qirn;

void CheckNumbers(const VString& inText)
{
	(void)inText.GetBoolean();
	(void)inText.GetWord();
	(void)inText.GetHexLong();
	bool overflow = false;
	(void)inText.GetRealCheckOverflow(&overflow);
	const sLONG value = inText.GetLong();
	VString text;
	text.FromLong(value);
	QIRN_FUZZ_CHECK(text.GetLong() == value);
	const sLONG8 value8 = inText.GetLong8();
	text.FromLong8(value8);
	QIRN_FUZZ_CHECK(text.GetLong8() == value8);
	text.FromHexLong(static_cast<sLONG>(inText.GetHexLong()));
	QIRN_FUZZ_CHECK(text.GetHexLong() == inText.GetHexLong());
}

void CheckUUID(const VString& inText)
{
	VUUID id;
	id.FromString(inText);
	VString text;
	id.GetString(text);
	VUUID again;
	again.FromString(text);
	QIRN_FUZZ_CHECK(again == id);
}

void CheckTime(const VString& inText)
{
	VTime time;
	time.FromString(inText);
	VTime xml;
	(void)xml.FromXMLString(inText);
	VTime json;
	(void)json.FromJSONString(inText, 0);
	// A time with a date reads back from its UTC text. (A count of seconds
	// alone reads as a time of day past 24 hours, which no date text holds.)
	VTime rfc;
	if (rfc.FromRfc3339String(inText) && inText.GetUniChar(5) == u'-') {
		VString text;
		rfc.GetRfc3339String(text, VTime::kRFC3339_UTC);
		VTime again;
		QIRN_FUZZ_CHECK(again.FromRfc3339String(text));
		QIRN_FUZZ_CHECK(again == rfc);
	}
}

// A duration read from any of its forms is written as ISO 8601 (exact to
// the millisecond), which reads back to it.
void CheckDurationWritten(const VDuration& inDuration)
{
	VString text;
	inDuration.GetXMLString(text, VDuration::kXML_ISO8601);
	if (text.IsEmpty())
		return;
	VDuration again;
	QIRN_FUZZ_CHECK(again.FromXMLString(text));
	QIRN_FUZZ_CHECK(again == inDuration);
}

void CheckDuration(const VString& inText)
{
	VDuration duration;
	duration.FromString(inText);
	CheckDurationWritten(duration);
	VDuration xml;
	if (xml.FromXMLString(inText))
		CheckDurationWritten(xml);
}

void CheckDecimalSeconds(const VString& inText)
{
	for (VIndex start = 0; start <= inText.GetLength() && start < 4; ++start) {
		VIndex pos = start;
		const DecimalSeconds read = DecimalSeconds::Read(inText.GetCPointer(), inText.GetLength(), pos);
		QIRN_FUZZ_CHECK(pos >= start && pos <= inText.GetLength());
		QIRN_FUZZ_CHECK(read.fDigits <= pos - start);
		QIRN_FUZZ_CHECK(read.fMilliseconds > -1000 && read.fMilliseconds < 1000);
	}
}

// Base64 in both alphabets, whole or kept as far as it goes: what decodes
// encodes to a text that decodes to the same bytes.
void CheckBase64(const uint8_t* inData, size_t inSize)
{
	for (const bool url : {false, true}) {
		for (const bool partial : {false, true}) {
			VMemoryBuffer<> decoded;
			const bool done = Base64Coder::Decode(inData, inSize, decoded, url, partial);
			if (!done && !partial) {
				QIRN_FUZZ_CHECK(decoded.GetDataSize() == 0);
				continue;
			}
			VMemoryBuffer<> encoded;
			QIRN_FUZZ_CHECK(url ? Base64Coder::EncodeURL(decoded.GetDataPtr(), decoded.GetDataSize(), encoded)
								: Base64Coder::Encode(decoded.GetDataPtr(), decoded.GetDataSize(), encoded));
			VMemoryBuffer<> again;
			QIRN_FUZZ_CHECK(Base64Coder::Decode(encoded.GetDataPtr(), encoded.GetDataSize(), again, url));
			QIRN_FUZZ_CHECK(again.GetDataSize() == decoded.GetDataSize());
			if (decoded.GetDataSize() > 0)
				QIRN_FUZZ_CHECK(std::memcmp(again.GetDataPtr(), decoded.GetDataPtr(), decoded.GetDataSize()) == 0);
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz::StartKernel();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize)
{
	fuzz::StartKernel();
	if (inSize == 0)
		return 0;
	fuzz::StFuzzInput input;
	const VString text = fuzz::TextFromBytes(inData + 1, inSize - 1, false);
	switch (inData[0] % 6) {
		case 0: CheckNumbers(text); break;
		case 1: CheckUUID(text); break;
		case 2: CheckTime(text); break;
		case 3: CheckDuration(text); break;
		case 4: CheckDecimalSeconds(text); break;
		default: CheckBase64(inData + 1, inSize - 1); break;
	}
	return 0;
}
