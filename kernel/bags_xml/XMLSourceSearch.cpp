/*
 * Searches a source for entity references in the characters the XML library would decode from it,
 * one block of bytes per Read. The first Read works out the reading from that block with
 * XMLSourceReadingOf, searches its leading characters, and from then on every block skips the
 * bytes before fStart and is decoded as UTF-8, UTF-16 or through a transcoder. fSearchable only
 * ever turns false, after which Read finds nothing.
 */
#include "bags_xml/XMLSourceSearch.h"

#include <xercesc/util/XMLException.hpp>

#include <algorithm>
#include <vector>

namespace qirn {

namespace {

// Characters decoded at a time.
constexpr size_t kCharacters = 4096;

} // namespace

XMLSourceSearch::XMLSourceSearch(const XMLCh* inGivenEncoding)
{
	if (inGivenEncoding != nullptr)
		fGivenEncoding = inGivenEncoding;
}

XMLSourceSearch::~XMLSourceSearch() = default;

bool XMLSourceSearch::Read(const uint8_t* inBytes, size_t inSize, const Found& inFound)
{
	// The caller then counts every declared entity as used, so a block is never searched once one
	// could not be.
	if (!fSearchable)
		return false;
	if (!fStarted) {
		fStarted = true;
		fReading = XMLSourceReadingOf(inBytes, inSize, fGivenEncoding ? fGivenEncoding->c_str() : nullptr);
		if (fReading.fKnown && fReading.fForm.fKind == XMLTextForm::EKind::kTranscoded) {
			fTranscoder = XMLMakeTranscoder(fReading.fForm, kCharacters);
			// The library has no transcoder either, and reads nothing more.
			if (fTranscoder == nullptr)
				fReading.fKnown = false;
		}
		if (!fReading.fKnown)
			return fSearchable = false;
		fFinder.Find(reinterpret_cast<const XMLCh*>(fReading.fLeading.data()), fReading.fLeading.size(), inFound);
	} else if (fReading.fOnlyIfNoMore && inSize != 0) {
		return fSearchable = false;
	}
	// The bytes before the start are those of the leading characters.
	const uint64_t start = fReading.fStart;
	// For example, with fStart 3 (a UTF-8 mark) and a first block of 2 bytes, both are skipped and
	// fOffset becomes 2; the next block skips 1 more.
	const size_t skipped = fOffset < start ? static_cast<size_t>(std::min<uint64_t>(inSize, start - fOffset)) : 0;
	fOffset += inSize;
	const uint8_t* const bytes = inBytes + skipped;
	const size_t size = inSize - skipped;
	switch (fReading.fForm.fKind) {
	case XMLTextForm::EKind::kUTF8:
		fFinder.FindUTF8(bytes, size, inFound);
		break;
	case XMLTextForm::EKind::kUTF16LE:
	case XMLTextForm::EKind::kUTF16BE:
		fFinder.FindUTF16(bytes, size, fReading.fForm.fKind == XMLTextForm::EKind::kUTF16BE, inFound);
		break;
	case XMLTextForm::EKind::kTranscoded:
		_Transcode(bytes, size, inFound);
		break;
	}
	return fSearchable;
}

void XMLSourceSearch::_Transcode(const uint8_t* inBytes, size_t inSize, const Found& inFound)
{
	const uint8_t* bytes = inBytes;
	size_t size = inSize;
	// A character cut between two blocks is decoded whole.
	std::string joined;
	if (!fCut.empty()) {
		joined = fCut;
		joined.append(reinterpret_cast<const char*>(inBytes), inSize);
		bytes = reinterpret_cast<const uint8_t*>(joined.data());
		size = joined.size();
	}
	std::vector<XMLCh> characters(kCharacters);
	std::vector<unsigned char> sizes(kCharacters);
	while (size != 0) {
		XMLSize_t eaten = 0;
		XMLSize_t count = 0;
		try {
			count = fTranscoder->transcodeFrom(bytes, size, characters.data(), kCharacters, eaten, sizes.data());
		} catch (const xercesc::XMLException&) {
			// The library stops where its transcoder does: nothing after
			// is read.
			fSearchable = false;
			return;
		}
		fFinder.Find(characters.data(), count, inFound);
		// No bytes taken means what is left is only the start of a character; it waits in fCut.
		if (eaten == 0)
			break;
		bytes += eaten;
		size -= eaten;
	}
	// Prepended to the next block, so a character split across Reads is decoded once and whole.
	fCut.assign(reinterpret_cast<const char*>(bytes), size);
}

} // namespace qirn
