#pragma once

// What one parse may make of its document, for the SAX bridge and the DOM
// parser alike. Internal: callers never link to the XML library.
#include "bags_xml/XMLEntityReferences.h"
#include "bags_xml/XMLExpansionBound.h"
#include "bags_xml/XMLSourceSearch.h"
#include "json/VJSONNesting.h"
#include "runtime/VError.h"

#include <xercesc/framework/XMLEntityDecl.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/util/XercesDefs.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qirn {

// Elements nest at most as deep as every bag reader takes.
constexpr uint32 kXMLMaxDepth = kJSONMaxDepth;

// Characters handed over (text and attribute values) beyond what the
// document and the entity files it read hold. Without entities or
// defaulted attributes a parse never hands over more than its input; the
// library bounds how many entities it expands, not what they expand to,
// and a few kilobytes of nested declarations become gigabytes.
constexpr uint64_t kXMLExpansionLimit = 10'000'000;

// Entity expansions allowed in one document at most: far above what real
// documents use, far below what a nested-entity bomb needs.
constexpr XMLSize_t kXMLExpansionCountLimit = 50000;

// Thrown through the XML library from a callback, to stop a parse past a
// limit; carries the fatal error the parse then answers, with the position
// taken before the library's readers are unwound.
struct XMLParseStopped {
	const XMLCh* fMessage = nullptr;
	int64_t fLine = 0;
	int64_t fColumn = 0;
	std::u16string fSystemID;
	std::u16string fPublicID;
};

// Counts one parse. Each check throws XMLParseStopped past its limit.
class XMLParseLimits {
public:
	explicit XMLParseLimits(uint64_t inInputBytes) : fBudget(inInputBytes + kXMLExpansionLimit) {}

	// Where the scanner stands, for the error; may stay null.
	void SetLocator(const xercesc::Locator* inLocator) { fLocator = inLocator; }

	// The scanner whose count of expansions the entities in use hold down.
	void SetScanner(xercesc::XMLScanner* inScanner) { fScanner = inScanner; }

	// The document's bytes, in order, as the library reads them (before it
	// scans them); inGivenEncoding (may be null) is what the source was told
	// it holds.
	void ReadDocument(const void* inBytes, size_t inSize, const XMLCh* inGivenEncoding)
	{
		if (fDocument == nullptr)
			fDocument = std::make_unique<XMLSourceSearch>(inGivenEncoding);
		_ReadSource(*fDocument, static_cast<const uint8_t*>(inBytes), inSize);
		_CheckDefaults();
	}

	// An entity file, read whole before the library reads it, adds to what
	// the document holds and may refer to entities.
	void ReadEntityFile(const void* inBytes, size_t inSize)
	{
		fBudget += inSize;
		XMLSourceSearch file;
		_ReadSource(file, static_cast<const uint8_t*>(inBytes), inSize);
		_CheckDefaults();
	}

	void EnterElement()
	{
		// No declaration follows the first element: what is read from now on
		// only counts where it names an entity declared.
		if (!fDeclarationsOver) {
			fDeclarationsOver = true;
			fEntities.EndDeclarations();
			fDefaults.EndDeclarations();
			fParameterTexts.EndDeclarations();
		}
		// The cause goes under the parse's fatal error, as the other bag
		// readers raise it.
		if (++fDepth > kXMLMaxDepth) {
			_ThrowError(VE_STACK_OVERFLOW);
			_Stop(u"elements nest deeper than 1000 levels");
		}
	}
	void LeaveElement()
	{
		if (fDepth > 0)
			--fDepth;
	}
	// The elements open, the one being started included.
	uint32 Depth() const { return fDepth; }
	// The library builds a start tag's attribute values whole before any
	// callback sees them, and bounds how many expansions there are, not what
	// they make. One expansion makes at most its entity's replacement text
	// (the entities that text names are expansions of their own), so
	// holding the count at the budget divided by the longest text in use
	// bounds what expansions make, in attribute values as in text. An
	// entity is in use once a text that the library reads or makes names
	// it: the document's bytes, an entity file, or a replacement text,
	// general or parameter (character references there make references
	// that no byte shows). The library reads a source's bytes before it
	// scans them and expands no entity before its declaration, so an entity
	// is weighed before its first expansion. The limit is lowered while the
	// parse goes on, the expansions already made still counted.
	// Called for each entity the document declares, not for one ignored.
	// A parameter entity's text is read where it is named, as the bytes are:
	// each reference to it found weighs its text with what that text names.
	void DeclareEntity(const xercesc::XMLEntityDecl& inDecl, bool inIsParameter)
	{
		bool namesEntities = false;
		if (inDecl.getValue() != nullptr) {
			XMLReferenceFinder references;
			const auto Found = [this, &namesEntities](uint64_t inName, bool inParameter) {
				if (!inParameter) {
					namesEntities = true;
					_Weigh(fEntities.Refer(inName));
				}
			};
			references.Find(inDecl.getValue(), inDecl.getValueLen(), Found);
		}
		if (!inIsParameter)
			_Weigh(fEntities.Declare(inDecl.getName(), inDecl.getValueLen()));
		else if (namesEntities)
			fDefaults.CountDeclarations();
		fDefaults.Declare(inDecl.getName(), inDecl.getValue(), inDecl.getValueLen(), inIsParameter);
		fParameterTexts.Declare(inDecl.getName(), inDecl.getValue(), inDecl.getValueLen(), inIsParameter);
		_CheckDefaults();
	}

	// The library expands the entities of a default value in the DTD
	// without counting them, and builds the value whole when it reads the
	// declaration: a few nested declarations make gigabytes there before
	// any callback sees them. While a list of attribute declarations is
	// read, what every reference read could make expanded in full (see
	// XMLExpansionBound) must stay within the budget: that covers its
	// default values, which have been read before they are scanned, and
	// whose entities have been declared, and those of every list before it,
	// a list in a parameter entity's text once for each reference to it.
	// Outside such a list the count of expansions and the characters handed
	// over bound what is made.
	void StartAttributeList()
	{
		fInAttributeList = true;
		_CheckDefaults();
	}
	void EndAttributeList() { fInAttributeList = false; }

	void Produce(uint64_t inUnits)
	{
		fProduced += inUnits;
		if (fProduced > fBudget)
			_Stop(u"entity expansion makes more than 10000000 characters beyond the document");
	}

private:
	// A text read, as opposed to one the library makes.
	void _ReadSource(XMLSourceSearch& ioSource, const uint8_t* inBytes, size_t inSize)
	{
		// After the document type, a text read only weighs where it names an
		// entity declared and not yet in use: without one, nothing it holds
		// counts.
		if (!fEntities.MayWeigh())
			return;
		fDefaults.ReadBytes(inSize);
		fParameterTexts.ReadBytes(inSize);
		const bool searched = ioSource.Read(inBytes, inSize, [this](uint64_t inName, bool inParameter) {
			fDefaults.Read(inName, inParameter);
			fParameterTexts.Read(inName, inParameter);
			if (!inParameter)
				_Weigh(fEntities.Refer(inName));
		});
		if (!searched && !fUnsearched) {
			// A source whose references cannot be found: every entity
			// declared counts as used.
			fUnsearched = true;
			_Weigh(fEntities.UseAll());
			fDefaults.Unsearched();
			fParameterTexts.Unsearched();
		}
		if (ioSource.SawCharacterReference())
			fDefaults.CountDeclarations();
	}

	// The library counts no expansion of a parameter entity: each reference
	// to one scans its text again, and a few nested declarations make it
	// scan more than it could in years. What the references read make it
	// scan stays within the budget, checked whenever it may have grown,
	// before the library reaches them.
	void _CheckDefaults()
	{
		if ((fInAttributeList && fDefaults.Total() > fBudget) || fParameterTexts.Total() > fBudget)
			_Stop(u"entity expansion makes more than 10000000 characters beyond the document");
	}

	void _Weigh(bool inLongestGrew)
	{
		if (!inLongestGrew || fScanner == nullptr)
			return;
		const uint64_t allowed = kXMLExpansionLimit / std::max<uint64_t>(fEntities.LongestUsed(), 1);
		_SetExpansionCountLimit(
			*fScanner, static_cast<XMLSize_t>(std::clamp<uint64_t>(allowed, 1, kXMLExpansionCountLimit)));
	}

	// The scanner takes the limit of its security manager when it is given
	// one, and resets its count then: the limit alone is changed here, the
	// expansions already made still count.
	struct _ScannerLimit : xercesc::XMLScanner {
		static void Set(xercesc::XMLScanner& ioScanner, XMLSize_t inLimit)
		{
			ioScanner.*(&_ScannerLimit::fEntityExpansionLimit) = inLimit;
		}
	};
	static void _SetExpansionCountLimit(xercesc::XMLScanner& ioScanner, XMLSize_t inLimit)
	{
		if (ioScanner.getSecurityManager() != nullptr)
			_ScannerLimit::Set(ioScanner, inLimit);
	}

	[[noreturn]] void _Stop(const XMLCh* inMessage) const
	{
		XMLParseStopped stopped;
		stopped.fMessage = inMessage;
		if (fLocator != nullptr) {
			stopped.fLine = static_cast<int64_t>(fLocator->getLineNumber());
			stopped.fColumn = static_cast<int64_t>(fLocator->getColumnNumber());
			if (const XMLCh* id = fLocator->getSystemId())
				stopped.fSystemID = id;
			if (const XMLCh* id = fLocator->getPublicId())
				stopped.fPublicID = id;
		}
		throw stopped;
	}

	const xercesc::Locator* fLocator = nullptr;
	uint64_t fBudget;
	uint64_t fProduced = 0;
	xercesc::XMLScanner* fScanner = nullptr;
	XMLEntityUse fEntities;
	XMLExpansionBound fDefaults;
	XMLExpansionBound fParameterTexts{true};
	bool fInAttributeList = false;
	bool fDeclarationsOver = false;
	bool fUnsearched = false;
	std::unique_ptr<XMLSourceSearch> fDocument;
	uint32 fDepth = 0;
};

} // namespace qirn
