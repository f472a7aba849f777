#include "bags_xml/BagXMLReadWrite.h"
#include "bags_xml/VBagArray.h"
#include "bags_xml/VValueBag.h"
#include "bags_xml/tests/BagTestSupport.h"
#include "core/VRefPtr.h"
#include "core/VString.h"
#include "json/VJSONNesting.h"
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
	return answer;
}

// A bag as deep as the readers take, loaded on a thread of 128 KB, is
// written in every form, cloned and read back there: the writers and the
// copy take no stack per level. In a child, which an overflow kills alone.
TEST(DeepBag, TheDeepestBagLoadedOnASmallStackGoesEverywhereThere)
{
	const size_t depth = kJSONMaxDepth - 1;
	const std::string d = std::to_string(depth);
	const std::string expected =
		"load 0 " + d + "\nxml 0 " + d + "\nstream 0 " + d + "\nclone 0 " + d + "\njson 0 " + d + "\n";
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

} // namespace
} // namespace qirn
