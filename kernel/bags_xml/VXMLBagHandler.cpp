#include "bags_xml/VXMLBagHandler.h"

#include "bags_xml/StPackedDictionaryKey.h"
#include "bags_xml/VValueBag.h"
#include "json/VJSONNesting.h"
#include "runtime/VError.h"

#include <new>

namespace qirn {

namespace {

// The key of a name: an ASCII name of a bag name's length is laid over the
// caller's buffer instead of a copy of the heap; any other goes through
// the converting constructor.
StPackedDictionaryKey _KeyOf(const VString& inName, char (&ioBuffer)[StPackedDictionaryKey::kMaxLength + 1])
{
	const VIndex length = inName.GetLength();
	if (length <= 0 || length > static_cast<VIndex>(StPackedDictionaryKey::kMaxLength))
		return StPackedDictionaryKey(inName);
	const UniChar* units = inName.GetCPointer();
	for (VIndex i = 0; i < length; ++i) {
		if (units[i] >= 0x80)
			return StPackedDictionaryKey(inName);
		ioBuffer[i] = static_cast<char>(units[i]);
	}
	ioBuffer[length] = 0;
	return StPackedDictionaryKey::NoCopy(ioBuffer, static_cast<size_t>(length));
}

} // namespace

VXMLBagHandler::VXMLBagHandler(VValueBag* inBag)
{
	if (inBag == nullptr)
		return;
	try {
		fStack.reserve(16);
		fTextStarts.reserve(16);
		fText.reserve(256);
		fStack.push_back(inBag);
		fTextStarts.push_back(0);
	} catch (const std::bad_alloc&) {
		fStack.clear();
		fTextStarts.clear();
		return;
	}
	inBag->Retain();
}

VXMLBagHandler::~VXMLBagHandler()
{
	// A parse broken off leaves open elements: their text read so far.
	while (!fTextStarts.empty())
		EndElement(VString());
	if (!fStack.empty())
		fStack.front()->Release();
}

void VXMLBagHandler::_FlushText()
{
	if (fTextStarts.empty())
		return;
	const size_t start = fTextStarts.back();
	if (fText.size() > start && !fStopped) {
		if (VValueBag* top = _Top())
			top->_AppendToCData(fText.data() + start, static_cast<VIndex>(fText.size() - start));
	}
	fText.resize(start);
	fTextStarts.pop_back();
}

IXMLHandler* VXMLBagHandler::StartElement(const VString& inElementName)
{
	VValueBag* top = _Top();
	if (top == nullptr || fStopped)
		return nullptr;
	// The open bags count as the nesting: the target bag is the first.
	if (fStack.size() >= kJSONMaxDepth) {
		fStopped = true;
		_ThrowError(VE_STACK_OVERFLOW);
		return nullptr;
	}
	char buffer[StPackedDictionaryKey::kMaxLength + 1];
	const StPackedDictionaryKey key = _KeyOf(inElementName, buffer);
	if (!key.IsUsable()) {
		_ThrowError(VE_BAG_NAME_TOO_LONG);
		return nullptr;
	}
	VValueBag* child = new (std::nothrow) VValueBag();
	// From here on the parent holds the child, with the reference it was
	// made with: the stack only points at it.
	bool pushed = child != nullptr && top->_AdoptElement(key, child);
	if (child != nullptr && !pushed)
		child->Release();
	if (pushed) {
		try {
			fStack.push_back(child);
			fTextStarts.push_back(fText.size());
		} catch (const std::bad_alloc&) {
			if (fStack.back() == child && fStack.size() > fTextStarts.size())
				fStack.pop_back();
			pushed = false;
		}
	}
	if (!pushed) {
		fStopped = true;
		_ThrowError(VE_MEMORY_FULL);
		return nullptr;
	}
	Retain();
	return this;
}

void VXMLBagHandler::EndElement(const VString&)
{
	_FlushText();
	// The target bag stays first until the handler goes.
	if (fStack.size() > 1)
		fStack.pop_back();
}

void VXMLBagHandler::SetAttribute(const VString& inName, const VString& inValue)
{
	VValueBag* top = _Top();
	if (top == nullptr || fStopped)
		return;
	char buffer[StPackedDictionaryKey::kMaxLength + 1];
	const StPackedDictionaryKey key = _KeyOf(inName, buffer);
	if (!key.IsUsable())
		_ThrowError(VE_BAG_NAME_TOO_LONG);
	else
		top->SetString(key, inValue);
}

void VXMLBagHandler::SetText(const VString& inText)
{
	if (fStopped || fTextStarts.empty())
		return;
	const UniChar* units = inText.GetCPointer();
	const size_t length = static_cast<size_t>(inText.GetLength());
	// A bag's text is a string: past a string's length it cannot be kept.
	bool kept = false;
	if (length <= static_cast<size_t>(VString::kMaxLength) - (fText.size() - fTextStarts.back())) {
		try {
			fText.insert(fText.end(), units, units + length);
			kept = true;
		} catch (const std::bad_alloc&) {
		}
	}
	if (!kept) {
		fStopped = true;
		_ThrowError(VE_MEMORY_FULL);
	}
}

VXMLBagHandler_UniqueElement::VXMLBagHandler_UniqueElement(VValueBag* inBag, const VString& inElementName)
	: fBag(RetainRefCountable(inBag)), fElementName(inElementName)
{
}

VXMLBagHandler_UniqueElement::~VXMLBagHandler_UniqueElement()
{
	ReleaseRefCountable(&fBag);
}

IXMLHandler* VXMLBagHandler_UniqueElement::StartElement(const VString& inElementName)
{
	++fCount;
	if (!fElementName.IsEmpty() && !inElementName.EqualToString(fElementName, false))
		return nullptr;
	if (fCount != 1 || fBag == nullptr)
		return nullptr;
	if (fElementName.IsEmpty())
		fElementName = inElementName;
	VXMLBagHandler* handler = new (std::nothrow) VXMLBagHandler(fBag);
	if (handler == nullptr)
		_ThrowError(VE_MEMORY_FULL);
	return handler;
}

void VXMLBagHandler_UniqueElement::SetText(const VString&) {}

} // namespace qirn
