// A time or a real in a bag is written to XML in a form that reads back, as
// character data as well as as an attribute: its text for a person would not.
#include "bags_xml/VValueBag.h"
#include "core/VRefPtr.h"
#include "core/VString.h"
#include "core/VTime.h"
#include "testing/TestBags.h"

#include <gtest/gtest.h>

#include <string>

namespace qirn {
namespace {

TEST(ValueBagTimeXML, AttributeAndCharacterDataInTheRFC3339Form)
{
	VTime time;
	time.FromUTCTime(2021, 3, 4, 5, 6, 7, 8);
	VRefPtr<VValueBag> bag = testing::NewBag();
	bag->SetTime("at", time);
	bag->SetTime(VValueBag::CDataAttributeName(), time);
	VString xml;
	bag->DumpXML(xml, VString("x"), false);
	EXPECT_EQ(to_string(xml), "<x at=\"2021-03-04T05:06:07.008Z\">2021-03-04T05:06:07.008Z</x>");
}

TEST(ValueBagTimeXML, RealsInTheirShortestExactForm)
{
	const Real value = 0.1 + 0.2;
	VRefPtr<VValueBag> bag = testing::NewBag();
	bag->SetReal("r", value);
	bag->SetReal(VValueBag::CDataAttributeName(), value);
	VString xml;
	bag->DumpXML(xml, VString("x"), false);
	EXPECT_EQ(to_string(xml), "<x r=\"0.30000000000000004\">0.30000000000000004</x>");
}

} // namespace
} // namespace qirn
