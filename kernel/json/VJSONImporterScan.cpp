/*
 * Turns the scanner's tokens into the importer's public calls, copying a token's units into a
 * VString only when the caller asks for text. Also offers a quoted-string shortcut for UTF-8
 * sources, and lets the scratch buffer grow.
 */
#include "json/VJSONImporterScan.h"

#include <algorithm>
#include <memory>

namespace qirn {

// ---------------------------------------------------------------------------
// Tokens

VJSONImporter::JsonToken VJSONImporter::GetNextJSONToken(VString& outText, bool* outQuoted, VError* outError)
{
	Token token;
	JsonToken kind = _NextToken(token, outError);
	outText.FromUniString(token.fUnits, token.fLength);
	if (outQuoted != nullptr)
		*outQuoted = token.fQuoted;
	return kind;
}

VJSONImporter::JsonToken VJSONImporter::GetNextJSONToken(VError* outError)
{
	Token token;
	return _NextToken(token, outError);
}

VJSONImporter::JsonToken VJSONImporter::_NextTokenQuoted(Token& outToken, VError* outError)
{
	// With UTF-8 bytes already at a quote, the blank skip and dispatch of _NextTokenIn are passed
	// over.
	if (fBytes != nullptr && fPos < fLength && fBytes[fPos] == '"') {
		outToken = Token();
		fTokenStart = fPos;
		return _ScanString(fBytes, outToken, outError);
	}
	return _NextToken(outToken, outError);
}

void VJSONImporter::Scratch::_Reserve(size_t inCount)
{
	// Growth at least doubles: asking for 9 with capacity 8 gives 16.
	const size_t capacity = std::max(inCount, 2 * fCapacity);
	std::unique_ptr<UniChar[]> units(new UniChar[capacity]);
	// The kept units move over before the old heap block is freed.
	std::memcpy(units.get(), fUnits, fSize * sizeof(UniChar));
	fHeap = std::move(units);
	fUnits = fHeap.get();
	fCapacity = capacity;
}

} // namespace qirn
