#pragma once

// The bridge from the XML library's callbacks to handler trees. Internal to
// the kernel: only the parser's source includes it.
#include "bags_xml/IXMLHandler.h"
#include "bags_xml/XMLParseLimits.h"

#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLDocumentHandler.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/ErrorHandler.hpp>

#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qirn {

class VXMLParser;

// Units of the library's, terminated, valid for the callback.
struct SAX_Units {
	const XMLCh* fUnits;
	XMLSize_t fLength;
};

// A string handed to handlers over units it does not own, pointed anew from
// one call to the next: making and dropping a string for each name, value
// and text was a large part of the bridge's own time. A handler gets it for
// the call; one that keeps it copies it (the units are external, never
// shared), and an edit through a cast copies them first.
class SAX_LentString : public VString {
public:
	SAX_LentString() = default;
	SAX_LentString(const SAX_LentString&) = delete;
	SAX_LentString& operator=(const SAX_LentString&) = delete;

	// inLength units followed by a unit 0, unchanged while handlers see them.
	const VString& Lend(const UniChar* inUnits, VIndex inLength)
	{
		if (fString != _InlineBuffer() && (fFlags & kFlag_External) == 0)
			_ReleaseBuffer();
		fString = const_cast<UniChar*>(inUnits);
		fLength = inLength;
		fMaxLength = inLength;
		fFlags = kFlag_Dirty | kFlag_External;
		return *this;
	}
};

// Keeps the stack of active handlers (null entries stand for ignored
// elements; others hold one reference), raises parse errors, and answers
// entity requests. A document that nests too deep or expands to too much
// (see XMLParseLimits) is stopped where it passes the limit: the callback
// throws XMLParseStopped, which the parse turns into its fatal error.
class SAX_Handlers : public xercesc::XMLDocumentHandler, public xercesc::EntityResolver,
					 public xercesc::ErrorHandler {
public:
	SAX_Handlers(xercesc::SAXParser* inParser, VXMLParser* inOwner, IXMLHandler* inRoot,
				 bool inDefaultedAttributes, uint64_t inInputBytes);
	~SAX_Handlers() override;
	SAX_Handlers(const SAX_Handlers&) = delete;
	SAX_Handlers& operator=(const SAX_Handlers&) = delete;

	void docCharacters(const XMLCh* inChars, XMLSize_t inLength, bool inCDATA) override;
	void docComment(const XMLCh*) override {}
	void docPI(const XMLCh* inTarget, const XMLCh* inData) override;
	void endDocument() override {}
	void endElement(const xercesc::XMLElementDecl& inDecl, unsigned int inURIId, bool inIsRoot,
					const XMLCh* inPrefix) override;
	void endEntityReference(const xercesc::XMLEntityDecl&) override {}
	void ignorableWhitespace(const XMLCh*, XMLSize_t, bool) override {}
	void resetDocument() override {}
	void startDocument() override {}
	void startElement(const xercesc::XMLElementDecl& inDecl, unsigned int inURIId, const XMLCh* inPrefix,
					  const xercesc::RefVectorOf<xercesc::XMLAttr>& inAttributes, XMLSize_t inCount,
					  bool inIsEmpty, bool inIsRoot) override;
	void startEntityReference(const xercesc::XMLEntityDecl&) override {}
	void XMLDecl(const XMLCh*, const XMLCh*, const XMLCh*, const XMLCh*) override {}

	xercesc::InputSource* resolveEntity(const XMLCh* inPublicID, const XMLCh* inSystemID) override;

	void warning(const xercesc::SAXParseException&) override {}
	void error(const xercesc::SAXParseException& inException) override;
	void fatalError(const xercesc::SAXParseException& inException) override;
	void resetErrors() override {}

	// Where the parse stands, for the errors of its limits.
	void SetLocator(const xercesc::Locator* inLocator) { fLimits.SetLocator(inLocator); }
	// The entities in use hold down the scanner's count of expansions (see
	// XMLParseLimits): the scanner, each entity declared and the document's
	// bytes as they are read; default values are weighed while each list
	// of attribute declarations is read.
	void SetScanner(xercesc::XMLScanner* inScanner) { fLimits.SetScanner(inScanner); }
	void DeclareEntity(const xercesc::XMLEntityDecl& inDecl, bool inIsParameter)
	{
		fLimits.DeclareEntity(inDecl, inIsParameter);
	}
	void StartAttributeList() { fLimits.StartAttributeList(); }
	void EndAttributeList() { fLimits.EndAttributeList(); }
	void ReadDocument(const void* inBytes, size_t inSize, const XMLCh* inGivenEncoding)
	{
		fLimits.ReadDocument(inBytes, inSize, inGivenEncoding);
	}

	// Raises an 'xmlc' error with its parameters.
	static void RaiseError(VError inError, const XMLCh* inMessage, const XMLCh* inSystemID,
						   const XMLCh* inPublicID, sLONG8 inLine, sLONG8 inColumn);

private:
	IXMLHandler* _Top() const { return fStack.empty() ? nullptr : fStack.back(); }
	// Names and attribute values are lent over the library's own units,
	// which end with a unit 0; a text piece is copied first, into a buffer
	// kept from one piece to the next. A text longer than a string can be
	// is handed over empty, with the string error raised.
	const VString& _Lend(SAX_LentString& ioString, const XMLCh* inUnits, XMLSize_t inLength)
	{
		if (inLength != 0 && inLength <= static_cast<XMLSize_t>(VString::kMaxLength))
			return ioString.Lend(inUnits, static_cast<VIndex>(inLength));
		return _LendNothing(ioString, inLength);
	}
	const VString& _LendNothing(SAX_LentString& ioString, XMLSize_t inLength);
	bool _IsPassed(const xercesc::XMLAttr& inAttribute) const;
	static bool _IsPrefixed(const xercesc::XMLAttr& inAttribute);
	// With namespaces: the names of the element's unprefixed attributes
	// taken; false, nothing done, when no attribute has a prefix (every name
	// is then its whole name).
	bool _TakeUnprefixedNames(const xercesc::RefVectorOf<xercesc::XMLAttr>& inAttributes, XMLSize_t inCount);
	SAX_Units _AttributeName(const xercesc::XMLAttr& inAttribute);
	const VString& _LendCopy(const XMLCh* inUnits, XMLSize_t inLength);

	std::vector<IXMLHandler*> fStack;
	SAX_LentString fName;
	SAX_LentString fAttributeName;
	SAX_LentString fAttributeValue;
	SAX_LentString fText;
	std::unique_ptr<UniChar[]> fTextUnits;
	XMLSize_t fTextCapacity = 0;
	// The attribute names of the element being started.
	std::unordered_set<std::u16string_view> fTakenNames;
	VXMLParser* fOwner;
	bool fDefaultedAttributes;
	// Without namespaces, names are kept whole, prefix included.
	bool fWholeNames;
	XMLParseLimits fLimits;
};

} // namespace qirn
