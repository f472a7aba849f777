// The binary form of JSON trees, from untrusted bytes. What reads is written
// by the kernel's binary writer; those bytes read back to an equal tree that
// writes to the same bytes, the whole of them consumed. The same bytes in
// Base64 under "__PRIVATE_BINARY_OBJECT" in JSON text read as the same tree,
// and a tree written as text with the binary fallback reads back equal. A
// refusal is an error code with the error raised, never past the bytes
// given. No container outlives the input, cycles and shared ones included.
// The Base64 text spoiled reads exactly when its decoding reads. On the
// small stack of a caller's thread, the bytes read as they did, or are
// refused, and what reads is written and released there. Last, a part of
// the tree is used on a second thread while the first releases the rest
// (see ../json_text/JSONSharedUse.h).
//
// With QIRN_JSON_BINARY_SEEDS set to a folder, the start writes the seed
// corpus there with the binary writer and ends the program.
#include "FuzzSupport.h"
#include "FuzzThreads.h"
#include "../json_text/JSONSharedUse.h"
#include "../json_text/JSONLeakCount.h"
#include "../json_text/JSONTreeSize.h"

#include "core/VMemoryBuffer.h"
#include "core/VString.h"
#include "core/VTime.h"
#include "json/VJSONArray.h"
#include "json/VJSONBinaryImporter.h"
#include "json/VJSONBinaryWriter.h"
#include "json/VJSONBlob.h"
#include "json/VJSONClassStore.h"
#include "json/VJSONImporter.h"
#include "json/VJSONObject.h"
#include "json/VJSONValue.h"
#include "json/VJSONWriter.h"
#include "process/VProcess.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace QIRN_FUZZ_LOCAL {

using namespace qirn;

using Bytes = std::vector<uint8_t>;

// A class of the process's store, so that signature blocks naming it find it.
VRefPtr<VJSONObject> PointClass()
{
	static VRefPtr<VJSONObject> sClass = [] {
		VJSONClassStore* store = VProcess::sInstance.load()->GetClassStore();
		VRefPtr<VJSONObject> found = store->GetClassObject(VString("Point"));
		if (found == nullptr)
			found = store->AddClass(VString("Point"), {}, nullptr, nullptr, nullptr, 0);
		return found;
	}();
	return sClass;
}

bool Write(const VJSONValue& inValue, Bytes& outBytes)
{
	fuzz::StFuzzInput scope;
	VJSONBinaryWriter writer;
	VMemoryBuffer<> buffer;
	const VError error = writer.StreamValue(inValue, buffer);
	if (error != VE_OK) {
		QIRN_FUZZ_CHECK(scope.LastError() != VE_OK);
		return false;
	}
	const auto* data = static_cast<const uint8_t*>(buffer.GetDataPtr());
	outBytes.assign(data, data + buffer.GetDataSize());
	return true;
}

// Reads from an exact-size copy, so that a read past the end is caught.
VError Read(const uint8_t* inData, size_t inSize, VJSONValue& outValue, size_t* outUsed)
{
	fuzz::StFuzzInput scope;
	VJSONBinaryImporter importer(inData, inSize);
	const VError error = importer.GetValue(outValue);
	QIRN_FUZZ_CHECK(importer.GetPosition() <= inSize);
	if (error != VE_OK)
		QIRN_FUZZ_CHECK(scope.LastError() != VE_OK);
	*outUsed = importer.GetPosition();
	return error;
}

// A tree equals one whose bytes are known when it writes the same bytes,
// sharing and cycles included; unlike a deep comparison, this takes a NaN
// as equal to itself. Each tree is written once per input.
bool WritesAs(const VJSONValue& inValue, const Bytes& inBytes)
{
	Bytes bytes;
	return Write(inValue, bytes) && bytes == inBytes;
}

// The input in Base64 inside JSON text reads as the input read directly,
// to a tree that writes the bytes the direct one wrote.
void CheckInsideText(const uint8_t* inData, size_t inSize, VError inDirectError, const Bytes& inDirectBytes)
{
	fuzz::StFuzzInput scope;
	VString base64;
	QIRN_FUZZ_CHECK(base64.EncodeBase64(inData, inSize));
	VString text("{\"__PRIVATE_BINARY_OBJECT\": \"");
	text += base64;
	text += VString("\"}");
	VJSONValue value;
	const VError error =
		VJSONImporter::ParseString(text, value, VJSONImporter::kOption_Strict | VJSONImporter::kOption_UndefinedOnFailure);
	QIRN_FUZZ_CHECK((error == VE_OK) == (inDirectError == VE_OK));
	if (error == VE_OK)
		QIRN_FUZZ_CHECK(WritesAs(value, inDirectBytes));
	else
		QIRN_FUZZ_CHECK(value.IsUndefined());
}

// A Base64 text spoiled in a few ways (cut short, padded in the middle, a
// character outside the alphabet, lines broken) inside the same property.
// The text reads exactly when its decoding succeeds and the decoded bytes
// read directly, to the tree they give; a refusal raises its error and
// leaves an undefined value.
void CheckMalformedInsideText(const uint8_t* inData, size_t inSize)
{
	VString base64;
	QIRN_FUZZ_CHECK(base64.EncodeBase64(inData, inSize));
	const VIndex length = base64.GetLength();
	const VIndex at = inSize == 0 ? 0 : inData[0] % (length + 1);
	VString spoiled[4] = {base64, base64, base64, base64};
	if (length > 0)
		spoiled[0].Truncate(length - 1);
	spoiled[1].Insert(u'=', length / 2 + 1);
	spoiled[2].Insert(inSize > 1 && (inData[1] & 1) != 0 ? u'\u00E9' : u'*', at + 1);
	spoiled[3].Insert(VString("\r\n"), at + 1);
	for (const VString& body : spoiled) {
		// The errors of a failed decoding hold objects: dropped before the
		// input's count of containers.
		fuzz::StFuzzInput decoding;
		// The direct reading of what the body decodes to; the reader takes
		// an empty decoding as an empty range, which fails for its tag.
		VError directError = VE_JSON_BINARY_CUT_SHORT;
		Bytes directBytes;
		VMemoryBuffer<> decoded;
		if (body.DecodeBase64(decoded, false)) {
			static const uint8_t sNothing = 0;
			const auto* data = decoded.GetDataPtr() != nullptr ? static_cast<const uint8_t*>(decoded.GetDataPtr())
															   : &sNothing;
			VJSONValue direct;
			size_t used = 0;
			directError = Read(data, decoded.GetDataSize(), direct, &used);
			if (directError == VE_OK)
				QIRN_FUZZ_CHECK(Write(direct, directBytes));
		}
		VString quoted;
		QIRN_FUZZ_CHECK(VJSONValue(body).Stringify(quoted, VJSONWriter::kOption_Quotes) == VE_OK);
		VString text("{\"__PRIVATE_BINARY_OBJECT\": ");
		text += quoted;
		text += VString("}");
		fuzz::StFuzzInput scope;
		VJSONValue value;
		const VError error = VJSONImporter::ParseString(
			text, value, VJSONImporter::kOption_Strict | VJSONImporter::kOption_UndefinedOnFailure);
		QIRN_FUZZ_CHECK((error == VE_OK) == (directError == VE_OK));
		if (error == VE_OK) {
			QIRN_FUZZ_CHECK(WritesAs(value, directBytes));
		} else {
			QIRN_FUZZ_CHECK(scope.LastError() != VE_OK);
			QIRN_FUZZ_CHECK(value.IsUndefined());
		}
	}
}

// Text with the binary fallback keeps what plain text cannot (cycles,
// dates, undefined) and reads back to a tree that writes the same text.
void CheckTextFallback(const VJSONValue& inValue)
{
	// Shared containers are written out at each place in text: a tree
	// sharing them level after level would take gigabytes.
	if ((!inValue.IsObject() && !inValue.IsArray()) || !fuzz::VJSONTreeSize::AtMost(inValue))
		return;
	fuzz::StFuzzInput scope;
	VString text;
	const VError error = inValue.Stringify(text, VJSONWriter::kOption_Quotes | VJSONWriter::kOption_BinaryFallback);
	if (error != VE_OK) {
		QIRN_FUZZ_CHECK(scope.LastError() != VE_OK);
		return;
	}
	// Text turns a NaN into null and keeps 14 digits of a number, which may
	// then read as an integer and be written as one: from the second write
	// on, the text stays the same.
	VString texts[3] = {text};
	for (int i = 1; i < 3; ++i) {
		VJSONValue back;
		QIRN_FUZZ_CHECK(VJSONImporter::ParseString(texts[i - 1], back, VJSONImporter::kOption_Strict) == VE_OK);
		QIRN_FUZZ_CHECK(back.Stringify(texts[i], VJSONWriter::kOption_Quotes | VJSONWriter::kOption_BinaryFallback) ==
						VE_OK);
	}
	QIRN_FUZZ_CHECK(texts[2].EqualToStringRaw(texts[1]));
}

// Read, written and released on the small stack of a caller's thread: it
// may refuse what nests too deep for it, never crash; what it reads writes
// the bytes the large stack wrote.
void CheckOnSmallStack(const uint8_t* inData, size_t inSize, VError inError, const Bytes& inWritten)
{
	fuzz::OnSmallStack([&]() {
		VJSONBinaryImporter importer(inData, inSize);
		VJSONValue value;
		if (importer.GetValue(value) != VE_OK)
			return;
		QIRN_FUZZ_CHECK(inError == VE_OK);
		VJSONBinaryWriter writer;
		VMemoryBuffer<> buffer;
		if (writer.StreamValue(value, buffer) == VE_OK) {
			const auto* data = static_cast<const uint8_t*>(buffer.GetDataPtr());
			QIRN_FUZZ_CHECK(Bytes(data, data + buffer.GetDataSize()) == inWritten);
		}
		if (fuzz::VJSONTreeSize::AtMost(value)) {
			VString text;
			(void)value.Stringify(text, VJSONWriter::kOption_Quotes | VJSONWriter::kOption_BinaryFallback);
		}
	});
}

void Check(const uint8_t* inData, size_t inSize)
{
	VJSONValue value;
	size_t used = 0;
	const VError error = Read(inData, inSize, value, &used);
	// Whatever reads, writes.
	Bytes written;
	const bool isWritten = error == VE_OK && Write(value, written);
	QIRN_FUZZ_CHECK(isWritten == (error == VE_OK));
	CheckInsideText(inData, inSize, error, written);
	CheckMalformedInsideText(inData, inSize);
	CheckOnSmallStack(inData, inSize, error, written);
	if (error != VE_OK)
		return;
	// What the writer wrote reads back whole to a tree that writes the same
	// bytes again.
	VJSONValue again;
	QIRN_FUZZ_CHECK(Read(written.data(), written.size(), again, &used) == VE_OK);
	QIRN_FUZZ_CHECK(used == written.size());
	QIRN_FUZZ_CHECK(WritesAs(again, written));
	CheckTextFallback(value);
}

// ---------------------------------------------------------------------------
// The seed corpus

VJSONValue Text(const char* inText)
{
	VJSONValue value;
	if (VJSONImporter::ParseString(VString(inText), value, VJSONImporter::kOption_Strict) != VE_OK)
		fuzz::Fail(inText, __FILE__, __LINE__);
	return value;
}

void WriteSeed(const std::string& inFolder, const char* inName, const VJSONValue& inValue)
{
	Bytes bytes;
	if (!Write(inValue, bytes))
		fuzz::Fail(inName, __FILE__, __LINE__);
	const std::string path = inFolder + "/" + inName + ".bin";
	FILE* file = std::fopen(path.c_str(), "wb");
	if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0)
		fuzz::Fail(path.c_str(), __FILE__, __LINE__);
}

void WriteSeeds(const std::string& inFolder)
{
	WriteSeed(inFolder, "null", VJSONValue(JSON_null));
	WriteSeed(inFolder, "undefined", VJSONValue(JSON_undefined));
	WriteSeed(inFolder, "number", VJSONValue(-1234.5e-7));
	WriteSeed(inFolder, "string_non_ascii", VJSONValue(VString("h\xc3\xa9 \xf0\x9f\x98\x80")));
	VTime day;
	day.FromUTCTime(2024, 2, 29, 0, 0, 0, 0);
	WriteSeed(inFolder, "date", VJSONValue(day));
	WriteSeed(inFolder, "object_nested", Text(R"({"a": [1, true, false, null, "x"], "b": {"c": {}, "d": []}, "": 0})"));
	WriteSeed(inFolder, "names_needing_escapes", Text(R"({"a/b~c": {"~": 1, "/": [2]}})"));

	auto shared = VRefPtr<VJSONObject>::Adopt(new VJSONObject());
	shared->SetProperty(VString("k"), VJSONValue(1.0));
	auto twice = VRefPtr<VJSONArray>::Adopt(new VJSONArray());
	twice->Push(VJSONValue(shared.Get()));
	twice->Push(VJSONValue(shared.Get()));
	WriteSeed(inFolder, "shared_object", VJSONValue(twice.Get()));

	auto cycle = VRefPtr<VJSONObject>::Adopt(new VJSONObject());
	auto inner = VRefPtr<VJSONArray>::Adopt(new VJSONArray());
	cycle->SetProperty(VString("self"), VJSONValue(cycle.Get()));
	cycle->SetProperty(VString("list"), VJSONValue(inner.Get()));
	inner->Push(VJSONValue(cycle.Get()));
	inner->Push(VJSONValue(inner.Get()));
	inner->Push(VJSONValue(JSON_undefined));
	WriteSeed(inFolder, "cycles", VJSONValue(cycle.Get()));
	cycle->Clear();
	inner->Clear();

	auto point = VRefPtr<VJSONObject>::Adopt(new VJSONObject(PointClass().Get()));
	point->SetProperty(VString("x"), VJSONValue(2.0));
	WriteSeed(inFolder, "object_of_a_class", VJSONValue(point.Get()));

	const uint8_t blobBytes[] = {0, 1, 2, 0xFE, 0xFF};
	auto blob = VRefPtr<VJSONObject>::Adopt(VJSONBlob::Create(blobBytes, sizeof(blobBytes)));
	auto holder = VRefPtr<VJSONArray>::Adopt(new VJSONArray());
	holder->Push(VJSONValue(blob.Get()));
	holder->Push(VJSONValue(blob.Get()));
	WriteSeed(inFolder, "blob_twice", VJSONValue(holder.Get()));

	std::string deep;
	for (int i = 0; i < 200; ++i)
		deep += "[{\"a\":";
	deep += "1";
	for (int i = 0; i < 200; ++i)
		deep += "}]";
	WriteSeed(inFolder, "deep", Text(deep.c_str()));
}

int FuzzInitialize(int*, char***)
{
	fuzz::StartKernel();
	// Made once, before any input is counted: the class and the blob class
	// live as long as the process.
	PointClass();
	VJSONBlob::GetClass();
	if (const char* folder = std::getenv("QIRN_JSON_BINARY_SEEDS")) {
		{
			fuzz::StFuzzInput scope;
			fuzz::StJSONLeakCount leaks;
			WriteSeeds(folder);
			QIRN_FUZZ_CHECK(leaks.AllGone());
		}
		std::exit(0);
	}
	return 0;
}

int FuzzOneInput(const uint8_t* inData, size_t inSize)
{
	fuzz::StartKernel();
	fuzz::StFuzzInput input;
	{
		fuzz::StJSONLeakCount leaks;
		Check(inData, inSize);
		QIRN_FUZZ_CHECK(leaks.AllGone());
	}
	VJSONValue tree;
	VJSONBinaryImporter importer(inData, inSize);
	if (importer.GetValue(tree) == VE_OK)
		fuzz::ShareWithAnotherThread(tree);
	return 0;
}

} // namespace QIRN_FUZZ_LOCAL

QIRN_FUZZ_ENTRY_INITIALIZE(FuzzInitialize);
QIRN_FUZZ_ENTRY_ONE_INPUT(FuzzOneInput);
