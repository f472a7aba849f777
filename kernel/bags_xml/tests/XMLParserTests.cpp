#include "bags_xml/IXMLDomWrapper.h"
#include "bags_xml/IXMLHandler.h"
#include "bags_xml/VXMLParser.h"
#include "bags_xml/XMLEntityReferences.h"
#include "bags_xml/XercesText.h"
#include "runtime/VErrorBase.h"
#include "runtime/VErrorContext.h"
#include "json/VJSONNesting.h"
#include "json/VJSONObject.h"
#include "testing/ProbeOutput.h"
#include "testing/RaisedErrors.h"
#include "testing/RepeatedText.h"
#include "testing/Sanitizers.h"
#include "testing/TestThreads.h"

#include <atomic>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace qirn {
namespace {

using Log = std::vector<std::string>;

// Writes every event it and its children receive into one log.
class RecordingHandler : public VObject, public IXMLHandler {
public:
	explicit RecordingHandler(Log& ioLog, std::string inIgnored = {}) : fLog(ioLog), fIgnored(std::move(inIgnored)) {}

	IXMLHandler* StartElement(const VString& inName) override
	{
		fLog.push_back("start " + to_string(inName));
		if (to_string(inName) == fIgnored)
			return nullptr;
		return new RecordingHandler(fLog, fIgnored);
	}
	void EndElement(const VString& inName) override { fLog.push_back("end " + to_string(inName)); }
	void SetAttribute(const VString& inName, const VString& inValue) override
	{
		fLog.push_back("attr " + to_string(inName) + "=" + to_string(inValue));
	}
	void SetText(const VString& inText) override { fLog.push_back("text " + to_string(inText)); }
	void StartStyleSheet() override { fLog.push_back("sheet"); }
	void SetStyleSheetAttribute(const VString& inName, const VString& inValue) override
	{
		fLog.push_back("sheet " + to_string(inName) + "=" + to_string(inValue));
	}
	void EndStyleSheet() override { fLog.push_back("sheet end"); }

private:
	Log& fLog;
	std::string fIgnored;
};

struct Parsed {
	bool fOK;
	Log fLog;
	std::vector<VError> fErrors;
};

Parsed ParseText(const std::string& inXML, unsigned inFlags, std::string inIgnored = {})
{
	testing::RaisedErrors errors;
	Parsed parsed;
	VXMLParser parser;
	RecordingHandler* root = new RecordingHandler(parsed.fLog, std::move(inIgnored));
	parsed.fOK = parser.Parse(inXML.data(), inXML.size(), root, inFlags);
	root->Release();
	parsed.fErrors = errors.Codes();
	return parsed;
}

TEST(XMLParser, HandsElementsAttributesAndTextToTheHandlerTree)
{
	for (unsigned flags : {0u, unsigned(XML_NAMESPACES)}) {
		SCOPED_TRACE(flags);
		Parsed parsed = ParseText("<?xml version=\"1.0\"?><r a=\"1\" b='x&amp;y'>hi<c/><d e=\"2\"></d><![CDATA[<z>]]></r>", flags);
		EXPECT_TRUE(parsed.fOK);
		EXPECT_TRUE(parsed.fErrors.empty());
		// The empty element and the one written with an end tag look alike.
		Log expected = {"start r", "attr a=1", "attr b=x&y", "text hi", "start c", "end c",
						"start d", "attr e=2", "end d", "text <z>", "end r"};
		EXPECT_EQ(parsed.fLog, expected);
	}
}

TEST(XMLParser, NamespacesGiveLocalNames)
{
	const std::string xml = "<p:r xmlns:p=\"urn:x\" p:a=\"1\"><p:c/></p:r>";
	Parsed on = ParseText(xml, XML_NAMESPACES);
	EXPECT_TRUE(on.fOK);
	Log expected = {"start r", "attr p=urn:x", "attr a=1", "start c", "end c", "end r"};
	EXPECT_EQ(on.fLog, expected);
	Parsed off = ParseText(xml, 0);
	EXPECT_TRUE(off.fOK);
	ASSERT_FALSE(off.fLog.empty());
}

TEST(XMLParser, AnIgnoredElementHidesItsContent)
{
	Parsed parsed = ParseText("<r><skip a=\"1\">text<inner b=\"2\"/></skip><kept/></r>", 0, "skip");
	EXPECT_TRUE(parsed.fOK);
	Log expected = {"start r", "start skip", "start kept", "end kept", "end r"};
	EXPECT_EQ(parsed.fLog, expected);
}

TEST(XMLParser, DefaultedAttributesOnlyWhenAsked)
{
	const std::string xml = "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r d CDATA \"dflt\">]><r/>";
	Parsed without = ParseText(xml, 0);
	EXPECT_TRUE(without.fOK);
	EXPECT_EQ(without.fLog, (Log{"start r", "end r"}));
	Parsed with = ParseText(xml, XML_DEFAULTED_ATTRIBUTES);
	EXPECT_TRUE(with.fOK);
	EXPECT_EQ(with.fLog, (Log{"start r", "attr d=dflt", "end r"}));
}

TEST(XMLParser, StyleSheetInstructionIsCutIntoPairs)
{
	Parsed parsed = ParseText("<r><?xml-stylesheet type=\"text/xsl\" href='a.xsl'?><?other x=\"1\"?></r>", 0);
	EXPECT_TRUE(parsed.fOK);
	Log expected = {"start r", "sheet", "sheet type=text/xsl", "sheet href=a.xsl", "sheet end", "end r"};
	EXPECT_EQ(parsed.fLog, expected);
}

TEST(XMLParser, AStringIgnoresTheDeclaredEncoding)
{
	Log log;
	VXMLParser parser;
	RecordingHandler* root = new RecordingHandler(log);
	VString text(u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"\u00e9\u20ac\"/>");
	EXPECT_TRUE(parser.Parse(text, root, 0));
	root->Release();
	EXPECT_EQ(log, (Log{"start r", "attr a=\u00e9\u20ac", "end r"}));
}

TEST(XMLParser, ErrorsCarryTheirPosition)
{
	testing::RaisedErrors errors;
	Log log;
	VXMLParser parser;
	RecordingHandler* root = new RecordingHandler(log);
	const std::string xml = "<r>\n  <a></b>\n</r>";
	EXPECT_FALSE(parser.Parse(xml.data(), xml.size(), root, 0));
	root->Release();
	ASSERT_EQ(errors.Codes(), std::vector<VError>{VE_XML_FATAL_ERROR});
	VJSONObject* parameters = errors.LastError()->GetParameters();
	EXPECT_EQ(parameters->GetProperty(VString("line")).GetNumber(), 2);
	EXPECT_GT(parameters->GetProperty(VString("column")).GetNumber(), 0);
	VString systemID;
	parameters->GetProperty(VString("systemID")).GetString(systemID);
	EXPECT_EQ(to_string(systemID), "frommem");
}

// Hostile documents: each is refused with a fatal error and nothing from
// outside the document reaches a handler.
TEST(XMLParser, HostileDocumentsAreRefused)
{
	const char* kBillionLaughs =
		"<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
		"<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
		"<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
		"<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
		"<r>&g;</r>";
	struct Row {
		const char* fName;
		std::string fXML;
		unsigned fFlags;
	};
	const Row rows[] = {
		{"not well formed", "<r><a></r>", 0},
		{"bad bytes", std::string("<r>\xff\xfe</r>"), 0},
		{"no root", "", 0},
		{"external entity, absolute path", "<!DOCTYPE r [<!ENTITY x SYSTEM \"/etc/hostname\">]><r>&x;</r>", 0},
		{"external entity, URL", "<!DOCTYPE r [<!ENTITY x SYSTEM \"http://localhost:1/x\">]><r>&x;</r>", 0},
		{"external entity, relative", "<!DOCTYPE r [<!ENTITY x SYSTEM \"../x.txt\">]><r>&x;</r>", 0},
		{"external parameter entity",
		 "<!DOCTYPE r [<!ENTITY % p SYSTEM \"/etc/hostname\"> %p;]><r/>", 0},
		{"external DTD", "<!DOCTYPE r SYSTEM \"/etc/hostname\"><r/>", XML_LOAD_EXTERNAL_DTD},
		{"entity expansion bomb", kBillionLaughs, 0},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.fName);
		if (row.fXML == kBillionLaughs && !testing::kRunsEntityBombs)
			continue;
		Parsed parsed = ParseText(row.fXML, row.fFlags);
		EXPECT_FALSE(parsed.fOK);
		ASSERT_FALSE(parsed.fErrors.empty());
		EXPECT_EQ(parsed.fErrors.back(), VE_XML_FATAL_ERROR);
		// A bomb's first expansions arrive before the limit stops it.
		if (row.fXML != kBillionLaughs) {
			for (const std::string& event : parsed.fLog)
				EXPECT_EQ(event.rfind("text", 0), std::string::npos) << event;
		}
	}
}

// Keeps a copy of every string it is handed, and its children do the same:
// what a handler keeps must stay as it was handed over once the parse has
// moved on.
class KeepingHandler : public VObject, public IXMLHandler {
public:
	using Kept = std::vector<std::pair<std::string, VString>>;
	explicit KeepingHandler(Kept& ioKept) : fKept(ioKept) {}

	IXMLHandler* StartElement(const VString& inName) override
	{
		fKept.emplace_back("start ", inName);
		return new KeepingHandler(fKept);
	}
	void EndElement(const VString& inName) override { fKept.emplace_back("end ", inName); }
	void SetAttribute(const VString& inName, const VString& inValue) override
	{
		fKept.emplace_back("attr ", inName);
		fKept.emplace_back("=", inValue);
	}
	void SetText(const VString& inText) override { fKept.emplace_back("text ", inText); }
	void StartStyleSheet() override { fKept.emplace_back("sheet", VString()); }
	void SetStyleSheetAttribute(const VString& inName, const VString& inValue) override
	{
		fKept.emplace_back("sheet ", inName);
		fKept.emplace_back("=", inValue);
	}
	void EndStyleSheet() override { fKept.emplace_back("sheet end", VString()); }

private:
	Kept& fKept;
};

// Names, attribute values and text reach handlers as the document writes
// them, at the edges of how the library hands them over: references and
// entities, CDATA, names and texts longer than short strings, characters
// beyond ASCII and beyond the basic plane. The log of what was kept after
// the parse is the log of what was seen during it.
TEST(XMLParser, HandlersSeeNamesValuesAndTextAsWritten)
{
	const std::string longName(300, 'n');
	const std::string longText(1000, 't');
	const std::string longValue = std::string(500, 'v') + "&amp;" + std::string(500, 'w');
	struct Row {
		const char* fName;
		std::string fXML;
		unsigned fFlags;
		Log fExpected;
	};
	const Row rows[] = {
		{"references in attribute values",
		 "<r a=\"&#x41;&#10;&#9;x\ty\nz\" b='&lt;&quot;&apos;&gt;' c=\"\"/>", 0,
		 {"start r", "attr a=A\n\tx y z", "attr b=<\"'>", "attr c=", "end r"}},
		{"references in text: a piece each", "<r>a&amp;b&#x263A;&#128512;c</r>", 0,
		 {"start r", "text a", "text &b", "text \u263A", "text \U0001F600c", "end r"}},
		{"internal entity with markup",
		 "<!DOCTYPE r [<!ENTITY e \"<b x='&#38;#49;'>in</b>tail\">]><r>(&e;)</r>", XML_VALIDATE_NEVER,
		 {"start r", "text (", "start b", "attr x=1", "text in", "end b", "text tail", "text )", "end r"}},
		{"CDATA", "<r><![CDATA[<a>&amp;]]]]><![CDATA[>\u00e9]]></r>", 0,
		 {"start r", "text <a>&amp;]]", "text >\u00e9", "end r"}},
		{"white space between elements", "<r>\n\t<a/>\r\n\t<b> </b>\n</r>", 0,
		 {"start r", "text \n\t", "start a", "end a", "text \n\t", "start b", "text  ", "end b", "text \n",
		  "end r"}},
		{"long names, values and text",
		 "<" + longName + " " + longName + "=\"" + longValue + "\">" + longText + "</" + longName + ">", 0,
		 {"start " + longName, "attr " + longName + "=" + std::string(500, 'v') + "&" + std::string(500, 'w'),
		  "text " + longText, "end " + longName}},
		{"names beyond ASCII",
		 "<\u00e9l\u00e9ment \u5c5e\u6027=\"\U0001F600\"><\u0394/></\u00e9l\u00e9ment>", 0,
		 {"start \u00e9l\u00e9ment", "attr \u5c5e\u6027=\U0001F600", "start \u0394", "end \u0394",
		  "end \u00e9l\u00e9ment"}},
		{"without namespaces, elements by their base name, attributes whole",
		 "<p:r xmlns:p=\"urn:x\" p:a=\"1\"><q:c xmlns:q=\"urn:y\"/></p:r>", 0,
		 {"start r", "attr xmlns:p=urn:x", "attr p:a=1", "start c", "attr xmlns:q=urn:y", "end c", "end r"}},
		{"local names with namespaces", "<p:r xmlns:p=\"urn:x\" p:a=\"1\"><q:c xmlns:q=\"urn:y\"/></p:r>",
		 XML_NAMESPACES, {"start r", "attr p=urn:x", "attr a=1", "start c", "attr q=urn:y", "end c", "end r"}},
		{"outside the root element", "<?xml-stylesheet href='a.xsl'?>\n<!-- c -->\n<r>x<!-- c --></r>\n<?other?>\n",
		 0, {"sheet", "sheet href=a.xsl", "sheet end", "start r", "text x", "end r"}},
		{"empty element and one with an end tag", "<r><a x=\"1\"/><a x=\"2\"></a></r>", 0,
		 {"start r", "start a", "attr x=1", "end a", "start a", "attr x=2", "end a", "end r"}},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.fName);
		Parsed parsed = ParseText(row.fXML, row.fFlags);
		EXPECT_TRUE(parsed.fOK);
		EXPECT_TRUE(parsed.fErrors.empty());
		EXPECT_EQ(parsed.fLog, row.fExpected);

		KeepingHandler::Kept kept;
		VXMLParser parser;
		KeepingHandler* root = new KeepingHandler(kept);
		EXPECT_TRUE(parser.Parse(row.fXML.data(), row.fXML.size(), root, row.fFlags));
		root->Release();
		Log fromKept;
		for (const auto& [event, text] : kept) {
			if (event == "=")
				fromKept.back() += "=" + to_string(text);
			else
				fromKept.push_back(event + to_string(text));
		}
		EXPECT_EQ(fromKept, row.fExpected);
	}
}

// Names and values of every length up to a few blocks of sixteen bytes, in
// every place of their block: each reaches the handler whole, with nothing
// from beyond its end. The values of one element are built over each other
// in the library's buffers, longest first.
TEST(XMLParser, NamesAndValuesOfEveryLength)
{
	std::string xml = "<r>";
	Log expected = {"start r"};
	for (int length = 1; length <= 70; ++length) {
		const std::string name = "e" + std::string(length - 1, 'n');
		xml += "<" + name;
		expected.push_back("start " + name);
		for (int valueLength = 70; valueLength >= 0; valueLength -= 7) {
			const std::string attribute = "a" + std::string(length % 5, 'b') + std::to_string(valueLength);
			const std::string value = std::string(valueLength, length % 2 == 0 ? 'v' : 'w');
			xml += " " + attribute + "=\"" + value + "\"";
			expected.push_back("attr " + attribute + "=" + value);
		}
		xml += "/>";
		expected.push_back("end " + name);
	}
	xml += "</r>";
	expected.push_back("end r");
	for (unsigned flags : {0u, unsigned(XML_NAMESPACES)}) {
		SCOPED_TRACE(flags);
		Parsed parsed = ParseText(xml, flags);
		EXPECT_TRUE(parsed.fOK);
		EXPECT_EQ(parsed.fLog, expected);
	}
}

// The library is set up once for the process: DeInit leaves it so.
TEST(XMLParser, TheLibraryStaysSetUp)
{
	ASSERT_TRUE(VXMLParser::Init());
	VXMLParser::DeInit();
	VXMLParser::DeInit();
	EXPECT_TRUE(ParseText("<r/>", 0).fOK);
}

// A process that makes no parser reads and writes a DOM all the same.
TEST(XMLParser, TheDOMSetsTheLibraryUpItself)
{
	testing::ProbeOutput output = testing::RunProbe(QIRN_PROBE_DIR "/qirn_probe_xmldom");
	EXPECT_EQ(output.fExitCode, 0);
	EXPECT_EQ(output.fValues["parsed"], "1");
	EXPECT_EQ(output.fValues["written"], "1");
}

// An entity of 10,000 characters that another one repeats inReferences
// times, in the root's text or in an attribute value.
std::string ExpandingDocument(size_t inReferences, bool inInAttribute)
{
	std::string xml = "<!DOCTYPE r [<!ENTITY a \"" + std::string(10000, 'x') + "\"><!ENTITY b \"";
	for (size_t i = 0; i < inReferences; ++i)
		xml += "&a;";
	xml += "\">]>";
	xml += inInAttribute ? "<r v=\"&b;\"/>" : "<r>&b;</r>";
	return xml;
}

// What entities expand to is bounded, not only how many expansions there
// are: ten million characters beyond the document stop the parse with a
// fatal error, in text and in attribute values; nine million read.
TEST(XMLParser, EntityOutputIsBounded)
{
	for (bool inAttribute : {false, true}) {
		for (size_t references : {size_t(900), size_t(1100)}) {
			SCOPED_TRACE(std::to_string(references) + (inAttribute ? " in an attribute" : " in text"));
			const std::string xml = ExpandingDocument(references, inAttribute);
			testing::RaisedErrors errors;
			VXMLParser parser;
			VNullXMLHandler* handler = new VNullXMLHandler;
			const bool ok = parser.Parse(xml.data(), xml.size(), handler, XML_VALIDATE_NEVER);
			handler->Release();
			EXPECT_EQ(ok, references == 900);
			EXPECT_EQ(errors.Codes(), references == 900 ? std::vector<VError>{}
														 : std::vector<VError>{VE_XML_FATAL_ERROR});
		}
	}
}

// One start tag of many attributes, each naming an entity of a million
// characters: the library builds the whole tag before any callback sees
// it, so the bound must hold while the values are built. The parse stops
// at the attribute that passes it (a line of its own), not at the tag's
// end with fifteen million characters made.
TEST(XMLParser, EntityOutputIsBoundedInsideOneStartTag)
{
	std::string xml = "<!DOCTYPE r [<!ENTITY a \"" + std::string(10000, 'x') + "\"><!ENTITY b \"";
	for (int i = 0; i < 100; ++i)
		xml += "&a;";
	xml += "\">]>\n<r";
	constexpr int kAttributes = 15;
	for (int i = 0; i < kAttributes; ++i)
		xml += "\n v" + std::to_string(i) + "=\"&b;\"";
	xml += "\n/>";
	testing::RaisedErrors errors;
	VXMLParser parser;
	VNullXMLHandler* handler = new VNullXMLHandler;
	EXPECT_FALSE(parser.Parse(xml.data(), xml.size(), handler, XML_VALIDATE_NEVER));
	handler->Release();
	ASSERT_EQ(errors.Codes(), std::vector<VError>{VE_XML_FATAL_ERROR});
	// Each attribute makes 101 expansions of at most 10,000 characters:
	// the tenth passes ten million.
	const double line = errors.LastError()->GetParameters()->GetProperty(VString("line")).GetNumber();
	EXPECT_GE(line, 2);
	EXPECT_LE(line, 2 + 10);
}

// A start tag of inCount attributes, one a line, each holding inValue.
std::string TagOfAttributes(const std::string& inValue, int inCount)
{
	std::string tag = "<r";
	for (int i = 0; i < inCount; ++i)
		tag += "\n v" + std::to_string(i) + "=\"" + inValue + "\"";
	return tag + "\n/>";
}

// A DTD declaring "big" (200,000 characters), "a" (one) and inMore, on the
// first line, then inBody.
std::string WithBigEntity(const std::string& inMore, const std::string& inBody)
{
	return "<!DOCTYPE r [<!ENTITY big \"" + std::string(200000, 'x') + "\"><!ENTITY a \"y\">" + inMore + "]>\n" +
		   inBody;
}

std::string AsUTF16LE(const std::string& inASCII, bool inMark)
{
	std::string bytes = inMark ? "\xff\xfe" : "";
	for (char c : inASCII) {
		bytes += c;
		bytes += '\0';
	}
	return bytes;
}

// Only entities a document can expand are weighed: one declared and named
// nowhere costs nothing, one named anywhere (the document, another
// entity's replacement text) still holds expansions
// to ten million characters, and each is stopped while the start tag is
// built (by line 60 of 62), not at its end, in whatever encoding the
// document is read.
TEST(XMLParser, OnlyEntitiesInUseLowerTheExpansionCount)
{
	const std::string smallUses = "<r v=\"" + testing::Repeated("&a;", 50) + "\">" + testing::Repeated("&a;", 50) + "</r>";
	const std::string unused = WithBigEntity("", smallUses);
	struct Row {
		const char* fName;
		std::string fBytes;
		bool fAccepted;
		bool fStoppedInTag;
	};
	const Row rows[] = {
		{"declared, unused", unused, true, false},
		{"declared, unused, Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + unused, true, false},
		{"declared, unused, KOI8-R", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?>" + unused, true, false},
		{"used once in text", WithBigEntity("", "<r>&big;" + testing::Repeated("&a;", 100) + "</r>"), false, false},
		{"used in a start tag", WithBigEntity("", TagOfAttributes("&big;", 60)), false, true},
		{"named by a used entity", WithBigEntity("<!ENTITY w \"&big;\">", TagOfAttributes("&w;", 60)), false,
		 true},
		{"named by a character reference in a used entity",
		 WithBigEntity("<!ENTITY w \"&#38;big;\">", TagOfAttributes("&w;", 60)), false, true},
		{"declared, unused, UTF-16 with a mark", AsUTF16LE(unused, true), true, false},
		{"declared, unused, UTF-16 without a mark",
		 AsUTF16LE("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + unused, false), true, false},
		{"used once in text, UTF-16", AsUTF16LE(WithBigEntity("", "<r>&big;" + testing::Repeated("&a;", 100) + "</r>"), true),
		 false, false},
		{"declared, unused, ISO-2022-JP", "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?>" + unused, true, false},
		{"used once in text, Shift_JIS",
		 "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" +
			 WithBigEntity("", "<r>&big;" + testing::Repeated("&a;", 100) + "</r>"),
		 false, false},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.fName);
		{
			testing::RaisedErrors errors;
			VXMLParser parser;
			VNullXMLHandler* handler = new VNullXMLHandler;
			EXPECT_EQ(parser.Parse(row.fBytes.data(), row.fBytes.size(), handler, XML_VALIDATE_NEVER), row.fAccepted);
			handler->Release();
			if (row.fAccepted) {
				EXPECT_EQ(errors.Codes(), std::vector<VError>{});
			} else {
				ASSERT_FALSE(errors.Codes().empty());
				EXPECT_EQ(errors.Codes().back(), VE_XML_FATAL_ERROR);
			}
			if (row.fStoppedInTag) {
				const double line =
					errors.LastError()->GetParameters()->GetProperty(VString("line")).GetNumber();
				EXPECT_LE(line, 60);
			}
		}
		VXMLDOMNode_opaque* document =
			IXMLDomWrapper::CreateNodeDocumentFromBuffer(row.fBytes.data(), row.fBytes.size(), nullptr);
		EXPECT_EQ(document != nullptr, row.fAccepted);
		IXMLDomWrapper::ReleaseNode(document);
	}
	// A string's units are searched as the UTF-16 they are.
	for (bool used : {false, true}) {
		SCOPED_TRACE(used ? "string, used" : "string, unused");
		testing::RaisedErrors errors;
		Log log;
		VXMLParser parser;
		RecordingHandler* handler = new RecordingHandler(log);
		const std::string xml = used ? WithBigEntity("", "<r>&big;" + testing::Repeated("&a;", 100) + "</r>") : unused;
		EXPECT_EQ(parser.Parse(VString(xml.c_str()), handler, XML_VALIDATE_NEVER), !used);
		handler->Release();
		EXPECT_EQ(errors.Codes(), used ? std::vector<VError>{VE_XML_FATAL_ERROR} : std::vector<VError>{});
		if (!used) {
			ASSERT_FALSE(log.empty());
			EXPECT_EQ(log.back(), "end r");
		}
	}
}

// Entities l0 (ten characters) to l<inLevels>, each repeating the one
// before ten times: l<n> expands to 10^(n+1) characters.
std::string NestedEntities(int inLevels)
{
	std::string decls = "<!ENTITY l0 \"aaaaaaaaaa\">";
	for (int level = 1; level <= inLevels; ++level) {
		decls += "<!ENTITY l" + std::to_string(level) + " \"";
		for (int i = 0; i < 10; ++i)
			decls += "&l" + std::to_string(level - 1) + ";";
		decls += "\">";
	}
	return decls;
}

long PeakResidentKilobytes()
{
	rusage usage{};
	getrusage(RUSAGE_SELF, &usage);
	return usage.ru_maxrss;
}

// The library expands entities in a default value of the DTD without
// counting them, and builds the default whole as it reads the declaration,
// long before an element receives it: a nested entity named there must be
// refused before it is built, SAX and DOM alike, with the peak memory of
// the process kept small. Entities declared and named nowhere still cost
// nothing, and a small default is delivered as before.
TEST(XMLParser, EntitiesInADefaultValueAreBoundedBeforeTheyAreBuilt)
{
	const auto WithDefault = [](int inLevels, const std::string& inDefault) {
		return "<!DOCTYPE r [" + NestedEntities(inLevels) + "<!ENTITY s \"small\">\n<!ATTLIST r v CDATA '" +
			   inDefault + "'>]>\n<r/>";
	};
	struct Row {
		const char* fName;
		std::string fXML;
		bool fAccepted;
	};
	const Row rows[] = {
		{"seven levels in a default", WithDefault(7, "&l7;"), false},
		{"eight levels in a default", WithDefault(8, "&l8;"), false},
		{"a hundred references to six levels in one default", WithDefault(6, testing::Repeated("&l6;", 100)), false},
		{"seven levels, the name hidden by a character reference in a declaration",
		 "<!DOCTYPE r [" + NestedEntities(7) + "<!ENTITY w \"&#38;l7;\"><!ATTLIST r v CDATA '&l7;'>]>\n<r/>",
		 false},
		{"seven levels in a default declared by a parameter entity",
		 "<!DOCTYPE r [" + NestedEntities(7) + "<!ENTITY % p \"<!ATTLIST r v CDATA '&l7;'>\"> %p;]>\n<r/>", false},
		{"seven levels in a default, UTF-16", AsUTF16LE(WithDefault(7, "&l7;"), true), false},
		{"seven levels of names not all ASCII in a default",
		 "<!DOCTYPE r [<!ENTITY \xC3\xA9l0 \"aaaaaaaaaa\">" + [] {
			 std::string decls;
			 for (int level = 1; level <= 7; ++level)
				 decls += "<!ENTITY \xC3\xA9l" + std::to_string(level) + " \"" +
						  testing::Repeated("&\xC3\xA9l" + std::to_string(level - 1) + ";", 10) + "\">";
			 return decls;
		 }() + "<!ATTLIST r v CDATA '&\xC3\xA9l7;'>]>\n<r/>",
		 false},
		{"a thousand references written by character references in a parameter entity",
		 "<!DOCTYPE r [<!ENTITY b \"" + std::string(100000, 'b') + "\"><!ENTITY % p \"<!ATTLIST r v CDATA '" +
			 testing::Repeated("&#38;b;", 1000) + "'>\"> %p;]>\n<r/>",
		 false},
		{"a parameter entity declaring a default of ten references, named two hundred times",
		 "<!DOCTYPE r [<!ENTITY b \"" + std::string(100000, 'b') + "\"><!ENTITY % p \"<!ATTLIST r v CDATA '" +
			 testing::Repeated("&b;", 10) + "'>\">" + testing::Repeated("%p;", 200) + "]>\n<r/>",
		 false},
		{"eight levels declared, named nowhere", WithDefault(8, "&s;!"), true},
		{"eight levels declared, a default without references",
		 "<!DOCTYPE r [" + NestedEntities(8) + "<!ATTLIST r v CDATA 'x'>]>\n<r/>", true},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.fName);
		if (!row.fAccepted && !testing::kRunsEntityBombs)
			continue;
		const long before = PeakResidentKilobytes();
		Parsed parsed = ParseText(row.fXML, XML_DEFAULTED_ATTRIBUTES | XML_VALIDATE_NEVER);
		EXPECT_EQ(parsed.fOK, row.fAccepted);
		if (row.fAccepted) {
			EXPECT_EQ(parsed.fErrors, std::vector<VError>{});
		} else {
			EXPECT_EQ(parsed.fErrors, std::vector<VError>{VE_XML_FATAL_ERROR});
			EXPECT_TRUE(parsed.fLog.empty());
		}
		VXMLDOMNode_opaque* document =
			IXMLDomWrapper::CreateNodeDocumentFromBuffer(row.fXML.data(), row.fXML.size(), nullptr);
		EXPECT_EQ(document != nullptr, row.fAccepted);
		IXMLDomWrapper::ReleaseNode(document);
		EXPECT_LT(PeakResidentKilobytes() - before, 100 * 1024);
	}
	// The small default reaches the handler.
	Parsed parsed = ParseText(WithDefault(8, "&s;!"), XML_DEFAULTED_ATTRIBUTES | XML_VALIDATE_NEVER);
	EXPECT_EQ(parsed.fLog, (Log{"start r", "attr v=small!", "end r"}));
}

// Counts the handlers alive; each element gets one of its own.
class CountedHandler : public VObject, public IXMLHandler {
public:
	explicit CountedHandler(int& ioAlive) : fAlive(ioAlive) { ++fAlive; }
	~CountedHandler() override { --fAlive; }
	IXMLHandler* StartElement(const VString&) override { return new CountedHandler(fAlive); }

private:
	int& fAlive;
};

// Values defaulted from the DTD count as made, handed over or not: a
// default of 10,000 characters given to 1,100 tags of a few bytes passes
// the bound. The parse stops among that element's attributes, the element
// empty or not, and leaves no handler held.
TEST(XMLParser, AParseStoppedAmongAttributesReleasesItsHandlers)
{
	for (const char* element : {"<e/>", "<e></e>"}) {
		SCOPED_TRACE(element);
		std::string xml = "<!DOCTYPE r [<!ATTLIST e v CDATA \"" + std::string(10000, 'x') + "\">]><r>";
		for (int i = 0; i < 1100; ++i)
			xml += element;
		xml += "</r>";
		int alive = 0;
		testing::RaisedErrors errors;
		{
			VXMLParser parser;
			CountedHandler* root = new CountedHandler(alive);
			EXPECT_FALSE(parser.Parse(xml.data(), xml.size(), root, XML_VALIDATE_NEVER));
			root->Release();
		}
		EXPECT_EQ(errors.Codes(), std::vector<VError>{VE_XML_FATAL_ERROR});
		EXPECT_EQ(alive, 0);
	}
}

// Nesting is stopped at the element that passes the limit, while parsing:
// the handlers see no deeper element, and a document far deeper costs no
// more than one at the limit, namespaces on or off.
TEST(XMLParser, NestingStopsAtTheLimit)
{
	for (size_t depth : {size_t(kJSONMaxDepth), size_t(kJSONMaxDepth) + 1, size_t(200000)}) {
		SCOPED_TRACE(depth);
		std::string xml;
		for (size_t i = 0; i < depth; ++i)
			xml += "<e>";
		for (size_t i = 0; i < depth; ++i)
			xml += "</e>";
		Parsed parsed = ParseText(xml, XML_NAMESPACES);
		EXPECT_EQ(parsed.fOK, depth <= kJSONMaxDepth);
		size_t starts = 0;
		for (const std::string& event : parsed.fLog)
			starts += event.rfind("start", 0) == 0 ? 1 : 0;
		EXPECT_EQ(starts, std::min(depth, size_t(kJSONMaxDepth)));
		if (depth > kJSONMaxDepth) {
			EXPECT_EQ(parsed.fErrors, (std::vector<VError>{VE_STACK_OVERFLOW, VE_XML_FATAL_ERROR}));
		}
	}
}

// Parsers made and dropped on several threads at once.
TEST(XMLParser, ParsersOnSeveralThreads)
{
	std::atomic<int> failures{0};
	testing::RunOnThreads(4, [&](int) {
		for (int i = 0; i < 20; ++i) {
			VXMLParser parser;
			VNullXMLHandler* handler = new VNullXMLHandler;
			const std::string xml = "<r a=\"1\"><c>text</c></r>";
			if (!parser.Parse(xml.data(), xml.size(), handler, XML_NAMESPACES))
				++failures;
			handler->Release();
		}
	});
	EXPECT_EQ(failures.load(), 0);
}

// UTF-16 bytes in either order and UTF-8 bytes, cut into pieces of every
// size from one byte to seventeen, give the references the units give
// whole: names of characters from U+0080 on (one beyond U+FFFF), "%" names
// apart from "&" ones, a character cut between pieces, an "&" byte that is
// half of another character (U+2626, U+4126), and a reference broken by
// one.
TEST(XMLReferenceFinder, FindsTheSameReferencesInEveryFormAndPiece)
{
	const std::u16string text = u"<r a='&one;'>\u2626&two;&\u4126x;&th\u2600ree;&#38;&four;&&five;&six\u0026seven;"
								u"&eight; \U0001F600&nine;%p1;&\u4F1A\u793E;%\u00E9t\u00E9; &na\U0001F600me;&bro ken;</r>";
	std::vector<std::pair<uint64_t, bool>> expected;
	for (const char16_t* name : {u"one", u"two", u"\u4126x", u"th\u2600ree", u"four", u"five", u"seven", u"eight", u"nine"})
		expected.emplace_back(XMLReferenceFinder::HashOfName(reinterpret_cast<const XMLCh*>(name)), false);
	expected.emplace_back(XMLReferenceFinder::HashOfName(reinterpret_cast<const XMLCh*>(u"p1"), true), true);
	expected.emplace_back(XMLReferenceFinder::HashOfName(reinterpret_cast<const XMLCh*>(u"\u4F1A\u793E")), false);
	expected.emplace_back(XMLReferenceFinder::HashOfName(reinterpret_cast<const XMLCh*>(u"\u00E9t\u00E9"), true), true);
	expected.emplace_back(XMLReferenceFinder::HashOfName(reinterpret_cast<const XMLCh*>(u"na\U0001F600me")), false);
	const auto Collect = [](std::vector<std::pair<uint64_t, bool>>& outFound) {
		return [&outFound](uint64_t inName, bool inParameter) { outFound.emplace_back(inName, inParameter); };
	};
	std::vector<std::pair<uint64_t, bool>> whole;
	XMLReferenceFinder wholeFinder;
	wholeFinder.Find(reinterpret_cast<const XMLCh*>(text.data()), text.size(), Collect(whole));
	ASSERT_EQ(whole, expected);
	const std::string utf8 = to_string(VString(text.data(), static_cast<VIndex>(text.size())));
	for (int form = 0; form < 3; ++form) {
		const bool bigEndian = form == 1;
		std::string bytes = utf8;
		if (form < 2) {
			bytes.clear();
			for (char16_t unit : text) {
				const char high = static_cast<char>(unit >> 8);
				const char low = static_cast<char>(unit & 0xFF);
				bytes += bigEndian ? high : low;
				bytes += bigEndian ? low : high;
			}
		}
		for (size_t piece = 1; piece <= 17; ++piece) {
			SCOPED_TRACE(std::to_string(piece) + (form == 2 ? " UTF-8" : bigEndian ? " big-endian" : " little-endian"));
			std::vector<std::pair<uint64_t, bool>> found;
			XMLReferenceFinder finder;
			for (size_t at = 0; at < bytes.size(); at += piece) {
				const auto* pieceBytes = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
				const size_t pieceSize = std::min(piece, bytes.size() - at);
				if (form == 2)
					finder.FindUTF8(pieceBytes, pieceSize, Collect(found));
				else
					finder.FindUTF16(pieceBytes, pieceSize, bigEndian, Collect(found));
			}
			EXPECT_EQ(found, expected);
			EXPECT_TRUE(finder.SawCharacterReference());
		}
	}
}

// Texts of every length, starting at every unit of an aligned block, with
// terminators just before them and text after them: only the units from
// the start to the first terminator count.
TEST(XercesText, MeasuresTextsAtEveryPlaceOfTheirBlock)
{
	alignas(16) XMLCh buffer[96];
	EXPECT_EQ(TextLengthFromXerces(nullptr), 0u);
	for (size_t start = 0; start < 16; ++start) {
		for (size_t length = 0; length < 64; ++length) {
			std::fill(std::begin(buffer), std::end(buffer), u'x');
			std::fill(buffer, buffer + start, u'\0');
			buffer[start + length] = u'\0';
			ASSERT_EQ(TextLengthFromXerces(buffer + start), length) << "from unit " << start;
		}
	}
}

TEST(XMLHandler, KnowsXMLCharacters)
{
	EXPECT_TRUE(IXMLHandler::IsXMLChar(u'\t'));
	EXPECT_TRUE(IXMLHandler::IsXMLChar(u'a'));
	EXPECT_FALSE(IXMLHandler::IsXMLChar(u'\x01'));
	EXPECT_FALSE(IXMLHandler::IsXMLChar(u'\xFFFE'));
	EXPECT_TRUE(IXMLHandler::WCharIsSpace(u'\x0C'));
	EXPECT_FALSE(IXMLHandler::WCharIsSpace(u'a'));
}

} // namespace
} // namespace qirn
