// Bags read into errors, error contexts and progress information, as a
// remote peer sends them. The first input byte picks the reader; the rest
// is the bag as XML text (UTF-8, any root element). What must hold: what
// loads is saved, and the saved bag loads and saves again to the same bag
// (compared by their XML); a load of what it cannot take ends without a
// fault.
#include "FuzzSupport.h"

#include "bags_xml/BagXMLReadWrite.h"
#include "bags_xml/VValueBag.h"
#include "core/VRefPtr.h"
#include "core/VString.h"
#include "runtime/VErrorBase.h"
#include "runtime/VErrorContext.h"
#include "runtime/VProgressIndicatorInfo.h"
#include "runtime/VTask.h"

namespace QIRN_FUZZ_LOCAL {

using namespace qirn;

VString XML(const VValueBag& inBag)
{
	VString text;
	inBag.DumpXML(text, VString("bag"), false);
	return text;
}

// Loads inBag into a new T, saves it, loads the saved bag into another T
// and saves that: the two saved bags are the same.
template <class T, class Save>
void CheckRoundTrip(const VValueBag& inBag, Save&& inSave)
{
	T first;
	if (first.LoadFromBag(inBag) != VE_OK)
		return;
	VRefPtr<VValueBag> saved = VRefPtr<VValueBag>::Adopt(new VValueBag);
	if (inSave(first, *saved) != VE_OK)
		return;
	T second;
	QIRN_FUZZ_CHECK(second.LoadFromBag(*saved) == VE_OK);
	VRefPtr<VValueBag> again = VRefPtr<VValueBag>::Adopt(new VValueBag);
	QIRN_FUZZ_CHECK(inSave(second, *again) == VE_OK);
	QIRN_FUZZ_CHECK(XML(*again).EqualToStringRaw(XML(*saved)));
}

int FuzzOneInput(const uint8_t* inData, size_t inSize)
{
	fuzz::StartKernel();
	if (inSize == 0)
		return 0;
	fuzz::StFuzzInput input;
	VRefPtr<VValueBag> bag = VRefPtr<VValueBag>::Adopt(new VValueBag);
	if (LoadBagFromXML(fuzz::TextFromBytes(inData + 1, inSize - 1, false), VString(), *bag) != VE_OK)
		return 0;
	switch (inData[0] % 5) {
		case 0:
			CheckRoundTrip<VErrorBase>(*bag, [](const VErrorBase& inError, VValueBag& outBag) {
				return inError.SaveToBag(outBag);
			});
			break;
		case 1:
			CheckRoundTrip<VErrorContext>(*bag, [](const VErrorContext& inContext, VValueBag& outBag) {
				return inContext.SaveToBag(outBag);
			});
			break;
		case 2:
			CheckRoundTrip<VProgressIndicatorInfo>(*bag, [](const VProgressIndicatorInfo& inInfo, VValueBag& outBag) {
				VString kind;
				return inInfo.SaveToBag(outBag, kind);
			});
			break;
		case 3:
			CheckRoundTrip<VRemoteProgressSessionInfo>(
				*bag, [](const VRemoteProgressSessionInfo& inInfo, VValueBag& outBag) {
					VString kind;
					return inInfo.SaveToBag(outBag, kind);
				});
			break;
		default: {
			// Errors pushed on a context of their own, dropped with it.
			fuzz::StFuzzInput pushed;
			if (VErrorTaskContext* context = VTask::GetErrorContext(true))
				context->PushErrorsFromBag(*bag);
			break;
		}
	}
	return 0;
}

} // namespace QIRN_FUZZ_LOCAL

QIRN_FUZZ_ENTRY_ONE_INPUT(FuzzOneInput);
