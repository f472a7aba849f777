// Texts read as values: numbers, Booleans and hexadecimal numbers of a
// string, identifiers, times, durations, decimal seconds, Base64 and
// four-character codes. The first input byte picks the reader; the rest is
// the text (UTF-8), or the bytes for Base64. What must hold: no reader goes
// past its text; what a reader takes, written by its own writer, reads back
// to the same value. A four-character code is the text's UTF-8 bytes padded
// with spaces, or 0 past four bytes; four bytes that are UTF-8, written as
// a code's text, read back as that code.
#include "FuzzSupport.h"

#include "core/Base64Coder.h"
#include "core/DecimalSeconds.h"
#include "core/VDuration.h"
#include "core/VMemoryBuffer.h"
#include "core/VString.h"
#include "core/VTime.h"
#include "core/VUUID.h"

#include <cstring>

namespace QIRN_FUZZ_LOCAL {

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

bool SameUnits(const VString& inA, const VString& inB)
{
	return inA.GetLength() == inB.GetLength() &&
		   std::memcmp(inA.GetCPointer(), inB.GetCPointer(), static_cast<size_t>(inA.GetLength()) * sizeof(UniChar)) == 0;
}

// The text's UTF-8 bytes, encoded here; false on a lone surrogate.
bool UTF8Of(const VString& inText, std::string& outBytes)
{
	outBytes.clear();
	const UniChar* units = inText.GetCPointer();
	for (VIndex i = 0; i < inText.GetLength(); ++i) {
		uint32_t c = units[i];
		if (c >= 0xD800 && c < 0xDC00 && i + 1 < inText.GetLength() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
			c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
		else if (c >= 0xD800 && c < 0xE000)
			return false;
		if (c < 0x80) {
			outBytes += static_cast<char>(c);
		} else if (c < 0x800) {
			outBytes += static_cast<char>(0xC0 | (c >> 6));
			outBytes += static_cast<char>(0x80 | (c & 0x3F));
		} else if (c < 0x10000) {
			outBytes += static_cast<char>(0xE0 | (c >> 12));
			outBytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
			outBytes += static_cast<char>(0x80 | (c & 0x3F));
		} else {
			outBytes += static_cast<char>(0xF0 | (c >> 18));
			outBytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
			outBytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
			outBytes += static_cast<char>(0x80 | (c & 0x3F));
		}
	}
	return true;
}

void CheckOsType(const VString& inText, const uint8_t* inData, size_t inSize)
{
	const OsType type = inText.GetOsType();
	std::string bytes;
	if (UTF8Of(inText, bytes)) {
		if (bytes.size() > 4) {
			QIRN_FUZZ_CHECK(type == 0);
		} else {
			OsType expected = 0;
			for (size_t i = 0; i < 4; ++i)
				expected = (expected << 8) | (i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : uint8_t(' '));
			QIRN_FUZZ_CHECK(type == expected);
			// Written back: the text, padded with spaces.
			VString written;
			written.FromOsType(type);
			VString padded(inText);
			for (size_t i = bytes.size(); i < 4; ++i)
				padded.AppendUniChar(u' ');
			QIRN_FUZZ_CHECK(SameUnits(written, padded));
		}
	}
	// The first four bytes as a code: its text, through both writers, is
	// the same; when the bytes are UTF-8 it reads back as the code.
	if (inSize < 4)
		return;
	const OsType code = static_cast<OsType>(inData[0]) << 24 | static_cast<OsType>(inData[1]) << 16 |
						static_cast<OsType>(inData[2]) << 8 | static_cast<OsType>(inData[3]);
	VString written;
	written.FromOsType(code);
	QIRN_FUZZ_CHECK(SameUnits(written, VOsTypeString(code)));
	std::string again;
	if (UTF8Of(written, again) && again == std::string(reinterpret_cast<const char*>(inData), 4))
		QIRN_FUZZ_CHECK(written.GetOsType() == code);
}

int FuzzOneInput(const uint8_t* inData, size_t inSize)
{
	fuzz::StartKernel();
	if (inSize == 0)
		return 0;
	fuzz::StFuzzInput input;
	const VString text = fuzz::TextFromBytes(inData + 1, inSize - 1, false);
	// Seven readers: the seeds' selector bytes (0 to 5, and 255) keep the
	// readers they had among six.
	switch (inData[0] % 7) {
		case 0: CheckNumbers(text); break;
		case 1: CheckUUID(text); break;
		case 2: CheckTime(text); break;
		case 3: CheckDuration(text); break;
		case 4: CheckDecimalSeconds(text); break;
		case 5: CheckBase64(inData + 1, inSize - 1); break;
		default: CheckOsType(text, inData + 1, inSize - 1); break;
	}
	return 0;
}

} // namespace QIRN_FUZZ_LOCAL

QIRN_FUZZ_ENTRY_ONE_INPUT(FuzzOneInput);
