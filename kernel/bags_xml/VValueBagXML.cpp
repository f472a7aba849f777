#include "bags_xml/JSONMarkerBagKeys.h"
#include "bags_xml/VBagArray.h"
#include "bags_xml/VValueBag.h"
#include "bags_xml/XMLChars.h"
#include "bags_xml/XMLTextOut.h"
#include "core/CharSet.h"
#include "core/TextUnits.h"
#include "core/VString.h"
#include "core/VReal.h"
#include "core/VTime.h"
#include "core/VValueSingle.h"
#include "runtime/VError.h"

#include <xercesc/util/XMLChar.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace qirn {

namespace {

constexpr VIndex kMaxIndentation = 100;

bool _IsLineSpace(UniChar inChar)
{
	return inChar == u'\t' || inChar == u'\n' || inChar == u'\r';
}

bool _IsSurrogate(UniChar inChar)
{
	return inChar >= 0xD800 && inChar <= 0xDFFF;
}

// The ASCII characters an attribute value holds as they are, whether its
// markup is escaped or not.
constexpr auto kPlainInAttribute = [] {
	std::array<bool, 128> plain{};
	for (int c = 0x20; c < 0x80; ++c)
		plain[c] = c != '"' && c != '&' && c != '\'' && c != '<' && c != '>';
	return plain;
}();

// An attribute value: with inEscapeMarkup the five characters of markup
// become their entities (a string's XML form); tab, line feed and carriage
// return become references (a parser would turn them into spaces); other
// characters XML forbids are dropped. One pass, without a copy of the text.
void _AppendAttributeValue(XMLTextOut& ioOut, const UniChar* inBegin, const UniChar* inEnd, bool inEscapeMarkup)
{
	const UniChar* run = inBegin;
	for (const UniChar* p = inBegin; p != inEnd; ++p) {
		const UniChar c = *p;
		if (c < 0x80 ? kPlainInAttribute[c] : c < 0xD800)
			continue;
		const char* replacement = nullptr;
		if (c == u'\t')
			replacement = "&#x9;";
		else if (c == u'\n')
			replacement = "&#xA;";
		else if (c == u'\r')
			replacement = "&#xD;";
		else if (inEscapeMarkup)
			replacement = XMLEntityFor(c);
		bool dropped = false;
		if (replacement == nullptr) {
			if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
				dropped = true;
			} else if (_IsSurrogate(c)) {
				if (c <= 0xDBFF && p + 1 != inEnd && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
					++p;
					continue;
				}
				dropped = true;
			} else {
				continue;
			}
		}
		ioOut.Append(run, static_cast<VIndex>(p - run));
		if (!dropped)
			ioOut.AppendASCII(replacement, std::strlen(replacement));
		run = p + 1;
	}
	ioOut.Append(run, static_cast<VIndex>(inEnd - run));
}

bool _IsMarker(const char* inBytes, size_t inLength)
{
	for (const StPackedDictionaryKey* marker :
		 {&JSONMarkerBagKeys::objectunic, &JSONMarkerBagKeys::property_name_in_jsarray}) {
		if (marker->GetKeyLength() == inLength && std::memcmp(marker->GetKey(), inBytes, inLength) == 0)
			return true;
	}
	return false;
}

// Whether a name's UTF-8 bytes are all ASCII.
bool _IsASCII(const char* inBytes, size_t inLength)
{
	for (size_t i = 0; i < inLength; ++i) {
		if (static_cast<unsigned char>(inBytes[i]) >= 0x80)
			return false;
	}
	return true;
}

// IsXMLName for ASCII: the rules of XML 1.0 for those characters.
bool _IsASCIIXMLName(const char* inBytes, size_t inLength)
{
	auto isStart = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; };
	if (inLength == 0 || !isStart(inBytes[0]))
		return false;
	for (size_t i = 1; i < inLength; ++i) {
		const char c = inBytes[i];
		if (!isStart(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.')
			return false;
	}
	return true;
}

void _SetKeyName(VString& outName, const StPackedDictionaryKey& inKey)
{
	const char* bytes = inKey.GetKey();
	size_t length = inKey.GetKeyLength();
	for (size_t i = 0; i < length; ++i) {
		if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
			outName.FromBlock(bytes, length, VTC_UTF_8);
			return;
		}
	}
	outName.Clear();
	for (size_t i = 0; i < length; ++i)
		outName.AppendUniChar(static_cast<UniChar>(bytes[i]));
}

// See VValueBag::NeedsEscapeSequence.
bool _NeedsEscapeSequence(const UniChar* inText, const UniChar* inTextEnd, const UniChar* inBegin,
						  const UniChar* inEnd)
{
	bool lineSpace = false;
	bool other = false;
	// Above the greatest of the specials, the line space and the space, a
	// character is only "other".
	UniChar greatest = u' ';
	for (const UniChar* special = inBegin; special != inEnd; ++special)
		greatest = std::max(greatest, *special);
	for (const UniChar* p = inText; p != inTextEnd; ++p) {
		UniChar c = *p;
		if (c > greatest) {
			other = true;
			continue;
		}
		if (inBegin != inEnd && std::find(inBegin, inEnd, c) != inEnd)
			return true;
		if (_IsLineSpace(c))
			lineSpace = true;
		else if (c != u' ')
			other = true;
	}
	return lineSpace && other;
}

const UniChar kCDataSpecials[] = {u'&', u'>', u'"', u'\'', u'<'};

// Whether the units are written as nothing, or as spaces only, by
// AppendXMLChars without line space.
bool _IsBlankWhenWritten(const UniChar* inBegin, const UniChar* inEnd)
{
	for (const UniChar* p = inBegin; p != inEnd; ++p) {
		const UniChar c = *p;
		if (c == u' ' || c < 0x20 || c == 0xFFFE || c == 0xFFFF)
			continue;
		if (_IsSurrogate(c) && !(c <= 0xDBFF && p + 1 != inEnd && p[1] >= 0xDC00 && p[1] <= 0xDFFF))
			continue;
		return false;
	}
	return true;
}

void _DumpIndentation(XMLTextOut& ioOut, VIndex inLevel)
{
	static const char kTabs[kMaxIndentation + 1] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
												   "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
												   "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
	static_assert(sizeof(kTabs) == kMaxIndentation + 1);
	if (inLevel > 0)
		ioOut.AppendASCII(kTabs, static_cast<size_t>(std::min(inLevel, kMaxIndentation)));
}

} // namespace

// Appends what XML 1.0 allows of the units: no control character (tab, line
// feed and carriage return only with inKeepLineSpace), no U+FFFE or U+FFFF,
// no surrogate that is not half of a pair.
void AppendXMLChars(XMLTextOut& ioOut, const UniChar* inBegin, const UniChar* inEnd, bool inKeepLineSpace)
{
	// Runs of allowed characters are appended at once.
	const UniChar* run = inBegin;
	for (const UniChar* p = inBegin; p != inEnd; ++p) {
		UniChar c = *p;
		bool kept;
		if (c < 0x20)
			kept = inKeepLineSpace && _IsLineSpace(c);
		else if (c < 0xD800)
			continue;
		else if (c == 0xFFFE || c == 0xFFFF)
			kept = false;
		else if (_IsSurrogate(c)) {
			if (c <= 0xDBFF && p + 1 != inEnd && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
				++p;
				continue;
			}
			kept = false;
		} else
			kept = true;
		if (!kept) {
			ioOut.Append(run, static_cast<VIndex>(p - run));
			run = p + 1;
		}
	}
	ioOut.Append(run, static_cast<VIndex>(inEnd - run));
}

void AppendXMLChars(VString& ioOut, const UniChar* inBegin, const UniChar* inEnd, bool inKeepLineSpace)
{
	XMLTextOut out(ioOut);
	AppendXMLChars(out, inBegin, inEnd, inKeepLineSpace);
}

bool IsXMLName(const VString& inName)
{
	return !inName.IsEmpty() &&
		   xercesc::XMLChar1_0::isValidName(inName.GetCPointer(), static_cast<XMLSize_t>(inName.GetLength()));
}

bool VValueBag::NeedsEscapeSequence(const VString& inText, const UniChar* inBegin, const UniChar* inEnd)
{
	const UniChar* text = inText.GetCPointer();
	return _NeedsEscapeSequence(text, text + inText.GetLength(), inBegin, inEnd);
}

void VValueBag::DumpXMLIndentation(VString& ioOut, VIndex inLevel)
{
	XMLTextOut out(ioOut);
	_DumpIndentation(out, inLevel);
}

void VValueBag::DumpXML(VString& ioOut, const VString& inElementName, bool inIndent) const
{
	XMLTextOut out(ioOut);
	DumpXML(out, inElementName, inIndent);
}

void VValueBag::DumpXML(XMLTextOut& ioOut, const VString& inElementName, bool inIndent) const
{
	bool namesLeftOut = !IsXMLName(inElementName);
	if (!namesLeftOut)
		_DumpXML(ioOut, inElementName, inIndent ? 0 : -1, namesLeftOut);
	if (namesLeftOut)
		_ThrowError(VE_BAG_XML_INVALID_NAME);
}

namespace {

// A bag whose children are being written: its own frame, not a call, so that
// a bag as deep as the readers take is written on any stack.
struct _OpenElement {
	_OpenElement(const VValueBag* inBag, const VString& inName, VIndex inLevel, size_t inCDataIndex)
		: fBag(inBag), fName(inName), fLevel(inLevel), fCDataIndex(inCDataIndex)
	{
	}
	const VValueBag* fBag;
	VString fName;
	VIndex fLevel;
	size_t fCDataIndex;
	// The element name being written, and the next bag under it.
	size_t fElementIndex = 0;
	VIndex fPosition = 1;
	VString fChildName;
	bool fChildNameOK = false;
};

} // namespace

void VValueBag::_DumpXML(XMLTextOut& ioOut, const VString& inElementName, VIndex inLevel,
						 bool& ioNamesLeftOut) const
{
	std::vector<_OpenElement> open;
	// Writes the start of the bag, and answers whether it has content,
	// then to be written before its end.
	auto start = [&](const VValueBag& inBag, const VString& inName, VIndex inBagLevel) {
		_DumpIndentation(ioOut, inBagLevel);
		const size_t cdataIndex = inBag.fAttributes._Find(CDataAttributeName());
		const bool hasCData = cdataIndex != inBag.fAttributes.End();
		const bool hasElements = inBag.fElements != nullptr && !inBag.fElements->IsEmpty();
		ioOut.Append(u'<');
		ioOut.Append(inName);
		if (!inBag.DumpXMLAttributes(ioOut, cdataIndex))
			ioNamesLeftOut = true;
		if (!hasCData && !hasElements) {
			ioOut.AppendASCII("/>");
			return;
		}
		ioOut.Append(u'>');
		open.emplace_back(&inBag, inName, inBagLevel, cdataIndex);
	};
	start(*this, inElementName, inLevel);
	while (!open.empty()) {
		_OpenElement& top = open.back();
		const Elements* elements = top.fBag->fElements;
		const VValueBag* child = nullptr;
		while (child == nullptr && elements != nullptr && top.fElementIndex < elements->GetCount()) {
			const VBagArray* array = elements->GetValueAt(top.fElementIndex);
			if (top.fPosition == 1 && array != nullptr) {
				_SetKeyName(top.fChildName, elements->GetKeyAt(top.fElementIndex));
				top.fChildNameOK = IsXMLName(top.fChildName);
				if (!top.fChildNameOK)
					ioNamesLeftOut = true;
			}
			if (array == nullptr || !top.fChildNameOK || top.fPosition > array->GetCount()) {
				++top.fElementIndex;
				top.fPosition = 1;
				continue;
			}
			child = array->GetNth(top.fPosition++);
		}
		if (child != nullptr) {
			ioOut.Append(u'\n');
			// The name is copied: the frame it lies in may move.
			const VString name = top.fChildName;
			start(*child, name, top.fLevel >= 0 ? top.fLevel + 1 : top.fLevel);
			continue;
		}
		const bool hasCData = top.fCDataIndex != top.fBag->fAttributes.End();
		const bool blank = hasCData ? top.fBag->DumpXMLCData(ioOut, top.fCDataIndex) : true;
		if (top.fLevel >= 0 && blank) {
			ioOut.Append(u'\n');
			_DumpIndentation(ioOut, top.fLevel);
		}
		ioOut.AppendASCII("</");
		ioOut.Append(top.fName);
		ioOut.Append(u'>');
		open.pop_back();
	}
}

bool VValueBag::DumpXMLAttributes(XMLTextOut& ioOut, size_t inCDataIndex) const
{
	bool all = true;
	VStr63 text;
	VStr63 name;
	for (size_t index = 0; index < fAttributes.GetCount(); ++index) {
		const char* bytes = fAttributes.GetKeyBytesAt(index);
		const size_t length = fAttributes.GetKeyLengthAt(index);
		if (index == inCDataIndex || _IsMarker(bytes, length))
			continue;
		// An ASCII name is checked and written as it is stored.
		if (_IsASCII(bytes, length)) {
			if (!_IsASCIIXMLName(bytes, length)) {
				all = false;
				continue;
			}
			ioOut.Append(u' ');
			ioOut.AppendASCII(bytes, length);
		} else {
			_SetKeyName(name, fAttributes.GetKeyAt(index));
			if (!IsXMLName(name)) {
				all = false;
				continue;
			}
			ioOut.Append(u' ');
			ioOut.Append(name);
		}
		ioOut.AppendASCII("=\"");
		// A string is escaped from where it is stored; other kinds are
		// written in their XML form.
		const UniChar* units = nullptr;
		VIndex unitCount = 0;
		if (fAttributes.GetStringUnitsAt(index, units, unitCount)) {
			_AppendAttributeValue(ioOut, units, units + unitCount, true);
		} else {
			std::unique_ptr<VValueSingle> value(fAttributes.NewValueAt(index));
			text.Truncate(0);
			if (value != nullptr)
				value->GetXMLString(text, 1);
			const UniChar* begin = text.GetCPointer();
			_AppendAttributeValue(ioOut, begin, begin + text.GetLength(), false);
		}
		ioOut.Append(u'"');
	}
	return all;
}

// Plain text when it needs no escaping, else CDATA sections. True when the
// text written is blank (nothing, or spaces only): the end tag then goes on
// a line of its own.
bool VValueBag::DumpXMLCData(XMLTextOut& ioOut, size_t inCDataIndex) const
{
	// A string is read where it is stored, without a copy.
	VString text;
	const UniChar* begin = nullptr;
	VIndex length = 0;
	if (!fAttributes.GetStringUnitsAt(inCDataIndex, begin, length)) {
		std::unique_ptr<VValueSingle> value(fAttributes.NewValueAt(inCDataIndex));
		// A time's text for a person does not read back, nor a real's cut
		// to fewer digits; their XML forms, the ones attributes are written
		// in, do.
		if (const auto* time = dynamic_cast<const VTime*>(value.get()))
			time->GetXMLString(text, VTime::kRFC3339_UTC);
		else if (const auto* real = dynamic_cast<const VReal*>(value.get()))
			real->GetXMLString(text, 1);
		else if (value != nullptr)
			value->GetString(text);
		begin = text.GetCPointer();
		length = text.GetLength();
	}
	const UniChar* end = begin + length;
	if (!_NeedsEscapeSequence(begin, end, std::begin(kCDataSpecials), std::end(kCDataSpecials))) {
		AppendXMLChars(ioOut, begin, end, false);
		return _IsBlankWhenWritten(begin, end);
	}
	// The text is filtered first: a character dropped from between "]]"
	// and ">" must not make a "]]>" after the search for it. That "]]>"
	// cannot stand inside a section: the section ends with it, "]]" follows
	// as text, and the next section opens with ">". A carriage return would
	// read back as a line feed inside a section: it goes between two, as a
	// reference.
	VString allowed;
	AppendXMLChars(allowed, begin, end, true);
	ioOut.AppendASCII("<![CDATA[");
	const UniChar* run = allowed.GetCPointer();
	const UniChar* stop = run + allowed.GetLength();
	for (const UniChar* p = run; p != stop; ++p) {
		if (*p == u'\r') {
			ioOut.Append(run, static_cast<VIndex>(p - run));
			ioOut.AppendASCII("]]>&#xD;<![CDATA[");
			run = p + 1;
		} else if (*p == u']' && stop - p >= 3 && p[1] == u']' && p[2] == u'>') {
			ioOut.Append(run, static_cast<VIndex>(p + 3 - run));
			ioOut.AppendASCII("]]<![CDATA[>");
			p += 2;
			run = p + 1;
		}
	}
	ioOut.Append(run, static_cast<VIndex>(stop - run));
	ioOut.AppendASCII("]]>");
	return false;
}

} // namespace qirn
