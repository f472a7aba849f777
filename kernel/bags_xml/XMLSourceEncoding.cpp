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
	if (upper == "UTF-8" || upper == "UTF8" || upper == "US-ASCII" || upper == "ASCII")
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

bool _GivenNameKeepsASCII(const XMLCh* inName)
{
	std::string name;
	for (const XMLCh* unit = inName; *unit != 0; ++unit) {
		if (*unit >= 0x80 || name.size() > 64)
			return false;
		name += static_cast<char>(*unit);
	}
	return _NameKeepsASCII(name);
}

bool _IsSpace(uint8_t inByte)
{
	return inByte == ' ' || inByte == '\t' || inByte == '\r' || inByte == '\n';
}

// The encoding named by the declaration that begins inText, if any.
bool _DeclarationKeepsASCII(std::string_view inText)
{
	if (inText.size() < 6 || inText.substr(0, 5) != "<?xml" || !_IsSpace(static_cast<uint8_t>(inText[5])))
		return true;
	const size_t end = inText.substr(0, kMaxDeclaration).find("?>");
	if (end == std::string_view::npos)
		return false;
	const std::string_view declaration = inText.substr(0, end);
	size_t at = declaration.find("encoding");
	if (at == std::string_view::npos)
		return true;
	at += 8;
	while (at < declaration.size() && _IsSpace(static_cast<uint8_t>(declaration[at])))
		++at;
	if (at >= declaration.size() || declaration[at] != '=')
		return false;
	++at;
	while (at < declaration.size() && _IsSpace(static_cast<uint8_t>(declaration[at])))
		++at;
	if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
		return false;
	const char quote = declaration[at++];
	const size_t close = declaration.find(quote, at);
	if (close == std::string_view::npos)
		return false;
	return _NameKeepsASCII(declaration.substr(at, close - at));
}

} // namespace

bool XMLSourceReadsAsASCII(const uint8_t* inBytes, size_t inSize, const XMLCh* inGivenEncoding)
{
	size_t start = 0;
	if (inSize >= 3 && inBytes[0] == 0xEF && inBytes[1] == 0xBB && inBytes[2] == 0xBF)
		start = 3;
	// UTF-16 and UTF-32, marked or not, put a 0 or a mark byte in the first
	// four; EBCDIC writes "<?" as 4C 6F.
	for (size_t i = start; i < std::min(inSize, start + 4); ++i) {
		if (inBytes[i] == 0 || inBytes[i] >= 0x80)
			return false;
	}
	if (inSize - start >= 2 && inBytes[start] == 0x4C && inBytes[start + 1] == 0x6F)
		return false;
	if (inGivenEncoding != nullptr && inGivenEncoding[0] != 0)
		return _GivenNameKeepsASCII(inGivenEncoding);
	return _DeclarationKeepsASCII(
		std::string_view(reinterpret_cast<const char*>(inBytes) + start, inSize - start));
}

} // namespace qirn
