#include "core/VTime.h"
#include "json/VJSONArray.h"
#include "json/VJSONErrors.h"
#include "json/VJSONImporter.h"
#include "json/VJSONNesting.h"
#include "json/VJSONWriter.h"
#include "json/VStorageLocker.h"
#include "json/tests/JSONTestSupport.h"
#include "runtime/VErrorContext.h"
#include "runtime/VTask.h"
#include "testing/RaisedErrors.h"
#include "testing/TestThreads.h"
#include "testing/TestWaits.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace qirn {
namespace {

using testing::JSONLeakMonitor;
using testing::RaisedErrors;
using testing::U;
using testing::QuotedJSON;

constexpr uint32 kStrict = VJSONImporter::kOption_Strict;

std::string Param(VErrorBase* inError, const char* inName)
{
	VJSONValue value = inError->GetParameters()->GetProperty(U(inName));
	if (value.IsNumber())
		return std::to_string(static_cast<long long>(value.GetNumber()));
	VString text;
	value.GetString(text);
	return to_string(text);
}

TEST(JSONImporter, ReadsTextIntoTrees)
{
	struct Case {
		const char* fText;
		uint32 fOptions;
		const char* fExpected;
	};
	const Case cases[] = {
		{"{}", kStrict, "{}"},
		{"[]", kStrict, "[]"},
		{" {\"a\" : [1, -2.5, 1E+3, 1e-3, true, false, null, \"x\"]} ", kStrict,
		 "{\"a\":[1,-2.5,1000,0.001,true,false,null,\"x\"]}"},
		{"{a: hello, b: 1}", 0, "{\"a\":\"hello\",\"b\":1}"},
		{"\"abc", 0, "\"abc\""},
		{"{\"a\":1} trailing", kStrict, "{\"a\":1}"},
		{"[1] [2]", kStrict, "[1]"},
		{"{\"a\":1,\"a\":2}", kStrict, "{\"a\":2}"},
		{"\"\\u00e9\\n\\/\\q\"", kStrict, "\"\xC3\xA9\\n/q\""},
		{"\"\\uZZZZ\"", 0, "\"\\u0000\""},
		{"\"\\u1Z2Z\"", 0, "\"\\u0012\""},
		{"\"\\ud83d\\ude00\"", kStrict, "\"\xF0\x9F\x98\x80\""},
		{"-", kStrict, "0"},
		{"-.5", kStrict, "-0.5"},
		{"-0", kStrict, "-0"},
		{"123456789012345678901234567890", kStrict, "1.2345678901234568E+29"},
		{"9007199254740991", kStrict, "9007199254740991"},
		{"9007199254740993", kStrict, "9007199254740992"},
		{"0.1", kStrict, "0.1"},
		{"[1e400, -1e400, 1e-400, 2.2250738585072014e-308]", kStrict, "[null,null,0,2.2250738585072014E-308]"},
		{"1e\xE2\x88\x92" "3", kStrict, "0.001"},
		{"\xE2\x88\x92" "3", 0, "\"\xE2\x88\x92" "3\""},
		{"\x01\x1F[1]", kStrict, "[1]"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fText);
		VJSONValue value;
		ASSERT_EQ(VJSONImporter::ParseString(VString(c.fText), value, c.fOptions), VE_OK);
		EXPECT_EQ(QuotedJSON(value), c.fExpected);
	}
}

TEST(JSONImporter, KeepsRawControlsAndDropsNul)
{
	const UniChar units[] = {u'"', u'a', 0, u'b', 1, u'\n', u'c', u'"'};
	VJSONValue value;
	ASSERT_EQ(VJSONImporter::ParseString(VString(units, 8), value, kStrict), VE_OK);
	VString text;
	value.GetString(text);
	const UniChar expected[] = {u'a', u'b', 1, u'\n', u'c'};
	EXPECT_TRUE(text.EqualToStringRaw(VString(expected, 5)));
}

// Each bad text fails with 550 last, after the specific error and its
// parameters.
TEST(JSONImporter, RefusesBadTextWithExactErrors)
{
	struct Case {
		const char* fText;
		uint32 fOptions;
		VError fFirst;
		const char* fParameter;
		const char* fValue;
		const char* fSecondParameter;
		const char* fSecondValue;
	};
	const Case cases[] = {
		{"{,}", 0, VE_JSON_INVALID_TOKEN, "found", ",", "expected", "\" }"},
		{"{\"a\":1,}", 0, VE_JSON_EXTRA_COMMA, "token", "}", nullptr, nullptr},
		{"[1,]", 0, VE_JSON_EXTRA_COMMA, "token", "]", nullptr, nullptr},
		{"{a: 1}", kStrict, VE_JSON_INVALID_TOKEN, "found", "a", "expected", "\""},
		{"{\"a\" 1}", 0, VE_JSON_INVALID_TOKEN, "found", "1", "expected", ":"},
		{"{\"a\":1 \"b\"}", 0, VE_JSON_INVALID_TOKEN, "found", "b", "expected", "} ,"},
		{"[1 2]", 0, VE_JSON_INVALID_TOKEN, "found", "2", "expected", "] ,"},
		{"[1,,2]", 0, VE_JSON_INVALID_TOKEN, "found", ",", "expected", "\" 0-9 null true false { ["},
		{"[,1]", 0, VE_JSON_INVALID_TOKEN, "found", ",", "expected", "\" 0-9 null true false { [ ]"},
		{"01", 0, VE_JSON_INVALID_TOKEN, "found", "01", "expected", "+- 0-9 eE"},
		{"1.", 0, VE_JSON_INVALID_TOKEN, "found", "1.", "expected", "+- 0-9 eE"},
		{"1.e5", 0, VE_JSON_INVALID_TOKEN, "found", "1.e5", "expected", "+- 0-9 eE"},
		{"12ab", 0, VE_JSON_INVALID_TOKEN, "found", "12ab", "expected", "+- 0-9 eE"},
		{"[hello]", kStrict, VE_JSON_INVALID_TOKEN, "found", "hello", "expected", "\" 0-9 null true false { [ ]"},
		{"True", kStrict, VE_JSON_INVALID_TOKEN, "found", "True", "expected", "\" 0-9 null true false { ["},
		{"\"abc", kStrict, VE_JSON_UNTERMINATED, "token", "\"", nullptr, nullptr},
		{"[1,", 0, VE_JSON_UNEXPECTED_END, "found", "", "expected", "\" 0-9 null true false { ["},
		{"", 0, VE_JSON_UNEXPECTED_END, "found", "", "expected", "\" 0-9 null true false { ["},
		{"{\"a\":1", 0, VE_JSON_UNEXPECTED_END, "found", "", "expected", "} ,"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fText);
		RaisedErrors raised;
		VJSONValue value;
		EXPECT_EQ(VJSONImporter::ParseString(VString(c.fText), value, c.fOptions), VE_JSON_MALFORMED);
		ASSERT_EQ(raised.Codes(), (std::vector<VError>{c.fFirst, VE_JSON_MALFORMED}));
		VErrorBase* first = raised.Errors().front().Get();
		EXPECT_EQ(Param(first, c.fParameter), c.fValue);
		if (c.fSecondParameter != nullptr) {
			EXPECT_EQ(Param(first, c.fSecondParameter), c.fSecondValue);
		}
	}
}

TEST(JSONImporter, PlacesErrorsByLineAndPositionOnAnyLineEnds)
{
	struct Case {
		const char* fText;
		const char* fLine;
		const char* fPosition;
	};
	const Case cases[] = {
		{"{\r\n\"a\": 1,\r\n  \"b\" 2\r\n}", "3", "7"},
		{"{\n\"a\": 1,\n  \"b\" 2\n}", "3", "7"},
		{"{\r\"a\": 1,\r  \"b\" 2\r}", "3", "7"},
		{"[1,\r\n2,\r\n\r\n  x]", "4", "3"},
		{"  @", "1", "3"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fText);
		RaisedErrors raised;
		VJSONValue value;
		EXPECT_EQ(VJSONImporter::ParseString(VString(c.fText), value, kStrict), VE_JSON_MALFORMED);
		VErrorBase* last = raised.Errors().empty() ? nullptr : raised.Errors().back().Get();
		ASSERT_NE(last, nullptr);
		EXPECT_EQ(Param(last, "line"), c.fLine);
		EXPECT_EQ(Param(last, "position"), c.fPosition);
		EXPECT_EQ(Param(last, "source"), "");
	}
}

TEST(JSONImporter, KeepsThePartialTreeUnlessAskedForUndefined)
{
	RaisedErrors raised;
	VJSONValue partial;
	EXPECT_EQ(VJSONImporter::ParseString(U("{\"a\":1,\"b\":[2,}"), partial, 0), VE_JSON_MALFORMED);
	EXPECT_EQ(QuotedJSON(partial), "{\"a\":1}");
	VJSONValue none(JSON_null);
	EXPECT_EQ(VJSONImporter::ParseString(U("{\"a\":1,\"b\":[2,}"), none, VJSONImporter::kOption_UndefinedOnFailure),
			  VE_JSON_MALFORMED);
	EXPECT_TRUE(none.IsUndefined());
}

// Members are stored when their container closes: a repeated name keeps
// its first place and takes its last value, and a value that fails leaves
// out only itself, an earlier value of its name staying.
TEST(JSONImporter, StoresMembersInOrderAndLeavesOutOnlyAFailedValue)
{
	struct Case {
		const char* fText;
		VError fError;
		const char* fTree;
	};
	const Case cases[] = {
		{R"({"a":{"x":1},"b":2,"a":[3]})", VE_OK, R"({"a":[3],"b":2})"},
		{R"({"a":[1],"b":{"c":[{},[]]},"a":"s"})", VE_OK, R"({"a":"s","b":{"c":[{},[]]}})"},
		{R"({"a":1,"a":{"b":[2,})", VE_JSON_MALFORMED, R"({"a":1})"},
		{R"({"a":{"b":1},"c":{"d":[2,})", VE_JSON_MALFORMED, R"({"a":{"b":1}})"},
		{R"([1,[2,{"c":3}],{"d":)", VE_JSON_MALFORMED, R"([1,[2,{"c":3}]])"},
		{R"([[[[1,2],[3]],{"e":[[4]]}]])", VE_OK, R"([[[[1,2],[3]],{"e":[[4]]}]])"},
		// Names met again in other orders, longer, empty or too long to keep.
		{R"([{"a":1,"b":2},{"a":3,"bb":4},{"b":5,"a":6},{"a":7,"b":8,"":9},{"":0,"b":1,"b":2}])", VE_OK,
		 R"([{"a":1,"b":2},{"a":3,"bb":4},{"b":5,"a":6},{"a":7,"b":8,"":9},{"":0,"b":2}])"},
		// Past the scan's length, with a name given again.
		{R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,"n":14,"o":15,"p":16,"b":17,"q":18})",
		 VE_OK,
		 R"({"a":1,"b":17,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,"n":14,"o":15,"p":16,"q":18})"},
		{R"([{"a":1,"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa":2,"b":3},)"
		 R"({"a":4,"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa":5,"b":6}])",
		 VE_OK,
		 R"([{"a":1,"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa":2,"b":3},)"
		 R"({"a":4,"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa":5,"b":6}])"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fText);
		RaisedErrors raised;
		VJSONValue tree;
		EXPECT_EQ(VJSONImporter::ParseString(VString(c.fText), tree, 0), c.fError);
		EXPECT_EQ(QuotedJSON(tree), c.fTree);
		const std::string bytes(c.fText);
		VJSONValue fromBytes;
		EXPECT_EQ(VJSONImporter::ParseString(bytes.data(), bytes.size(), fromBytes, 0), c.fError);
		EXPECT_EQ(QuotedJSON(fromBytes), c.fTree);
	}
}

// A reading draws its stamps and string tags many at a time: each value
// still has a stamp of its own, never 0, and each string a tag of its own,
// across the draws.
// Names are found by comparison while they are few, then through an index
// made of all those kept: every object's entry of one name shares its
// record, whichever way it was found, and no two names get mixed up.
TEST(JSONImporter, KeepsEachNameOnceWhetherFewOrMany)
{
	for (const int names : {1, 2, 31, 32, 33, 34, 70, 300}) {
		SCOPED_TRACE(names);
		// Two objects with the names in opposite orders, so that the second
		// guesses wrong and looks every name up again, then a third with
		// names of the same length but one unit changed.
		std::string text = "[{";
		for (int i = 0; i < names; ++i)
			text += (i > 0 ? ",\"n" : "\"n") + std::to_string(1000 + i) + "\":" + std::to_string(i);
		text += "},{";
		for (int i = names - 1; i >= 0; --i)
			text += "\"n" + std::to_string(1000 + i) + "\":" + std::to_string(i) + (i > 0 ? "," : "");
		text += "},{";
		for (int i = 0; i < names; ++i)
			text += (i > 0 ? ",\"m" : "\"m") + std::to_string(1000 + i) + "\":" + std::to_string(-i);
		text += "}]";
		VJSONValue tree;
		ASSERT_EQ(VJSONImporter::ParseString(text.data(), text.size(), tree, kStrict), VE_OK);
		const VJSONArray* records = tree.GetArray();
		ASSERT_NE(records, nullptr);
		const VJSONObject* first = records->GetAt(0).GetObject();
		const VJSONObject* second = records->GetAt(1).GetObject();
		const VJSONObject* third = records->GetAt(2).GetObject();
		ASSERT_TRUE(first != nullptr && second != nullptr && third != nullptr);
		for (int i = 0; i < names; ++i) {
			const VString name = U(("n" + std::to_string(1000 + i)).c_str());
			EXPECT_EQ(first->GetProperty(name).GetNumber(), i);
			EXPECT_EQ(second->GetProperty(name).GetNumber(), i);
			EXPECT_EQ(third->GetProperty(U(("m" + std::to_string(1000 + i)).c_str())).GetNumber(), -i);
			EXPECT_TRUE(third->GetProperty(name).IsUndefined());
		}
		auto firstEntry = first->_GetMap().begin();
		for (auto secondEntry = second->_GetMap().begin(); secondEntry != second->_GetMap().end(); ++secondEntry) {
			const auto& match = *std::find_if(first->_GetMap().begin(), first->_GetMap().end(), [&](const auto& inEntry) {
				return inEntry.GetName().EqualToStringRaw(secondEntry->GetName());
			});
			EXPECT_EQ(match._GetNameRecord(), secondEntry->_GetNameRecord());
			EXPECT_NE(match._GetNameRecord(), nullptr);
		}
		EXPECT_NE(firstEntry->_GetNameRecord(), third->_GetMap().begin()->_GetNameRecord());
	}
}

// A thread's readings one after the other reuse the blocks their names are
// kept in, never the names themselves: each tree has records of its own.
TEST(JSONImporter, ReadingsOneAfterTheOtherKeepTheirOwnNames)
{
	const std::string firstText = R"({"a":1,"b":2})";
	const std::string secondText = R"({"b":3,"a":4,"c":5})";
	VJSONValue first;
	VJSONValue second;
	ASSERT_EQ(VJSONImporter::ParseString(firstText.data(), firstText.size(), first, kStrict), VE_OK);
	ASSERT_EQ(VJSONImporter::ParseString(secondText.data(), secondText.size(), second, kStrict), VE_OK);
	EXPECT_EQ(second.GetObject()->GetProperty(U("a")).GetNumber(), 4);
	EXPECT_EQ(second.GetObject()->GetProperty(U("b")).GetNumber(), 3);
	EXPECT_EQ(second.GetObject()->GetProperty(U("c")).GetNumber(), 5);
	const auto& firstA = *first.GetObject()->_GetMap().begin();
	const auto& secondB = *second.GetObject()->_GetMap().begin();
	EXPECT_EQ(firstA._GetNameRecord()->_GetCount(), 1);
	EXPECT_EQ(secondB._GetNameRecord()->_GetCount(), 1);
	first = VJSONValue();
	EXPECT_EQ(second.GetObject()->GetProperty(U("b")).GetNumber(), 3);
	std::string names;
	for (const auto& entry : second.GetObject()->_GetMap())
		names += to_string(entry.GetName());
	EXPECT_EQ(names, "bac");
}

TEST(JSONImporter, GivesEachValueItsOwnStampAndEachStringItsOwnTag)
{
	std::string text = "[";
	for (int i = 0; i < 600; ++i)
		text += i > 0 ? R"(,"s",1)" : R"("s",1)";
	text += "]";
	VJSONValue tree;
	ASSERT_EQ(VJSONImporter::ParseString(text.data(), text.size(), tree, kStrict), VE_OK);
	std::set<uint32> stamps;
	std::set<uint32> tags;
	const size_t count = tree.GetArray()->GetCount();
	ASSERT_EQ(count, 1200u);
	for (const VJSONValue& value : tree.GetArray()->_GetValues()) {
		EXPECT_NE(value.GetStamp(), 0u);
		stamps.insert(value.GetStamp());
		if (value.IsString())
			tags.insert(value.GetStringTag());
	}
	EXPECT_EQ(stamps.size(), count);
	EXPECT_EQ(tags.size(), count / 2);
}

// The JSON read from its UTF-8 bytes, which must read as its decoded text
// does.
VJSONValue ReadBothWays(const std::string& inJSON)
{
	VJSONValue fromBytes;
	VJSONValue fromUnits;
	EXPECT_EQ(VJSONImporter::ParseString(inJSON.data(), inJSON.size(), fromBytes, 0), VE_OK);
	VString decoded;
	decoded.FromBlock(inJSON.data(), static_cast<VSize>(inJSON.size()), VTC_UTF_8);
	EXPECT_EQ(VJSONImporter::ParseString(decoded, fromUnits, 0), VE_OK);
	EXPECT_EQ(QuotedJSON(fromBytes), QuotedJSON(fromUnits));
	return fromBytes;
}

// UTF-8 strings are scanned and decoded eight bytes at a time: a character
// that needs a look (an escape, a quote, a control, a byte past ASCII, a
// sequence cut by a stray byte) at every place around the words' edges
// reads as its decoded text does, in names and values alike.
TEST(JSONImporter, ReadsUTF8StringsAsTheirDecodedTextAtEveryOffset)
{
	const char* const specials[] = {"\\n", "\\\"", "\\u00e9", "\t", "é", "€", "😀", "\xC3(", "\xE2\x82"};
	for (const char* special : specials) {
		for (int before = 0; before < 19; ++before) {
			for (int after : {0, 1, 7, 8, 9}) {
				const std::string text = std::string(static_cast<size_t>(before), 'a') + special +
										 std::string(static_cast<size_t>(after), 'b');
				const std::string json = "[\"" + text + "\",{\"" + text + "\":\"" + text + "\"}]";
				SCOPED_TRACE(json);
				ReadBothWays(json);
			}
		}
	}
}

// Numbers in UTF-8 are read from their bytes where they stand: each reads
// to the very double its decoded text reads to, correctly rounded.
TEST(JSONImporter, ReadsNumbersFromBytesExactlyAsFromText)
{
	const char* const numbers[] = {"0", "-0", "7", "-15", "999999999999999", "1000000000000000",
								   "9007199254740993", "123456789012345678901234567890", "0.1",
								   "0.30000000000000004", "2.2250738585072011e-308", "4.9e-324", "2e-324",
								   "1.7976931348623157e308", "1.7976931348623159e308", "1e309", "-1e309",
								   "1E+2", "1e-2", "-0.0", "-", "-.5", "-e5", "100000000000000",
								   "999999999999999", "-999999999999999", "-1000000000000000",
								   "9007199254740992", "-9007199254740993", "9223372036854775807",
								   "9223372036854775808", "18446744073709551616", "00", "01", "-01", "0e0",
								   "12345678901234.5", "0.000001", "1.5e-7", "1.", "1.e5", "1e", "1e+", "-0.5e-3",
								   "0.0e0", "12.34.5", "1e5e5", "--1", "0x10", "1-2", "175.46217903306626",
								   "-45.123456789012345e-2"};
	for (const char* number : numbers) {
		for (const char* form : {"[%s]", "{\"n\":%s}", "[1, %s ,2]"}) {
			char json[128];
			std::snprintf(json, sizeof(json), form, number);
			SCOPED_TRACE(json);
			VJSONValue fromBytes;
			VJSONValue fromUnits;
			const VError bytesError = VJSONImporter::ParseString(json, std::strlen(json), fromBytes, 0);
			EXPECT_EQ(bytesError, VJSONImporter::ParseString(VString(json), fromUnits, 0));
			EXPECT_EQ(QuotedJSON(fromBytes), QuotedJSON(fromUnits));
			if (bytesError != VE_OK || !fromBytes.GetArray())
				continue;
			const double read = fromBytes.GetArray()->GetAt(fromBytes.GetArray()->GetCount() > 1 ? 1 : 0).GetNumber();
			const double text = fromUnits.GetArray()->GetAt(fromUnits.GetArray()->GetCount() > 1 ? 1 : 0).GetNumber();
			EXPECT_EQ(std::memcmp(&read, &text, sizeof(read)), 0);
			double exact = 0;
			const char* end = number + std::strlen(number);
			if (const auto result = std::from_chars(number, end, exact); result.ec == std::errc() && result.ptr == end) {
				EXPECT_EQ(std::memcmp(&read, &exact, sizeof(read)), 0);
			}
		}
	}
}

// Plain ASCII is decoded sixteen bytes at a time, the end of a run too
// while the text goes on that far: a string of any length whose first
// character past ASCII stands anywhere, followed by the text's end at any
// distance (closed or left open), reads as its decoded text does.
TEST(JSONImporter, ReadsStringsNearTheTextsEndAsTheirDecodedText)
{
	for (int length = 0; length < 36; ++length) {
		for (int special = -1; special < length; ++special) {
			for (const char* end : {"\"]", "\"   ]", "\"                 ]", ""}) {
				std::string text;
				for (int i = 0; i < length; ++i)
					text += i == special ? "\xC3\xA9" : std::string(1, static_cast<char>('a' + i % 26));
				// Left open, the string is the whole text.
				const bool open = *end == 0;
				const std::string json = (open ? "\"" : "[\"") + text + end;
				SCOPED_TRACE(json);
				const VJSONValue fromBytes = ReadBothWays(json);
				VString read;
				if (open) {
					fromBytes.GetString(read);
				} else {
					ASSERT_NE(fromBytes.GetArray(), nullptr);
					fromBytes.GetArray()->GetAt(0).GetString(read);
				}
				VString expected;
				expected.FromBlock(text.data(), static_cast<VSize>(text.size()), VTC_UTF_8);
				EXPECT_TRUE(read.EqualToStringRaw(expected));
			}
		}
	}
}

// Text holding an overlong form (a quote or a comma in disguise) or a
// sequence of five bytes is read as its decoded text, wherever the form
// stands among sixteen bytes and whatever follows; forms that are not
// overlong are read as they stand, to the same tree.
TEST(JSONImporter, ReadsTextWithOverlongFormsAsItsDecodedText)
{
	const char* const forms[] = {"\xC0\xA2", "\xC1\xAC", "\xE0\x80\xA2", "\xF0\x80\x80\xAC", "\xF8\x88\x80\x80\x80",
								 "\xE0\xA0\x80", "\xF0\x90\x80\x80", "\xC2\xA2", "\xE0", "\xF0"};
	for (const char* form : forms) {
		for (int before = 0; before < 36; ++before) {
			for (const char* after : {", 1] \"", "\", 1]", "\"]"}) {
				const std::string json = "[\"" + std::string(static_cast<size_t>(before), 'a') + form + after;
				SCOPED_TRACE(json);
				VJSONValue fromBytes;
				VJSONValue fromUnits;
				VString decoded;
				decoded.FromBlock(json.data(), static_cast<VSize>(json.size()), VTC_UTF_8);
				const VError unitsError = VJSONImporter::ParseString(decoded, fromUnits, 0);
				EXPECT_EQ(VJSONImporter::ParseString(json.data(), json.size(), fromBytes, 0), unitsError);
				EXPECT_EQ(QuotedJSON(fromBytes), QuotedJSON(fromUnits));
			}
		}
	}
}

// A name is found by its bytes when it was read without an escape, by its
// text otherwise: however each object spells it, every entry of one name
// shares one record, and names alike in length, first, middle or last
// byte stay apart.
TEST(JSONImporter, FindsEachNameByItsBytesOrItsText)
{
	struct Case {
		const char* fFirst;
		const char* fSecond;
		bool fSame;
	};
	const Case cases[] = {
		{"ab", "ab", true},
		{"ab", "\\u0061b", true},
		{"\\u0061b", "ab", true},
		{"\\u0061b", "a\\u0062", true},
		{"\xC3\xA9t\xC3\xA9", "\\u00e9t\xC3\xA9", true},
		{"", "", true},
		{"ab", "ba", false},
		{"abc", "abd", false},
		{"abc", "xbc", false},
		{"axc", "ayc", false},
		{"ab", "abc", false},
		{"a", "", false},
	};
	for (const Case& test : cases) {
		// Each spelling first in an object, then after another name, then
		// first again once both spellings were met.
		const std::string first = std::string("\"") + test.fFirst + "\"";
		const std::string second = std::string("\"") + test.fSecond + "\"";
		const std::string json = "[{" + first + ":1},{\"z\":0," + second + ":2},{" + second + ":3},{" + first + ":4}]";
		SCOPED_TRACE(json);
		VJSONValue tree;
		ASSERT_EQ(VJSONImporter::ParseString(json.data(), json.size(), tree, kStrict), VE_OK);
		const VJSONArray* objects = tree.GetArray();
		ASSERT_TRUE(objects != nullptr && objects->GetCount() == 4);
		const auto entry = [&](size_t inObject) -> const VJSONPropertyMap::Entry& {
			const auto& map = objects->GetAt(inObject).GetObject()->_GetMap();
			auto it = map.begin();
			if (inObject == 1)
				++it;
			return *it;
		};
		EXPECT_EQ(entry(0)._GetNameRecord() == entry(1)._GetNameRecord(), test.fSame);
		EXPECT_EQ(entry(1)._GetNameRecord(), entry(2)._GetNameRecord());
		EXPECT_EQ(entry(0)._GetNameRecord(), entry(3)._GetNameRecord());
		EXPECT_EQ(entry(0).GetName().EqualToStringRaw(entry(1).GetName()), test.fSame);
		EXPECT_EQ(objects->GetAt(3).GetObject()->GetProperty(entry(0).GetName()).GetNumber(), 4);
		EXPECT_EQ(objects->GetAt(2).GetObject()->GetProperty(entry(1).GetName()).GetNumber(), 3);
	}
}

// Objects held under one name mostly begin with the same name, which is
// tried first: objects that begin otherwise, or hold names met under
// other holders, read all the same.
TEST(JSONImporter, ReadsObjectsThatBeginOtherwiseThanTheirSiblings)
{
	const std::string json = R"({"h":{"a":1,"b":2},"k":[{"a":3},{"b":4,"a":5},{"c":6}],"h2":{"b":7},)"
							 R"("l":[{"b":8},{"a":9}],"a":{"a":{"a":10}}})";
	VJSONValue tree;
	ASSERT_EQ(VJSONImporter::ParseString(json.data(), json.size(), tree, kStrict), VE_OK);
	EXPECT_EQ(QuotedJSON(tree), json);
}

// A name given twice in one object keeps its first place and takes its
// last value, however far apart the two are, whatever objects within
// name it meanwhile, and however many members the object has.
TEST(JSONImporter, KeepsTheLastValueOfANameGivenTwice)
{
	std::string many = "{";
	std::string manyRead = "{";
	for (int i = 0; i < 40; ++i) {
		many += "\"n" + std::to_string(i) + "\":" + std::to_string(i) + ",";
		manyRead += std::string(i > 0 ? "," : "") + "\"n" + std::to_string(i) + "\":" + (i == 0 ? "-1" : std::to_string(i));
	}
	many += "\"n0\":-1}";
	manyRead += "}";
	const std::pair<std::string, std::string> cases[] = {
		{R"({"a":1,"a":2})", R"({"a":2})"},
		{R"({"a":1,"b":{"a":2},"a":3})", R"({"a":3,"b":{"a":2}})"},
		{R"({"b":{"a":2},"a":1,"c":[{"a":4},{"b":5}],"b":3})", R"({"b":3,"a":1,"c":[{"a":4},{"b":5}]})"},
		{R"([{"a":1,"b":2},{"b":3,"a":4},{"a":5,"a":6}])", R"([{"a":1,"b":2},{"b":3,"a":4},{"a":6}])"},
		{R"({"a":{"a":{"a":1,"a":2},"a":3}})", R"({"a":{"a":3}})"},
		{many, manyRead},
	};
	for (const auto& [text, read] : cases) {
		SCOPED_TRACE(text);
		VJSONValue tree;
		ASSERT_EQ(VJSONImporter::ParseString(text.data(), text.size(), tree, kStrict), VE_OK);
		EXPECT_EQ(QuotedJSON(tree), read);
	}
}

TEST(JSONImporter, QuietOptionPushesNoTokenErrors)
{
	RaisedErrors raised;
	VJSONValue value;
	EXPECT_EQ(VJSONImporter::ParseString(U("{,}"), value, VJSONImporter::kOption_QuietInvalidTokens),
			  VE_JSON_MALFORMED);
	EXPECT_TRUE(raised.Codes().empty());
}

TEST(JSONImporter, RecordsWhereNamesAndElementsStood)
{
	VJSONImporter importer(U("{\n  \"a\": [1, {\"b\": 2}]\n}"), VJSONImporter::kOption_Symbols);
	VJSONValue value;
	ASSERT_EQ(importer.Parse(value), VE_OK);
	VJSONObject* symbols = importer.GetPathsLines();
	ASSERT_NE(symbols, nullptr);
	EXPECT_EQ(QuotedJSON(VJSONValue(symbols)),
			  "{\"a\":{\"line\":2,\"offset\":2},\"a[0]\":{\"line\":2,\"offset\":8},"
			  "\"a[1]\":{\"line\":2,\"offset\":11},\"a[1].b\":{\"line\":2,\"offset\":12},"
			  "\"}\":{\"line\":3,\"offset\":0}}");
	EXPECT_EQ(VJSONImporter(U("{}"), 0).GetPathsLines(), nullptr);
}

TEST(JSONImporter, ReadsDatesOnlyWhenAsked)
{
	struct Case {
		const char* fText;
		uint32 fOptions;
		bool fDate;
	};
	const Case cases[] = {
		{"\"!!2024-02-29!!\"", 0, false},
		{"\"!!2024-02-29!!\"", 64, true},
		{"\"!!2024-02-29!!\"", 64 | 512, true},
		{"\"2024-02-29\"", 64 | 512, false},
		{"\"2024-02-29\"", 0x80000000, true},
		{"\"2024-02-29T10:00:00Z\"", 0x80000000, false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fText);
		VJSONValue value;
		ASSERT_EQ(VJSONImporter::ParseString(VString(c.fText), value, c.fOptions), VE_OK);
		EXPECT_EQ(value.IsDate(), c.fDate);
		if (c.fDate) {
			int16 year = 0, month = 0, day = 0;
			value.GetDate(year, month, day);
			EXPECT_EQ(year * 10000 + month * 100 + day, 20240229);
		}
	}
	VJSONValue parsed;
	ASSERT_EQ(parsed.ParseFromString(U("[\"!!2024-02-29!!\"]"), true, false), VE_OK);
	EXPECT_TRUE(parsed.GetArray()->GetAt(0).IsDate());
	ASSERT_EQ(parsed.ParseFromString(U("[\"!!2024-02-29!!\"]"), false, true), VE_OK);
	EXPECT_TRUE(parsed.GetArray()->GetAt(0).IsString());
}

TEST(JSONImporter, PutsEveryContainerUnderOneSharedLocker)
{
	VJSONValue value;
	ASSERT_EQ(VJSONImporter::ParseString(U("{\"a\":{\"b\":[1]}}"), value, VJSONImporter::kOption_SharedLocker), VE_OK);
	VRefPtr<VStorageLocker> locker = value.GetObject()->GetStorageLocker();
	ASSERT_TRUE(locker);
	VJSONUser user(value, false);
	VJSONValue inner = value.GetObject()->GetProperty(U("a"));
	EXPECT_EQ(inner.GetObject()->GetStorageLocker(), locker);
	EXPECT_EQ(inner.GetObject()->GetProperty(U("b")).GetArray()->GetStorageLocker(), locker);
}

TEST(JSONImporter, TokenizerGivesKindsAndTexts)
{
	VJSONImporter importer(U(" {\"a b\" : tr,]["), 0);
	VString text;
	bool quoted = false;
	EXPECT_EQ(importer.GetNextJSONToken(text, &quoted, nullptr), VJSONImporter::jsonBeginObject);
	EXPECT_EQ(importer.GetNextJSONToken(text, &quoted, nullptr), VJSONImporter::jsonString);
	EXPECT_TRUE(quoted);
	EXPECT_EQ(to_string(text), "a b");
	EXPECT_EQ(importer.GetNextJSONToken(nullptr), VJSONImporter::jsonAssigne);
	EXPECT_EQ(importer.GetNextJSONToken(text, &quoted, nullptr), VJSONImporter::jsonString);
	EXPECT_FALSE(quoted);
	EXPECT_EQ(to_string(text), "tr");
	EXPECT_EQ(importer.GetNextJSONToken(nullptr), VJSONImporter::jsonSeparator);
	EXPECT_EQ(importer.GetNextJSONToken(nullptr), VJSONImporter::jsonEndArray);
	EXPECT_EQ(importer.GetNextJSONToken(nullptr), VJSONImporter::jsonBeginArray);
	EXPECT_EQ(importer.GetNextJSONToken(nullptr), VJSONImporter::jsonNone);
}

// Nesting stops at a fixed depth or when the stack runs short, with 108
// then 550, never with a crash; 500 levels read fine.
std::string Nested(int inDepth, const char* inOpen, const char* inClose)
{
	std::string text;
	for (int i = 0; i < inDepth; ++i)
		text += inOpen;
	text += "1";
	for (int i = 0; i < inDepth; ++i)
		text += inClose;
	return text;
}

TEST(JSONImporter, ReadsNestingAsDeepAsTheStackHolds)
{
	JSONLeakMonitor monitor;
	{
		VJSONValue value;
		EXPECT_EQ(VJSONImporter::ParseString(VString(Nested(500, "{\"a\":", "}").c_str()), value, kStrict), VE_OK);
		// Deeper than any fixed count would allow, as another program may
		// write: it reads, and writes back the same.
		const std::string deep = Nested(kJSONMaxDepth + 1, "[", "]");
		EXPECT_EQ(VJSONImporter::ParseString(VString(deep.c_str()), value, kStrict), VE_OK);
		VString written;
		EXPECT_EQ(value.Stringify(written, 0), VE_OK);
		EXPECT_EQ(to_string(written), deep);
	}
	EXPECT_EQ(monitor.Arrays(), 0);
	EXPECT_EQ(monitor.Objects(), 0);
}

// Each recorded path is as long as its nesting, so deep text would record
// the square of its size: the paths stay within a fixed multiple of the text.
TEST(JSONImporter, RecordedSymbolsStayWithinAMultipleOfTheText)
{
	const VString deep(Nested(2000, "[", "]").c_str());
	VJSONValue value;
	EXPECT_EQ(VJSONImporter::ParseString(deep, value, 0), VE_OK);
	RaisedErrors raised;
	VJSONImporter importer(deep, VJSONImporter::kOption_Symbols | VJSONImporter::kOption_UndefinedOnFailure);
	EXPECT_EQ(importer.Parse(value), VE_JSON_MALFORMED);
	EXPECT_TRUE(value.IsUndefined());
	EXPECT_EQ(raised.Codes(), (std::vector<VError>{VE_MEMORY_FULL, VE_JSON_MALFORMED}));
	VJSONImporter shallow(VString(Nested(100, "[", "]").c_str()), VJSONImporter::kOption_Symbols);
	EXPECT_EQ(shallow.Parse(value), VE_OK);
}

// A thread that is no task has its own stack too, however small (and no
// error stack: only the result tells).
TEST(JSONImporter, StopsBeforeASmallStackOfAPlainThreadRunsOut)
{
	const std::string deep = Nested(100000, "[", "]");
	VError result = VE_OK;
	testing::OnSmallStack(128 * 1024, [&]() {
		VJSONValue value;
		result = VJSONImporter::ParseString(VString(deep.c_str()), value, kStrict);
	});
	EXPECT_EQ(result, VE_JSON_MALFORMED);
}

TEST(JSONImporter, StopsBeforeASmallStackRunsOut)
{
	// Levels of two containers ({"a":[) of 6 characters: the depth limit
	// would stop at the container at position 3001; too little stack for it
	// must stop the reading well before.
	const std::string deep = Nested(kJSONMaxDepth, "{\"a\":[", "]}");
	std::vector<VError> codes;
	VError result = VE_OK;
	int32 position = 0;
	VRefPtr<VTask> task = VRefPtr<VTask>::Adopt(new VTask(192 * 1024, ETaskStyle::kPreemptive, [&]() {
		RaisedErrors raised;
		VJSONValue value;
		result = VJSONImporter::ParseString(VString(deep.c_str()), value, kStrict);
		codes = raised.Codes();
		if (!raised.Errors().empty())
			position = std::stoi(Param(raised.Errors().back().Get(), "position"));
	}));
	ASSERT_TRUE(task->Run());
	ASSERT_TRUE(task->WaitForDeath(testing::kHangMilliseconds));
	EXPECT_EQ(result, VE_JSON_MALFORMED);
	EXPECT_EQ(codes, (std::vector<VError>{VE_STACK_OVERFLOW, VE_JSON_MALFORMED}));
	EXPECT_GT(position, 60);
	EXPECT_LT(position, 3001);
}

} // namespace
} // namespace qirn
