// Text read from a stream of bytes: the character set guessed from the
// leading bytes (a byte-order mark, or UTF-8 when the bytes are), else the
// one the first input byte picks among every set the kernel lists; the
// second byte gives the count of units asked at a time. The stream is read
// whole, in counted pieces and line by line. What must hold: no reading
// goes past the bytes; the pieces, where they reach the end, make the whole
// text, and a beginning of it otherwise; reading line by line comes to the
// end.
#include "FuzzCharSets.h"
#include "FuzzSupport.h"

#include "core/VString.h"
#include "core/VTextConverter.h"
#include "core/VTextConverters.h"
#include "files/VConstPtrStream.h"

#include <vector>

namespace QIRN_FUZZ_LOCAL {

using namespace qirn;
using fuzz::CharSets;

bool IsStateful(CharSet inCharSet)
{
	VToUnicodeConverter* converter = VTextConverters::Get()->RetainToUnicodeConverter(inCharSet);
	const bool stateful = converter != nullptr && converter->IsStateful();
	if (converter != nullptr)
		converter->Release();
	return stateful;
}

class StTextStream {
public:
	StTextStream(const uint8_t* inData, size_t inSize, CharSet inDefault) : fStream(inData, inSize), fSize(inSize)
	{
		QIRN_FUZZ_CHECK(fStream.OpenReading() == VE_OK);
		fStream.GuessCharSetFromLeadingBytes(inDefault);
	}
	~StTextStream()
	{
		QIRN_FUZZ_CHECK(fStream.GetPos() <= static_cast<sLONG8>(fSize));
		fStream.CloseReading();
	}
	StTextStream(const StTextStream&) = delete;
	StTextStream& operator=(const StTextStream&) = delete;

	VConstPtrStream fStream;
	size_t fSize;
};

VString Whole(const uint8_t* inData, size_t inSize, CharSet inDefault)
{
	StTextStream stream(inData, inSize, inDefault);
	VString text;
	(void)stream.fStream.GetText(text);
	return text;
}

void CheckPieces(const uint8_t* inData, size_t inSize, CharSet inDefault, sLONG inCount, const VString& inWhole)
{
	StTextStream stream(inData, inSize, inDefault);
	VString pieces;
	bool atEnd = false;
	for (size_t i = 0; i <= inSize + 1; ++i) {
		VString piece;
		const VError error = stream.fStream.GetText(piece, inCount, true);
		QIRN_FUZZ_CHECK(piece.GetLength() <= inCount + 1);
		pieces.AppendString(piece);
		if (error != VE_OK || piece.IsEmpty()) {
			atEnd = error == VE_OK || error == VE_STREAM_EOF;
			break;
		}
	}
	if (atEnd && stream.fStream.GetPos() == static_cast<sLONG8>(inSize))
		QIRN_FUZZ_CHECK(pieces.EqualToStringRaw(inWhole));
	else
		QIRN_FUZZ_CHECK(inWhole.BeginsWithRawString(pieces));
}

// Line by line to the end: each line ends once the stream does, inside
// the bytes.
void CheckLines(const uint8_t* inData, size_t inSize, CharSet inDefault)
{
	StTextStream stream(inData, inSize, inDefault);
	for (size_t i = 0; i <= inSize + 1; ++i) {
		VString line;
		if (stream.fStream.GetTextLine(line, (i & 1) != 0) != VE_OK)
			return;
	}
	QIRN_FUZZ_CHECK(!"a line read took no byte");
}

int FuzzInitialize(int*, char***)
{
	fuzz::StartKernel();
	CharSets();
	return 0;
}

int FuzzOneInput(const uint8_t* inData, size_t inSize)
{
	fuzz::StartKernel();
	if (inSize < 2 || CharSets().empty())
		return 0;
	fuzz::StFuzzInput input;
	const CharSet charSet = CharSets()[inData[0] % CharSets().size()];
	const sLONG count = 1 + inData[1] % 17;
	const uint8_t* bytes = inData + 2;
	const size_t size = inSize - 2;
	const VString whole = Whole(bytes, size, charSet);
	if (!fuzz::Skipped("counted-stateful") || !IsStateful(charSet))
		CheckPieces(bytes, size, charSet, count, whole);
	CheckLines(bytes, size, charSet);
	return 0;
}

} // namespace QIRN_FUZZ_LOCAL

QIRN_FUZZ_ENTRY_INITIALIZE(FuzzInitialize);
QIRN_FUZZ_ENTRY_ONE_INPUT(FuzzOneInput);
