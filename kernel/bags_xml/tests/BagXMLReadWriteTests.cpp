#include "bags_xml/BagXMLReadWrite.h"
#include "bags_xml/IXMLDomWrapper.h"
#include "bags_xml/VBagArray.h"
#include "bags_xml/VValueBag.h"
#include "bags_xml/VXMLParser.h"
#include "core/VLong.h"
#include "core/VRefPtr.h"
#include "core/VString.h"
#include "files/VFile.h"
#include "files/tests/StreamBytes.h"
#include "core/VBlob.h"
#include "json/VJSONNesting.h"
#include "files/VConstPtrStream.h"
#include "runtime/VError.h"
#include "bags_xml/tests/BoundedChild.h"
#include "testing/RaisedErrors.h"
#include "testing/RepeatedText.h"
#include "testing/Sanitizers.h"
#include "testing/TempFolder.h"
#include "testing/TestBags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace qirn {
namespace {

using testing::NewBag;

using Bag = VRefPtr<VValueBag>;

std::string FileBytes(const std::string& inPath)
{
	std::ifstream in(inPath, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Attribute(const VValueBag& inBag, const char* inName)
{
	VString value;
	EXPECT_TRUE(inBag.GetString(inName, value)) << inName;
	return to_string(value);
}

std::string CData(const VValueBag& inBag)
{
	VString text;
	inBag.GetCData(text);
	return to_string(text);
}

// Texts that XML must carry exactly: escapes, white space of each kind,
// the end of a CDATA section, characters XML forbids (dropped).
const VString kAwkward(u"a\tb\nc\rd <&>\"' ]]> e]]>f\u0001g \U0001F600");
const std::string kAwkwardRead = "a\tb\nc\rd <&>\"' ]]> e]]>fg \xF0\x9F\x98\x80";
// Character data is written in CDATA sections, with carriage returns as
// references between them: it reads back as the attribute does.
const std::string kAwkwardTextRead = kAwkwardRead;

// A root with attributes, two children under one name, one under another,
// and character data on a leaf.
Bag AwkwardBag()
{
	Bag bag = NewBag();
	bag->SetString("text", kAwkward);
	bag->SetLong("n", 12);
	for (int i = 0; i < 2; ++i) {
		Bag child = NewBag();
		child->SetString("text", kAwkward);
		child->SetLong("i", i);
		bag->AddElement("item", child.Get());
	}
	Bag leaf = NewBag();
	leaf->AppendToCData(kAwkward);
	bag->AddElement("leaf", leaf.Get());
	return bag;
}

// What a reader must give back of AwkwardBag: every attribute as a string.
void ExpectAwkwardBag(const VValueBag& inBag, const std::string& inText = kAwkwardTextRead)
{
	EXPECT_EQ(Attribute(inBag, "text"), kAwkwardRead);
	EXPECT_EQ(Attribute(inBag, "n"), "12");
	VBagArray* items = inBag.GetElements("item");
	ASSERT_NE(items, nullptr);
	ASSERT_EQ(items->GetCount(), 2);
	for (VIndex i = 1; i <= 2; ++i) {
		EXPECT_EQ(Attribute(*items->GetNth(i), "text"), kAwkwardRead);
		EXPECT_EQ(Attribute(*items->GetNth(i), "i"), std::to_string(i - 1));
	}
	VBagArray* leaves = inBag.GetElements("leaf");
	ASSERT_NE(leaves, nullptr);
	ASSERT_EQ(leaves->GetCount(), 1);
	EXPECT_EQ(CData(*leaves->GetNth(1)), inText);
	// Between the children the root only holds the line breaks (and, when
	// indented, tabs) of the layout.
	EXPECT_EQ(CData(inBag).find_first_not_of("\n\t"), std::string::npos);
}

TEST(BagXMLFile, ServerLinkFileIsExact)
{
	testing::TempFolder folder;
	const std::string path = folder / "link.QXlink";
	VFile file(VString(path.c_str()), FPS_POSIX);
	Bag bag = NewBag();
	bag->SetBool("is_remote", true);
	bag->SetString("server_database_name", VString("Sales & \"Co\""));
	bag->SetString("server_path", VString("10.0.0.1:19813"));
	bag->SetString("cache_folder_name", VString());
	bag->SetBool("remote_shared_resources", false);
	ASSERT_EQ(WriteBagToFileInXML(*bag, VString("database_shortcut"), &file, false), VE_OK);
	EXPECT_EQ(FileBytes(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><database_shortcut is_remote=\"true\" "
							   "server_database_name=\"Sales &amp; &quot;Co&quot;\" server_path=\"10.0.0.1:19813\" "
							   "cache_folder_name=\"\" remote_shared_resources=\"false\"/>");
}

TEST(BagXMLFile, WriteFailures)
{
	EXPECT_EQ(WriteBagToFileInXML(*NewBag(), VString("x"), nullptr, false), VE_OK);
	testing::TempFolder folder;
	std::ofstream(folder / "plain") << "x";
	const std::string path = folder / "plain/x.xml";
	VFile file(VString(path.c_str()), FPS_POSIX);
	testing::RaisedErrors errors;
	EXPECT_NE(WriteBagToFileInXML(*NewBag(), VString("x"), &file, false), VE_OK);
	EXPECT_FALSE(file.Exists());
}

// A file that cannot be read is the parse's fatal error, the file's own
// error under it.
TEST(BagXMLFile, AMissingFileIsTheParsersFatalError)
{
	testing::TempFolder folder;
	VFile file(VString((folder / "missing.xml").c_str()), FPS_POSIX);
	testing::RaisedErrors errors;
	Bag bag = NewBag();
	EXPECT_EQ(LoadBagFromXML(&file, VString("root"), *bag), VE_XML_FATAL_ERROR);
	const std::vector<VError> codes = errors.Codes();
	ASSERT_GE(codes.size(), 2u);
	EXPECT_EQ(codes.back(), VE_XML_FATAL_ERROR);
	EXPECT_NE(codes[codes.size() - 2], VE_XML_FATAL_ERROR);
	EXPECT_TRUE(bag->IsEmpty());
}

// ASCII text in one of the forms of Unicode a document may take.
enum class UnicodeForm { kUTF16LE, kUTF16BE, kUTF32BE };

std::string EncodedASCII(const std::string& inASCII, UnicodeForm inForm, bool inMark)
{
	std::string bytes;
	const auto Put = [&bytes, inForm](uint32_t inUnit) {
		switch (inForm) {
		case UnicodeForm::kUTF16LE:
			bytes += static_cast<char>(inUnit & 0xFF);
			bytes += static_cast<char>(inUnit >> 8);
			break;
		case UnicodeForm::kUTF16BE:
			bytes += static_cast<char>(inUnit >> 8);
			bytes += static_cast<char>(inUnit & 0xFF);
			break;
		case UnicodeForm::kUTF32BE:
			bytes += std::string(2, '\0');
			bytes += static_cast<char>(inUnit >> 8);
			bytes += static_cast<char>(inUnit & 0xFF);
			break;
		}
	};
	if (inMark)
		Put(0xFEFF);
	for (char c : inASCII)
		Put(static_cast<unsigned char>(c));
	return bytes;
}

std::string DeclaringEncoding(const char* inEncoding)
{
	return std::string("<?xml version=\"1.0\" encoding=\"") + inEncoding + "\"?>";
}

// A default value naming an entity of 100,000 characters a thousand times:
// the library builds the hundred million characters whole while it reads
// the declaration, before any element gets them. The document is refused
// there, in a fraction of its size in memory, whatever its source: a file in
// an encoding that keeps ASCII as it is or not (only declared, or written
// so), UTF-16 with a mark or without, a declaration in UTF-16 that names
// another encoding, UTF-32, a string. A small default is read from each.
TEST(BagXMLFile, ADefaultValueBombIsRefusedFromEverySource)
{
	if (!testing::kRunsEntityBombs)
		GTEST_SKIP() << "an unrefused bomb takes minutes under the thread sanitizer";
	const std::string large = "<!ENTITY b \"" + std::string(100000, 'B') + "\">";
	const std::string bomb = "<!DOCTYPE r [" + large + "<!ENTITY s \"small\"><!ATTLIST r v CDATA \"" +
							 testing::Repeated("&b;", 1000) + "&s;\">]><r/>";
	// The large entity comes after the default here; the table of
	// XMLParseLimitsTests has it before.
	const std::string harmless = "<!DOCTYPE r [<!ENTITY s \"small\"><!ATTLIST r v CDATA \"&s;\">" + large + "]><r/>";
	struct Row {
		const char* fName;
		std::string fBomb;
		std::string fHarmless;
	};
	std::vector<Row> rows;
	for (const char* encoding : {"UTF-8", "windows-1251", "KOI8-R", "EUC-JP", "Shift_JIS", "ISO-2022-JP"})
		rows.push_back({encoding, DeclaringEncoding(encoding) + bomb, DeclaringEncoding(encoding) + harmless});
	rows.push_back({"UTF-16LE with a mark", EncodedASCII(bomb, UnicodeForm::kUTF16LE, true), EncodedASCII(harmless, UnicodeForm::kUTF16LE, true)});
	rows.push_back({"UTF-16BE without a mark", EncodedASCII(DeclaringEncoding("UTF-16") + bomb, UnicodeForm::kUTF16BE, false),
					EncodedASCII(DeclaringEncoding("UTF-16") + harmless, UnicodeForm::kUTF16BE, false)});
	rows.push_back({"a UTF-16 declaration naming UTF-8", EncodedASCII(DeclaringEncoding("UTF-8"), UnicodeForm::kUTF16LE, true) + bomb,
					EncodedASCII(DeclaringEncoding("UTF-8"), UnicodeForm::kUTF16LE, true) + harmless});
	rows.push_back({"UTF-32BE", EncodedASCII(DeclaringEncoding("UCS-4") + bomb, UnicodeForm::kUTF32BE, false),
					EncodedASCII(DeclaringEncoding("UCS-4") + harmless, UnicodeForm::kUTF32BE, false)});
	rows.push_back({"string", bomb, harmless});
	testing::TempFolder folder;
	for (const Row& row : rows) {
		SCOPED_TRACE(row.fName);
		for (bool isBomb : {true, false}) {
			const std::string& bytes = isBomb ? row.fBomb : row.fHarmless;
			const bool asString = std::string(row.fName) == "string";
			const std::string path = folder / "doc.xml";
			if (!asString) {
				std::ofstream out(path, std::ios::binary | std::ios::trunc);
				ASSERT_TRUE(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
			}
			const std::string answer = testing::RunBounded([&]() {
				Bag bag = NewBag();
				VError error = VE_OK;
				if (asString) {
					error = LoadBagFromXML(VString(bytes.c_str()), VString("r"), *bag, XML_DEFAULTED_ATTRIBUTES | XML_VALIDATE_NEVER);
				} else {
					VFile file(VString(path.c_str()), FPS_POSIX);
					error = LoadBagFromXML(&file, VString("r"), *bag, XML_DEFAULTED_ATTRIBUTES | XML_VALIDATE_NEVER);
				}
				if (error == VE_XML_FATAL_ERROR)
					return std::string("refused");
				if (error != VE_OK)
					return "error " + std::to_string(ERRCODE_FROM_VERROR(error));
				VString value;
				bag->GetString("v", value);
				return "read " + to_string(value);
			});
			EXPECT_EQ(answer, isBomb ? "refused" : "read small");
		}
	}
}

// The file writer encodes the text as it makes it: its bytes are the UTF-8
// of the text DumpXML makes, whatever the characters, names and values,
// and a small document written after a large one holds nothing of it.
TEST(BagXMLFile, TheFileIsTheUTF8OfTheText)
{
	Bag large = AwkwardBag();
	large->SetString("caf\xC3\xA9", VString(u"\u4E2D\u6587 \U0001F600 \u00E9\t<"));
	large->SetReal("real", 0.1);
	Bag odd = NewBag();
	odd->AppendToCData(VString(u"\u00E9]]>\r\U0001F600"));
	large->AddElement("\xC3\xA9l\xC3\xA9ment", odd.Get());
	for (int i = 0; i < 2000; ++i)
		large->AddElement("item", AwkwardBag().Get());
	Bag small = NewBag();
	small->SetString("v", VString(u"\u00E9"));
	testing::TempFolder folder;
	const std::string path = folder / "doc.xml";
	VFile file(VString(path.c_str()), FPS_POSIX);
	for (const Bag& bag : {large, small, large}) {
		for (bool indent : {false, true}) {
			VString text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
			bag->DumpXML(text, VString("root"), indent);
			ASSERT_EQ(WriteBagToFileInXML(*bag, VString("root"), &file, indent), VE_OK);
			EXPECT_TRUE(FileBytes(path) == to_string(text)) << FileBytes(path).size() << " bytes";
		}
	}
}

TEST(BagXMLFile, RoundTrips)
{
	testing::TempFolder folder;
	for (bool indent : {false, true}) {
		SCOPED_TRACE(indent ? "indented" : "flat");
		const std::string path = folder / (indent ? "indented.xml" : "flat.xml");
		VFile file(VString(path.c_str()), FPS_POSIX);
		ASSERT_EQ(WriteBagToFileInXML(*AwkwardBag(), VString("root"), &file, indent), VE_OK);
		Bag read = NewBag();
		ASSERT_EQ(LoadBagFromXML(&file, VString("root"), *read), VE_OK);
		ExpectAwkwardBag(*read);
	}
}

TEST(BagXMLText, Loading)
{
	struct Row {
		const char* fName;
		const char* fXML;
		const char* fElementName;
		VError fError;
		const char* fA; // the root's attribute a, or null when absent
	};
	const Row rows[] = {
		{"expected root", "<bag a='1'/>", "bag", VE_OK, "1"},
		{"other root: nothing read", "<other a='1'><bag a='2'/></other>", "bag", VE_OK, nullptr},
		{"any root", "<other a='1'/>", "", VE_OK, "1"},
		{"not well formed", "<bag a='1'>", "bag", VE_XML_FATAL_ERROR, "1"},
		{"entity refused", "<!DOCTYPE bag [<!ENTITY x SYSTEM '/etc/hostname'>]><bag a='&x;'/>", "bag",
		 VE_XML_FATAL_ERROR, nullptr},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.fName);
		Bag bag = NewBag();
		testing::RaisedErrors errors;
		EXPECT_EQ(LoadBagFromXML(VString(row.fXML), VString(row.fElementName), *bag), row.fError);
		VString a;
		EXPECT_EQ(bag->GetString("a", a), row.fA != nullptr);
		if (row.fA != nullptr) {
			EXPECT_EQ(to_string(a), row.fA);
		}
		EXPECT_EQ(bag->GetElementNamesCount(), 0);
	}
}

TEST(BagXMLText, ValuesAreStringsAndBagIsAddedTo)
{
	Bag bag = NewBag();
	bag->SetString("kept", VString("yes"));
	bag->SetString("a", VString("old"));
	bag->AddElement("c", NewBag().Get());
	ASSERT_EQ(LoadBagFromXML(VString("<r a='12'><c x='1'/>text</r>"), VString("r"), *bag), VE_OK);
	VLong number;
	EXPECT_TRUE(bag->GetAttribute("a", number));
	EXPECT_EQ(number.GetLong(), 12);
	EXPECT_EQ(Attribute(*bag, "a"), "12");
	EXPECT_EQ(Attribute(*bag, "kept"), "yes");
	ASSERT_NE(bag->GetElements("c"), nullptr);
	EXPECT_EQ(bag->GetElements("c")->GetCount(), 2);
	EXPECT_EQ(Attribute(*bag->GetElements("c")->GetNth(2), "x"), "1");
	EXPECT_EQ(CData(*bag), "text");
}

// Each bag's text is what lies directly in its element, in pieces around
// its children (plain, a reference, a CDATA section), added to the text the
// bag held before; a child's text never reaches its parent.
TEST(BagXMLText, EachBagKeepsTheTextAroundItsChildren)
{
	Bag bag = NewBag();
	bag->AppendToCData(VString("old:"));
	const char* xml = "<r>a<c>b<d>c</d>d<d/>e</c>f &amp; g<c>h<![CDATA[<i>]]></c>j</r>";
	ASSERT_EQ(LoadBagFromXML(VString(xml), VString("r"), *bag), VE_OK);
	EXPECT_EQ(CData(*bag), "old:af & gj");
	VBagArray* c = bag->GetElements("c");
	ASSERT_NE(c, nullptr);
	ASSERT_EQ(c->GetCount(), 2);
	EXPECT_EQ(CData(*c->GetNth(1)), "bde");
	EXPECT_EQ(CData(*c->GetNth(2)), "h<i>");
	VBagArray* d = c->GetNth(1)->GetElements("d");
	ASSERT_NE(d, nullptr);
	ASSERT_EQ(d->GetCount(), 2);
	EXPECT_EQ(CData(*d->GetNth(1)), "c");
	EXPECT_FALSE(d->GetNth(2)->AttributeExists(VValueBag::CDataAttributeName()));
}

// A loaded child is held by its parent's array alone, and the array by the
// parent's element store alone: a bag a caller retains outlives its
// document, and nothing outlives the last reference.
TEST(BagXMLText, LoadedBagsAreHeldOnlyByTheirParents)
{
	Bag kept;
	{
		Bag bag = NewBag();
		ASSERT_EQ(LoadBagFromXML(VString("<r><a i='1'/><a i='2'><b>t</b></a><c/></r>"), VString("r"), *bag), VE_OK);
		for (const char* name : {"a", "c"}) {
			SCOPED_TRACE(name);
			VBagArray* array = bag->GetElements(name);
			ASSERT_NE(array, nullptr);
			EXPECT_EQ(array->GetRefCount(), 1u);
			for (VIndex i = 1; i <= array->GetCount(); ++i)
				EXPECT_EQ(array->GetNth(i)->GetRefCount(), 1u) << i;
		}
		VValueBag* second = bag->GetElements("a")->GetNth(2);
		ASSERT_NE(second->GetElements("b"), nullptr);
		EXPECT_EQ(second->GetElements("b")->GetNth(1)->GetRefCount(), 1u);
		kept = Bag(second);
	}
	EXPECT_EQ(kept->GetRefCount(), 1u);
	EXPECT_EQ(Attribute(*kept, "i"), "2");
	EXPECT_EQ(CData(*kept->GetElements("b")->GetNth(1)), "t");
}

// Elements of many attributes, empty values among them, empty and not:
// every value reaches the bag whole.
TEST(BagXMLText, EveryAttributeOfALongStartTagIsRead)
{
	for (int count : {1, 16, 17, 40}) {
		for (bool empty : {false, true}) {
			SCOPED_TRACE(std::to_string(count) + (empty ? " attributes, empty element" : " attributes"));
			std::string xml = "<r><c";
			for (int i = 0; i < count; ++i)
				xml += " a" + std::to_string(i) + "='" + std::string(static_cast<size_t>(i % 3) * 5, 'v') + "'";
			xml += empty ? "/></r>" : ">t</c></r>";
			Bag bag = NewBag();
			ASSERT_EQ(LoadBagFromXML(VString(xml.c_str()), VString("r"), *bag), VE_OK);
			ASSERT_NE(bag->GetElements("c"), nullptr);
			const VValueBag& child = *bag->GetElements("c")->GetNth(1);
			EXPECT_EQ(child.GetAttributesCount(), count + (empty ? 0 : 1));
			for (int i = 0; i < count; ++i)
				EXPECT_EQ(Attribute(child, ("a" + std::to_string(i)).c_str()), std::string(size_t(i % 3) * 5, 'v')) << i;
		}
	}
}

// A name with nothing after its colon has no local part: it keeps its whole
// name, so that the bag's XML form reads back (an empty name would not).
TEST(BagXMLText, NamesWithoutALocalPartKeepTheirWholeName)
{
	// A local part that is empty, that is no name on its own ("0" would be
	// written as "<0/>", which no reader takes) or that holds a colon ("b"
	// would be all that is left of "a::b" when read back) leaves the whole
	// name; both attributes and elements, and the written form reads back.
	for (const char* name : {":", "a:", ":0", "a:1", "a::b", ":a:b", "it::::em"}) {
		const std::string xml = std::string("<root><") + name + " " + name + "='1'/></root>";
		Bag bag = NewBag();
		ASSERT_EQ(LoadBagFromXML(VString(xml.c_str()), VString("root"), *bag), VE_OK) << name;
		ASSERT_NE(bag->GetElements(name), nullptr) << name;
		EXPECT_EQ(Attribute(*bag->GetElements(name)->GetNth(1), name), "1") << name;
		VString written;
		bag->DumpXML(written, VString("root"), false);
		Bag again = NewBag();
		ASSERT_EQ(LoadBagFromXML(written, VString("root"), *again), VE_OK) << name;
		ASSERT_NE(again->GetElements(name), nullptr) << name;
		EXPECT_EQ(Attribute(*again->GetElements(name)->GetNth(1), name), "1") << name;
	}
	// With namespaces, an element whose local part is a name is known by it.
	Bag bag = NewBag();
	ASSERT_EQ(LoadBagFromXML(VString("<root xmlns:a='u'><a:b/></root>"), VString("root"), *bag, XML_NAMESPACES),
			  VE_OK);
	EXPECT_NE(bag->GetElements("b"), nullptr);
}

// Without namespaces, elements are known by the base name the parser
// records (the part after the prefix) and attributes by their whole name:
// attributes that differ only by their prefix stay apart.
TEST(BagXMLText, WithoutNamespacesElementsLoseTheirPrefixAndAttributesKeepIt)
{
	Bag bag = NewBag();
	ASSERT_EQ(LoadBagFromXML(VString("<root p:a='1' q:a='2'><p:item/><q:item/><q:item/></root>"), VString("root"),
							 *bag),
			  VE_OK);
	EXPECT_EQ(Attribute(*bag, "p:a"), "1");
	EXPECT_EQ(Attribute(*bag, "q:a"), "2");
	ASSERT_NE(bag->GetElements("item"), nullptr);
	EXPECT_EQ(bag->GetElements("item")->GetCount(), 3);
	EXPECT_EQ(bag->GetElements("p:item"), nullptr);

	Bag prefixed = NewBag();
	ASSERT_EQ(LoadBagFromXML(VString("<p:r xmlns:p='urn:x'><p:c p:k='v'/></p:r>"), VString("r"), *prefixed), VE_OK);
	ASSERT_NE(prefixed->GetElements("c"), nullptr);
	EXPECT_EQ(Attribute(*prefixed->GetElements("c")->GetNth(1), "p:k"), "v");
}

// With namespaces, attributes are known by their local name, but never two
// by one: a prefixed attribute whose local name an unprefixed attribute or
// an earlier one of the element has taken keeps its name as written.
TEST(BagXMLText, WithNamespacesNoAttributeIsLostToItsLocalName)
{
	struct Case {
		const char* fAttributes;
		std::vector<std::pair<const char*, const char*>> fRead;
	};
	const Case cases[] = {
		{"p:x='1' q:x='2'", {{"x", "1"}, {"q:x", "2"}}},
		{"x='1' p:x='2'", {{"x", "1"}, {"p:x", "2"}}},
		{"p:x='1' x='2'", {{"p:x", "1"}, {"x", "2"}}},
		{"p:x='1' q:y='2' q:x='3' p:y='4'", {{"x", "1"}, {"y", "2"}, {"q:x", "3"}, {"p:y", "4"}}},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.fAttributes);
		const std::string xml =
			std::string("<r xmlns:p='urn:p' xmlns:q='urn:q'><c ") + test.fAttributes + "/></r>";
		Bag bag = NewBag();
		ASSERT_EQ(LoadBagFromXML(VString(xml.c_str()), VString("r"), *bag, XML_NAMESPACES), VE_OK);
		ASSERT_NE(bag->GetElements("c"), nullptr);
		const VValueBag& child = *bag->GetElements("c")->GetNth(1);
		EXPECT_EQ(child.GetAttributesCount(), static_cast<VIndex>(test.fRead.size()));
		for (const auto& [name, value] : test.fRead)
			EXPECT_EQ(Attribute(child, name), value) << name;
	}
}

// A name that is no XML name is never written: DumpXML leaves it out (the
// element with its content) and raises an error; the writers write nothing
// and answer it; the DOM writer leaves it out and fails. A JSON member name
// "a=\"1\" b" would otherwise add an attribute b.
TEST(BagXMLText, NamesThatAreNoXMLNamesAreNotWritten)
{
	for (const char* name : {"a=\"1\" b", "a b", "1a", "", "<x>", "a&b"}) {
		SCOPED_TRACE(name);
		Bag bag = NewBag();
		bag->SetLong("ok", 1);
		bag->SetLong(name, 2);
		Bag child = NewBag();
		child->SetLong("inner", 3);
		bag->AddElement(name, child.Get());
		{
			testing::RaisedErrors errors;
			VString xml;
			bag->DumpXML(xml, VString("root"), false);
			EXPECT_EQ(to_string(xml), "<root ok=\"1\"></root>");
			EXPECT_EQ(errors.Codes(), std::vector<VError>{VE_BAG_XML_INVALID_NAME});
		}
		testing::RaisedErrors errors;
		testing::TempFolder folder;
		VFile file(VString((folder / "x.xml").c_str()), FPS_POSIX);
		EXPECT_EQ(WriteBagToFileInXML(*bag, VString("root"), &file, false), VE_BAG_XML_INVALID_NAME);
		EXPECT_FALSE(file.Exists());
		std::vector<uint8> bytes =
			testing::Written(false, [&](VStream& s) { EXPECT_EQ(WriteBagToStreamInXML(*bag, &s), VE_BAG_XML_INVALID_NAME); });
		EXPECT_TRUE(bytes.empty());

		const std::string root = "<root/>";
		VXMLDOMNode_opaque* document = IXMLDomWrapper::CreateNodeDocumentFromBuffer(root.data(), root.size(), nullptr);
		ASSERT_NE(document, nullptr);
		VXMLDOMElement_opaque* element = IXMLDomWrapper::GetRootNodeElement(document);
		EXPECT_EQ(WriteBagToDomXML(*bag, IXMLDomWrapper::GetNodeFromNodeElement(element), nullptr),
				  VE_BAG_DOM_WRITE_FAILED);
		EXPECT_EQ(IXMLDomWrapper::GetNumberOfChildrenNodes(IXMLDomWrapper::GetNodeFromNodeElement(element)), 0);
		VString value;
		EXPECT_TRUE(IXMLDomWrapper::GetNodeElementAttribute(element, VString("ok"), value));
		IXMLDomWrapper::ReleaseNode(document);
	}
	testing::RaisedErrors errors;
	VString xml;
	NewBag()->DumpXML(xml, VString("no root"), false);
	EXPECT_TRUE(xml.IsEmpty());
	EXPECT_EQ(errors.Codes(), std::vector<VError>{VE_BAG_XML_INVALID_NAME});
}

// 20,000 attribute names that share their first and last eight bytes (and
// so the stored map's hash) load from XML, stream and read back whole.
TEST(BagXMLText, NamesSharingTheirEndsLoadAndStream)
{
	constexpr int kNames = 20000;
	std::string xml = "<r";
	for (int i = 0; i < kNames; ++i) {
		char attribute[48];
		std::snprintf(attribute, sizeof(attribute), " prefix0-%05d-suffix00=\"%d\"", i, i);
		xml += attribute;
	}
	xml += "/>";
	Bag bag = NewBag();
	ASSERT_EQ(LoadBagFromXML(VString(xml.c_str()), VString("r"), *bag), VE_OK);
	ASSERT_EQ(bag->GetAttributesCount(), VIndex(kNames));
	const std::vector<uint8> bytes = testing::Written(false, [&](VStream& s) { EXPECT_EQ(bag->WriteToStream(&s, 0), VE_OK); });
	Bag read = NewBag();
	VConstPtrStream stream(bytes.data(), bytes.size());
	ASSERT_EQ(stream.OpenReading(), VE_OK);
	ASSERT_EQ(read->ReadFromStream(&stream, 0), VE_OK);
	for (int i = 0; i < kNames; i += 997) {
		char name[32];
		std::snprintf(name, sizeof(name), "prefix0-%05d-suffix00", i);
		EXPECT_EQ(Attribute(*read, name), std::to_string(i));
	}
	// Written again from what was read: the same bytes, stored map included.
	EXPECT_EQ(testing::Written(false, [&](VStream& s) { EXPECT_EQ(read->WriteToStream(&s, 0), VE_OK); }), bytes);
}

// Nested elements as deep as the JSON readers allow load; one more stops
// the parse with its fatal error, and the load stops adding.
TEST(BagXMLText, NestingIsBounded)
{
	for (size_t depth : {size_t(kJSONMaxDepth), size_t(kJSONMaxDepth) + 1}) {
		std::string xml;
		for (size_t i = 0; i < depth; ++i)
			xml += "<e>";
		xml += "<!---->";
		for (size_t i = 0; i < depth; ++i)
			xml += "</e>";
		xml += "";
		Bag bag = NewBag();
		testing::RaisedErrors errors;
		const VError error = LoadBagFromXML(VString(xml.c_str()), VString("e"), *bag);
		EXPECT_EQ(error, depth > kJSONMaxDepth ? VE_XML_FATAL_ERROR : VE_OK) << depth;
		// The cause under the parse's fatal error, as the stream reader raises it.
		if (depth > kJSONMaxDepth) {
			EXPECT_EQ(errors.Codes(), (std::vector<VError>{VE_STACK_OVERFLOW, VE_XML_FATAL_ERROR}));
		}
		size_t levels = 1;
		for (VValueBag* b = bag.Get(); b->GetElements("e") != nullptr; b = b->GetElements("e")->GetNth(1))
			++levels;
		EXPECT_EQ(levels, std::min(depth, size_t(kJSONMaxDepth)));
	}
}

std::vector<uint8> StreamBytesOf(const VValueBag& inBag, bool inSwap)
{
	return testing::Written(inSwap, [&](VStream& ioStream) {
		EXPECT_EQ(WriteBagToStreamInXML(inBag, &ioStream), VE_OK);
	});
}

VError ReadStreamBytes(const std::vector<uint8>& inBytes, bool inSwap, VValueBag& ioBag)
{
	VConstPtrStream stream(inBytes.data(), inBytes.size());
	stream.SetNeedSwap(inSwap);
	EXPECT_EQ(stream.OpenReading(), VE_OK);
	return ReadBagFromStreamInXML(ioBag, &stream);
}

TEST(BagXMLStream, RoundTripsInBothByteOrders)
{
	for (bool swap : {false, true}) {
		SCOPED_TRACE(swap);
		Bag read = NewBag();
		ASSERT_EQ(ReadStreamBytes(StreamBytesOf(*AwkwardBag(), swap), swap, *read), VE_OK);
		ExpectAwkwardBag(*read);
	}
}

TEST(BagXMLStream, ReadingAnswersItsOwnErrors)
{
	const std::vector<uint8> bytes = StreamBytesOf(*AwkwardBag(), false);
	// Another first number: nothing read, no error.
	std::vector<uint8> other = bytes;
	other[0] = 2;
	Bag bag = NewBag();
	EXPECT_EQ(ReadStreamBytes(other, false, *bag), VE_OK);
	EXPECT_EQ(bag->GetAttributesCount(), 0);

	// An error raised before the read is not the read's answer.
	testing::RaisedErrors errors;
	_ThrowError(VE_MEMORY_FULL);
	EXPECT_EQ(ReadStreamBytes(bytes, false, *bag), VE_OK);
	EXPECT_EQ(Attribute(*bag, "n"), "12");

	// Every cut of the stream answers an error or reads a whole bag.
	for (size_t size = 0; size < bytes.size(); size += 7) {
		SCOPED_TRACE(size);
		Bag cut = NewBag();
		const std::vector<uint8> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
		EXPECT_NE(ReadStreamBytes(prefix, false, *cut), VE_OK);
	}
}

// A bag read from a DOM keeps what entity references hold, as a parse does.
TEST(BagXMLDom, EntityReferencesAreRead)
{
	const std::string xml = "<!DOCTYPE r [<!ENTITY e \"in <c x='1'/>\">]><r>a&e;b</r>";
	VXMLDOMNode_opaque* document = IXMLDomWrapper::CreateNodeDocumentFromBuffer(xml.data(), xml.size(), nullptr);
	ASSERT_NE(document, nullptr);
	Bag bag = NewBag();
	EXPECT_EQ(ReadBagFromDomXML(IXMLDomWrapper::GetNodeFromNodeElement(IXMLDomWrapper::GetRootNodeElement(document)),
								*bag),
			  VE_OK);
	EXPECT_EQ(CData(*bag), "ain b");
	ASSERT_NE(bag->GetElements("c"), nullptr);
	EXPECT_EQ(Attribute(*bag->GetElements("c")->GetNth(1), "x"), "1");
	IXMLDomWrapper::ReleaseNode(document);
}

TEST(BagXMLDom, RoundTripsThroughADocument)
{
	ASSERT_TRUE(VXMLParser::Init());
	{
		const std::string xml = "<root/>";
		VXMLDOMNode_opaque* document = IXMLDomWrapper::CreateNodeDocumentFromBuffer(xml.data(), xml.size(), nullptr);
		ASSERT_NE(document, nullptr);
		VXMLDOMNode_opaque* root = IXMLDomWrapper::GetNodeFromNodeElement(IXMLDomWrapper::GetRootNodeElement(document));

		Bag bag = AwkwardBag();
		bag->AppendToCData(VString("\n"));
		std::vector<VXMLDOMNode_opaque*> created;
		ASSERT_EQ(WriteBagToDomXML(*bag, root, &created), VE_OK);
		EXPECT_EQ(created.size(), 3u);

		// Through the text form and back: the DOM holds what was written.
		VBlobWithPtr blob;
		size_t size = 0;
		ASSERT_TRUE(IXMLDomWrapper::SerializeToBlob(document, &blob, 0, size, false));
		std::vector<char> bytes(size);
		ASSERT_EQ(blob.GetData(bytes.data(), size, 0), VE_OK);
		VXMLDOMNode_opaque* reparsed = IXMLDomWrapper::CreateNodeDocumentFromBuffer(bytes.data(), size, nullptr);
		ASSERT_NE(reparsed, nullptr);

		for (VXMLDOMNode_opaque* doc : {document, reparsed}) {
			Bag read = NewBag();
			VXMLDOMNode_opaque* element =
				IXMLDomWrapper::GetNodeFromNodeElement(IXMLDomWrapper::GetRootNodeElement(doc));
			ASSERT_EQ(ReadBagFromDomXML(element, *read), VE_OK);
			EXPECT_EQ(Attribute(*read, "text"), kAwkwardRead);
			ASSERT_NE(read->GetElements("item"), nullptr);
			EXPECT_EQ(read->GetElements("item")->GetCount(), 2);
			ASSERT_NE(read->GetElements("leaf"), nullptr);
		}
		// The document written holds the leaf's text exactly (its text form
		// turns a carriage return of text into a line feed).
		Bag read = NewBag();
		ASSERT_EQ(ReadBagFromDomXML(root, *read), VE_OK);
		ExpectAwkwardBag(*read, kAwkwardRead);

		testing::RaisedErrors errors;
		EXPECT_EQ(ReadBagFromDomXML(document, *read), VE_XML_PARSE_ERROR);
		EXPECT_EQ(WriteBagToDomXML(*bag, document, nullptr), VE_BAG_DOM_NOT_AN_ELEMENT);
		IXMLDomWrapper::ReleaseNode(reparsed);
		IXMLDomWrapper::ReleaseNode(document);
	}
	VXMLParser::DeInit();
}

} // namespace
} // namespace qirn
