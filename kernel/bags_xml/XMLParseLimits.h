#pragma once

// What one parse may make of its document, for the SAX bridge and the DOM
// parser alike. Internal: callers never link to the XML library.
#include "json/VJSONNesting.h"
#include "runtime/VError.h"

#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/util/XercesDefs.hpp>

#include <algorithm>
#include <cstdint>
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

	// An entity file read adds to what the document holds.
	void AddInput(uint64_t inBytes) { fBudget += inBytes; }

	void EnterElement()
	{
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
	// holding the count at the budget divided by the longest text declared
	// so far bounds what expansions make, in attribute values as in text.
	// Called for each general entity the document declares.
	void DeclareEntity(xercesc::XMLScanner& ioScanner, XMLSize_t inValueLength)
	{
		fLongestEntity = std::max<uint64_t>(fLongestEntity, inValueLength);
		const uint64_t allowed = kXMLExpansionLimit / std::max<uint64_t>(fLongestEntity, 1);
		_SetExpansionCountLimit(
			ioScanner, static_cast<XMLSize_t>(std::clamp<uint64_t>(allowed, 1, kXMLExpansionCountLimit)));
	}

	void Produce(uint64_t inUnits)
	{
		fProduced += inUnits;
		if (fProduced > fBudget)
			_Stop(u"entity expansion makes more than 10000000 characters beyond the document");
	}

private:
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
	uint64_t fLongestEntity = 0;
	uint32 fDepth = 0;
};

} // namespace qirn
