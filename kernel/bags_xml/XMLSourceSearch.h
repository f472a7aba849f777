#pragma once

// The references ("&name;", "%name;") a source holds, found in its text as
// the XML library reads it, a block of bytes at a time. Internal to the XML
// parsers.
#include "bags_xml/XMLEntityReferences.h"
#include "bags_xml/XMLSourceEncoding.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qirn {

class XMLSourceSearch {
public:
	// inFound(hash, isParameter) for each reference found.
	using Found = std::function<void(uint64_t, bool)>;

	// inGivenEncoding (may be null): what the source was told it holds; kept
	// for the first Read.
	explicit XMLSourceSearch(const XMLCh* inGivenEncoding = nullptr);
	~XMLSourceSearch();
	XMLSourceSearch(const XMLSourceSearch&) = delete;
	XMLSourceSearch& operator=(const XMLSourceSearch&) = delete;

	// The source's next bytes, in order, the first block first as the
	// library reads it (or the whole source). False once the source's
	// reading cannot be told, from then on.
	bool Read(const uint8_t* inBytes, size_t inSize, const Found& inFound);

	// Whether a character reference ("&#...;") was passed over.
	bool SawCharacterReference() const { return fFinder.SawCharacterReference(); }

private:
	void _Transcode(const uint8_t* inBytes, size_t inSize, const Found& inFound);

	std::optional<std::u16string> fGivenEncoding;
	bool fStarted = false;
	bool fSearchable = true;
	XMLSourceReading fReading;
	uint64_t fOffset = 0;
	std::unique_ptr<xercesc::XMLTranscoder> fTranscoder;
	// Bytes of a character cut at the end of the last block.
	std::string fCut;
	XMLReferenceFinder fFinder;
};

} // namespace qirn
