// A bag read from JSON text, straight from the text (FromJSONString) and
// through a JSON tree (FromJSONValue); the first input byte picks the
// reading options (bit 0: dates by the non-ambiguous rule) and the writing
// options (bit 1: pretty, bit 2: single bags as objects); the rest is the
// text (UTF-8). What must hold: what reads is written as JSON text that
// reads again; from the second writing on, the text stays the same; a bag
// read through a tree and written as a tree reads back to a bag that writes
// the same text. Each input is also read, written and released on the
// small stack of a caller's thread.
#include "FuzzSupport.h"
#include "FuzzThreads.h"

#include "bags_xml/VValueBag.h"
#include "core/VString.h"
#include "json/VJSONImporter.h"
#include "json/VJSONValue.h"

namespace QIRN_FUZZ_LOCAL {

using namespace qirn;

constexpr uint32 kNonAmbiguousDates = 0x1000;

// The text of a bag read from inText, or false when it does not read.
bool ReadAndWrite(const VString& inText, uint32 inReadOptions, uint32 inWriteOptions, VString& outText)
{
	fuzz::StFuzzInput scope;
	VValueBag* bag = new VValueBag;
	bool read = bag->FromJSONString(inText, inReadOptions) == VE_OK;
	if (read)
		read = bag->GetJSONString(outText, inWriteOptions) == VE_OK;
	bag->Release();
	return read;
}

void CheckText(const VString& inText, uint32 inReadOptions, uint32 inWriteOptions)
{
	VString first;
	if (!ReadAndWrite(inText, inReadOptions, inWriteOptions, first))
		return;
	VString second;
	QIRN_FUZZ_CHECK(ReadAndWrite(first, inReadOptions, inWriteOptions, second));
	VString third;
	QIRN_FUZZ_CHECK(ReadAndWrite(second, inReadOptions, inWriteOptions, third));
	QIRN_FUZZ_CHECK(third.EqualToStringRaw(second));
}

void CheckTree(const VString& inText, uint32 inWriteOptions)
{
	fuzz::StFuzzInput scope;
	VJSONValue tree;
	if (VJSONImporter::ParseString(inText, tree, 0) != VE_OK || !tree.IsObject())
		return;
	VValueBag* bag = new VValueBag;
	if (bag->FromJSONValue(tree) == VE_OK) {
		VJSONValue written;
		VString text;
		if (bag->GetJSONValue(written, 0) == VE_OK && bag->GetJSONString(text, inWriteOptions) == VE_OK) {
			VValueBag* again = new VValueBag;
			QIRN_FUZZ_CHECK(again->FromJSONValue(written) == VE_OK);
			VString againText;
			QIRN_FUZZ_CHECK(again->GetJSONString(againText, inWriteOptions) == VE_OK);
			QIRN_FUZZ_CHECK(againText.EqualToStringRaw(text));
			again->Release();
		}
	}
	bag->Release();
}

int FuzzOneInput(const uint8_t* inData, size_t inSize)
{
	fuzz::StartKernel();
	if (inSize == 0)
		return 0;
	fuzz::StFuzzInput input;
	const uint32 readOptions = (inData[0] & 1) != 0 ? kNonAmbiguousDates : 0;
	const uint32 writeOptions = ((inData[0] & 2) != 0 ? 0x8 : 0) | ((inData[0] & 4) != 0 ? 0x20 : 0);
	const VString text = fuzz::TextFromBytes(inData + 1, inSize - 1, false);
	CheckText(text, readOptions, writeOptions);
	CheckTree(text, writeOptions);
	fuzz::OnSmallStack([&]() {
		VValueBag* bag = new VValueBag;
		if (bag->FromJSONString(text, readOptions) == VE_OK) {
			VString written;
			(void)bag->GetJSONString(written, writeOptions);
		}
		bag->Release();
	});
	return 0;
}

} // namespace QIRN_FUZZ_LOCAL

QIRN_FUZZ_ENTRY_ONE_INPUT(FuzzOneInput);
