// A bag read from XML text (UTF-8 after the first input byte, whose bits
// pick the parse flags and the root's name). What loads without error is
// written as XML and loads again, without error, to a bag that keeps what
// the first one had (see BagXMLForm.h). A load that answers success raised
// no error. The text loads the same from a file with a byte-order mark and
// a declaration of its encoding (the first byte's bit 4 picks UTF-16, else UTF-8), and, as a
// text and as that file, on the small stack of a caller's thread, or is refused there.
#include "BagXMLForm.h"
#include "FuzzSupport.h"
#include "FuzzThreads.h"
#include "../xml_support/FuzzTempFolder.h"

#include "bags_xml/BagXMLReadWrite.h"
#include "bags_xml/VValueBag.h"
#include "bags_xml/VXMLParser.h"
#include "core/VMemoryBuffer.h"
#include "core/VRefPtr.h"
#include "core/VString.h"
#include "files/VFile.h"

#include <string>
#include <vector>

namespace QIRN_FUZZ_LOCAL {

using namespace qirn;

const VString& RootName()
{
	static const VString* name = new VString("root");
	return *name;
}

VString XML(const VValueBag& inBag)
{
	VString text;
	inBag.DumpXML(text, RootName(), false);
	return text;
}

// Loaded, written and released on the small stack of a caller's thread: a
// document that nests too deep for it may be refused, never crash. That
// thread is no kernel task: the errors raised there are not recorded, so
// the load answers success even for what it refused, and its bag is not
// compared. A file (inFile not null) is read as a file there too.
void CheckOnSmallStack(const VString& inText, const VString& inElementName, unsigned inFlags,
					   VFile* inFile = nullptr)
{
	fuzz::OnSmallStack([&]() {
		VValueBag* bag = new VValueBag;
		if (inFile != nullptr)
			(void)LoadBagFromXML(inFile, inElementName, *bag, inFlags);
		else
			(void)LoadBagFromXML(inText, inElementName, *bag, inFlags);
		(void)XML(*bag);
		bag->Release();
	});
}

// The same text as a file, behind a byte-order mark and a declaration of
// its encoding (UTF-8 or UTF-16): it loads as the text did, to the same
// bag. A text with a declaration or a mark of its own would have two: left
// out.
void CheckFile(const VString& inText, bool inUTF16, const VString& inElementName, unsigned inFlags, VError inError,
			   const VString& inWritten)
{
	if (inText.BeginsWithRawString(VString("<?xml")) || (!inText.IsEmpty() && inText.GetUniChar(1) == 0xFEFF))
		return;
	VString document(inUTF16 ? "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
							 : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
	document += inText;
	VMemoryBuffer<> encoded;
	if (!document.ToBuffer(encoded, inUTF16 ? VTC_UTF_16_SMALLENDIAN : VTC_UTF_8))
		return;
	std::vector<uint8_t> bytes = inUTF16 ? std::vector<uint8_t>{0xFF, 0xFE} : std::vector<uint8_t>{0xEF, 0xBB, 0xBF};
	const auto* data = static_cast<const uint8_t*>(encoded.GetDataPtr());
	bytes.insert(bytes.end(), data, data + encoded.GetDataSize());
	const std::string path = fuzz::WriteTempFile("input.xml", bytes.data(), bytes.size());
	fuzz::StFuzzInput scope;
	VRefPtr<VFile> file = VRefPtr<VFile>::Adopt(new VFile(VString(path.c_str()), FPS_POSIX));
	VValueBag* bag = new VValueBag;
	const VError error = LoadBagFromXML(file.Get(), inElementName, *bag, inFlags);
	QIRN_FUZZ_CHECK((error == VE_OK) == (inError == VE_OK));
	if (error == VE_OK)
		QIRN_FUZZ_CHECK(XML(*bag).EqualToStringRaw(inWritten));
	bag->Release();
	CheckOnSmallStack(inText, inElementName, inFlags, file.Get());
}

int FuzzInitialize(int*, char***)
{
	fuzz::StartKernel();
	fuzz::TempFolderPath();
	(void)RootName();
	return 0;
}

int FuzzOneInput(const uint8_t* inData, size_t inSize)
{
	fuzz::StartKernel();
	if (inSize == 0)
		return 0;
	fuzz::StFuzzInput input;
	unsigned flags = 0;
	if (inData[0] & 1)
		flags |= XML_VALIDATE_NEVER;
	if (inData[0] & 2)
		flags |= XML_NAMESPACES;
	if (inData[0] & 4)
		flags |= XML_DEFAULTED_ATTRIBUTES;
	// Any root element, or only one named "root".
	const VString anyName;
	const VString& elementName = (inData[0] & 8) != 0 ? RootName() : anyName;
	const VString text(inData + 1, inSize - 1, VTC_UTF_8);
	VValueBag* bag = new VValueBag;
	const VError error = LoadBagFromXML(text, elementName, *bag, flags);
	if (error != VE_OK) {
		bag->Release();
		CheckOnSmallStack(text, elementName, flags);
		CheckFile(text, (inData[0] & 16) != 0, elementName, flags, error, VString());
		return 0;
	}
	QIRN_FUZZ_CHECK(input.LastError() == VE_OK);
	const VString written = XML(*bag);
	CheckOnSmallStack(text, elementName, flags);
	CheckFile(text, (inData[0] & 16) != 0, elementName, flags, error, written);
	VValueBag* again = new VValueBag;
	QIRN_FUZZ_CHECK(LoadBagFromXML(written, RootName(), *again) == VE_OK);
	QIRN_FUZZ_CHECK(fuzz::KeptOfXML(*again).EqualToStringRaw(fuzz::KeptOfXML(*bag)));
	again->Release();
	bag->Release();
	return 0;
}

} // namespace QIRN_FUZZ_LOCAL

QIRN_FUZZ_ENTRY_INITIALIZE(FuzzInitialize);
QIRN_FUZZ_ENTRY_ONE_INPUT(FuzzOneInput);
