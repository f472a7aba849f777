#include "bags_xml/XMLSourceEncoding.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLEBCDICTranscoder.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

namespace qirn {

namespace {

using xercesc::XMLRecognizer;
using xercesc::XMLUni;

// The characters the library decodes at a time, a declaration it decodes by
// hand included.
constexpr size_t kCharBlockSize = 16 * 1024;
// With fewer bytes than this left to decode, the library reads more first.
constexpr size_t kLowWaterMark = 100;

std::u16string _Upper(const XMLCh* inName)
{
	std::u16string upper(inName);
	for (char16_t& unit : upper) {
		if (unit >= u'a' && unit <= u'z')
			unit = static_cast<char16_t>(unit - u'a' + u'A');
	}
	return upper;
}

bool _IsOneOf(const std::u16string& inName, std::initializer_list<const XMLCh*> inNames)
{
	return std::any_of(inNames.begin(), inNames.end(), [&inName](const XMLCh* inOne) { return inName == inOne; });
}

XMLTextForm _FormOf(XMLRecognizer::Encodings inEncoding)
{
	XMLTextForm form;
	switch (inEncoding) {
	case XMLRecognizer::UTF_8:
	case XMLRecognizer::US_ASCII:
		form.fKind = XMLTextForm::EKind::kUTF8;
		break;
	case XMLRecognizer::UTF_16L:
		form.fKind = XMLTextForm::EKind::kUTF16LE;
		break;
	case XMLRecognizer::UTF_16B:
		form.fKind = XMLTextForm::EKind::kUTF16BE;
		break;
	default:
		form.fKind = XMLTextForm::EKind::kTranscoded;
		break;
	}
	form.fEncoding = inEncoding;
	return form;
}

XMLTextForm _FormOfName(const std::u16string& inUpperName)
{
	XMLTextForm form;
	form.fKind = XMLTextForm::EKind::kTranscoded;
	form.fName = inUpperName;
	return form;
}

// The form the library reads the rest of a source in once its declaration
// names inName, having found inFound from its first bytes and having made
// a transcoder for it (inHasTranscoder) or not yet. None where the library
// then stops.
std::optional<XMLTextForm> _DeclaredForm(const XMLCh* inName, XMLRecognizer::Encodings inFound, bool inHasTranscoder)
{
	const std::u16string upper = _Upper(inName);
	XMLRecognizer::Encodings encoding = XMLRecognizer::OtherEncoding;
	// UTF-16 and UCS-4 without an order keep the order found, and
	// contradict any other encoding found, which is then kept.
	if (_IsOneOf(upper, {XMLUni::fgUTF16EncodingString, XMLUni::fgUTF16EncodingString2, XMLUni::fgUTF16EncodingString3,
						 XMLUni::fgUTF16EncodingString4, XMLUni::fgUTF16EncodingString5,
						 XMLUni::fgUTF16EncodingString6, XMLUni::fgUTF16EncodingString7}) ||
		_IsOneOf(upper, {XMLUni::fgUCS4EncodingString, XMLUni::fgUCS4EncodingString2, XMLUni::fgUCS4EncodingString3,
						 XMLUni::fgUCS4EncodingString4, XMLUni::fgUCS4EncodingString5})) {
		encoding = inFound;
	} else {
		encoding = XMLRecognizer::encodingForName(upper.c_str());
		if (encoding == XMLRecognizer::OtherEncoding)
			return _FormOfName(upper);
		// An encoding the library knows itself replaces no transcoder made.
		if (inHasTranscoder)
			encoding = inFound;
	}
	// EBCDIC found and kept names no variant: the library stops.
	if (encoding == XMLRecognizer::EBCDIC)
		return std::nullopt;
	return _FormOf(encoding);
}

bool _IsDeclarationSpace(char16_t inUnit)
{
	return inUnit == u' ' || inUnit == u'\t' || inUnit == u'\n' || inUnit == u'\r';
}

// [A-Za-z] ([A-Za-z0-9._] | '-')*, as the library takes it.
bool _IsEncodingName(const std::u16string& inName)
{
	const auto IsLetter = [](char16_t inUnit) {
		return (inUnit >= u'a' && inUnit <= u'z') || (inUnit >= u'A' && inUnit <= u'Z');
	};
	return !inName.empty() && IsLetter(inName[0]) &&
		   std::all_of(inName.begin() + 1, inName.end(), [&IsLetter](char16_t inUnit) {
			   return IsLetter(inUnit) || (inUnit >= u'0' && inUnit <= u'9') || inUnit == u'.' || inUnit == u'_' ||
					  inUnit == u'-';
		   });
}

enum class EDeclaration { kNone, kRead, kBroken };

// The declaration that begins inText, if any, as the library scans it: the
// value of its "encoding" (empty when it has none). kBroken where the
// library stops at it, or where it does not end inside inText.
EDeclaration _ReadDeclaration(const std::u16string& inText, std::u16string& outEncoding)
{
	outEncoding.clear();
	if (inText.size() < 6 || inText.compare(0, 5, u"<?xml") != 0 || !_IsDeclarationSpace(inText[5])) {
		if (inText.size() >= 6 && inText.compare(0, 5, u"<?XML") == 0 && _IsDeclarationSpace(inText[5]))
			return EDeclaration::kBroken;
		return EDeclaration::kNone;
	}
	size_t at = 5;
	const auto SkipSpaces = [&inText, &at]() {
		const size_t from = at;
		while (at < inText.size() && _IsDeclarationSpace(inText[at]))
			++at;
		return at != from;
	};
	bool first = true;
	bool sawEncoding = false;
	while (true) {
		const bool spaced = SkipSpaces();
		if (at >= inText.size())
			return EDeclaration::kBroken;
		if (inText[at] == u'?')
			break;
		if (!spaced && !first)
			return EDeclaration::kBroken;
		first = false;
		const size_t nameStart = at;
		while (at < inText.size() && !_IsDeclarationSpace(inText[at]) && inText[at] != u'=')
			++at;
		const std::u16string name = inText.substr(nameStart, at - nameStart);
		SkipSpaces();
		if (at >= inText.size() || inText[at] != u'=')
			return EDeclaration::kBroken;
		++at;
		SkipSpaces();
		if (at >= inText.size() || (inText[at] != u'"' && inText[at] != u'\''))
			return EDeclaration::kBroken;
		const char16_t quote = inText[at++];
		const size_t close = inText.find(quote, at);
		if (close == std::u16string::npos)
			return EDeclaration::kBroken;
		const std::u16string value = inText.substr(at, close - at);
		at = close + 1;
		if (name == u"encoding") {
			if (sawEncoding || !_IsEncodingName(value))
				return EDeclaration::kBroken;
			sawEncoding = true;
			outEncoding = value;
		} else if (name != u"version" && name != u"standalone") {
			return EDeclaration::kBroken;
		}
	}
	if (at + 1 >= inText.size() || inText[at + 1] != u'>')
		return EDeclaration::kBroken;
	return EDeclaration::kRead;
}

// What the library decodes by hand of a first block in the encoding it
// found there, from outIndex on, up to its first ">": false where it stops
// there instead (a character it does not take, a block without ">").
bool _DecodeByHand(const uint8_t* inBytes, size_t inSize, XMLRecognizer::Encodings inFound, size_t& ioIndex,
				   std::u16string& outText)
{
	const size_t unitSize = inFound == XMLRecognizer::UCS_4B || inFound == XMLRecognizer::UCS_4L ? 4
							: inFound == XMLRecognizer::UTF_16B || inFound == XMLRecognizer::UTF_16L ? 2
																									 : 1;
	while (ioIndex < inSize) {
		if (ioIndex + unitSize > inSize || outText.size() == kCharBlockSize - 1)
			return false;
		const uint8_t* unit = inBytes + ioIndex;
		ioIndex += unitSize;
		uint32_t value = 0;
		switch (inFound) {
		case XMLRecognizer::UCS_4B:
			value = uint32_t(unit[0]) << 24 | uint32_t(unit[1]) << 16 | uint32_t(unit[2]) << 8 | unit[3];
			break;
		case XMLRecognizer::UCS_4L:
			value = uint32_t(unit[3]) << 24 | uint32_t(unit[2]) << 16 | uint32_t(unit[1]) << 8 | unit[0];
			break;
		case XMLRecognizer::UTF_16B:
			value = uint32_t(unit[0]) << 8 | unit[1];
			break;
		case XMLRecognizer::UTF_16L:
			value = uint32_t(unit[1]) << 8 | unit[0];
			break;
		case XMLRecognizer::EBCDIC:
			value = xercesc::XMLEBCDICTranscoder::xlatThisOne(unit[0]);
			break;
		default:
			value = unit[0];
			break;
		}
		if (value > 0xFFFF)
			return false;
		outText += static_cast<char16_t>(value);
		if (value == '>')
			return true;
		if (inFound == XMLRecognizer::UTF_8 && value >= 0x80)
			return false;
	}
	return false;
}

bool _Starts(const uint8_t* inBytes, size_t inSize, std::initializer_list<uint8_t> inMark)
{
	return inSize >= inMark.size() && std::equal(inMark.begin(), inMark.end(), inBytes);
}

bool _StartsWithUCS4Mark(const uint8_t* inBytes, size_t inSize)
{
	return _Starts(inBytes, inSize, {0x00, 0x00, 0xFE, 0xFF}) || _Starts(inBytes, inSize, {0xFF, 0xFE, 0x00, 0x00});
}

// The size of the mark a source in inEncoding begins with, which the
// library passes over.
size_t _MarkSize(const uint8_t* inBytes, size_t inSize, XMLRecognizer::Encodings inEncoding)
{
	const auto Starts = [inBytes, inSize](std::initializer_list<uint8_t> inMark) {
		return _Starts(inBytes, inSize, inMark);
	};
	switch (inEncoding) {
	case XMLRecognizer::UCS_4B:
	case XMLRecognizer::UCS_4L:
		return inSize > 4 && _StartsWithUCS4Mark(inBytes, inSize) ? 4 : 0;
	case XMLRecognizer::UTF_8:
		return inSize > 3 && Starts({0xEF, 0xBB, 0xBF}) ? 3 : 0;
	case XMLRecognizer::UTF_16B:
	case XMLRecognizer::UTF_16L:
		return Starts({0xFE, 0xFF}) || Starts({0xFF, 0xFE}) ? 2 : 0;
	default:
		return 0;
	}
}

// A source given its encoding from outside is read in it from its first
// byte on, past a mark of it.
XMLSourceReading _GivenReading(const uint8_t* inBytes, size_t inSize, const XMLCh* inGivenEncoding)
{
	XMLSourceReading reading;
	const std::u16string upper = _Upper(inGivenEncoding);
	const XMLRecognizer::Encodings encoding = XMLRecognizer::encodingForName(upper.c_str());
	reading.fForm = encoding == XMLRecognizer::OtherEncoding ? _FormOfName(upper) : _FormOf(encoding);
	reading.fStart = _MarkSize(inBytes, inSize, encoding);
	reading.fKnown = true;
	return reading;
}

// Whether bytes in inFound (UTF-8 or UTF-16) begin with "<?xml" in either
// case, as a declaration does, or one the library stops at.
bool _MayBeginDeclaration(const uint8_t* inBytes, size_t inSize, XMLRecognizer::Encodings inFound)
{
	const size_t unitSize = inFound == XMLRecognizer::UTF_8 ? 1 : 2;
	const size_t low = inFound == XMLRecognizer::UTF_16B ? 1 : 0;
	const char* const lower = "<?xml";
	const char* const upper = "<?XML";
	if (inSize < 5 * unitSize)
		return false;
	for (size_t i = 0; i < 5; ++i) {
		const uint8_t byte = inBytes[i * unitSize + low];
		if (unitSize == 2 && inBytes[i * unitSize + 1 - low] != 0)
			return false;
		if (byte != lower[i] && byte != upper[i])
			return false;
	}
	return true;
}

// A source without a declaration decoded by hand: the library decodes its
// first block of characters in the encoding it found, and a declaration
// among them gives the encoding of what comes after them.
XMLSourceReading _ReadingWithoutDeclarationByHand(const uint8_t* inBytes, size_t inSize,
												  XMLRecognizer::Encodings inFound, size_t inIndex)
{
	XMLSourceReading reading;
	reading.fForm = _FormOf(inFound);
	reading.fStart = inIndex;
	reading.fKnown = true;
	if (!_MayBeginDeclaration(inBytes + inIndex, inSize - inIndex, inFound))
		return reading;
	const std::unique_ptr<xercesc::XMLTranscoder> transcoder = XMLMakeTranscoder(reading.fForm, kCharBlockSize);
	if (transcoder == nullptr)
		return {};
	std::u16string first(kCharBlockSize, u'\0');
	std::vector<unsigned char> sizes(kCharBlockSize);
	XMLSize_t eaten = 0;
	try {
		const XMLSize_t count = transcoder->transcodeFrom(inBytes + inIndex, inSize - inIndex,
														  reinterpret_cast<XMLCh*>(first.data()), kCharBlockSize,
														  eaten, sizes.data());
		first.resize(count);
	} catch (const xercesc::XMLException&) {
		return {};
	}
	std::u16string encoding;
	switch (_ReadDeclaration(first, encoding)) {
	case EDeclaration::kNone:
		return reading;
	case EDeclaration::kBroken:
		return {};
	case EDeclaration::kRead:
		break;
	}
	if (encoding.empty())
		return reading;
	const std::optional<XMLTextForm> declared = _DeclaredForm(encoding.c_str(), inFound, true);
	if (!declared)
		return {};
	if (declared->fKind == reading.fForm.fKind && declared->fEncoding == reading.fForm.fEncoding &&
		declared->fName == reading.fForm.fName)
		return reading;
	reading.fForm = *declared;
	reading.fLeading = first;
	reading.fStart = inIndex + eaten;
	reading.fOnlyIfNoMore = inSize - inIndex < kLowWaterMark;
	return reading;
}

} // namespace

XMLSourceReading XMLSourceReadingOf(const uint8_t* inFirstBytes, size_t inSize, const XMLCh* inGivenEncoding)
{
	const uint8_t* const bytes = inFirstBytes;
	const size_t size = std::min(inSize, kXMLFirstBlockSize);
	if (inGivenEncoding != nullptr)
		return _GivenReading(bytes, size, inGivenEncoding);
	const XMLRecognizer::Encodings found = XMLRecognizer::basicEncodingProbe(bytes, size);
	size_t index = 0;
	bool byHand = false;
	switch (found) {
	case XMLRecognizer::UCS_4B:
	case XMLRecognizer::UCS_4L:
		// A mark is passed over whatever the size, and the first characters
		// are decoded by hand whatever they are.
		index = _StartsWithUCS4Mark(bytes, size) ? 4 : 0;
		byHand = true;
		break;
	case XMLRecognizer::UTF_8:
		index = _MarkSize(bytes, size, found);
		byHand = size >= 6 && size - index >= 6 && std::memcmp(bytes + index, "<?xml ", 6) == 0;
		break;
	case XMLRecognizer::UTF_16B:
	case XMLRecognizer::UTF_16L: {
		index = _MarkSize(bytes, size, found);
		static constexpr uint8_t kBigEndian[] = {0, '<', 0, '?', 0, 'x', 0, 'm', 0, 'l', 0, ' '};
		static constexpr uint8_t kLittleEndian[] = {'<', 0, '?', 0, 'x', 0, 'm', 0, 'l', 0, ' ', 0};
		byHand = size - index >= sizeof kBigEndian &&
				 std::memcmp(bytes + index, found == XMLRecognizer::UTF_16B ? kBigEndian : kLittleEndian,
							 sizeof kBigEndian) == 0;
		break;
	}
	case XMLRecognizer::EBCDIC:
		byHand = true;
		break;
	default:
		return {};
	}
	if (!byHand)
		return _ReadingWithoutDeclarationByHand(bytes, size, found, index);
	XMLSourceReading reading;
	if (!_DecodeByHand(bytes, size, found, index, reading.fLeading))
		return {};
	std::u16string encoding;
	std::optional<XMLTextForm> form;
	switch (_ReadDeclaration(reading.fLeading, encoding)) {
	case EDeclaration::kBroken:
		return {};
	case EDeclaration::kNone:
	case EDeclaration::kRead:
		form = encoding.empty() ? (found == XMLRecognizer::EBCDIC ? std::nullopt : std::optional(_FormOf(found)))
								: _DeclaredForm(encoding.c_str(), found, false);
		break;
	}
	if (!form)
		return {};
	reading.fForm = *form;
	reading.fStart = index;
	reading.fKnown = true;
	return reading;
}

std::unique_ptr<xercesc::XMLTranscoder> XMLMakeTranscoder(const XMLTextForm& inForm, size_t inBlockSize)
{
	xercesc::XMLTransService::Codes failure = xercesc::XMLTransService::Ok;
	xercesc::XMLTransService* const service = xercesc::XMLPlatformUtils::fgTransService;
	if (service == nullptr)
		return nullptr;
	if (inForm.fEncoding == XMLRecognizer::OtherEncoding)
		return std::unique_ptr<xercesc::XMLTranscoder>(
			service->makeNewTranscoderFor(inForm.fName.c_str(), failure, inBlockSize));
	return std::unique_ptr<xercesc::XMLTranscoder>(service->makeNewTranscoderFor(inForm.fEncoding, failure, inBlockSize));
}

} // namespace qirn
