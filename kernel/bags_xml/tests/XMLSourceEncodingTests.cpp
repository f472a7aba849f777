#include "bags_xml/VXMLParser.h"
#include "bags_xml/XMLSourceEncoding.h"
#include "bags_xml/XMLSourceSearch.h"

#include "bags_xml/tests/EncodedText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qirn {
namespace {

using testing::Encoded;

std::string UTF16(const std::string& inASCII, bool inBigEndian)
{
	std::string bytes;
	for (char c : inASCII) {
		bytes += inBigEndian ? '\0' : c;
		bytes += inBigEndian ? c : '\0';
	}
	return bytes;
}

std::string UTF32BE(const std::string& inASCII)
{
	std::string bytes;
	for (char c : inASCII)
		bytes += std::string(3, '\0') + c;
	return bytes;
}

// What a reading says, in a line.
std::string Describe(const XMLSourceReading& inReading)
{
	if (!inReading.fKnown)
		return "unknown";
	std::string form;
	switch (inReading.fForm.fKind) {
	case XMLTextForm::EKind::kUTF8:
		form = "UTF-8";
		break;
	case XMLTextForm::EKind::kUTF16LE:
		form = "UTF-16LE";
		break;
	case XMLTextForm::EKind::kUTF16BE:
		form = "UTF-16BE";
		break;
	case XMLTextForm::EKind::kTranscoded:
		form = inReading.fForm.fEncoding == xercesc::XMLRecognizer::OtherEncoding
				   ? "by " + to_string(VString(inReading.fForm.fName.data(), static_cast<VIndex>(inReading.fForm.fName.size())))
				   : "by #" + std::to_string(inReading.fForm.fEncoding);
		break;
	}
	std::string leading = to_string(VString(inReading.fLeading.data(), static_cast<VIndex>(inReading.fLeading.size())));
	if (leading.size() > 24)
		leading = leading.substr(0, 12) + "..." + std::to_string(leading.size());
	return form + " from " + std::to_string(inReading.fStart) + " after '" + leading + "'" +
		   (inReading.fOnlyIfNoMore ? " if no more" : "");
}

// The reading of a source is the library's: the encoding it finds from the
// first bytes (a mark, a declaration's first characters), the declaration
// it decodes by hand, the encoding a declaration names (one the library
// knows itself, one of its transcoders, UTF-16 or UCS-4 without an order,
// which keep the order found, another that contradicts the one found), a
// declaration that does not begin as the library decodes one by hand (its
// first block of characters is read in the encoding found), and an encoding
// given from outside. Where the library stops at the declaration or before,
// the reading is not known.
TEST(XMLSourceEncoding, ReadsASourceAsTheLibraryDoes)
{
	ASSERT_TRUE(VXMLParser::Init());
	const std::string declaration = "<?xml version='1.0'?>";
	const std::string longText = "<?xml\nversion='1.0' encoding='latin1'?>" + std::string(20000, 'x');
	const char* const mark16LE = "\xFF\xFE";
	struct Row {
		std::string fBytes;
		const char16_t* fGiven;
		const char* fReading;
	};
	const std::vector<Row> rows = {
		{"<r/>", nullptr, "UTF-8 from 0 after ''"},
		{"\xEF\xBB\xBF<r/>", nullptr, "UTF-8 from 3 after ''"},
		{"<?xml-stylesheet href='s'?><r/>", nullptr, "UTF-8 from 0 after ''"},
		{declaration + "<r/>", nullptr, "UTF-8 from 21 after '<?xml version='1.0'?>'"},
		{"<?xml version='1.0' encoding='ISO-8859-15'?><r/>", nullptr, "by ISO-8859-15 from 44 after '<?xml versio...44'"},
		{"<?xml version='1.0' encoding='Shift_JIS'?><r/>", nullptr, "by SHIFT_JIS from 42 after '<?xml versio...42'"},
		{"<?xml version=\"1.0\" encoding = \"us-ascii\"?>x", nullptr, "UTF-8 from 43 after '<?xml versio...43'"},
		{"<?xml version='1.0' encoding='UTF-16'?><r/>", nullptr, "UTF-8 from 39 after '<?xml versio...39'"},
		{"<?xml version='1.0' encoding='UTF-16LE'?><r/>", nullptr, "UTF-16LE from 41 after '<?xml versio...41'"},
		{"<?xml version='1.0' encoding='UCS-4'?><r/>", nullptr, "UTF-8 from 38 after '<?xml versio...38'"},
		{"<?xml version='1.0' encoding=UTF-8?><r/>", nullptr, "unknown"},
		{"<?xml version='1.0' encoding='UTF-8'", nullptr, "unknown"},
		{"<?xml version='1.0' encoding='UTF-8' encoding='latin1'?>", nullptr, "unknown"},
		{"<?xml version='1.0' encoding='8bit'?>", nullptr, "unknown"},
		{"<?xml version='1.0' encoding='l\xC3\xA1tin'?>", nullptr, "unknown"},
		{"<?XML version='1.0'?><r/>", nullptr, "unknown"},
		{"<?xml\tversion='1.0' encoding='Shift_JIS'?><r/>", nullptr,
		 "by SHIFT_JIS from 46 after '<?xml\tversio...46' if no more"},
		{"<?xml\tversion='1.0' encoding='UTF-8'?><r/>", nullptr, "UTF-8 from 0 after ''"},
		{longText, nullptr, "by LATIN1 from 16384 after '<?xml\nversio...16384'"},
		{"<?xml\rversion='1.0' encoding='x-utf-16le'?>" + std::string(20000, 'x'), nullptr,
		 "by X-UTF-16LE from 16384 after '<?xml\rversio...16384'"},
		{mark16LE + UTF16("<r/>", false), nullptr, "UTF-16LE from 2 after ''"},
		{"\xFE\xFF" + UTF16("<r/>", true), nullptr, "UTF-16BE from 2 after ''"},
		{UTF16("<?xml version='1.0' encoding='UTF-16'?><r/>", false), nullptr, "UTF-16LE from 78 after '<?xml versio...39'"},
		{UTF16("<?xml version='1.0' encoding='utf-16'?><r/>", true), nullptr, "UTF-16BE from 78 after '<?xml versio...39'"},
		{UTF16(declaration + "<r/>", true), nullptr, "UTF-16BE from 42 after '<?xml version='1.0'?>'"},
		{mark16LE + UTF16("<?xml version='1.0' encoding='ISO-10646-UCS-2'?><r/>", false), nullptr,
		 "UTF-16LE from 98 after '<?xml versio...48'"},
		{mark16LE + UTF16("<?xml version='1.0' encoding='UTF-16BE'?><r/>", false), nullptr,
		 "UTF-16BE from 84 after '<?xml versio...41'"},
		{mark16LE + UTF16("<?xml version='1.0' encoding='UTF-8'?>", false) + "<r/>", nullptr,
		 "UTF-8 from 78 after '<?xml versio...38'"},
		{mark16LE + UTF16("<?xml version='1.0' encoding='EUC-JP'?>", false) + "<r/>", nullptr,
		 "by EUC-JP from 80 after '<?xml versio...39'"},
		{mark16LE + UTF16("<?xml\tversion='1.0' encoding='EUC-JP'?><r/>", false), nullptr,
		 "by EUC-JP from 88 after '<?xml\tversio...43' if no more"},
		{UTF16("<?xml version='1.0' encoding='UTF-16'", false), nullptr, "unknown"},
		{UTF32BE("<?xml version='1.0' encoding='UCS-4'?><r/>"), nullptr, "by #1 from 152 after '<?xml versio...38'"},
		{UTF32BE("<?xml version='1.0' encoding='UTF-8'?>") + "<r/>", nullptr, "UTF-8 from 152 after '<?xml versio...38'"},
		{std::string("\0\0\xFE\xFF", 4) + UTF32BE("<r a='&e;'/>"), nullptr, "by #1 from 52 after '<r a='&e;'/>'"},
		{std::string("\xFF\xFE\0\0<\0\0\0", 8), nullptr, "unknown"},
		{std::string("<\0r\0", 4), nullptr, "UTF-8 from 0 after ''"},
		{"\x4C\x6F\xA7\x94\x93\x40\x6F\x6E", nullptr, "unknown"},
		{UTF16("<r/>", false), u"UTF-16LE", "UTF-16LE from 0 after ''"},
		{UTF16("<r/>", false), u"UTF-16 (LE)", "UTF-16LE from 0 after ''"},
		{"<r/>", u"utf-16be", "UTF-16BE from 0 after ''"},
		{mark16LE + UTF16("<r/>", false), u"UTF-16", "UTF-16LE from 2 after ''"},
		{"<?xml version='1.0' encoding='UTF-16'?><r/>", u"UTF-8", "UTF-8 from 0 after ''"},
		{"<?xml version='1.0' encoding='UTF-8'?><r/>", u"koi8-r", "by KOI8-R from 0 after ''"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.fBytes.substr(0, 60));
		EXPECT_EQ(Describe(XMLSourceReadingOf(reinterpret_cast<const uint8_t*>(row.fBytes.data()), row.fBytes.size(),
											  reinterpret_cast<const XMLCh*>(row.fGiven))),
				  row.fReading);
	}
	// A declaration the library does not decode by hand, in a first block
	// of fewer than a hundred bytes, holds what the library decodes first
	// only when nothing follows.
	const std::string shortDeclaration = "<?xml\tversion='1.0' encoding='Shift_JIS'?><r/>";
	XMLSourceSearch search;
	const auto Ignore = [](uint64_t, bool) {};
	EXPECT_TRUE(search.Read(reinterpret_cast<const uint8_t*>(shortDeclaration.data()), shortDeclaration.size(), Ignore));
	EXPECT_TRUE(search.Read(reinterpret_cast<const uint8_t*>(""), 0, Ignore));
	EXPECT_FALSE(search.Read(reinterpret_cast<const uint8_t*>("<r/>"), 4, Ignore));
}

// A source is searched in the characters the library decodes, through its
// own transcoder where it has one: the same references are found whether
// the bytes come whole or in pieces of any size from one byte to nineteen,
// a character cut between them; a name of characters of that encoding is
// found as the one declared; in a stateful encoding the shift states are
// followed across pieces. An encoding the library has no transcoder for is
// not searched.
TEST(XMLSourceSearch, FindsTheReferencesOfEveryEncodingInPieces)
{
	ASSERT_TRUE(VXMLParser::Init());
	const std::string text = "<!DOCTYPE r [<!ENTITY % p '<!ENTITY x \"y\">'> %p;]>\n"
							 "<r a='&one;'>\xE6\x97\xA5\xE6\x9C\xAC&\xE6\x97\xA5\xE6\x9C\xAC;&two;"
							 "\xE6\x9C\xAC&th\xE6\x97\xA5ree;&#38;</r>";
	std::vector<std::pair<uint64_t, bool>> expected = {
		{XMLReferenceFinder::HashOfName(reinterpret_cast<const XMLCh*>(u"p"), true), true},
		{XMLReferenceFinder::HashOfName(reinterpret_cast<const XMLCh*>(u"one")), false},
		{XMLReferenceFinder::HashOfName(reinterpret_cast<const XMLCh*>(u"\u65E5\u672C")), false},
		{XMLReferenceFinder::HashOfName(reinterpret_cast<const XMLCh*>(u"two")), false},
		{XMLReferenceFinder::HashOfName(reinterpret_cast<const XMLCh*>(u"th\u65E5ree")), false},
	};
	struct Row {
		const char* fDeclared;
		const char* fCharSet;
	};
	const Row rows[] = {
		{"UTF-8", "UTF-8"},			{"Shift_JIS", "SHIFT_JIS"}, {"EUC-JP", "EUC-JP"}, {"ISO-2022-JP", "ISO-2022-JP"},
		{"GB18030", "GB18030"},		{"Big5", "BIG5"},			{"EUC-KR", "EUC-KR"}, {"UTF-16", "UTF-16LE"},
		{"UTF-16BE", "UTF-16BE"},	{"UCS-4", "UTF-32BE"},
	};
	for (const Row& row : rows) {
		for (bool withMark : {false, true}) {
			const bool wide = std::string(row.fCharSet).rfind("UTF-", 0) == 0 && std::string(row.fCharSet) != "UTF-8";
			std::string bytes = Encoded("<?xml version='1.0' encoding='" + std::string(row.fDeclared) + "'?>" + text,
										row.fCharSet);
			ASSERT_FALSE(bytes.empty()) << row.fCharSet;
			if (withMark) {
				if (!wide)
					continue;
				const std::string mark = Encoded("\xEF\xBB\xBF", row.fCharSet);
				bytes = mark + bytes;
			}
			for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(7), size_t(19), bytes.size()}) {
				SCOPED_TRACE(std::string(row.fDeclared) + (withMark ? " with a mark" : "") + " in pieces of " +
							 std::to_string(piece));
				XMLSourceSearch search;
				std::vector<std::pair<uint64_t, bool>> found;
				// The library reads a first block whole before the others.
				const size_t first = std::max(piece, std::min<size_t>(bytes.size(), 200));
				bool searched = true;
				for (size_t at = 0; at < bytes.size(); at += at == 0 ? first : piece) {
					const size_t size = std::min(at == 0 ? first : piece, bytes.size() - at);
					searched = search.Read(reinterpret_cast<const uint8_t*>(bytes.data()) + at, size,
										   [&found](uint64_t inName, bool inParameter) {
											   found.emplace_back(inName, inParameter);
										   }) &&
							   searched;
				}
				EXPECT_TRUE(searched);
				EXPECT_EQ(found, expected);
				EXPECT_TRUE(search.SawCharacterReference());
			}
		}
	}
	// No transcoder: the library stops at the declaration.
	const std::string unknown = "<?xml version='1.0' encoding='x-no-such-set'?><r>&one;</r>";
	XMLSourceSearch search;
	EXPECT_FALSE(search.Read(reinterpret_cast<const uint8_t*>(unknown.data()), unknown.size(), [](uint64_t, bool) {}));
}

} // namespace
} // namespace qirn
