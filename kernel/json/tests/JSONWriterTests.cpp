#include "core/VReal.h"
#include "json/IJSONObject.h"
#include "json/VJSONErrors.h"
#include "json/VJSONImporter.h"
#include "json/VJSONNesting.h"
#include "json/VJSONStamp.h"
#include "json/VJSONWriter.h"
#include "json/tests/JSONTestSupport.h"
#include "runtime/VTask.h"
#include "testing/RaisedErrors.h"
#include "testing/TestThreads.h"
#include "testing/TestWaits.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qirn {
namespace {

using testing::Chain;
using testing::FreshMembers;
using testing::JSONLeakMonitor;
using testing::NewArray;
using testing::NewObject;
using testing::RaisedErrors;
using testing::U;

constexpr uint32 kQuotes = VJSONWriter::kOption_Quotes;

VJSONValue Parse(const char* inText)
{
	VJSONValue value;
	EXPECT_EQ(VJSONImporter::ParseString(VString(inText), value, 3), VE_OK);
	return value;
}

std::string Write(const VJSONValue& inValue, uint32 inOptions, VError* outError = nullptr)
{
	VString text("unchanged");
	VJSONWriter writer(inOptions);
	VError error = writer.StringifyValue(inValue, text);
	if (outError != nullptr)
		*outError = error;
	return to_string(text);
}

TEST(JSONWriter, WritesCompactAndPrettyText)
{
	struct Case {
		const char* fText;
		uint32 fOptions;
		const char* fExpected;
	};
	const Case cases[] = {
		{"{\"a\":1,\"b\":[1,2]}", kQuotes, "{\"a\":1,\"b\":[1,2]}"},
		{"{\"a\":1,\"b\":[1,2]}", kQuotes | VJSONWriter::kOption_Pretty, "{\n\t\"a\": 1,\n\t\"b\": [\n\t\t1,\n\t\t2\n\t]\n}"},
		{"{\"a\":{},\"b\":[]}", kQuotes | VJSONWriter::kOption_Pretty, "{\n\t\"a\": {},\n\t\"b\": []\n}"},
		{"{}", kQuotes | VJSONWriter::kOption_Pretty, "{}"},
		{"[3, 0.1, 1e300, -0, 1.5e-7, 123456789012345678]", kQuotes, "[3,0.1,1E+300,-0,1.5E-07,1.2345678901234568E+17]"},
		{"[\"q\\\"\\\\\\n\\u0001\\u007f&'\"]", kQuotes, "[\"q\\\"\\\\\\n\\u0001\\u007F&'\"]"},
		{"[\"&'\"]", kQuotes | VJSONWriter::kOption_EscapeAmpAndApos, "[\"\\u0026\\u0027\"]"},
		{"[\"a\\nb\"]", kQuotes | VJSONWriter::kOption_Raw, "[\"a\nb\"]"},
		{"{\"n\\\"ame\":true}", kQuotes, "{\"n\\\"ame\":true}"},
		{"[null,false]", kQuotes, "[null,false]"},
		{"\"text\"", 0, "text"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fText);
		EXPECT_EQ(Write(Parse(c.fText), c.fOptions), c.fExpected);
	}
}

TEST(JSONWriter, WritesSpecialValues)
{
	VRefPtr<VJSONArray> array = NewArray();
	array->Push(VJSONValue(JSON_undefined));
	array->Push(VJSONValue(std::nan("")));
	array->Push(VJSONValue(std::numeric_limits<double>::infinity()));
	VJSONValue date(JSON_null);
	date.SetDate(2024, 2, 29);
	array->Push(date);
	EXPECT_EQ(Write(VJSONValue(array.Get()), kQuotes), "[null,null,null,\"2024-02-29T00:00:00.000Z\"]");
	EXPECT_EQ(Write(VJSONValue(array.Get()), kQuotes | 512), "[null,null,null,\"2024-02-29\"]");
	// The end marker leaves the text as it was.
	VError error = 1;
	EXPECT_EQ(Write(VJSONValue::sLastType, kQuotes, &error), "unchanged");
	EXPECT_EQ(error, VE_OK);
	VString text;
	VJSONWriter writer(kQuotes);
	EXPECT_EQ(writer.StringifyObject(nullptr, text), VE_OK);
	EXPECT_EQ(to_string(text), "undefined");
}

// Plain objects are written straight from their maps, nested ones sharing
// the writer's slots: the order stays the insertion order after a removal
// and an overwrite, at every level.
TEST(JSONWriter, WritesPropertiesInTheirOrderAtEveryLevel)
{
	VRefPtr<VJSONObject> inner = NewObject();
	inner->SetProperty(U("b"), VJSONValue(2.0));
	inner->SetProperty(U("a"), VJSONValue(1.0));
	VRefPtr<VJSONObject> outer = NewObject();
	outer->SetProperty(U("z"), VJSONValue(1.0));
	outer->SetProperty(U("gone"), VJSONValue(0.0));
	outer->SetProperty(U("inner"), VJSONValue(inner.Get()));
	outer->SetProperty(U("y"), VJSONValue(2.0));
	outer->RemoveProperty(U("gone"));
	outer->SetProperty(U("z"), VJSONValue(3.0));
	EXPECT_EQ(Write(VJSONValue(outer.Get()), kQuotes), "{\"z\":3,\"inner\":{\"b\":2,\"a\":1},\"y\":2}");
}

TEST(JSONWriter, RefusesContainersThatContainThemselves)
{
	JSONLeakMonitor monitor;
	{
		VRefPtr<VJSONObject> object = NewObject();
		VRefPtr<VJSONArray> array = NewArray();
		array->Push(VJSONValue(object.Get()));
		object->SetProperty(U("list"), VJSONValue(array.Get()));
		{
			RaisedErrors raised;
			VError error = VE_OK;
			EXPECT_EQ(Write(VJSONValue(object.Get()), kQuotes, &error), "unchanged");
			EXPECT_EQ(error, VE_JSON_CIRCULAR);
			EXPECT_EQ(raised.Last(), VE_JSON_CIRCULAR);
		}
		EXPECT_EQ(Write(VJSONValue(object.Get()), kQuotes | VJSONWriter::kOption_CircularAsText),
				  "{\"list\":[\"[circular]\"]}");
		VRefPtr<VJSONArray> self = NewArray();
		self->Push(VJSONValue(self.Get()));
		RaisedErrors raised;
		VError error = VE_OK;
		Write(VJSONValue(self.Get()), kQuotes | VJSONWriter::kOption_CircularAsText, &error);
		EXPECT_EQ(error, VE_JSON_CIRCULAR);
		self->Clear();
		object->RemoveProperty(U("list"));
	}
	EXPECT_EQ(monitor.Objects(), 0);
	EXPECT_EQ(monitor.Arrays(), 0);
}

TEST(JSONWriter, RefusesObjectsWrittenTwiceOnlyWhenAsked)
{
	VRefPtr<VJSONObject> child = NewObject();
	VRefPtr<VJSONObject> parent = NewObject();
	parent->SetProperty(U("x"), VJSONValue(child.Get()));
	parent->SetProperty(U("y"), VJSONValue(child.Get()));
	EXPECT_EQ(Write(VJSONValue(parent.Get()), kQuotes), "{\"x\":{},\"y\":{}}");
	RaisedErrors raised;
	VError error = VE_OK;
	Write(VJSONValue(parent.Get()), kQuotes | VJSONWriter::kOption_RefuseObjectsWrittenTwice, &error);
	EXPECT_EQ(error, VE_JSON_OBJECT_WRITTEN_TWICE);
	EXPECT_EQ(raised.Last(), VE_JSON_OBJECT_WRITTEN_TWICE);
}

TEST(JSONWriter, TruncatesLongDescriptionsWithOneEllipsis)
{
	VRefPtr<VJSONObject> object = NewObject();
	for (int i = 0; i < 100; ++i)
		object->SetProperty(VString(("p" + std::to_string(i)).c_str()), VJSONValue(static_cast<double>(i)));
	VString description;
	object->GetDescription(description, true);
	std::string text = to_string(description);
	// Parts of 6 characters up to p9 and 8 from p10: the count passes 512
	// with p66 (516), so p67 is the last part written.
	EXPECT_EQ(text.substr(text.size() - 12), ",\"p67\":67...");
	EXPECT_EQ(text.front(), '{');
	object->GetDescription(description, false);
	EXPECT_EQ(to_string(description).back(), '}');

	VRefPtr<VJSONArray> outer = NewArray();
	for (int i = 0; i < 3; ++i)
		outer->Push(VJSONValue(object.Get()));
	VString many;
	VJSONWriter writer(kQuotes | VJSONWriter::kOption_Truncate);
	ASSERT_EQ(writer.StringifyArray(outer.Get(), many), VE_OK);
	std::string manyText = to_string(many);
	EXPECT_EQ(manyText.find("..."), manyText.rfind("..."));
}

// Joined text longer than a string can hold fails with 107, for arrays as
// for objects.
TEST(JSONWriter, RefusesTextTooLongToJoin)
{
	VJSONValue array = Parse("[\"0123456789\",\"0123456789\",\"0123456789\"]");
	VJSONValue object = Parse("{\"a\":\"0123456789\",\"b\":\"0123456789\"}");
	for (const VJSONValue* value : {&array, &object}) {
		RaisedErrors raised;
		VString text("unchanged");
		VJSONWriter writer(kQuotes);
		writer._SetMaxLength(20);
		EXPECT_EQ(writer.StringifyValue(*value, text), VE_STRING_ALLOC_FAILED);
		EXPECT_EQ(raised.Last(), VE_STRING_ALLOC_FAILED);
		EXPECT_EQ(to_string(text), "unchanged");
	}
}

// The stack decides how deep a tree is written, on any thread: deeper than
// any fixed count where the stack holds it, a sure error where it does not.
TEST(JSONWriter, WritesAsDeepAsTheStackHolds)
{
	VJSONValue deep = Chain(kJSONMaxDepth + 1);
	VString text;
	ASSERT_EQ(deep.Stringify(text, 0), VE_OK);
	VJSONValue back;
	ASSERT_EQ(VJSONImporter::ParseString(text, back, 0), VE_OK);
	VString again;
	ASSERT_EQ(back.Stringify(again, 0), VE_OK);
	EXPECT_TRUE(again.EqualToStringRaw(text));

	// A plain thread: no task, no error stack, a small stack of its own.
	VJSONValue tree = Chain(900);
	VError result = VE_OK;
	testing::OnSmallStack(128 * 1024, [&]() {
		VString small;
		result = tree.Stringify(small, kQuotes);
	});
	EXPECT_EQ(result, VE_STACK_OVERFLOW);
}

// Built from either end, stamped, shared and released, a chain built by code
// far longer than the stack could follow link by link goes through without
// recursion.
TEST(JSONWriter, ALongChainBuiltByCodeIsWalkedWithoutRecursion)
{
	constexpr uint32 kLinks = 40000;
	JSONLeakMonitor monitor;
	{
		VJSONValue chain = Chain(kLinks);
		VJSONValue fromTheEnd(JSON_object);
		for (uint32 i = 1; i < kLinks; ++i) {
			VJSONValue link(JSON_object);
			link.SetProperty(U("next"), fromTheEnd);
			fromTheEnd = link;
		}

		VRefPtr<VJSONObject> stamped = NewObject();
		stamped->SetJSONStamp(VRefPtr<VJSONStamp>::Adopt(new VJSONStamp()).Get());
		ASSERT_TRUE(stamped->SetProperty(U("chain"), chain));
		EXPECT_EQ(chain.GetArray()->GetJSONStamp(), stamped->GetJSONStamp());

		VRefPtr<VJSONObject> shared = VRefPtr<VJSONObject>::Adopt(new VJSONObject(nullptr, nullptr, true));
		shared->MakeValueSharedIfNecessary(fromTheEnd);
		VJSONValue last = fromTheEnd;
		while (last.GetObject()->HasOwnProperty(U("next")))
			last = last.GetObject()->GetOwnProperty(U("next"));
		EXPECT_EQ(last.GetObject()->GetStorageLocker(), shared->GetStorageLocker());
	}
	EXPECT_EQ(monitor.Objects(), 0);
	EXPECT_EQ(monitor.Arrays(), 0);
}

// A tree built deeper than the stack allows fails with 108 instead of
// overflowing it.
TEST(JSONWriter, StopsBeforeTheStackRunsOut)
{
	VJSONValue root(JSON_array);
	VJSONValue current = root;
	for (int i = 0; i < 20000; ++i) {
		VJSONValue child(JSON_array);
		current.GetArray()->Push(child);
		current = child;
	}
	for (bool utf8 : {false, true}) {
		SCOPED_TRACE(utf8 ? "UTF-8" : "UTF-16");
		VError result = VE_OK;
		VError last = VE_OK;
		std::string bytes = "kept";
		VRefPtr<VTask> task = VRefPtr<VTask>::Adopt(new VTask(128 * 1024, ETaskStyle::kPreemptive, [&]() {
			RaisedErrors raised;
			if (utf8) {
				VJSONWriter writer(kQuotes);
				result = writer.StringifyValueToUTF8(root, bytes);
			} else {
				VString text;
				result = root.Stringify(text, kQuotes);
			}
			last = raised.Last();
		}));
		ASSERT_TRUE(task->Run());
		ASSERT_TRUE(task->WaitForDeath(testing::kHangMilliseconds));
		EXPECT_EQ(result, VE_STACK_OVERFLOW);
		EXPECT_EQ(last, VE_STACK_OVERFLOW);
		EXPECT_EQ(bytes, "kept");
	}
}

// The UTF-8 a writer makes straight into bytes is the UTF-8 of the text it
// makes in UTF-16, byte for byte, with every option: halves of pairs, text
// an implementation gives, parts cut short by count of units, cycles.
std::string UTF8Of(const VString& inText)
{
	VMemoryBuffer<> bytes;
	EXPECT_TRUE(inText.ToBuffer(bytes, VTC_UTF_8));
	return std::string(static_cast<const char*>(bytes.GetDataPtr()), bytes.GetDataSize());
}

class HalfPairText : public IJSONObject {
public:
	EJSONStatus IJSON_Stringify(const VJSONObject*, VJSONWriter&, VString& outText, VError*) override
	{
		const UniChar units[] = {u'"', 0xD83D, u'"', u'x', 0xD83D};
		outText = VString(units, 5);
		return eJSONStatus_Handled;
	}
};

TEST(JSONWriter, UTF8IsWrittenStraightAsTheTextWouldEncode)
{
	auto text = [](std::initializer_list<UniChar> inUnits) {
		return VJSONValue(VString(inUnits.begin(), static_cast<VIndex>(inUnits.size())));
	};
	VJSONValue document = Parse("{\"name\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\",\"list\":[1,-0,0.1,9007199254740992,1E+300,"
								"5E-324,true,false,null,{},[]],\"escapes\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0001\\u007F&'\","
								"\"nested\":{\"\xC3\xA9t\xC3\xA9\":[{\"a\":[\"b\"]}]}}");
	document.GetObject()->SetProperty(U("nan"), VJSONValue(std::nan("")));
	VJSONValue halves(JSON_array);
	for (const VJSONValue& value : {text({u'a', 0xD800}), text({0xDC00, u'b'}), text({0xD800, u'\n'}),
									text({0xD83D, 0xDE00}), text({0xD800, 0xD800, 0xDC00})})
		halves.GetArray()->Push(value);
	VRefPtr<HalfPairText> impl = VRefPtr<HalfPairText>::Adopt(new HalfPairText);
	halves.GetArray()->Push(VJSONValue(VRefPtr<VJSONObject>::Adopt(new VJSONObject(nullptr, impl.Get())).Get()));
	VJSONValue cycle = Parse("{\"a\":{\"b\":1}}");
	cycle.GetObject()->GetProperty(U("a")).GetObject()->SetProperty(U("up"), cycle);
	VJSONValue longList(JSON_array);
	for (int i = 0; i < 200; ++i)
		longList.GetArray()->Push(text({0xE9, 0xD83D, 0xDE00, u'a'}));
	// Runs of plain text of every length between the units that need care,
	// long enough to be written in several pieces, so that each kind of unit
	// falls at every offset of a word and at the seams between pieces.
	std::vector<UniChar> tricky;
	const std::vector<std::vector<UniChar>> pieces = {
		{u'"'}, {u'\\'}, {u'\n'}, {1}, {0x1F}, {0x7F}, {u'&'}, {u'\''}, {u'/'}, {0xE9}, {0x2028}, {0xFFFF},
		{0xD83D, 0xDE00}, {0xD800}, {0xDC00}, {0xDBFF, u'x'}};
	for (size_t i = 0; tricky.size() < 40000; ++i) {
		for (size_t run = 0; run < i % 11; ++run)
			tricky.push_back(static_cast<UniChar>(u'a' + run));
		const auto& piece = pieces[i % pieces.size()];
		tricky.insert(tricky.end(), piece.begin(), piece.end());
	}
	VJSONValue trickyText(VString(tricky.data(), static_cast<VIndex>(tricky.size())));
	VJSONValue trickyList(JSON_array);
	for (size_t length : {0u, 1u, 3u, 4u, 5u, 8u, 9u, 31u, 4000u})
		trickyList.GetArray()->Push(VJSONValue(VString(tricky.data() + 7, static_cast<VIndex>(length))));

	// A reading shares one buffer per name between its objects.
	std::string records = "[";
	for (int i = 0; i < 3; ++i)
		records += std::string(i > 0 ? "," : "") + R"({"a":1,"caf\u00E9":2,"q\"&'":3,"\uD800":4,"x\uD83D\uDE00":5,)" +
				   R"("a name long enough to be kept as it was written":6})";
	VJSONValue namesMetAgain = Parse((records + "]").c_str());
	const struct {
		const char* fName;
		VJSONValue fValue;
	} values[] = {
		{"document", document},		{"halves of pairs", halves}, {"a cycle", cycle},
		{"a long list", longList},	{"a high half at the end", text({u'a', 0xD800})},
		{"a long tricky text", trickyText}, {"tricky texts of many lengths", trickyList},
		{"a number", VJSONValue(-0.0)},		{"names met again", namesMetAgain},
	};
	using W = VJSONWriter;
	const uint32 options[] = {0,
							  kQuotes,
							  kQuotes | W::kOption_Pretty,
							  kQuotes | W::kOption_EscapeAmpAndApos,
							  kQuotes | W::kOption_Raw,
							  W::kOption_Raw,
							  kQuotes | W::kOption_Truncate,
							  kQuotes | W::kOption_Pretty | W::kOption_Truncate,
							  kQuotes | W::kOption_CircularAsText};
	for (const auto& value : values) {
		SCOPED_TRACE(value.fName);
		for (uint32 option : options) {
			SCOPED_TRACE(option);
			RaisedErrors raised;
			VString units;
			VJSONWriter unitsWriter(option);
			const VError unitsError = unitsWriter.StringifyValue(value.fValue, units);
			std::string bytes = "kept";
			VJSONWriter bytesWriter(option);
			const VError bytesError = bytesWriter.StringifyValueToUTF8(value.fValue, bytes);
			EXPECT_EQ(bytesError, unitsError);
			if (unitsError == VE_OK)
				EXPECT_EQ(bytes, "kept" + UTF8Of(units));
			else
				EXPECT_EQ(bytes, "kept");
		}
	}
	cycle.GetObject()->GetProperty(U("a")).GetObject()->RemoveProperty(U("up"));

	// The longest text is counted in units, as in UTF-16.
	VJSONValue wide = text({0xE9, 0xE9, 0xE9});
	for (VIndex limit : {4, 5}) {
		RaisedErrors raised;
		std::string bytes = "kept";
		VJSONWriter writer(kQuotes);
		writer._SetMaxLength(limit);
		const VError error = writer.StringifyValueToUTF8(wide, bytes);
		EXPECT_EQ(error, limit == 5 ? VE_OK : VE_STRING_ALLOC_FAILED);
		EXPECT_EQ(bytes, limit == 5 ? "kept\"\xC3\xA9\xC3\xA9\xC3\xA9\"" : "kept");
	}
}

// Plain text is read sixteen or eight units at a time: each kind of unit
// that needs care, alone or after a half of a pair, at every place in runs
// of every length around the steps, in strings and in names.
TEST(JSONWriter, UnitsThatNeedCareAreFoundAtEveryPlaceOfARun)
{
	const std::vector<std::vector<UniChar>> kinds = {
		{u'"'},	  {u'\\'}, {u'\n'},	{1},	  {0x1F},	{0x7F},			{u'&'},	 {u'\''},
		{0xE9},	  {0x2028}, {0xFFFF}, {0xD83D, 0xDE00}, {0xD800}, {0xDC00}, {0xD800, 0xD800}, {0xDBFF, u'x'}};
	for (const auto& kind : kinds) {
		SCOPED_TRACE(::testing::PrintToString(kind));
		VJSONValue strings(JSON_array);
		VRefPtr<VJSONObject> names = NewObject();
		for (size_t length = 0; length <= 40; ++length) {
			for (size_t place = 0; place <= length; ++place) {
				std::vector<UniChar> units;
				for (size_t i = 0; i < length; ++i)
					units.push_back(static_cast<UniChar>(u'a' + i % 26));
				units.insert(units.begin() + static_cast<std::ptrdiff_t>(place), kind.begin(), kind.end());
				// A half of a pair just before the run, too.
				if (place == 0 && length > 16)
					units.insert(units.begin(), 0xD800);
				const VString text(units.data(), static_cast<VIndex>(units.size()));
				strings.GetArray()->Push(VJSONValue(text));
				names->SetProperty(text, VJSONValue(1.0));
			}
		}
		for (uint32 option : {0u, kQuotes, kQuotes | VJSONWriter::kOption_EscapeAmpAndApos}) {
			SCOPED_TRACE(option);
			for (const VJSONValue& value : {strings, VJSONValue(names.Get())}) {
				VString units;
				VJSONWriter unitsWriter(option);
				ASSERT_EQ(unitsWriter.StringifyValue(value, units), VE_OK);
				std::string bytes;
				VJSONWriter bytesWriter(option);
				ASSERT_EQ(bytesWriter.StringifyValueToUTF8(value, bytes), VE_OK);
				EXPECT_EQ(bytes, UTF8Of(units));
			}
		}
	}
}

// The text of a value with quotes, made as UTF-16 text or as UTF-8 bytes.
std::string WrittenWithQuotes(const VJSONValue& inValue, bool inUTF8)
{
	if (!inUTF8)
		return Write(inValue, kQuotes);
	std::string text;
	VJSONWriter writer(kQuotes);
	EXPECT_EQ(writer.StringifyValueToUTF8(inValue, text), VE_OK);
	return text;
}

// An array of the values written with quotes, then emptied, so that the
// objects it held go with their holders.
std::string WrittenListWithQuotes(std::initializer_list<VJSONValue> inValues, bool inUTF8)
{
	VJSONValue list(JSON_array);
	for (const VJSONValue& value : inValues)
		list.GetArray()->Push(value);
	const std::string text = WrittenWithQuotes(list, inUTF8);
	list.GetArray()->Clear();
	return text;
}

// The two objects whose names code changes while they are written:
// "first name" in the old one, put by a name of its own (its buffer is the
// entry's alone), and "a" in the fresh one.
struct RenamedObjects {
	RenamedObjects()
	{
		fOld->SetProperty(VString("first name"), VJSONValue(1.0));
		fFresh->SetProperty(U("a"), VJSONValue(1.0));
	}
	VRefPtr<VJSONObject> fOld = NewObject();
	VRefPtr<VJSONObject> fFresh = NewObject();
};

// The text of a name met again is the text it had the last time only while
// no code runs: code may free a name's buffer and give its address to
// another name.
class NameReplacer : public IJSONObject {
public:
	NameReplacer(VJSONObject* inOld, VJSONObject* inNew) : fOld(inOld), fNew(inNew) {}
	EJSONStatus IJSON_Stringify(const VJSONObject*, VJSONWriter&, VString& outText, VError*) override
	{
		// The old name's buffer goes, and the very next one made, of the
		// same size, is the new name's.
		fOld->RemoveProperty(fOldName);
		fNew->SetProperty(VString("scnd name!"), VJSONValue(2.0));
		outText = U("0");
		return eJSONStatus_Handled;
	}

private:
	VJSONObject* fOld;
	VJSONObject* fNew;
	const VString fOldName = VString("first name");
};

TEST(JSONWriter, NamesAreWrittenAsTheyAreAfterCodeRan)
{
	for (bool utf8 : {false, true}) {
		SCOPED_TRACE(utf8 ? "UTF-8" : "UTF-16");
		RenamedObjects objects;
		VRefPtr<NameReplacer> replacer =
			VRefPtr<NameReplacer>::Adopt(new NameReplacer(objects.fOld.Get(), objects.fFresh.Get()));
		VRefPtr<VJSONObject> code = VRefPtr<VJSONObject>::Adopt(new VJSONObject(nullptr, replacer.Get()));
		EXPECT_EQ(WrittenListWithQuotes({VJSONValue(objects.fOld.Get()), VJSONValue(code.Get()),
										 VJSONValue(objects.fFresh.Get())},
										utf8),
				  R"([{"first name":1},0,{"a":1,"scnd name!":2}])");
	}
}

// A value a getter made for the writer goes once written, and its going
// may run code too, after the last member was asked for: here an object of
// a derived class holding the object whose name it replaces.
class NameReplacerWhenGone : public VJSONObject {
public:
	NameReplacerWhenGone(VJSONObject* inOld, VJSONObject* inNew) : fOld(inOld), fNew(inNew)
	{
		SetProperty(U("old"), VJSONValue(inOld));
	}
	~NameReplacerWhenGone() override
	{
		fOld->RemoveProperty(fOldName);
		fNew->SetProperty(VString("scnd name!"), VJSONValue(2.0));
	}

private:
	VJSONObject* fOld;
	VJSONObject* fNew;
	const VString fOldName = VString("first name");
};

class FreshValueGetter : public IJSONObject {
public:
	FreshValueGetter(VJSONObject* inOld, VJSONObject* inNew) : fOld(inOld), fNew(inNew) {}
	EJSONStatus IJSON_GetPropertyNames(std::vector<VString>& outNames) override
	{
		outNames.push_back(U("made"));
		return eJSONStatus_Handled;
	}
	EJSONStatus IJSON_GetProperty(const VJSONObject*, const VString&, VJSONValue& outValue,
								  VDBLanguageContext*) override
	{
		outValue = VJSONValue(VRefPtr<VJSONObject>::Adopt(new NameReplacerWhenGone(fOld, fNew)).Get());
		return eJSONStatus_Handled;
	}

private:
	VJSONObject* fOld;
	VJSONObject* fNew;
};

TEST(JSONWriter, NamesAreWrittenAsTheyAreAfterAGetterValueWent)
{
	for (bool utf8 : {false, true}) {
		SCOPED_TRACE(utf8 ? "UTF-8" : "UTF-16");
		RenamedObjects objects;
		VRefPtr<FreshValueGetter> getter =
			VRefPtr<FreshValueGetter>::Adopt(new FreshValueGetter(objects.fOld.Get(), objects.fFresh.Get()));
		VRefPtr<VJSONObject> code = VRefPtr<VJSONObject>::Adopt(new VJSONObject(nullptr, getter.Get()));
		EXPECT_EQ(WrittenListWithQuotes({VJSONValue(code.Get()), VJSONValue(objects.fFresh.Get())}, utf8),
				  R"([{"made":{"old":{"first name":1}}},{"a":1,"scnd name!":2}])");
		EXPECT_FALSE(objects.fOld->HasOwnProperty(U("first name")));
	}
}

// Writing a member can run code (an implementation's text, a getter) that
// changes the object being written; the walk goes on over the members as
// they stood when it began.
class SiblingRemover : public IJSONObject {
public:
	explicit SiblingRemover(VJSONObject* inParent) : fParent(inParent) {}
	EJSONStatus IJSON_Stringify(const VJSONObject*, VJSONWriter&, VString&, VError*) override
	{
		fParent->RemoveProperty(U("b"));
		fParent->RemoveProperty(U("c"));
		return eJSONStatus_NotHandled;
	}

private:
	VJSONObject* fParent;
};

// An implementation that answers nothing: its object takes the iterator's
// path instead of the plain objects' one.
class Silent : public IJSONObject {};

TEST(JSONWriter, MembersRemovedWhileTheObjectIsWrittenAreWrittenAsTheyStood)
{
	VRefPtr<Silent> silent = VRefPtr<Silent>::Adopt(new Silent);
	for (IJSONObject* parentImpl : {static_cast<IJSONObject*>(nullptr), static_cast<IJSONObject*>(silent.Get())}) {
		SCOPED_TRACE(parentImpl == nullptr ? "plain parent" : "parent with an implementation");
		VRefPtr<VJSONObject> parent = VRefPtr<VJSONObject>::Adopt(new VJSONObject(nullptr, parentImpl));
		VRefPtr<SiblingRemover> remover = VRefPtr<SiblingRemover>::Adopt(new SiblingRemover(parent.Get()));
		VRefPtr<VJSONObject> child = VRefPtr<VJSONObject>::Adopt(new VJSONObject(nullptr, remover.Get()));
		parent->SetProperty(U("a"), VJSONValue(child.Get()));
		parent->SetProperty(U("b"), Parse(R"({"long enough to be freed": [1, 2, 3]})"));
		parent->SetProperty(U("c"), VJSONValue(U("text")));
		EXPECT_EQ(Write(VJSONValue(parent.Get()), kQuotes),
				  R"({"a":{},"b":{"long enough to be freed":[1,2,3]},"c":"text"})");
		EXPECT_FALSE(parent->HasOwnProperty(U("b")));
		parent->SetProperty(U("b"), VJSONValue(1.0));
		parent->SetProperty(U("c"), VJSONValue(2.0));
		VString description;
		parent->GetDescription(description, false);
		EXPECT_EQ(to_string(description), R"({"a":{},"b":1,"c":2})");
		parent->RemoveProperty(U("a"));
	}
}

// Code run two levels down changes every container above it: members of
// the root removed and added (its block regrown), the array holding the
// object being written emptied, which frees that object but for the
// writer's hold. The root is written as its members stood, the array as it
// is now.
class Meddler : public IJSONObject {
public:
	Meddler(VJSONObject* inRoot, VJSONArray* inArray, bool inInGetter)
	: fRoot(inRoot), fArray(inArray), fInGetter(inInGetter)
	{
	}
	EJSONStatus IJSON_Stringify(const VJSONObject*, VJSONWriter&, VString&, VError*) override
	{
		if (!fInGetter)
			_Meddle();
		return eJSONStatus_NotHandled;
	}
	EJSONStatus IJSON_GetPropertyNames(std::vector<VString>& outNames) override
	{
		outNames.push_back(U("made"));
		return eJSONStatus_Handled;
	}
	EJSONStatus IJSON_GetProperty(const VJSONObject*, const VString&, VJSONValue& outValue,
								  VDBLanguageContext*) override
	{
		if (fInGetter)
			_Meddle();
		outValue = VJSONValue(1.0);
		return eJSONStatus_Handled;
	}

private:
	void _Meddle()
	{
		fRoot->RemoveProperty(U("b"));
		fRoot->RemoveProperty(U("c"));
		for (int i = 0; i < 100; ++i)
			fRoot->SetProperty(VString(std::to_string(i).c_str()), VJSONValue(static_cast<double>(i)));
		fArray->Clear();
	}

	VJSONObject* fRoot;
	VJSONArray* fArray;
	bool fInGetter;
};

TEST(JSONWriter, CodeRunDeepDownChangesTheContainersAboveWithoutHarm)
{
	JSONLeakMonitor monitor;
	for (bool inGetter : {false, true}) {
		SCOPED_TRACE(inGetter ? "in a getter" : "in the text hook");
		for (bool utf8 : {false, true}) {
			SCOPED_TRACE(utf8 ? "UTF-8" : "UTF-16");
			VRefPtr<VJSONObject> root = NewObject();
			VRefPtr<VJSONArray> array = NewArray();
			VRefPtr<Meddler> meddler = VRefPtr<Meddler>::Adopt(new Meddler(root.Get(), array.Get(), inGetter));
			{
				VRefPtr<VJSONObject> holder = NewObject();
				holder->SetProperty(U("x"), VJSONValue(VRefPtr<VJSONObject>::Adopt(new VJSONObject(nullptr, meddler.Get())).Get()));
				holder->SetProperty(U("y"), Parse(R"({"long enough to be freed": [1, 2, 3]})"));
				array->Push(VJSONValue(holder.Get()));
				array->Push(VJSONValue(U("after")));
			}
			root->SetProperty(U("a"), VJSONValue(array.Get()));
			root->SetProperty(U("b"), Parse(R"({"long enough to be freed": [1, 2, 3]})"));
			root->SetProperty(U("c"), VJSONValue(U("text")));
			std::string text;
			if (utf8) {
				VJSONWriter writer(kQuotes);
				EXPECT_EQ(writer.StringifyValueToUTF8(VJSONValue(root.Get()), text), VE_OK);
			} else {
				text = Write(VJSONValue(root.Get()), kQuotes);
			}
			EXPECT_EQ(text, R"({"a":[{"x":{"made":1},"y":{"long enough to be freed":[1,2,3]}}],)"
							R"("b":{"long enough to be freed":[1,2,3]},"c":"text"})");
			EXPECT_EQ(array->GetCount(), 0u);
			EXPECT_FALSE(root->HasOwnProperty(U("b")));
			EXPECT_TRUE(root->HasOwnProperty(U("99")));
			root->RemoveProperty(U("a"));
		}
	}
	EXPECT_EQ(monitor.Objects(), 0);
	EXPECT_EQ(monitor.Arrays(), 0);
}

TEST(JSONWriter, ContainersMadeOnRequestAreNeverTakenForOnesWrittenBefore)
{
	VRefPtr<FreshMembers> impl = VRefPtr<FreshMembers>::Adopt(new FreshMembers);
	VRefPtr<VJSONObject> object = VRefPtr<VJSONObject>::Adopt(new VJSONObject(nullptr, impl.Get()));
	VError error = VE_OK;
	EXPECT_EQ(Write(VJSONValue(object.Get()), kQuotes | VJSONWriter::kOption_RefuseObjectsWrittenTwice, &error),
			  R"({"x":{"n":1},"y":{"n":2},"z":{"n":3}})");
	EXPECT_EQ(error, VE_OK);
}

// Every finite double is written as text that reads back to the same bits,
// in JSON as in the XML form of reals.
TEST(JSONWriter, NumbersReadBackBitForBit)
{
	std::mt19937_64 random(42);
	int checked = 0;
	for (int i = 0; i < 20000; ++i) {
		const uint64 bits = random();
		double number = 0;
		std::memcpy(&number, &bits, sizeof(number));
		if (!std::isfinite(number))
			continue;
		++checked;
		VString text;
		ASSERT_EQ(VJSONValue(number).Stringify(text, 0), VE_OK);
		VJSONValue back;
		ASSERT_EQ(VJSONImporter::ParseString(text, back, 0), VE_OK) << to_string(text);
		const double read = back.GetNumber();
		ASSERT_EQ(std::memcmp(&read, &number, sizeof(read)), 0) << to_string(text);

		VString xml;
		VReal::RealToXMLString(number, xml);
		VReal xmlBack;
		ASSERT_TRUE(xmlBack.FromXMLString(xml)) << to_string(xml);
		const double xmlRead = xmlBack.GetReal();
		ASSERT_EQ(std::memcmp(&xmlRead, &number, sizeof(xmlRead)), 0) << to_string(xml);
	}
	EXPECT_GT(checked, 19000);
	struct Case {
		double fValue;
		const char* fText;
	} cases[] = {
		{9007199254740992.0, "9007199254740992"},
		{-0.0, "-0"},
		{0.1 + 0.2, "0.30000000000000004"},
		{5e-324, "5E-324"},
		{-1.7976931348623157e308, "-1.7976931348623157E+308"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Write(VJSONValue(c.fValue), 0), c.fText);
}

} // namespace
} // namespace qirn
