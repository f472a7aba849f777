// A bag in its XML stream form (a 32-bit 1, then the XML text as a string's
// stream form), in both byte orders (the first input byte picks it). What
// reads without error is written and reads again, without error, to a bag
// that keeps what the first one had (see ../bag_xml/BagXMLForm.h). Each
// input is also read, written and released on the small stack of a caller's
// thread.
#include "../bag_xml/BagXMLForm.h"
#include "FuzzStreams.h"
#include "FuzzThreads.h"

#include "bags_xml/BagXMLReadWrite.h"
#include "bags_xml/VValueBag.h"
#include "files/VConstPtrStream.h"
#include "files/VPtrStream.h"

#include <vector>

namespace QIRN_FUZZ_LOCAL {

using namespace qirn;

VError Read(const void* inData, size_t inSize, bool inBigEndian, VValueBag& outBag)
{
	return fuzz::ReadStream(
		inData, inSize, inBigEndian, [&](VStream& ioStream) { return ReadBagFromStreamInXML(outBag, &ioStream); },
		false);
}

std::vector<uint8_t> Write(const VValueBag& inBag, bool inBigEndian)
{
	return fuzz::WriteStream(inBigEndian, [&](VStream& ioStream) { return WriteBagToStreamInXML(inBag, &ioStream); });
}

// Read, written and released on the small stack of a caller's thread: a
// bag that nests too deep for it may be refused, never crash.
void CheckOnSmallStack(const void* inData, size_t inSize, bool inBigEndian)
{
	fuzz::OnSmallStack([&]() {
		VValueBag* bag = new VValueBag;
		if (Read(inData, inSize, inBigEndian, *bag) == VE_OK)
			(void)Write(*bag, inBigEndian);
		bag->Release();
	});
}

int FuzzOneInput(const uint8_t* inData, size_t inSize)
{
	fuzz::StartKernel();
	if (inSize == 0)
		return 0;
	fuzz::StFuzzInput input;
	const bool bigEndian = (inData[0] & 1) != 0;
	CheckOnSmallStack(inData + 1, inSize - 1, bigEndian);
	VValueBag* bag = new VValueBag;
	if (Read(inData + 1, inSize - 1, bigEndian, *bag) != VE_OK) {
		bag->Release();
		return 0;
	}
	const std::vector<uint8_t> written = Write(*bag, bigEndian);
	VValueBag* again = new VValueBag;
	QIRN_FUZZ_CHECK(Read(written.data(), written.size(), bigEndian, *again) == VE_OK);
	QIRN_FUZZ_CHECK(fuzz::KeptOfXML(*again).EqualToStringRaw(fuzz::KeptOfXML(*bag)));
	again->Release();
	bag->Release();
	return 0;
}

} // namespace QIRN_FUZZ_LOCAL

QIRN_FUZZ_ENTRY_ONE_INPUT(FuzzOneInput);
