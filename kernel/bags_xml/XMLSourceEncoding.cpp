#include "bags_xml/XMLSourceEncoding.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace qirn {

namespace {

// A declaration longer than this is taken as unreadable.
constexpr size_t kMaxDeclaration = 512;

bool _AllDigits(std::string_view inText, size_t inMinCount, size_t inMaxCount)
{
	return inText.size() >= inMinCount && inText.size() <= inMaxCount &&
		   std::all_of(inText.begin(), inText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool _NameKeepsASCII(std::string_view inName)
{
	std::string name(inName);
	for (char& c : name)
		c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
	const std::string_view upper(name);
	// KOI8 is a byte a character, ASCII in its lower half, as ISO-8859-x.
	if (upper == "UTF-8" || upper == "UTF8" || upper == "US-ASCII" || upper == "ASCII" || upper == "KOI8-R" ||
		upper == "KOI8-U")
		return true;
	for (std::string_view prefix : {"ISO-8859-", "ISO8859-", "ISO_8859-"}) {
		if (upper.substr(0, prefix.size()) == prefix)
			return _AllDigits(upper.substr(prefix.size()), 1, 2);
	}
	for (std::string_view prefix : {"WINDOWS-125", "CP125"}) {
		if (upper.substr(0, prefix.size()) == prefix)
			return _AllDigits(upper.substr(prefix.size()), 1, 1);
	}
	return false;
}

// The form a document is read in once its declaration names inName, when
// it started in inStarted (ASCII, or UTF-16 of one order).
EXMLSourceForm _FormOfName(std::string_view inName, EXMLSourceForm inStarted)
{
	std::string name(inName);
	for (char& c : name)
		c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
	if (inStarted != EXMLSourceForm::kASCII) {
		// The library keeps reading UTF-16 under these names, in the order
		// it found; the other order it refuses. Under a name that keeps
		// ASCII it reads the rest of the bytes in it.
		if (name == "UTF-16" || name == "ISO-10646-UCS-2" ||
			(name == "UTF-16LE" && inStarted == EXMLSourceForm::kUTF16LE) ||
			(name == "UTF-16BE" && inStarted == EXMLSourceForm::kUTF16BE))
			return inStarted;
	}
	return _NameKeepsASCII(name) ? EXMLSourceForm::kASCII : EXMLSourceForm::kUnsearchable;
}

EXMLSourceForm _FormOfGivenName(const XMLCh* inName, bool inStartsAsASCII)
{
	std::string name;
	for (const XMLCh* unit = inName; *unit != 0; ++unit) {
		if (*unit >= 0x80 || name.size() > 64)
			return EXMLSourceForm::kUnsearchable;
		name += static_cast<char>(std::toupper(*unit));
	}
	// The library names them in both ways.
	if (name == "UTF-16LE" || name == "UTF-16 (LE)")
		return EXMLSourceForm::kUTF16LE;
	if (name == "UTF-16BE" || name == "UTF-16 (BE)")
		return EXMLSourceForm::kUTF16BE;
	return inStartsAsASCII && _NameKeepsASCII(name) ? EXMLSourceForm::kASCII : EXMLSourceForm::kUnsearchable;
}

bool _IsSpace(uint8_t inByte)
{
	return inByte == ' ' || inByte == '\t' || inByte == '\r' || inByte == '\n';
}

// The form named by the declaration that begins inText (its ASCII, the
// declaration having been read in inStarted), if any.
EXMLSourceForm _DeclaredForm(std::string_view inText, EXMLSourceForm inStarted)
{
	if (inText.size() < 6 || inText.substr(0, 5) != "<?xml" || !_IsSpace(static_cast<uint8_t>(inText[5])))
		return inStarted;
	const size_t end = inText.substr(0, kMaxDeclaration).find("?>");
	if (end == std::string_view::npos)
		return EXMLSourceForm::kUnsearchable;
	const std::string_view declaration = inText.substr(0, end);
	size_t at = declaration.find("encoding");
	if (at == std::string_view::npos)
		return inStarted;
	at += 8;
	while (at < declaration.size() && _IsSpace(static_cast<uint8_t>(declaration[at])))
		++at;
	if (at >= declaration.size() || declaration[at] != '=')
		return EXMLSourceForm::kUnsearchable;
	++at;
	while (at < declaration.size() && _IsSpace(static_cast<uint8_t>(declaration[at])))
		++at;
	if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
		return EXMLSourceForm::kUnsearchable;
	const char quote = declaration[at++];
	const size_t close = declaration.find(quote, at);
	if (close == std::string_view::npos)
		return EXMLSourceForm::kUnsearchable;
	return _FormOfName(declaration.substr(at, close - at), inStarted);
}

// The ASCII of the UTF-16 units from inStart on, up to the first unit that
// is not ASCII and at most a declaration long.
std::string _ASCIIOfUTF16(const uint8_t* inBytes, size_t inSize, size_t inStart, bool inBigEndian)
{
	std::string text;
	for (size_t at = inStart; at + 1 < inSize && text.size() < kMaxDeclaration; at += 2) {
		const unsigned unit = inBigEndian ? (inBytes[at] << 8 | inBytes[at + 1]) : (inBytes[at + 1] << 8 | inBytes[at]);
		if (unit == 0 || unit >= 0x80)
			break;
		text += static_cast<char>(unit);
	}
	return text;
}

} // namespace

EXMLSourceForm XMLSourceFormOf(const uint8_t* inBytes, size_t inSize, const XMLCh* inGivenEncoding)
{
	size_t start = 0;
	if (inSize >= 3 && inBytes[0] == 0xEF && inBytes[1] == 0xBB && inBytes[2] == 0xBF)
		start = 3;
	// UTF-16 and UTF-32, marked or not, put a 0 or a mark byte in the first
	// four; EBCDIC writes "<?" as 4C 6F.
	bool startsAsASCII = true;
	for (size_t i = start; i < std::min(inSize, start + 4); ++i) {
		if (inBytes[i] == 0 || inBytes[i] >= 0x80)
			startsAsASCII = false;
	}
	if (inSize - start >= 2 && inBytes[start] == 0x4C && inBytes[start + 1] == 0x6F)
		startsAsASCII = false;
	if (inGivenEncoding != nullptr && inGivenEncoding[0] != 0)
		return _FormOfGivenName(inGivenEncoding, startsAsASCII);
	if (startsAsASCII)
		return _DeclaredForm(std::string_view(reinterpret_cast<const char*>(inBytes) + start, inSize - start),
							 EXMLSourceForm::kASCII);
	if (start != 0 || inSize < 4)
		return EXMLSourceForm::kUnsearchable;
	// UTF-16 as the library finds it: after a mark (FF FE 00 00 is UTF-32),
	// or from the "<?" its declaration begins with.
	const auto Is = [inBytes](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
		return inBytes[0] == a && inBytes[1] == b && inBytes[2] == c && inBytes[3] == d;
	};
	if (inBytes[0] == 0xFF && inBytes[1] == 0xFE && !(inBytes[2] == 0 && inBytes[3] == 0))
		return _DeclaredForm(_ASCIIOfUTF16(inBytes, inSize, 2, false), EXMLSourceForm::kUTF16LE);
	if (inBytes[0] == 0xFE && inBytes[1] == 0xFF)
		return _DeclaredForm(_ASCIIOfUTF16(inBytes, inSize, 2, true), EXMLSourceForm::kUTF16BE);
	if (Is('<', 0, '?', 0))
		return _DeclaredForm(_ASCIIOfUTF16(inBytes, inSize, 0, false), EXMLSourceForm::kUTF16LE);
	if (Is(0, '<', 0, '?'))
		return _DeclaredForm(_ASCIIOfUTF16(inBytes, inSize, 0, true), EXMLSourceForm::kUTF16BE);
	return EXMLSourceForm::kUnsearchable;
}

} // namespace qirn
