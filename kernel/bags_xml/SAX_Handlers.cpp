#include "bags_xml/SAX_Handlers.h"

#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLString.hpp>

#include "bags_xml/VXMLParser.h"
#include "bags_xml/XercesText.h"
#include "core/VMemoryBuffer.h"
#include "core/VRefPtr.h"
#include "files/VFile.h"
#include "runtime/StThrowError.h"
#include "runtime/VError.h"

#include <xercesc/framework/MemBufInputSource.hpp>

#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include <algorithm>
#include <cstring>
#include <new>

namespace qirn {

namespace {

using _Units = SAX_Units;

// The library passes an absent text as null.
_Units _Whole(const XMLCh* inText)
{
	return {inText, TextLengthFromXerces(inText)};
}

// With namespaces, an element or attribute is known by the local part of
// its name. A name whose local part is no name of its own (":" and "a:"
// have none, ":0" and "a:0" one that starts with a digit, "a::b" and
// ":a:b" one that holds a colon, which would split again when read back)
// is known by its whole name instead, which a writer can put back into
// XML. Without namespaces the library still splits an element's name at
// its colon, and an attribute's prefix is part of its name: "p:a" and "q:a"
// are two attributes.
_Units _LocalOrWhole(const XMLCh* inLocal, const XMLCh* inWhole)
{
	const XMLSize_t localLength = TextLengthFromXerces(inLocal);
	if (localLength != 0 && xercesc::XMLChar1_0::isValidNCName(inLocal, localLength))
		return {inLocal, localLength};
	return _Whole(inWhole);
}

// An element is known by the base name the library records, with
// namespaces or without.
inline _Units _ElementName(const xercesc::XMLElementDecl& inDecl)
{
	return inDecl.getBaseName() == nullptr ? _Whole(inDecl.getFullName())
										   : _LocalOrWhole(inDecl.getBaseName(), inDecl.getFullName());
}

constexpr UniChar kNoUnits[1] = {0};

} // namespace

SAX_Handlers::SAX_Handlers(xercesc::SAXParser* inParser, VXMLParser* inOwner, IXMLHandler* inRoot,
						   bool inDefaultedAttributes, uint64_t inInputBytes)
	: fOwner(inOwner), fDefaultedAttributes(inDefaultedAttributes),
	  fWholeNames(inParser == nullptr || !inParser->getDoNamespaces()), fLimits(inInputBytes)
{
	fStack.reserve(64);
	fStack.push_back(RetainRefCountable(inRoot));
}

const VString& SAX_Handlers::_LendNothing(SAX_LentString& ioString, XMLSize_t inLength)
{
	if (inLength > static_cast<XMLSize_t>(VString::kMaxLength))
		_ThrowError(VE_STRING_ALLOC_FAILED);
	return ioString.Lend(kNoUnits, 0);
}

const VString& SAX_Handlers::_LendCopy(const XMLCh* inUnits, XMLSize_t inLength)
{
	if (inLength > static_cast<XMLSize_t>(VString::kMaxLength))
		return _LendNothing(fText, inLength);
	if (inLength >= fTextCapacity) {
		const XMLSize_t capacity = std::max<XMLSize_t>(inLength + 1, std::max<XMLSize_t>(fTextCapacity * 2, 256));
		std::unique_ptr<UniChar[]> units(new (std::nothrow) UniChar[capacity]);
		if (units == nullptr) {
			_ThrowError(VE_MEMORY_FULL);
			return fText.Lend(kNoUnits, 0);
		}
		fTextUnits = std::move(units);
		fTextCapacity = capacity;
	}
	std::memcpy(fTextUnits.get(), inUnits, inLength * sizeof(UniChar));
	fTextUnits[inLength] = 0;
	return fText.Lend(fTextUnits.get(), static_cast<VIndex>(inLength));
}

SAX_Handlers::~SAX_Handlers()
{
	// A parse stopped by an error leaves its open elements' handlers.
	for (IXMLHandler* handler : fStack) {
		if (handler != nullptr)
			handler->Release();
	}
}

void SAX_Handlers::startElement(const xercesc::XMLElementDecl& inDecl, unsigned int, const XMLCh*,
								const xercesc::RefVectorOf<xercesc::XMLAttr>& inAttributes, XMLSize_t inCount,
								bool inIsEmpty, bool)
{
	fLimits.EnterElement();
	if (inIsEmpty)
		fLimits.LeaveElement();
	IXMLHandler* top = _Top();
	IXMLHandler* child = nullptr;
	const VString* name = nullptr;
	if (top != nullptr) {
		const _Units known = _ElementName(inDecl);
		name = &_Lend(fName, known.fUnits, known.fLength);
		child = top->StartElement(*name);
	}
	if (child == nullptr) {
		for (XMLSize_t index = 0; index < inCount; ++index)
			fLimits.Produce(TextLengthFromXerces(inAttributes.elementAt(index)->getValue()));
		if (!inIsEmpty)
			fStack.push_back(nullptr);
		return;
	}
	// The reference the handler answered is the stack's until the element
	// ends; an empty element's is held here, also when a limit stops the
	// parse among its attributes.
	VRefPtr<IXMLHandler> emptyElement;
	if (inIsEmpty) {
		emptyElement = VRefPtr<IXMLHandler>::Adopt(child);
	} else {
		try {
			fStack.push_back(child);
		} catch (...) {
			child->Release();
			throw;
		}
	}
	// Every value counts, handed over or not: the library made it. The
	// handler gets each value measured within the limit, and none after
	// the one that passes it.
	const bool localNames = !fWholeNames && _TakeUnprefixedNames(inAttributes, inCount);
	for (XMLSize_t index = 0; index < inCount; ++index) {
		const xercesc::XMLAttr* attribute = inAttributes.elementAt(index);
		const XMLCh* value = attribute->getValue();
		const XMLSize_t length = TextLengthFromXerces(value);
		fLimits.Produce(length);
		if (!_IsPassed(*attribute))
			continue;
		const _Units attributeName = localNames ? _AttributeName(*attribute) : _Whole(attribute->getQName());
		child->SetAttribute(_Lend(fAttributeName, attributeName.fUnits, attributeName.fLength),
							_Lend(fAttributeValue, value, length));
	}
	if (inIsEmpty)
		child->EndElement(*name);
}

bool SAX_Handlers::_IsPassed(const xercesc::XMLAttr& inAttribute) const
{
	return inAttribute.getSpecified() || fDefaultedAttributes;
}

bool SAX_Handlers::_IsPrefixed(const xercesc::XMLAttr& inAttribute)
{
	const XMLCh* prefix = inAttribute.getPrefix();
	return prefix != nullptr && prefix[0] != 0;
}

bool SAX_Handlers::_TakeUnprefixedNames(const xercesc::RefVectorOf<xercesc::XMLAttr>& inAttributes,
										XMLSize_t inCount)
{
	bool anyPrefixed = false;
	for (XMLSize_t index = 0; index < inCount && !anyPrefixed; ++index)
		anyPrefixed = _IsPrefixed(*inAttributes.elementAt(index));
	if (!anyPrefixed)
		return false;
	fTakenNames.clear();
	for (XMLSize_t index = 0; index < inCount; ++index) {
		const xercesc::XMLAttr* attribute = inAttributes.elementAt(index);
		if (_IsPassed(*attribute) && !_IsPrefixed(*attribute)) {
			const _Units name = _Whole(attribute->getQName());
			fTakenNames.emplace(name.fUnits, name.fLength);
		}
	}
	return true;
}

// Two attributes of one element never share a name in the bag, which would
// keep the last value alone: a prefixed attribute is known by its local name
// unless an unprefixed attribute or an earlier one has taken it; it then
// keeps its name as written, which no other attribute can have.
SAX_Units SAX_Handlers::_AttributeName(const xercesc::XMLAttr& inAttribute)
{
	const _Units whole = _Whole(inAttribute.getQName());
	if (!_IsPrefixed(inAttribute))
		return whole;
	const _Units known = _LocalOrWhole(inAttribute.getName(), inAttribute.getQName());
	if (known.fUnits == whole.fUnits)
		return whole;
	if (!fTakenNames.emplace(known.fUnits, known.fLength).second)
		return whole;
	return known;
}

void SAX_Handlers::endElement(const xercesc::XMLElementDecl& inDecl, unsigned int, bool, const XMLCh*)
{
	fLimits.LeaveElement();
	if (fStack.empty())
		return;
	IXMLHandler* top = fStack.back();
	fStack.pop_back();
	if (top != nullptr) {
		const _Units known = _ElementName(inDecl);
		top->EndElement(_Lend(fName, known.fUnits, known.fLength));
		top->Release();
	}
}

void SAX_Handlers::docCharacters(const XMLCh* inChars, XMLSize_t inLength, bool)
{
	fLimits.Produce(inLength);
	// Text outside the root element is no content.
	IXMLHandler* top = _Top();
	if (top == nullptr || inLength == 0 || fLimits.Depth() == 0)
		return;
	top->SetText(_LendCopy(inChars, inLength));
}

void SAX_Handlers::docPI(const XMLCh* inTarget, const XMLCh* inData)
{
	IXMLHandler* top = _Top();
	if (top != nullptr && inTarget != nullptr && inData != nullptr)
		top->processingInstruction(VString(inTarget), VString(inData));
}

// Only a file of an entities folder is read: answering nothing, with the
// library's own resolution turned off, makes every other external entity or
// DTD a fatal error. The file found is read here, whole, so that the file
// checked is the file the library parses.
xercesc::InputSource* SAX_Handlers::resolveEntity(const XMLCh*, const XMLCh* inSystemID)
{
	if (inSystemID == nullptr)
		return nullptr;
	// Inside an ignored element the handler that ignored it answers: the
	// entity must still be read for the document to be parsed at all.
	IXMLHandler* handler = nullptr;
	for (auto entry = fStack.rbegin(); entry != fStack.rend() && handler == nullptr; ++entry)
		handler = *entry;
	const VString systemID(inSystemID);
	VRefPtr<VFile> file;
	if (handler != nullptr)
		file = VRefPtr<VFile>::Adopt(handler->ResolveEntity(systemID));
	if (file == nullptr && fOwner != nullptr)
		file = VRefPtr<VFile>::Adopt(fOwner->ResolveEntity(systemID));
	if (file == nullptr)
		return nullptr;
	VMemoryBuffer<> content;
	if (file->GetContent(content) != VE_OK)
		return nullptr;
	// An adopted buffer is freed by the source with delete[].
	const XMLSize_t size = content.GetDataSize();
	fLimits.ReadEntityFile(content.GetDataPtr(), size);
	auto* bytes = new XMLByte[size != 0 ? size : 1];
	if (size != 0)
		std::memcpy(bytes, content.GetDataPtr(), size);
	return new xercesc::MemBufInputSource(bytes, size, inSystemID, true);
}

void SAX_Handlers::error(const xercesc::SAXParseException& inException)
{
	RaiseError(VE_XML_PARSE_ERROR, inException.getMessage(), inException.getSystemId(), inException.getPublicId(),
			   static_cast<sLONG8>(inException.getLineNumber()), static_cast<sLONG8>(inException.getColumnNumber()));
}

void SAX_Handlers::fatalError(const xercesc::SAXParseException& inException)
{
	RaiseError(VE_XML_FATAL_ERROR, inException.getMessage(), inException.getSystemId(), inException.getPublicId(),
			   static_cast<sLONG8>(inException.getLineNumber()), static_cast<sLONG8>(inException.getColumnNumber()));
}

void SAX_Handlers::RaiseError(VError inError, const XMLCh* inMessage, const XMLCh* inSystemID,
							  const XMLCh* inPublicID, sLONG8 inLine, sLONG8 inColumn)
{
	StThrowError<> error(inError);
	error->SetString(VString("message"), TextFromXerces(inMessage));
	error->SetString(VString("systemID"), TextFromXerces(inSystemID));
	error->SetString(VString("publicID"), TextFromXerces(inPublicID));
	error->SetLong8(VString("line"), inLine);
	error->SetLong8(VString("column"), inColumn);
}

} // namespace qirn
