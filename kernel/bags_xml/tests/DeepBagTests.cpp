#include "bags_xml/BagXMLReadWrite.h"
#include "bags_xml/IXMLDomWrapper.h"
#include "bags_xml/VBagArray.h"
#include "bags_xml/VValueBag.h"
#include "bags_xml/tests/BagTestSupport.h"
#include "core/VRefPtr.h"
#include "core/VString.h"
#include "json/VJSONNesting.h"
#include "testing/RaisedErrors.h"
#include "testing/Sanitizers.h"
#include "testing/TestBags.h"
#include "testing/TestChild.h"
#include "testing/TestThreads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qirn {
namespace {

using Bag = VRefPtr<VValueBag>;
using testing::NewBag;

// Bags one in the other under "e", the innermost with an attribute.
size_t Depth(const VValueBag& inBag)
{
	size_t depth = 1;
	for (const VValueBag* bag = &inBag; bag->GetElements("e") != nullptr; bag = bag->GetElements("e")->GetNth(1))
		++depth;
	return depth;
}

std::string NestedXML(size_t inDepth)
{
	std::string xml;
	for (size_t i = 0; i < inDepth; ++i)
		xml += "<e>";
	xml += "<e a='1'/>";
	for (size_t i = 0; i < inDepth; ++i)
		xml += "</e>";
	return xml;
}

// The bag read from the root element of a DOM document parsed from inXML.
VError ReadFromDOM(const std::string& inXML, VValueBag& ioBag)
{
	VXMLDOMNode_opaque* document = IXMLDomWrapper::CreateNodeDocumentFromBuffer(inXML.data(), inXML.size(), nullptr);
	if (document == nullptr)
		return VE_XML_PARSE_ERROR;
	const VError error =
		ReadBagFromDomXML(IXMLDomWrapper::GetNodeFromNodeElement(IXMLDomWrapper::GetRootNodeElement(document)), ioBag);
	IXMLDomWrapper::ReleaseNode(document);
	return error;
}

// What a deep bag loaded on this thread gives in every form and back: the
// depth of each, or the first step that failed.
std::string RoundTrips(size_t inDepth)
{
	std::string answer;
	auto step = [&](const char* inWhat, VError inError, const VValueBag& inBag) {
		answer += std::string(inWhat) + " " + std::to_string(inError) + " " + std::to_string(Depth(inBag)) + "\n";
	};
	Bag loaded = NewBag();
	step("load", LoadBagFromXML(VString(NestedXML(inDepth - 1).c_str()), VString("e"), *loaded), *loaded);

	VString xml;
	loaded->DumpXML(xml, VString("e"), true);
	Bag fromXML = NewBag();
	step("xml", LoadBagFromXML(xml, VString("e"), *fromXML), *fromXML);

	std::vector<uint8> bytes = qirn::testing::WrittenBytes([&](VStream& s) { loaded->WriteToStream(&s, 0); });
	Bag fromStream = NewBag();
	step("stream", qirn::testing::ReadBytes(bytes, [&](VStream& s) { return fromStream->ReadFromStream(&s); }),
		 *fromStream);

	Bag clone = Bag::Adopt(loaded->Clone());
	step("clone", VE_OK, *clone);

	VString json;
	const VError written = loaded->GetJSONString(json, 0);
	Bag fromJSON = NewBag();
	step("json", written != VE_OK ? written : fromJSON->FromJSONString(json, 0), *fromJSON);

	Bag fromDOM = NewBag();
	step("dom", ReadFromDOM(NestedXML(inDepth - 1), *fromDOM), *fromDOM);
	return answer;
}

// A bag as deep as the readers take, loaded on a thread of 128 KB, is
// written in every form, cloned and read back there, from a DOM document
// too: the writers, the readers and the copy take no stack per level. In a
// child, which an overflow kills alone.
TEST(DeepBag, TheDeepestBagLoadedOnASmallStackGoesEverywhereThere)
{
	const size_t depth = kJSONMaxDepth - 1;
	const std::string d = std::to_string(depth);
	const std::string expected = "load 0 " + d + "\nxml 0 " + d + "\nstream 0 " + d + "\nclone 0 " + d + "\njson 0 " + d +
								 "\ndom 0 " + d + "\n";
	auto run = [&]() {
		std::string answer;
		testing::OnSmallStack(128 * 1024, [&]() { answer = RoundTrips(depth); });
		return answer;
	};
	// A forked copy of the process can stop for ever under the thread
	// sanitizer, which gives the small thread a megabyte besides.
	EXPECT_EQ(testing::kRunsThreadsInForkedChildren ? testing::RunInChild(run) : run(), expected);
	// And on this thread.
	EXPECT_EQ(RoundTrips(depth), expected);
}

// Elements nested through entity references, each entity holding the next:
// the replay goes into them on the small stack too (the parser itself copies
// such entities' trees in calls, so the document is parsed here). And a tree
// built by code deeper than any reader takes stops at the readers' nesting
// with an error, the bag kept to that depth.
TEST(DeepBag, DeepDOMTreesAreReadOnASmallStack)
{
	// Eight elements in each: the parser's copies grow with the square of
	// the entities.
	const size_t entities = 62;
	std::string chained = "<!DOCTYPE e [<!ENTITY x0 \"<e a='1'/>\">";
	for (size_t i = 1; i <= entities; ++i)
		chained += "<!ENTITY x" + std::to_string(i) + " \"<e><e><e><e><e><e><e><e>&x" + std::to_string(i - 1) +
				   ";</e></e></e></e></e></e></e></e>\">";
	chained += "]><e>&x" + std::to_string(entities) + ";</e>";
	VXMLDOMNode_opaque* chainedDocument =
		IXMLDomWrapper::CreateNodeDocumentFromBuffer(chained.data(), chained.size(), nullptr);
	ASSERT_NE(chainedDocument, nullptr);

	const std::string root = "<e/>";
	VXMLDOMNode_opaque* builtDocument = IXMLDomWrapper::CreateNodeDocumentFromBuffer(root.data(), root.size(), nullptr);
	ASSERT_NE(builtDocument, nullptr);
	VXMLDOMElement_opaque* element = IXMLDomWrapper::GetRootNodeElement(builtDocument);
	for (size_t i = 0; i < kJSONMaxDepth + 10 && element != nullptr; ++i)
		element = IXMLDomWrapper::AddNodeElement(element, VString("e"));
	ASSERT_NE(element, nullptr);

	// A plain thread records no kernel error: there the answer is only a
	// failure.
	auto read = [](VXMLDOMNode_opaque* inDocument) {
		Bag bag = NewBag();
		testing::RaisedErrors errors;
		const VError error =
			ReadBagFromDomXML(IXMLDomWrapper::GetNodeFromNodeElement(IXMLDomWrapper::GetRootNodeElement(inDocument)),
							  *bag);
		return std::string(error == VE_OK ? "read " : "failed ") + std::to_string(Depth(*bag)) + "\n";
	};
	auto run = [&]() {
		std::string answer;
		testing::OnSmallStack(128 * 1024, [&]() { answer = read(chainedDocument) + read(builtDocument); });
		return answer;
	};
	const std::string expected =
		"read " + std::to_string(8 * entities + 2) + "\nfailed " + std::to_string(kJSONMaxDepth) + "\n";
	EXPECT_EQ(testing::kRunsThreadsInForkedChildren ? testing::RunInChild(run) : run(), expected);
	// Here, in a task, the error is the nesting's.
	Bag bag = NewBag();
	testing::RaisedErrors errors;
	EXPECT_EQ(ReadBagFromDomXML(IXMLDomWrapper::GetNodeFromNodeElement(IXMLDomWrapper::GetRootNodeElement(builtDocument)),
								*bag),
			  VE_STACK_OVERFLOW);
	EXPECT_EQ(Depth(*bag), kJSONMaxDepth);
	IXMLDomWrapper::ReleaseNode(chainedDocument);
	IXMLDomWrapper::ReleaseNode(builtDocument);
}

} // namespace
} // namespace qirn
