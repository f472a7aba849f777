/*
 * Implements the JSON value: a kind, a payload that is a number, a packed date, an inline string
 * or a counted pointer to an object or array, a string tag and a stamp drawn from per-thread
 * blocks of a process-wide counter. Constructors and setters dispose the old payload through
 * _Dispose only after the new one is counted, since the old may keep the new alive. Copies and
 * moves set fType before _CopyPayloadFrom or _TakePayloadFrom, which switch on it. Getters convert
 * between kinds, Stringify falls back to a Base64 binary form, and a stamp is spread over a
 * container's subtree with an explicit work list.
 */
#include "json/VJSONValue.h"

#include "core/VBoolean.h"
#include "core/VCompareOptions.h"
#include "core/VReal.h"
#include "core/VTime.h"
#include "json/VJSONAlter.h"
#include "json/VJSONArray.h"
#include "json/VJSONBinaryImporter.h"
#include "json/VJSONBinaryWriter.h"
#include "json/VJSONErrors.h"
#include "json/VJSONImporter.h"
#include "json/VJSONObject.h"
#include "json/VJSONStamp.h"
#include "json/VJSONWriter.h"
#include "json/VStorageLocker.h"
#include "runtime/VError.h"
#include "runtime/VErrorContext.h"

#include <cmath>

namespace qirn {

// Parsed documents hold millions of values: their size is watched.
static_assert(sizeof(VJSONValue) == 24);

std::atomic<uint32> __VInlineString_tag{0};
std::atomic<uint32> VJSONValue::sStamp{0};

// Made in this order, each taking the next stamp.
const VJSONValue VJSONValue::sUndefined(JSON_undefined);
const VJSONValue VJSONValue::sNull(JSON_null);
const VJSONValue VJSONValue::sTrue(JSON_true);
const VJSONValue VJSONValue::sFalse(JSON_false);
const VJSONValue VJSONValue::sLastType(JSON_lastType);
// The texts GetString writes for false, true and any object; the undefined and null texts sit
// beside them.
const VString VJSONValue::sUndefinedString("undefined");
const VString VJSONValue::sNullString("null");
const VString VJSONValue::sTrueString("true");
const VString VJSONValue::sFalseString("false");
const VString VJSONValue::sObjectString("[object Object]");

// Stamps are drawn from the process-wide counter in blocks, so that tasks
// copying values at the same time do not all write one counter. Each stamp
// stays unique; only their order across tasks is lost, which nothing reads.
uint32 VJSONValue::_NextStamp()
{
	constexpr uint32 kBlock = 256;
	// The default TLS model: the library may be loaded with dlopen.
	static constinit thread_local uint32 tNext = 0;
	// Each thread takes 256 stamps at a time: if the counter reads 0, fetch_add returns 0, so this
	// thread hands out 1 to 256 and the next block starts at 257.
	static constinit thread_local uint32 tLeft = 0;
	for (;;) {
		if (tLeft == 0) {
			// Near the wrap, a block taken at 0xFFFFFF00 runs 0xFFFFFF01 to 0xFFFFFFFF and then
			// reaches 0, which is skipped, so that block yields 255 stamps.
			tNext = sStamp.fetch_add(kBlock, std::memory_order_relaxed) + 1;
			tLeft = kBlock;
		}
		--tLeft;
		uint32 stamp = tNext++;
		// 0 stands for no stamp: skipped when the counter wraps.
		if (stamp != 0)
			return stamp;
	}
}

// ---------------------------------------------------------------------------
// Construction

VJSONValue::VJSONValue(JSONType inType) : fType(inType), fTag(0), fStamp(_NextStamp())
{
	// An object or array value owns a new empty container from here on, and a string value starts
	// with an empty text and a new tag. The other kinds get a zero payload.
	switch (inType) {
		case JSON_string:
			_InitEmptyString();
			break;
		case JSON_number:
			fPayload.fNumber = 0.0;
			break;
		case JSON_object:
			fPayload.fObject = new VJSONObject();
			break;
		case JSON_array:
			fPayload.fArray = new VJSONArray();
			break;
		case JSON_date:
			fPayload.fDate = 0;
			break;
		default:
			fPayload.fNumber = 0.0;
			break;
	}
}

// Starting as null gives the value a kind, tag and stamp that _SetContainer can dispose of. A null
// inObject leaves the value null.
VJSONValue::VJSONValue(VJSONObject* inObject) : VJSONValue(JSON_null)
{
	_SetContainer(JSON_object, inObject);
}

VJSONValue::VJSONValue(VJSONArray* inArray) : VJSONValue(JSON_null)
{
	_SetContainer(JSON_array, inArray);
}

// A null VString makes a null value, not an empty string.
VJSONValue::VJSONValue(const VString& inString) : fType(JSON_null), fTag(0), fStamp(_NextStamp())
{
	fPayload.fNumber = 0.0;
	if (!inString.IsNull()) {
		fType = JSON_string;
		fPayload.fString.fText.InitWithString(inString);
		_NewStringTag();
	}
}

VJSONValue::VJSONValue(const VInlineString& inString) : fType(JSON_string), fTag(0), fStamp(_NextStamp())
{
	fPayload.fString.fText.InitWithInlineString(inString);
	_NewStringTag();
}

VJSONValue::VJSONValue(double inNumber) : fType(JSON_number), fTag(0), fStamp(_NextStamp())
{
	fPayload.fNumber = inNumber;
}

VJSONValue::VJSONValue(const VTime& inTime) : VJSONValue(JSON_null)
{
	SetTime(inTime);
}

// The stamp and tag move with the payload. inOther keeps its kind with an emptied payload, so its
// destructor releases nothing.
VJSONValue::VJSONValue(VJSONValue&& inOther) noexcept : fType(inOther.fType), fTag(inOther.fTag), fStamp(inOther.fStamp)
{
	_TakePayloadFrom(inOther);
}

VJSONValue& VJSONValue::operator=(const VJSONValue& inOther)
{
	if (this == &inOther)
		return *this;
	// Neither side has a payload to count, so the bits are copied without dispose or retain, and
	// this value draws a fresh stamp rather than taking the other's.
	if (_HoldsNothing(fType) && _HoldsNothing(inOther.fType)) {
		fType = inOther.fType;
		fPayload = inOther.fPayload;
		fStamp = _NextStamp();
		return *this;
	}
	// Retained before the old payload goes: the old payload may be what
	// keeps the other value alive.
	VJSONValue copy(inOther);
	_Dispose();
	fType = copy.fType;
	fStamp = copy.fStamp;
	_TakePayloadFrom(copy);
	return *this;
}

VJSONValue& VJSONValue::operator=(VJSONValue&& inOther) noexcept
{
	if (this == &inOther)
		return *this;
	// Taken out of inOther before _Dispose for the same reason as the copy: inOther may live in a
	// container that only this value's old payload keeps alive.
	VJSONValue taken(std::move(inOther));
	_Dispose();
	fType = taken.fType;
	fStamp = taken.fStamp;
	_TakePayloadFrom(taken);
	return *this;
}

void VJSONValue::_InitEmptyString()
{
	fPayload.fString.fText.Init();
	_NewStringTag();
}

// Switches on this value's fType, which the caller must already have set to inOther's kind. A
// string gets its own inline copy and a new tag, while a container is shared and gains a count.
void VJSONValue::_CopyPayloadFrom(const VJSONValue& inOther)
{
	switch (fType) {
		case JSON_string:
			fPayload.fString.fText.InitWithInlineString(inOther.fPayload.fString.fText);
			_NewStringTag();
			break;
		case JSON_object:
			fPayload.fObject = inOther.fPayload.fObject;
			if (fPayload.fObject != nullptr)
				fPayload.fObject->Retain();
			break;
		case JSON_array:
			fPayload.fArray = inOther.fPayload.fArray;
			if (fPayload.fArray != nullptr)
				fPayload.fArray->Retain();
			break;
		default:
			fPayload = inOther.fPayload;
			break;
	}
}

void VJSONValue::_KeepText(const VInlineString& inText, VString& outString)
{
	// A short parsed text is copied unit by unit into outString. Any other text goes through
	// FromString.
	if (_IsShortParsedString(inText))
		outString.FromUniString(inText.fString, inText.fLength);
	else
		outString.FromString(inText);
}

void VJSONValue::_CopyString()
{
	VInlineString& text = fPayload.fString.fText;
	VInlineString copy;
	// When InitWithUnits leaves no buffer, the return below keeps the old text untouched.
	copy.InitWithUnits(text.fString, text.fLength);
	if (copy.fString == nullptr)
		return;
	text.Dispose();
	text = copy;
}

// The source keeps its kind but no longer holds the payload.
void VJSONValue::_TakePayloadFrom(VJSONValue& ioOther)
{
	// fStamp is not moved here, so callers copy it themselves.
	fPayload = ioOther.fPayload;
	fTag = ioOther.fTag;
	switch (fType) {
		case JSON_string:
			ioOther.fPayload.fString.fText.Init();
			break;
		case JSON_object:
			ioOther.fPayload.fObject = nullptr;
			break;
		case JSON_array:
			ioOther.fPayload.fArray = nullptr;
			break;
		default:
			break;
	}
}

void VJSONValue::_DisposePayload()
{
	switch (fType) {
		case JSON_string:
			fPayload.fString.fText.Dispose();
			break;
		case JSON_object:
			// The pointer is cleared before Release, so this value never holds a container that
			// Release may have destroyed.
			if (VJSONObject* object = std::exchange(fPayload.fObject, nullptr); object != nullptr)
				object->Release();
			break;
		case JSON_array:
			if (VJSONArray* array = std::exchange(fPayload.fArray, nullptr); array != nullptr)
				array->Release();
			break;
		default:
			break;
	}
}

// ---------------------------------------------------------------------------
// Setters

void VJSONValue::SetNumber(double inValue)
{
	_Dispose();
	fType = JSON_number;
	fPayload.fNumber = inValue;
}

void VJSONValue::SetString(const VString& inString)
{
	// A null string makes the value null rather than an empty string.
	if (inString.IsNull()) {
		SetNull();
		return;
	}
	if (_KeepsBuffer(inString.GetCPointer(), inString.GetLength()))
		return;
	VInlineString text;
	text.InitWithString(inString);
	_TakeString(text);
}

void VJSONValue::SetString(const VInlineString& inString)
{
	if (_KeepsBuffer(inString.fString, inString.fLength))
		return;
	VInlineString text;
	text.InitWithInlineString(inString);
	_TakeString(text);
}

// For example, a value holding buffer B with length 5, set again from B with length 3, just
// becomes length 3. No count changes and the tag stays.
bool VJSONValue::_KeepsBuffer(const UniChar* inBuffer, int32 inLength)
{
	// The very same buffer again: only the length may have changed.
	if (fType != JSON_string || fPayload.fString.fText.fString == nullptr || fPayload.fString.fText.fString != inBuffer)
		return false;
	fPayload.fString.fText.fLength = inLength;
	return true;
}

// inCounted already carries its count, which passes to this value without a retain.
void VJSONValue::_TakeString(const VInlineString& inCounted)
{
	_Dispose();
	fType = JSON_string;
	fPayload.fString.fText = inCounted;
	_NewStringTag();
}

void VJSONValue::_SetStringFromUnits(const UniChar* inUnits, VIndex inLength)
{
	VInlineString text;
	text.InitWithUnits(inUnits, inLength);
	_TakeString(text);
}

void VJSONValue::SetObject(VJSONObject* inObject)
{
	_SetContainer(JSON_object, inObject);
}

void VJSONValue::SetArray(VJSONArray* inArray)
{
	_SetContainer(JSON_array, inArray);
}

// Takes a count the caller already holds, where SetObject retains. No null check is made, so a
// null pointer gives an object value with no container, which GetBool, GetString and CreateVValue
// handle.
void VJSONValue::_TakeCountedObject(VJSONObject* inObject)
{
	_Dispose();
	fType = JSON_object;
	fPayload.fObject = inObject;
}

void VJSONValue::_TakeCountedArray(VJSONArray* inArray)
{
	_Dispose();
	fType = JSON_array;
	fPayload.fArray = inArray;
}

void VJSONValue::_SetContainer(JSONType inType, VJSONContainer* inContainer)
{
	if (inContainer == nullptr) {
		SetNull();
		return;
	}
	// Setting the container already held does nothing, avoiding a needless retain and release.
	if (fType == inType && VJSONContainer::FromValue(*this) == inContainer)
		return;
	// Retained before the old payload goes, which may be what keeps it alive.
	inContainer->Retain();
	_Dispose();
	fType = inType;
	if (inType == JSON_object)
		fPayload.fObject = static_cast<VJSONObject*>(inContainer);
	else
		fPayload.fArray = static_cast<VJSONArray*>(inContainer);
}

void VJSONValue::SetTime(const VTime& inTime)
{
	if (inTime.IsNull()) {
		SetNull();
		return;
	}
	sWORD year, month, day, hour, minute, second, millisecond;
	// Only the UTC year, month and day are kept; the time of day is dropped.
	inTime.GetUTCTime(year, month, day, hour, minute, second, millisecond);
	SetDate(year, month, day);
}

void VJSONValue::SetDate(int16 inYear, int16 inMonth, int16 inDay)
{
	_Dispose();
	fType = JSON_date;
	// Year in bits 16 to 31, month in bits 8 to 15, day in bits 0 to 7. Month 12 and day 31 give
	// 0x0C1F in the low half. A negative year keeps its 16-bit pattern, and GetDate's int16 cast
	// restores it.
	fPayload.fDate = (static_cast<uint32>(static_cast<uint16>(inYear)) << 16) |
					 (static_cast<uint32>(static_cast<uint8>(inMonth)) << 8) | static_cast<uint8>(inDay);
}

void VJSONValue::Clear()
{
	// Keeps the kind but resets its content: true becomes false, a number 0, a date 0 and a string
	// gets a new tag. An object or array is not emptied but replaced by null.
	switch (fType) {
		case JSON_true:
			fType = JSON_false;
			break;
		case JSON_string:
			fPayload.fString.fText.Dispose();
			_NewStringTag();
			break;
		case JSON_number:
			fPayload.fNumber = 0.0;
			break;
		case JSON_object:
		case JSON_array:
			SetNull();
			break;
		case JSON_date:
			fPayload.fDate = 0;
			break;
		default:
			break;
	}
}

// ---------------------------------------------------------------------------
// Getters

bool VJSONValue::GetBool() const
{
	// Objects and arrays are true even without a container. A NaN number is true, since NaN !=
	// 0.0.
	switch (fType) {
		case JSON_true:
		case JSON_object:
		case JSON_array:
			return true;
		case JSON_string:
			return fPayload.fString.fText.fString != nullptr;
		case JSON_number:
			return fPayload.fNumber != 0.0;
		case JSON_date:
			return fPayload.fDate != 0;
		default:
			return false;
	}
}

double VJSONValue::GetNumber() const
{
	// Only true and number kinds, and strings, give non-zero. A "0x" string is read as hex and
	// passed through uint32, so a result of -1 becomes 4294967295.
	switch (fType) {
		case JSON_true:
			return 1.0;
		case JSON_number:
			return fPayload.fNumber;
		case JSON_string: {
			VString text(fPayload.fString.fText, true);
			if (text.GetLength() >= 2 && text.GetUniChar(1) == u'0' &&
				(text.GetUniChar(2) == u'x' || text.GetUniChar(2) == u'X'))
				return static_cast<double>(static_cast<uint32>(text.GetHexLong()));
			return text.GetReal();
		}
		default:
			return 0.0;
	}
}

VError VJSONValue::GetString(VString& outString, std::set<const VJSONArray*>* ioVisited) const
{
	switch (fType) {
		case JSON_false:
			outString.FromString(sFalseString);
			break;
		case JSON_true:
			outString.FromString(sTrueString);
			break;
		case JSON_string:
			_KeepText(fPayload.fString.fText, outString);
			break;
		case JSON_number:
			VReal::RealToJSONString(fPayload.fNumber, outString);
			break;
		case JSON_object:
			outString.FromString(sObjectString);
			break;
		case JSON_array:
			if (fPayload.fArray != nullptr)
				return fPayload.fArray->GetString(outString, ioVisited);
			outString.Clear();
			break;
		case JSON_date: {
			VTime time;
			_GetDateTime(time);
			time.GetJSONString(outString, VTime::kJSON_DateOnlyAtMidnight);
			break;
		}
		default:
			outString.Clear();
			break;
	}
	return VE_OK;
}

bool VJSONValue::GetDate(int16& outYear, int16& outMonth, int16& outDay) const
{
	// Any other kind yields zeros and false.
	if (fType != JSON_date) {
		outYear = outMonth = outDay = 0;
		return false;
	}
	outYear = static_cast<int16>(fPayload.fDate >> 16);
	outMonth = static_cast<int16>((fPayload.fDate >> 8) & 0xFF);
	outDay = static_cast<int16>(fPayload.fDate & 0xFF);
	return true;
}

void VJSONValue::_GetDateTime(VTime& outTime) const
{
	int16 year = 0, month = 0, day = 0;
	GetDate(year, month, day);
	outTime.FromUTCTime(year, month, day, 0, 0, 0, 0);
}

void VJSONValue::GetTime(VTime& outTime) const
{
	switch (fType) {
		case JSON_date:
			_GetDateTime(outTime);
			break;
		case JSON_string: {
			// A date and time in JSON text is RFC 3339 ("yyyy-mm-ddThh:..."):
			// read that way, so that a zone offset is an offset and not
			// milliseconds; any other text by the time's own generic reader.
			const VString text(fPayload.fString.fText, true);
			if (text.GetUniChar(11) != u'T' || !outTime.FromRfc3339String(text))
				outTime.FromString(text);
			break;
		}
		default:
			// Kinds other than date and string give a cleared, null time.
			outTime.Clear();
			outTime.SetNull(true);
			break;
	}
}

// The caller gets a count of its own and must release it. This returns null when the value holds
// no object.
VJSONObject* VJSONValue::RetainObject() const
{
	VJSONObject* object = GetObject();
	if (object != nullptr)
		object->Retain();
	return object;
}

VJSONArray* VJSONValue::RetainArray() const
{
	VJSONArray* array = GetArray();
	if (array != nullptr)
		array->Retain();
	return array;
}

// ---------------------------------------------------------------------------
// Objects through values

VJSONValue VJSONValue::GetProperty(const VString& inName) const
{
	if (VJSONObject* object = GetObject(); object != nullptr)
		return object->GetProperty(inName, nullptr);
	return VJSONValue(JSON_undefined);
}

void VJSONValue::SetProperty(const VString& inName, const VJSONValue& inValue) const
{
	if (VJSONObject* object = GetObject(); object != nullptr)
		object->SetProperty(inName, inValue, nullptr);
}

bool VJSONValue::GetBoolByPath(const VJSONValue& inRoot, const VString& inPath)
{
	VJSONObject* object = inRoot.GetObject();
	// Only a JSON true counts. A truthy number or string at the path gives false.
	return object != nullptr && object->GetPropertyWithPath(inPath, nullptr).GetType() == JSON_true;
}

int32 VJSONValue::GetLongByPath(const VJSONValue& inRoot, const VString& inPath)
{
	VJSONObject* object = inRoot.GetObject();
	if (object == nullptr)
		return 0;
	VJSONValue value = object->GetPropertyWithPath(inPath, nullptr);
	// Non-numbers, a missing path and NaN all give 0.
	if (!value.IsNumber() || std::isnan(value.fPayload.fNumber))
		return 0;
	// Out-of-range numbers saturate instead of overflowing the conversion.
	double number = std::trunc(value.fPayload.fNumber);
	if (number >= 2147483647.0)
		return 2147483647;
	if (number <= -2147483648.0)
		return -2147483647 - 1;
	// Truncation goes toward zero: 3.9 gives 3, -3.9 gives -3, and 1e10 has already become
	// 2147483647 above.
	return static_cast<int32>(number);
}

bool VJSONValue::GetStringByPath(const VJSONValue& inRoot, const VString& inPath, VString& outString)
{
	VJSONObject* object = inRoot.GetObject();
	if (object == nullptr)
		return false;
	VJSONValue value = object->GetPropertyWithPath(inPath, nullptr);
	// Only a string is accepted; a number at the path is not converted.
	if (!value.IsString())
		return false;
	outString.FromString(value.fPayload.fString.fText);
	return true;
}

// ---------------------------------------------------------------------------
// Text

VError VJSONValue::Stringify(VString& outText, uint32 inOptions) const
{
	// Without the fallback option, writer errors such as a cycle are returned as they are.
	if ((inOptions & VJSONWriter::kOption_BinaryFallback) == 0) {
		VJSONWriter writer(inOptions);
		return writer.StringifyValue(*this, outText);
	}
	// What text cannot hold (cycles, containers met twice, derived or native
	// objects) goes as the binary form, Base64 in a one-property object.
	const uint32 options = inOptions | VJSONWriter::kOption_RefuseBinaryObjects |
						   VJSONWriter::kOption_RefuseDerivedObjects | VJSONWriter::kOption_RefuseObjectsWrittenTwice;
	VError error;
	{
		// The text attempt raises its errors into a context of its own. On one of the four
		// refusals below, that context is flushed before the binary form is tried; any other error
		// returns at once.
		StErrorContextInstaller errors(true, true);
		VJSONWriter writer(options);
		error = writer.StringifyValue(*this, outText);
		if (error != VE_JSON_CIRCULAR && error != VE_JSON_BINARY_OBJECT_REFUSED &&
			error != VE_JSON_NOT_GENERIC_OBJECT && error != VE_JSON_OBJECT_WRITTEN_TWICE)
			return error;
		errors.GetContext()->Flush();
	}
	VMemoryBuffer<> bytes;
	VJSONBinaryWriter binary(64);
	error = binary.StreamValue(*this, bytes);
	if (error != VE_OK)
		return error;
	VString base64;
	if (!base64.EncodeBase64(bytes.GetDataPtr(), bytes.GetDataSize(), false)) {
		_ThrowError(VE_STRING_ALLOC_FAILED);
		return VE_STRING_ALLOC_FAILED;
	}
	// The wrapper is written with the same refusing options; it holds only a generic object and a
	// string, which those options accept.
	VJSONValue wrapper(JSON_object);
	VJSONAlter(wrapper, VJSONBinaryImporter::GetTextPropertyName(), base64);
	VJSONWriter writer(options);
	return writer.StringifyValue(wrapper, outText);
}

VError VJSONValue::ParseFromString(const VString& inText, bool inDates, bool inNonAmbiguousDates)
{
	uint32 options = 0;
	// With dates off, options stay 0.
	if (inDates)
		options = inNonAmbiguousDates ? 0x240 : 0xC0;
	return VJSONImporter::ParseString(inText, *this, options);
}

// ---------------------------------------------------------------------------
// Values of the value family

VValueSingle* VJSONValue::CreateVValue(bool inMarkContainers) const
{
	// The caller owns the returned value. With inMarkContainers, a container becomes the four-unit
	// marker string whose last unit is 1 for an object and 2 for an array. Without it, a container
	// becomes a null string.
	auto marked = [inMarkContainers](UniChar inLast) -> VValueSingle* {
		VString* text = new VString;
		if (inMarkContainers) {
			const UniChar units[] = {1, 2, 3, inLast};
			text->FromUniString(units, 4);
		} else {
			text->SetNull(true);
		}
		return text;
	};
	switch (fType) {
		case JSON_false:
		case JSON_true:
			return new VBoolean(fType == JSON_true);
		case JSON_string:
			return new VString(fPayload.fString.fText);
		case JSON_number:
			return new VReal(fPayload.fNumber);
		case JSON_date: {
			auto* time = new VTime;
			_GetDateTime(*time);
			return time;
		}
		case JSON_object:
			// An object with an implementation may supply its own value. A null answer falls back
			// to the marker.
			if (fPayload.fObject != nullptr && fPayload.fObject->GetImplementation() != nullptr) {
				if (VValueSingle* value = fPayload.fObject->GetImplementation()->IJSON_CreateVValue(); value != nullptr)
					return value;
			}
			return marked(1);
		case JSON_array:
			return marked(2);
		// Null, undefined and any other kind give a null VString.
		default: {
			VString* text = new VString;
			text->SetNull(true);
			return text;
		}
	}
}

// ---------------------------------------------------------------------------
// Comparisons

namespace {

int32 Sign(CompareResult inResult)
{
	return inResult < 0 ? -1 : (inResult > 0 ? 1 : 0);
}

template <class T>
int32 CompareAddresses(const T* inA, const T* inB)
{
	if (inA == inB)
		return 0;
	// std::less gives a total order even between unrelated pointers, where < might not.
	return std::less<const T*>()(inA, inB) ? -1 : 1;
}

} // namespace

int32 VJSONValue::CompareTo(const VJSONValue& inOther, const VCompareOptions& inOptions) const
{
	// Different kinds order by their JSONType values, except that null and undefined compare equal
	// to each other.
	if (fType != inOther.fType) {
		bool nullish = (fType == JSON_null || fType == JSON_undefined);
		bool otherNullish = (inOther.fType == JSON_null || inOther.fType == JSON_undefined);
		if (nullish && otherNullish)
			return 0;
		return fType < inOther.fType ? -1 : 1;
	}
	switch (fType) {
		case JSON_string: {
			VString text(fPayload.fString.fText, true);
			VString other(inOther.fPayload.fString.fText, true);
			return Sign(text.CompareToSameKindWithOptions(&other, inOptions));
		}
		case JSON_number: {
			VReal number(fPayload.fNumber);
			VReal other(inOther.fPayload.fNumber);
			return Sign(number.CompareToSameKindWithOptions(&other, inOptions));
		}
		case JSON_object:
			// Containers compare by identity, not content. Two distinct empty objects are unequal,
			// and their order follows their addresses.
			return CompareAddresses(fPayload.fObject, inOther.fPayload.fObject);
		case JSON_array:
			return CompareAddresses(fPayload.fArray, inOther.fPayload.fArray);
		case JSON_date: {
			// The packed form orders by year, then month, then day: month 12 day 1 (0x0C01) comes
			// after month 11 day 30 (0x0B1E).
			int32 date = static_cast<int32>(fPayload.fDate);
			int32 other = static_cast<int32>(inOther.fPayload.fDate);
			return date < other ? -1 : (date > other ? 1 : 0);
		}
		case JSON_lastType:
			return CR_UNRELEVANT;
		default:
			return 0;
	}
}

bool VJSONValue::DeepEqualTo(const VJSONValue& inOther, const VCompareOptions& inOptions) const
{
	// A fresh pair set for each call is passed down the whole recursive comparison.
	VJSONDeepEqualPairs pairs;
	return _DeepEqualTo(inOther, inOptions, pairs);
}

// ---------------------------------------------------------------------------
// Stamps

void VJSONValue::CheckAndUpdateJsonStamp(const VJSONValue& inValue, VJSONStamp* inStamp)
{
	// The stamp is touched even when nothing else changes. The subtree is walked only when the
	// container's own stamp differs, and a null inStamp clears stamps from the subtree.
	if (inStamp != nullptr)
		inStamp->Touch();
	VJSONContainer* container = VJSONContainer::FromValue(inValue);
	if (container != nullptr && container->GetJSONStamp() != inStamp) {
		std::set<const void*> visited;
		_ChangeJSONStamp(inValue, inStamp, visited);
	}
}

void VJSONValue::_ChangeJSONStamp(const VJSONValue& inValue, VJSONStamp* inStamp, std::set<const void*>& ioVisited)
{
	// A list of its own rather than the stack: a subtree built by code may be
	// a chain of any length. The children are held, as their container's
	// locks are given up before they are visited.
	std::vector<VJSONValue> work{inValue};
	while (!work.empty()) {
		VJSONValue value(std::move(work.back()));
		work.pop_back();
		VJSONContainer* container = VJSONContainer::FromValue(value);
		// Containers are visited once each by address, so a cycle or a container met twice is
		// stamped once.
		if (container == nullptr || !ioVisited.insert(container).second)
			continue;
		// The graph section, when the container is in a shared graph, and its storage locker are
		// held only while its stamp is set and its children are copied out. The copies keep the
		// children alive after these locks go.
		StGraphLocker graphLock(container->IsSharedGraph());
		VSharedObjectLocker lock(container->_GetStorageLocker());
		container->SetJSONStamp(inStamp);
		container->_GetChildValues(
			[](const VJSONValue& inChild, void* inWork) {
				// Only container children are queued; strings and numbers carry no stamp.
				if (VJSONContainer::FromValue(inChild) != nullptr)
					static_cast<std::vector<VJSONValue>*>(inWork)->push_back(inChild);
			},
			&work);
	}
}

} // namespace qirn
