// JSON text in files: values saved and loaded, a file's content as JSON,
// and what a failure leaves in the file and the value.
#include "files/VFile.h"
#include "files/tests/PosixFiles.h"
#include "json/VJSONErrors.h"
#include "json/VJSONImporter.h"
#include "json/VJSONWriter.h"
#include "json/tests/JSONTestSupport.h"
#include "runtime/VErrorBase.h"
#include "testing/RaisedErrors.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

namespace qirn {
namespace {

using testing::NewArray;
using testing::NewObject;
using testing::RaisedErrors;
using testing::ReadFile;
using testing::U;
using testing::WriteFile;

// Each test works in its own temporary folder. File makes a POSIX-path VFile for a name in that
// folder, and Text writes a value as quoted JSON so it can be compared as a string.
class JSONFiles : public ::testing::Test {
protected:
	VRefPtr<VFile> File(const char* inName)
	{
		return VRefPtr<VFile>::Adopt(new VFile(VString((fFolder / inName).c_str()), FPS_POSIX));
	}
	static std::string Text(const VJSONValue& inValue)
	{
		VString text;
		inValue.Stringify(text, VJSONWriter::kOption_Quotes);
		return to_string(text);
	}

	testing::TempFolder fFolder;
};

TEST_F(JSONFiles, SavedValuesLoadBackEqual)
{
	VRefPtr<VJSONObject> object = NewObject();
	object->SetProperty(U("name"), VJSONValue(U("Zo\xC3\xAB \xE2\x82\xAC")));
	object->SetProperty(U("n"), VJSONValue(1.5));
	VRefPtr<VJSONArray> list = NewArray();
	list->Push(VJSONValue(JSON_true));
	list->Push(VJSONValue(JSON_null));
	object->SetProperty(U("list"), VJSONValue(list.Get()));
	VRefPtr<VFile> file = File("value.json");
	// Compact and pretty output must both load back to the same compact text, so pretty printing
	// may add only white space that the reader drops.
	for (uint32 options : {VJSONWriter::kOption_Quotes, VJSONWriter::kOption_Quotes | VJSONWriter::kOption_Pretty}) {
		SCOPED_TRACE(options);
		ASSERT_EQ(VJSONValue(object.Get()).SaveToFile(file.Get(), options), VE_OK);
		VJSONValue loaded;
		ASSERT_EQ(loaded.LoadFromFile(file.Get()), VE_OK);
		// Properties come back in the order they were set: name, n, list.
		EXPECT_EQ(Text(loaded), R"({"name":"Zoë €","n":1.5,"list":[true,null]})");
	}
	// Written as UTF-8 without a byte-order mark.
	ASSERT_EQ(VJSONValue(U("\xC3\xA9")).SaveToFile(file.Get(), VJSONWriter::kOption_Quotes), VE_OK);
	// The exact bytes are the quote, the two bytes of é and the quote, with no EF BB BF before
	// them.
	EXPECT_EQ(ReadFile(fFolder / "value.json"), "\"\xC3\xA9\"");
}

TEST_F(JSONFiles, NullFilesAndMissingFiles)
{
	VJSONValue value(U("kept"));
	// A null file is answered with VE_OK rather than an error, yet loading from it still leaves
	// the value undefined.
	EXPECT_EQ(value.LoadFromFile(nullptr), VE_OK);
	EXPECT_TRUE(value.IsUndefined());
	EXPECT_EQ(VJSONValue(1.0).SaveToFile(nullptr), VE_OK);
	EXPECT_EQ(VJSONWriter::StringifyValueToFile(nullptr, VJSONValue(1.0), 0), VE_OK);

	RaisedErrors raised;
	VJSONValue missing(U("kept"));
	// A missing file both returns an error and raises one.
	EXPECT_NE(missing.LoadFromFile(File("none.json").Get()), VE_OK);
	EXPECT_NE(raised.Last(), VE_OK);
	// The read failed: nothing was parsed.
	EXPECT_EQ(Text(missing), "\"kept\"");
	VJSONValue strict(U("kept"));
	// Unlike LoadFromFile, ParseFile with kOption_UndefinedOnFailure resets the value when the
	// read fails.
	EXPECT_NE(VJSONImporter::ParseFile(File("none.json").Get(), strict, VJSONImporter::kOption_UndefinedOnFailure),
			  VE_OK);
	EXPECT_TRUE(strict.IsUndefined());
}

TEST_F(JSONFiles, ParseErrorsNameTheFile)
{
	// With CRLF line ends, the third line is `  "b" 2`. Counting from 1 there gives two spaces at
	// 1 and 2, "b" at 3 to 5, a space at 6, and the unexpected 2 at 7, which is why the expected
	// line is 3 and the position 7.
	ASSERT_TRUE(WriteFile(fFolder / "bad.json", "{\r\n\"a\": 1,\r\n  \"b\" 2\r\n}"));
	RaisedErrors raised;
	VJSONValue value;
	EXPECT_EQ(VJSONImporter::ParseFile(File("bad.json").Get(), value, VJSONImporter::kOption_Strict),
			  VE_JSON_MALFORMED);
	VErrorBase* last = raised.LastError();
	ASSERT_NE(last, nullptr);
	auto param = [&](const char* inName) {
		VJSONValue parameter = last->GetParameters()->GetProperty(U(inName));
		VString text;
		if (parameter.IsNumber())
			return std::to_string(static_cast<long long>(parameter.GetNumber()));
		parameter.GetString(text);
		return to_string(text);
	};
	// The source parameter carries the file's path followed by ", ".
	EXPECT_EQ(param("source"), fFolder / "bad.json" + ", ");
	EXPECT_EQ(param("line"), "3");
	EXPECT_EQ(param("position"), "7");
}

// UTF-8 is read as it stands, after its mark if any; a file marked as
// UTF-16, or UTF-16 by its pattern of NULs, is decoded as before.
TEST_F(JSONFiles, FilesAreReadInTheFormTheyAreIn)
{
	struct Case {
		const char* fName;
		std::string fBytes;
	};
	// All four cases hold the same text, so each must write back the same UTF-8 at the check
	// below. The two UTF-16 forms are little-endian, one with its FF FE mark and one without.
	const Case cases[] = {
		{"plain UTF-8", "{\"\xC3\xA9\":[\"\xF0\x9F\x98\x80\"]}"},
		{"UTF-8 after its mark", "\xEF\xBB\xBF{\"\xC3\xA9\":[\"\xF0\x9F\x98\x80\"]}"},
		{"UTF-16 after its mark",
		 std::string("\xFF\xFE{\0\"\0\xE9\0\"\0:\0[\0\"\0\x3D\xD8\x00\xDE\"\0]\0}\0", 26)},
		{"UTF-16 by its NULs", std::string("{\0\"\0\xE9\0\"\0:\0[\0\"\0\x3D\xD8\x00\xDE\"\0]\0}\0", 24)},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fName);
		ASSERT_TRUE(WriteFile(fFolder / "form.json", c.fBytes));
		VJSONValue value;
		ASSERT_EQ(VJSONImporter::ParseFile(File("form.json").Get(), value, VJSONImporter::kOption_Strict), VE_OK);
		EXPECT_EQ(Text(value), "{\"\xC3\xA9\":[\"\xF0\x9F\x98\x80\"]}");
	}
}

TEST_F(JSONFiles, AValueThatCannotBeWrittenLeavesTheFileAsItWas)
{
	ASSERT_TRUE(WriteFile(fFolder / "keep.json", "[1]"));
	VRefPtr<VJSONArray> self = NewArray();
	// An array holding itself cannot be written out as JSON text.
	self->Push(VJSONValue(self.Get()));
	{
		RaisedErrors raised;
		// Both ways of writing refuse the cycle with VE_JSON_CIRCULAR, and the content check below
		// shows the old file was not truncated or overwritten.
		EXPECT_EQ(VJSONValue(self.Get()).SaveToFile(File("keep.json").Get(), VJSONWriter::kOption_Quotes),
				  VE_JSON_CIRCULAR);
		EXPECT_EQ(File("keep.json")->SetContentAsJSON(VJSONValue(self.Get()), VTC_UTF_8, eCRM_NONE, false),
				  VE_JSON_CIRCULAR);
	}
	// Clear empties the array, dropping the reference it holds to itself.
	self->Clear();
	EXPECT_EQ(ReadFile(fFolder / "keep.json"), "[1]");
}

TEST_F(JSONFiles, LoadingWithDatesReadsDateTexts)
{
	ASSERT_TRUE(WriteFile(fFolder / "date.json", R"(["!!2024-03-05!!"])"));
	VJSONValue plain;
	ASSERT_EQ(plain.LoadFromFile(File("date.json").Get()), VE_OK);
	EXPECT_TRUE(plain.GetArray()->GetAt(0).IsString());
	VJSONValue dated;
	// The second argument turns on reading "!!date!!" texts as dates; the plain load above keeps
	// the same text as a string.
	ASSERT_EQ(dated.LoadFromFile(File("date.json").Get(), true), VE_OK);
	EXPECT_TRUE(dated.GetArray()->GetAt(0).IsDate());
}

TEST_F(JSONFiles, FileContentAsJSON)
{
	VRefPtr<VJSONObject> object = NewObject();
	object->SetProperty(U("a"), VJSONValue(1.0));
	VRefPtr<VFile> file = File("content.json");
	// Quoted, indented text after the set's byte-order mark.
	ASSERT_EQ(file->SetContentAsJSON(VJSONValue(object.Get()), VTC_UTF_8, eCRM_LF, true), VE_OK);
	const std::string bytes = ReadFile(fFolder / "content.json");
	// The first three bytes are the UTF-8 byte-order mark.
	EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
	EXPECT_NE(bytes.find("\"a\""), std::string::npos);
	EXPECT_NE(bytes.find('\n'), std::string::npos);
	VJSONValue back;
	ASSERT_EQ(file->GetContentAsJSON(back, VTC_UTF_8), VE_OK);
	EXPECT_EQ(Text(back), R"({"a":1})");

	// A byte-order mark decides the set over the one asked for.
	ASSERT_EQ(file->SetContentAsJSON(VJSONValue(U("\xC3\xA9t\xC3\xA9")), VTC_UTF_16_SMALLENDIAN, eCRM_NONE, true), VE_OK);
	VJSONValue utf16;
	ASSERT_EQ(file->GetContentAsJSON(utf16, VTC_UTF_8), VE_OK);
	EXPECT_EQ(Text(utf16), "\"\xC3\xA9t\xC3\xA9\"");

	// The content is read tolerantly, as the other settings files are.
	ASSERT_TRUE(WriteFile(fFolder / "content.json", "{mode: alwaysSleep, maxSpins: 10}"));
	VJSONValue tolerant;
	ASSERT_EQ(file->GetContentAsJSON(tolerant, VTC_UTF_8), VE_OK);
	// The tolerant read takes unquoted names and bare words as strings, and 10 as a number.
	EXPECT_EQ(Text(tolerant), R"({"mode":"alwaysSleep","maxSpins":10})");

	RaisedErrors raised;
	VJSONValue none;
	// A missing file makes GetContentAsJSON return an error, which raised collects.
	EXPECT_NE(File("none.json")->GetContentAsJSON(none, VTC_UTF_8), VE_OK);
}

} // namespace
} // namespace qirn
