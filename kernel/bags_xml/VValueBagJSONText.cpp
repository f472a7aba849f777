/*
 * Writes a bag as JSON text and reads JSON text into a bag. GetJSONString hands a scratch string
 * to _GetJSONString, which walks the bag tree with a vector of _JSONOpenBag frames in place of
 * recursion. The small helpers append braces, brackets, member names and values, and in pretty
 * mode line feeds and tabs counted by ioLevel. FromJSONString passes the text and the dates option
 * to the JSON importer.
 */
#include "bags_xml/JSONMarkerBagKeys.h"
#include "bags_xml/VBagArray.h"
#include "bags_xml/VValueBag.h"
#include "core/VString.h"
#include "json/VJSONImporter.h"
#include "json/VJSONNesting.h"
#include "runtime/VError.h"

#include <memory>
#include <vector>

namespace qirn {

namespace {

constexpr uint32 kPrettyPrint = 0x8;
constexpr uint32 kOneBagAsObject = 0x20;
constexpr uint32 kNonAmbiguousDates = 0x1000;
// Values write their JSON text quoted where their kind needs it.
constexpr uint32 kValueJSONOptions = 0x201;

void AppendJSONNewline(VString& ioOut, bool inPretty)
{
	if (inPretty)
		ioOut.AppendUniChar(u'\n');
}

// One tab per level, and nothing at all unless pretty printing.
void AjustJSONTab(VString& ioOut, sLONG inLevel, bool inPretty)
{
	if (inPretty)
		for (sLONG i = 0; i < inLevel; ++i)
			ioOut.AppendUniChar(u'\t');
}

// The brace goes on its own line at the current level; the level is then raised so that members
// indent one tab deeper.
void AppendBeginJSONObject(VString& ioOut, sLONG& ioLevel, bool inPretty)
{
	AppendJSONNewline(ioOut, inPretty);
	AjustJSONTab(ioOut, ioLevel, inPretty);
	ioOut.AppendUniChar(u'{');
	++ioLevel;
}

void AppendEndJSONObject(VString& ioOut, sLONG& ioLevel, bool inPretty)
{
	AppendJSONNewline(ioOut, inPretty);
	// The level is lowered before indenting, so the closing brace lines up with its opening one.
	--ioLevel;
	AjustJSONTab(ioOut, ioLevel, inPretty);
	ioOut.AppendUniChar(u'}');
}

void AppendBeginJSONArray(VString& ioOut, sLONG& ioLevel, bool inPretty)
{
	AppendJSONNewline(ioOut, inPretty);
	AjustJSONTab(ioOut, ioLevel, inPretty);
	ioOut.AppendUniChar(u'[');
	++ioLevel;
}

void AppendEndJSONArray(VString& ioOut, sLONG& ioLevel, bool inPretty)
{
	AppendJSONNewline(ioOut, inPretty);
	--ioLevel;
	AjustJSONTab(ioOut, ioLevel, inPretty);
	ioOut.AppendUniChar(u']');
}

VError AppendJSONPropertyName(VString& ioOut, sLONG inLevel, bool inPretty, const VString& inName)
{
	AppendJSONNewline(ioOut, inPretty);
	AjustJSONTab(ioOut, inLevel, inPretty);
	if (VError error = inName.AppendJSONString(ioOut, 1); error != VE_OK)
		return error;
	// Pretty output puts a space on each side of the colon. An error from quoting the name returns
	// before the colon is written.
	ioOut.AppendCString(inPretty ? " : " : ":");
	return VE_OK;
}

// "null" for a missing or null value, else the value's JSON text.
VError AppendJSONValue(VString& ioOut, const VValueSingle* inValue)
{
	if (inValue == nullptr || inValue->IsNull()) {
		ioOut.AppendCString("null");
		return VE_OK;
	}
	// A string is quoted straight into the output; other kinds go through a temporary text first.
	if (const VString* text = dynamic_cast<const VString*>(inValue))
		return text->AppendJSONString(ioOut, kValueJSONOptions);
	VString text;
	if (VError error = inValue->GetJSONString(text, kValueJSONOptions); error != VE_OK)
		return error;
	ioOut.AppendString(text);
	return VE_OK;
}

} // namespace

VError VValueBag::GetJSONString(VString& outJSONString, uint32 inOptions) const
{
	VString text;
	sLONG level = 0;
	const VError error = _GetJSONString(text, level, (inOptions & kPrettyPrint) != 0, inOptions);
	// A text cut short is no JSON: nothing is answered but the error.
	if (error != VE_OK)
		outJSONString.Clear();
	else
		outJSONString = std::move(text);
	return error;
}

namespace {

// A bag whose element lists are being written: its own frame, not a call,
// so that a bag as deep as the readers take is written on any stack.
struct _JSONOpenBag {
	const VValueBag* fBag;
	uint32 fDepth;
	bool fFirst;
	// The next element name.
	VIndex fNameIndex = 1;
	// The bags of the element name being written, and the next of them.
	const VBagArray* fArray = nullptr;
	VIndex fNext = 0;
	bool fAsArray = false;
};

} // namespace

VError VValueBag::_GetJSONString(VString& ioOut, sLONG& ioLevel, bool inPretty, uint32 inOptions,
								 uint32 inBagDepth) const
{
	// One frame per bag whose element lists are still being written; the back frame is the deepest
	// bag.
	std::vector<_JSONOpenBag> open;
	// A bag's opening and attributes; one with elements is left open.
	auto start = [&](const VValueBag& inBag, uint32 inDepth) -> VError {
		// A bag that stands for a scalar array item is written as that scalar alone and pushes no
		// frame, so the loop goes straight back to its parent.
		const size_t fake = inBag.fAttributes._Find(JSONMarkerBagKeys::FakeArrayElement);
		if (fake != inBag.fAttributes.End()) {
			const std::unique_ptr<VValueSingle> value(inBag.fAttributes.NewValueAt(fake));
			return AppendJSONValue(ioOut, value.get());
		}
		// The depth check comes after the scalar case, because a scalar item adds no nesting.
		if (inDepth >= kJSONMaxDepth) {
			_ThrowError(VE_STACK_OVERFLOW);
			return VE_STACK_OVERFLOW;
		}
		AppendBeginJSONObject(ioOut, ioLevel, inPretty);
		bool first = true;
		VString name;
		const StPackedDictionaryKey& cdata = CDataAttributeName();
		for (size_t index = 0; index < inBag.fAttributes.GetCount(); ++index) {
			const char* bytes = inBag.fAttributes.GetKeyBytesAt(index);
			const size_t length = inBag.fAttributes.GetKeyLengthAt(index);
			if (JSONMarkerBagKeys::objectunic.Equal(bytes, length) ||
				JSONMarkerBagKeys::property_name_in_jsarray.Equal(bytes, length))
				continue;
			if (!first)
				ioOut.AppendUniChar(u',');
			first = false;
			if (cdata.Equal(bytes, length))
				name.FromString(kJSONCDataMember);
			else
				name.FromBlock(bytes, length, VTC_UTF_8);
			if (VError error = AppendJSONPropertyName(ioOut, ioLevel, inPretty, name); error != VE_OK)
				return error;
			const std::unique_ptr<VValueSingle> value(inBag.fAttributes.NewValueAt(index));
			if (VError error = AppendJSONValue(ioOut, value.get()); error != VE_OK)
				return error;
		}
		// fFirst records whether any attribute was written, so the first element name knows
		// whether it needs a comma. A bag with no elements is pushed too, and the loop closes its
		// brace.
		open.push_back(_JSONOpenBag{&inBag, inDepth, first});
		return VE_OK;
	};
	VError error = start(*this, inBagDepth);
	VString name;
	while (error == VE_OK && !open.empty()) {
		// A reference into the vector: start may push_back and move it. Each branch therefore
		// reads top before calling start and then continues, which fetches back() again.
		_JSONOpenBag& top = open.back();
		if (top.fArray != nullptr) {
			if (top.fNext <= top.fArray->GetCount()) {
				// Items run from 1 to the count. Commas go only between items of a written array;
				// a bag written as an object gets none.
				if (top.fAsArray && top.fNext > 1)
					ioOut.AppendUniChar(u',');
				const VValueBag* child = top.fArray->GetNth(top.fNext++);
				error = start(*child, top.fDepth + 1);
				continue;
			}
			if (top.fAsArray)
				AppendEndJSONArray(ioOut, ioLevel, inPretty);
			// Clearing the array moves the frame on to its next element name.
			top.fArray = nullptr;
			continue;
		}
		if (top.fNameIndex > top.fBag->GetElementNamesCount()) {
			AppendEndJSONObject(ioOut, ioLevel, inPretty);
			open.pop_back();
			continue;
		}
		const VBagArray* bags = top.fBag->GetNthElementName(top.fNameIndex++, &name);
		// A name without an array is skipped, with no comma and no name written.
		if (bags == nullptr)
			continue;
		if (!top.fFirst)
			ioOut.AppendUniChar(u',');
		top.fFirst = false;
		error = AppendJSONPropertyName(ioOut, ioLevel, inPretty, name);
		if (error != VE_OK)
			break;
		top.fArray = bags;
		top.fNext = 1;
		// A name holding two bags is always an array. A name holding one bag is an object when
		// option 0x20 is set or the bag carries the objectunic marker.
		top.fAsArray = !(bags->GetCount() == 1 && ((inOptions & kOneBagAsObject) != 0 ||
												   bags->GetNth(1)->AttributeExists(JSONMarkerBagKeys::objectunic)));
		if (top.fAsArray)
			AppendBeginJSONArray(ioOut, ioLevel, inPretty);
	}
	// On error the output is left partly written, and GetJSONString discards it.
	return error;
}

VError VValueBag::FromJSONString(const VString& inJSONString, uint32 inOptions)
{
	// Only the dates bit is passed on to the importer; any other option bit has no effect on
	// reading.
	VJSONImporter importer(inJSONString,
						   (inOptions & kNonAmbiguousDates) != 0 ? VJSONImporter::kOption_NonAmbiguousDates : 0);
	return importer.JSONObjectToBag(*this);
}

} // namespace qirn
