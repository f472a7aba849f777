// JSON text as a file brings it (UTF-8), read tolerantly and strictly. What
// either mode reads is written by the kernel's writer, and that text reads
// back strictly; written and read once more, it gives the same text again
// (numbers settle on the digits the writer keeps after one round). A text
// the strict mode takes, the tolerant mode takes too, to the same tree. A
// refusal is an error code with the error raised, and the strict mode then
// leaves an undefined value, not part of a tree. The text is read once
// more with dates and symbols on, whose paths differ. The bytes read through the UTF-8 entry, as files are,
// give what the decoded text gave, in both modes. What nlohmann-json accepts
// as standard JSON, the strict mode accepts too. On the small stack of a
// caller's thread, the text reads as it did, or is refused, and what reads
// is written and released there. No container outlives the input. Last,
// a part of the tree read is used on a second thread while the first
// releases the rest (see JSONSharedUse.h).
#include "FuzzSupport.h"
#include "FuzzThreads.h"
#include "JSONLeakCount.h"
#include "JSONSharedUse.h"
#include "JSONTreeSize.h"

#include "core/VString.h"
#include "json/VJSONErrors.h"
#include "json/VJSONImporter.h"
#include "json/VJSONObject.h"
#include "json/VJSONValue.h"
#include "json/VJSONNesting.h"
#include "json/VJSONWriter.h"

#include <algorithm>
#include <string_view>

#if defined(QIRN_FUZZ_PEER_NLOHMANN_JSON)
#include <nlohmann/json.hpp>
#endif

namespace QIRN_FUZZ_LOCAL {

using namespace qirn;

constexpr uint32 kTolerant = 0;
constexpr uint32 kStrict = VJSONImporter::kOption_Strict | VJSONImporter::kOption_UndefinedOnFailure;

// The writer's text of a value read. False when the writer refuses the
// tree (a tree expanded from a binary object may hold a cycle, which text
// cannot), or when the tree shares containers into a text too large to be
// worth writing.
bool Write(const VJSONValue& inValue, uint32 inWriterOptions, VString& outText)
{
	fuzz::StFuzzInput scope;
	outText.Clear();
	if (!fuzz::VJSONTreeSize::AtMost(inValue))
		return false;
	const VError error = inValue.Stringify(outText, inWriterOptions);
	if (error != VE_OK) {
		QIRN_FUZZ_CHECK(scope.LastError() != VE_OK);
		QIRN_FUZZ_CHECK(outText.IsEmpty());
		return false;
	}
	return true;
}

// The writer's text of a value read, checked to read back strictly and to
// write again to itself; false as Write is.
bool WriteAndReadBack(const VJSONValue& inValue, uint32 inWriterOptions, VString& outText)
{
	if (!Write(inValue, inWriterOptions, outText))
		return false;
	// A lone undefined (from a binary object) is written as the bare word,
	// which is no JSON text.
	if (inValue.IsUndefined())
		return true;
	// A number keeps 14 digits, which may then read as an integer and be
	// written as one: from the second write on, the text stays the same.
	VString texts[3] = {outText};
	for (int i = 1; i < 3; ++i) {
		VJSONValue again;
		QIRN_FUZZ_CHECK(VJSONImporter::ParseString(texts[i - 1], again, kStrict) == VE_OK);
		QIRN_FUZZ_CHECK(again.Stringify(texts[i], inWriterOptions) == VE_OK);
	}
	QIRN_FUZZ_CHECK(texts[2].EqualToStringRaw(texts[1]));
	return true;
}

// Reads in a mode and checks what a refusal must look like.
VError Read(const VString& inText, uint32 inOptions, VJSONValue& outValue)
{
	fuzz::StFuzzInput scope;
	const VError error = VJSONImporter::ParseString(inText, outValue, inOptions);
	if (error != VE_OK) {
		QIRN_FUZZ_CHECK(scope.LastError() != VE_OK);
		if ((inOptions & VJSONImporter::kOption_UndefinedOnFailure) != 0)
			QIRN_FUZZ_CHECK(outValue.IsUndefined());
	}
	return error;
}

void ReadWithDatesAndSymbols(const VString& inText)
{
	fuzz::StFuzzInput scope;
	VJSONImporter importer(inText, VJSONImporter::kOption_Dates | VJSONImporter::kOption_Symbols |
									   VJSONImporter::kOption_UndefinedOnFailure);
	VJSONValue value;
	if (importer.Parse(value) != VE_OK) {
		QIRN_FUZZ_CHECK(scope.LastError() != VE_OK);
		QIRN_FUZZ_CHECK(value.IsUndefined());
		return;
	}
	VString text;
	WriteAndReadBack(value, VJSONWriter::kOption_Quotes | VJSONWriter::kOption_Pretty, text);
}

// The same bytes through the UTF-8 entry (the one files take) read as the
// decoded text did: the same acceptance, and the same tree written.
void CheckBytes(const uint8_t* inData, size_t inSize, uint32 inOptions, VError inTextError, bool inTextWritten,
				const VString& inTextWrittenText)
{
	VJSONValue value;
	VError error;
	{
		fuzz::StFuzzInput scope;
		error = VJSONImporter::ParseString(reinterpret_cast<const char*>(inData), inSize, value, inOptions);
		if (error != VE_OK) {
			QIRN_FUZZ_CHECK(scope.LastError() != VE_OK);
			if ((inOptions & VJSONImporter::kOption_UndefinedOnFailure) != 0)
				QIRN_FUZZ_CHECK(value.IsUndefined());
		}
	}
	QIRN_FUZZ_CHECK((error == VE_OK) == (inTextError == VE_OK));
	if (error != VE_OK || !inTextWritten)
		return;
	VString text;
	QIRN_FUZZ_CHECK(Write(value, VJSONWriter::kOption_Quotes, text));
	QIRN_FUZZ_CHECK(text.EqualToStringRaw(inTextWrittenText));
}

// Read, written and released on the small stack of a caller's thread: it
// may refuse what nests too deep for it, never crash; what it reads, it
// reads as the large stack did.
void CheckOnSmallStack(const VString& inText, VError inTolerantError, bool inTolerantWritten,
					   const VString& inTolerantText)
{
	fuzz::OnSmallStack([&]() {
		for (const uint32 options : {kTolerant, kStrict}) {
			VJSONValue value;
			if (VJSONImporter::ParseString(inText, value, options) != VE_OK)
				continue;
			QIRN_FUZZ_CHECK(inTolerantError == VE_OK);
			VString text;
			const VError written = value.Stringify(text, VJSONWriter::kOption_Quotes);
			if (written == VE_OK && inTolerantWritten)
				QIRN_FUZZ_CHECK(text.EqualToStringRaw(inTolerantText));
		}
	});
}

#if defined(QIRN_FUZZ_PEER_NLOHMANN_JSON)
// How deep the text's arrays and objects nest, brackets in strings aside.
uint32 NestingOf(const uint8_t* inData, size_t inSize)
{
	uint32 depth = 0;
	uint32 deepest = 0;
	bool inString = false;
	for (size_t i = 0; i < inSize; ++i) {
		const uint8_t c = inData[i];
		if (inString) {
			if (c == '\\')
				++i;
			else if (c == '"')
				inString = false;
		} else if (c == '"') {
			inString = true;
		} else if (c == '[' || c == '{') {
			deepest = std::max(deepest, ++depth);
		} else if ((c == ']' || c == '}') && depth > 0) {
			--depth;
		}
	}
	return deepest;
}

// A text a reader of the standard accepts, the strict mode accepts too
// (it also takes some the standard refuses, on purpose), unless it nests
// deeper than the readers allow, begins with a byte-order mark, which the
// standard leaves to each reader, or holds a binary object, whose bytes are
// the system's own.
void CheckAgainstPeer(const uint8_t* inData, size_t inSize, VError inStrictError)
{
	if (inSize >= 3 && inData[0] == 0xEF && inData[1] == 0xBB && inData[2] == 0xBF)
		return;
	const std::string_view text(reinterpret_cast<const char*>(inData), inSize);
	if (text.find("__PRIVATE_BINARY_OBJECT") != std::string_view::npos)
		return;
	if (NestingOf(inData, inSize) >= kJSONMaxDepth)
		return;
	if (nlohmann::json::accept(inData, inData + inSize))
		QIRN_FUZZ_CHECK(inStrictError == VE_OK);
}
#endif

void Check(const uint8_t* inData, size_t inSize)
{
	VString text;
	text.FromBlock(inData, inSize, VTC_UTF_8);
	VJSONValue tolerant;
	VJSONValue strict;
	const VError tolerantError = Read(text, kTolerant, tolerant);
	const VError strictError = Read(text, kStrict, strict);

	VString tolerantText;
	const bool tolerantWritten = tolerantError == VE_OK &&
								 WriteAndReadBack(tolerant, VJSONWriter::kOption_Quotes, tolerantText);
	if (strictError == VE_OK) {
		QIRN_FUZZ_CHECK(tolerantError == VE_OK);
		// The same text as the tolerant tree's, which reads back already.
		VString strictText;
		const bool strictWritten = Write(strict, VJSONWriter::kOption_Quotes, strictText);
		QIRN_FUZZ_CHECK(strictWritten == tolerantWritten);
		QIRN_FUZZ_CHECK(strictText.EqualToStringRaw(tolerantText));
	}
#if defined(QIRN_FUZZ_PEER_NLOHMANN_JSON)
	CheckAgainstPeer(inData, inSize, strictError);
#endif
	CheckBytes(inData, inSize, kTolerant, tolerantError, tolerantWritten, tolerantText);
	CheckBytes(inData, inSize, kStrict, strictError, tolerantWritten, tolerantText);
	ReadWithDatesAndSymbols(text);
	CheckOnSmallStack(text, tolerantError, tolerantWritten, tolerantText);
}

#if defined(__SANITIZE_THREAD__)
// The readers nest as deep as the stack holds, and the thread sanitizer
// keeps the whole call stack of every allocation: on a deep text its
// memory grows with the square of the depth, to gigabytes. Under it, text
// nesting deeper than this is left to the unit tests, which read it on
// small stacks of their own.
constexpr int kDeepestUnderThreadSanitizer = 1500;

bool NestsDeeperThan(const uint8_t* inData, size_t inSize, int inDepth)
{
	int depth = 0;
	for (size_t i = 0; i < inSize; ++i) {
		if (inData[i] == '[' || inData[i] == '{') {
			if (++depth > inDepth)
				return true;
		} else if ((inData[i] == ']' || inData[i] == '}') && depth > 0) {
			--depth;
		}
	}
	return false;
}
#endif

int FuzzOneInput(const uint8_t* inData, size_t inSize)
{
#if defined(__SANITIZE_THREAD__)
	if (NestsDeeperThan(inData, inSize, kDeepestUnderThreadSanitizer))
		return 0;
#endif
	fuzz::StartKernel();
	fuzz::StFuzzInput input;
	{
		fuzz::StJSONLeakCount leaks;
		Check(inData, inSize);
		QIRN_FUZZ_CHECK(leaks.AllGone());
	}
	VJSONValue tree;
	if (VJSONImporter::ParseString(reinterpret_cast<const char*>(inData), inSize, tree, kTolerant) == VE_OK)
		fuzz::ShareWithAnotherThread(tree);
	return 0;
}

} // namespace QIRN_FUZZ_LOCAL

QIRN_FUZZ_ENTRY_ONE_INPUT(FuzzOneInput);
