/*
 * Checks how VString escapes and unescapes text for XML and JSON, cleans script names and
 * recognises date text. Each test calls one method on strings built from literals and compares the
 * result through to_string. The escaping tests also check that a shared copy keeps its text and
 * that a buffer with nothing to escape is left alone.
 */
#include "core/VString.h"

#include <gtest/gtest.h>

#include <string>

namespace qirn {
namespace {

TEST(StringXML, Escaping)
{
	VString s("a<b & \"c\"\x01");
	// The copy is taken first, so the next two checks show that transcoding s leaves the copy's
	// text unchanged.
	VString shared(s);
	s.TranscodeToXML(false);
	EXPECT_EQ(to_string(s), "a&lt;b &amp; &quot;c&quot;\x01");
	EXPECT_EQ(to_string(shared), "a<b & \"c\"\x01");
	// With true, control units such as 0x01 also become hexadecimal references; with false they
	// pass through.
	shared.TranscodeToXML(true);
	EXPECT_EQ(to_string(shared), "a&lt;b &amp; &quot;c&quot;&#x01;");
	VString controls("\t\n\r\x7F'>");
	controls.TranscodeToXML(true);
	EXPECT_EQ(to_string(controls), "\t\n\r&#x7F;&apos;&gt;");
	VString plain("nothing to do");
	// Text with nothing to escape keeps its buffer, so the pointer is unchanged.
	const UniChar* buffer = plain.GetCPointer();
	plain.TranscodeToXML(true);
	EXPECT_EQ(plain.GetCPointer(), buffer);
}

TEST(StringXML, Unescaping)
{
	struct Case {
		const char* fText;
		const char* fExpected;
	};
	// Only named entities and in-range hexadecimal references are replaced. Decimal, empty, zero,
	// out-of-range and unterminated ones are left as written, and one pass turns &amp;amp; into
	// &amp;.
	for (const Case& c : {Case{"&lt;x&gt;&apos;&#x41;", "<x>'A"}, Case{"&#65;", "&#65;"}, Case{"a&amp", "a&amp"},
						  Case{"&quot;&amp;amp;", "\"&amp;"}, Case{"&#x;", "&#x;"}, Case{"&#x0;", "&#x0;"},
						  Case{"&#x1F600;", "\xF0\x9F\x98\x80"}, Case{"&#x110000;", "&#x110000;"},
						  Case{"&#xFFFFFFFFF41;", "&#xFFFFFFFFF41;"}, Case{"&bogus; &", "&bogus; &"},
						  Case{"&#xe9;", "\xC3\xA9"}}) {
		VString s(c.fText);
		s.TranscodeFromXML();
		EXPECT_EQ(to_string(s), c.fExpected) << c.fText;
	}
	VString value;
	EXPECT_TRUE(value.FromXMLString(VString("1 &lt; 2")));
	EXPECT_EQ(to_string(value), "1 < 2");
	VString xml;
	value.GetXMLString(xml, 0);
	EXPECT_EQ(to_string(xml), "1 &lt; 2");
}

TEST(StringJSON, Escaping)
{
	VString result("old");
	EXPECT_EQ(VString("a\n").GetJSONString(result, VString::kJSON_WithQuotes), VE_OK);
	EXPECT_EQ(to_string(result), "\"a\\n\"");
	EXPECT_EQ(result.GetLength(), 5);
	VString("\x01/\\\"\b\f\r\t\x7F").GetJSONString(result, 0);
	EXPECT_EQ(to_string(result), "\\u0001/\\\\\\\"\\b\\f\\r\\t\\u007F");
	VString("it's & me").GetJSONString(result, VString::kJSON_EscapeAmpAndApos);
	EXPECT_EQ(to_string(result), "it\\u0027s \\u0026 me");
	VString("raw\n").GetJSONString(result, VString::kJSON_Raw | VString::kJSON_WithQuotes);
	EXPECT_EQ(to_string(result), "\"raw\n\"");
	VString self("x\"y");
	// Writing into the string itself still escapes its original text.
	self.GetJSONString(self, VString::kJSON_WithQuotes);
	EXPECT_EQ(to_string(self), "\"x\\\"y\"");
}

TEST(StringJSON, Unescaping)
{
	struct Case {
		const char* fText;
		const char* fExpected;
	};
	for (const Case& c : {Case{"\\u00e9", "\xC3\xA9"}, Case{"\\/", "/"}, Case{"end\\", "end"},
						  Case{"\\n\\t\\\"\\\\", "\n\t\"\\"}, Case{"\\u12", "u12"}, Case{"\\q", "q"},
						  Case{"plain", "plain"}, Case{"\\u0041BC", "ABC"}}) {
		VString s;
		EXPECT_EQ(s.FromJSONString(VString(c.fText), 0), VE_OK);
		EXPECT_EQ(to_string(s), c.fExpected) << c.fText;
	}
	VString raw;
	raw.FromJSONString(VString("\\n"), VString::kJSON_Raw);
	EXPECT_EQ(to_string(raw), "\\n");
	// Round trip of every BMP control and markup unit.
	VString all;
	for (UniChar c = 1; c < 200; ++c)
		all.AppendUniChar(c);
	VString escaped, back;
	all.GetJSONString(escaped, 0);
	back.FromJSONString(escaped, 0);
	EXPECT_TRUE(back.EqualToStringRaw(all));
}

TEST(StringJSON, NamesAndDates)
{
	VString name;
	// A leading digit gets an underscore, and characters not allowed in a name are dropped.
	VString("9 lives!").GetCleanJSName(name);
	EXPECT_EQ(to_string(name), "_9lives");
	VString("$ok_name").GetCleanJSName(name);
	EXPECT_EQ(to_string(name), "$ok_name");
	VString().GetCleanJSName(name);
	EXPECT_TRUE(name.IsEmpty());
	EXPECT_TRUE(VString("2024-01-31").IsISODate());
	EXPECT_FALSE(VString("2024-1-31").IsISODate());
	EXPECT_FALSE(VString("2024/01/31").IsISODate());
	EXPECT_TRUE(VString("!!2024-01-31!!").IsNonAmbigousDate());
	EXPECT_FALSE(VString("2024-01-31").IsNonAmbigousDate());
}

} // namespace
} // namespace qirn
