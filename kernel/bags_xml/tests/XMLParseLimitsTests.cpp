#include "bags_xml/BagXMLReadWrite.h"
#include "bags_xml/IXMLDomWrapper.h"
#include "bags_xml/VBagArray.h"
#include "bags_xml/VLocalizationManager.h"
#include "bags_xml/VValueBag.h"
#include "core/VRefPtr.h"
#include "core/VString.h"
#include "files/VFile.h"
#include "runtime/VError.h"
#include "bags_xml/tests/BoundedChild.h"
#include "bags_xml/tests/EncodedText.h"
#include "bags_xml/tests/LocalizationFixtures.h"
#include "testing/RepeatedText.h"
#include "testing/Sanitizers.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qirn {
namespace {

using testing::Encoded;
using testing::Repeated;

// An encoding a document declares, the C library's name of it, and an
// entity name of characters it can write.
struct Encoding {
	const char* fDeclared;
	const char* fCharSet;
	const char* fName;
	// UTF-16 written after a mark.
	bool fMark = false;
};

const char* const kLatinName = "soci\xC3\xA9t\xC3\xA9";
const char* const kJapaneseName = "\xE4\xBC\x9A\xE7\xA4\xBE";
const char* const kChineseName = "\xE5\x85\xAC\xE5\x8F\xB8";

const std::vector<Encoding>& Encodings()
{
	static const std::vector<Encoding> encodings = {
		{"latin1", "LATIN1", kLatinName},
		{"LATIN1", "LATIN1", kLatinName},
		{"l1", "LATIN1", kLatinName},
		{"ISO-8859-1", "LATIN1", kLatinName},
		{"windows-1252", "CP1252", kLatinName},
		{"cp1252", "CP1252", kLatinName},
		{"macintosh", "MACINTOSH", kLatinName},
		{"IBM850", "IBM850", kLatinName},
		{"cp850", "IBM850", kLatinName},
		{"KOI8-R", "KOI8-R", "\xD0\xBA\xD0\xBE\xD0\xBC"},
		{"Shift_JIS", "SHIFT_JIS", kJapaneseName},
		{"EUC-JP", "EUC-JP", kJapaneseName},
		{"ISO-2022-JP", "ISO-2022-JP", kJapaneseName},
		{"GB2312", "GB2312", kChineseName},
		{"GBK", "GBK", kChineseName},
		{"Big5", "BIG5", kChineseName},
		{"EUC-KR", "EUC-KR", "\xED\x9A\x8C\xEC\x82\xAC"},
		{"US-ASCII", "ASCII", "ascii"},
		{"UTF-8", "UTF-8", kJapaneseName},
		{"UTF-16", "UTF-16LE", kJapaneseName, true},
		{"UTF-16", "UTF-16BE", kJapaneseName},
	};
	return encodings;
}

std::string Body(size_t inBytes)
{
	std::string body;
	for (int i = 0; body.size() < inBytes; ++i)
		body += "<i n=\"" + std::to_string(i) + "\">item text</i>\n";
	return body;
}

size_t ItemCount(size_t inBytes)
{
	size_t count = 0;
	for (std::string body; body.size() < inBytes; ++count)
		body += "<i n=\"" + std::to_string(count) + "\">item text</i>\n";
	return count;
}

// A document of the table: its subset and body, and what a bag read from
// it holds ("" for a bomb, refused).
struct Document {
	std::string fName;
	std::string fSubset;
	std::string fBody;
	std::string fRead;
	// What each unit holds in an XLIFF file, and its length once read.
	std::string fUnit = "t";
	size_t fUnitLength = 1;
};

std::string Entity(const std::string& inName, size_t inLength, char inCharacter)
{
	return "<!ENTITY " + inName + " \"" + std::string(inLength, inCharacter) + "\">";
}

// Parameter entities each holding a list whose default names one entity,
// each named once, and the same entity named once in each element.
std::string ParameterLists()
{
	std::string subset = Entity("co", 1000, 'c');
	for (int n = 0; n < 100; ++n) {
		const std::string p = "p" + std::to_string(n);
		subset += "<!ENTITY % " + p + " \"<!ATTLIST e" + std::to_string(n) + " owner CDATA '&co;'>\">%" + p + ";";
	}
	return subset;
}

std::string ParameterListsBody()
{
	std::string body;
	for (int n = 0; n < 100; ++n)
		body += "<e" + std::to_string(n) + ">&co;</e" + std::to_string(n) + ">";
	return body;
}

const std::string kBombEntity = Entity("b", 100000, 'B');

std::vector<Document> Documents(const Encoding& inEncoding)
{
	const std::string name = inEncoding.fName;
	return {
		{"an 8,000-character entity before a list, 2 KB",
		 Entity("e", 8000, 'x') + "<!ATTLIST r v CDATA \"ja\">", Body(2000), "v=ja i=" + std::to_string(ItemCount(2000))},
		{"an 8,000-character entity before a list, 60 KB",
		 Entity("e", 8000, 'x') + "<!ATTLIST r v CDATA \"ja\">", Body(60000), "v=ja i=" + std::to_string(ItemCount(60000))},
		{"a 1,000-character entity of a name not in ASCII",
		 Entity(name, 1000, 'k') + "<!ATTLIST r v CDATA \"ja\">", "<t>&" + name + ";</t>" + Body(54000),
		 "v=ja i=" + std::to_string(ItemCount(54000)) + " t=1000", "&" + name + ";", 1000},
		{"a hundred lists in parameter entities", ParameterLists(), ParameterListsBody(), "owners=100000 texts=100000",
		 "&co;", 1000},
		{"a bomb in a default", kBombEntity + "<!ATTLIST r v CDATA \"" + Repeated("&b;", 1000) + "\">", "", ""},
		{"a bomb in a list of a parameter entity",
		 kBombEntity + "<!ENTITY % p \"<!ATTLIST r v CDATA '" + Repeated("&b;", 1000) + "'>\">%p;", "", ""},
	};
}

// What a caller sees of a bag read from a document of the table.
std::string Described(VValueBag& inBag)
{
	std::string out;
	VString value;
	if (inBag.GetString("v", value))
		out += "v=" + to_string(value);
	if (const VBagArray* items = inBag.GetElements("i"))
		out += " i=" + std::to_string(items->GetCount());
	if (const VBagArray* texts = inBag.GetElements("t")) {
		VString text;
		texts->GetNth(1)->GetCData(text);
		out += " t=" + std::to_string(text.GetLength());
	}
	size_t owners = 0;
	size_t texts = 0;
	for (int n = 0; n < 100; ++n) {
		const VBagArray* elements = inBag.GetElements(("e" + std::to_string(n)).c_str());
		if (elements == nullptr)
			continue;
		VString owner;
		VString text;
		elements->GetNth(1)->GetString("owner", owner);
		elements->GetNth(1)->GetCData(text);
		owners += owner.GetLength();
		texts += text.GetLength();
	}
	if (owners != 0 || texts != 0)
		out += "owners=" + std::to_string(owners) + " texts=" + std::to_string(texts);
	return out;
}

enum class EForm { kFile, kString, kDOM, kXLIFF };

constexpr int kUnits = 1000;

std::string XLIFFOf(const std::string& inDeclaration, const Document& inDocument)
{
	std::string units;
	for (int i = 0; i < kUnits; ++i) {
		units += "<trans-unit resname=\"k" + std::to_string(i) + "\"><source>s</source><target>" + inDocument.fUnit +
				 "</target></trans-unit>\n";
	}
	return inDeclaration + "<!DOCTYPE xliff [" + inDocument.fSubset +
		   "]>\n<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">\n"
		   "<file original=\"t\" source-language=\"en\" target-language=\"de\" datatype=\"plaintext\">\n"
		   "<header/>\n<body>\n" +
		   units + "</body>\n</file>\n</xliff>\n";
}

// Reads inBytes (the document in its encoding) or inText (the same as text)
// in one form; answers what a caller sees.
std::string Read(EForm inForm, const std::string& inPath, const std::string& inText)
{
	const unsigned flags = XML_DEFAULTED_ATTRIBUTES | XML_VALIDATE_NEVER;
	VRefPtr<VValueBag> bag = VRefPtr<VValueBag>::Adopt(new VValueBag);
	VError error = VE_OK;
	switch (inForm) {
	case EForm::kFile: {
		VFile file(VString(inPath.c_str()), FPS_POSIX);
		error = LoadBagFromXML(&file, VString("r"), *bag, flags);
		break;
	}
	case EForm::kString:
		error = LoadBagFromXML(VString(inText.c_str()), VString("r"), *bag, flags);
		break;
	case EForm::kDOM: {
		VFile file(VString(inPath.c_str()), FPS_POSIX);
		VMemoryBuffer<> bytes;
		if (file.GetContent(bytes) != VE_OK)
			return "unreadable";
		VXMLDOMNode_opaque* document =
			IXMLDomWrapper::CreateNodeDocumentFromBuffer(bytes.GetDataPtr(), bytes.GetDataSize(), nullptr);
		if (document == nullptr)
			return "refused";
		IXMLDomWrapper::ReleaseNode(document);
		return "read";
	}
	case EForm::kXLIFF: {
		VRefPtr<VLocalizationManager> manager = testing::NewManager(testing::kGerman);
		VFile file(VString(inPath.c_str()), FPS_POSIX);
		error = manager->LoadFile(&file, false);
		VString first;
		VString last;
		manager->LocalizeStringWithKey(VString("k0"), first);
		manager->LocalizeStringWithKey(VString(("k" + std::to_string(kUnits - 1)).c_str()), last);
		if (error != VE_OK)
			return error == VE_XML_FATAL_ERROR ? "refused" : "error " + std::to_string(ERRCODE_FROM_VERROR(error));
		return "units " + std::to_string(first.GetLength()) + " " + std::to_string(last.GetLength());
	}
	}
	if (error == VE_XML_FATAL_ERROR)
		return "refused";
	if (error != VE_OK)
		return "error " + std::to_string(ERRCODE_FROM_VERROR(error));
	return Described(*bag);
}

// Harmless documents load, whatever encoding they declare, whatever names
// their entities have, with lists of attribute declarations after large
// entities or in parameter entities; bombs naming a large entity a thousand
// times in a default, or in a list a parameter entity holds, are refused
// before they are built (in a child whose processor time and memory are
// bounded). Each as a file, as a string, as a DOM and, where the localization
// manager reads its encoding, inside an XLIFF file.
TEST(XMLParseLimits, HarmlessDocumentsLoadAndBombsAreRefusedInEveryEncoding)
{
	testing::TempFolder folder;
	for (const Encoding& encoding : Encodings()) {
		const std::string declaration = std::string("<?xml version=\"1.0\" encoding=\"") + encoding.fDeclared + "\"?>\n";
		for (const Document& document : Documents(encoding)) {
			SCOPED_TRACE(std::string(encoding.fDeclared) + " (" + encoding.fCharSet + "), " + document.fName);
			const bool bomb = document.fRead.empty();
			if (bomb && !testing::kRunsEntityBombs)
				continue;
			// Each form with its file, its text and what it reads.
			struct Case {
				EForm fForm;
				std::string fPath;
				std::string fText;
				std::string fExpected;
			};
			std::vector<Case> cases;
			for (EForm form : {EForm::kFile, EForm::kString, EForm::kDOM, EForm::kXLIFF}) {
				// The localization manager reads UTF-8, or UTF-16 after a mark,
				// and files by their extension.
				if (form == EForm::kXLIFF && !(std::string(encoding.fCharSet) == "UTF-8" || encoding.fMark))
					continue;
				Case one{form, folder / (form == EForm::kXLIFF ? "doc.xlf" : "doc.xml"),
						 form == EForm::kXLIFF ? XLIFFOf(declaration, document)
											   : declaration + "<!DOCTYPE r [" + document.fSubset + "]>\n<r>" +
													 document.fBody + "</r>",
						 document.fRead};
				if (form == EForm::kDOM)
					one.fExpected = "read";
				if (form == EForm::kXLIFF)
					one.fExpected = "units " + std::to_string(document.fUnitLength) + " " +
									std::to_string(document.fUnitLength);
				if (bomb)
					one.fExpected = "refused";
				std::string bytes = Encoded(one.fText, encoding.fCharSet);
				ASSERT_FALSE(bytes.empty()) << encoding.fCharSet;
				if (encoding.fMark)
					bytes = "\xFF\xFE" + bytes;
				ASSERT_TRUE(testing::WriteBytes(one.fPath, bytes));
				cases.push_back(one);
			}
			const auto ReadAll = [&cases]() {
				std::string answers;
				for (const Case& one : cases)
					answers += std::to_string(static_cast<int>(one.fForm)) + ": " + Read(one.fForm, one.fPath, one.fText) + "; ";
				return answers;
			};
			std::string expected;
			for (const Case& one : cases)
				expected += std::to_string(static_cast<int>(one.fForm)) + ": " + one.fExpected + "; ";
			// One child refuses a bomb in every form.
			EXPECT_EQ(bomb ? testing::RunBounded(ReadAll) : ReadAll(), expected);
		}
	}
}

std::string UTF16LE(const std::string& inASCII)
{
	std::string bytes;
	for (char c : inASCII) {
		bytes += c;
		bytes += '\0';
	}
	return bytes;
}

// Sources whose encoding is hard to tell are weighed as the library reads
// them: a harmless document loads (where the library reads it at all) and
// a bomb is refused, whether the declaration contradicts the mark or the
// bytes, names an encoding the library has no transcoder for, changes the
// encoding after the first 16,384 characters (a declaration the library
// does not decode by hand) or after its own ">", whether the bytes spell a
// reference inside a shift of ISO-2022-JP (a kanji, no reference), or end
// inside a character (after the root element, which the library reads).
TEST(XMLParseLimits, SourcesOfEveryReadingAreWeighedAsTheLibraryReadsThem)
{
	const std::string harmless =
		"<!DOCTYPE r [" + Entity("e", 8000, 'x') + "<!ATTLIST r v CDATA \"ja\">]>\n<r>" + Body(3000) + "</r>";
	const std::string bomb = "<!DOCTYPE r [" + kBombEntity + "<!ATTLIST r v CDATA \"" + Repeated("&b;", 1000) + "\">]><r/>";
	const auto Declared = [](const std::string& inEncoding) {
		return "<?xml version=\"1.0\" encoding=\"" + inEncoding + "\"?>";
	};
	const std::string lateHead = "<?xml\nversion=\"1.0\" encoding=\"x-utf-16le\"?><!--";
	const std::string latePad = lateHead + std::string(16384 - lateHead.size() - 3, 'p') + "-->";
	const std::string read = "v=ja i=" + std::to_string(ItemCount(3000));
	struct Row {
		const char* fName;
		std::function<std::string(const std::string&)> fMake;
		// What the harmless document gives, as the library reads it.
		std::string fHarmless;
	};
	const Row rows[] = {
		{"a little-endian mark, UTF-16BE declared, the rest big-endian",
		 [&](const std::string& inDocument) {
			 return "\xFF\xFE" + UTF16LE(Declared("UTF-16BE")) + Encoded(inDocument, "UTF-16BE");
		 },
		 read},
		{"UTF-16LE declared in ASCII, the rest in it",
		 [&](const std::string& inDocument) { return Declared("UTF-16LE") + UTF16LE(inDocument); }, read},
		{"a UTF-8 mark, UTF-16 declared", [&](const std::string& inDocument) { return "\xEF\xBB\xBF" + Declared("UTF-16") + inDocument; },
		 read},
		{"a UTF-16 mark, ISO-8859-1 declared",
		 [&](const std::string& inDocument) { return "\xFF\xFE" + UTF16LE(Declared("ISO-8859-1")) + inDocument; }, read},
		{"EUC-JP bytes, Shift_JIS declared",
		 [&](const std::string& inDocument) { return Declared("Shift_JIS") + Encoded(inDocument, "EUC-JP"); }, read},
		{"an encoding without a transcoder",
		 [&](const std::string& inDocument) { return Declared("x-no-such-set") + inDocument; }, "refused"},
		{"UTF-16 after the first 16,384 characters",
		 [&](const std::string& inDocument) { return latePad + UTF16LE(inDocument); }, read},
		{"UTF-32BE after a mark",
		 [&](const std::string& inDocument) { return Encoded("\xEF\xBB\xBF" + Declared("UCS-4") + inDocument, "UTF-32BE"); },
		 read},
		{"UTF-32LE", [&](const std::string& inDocument) { return Encoded(Declared("UCS-4") + inDocument, "UTF-32LE"); },
		 read},
		{"EBCDIC", [&](const std::string& inDocument) { return Encoded(Declared("IBM037") + inDocument, "IBM037"); }, read},
		{"cut inside a character of Shift_JIS at its end",
		 [&](const std::string& inDocument) {
			 const std::string bytes = Declared("Shift_JIS") + Encoded(inDocument + "\xE4\xBC\x9A", "SHIFT_JIS");
			 return bytes.substr(0, bytes.size() - 1);
		 },
		 read},
	};
	testing::TempFolder folder;
	const std::string path = folder / "doc.xml";
	for (const Row& row : rows) {
		SCOPED_TRACE(row.fName);
		ASSERT_TRUE(testing::WriteBytes(path, row.fMake(harmless)));
		EXPECT_EQ(Read(EForm::kFile, path, ""), row.fHarmless);
		if (!testing::kRunsEntityBombs)
			continue;
		ASSERT_TRUE(testing::WriteBytes(path, row.fMake(bomb)));
		EXPECT_EQ(testing::RunBounded([&]() { return Read(EForm::kFile, path, ""); }), "refused");
		EXPECT_EQ(testing::RunBounded([&]() { return Read(EForm::kDOM, path, ""); }), "refused");
	}
	// A kanji whose bytes in ISO-2022-JP are those of "&b;&b;" names
	// nothing; the same bytes outside a shift name the large entity.
	const std::string shifted = Declared("ISO-2022-JP") + "<!DOCTYPE r [" + kBombEntity + "<!ATTLIST r v CDATA \"\x1B$B" +
								Repeated("&b;&b;", 500) + "\x1B(B\">]><r/>";
	ASSERT_TRUE(testing::WriteBytes(path, shifted));
	const std::string kanji = Read(EForm::kFile, path, "");
	ASSERT_EQ(kanji.substr(0, 2), "v=");
	EXPECT_EQ(VString(kanji.substr(2).c_str()).GetLength(), 1500);
}

// Thousands of distinct names are weighed as a few are: a large entity
// declared and named nowhere counts for nothing, before a list of attribute
// declarations (the names in a comment) as among elements (the names
// expanded there, which the library counts), and a bomb among them is
// still refused.
TEST(XMLParseLimits, ThousandsOfNamesAreWeighedOneByOne)
{
	constexpr int kNames = 4200;
	std::string declarations;
	std::string uses;
	for (int n = 0; n < kNames; ++n) {
		declarations += "<!ENTITY n" + std::to_string(n) + " \"v" + std::to_string(n) + "\">";
		uses += "&n" + std::to_string(n) + ";";
	}
	struct Row {
		const char* fName;
		std::string fXML;
		bool fBomb;
		// Every form, or the file alone (each expansion of the library's
		// is a block of its own, slow under the sanitizers).
		bool fEveryForm;
	};
	const Row rows[] = {
		{"a large entity before a list, the names in a comment",
		 "<!DOCTYPE r [" + declarations + "<!-- " + uses + " -->" + Entity("big", 1000000, 'x') +
			 "<!ATTLIST r v CDATA \"ja\">]><r/>",
		 false, true},
		{"a large entity declared last, the names among elements",
		 "<!DOCTYPE r [" + declarations + "<!ATTLIST r v CDATA \"ja\">" + Entity("big", 1000000, 'x') + "]><r>" + uses +
			 "</r>",
		 false, false},
		{"a bomb after them",
		 "<!DOCTYPE r [" + declarations + "<!-- " + uses + " -->" + kBombEntity + "<!ATTLIST r v CDATA \"" +
			 Repeated("&b;", 1000) + "\">]><r/>",
		 true, true},
	};
	testing::TempFolder folder;
	const std::string path = folder / "doc.xml";
	for (const Row& row : rows) {
		SCOPED_TRACE(row.fName);
		if (row.fBomb && !testing::kRunsEntityBombs)
			continue;
		ASSERT_TRUE(testing::WriteBytes(path, row.fXML));
		const auto ReadForms = [&path, &row]() {
			std::string answers = Read(EForm::kFile, path, "");
			if (row.fEveryForm)
				answers += "; " + Read(EForm::kString, path, row.fXML) + "; " + Read(EForm::kDOM, path, "");
			return answers;
		};
		if (row.fBomb) {
			EXPECT_EQ(testing::RunBounded(ReadForms), "refused; refused; refused");
		} else {
			EXPECT_EQ(ReadForms(), row.fEveryForm ? "v=ja; v=ja; read" : "v=ja");
		}
	}
}

// The library counts no expansion of a parameter entity: entities nested
// ten levels deep, ten references each, between declarations, make it scan
// their texts ten billion times. They are refused before the library
// reaches them, however the nesting is written (character references in a
// text, a declaration inside a parameter entity's text), while the same
// shapes a few levels deep, and many references to small parameter
// entities, are read as before.
TEST(XMLParseLimits, ParameterEntitiesAreBoundedBeforeTheyAreScanned)
{
	const auto Nested = [](int inLevels, const std::string& inBottom) {
		std::string subset = "<!ENTITY % l0 \"" + inBottom + "\">";
		for (int level = 1; level <= inLevels; ++level)
			subset += "<!ENTITY % l" + std::to_string(level) + " \"" +
					  Repeated("&#37;l" + std::to_string(level - 1) + ";", 10) + "\">";
		return "<!DOCTYPE r [" + subset + "%l" + std::to_string(inLevels) + ";]><r/>";
	};
	std::string many;
	for (int n = 0; n < 100; ++n)
		many += "<!ENTITY % m" + std::to_string(n) + " \"<!-- " + std::string(30, 'm') + " -->\">";
	for (int n = 0; n < 100; ++n)
		many += Repeated("%m" + std::to_string(n) + ";", 50);
	struct Row {
		const char* fName;
		std::string fXML;
		bool fRefused;
	};
	const Row rows[] = {
		{"ten levels, a comment at the bottom", Nested(10, "<!-- x -->"), true},
		{"ten levels, nothing at the bottom", Nested(10, ""), true},
		{"ten levels declared inside the top one's text",
		 "<!DOCTYPE r [<!ENTITY % top \"&#60;!ENTITY &#37; l0 ''>" + [] {
			 std::string inner;
			 for (int level = 1; level <= 10; ++level)
				 inner += "&#60;!ENTITY &#37; l" + std::to_string(level) + " '" +
						  Repeated("&#38;#37;l" + std::to_string(level - 1) + ";", 10) + "'>";
			 return inner;
		 }() + "&#37;l10;\">%top;]><r/>",
		 true},
		{"three levels", Nested(3, "<!-- x -->"), false},
		{"a hundred small parameter entities named fifty times each", "<!DOCTYPE r [" + many + "]><r/>", false},
	};
	testing::TempFolder folder;
	const std::string path = folder / "doc.xml";
	for (const Row& row : rows) {
		SCOPED_TRACE(row.fName);
		if (row.fRefused && !testing::kRunsEntityBombs)
			continue;
		ASSERT_TRUE(testing::WriteBytes(path, row.fXML));
		const auto ReadBoth = [&path]() { return Read(EForm::kFile, path, "") + "; " + Read(EForm::kDOM, path, ""); };
		if (row.fRefused)
			EXPECT_EQ(testing::RunBounded(ReadBoth), "refused; refused");
		else
			EXPECT_EQ(ReadBoth(), "; read");
	}
}

} // namespace
} // namespace qirn
