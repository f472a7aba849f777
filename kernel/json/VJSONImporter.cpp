#include "json/VJSONImporter.h"

#include "core/VTime.h"
#include "json/VJSONArray.h"
#include "json/VJSONBinaryImporter.h"
#include "json/VJSONClass.h"
#include "json/VJSONErrors.h"
#include "json/VJSONImporterNumbers.h"
#include "json/VJSONImporterScan.h"
#include "json/VJSONNesting.h"
#include "json/VJSONObject.h"
#include "json/VJSONParseStore.h"
#include "json/VStorageLocker.h"
#include "runtime/StThrowError.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

namespace qirn {

const VString VJSONImporter::sNameOfThePropertyWithPathsAndLines("__symbols");
const VString VJSONImporter::sLine("line");
const VString VJSONImporter::sOffset("offset");
const VString VJSONImporter::sFakeArrayElement("____FakeArrayElement");

namespace {

// The exact expected sets of the error parameters.
constexpr const char* kExpectValue = "\" 0-9 null true false { [";
constexpr const char* kExpectElement = "\" 0-9 null true false { [ ]";
constexpr const char* kExpectNumber = "+- 0-9 eE";
constexpr const char* kExpectFirstName = "\" }";
constexpr const char* kExpectName = "\"";
constexpr const char* kExpectColon = ":";
constexpr const char* kExpectAfterMember = "} ,";
constexpr const char* kExpectAfterElement = "] ,";

} // namespace


// ---------------------------------------------------------------------------

VJSONImporter::VJSONImporter(const VString& inText, uint32 inOptions)
: fSource(inText), fOptions(inOptions), fStore(std::make_unique<VJSONParseStore>()),
  fNonAmbiguousDates((inOptions & kOption_NonAmbiguousDates) != 0)
{
	fText = fSource.GetCPointer();
	fLength = fSource.IsNull() ? 0 : fSource.GetLength();
	if ((fOptions & kOption_Symbols) != 0)
		fSymbols = new VJSONObject();
	_TakeThreadNames();
}

VJSONImporter::VJSONImporter(const char* inUTF8, size_t inLength, uint32 inOptions)
: fOptions(inOptions), fStore(std::make_unique<VJSONParseStore>()),
  fNonAmbiguousDates((inOptions & kOption_NonAmbiguousDates) != 0)
{
	const uint8* bytes = reinterpret_cast<const uint8*>(inUTF8 != nullptr ? inUTF8 : "");
	const size_t length = inUTF8 != nullptr ? inLength : 0;
	if (ImporterHasOverlongUTF8(bytes, length)) {
		fSource.FromBlock(bytes, length, VTC_UTF_8);
		fText = fSource.GetCPointer();
		fLength = fSource.GetLength();
	} else {
		fBytes = bytes;
		fLength = static_cast<VIndex>(ImporterUTF8WholeLength(bytes, length));
	}
	if ((fOptions & kOption_Symbols) != 0)
		fSymbols = new VJSONObject();
	_TakeThreadNames();
}

VJSONImporter::~VJSONImporter()
{
	_SettleNameCounts(true);
	// The reader's own use, and those taken ahead and not handed out.
	if (fObjectClass != nullptr)
		fObjectClass->UnuseClassObject(1 + fClassUsesLeft);
	_GiveThreadNames();
	if (fSymbols != nullptr)
		fSymbols->Release();
}

VError VJSONImporter::ParseString(const VString& inText, VJSONValue& outValue, uint32 inOptions)
{
	VJSONImporter importer(inText, inOptions);
	importer.fParsesOnce = true;
	return importer.Parse(outValue);
}

VError VJSONImporter::ParseString(const char* inUTF8, size_t inLength, VJSONValue& outValue, uint32 inOptions)
{
	// Past the longest text, read as the decoded text would be.
	if (inLength > static_cast<size_t>(VString::kMaxLength)) {
		VString text;
		text.FromBlock(inUTF8, inLength, VTC_UTF_8);
		return ParseString(text, outValue, inOptions);
	}
	VJSONImporter importer(inUTF8, inLength, inOptions);
	importer.fParsesOnce = true;
	return importer.Parse(outValue);
}

VError VJSONImporter::Parse(VJSONValue& outValue)
{
	std::optional<VJSONUser> user;
	if ((fOptions & kOption_SharedLocker) != 0)
		user.emplace(VRefPtr<VStorageLocker>(_SharedLocker()), false);
	// Room for a small document's members and names at once, rather than
	// blocks regrown from one.
	fPendingMembers.reserve(16);
	fPendingElements.reserve(16);
	fNames.reserve(32);
	fNameCounts.reserve(32);
	fNameRecords.reserve(32);
	fSuccessors.reserve(33);
	fOpeners.reserve(33);
	// The free stack measured once for the reading: each container then
	// compares its frame with the lowest the reading may reach.
	fStackFloor = JSONStackFloor();
	VError error = _ParseValue(outValue);
	fStackFloor = UINTPTR_MAX;
	if (!fParsesOnce)
		_SettleNameCounts(false);
	if (error != VE_OK && (fOptions & kOption_UndefinedOnFailure) != 0)
		outValue.SetUndefined();
	if (outValue.IsObject())
		SetPathLineForEncompasingObject();
	return error;
}

// ---------------------------------------------------------------------------
// Values

VError VJSONImporter::_ParseValue(VJSONValue& outValue)
{
	Token token;
	VError error = VE_OK;
	JsonToken kind = _NextToken(token, &error);
	if (error != VE_OK)
		return error;
	switch (kind) {
		case jsonBeginObject:
		case jsonBeginArray:
			error = _NewContainer(kind, outValue);
			if (error == VE_OK)
				error = _ParseContents(VJSONContainer::FromValue(outValue));
			return error != VE_OK ? error : _ExpandBinaryObject(outValue);
		case jsonString: return _StringToValue(token, outValue, kExpectValue);
		default: return _ThrowErrorInvalidToken(_TokenText(token), kExpectValue);
	}
}

VError VJSONImporter::_NewContainer(JsonToken inKind, VJSONValue& outValue)
{
	VError error = CheckJSONStackAbove(fStackFloor);
	// The recorded symbols stay within a fixed multiple of the text, as a
	// binary tree's expansion does within the bytes read.
	if (error == VE_OK && fSymbols != nullptr && fSymbolChars > 64 * static_cast<uint64>(fLength) + 65536) {
		_ThrowError(VE_MEMORY_FULL);
		error = VE_MEMORY_FULL;
	}
	// Refused as any text the reader refuses: the reason first, then 550,
	// which is the answer.
	if (error != VE_OK)
		return _ThrowErrorMalformed();
	// Under option 256 every container is made under the one locker, which
	// the importer uses for the whole reading.
	VStorageLocker* locker = (fOptions & kOption_SharedLocker) != 0 ? _SharedLocker() : nullptr;
	if (inKind == jsonBeginObject) {
		void* piece = fStore->Allocate(sizeof(VJSONObject), alignof(VJSONObject));
		VJSONClass* objectClass = _ObjectClass();
		if (objectClass != nullptr && fClassUsesLeft == 0) {
			objectClass->UseClassObject(fClassUsesNext);
			fClassUsesLeft = fClassUsesNext;
			fClassUsesNext = std::min(2 * fClassUsesNext, int32(1) << 16);
		}
		const VJSONObject::WithClass used{objectClass != nullptr};
		VJSONObject* object = piece != nullptr ? new (piece) VJSONObject(used, objectClass, nullptr, locker, false)
											   : new VJSONObject(used, objectClass, nullptr, locker, false);
		if (objectClass != nullptr)
			--fClassUsesLeft;
		if (piece != nullptr)
			object->_SetFromParseStore();
		// The value takes the new object's first count.
		outValue._TakeCountedObject(object);
	} else {
		void* piece = fStore->Allocate(sizeof(VJSONArray), alignof(VJSONArray));
		VJSONArray* array = piece != nullptr ? new (piece) VJSONArray(locker) : new VJSONArray(locker);
		if (piece != nullptr)
			array->_SetFromParseStore();
		outValue._TakeCountedArray(array);
	}
	return VE_OK;
}

VError VJSONImporter::_ParseContents(VJSONContainer* ioContainer, uint32 inHolder)
{
	++fDepth;
	VError error = ioContainer->_IsArray() ? _ParseArray(static_cast<VJSONArray*>(ioContainer), inHolder)
										   : _ParseObject(static_cast<VJSONObject*>(ioContainer), inHolder);
	--fDepth;
	return error;
}

VError VJSONImporter::_ExpandBinaryObject(VJSONValue& ioValue)
{
	const VJSONObject* object = ioValue.GetObject();
	if (object == nullptr || !fClosedMayBeBinary)
		return VE_OK;
	const VJSONValue text = object->_GetOwnProperty(VJSONBinaryImporter::GetTextPropertyName());
	if (!text.IsString())
		return VE_OK;
	VString base64;
	text.GetString(base64);
	VJSONValue tree;
	VError error = VJSONBinaryImporter::ReadBase64(base64, tree);
	// Under option 256 the tree joins the importer's locker, as every
	// container the text gives does; one that cannot is a failure.
	if (error == VE_OK && (fOptions & kOption_SharedLocker) != 0) {
		if (VJSONContainer* container = VJSONContainer::FromValue(tree); container != nullptr) {
			StGraphLocker lock(true);
			if (container->_CanMakeShared(_SharedLocker())) {
				container->_SetStorageLockerDeep(_SharedLocker());
			} else {
				_ThrowError(VE_JSON_VALUE_NOT_SHARABLE);
				error = VE_JSON_VALUE_NOT_SHARABLE;
			}
		}
	}
	// The text itself is sound: the answer is what refused the payload.
	if (error != VE_OK)
		return error;
	ioValue = std::move(tree);
	return VE_OK;
}

VError VJSONImporter::_StringToValue(Token& ioToken, VJSONValue& outValue, const char* inExpected, bool inMayBeDate)
{
	const bool mayBeDate = inMayBeDate && (fOptions & (kOption_Dates | kOption_ISODates)) != 0;
	if (ioToken.fRun != nullptr) {
		if (ioToken.fQuoted && !mayBeDate) {
			_SetStringValue(outValue, ioToken.fRun, ioToken.fRunLength);
			return VE_OK;
		}
		// A keyword or a number read from its bytes; anything else as
		// its decoded text.
		if (!ioToken.fQuoted && _BareRunToValue(ioToken.fRun, ioToken.fRunLength, outValue))
			return VE_OK;
		_DecodeRun(ioToken);
	}
	const Token& inToken = ioToken;
	const UniChar* units = inToken.fUnits;
	const VIndex length = inToken.fLength;
	if (inToken.fQuoted) {
		if (mayBeDate) {
			VString text(units, length);
			bool isDate = false;
			if ((fOptions & kOption_Dates) != 0) {
				if (fNonAmbiguousDates)
					isDate = text.IsNonAmbigousDate();
				else
					isDate = length >= 4 && units[0] == u'!' && units[1] == u'!' && units[length - 1] == u'!' &&
							 units[length - 2] == u'!';
			}
			if (!isDate && (fOptions & kOption_ISODates) != 0)
				isDate = text.IsISODate();
			if (isDate) {
				VTime time;
				time.FromXMLString(text);
				outValue.SetTime(time);
				return VE_OK;
			}
		}
		_SetStringValue(outValue, units, length);
		return VE_OK;
	}
	if (length == 4 && units[0] == u't' && units[1] == u'r' && units[2] == u'u' && units[3] == u'e') {
		outValue = VJSONValue::sTrue;
		return VE_OK;
	}
	if (length == 5 && units[0] == u'f' && units[1] == u'a' && units[2] == u'l' && units[3] == u's' &&
		units[4] == u'e') {
		outValue = VJSONValue::sFalse;
		return VE_OK;
	}
	if (length == 4 && units[0] == u'n' && units[1] == u'u' && units[2] == u'l' && units[3] == u'l') {
		outValue = VJSONValue::sNull;
		return VE_OK;
	}
	if (length > 0 && (units[0] == u'-' || IsDigit(units[0]))) {
		if (!IsJSONNumber(units, length))
			return _ThrowErrorInvalidToken(_TokenText(inToken), kExpectNumber);
		outValue.SetNumber(ReadJSONNumber(units, length));
		return VE_OK;
	}
	if ((fOptions & kOption_Strict) != 0)
		return _ThrowErrorInvalidToken(_TokenText(inToken), inExpected);
	_SetStringValue(outValue, units, length);
	return VE_OK;
}

bool VJSONImporter::_BareRunToValue(const uint8* inRun, VIndex inLength, VJSONValue& outValue)
{
	if (inLength == 4 && std::memcmp(inRun, "true", 4) == 0) {
		outValue.SetBool(true);
		return true;
	}
	if (inLength == 5 && std::memcmp(inRun, "false", 5) == 0) {
		outValue.SetBool(false);
		return true;
	}
	if (inLength == 4 && std::memcmp(inRun, "null", 4) == 0) {
		outValue.SetNull();
		return true;
	}
	if (inLength == 0 || !(inRun[0] == '-' || IsDigit(inRun[0])))
		return false;
	// Checked and read in one pass where the grammar is plain (a whole part
	// of digits without a leading zero): whole numbers of up to 15 digits
	// exact as they stand, the rest correctly rounded where they stand.
	const bool negative = inRun[0] == '-';
	const VIndex first = negative ? 1 : 0;
	VIndex i = first;
	uint64 value = 0;
	for (; i < inLength && IsDigit(inRun[i]); ++i)
		value = value * 10 + static_cast<uint64>(inRun[i] - '0');
	if (const VIndex digits = i - first; digits > 0 && (inRun[first] != '0' || digits == 1)) {
		if (i == inLength && digits <= 15) {
			const double number = static_cast<double>(value);
			outValue.SetNumber(negative ? -number : number);
			return true;
		}
		if (i < inLength && inRun[i] == '.') {
			const VIndex fraction = ++i;
			while (i < inLength && IsDigit(inRun[i]))
				++i;
			if (i == fraction)
				return false;
		}
		if (i < inLength && (inRun[i] == 'e' || inRun[i] == 'E')) {
			++i;
			if (i < inLength && (inRun[i] == '+' || inRun[i] == '-'))
				++i;
			const VIndex exponent = i;
			while (i < inLength && IsDigit(inRun[i]))
				++i;
			if (i == exponent)
				return false;
		}
		if (i != inLength)
			return false;
		const char* const text = reinterpret_cast<const char*>(inRun);
		double number = 0;
		if (const std::from_chars_result read = std::from_chars(text, text + inLength, number);
			read.ec == std::errc() && read.ptr == text + inLength) {
			outValue.SetNumber(number);
			return true;
		}
	} else if (!IsJSONNumber(inRun, inLength)) {
		return false;
	}
	outValue.SetNumber(ReadJSONNumber(inRun, inLength));
	return true;
}

void VJSONImporter::_SetStringValue(VJSONValue& outValue, const uint8* inRun, VIndex inLength)
{
	const VIndex from = static_cast<VIndex>(inRun - fBytes);
	// Room for the worst case, given back once decoded.
	const VIndex most = inLength + kDecodeSpare;
	UniChar* buffer = inLength > 0 ? fStore->BeginStringBuffer(most) : nullptr;
	if (buffer == nullptr) {
		fScratch.clear();
		_AppendRun(fBytes, from, from + inLength);
		_SetStringValue(outValue, fScratch.data(), static_cast<VIndex>(fScratch.size()));
		return;
	}
	const VIndex length = static_cast<VIndex>(_DecodeRun(fBytes, from, from + inLength, buffer) - buffer);
	fStore->EndStringBuffer(buffer, most, length, 1);
	VInlineString text;
	text.fLength = length;
	text.fString = buffer;
	text.fMaxLength = length;
	outValue._TakeCountedString(text, _NextStringTag());
}

void VJSONImporter::_SetStringValue(VJSONValue& outValue, const UniChar* inUnits, VIndex inLength)
{
	UniChar* buffer = fStore->NewStringBuffer(inUnits, inLength, 1);
	if (buffer == nullptr) {
		outValue._SetStringFromUnits(inUnits, inLength);
		return;
	}
	VInlineString text;
	text.fLength = inLength;
	text.fString = buffer;
	text.fMaxLength = inLength;
	// The value takes the buffer's first count, made with it.
	outValue._TakeCountedString(text, _NextStringTag());
}

VError VJSONImporter::_ParseObject(VJSONObject* ioObject, uint32 inHolder)
{
	const size_t base = fPendingMembers.size();
	VError error = VE_OK;
	int32 members = 0;
	uint32 previousName = 0;
	bool plain = true;
	bool binaryTextSeen = false;
	// Each kept name is marked with the last object that named it: while
	// this one reads, only it and the objects within it (later ones) mark,
	// so a mark from it or later may be the same name twice.
	const uint32 serial = ++fObjectSerial;
	for (;;) {
		// A name read from UTF-8 is left as its bytes, found among the kept
		// names by them most often, decoded only otherwise.
		Token token;
		fRunsLeftRaw = fBytes != nullptr && fSymbols == nullptr;
		JsonToken kind = _NextTokenQuoted(token, &error);
		fRunsLeftRaw = false;
		if (error != VE_OK)
			break;
		if (kind == jsonEndObject) {
			if (members > 0)
				error = _ThrowErrorExtraComma("}");
			break;
		}
		if (kind != jsonString) {
			error = _ThrowErrorInvalidToken(_TokenText(token), members == 0 ? kExpectFirstName : kExpectName);
			break;
		}
		if (!token.fQuoted && (fOptions & kOption_Strict) != 0) {
			_DecodeRun(token);
			error = _ThrowErrorInvalidToken(_TokenText(token), kExpectName);
			break;
		}
		// The name is kept apart: the next token reuses the scratch text.
		const uint64 after = _After(members == 0, previousName, inHolder);
		bool isNew = false;
		uint32 place = 0;
		if (token.fRun != nullptr) {
			// Most often the name met there last time, tried here inline.
			if (const uint32* guess = _Guess(after); guess != nullptr && *guess != 0) {
				const KeptName& kept = fNames[*guess - 1];
				if (kept.fByteLength == token.fRunLength && kept.fBytes != nullptr &&
					SameBytes(kept.fBytes, token.fRun, static_cast<size_t>(token.fRunLength)))
					place = *guess;
			}
			if (place == 0)
				place = _InternNameBytes(token.fRun, token.fRunLength, after, isNew);
		}
		if (place == 0) {
			const uint8* const bytes = token.fRun;
			const VIndex byteLength = token.fRunLength;
			_DecodeRun(token);
			place = _InternName(token.fUnits, token.fLength, bytes, byteLength, after, isNew);
		}
		previousName = place;
		if (place != 0) {
			uint32& mark = fNameCounts[place - 1].fLastObject;
			plain = plain && fNameCounts[place - 1].fShared && mark < serial;
			mark = serial;
		} else {
			plain = false;
		}
		const bool binaryText = place != 0 ? fNameCounts[place - 1].fBinaryText
										   : fLongName.EqualToStringRaw(VJSONBinaryImporter::GetTextPropertyName());
		binaryTextSeen = binaryTextSeen || binaryText;
		// The binary payload's text stays text under the date options:
		// turned into a date it would no longer mark the object, which
		// would then be written as one that no reader takes back.
		const bool mayBeDate = (fOptions & (kOption_Dates | kOption_ISODates)) != 0 && !binaryText;
		StPathUpdater path(*this);
		if (fSymbols != nullptr && token.fLength > 0) {
			if (!fPath.IsEmpty() && token.fUnits[0] != u'[')
				fPath.AppendUniChar(u'.');
			fPath.AppendUniChars(token.fUnits, token.fLength);
			_RecordSymbol(_Column(fPos) - token.fLength - 2);
		}
		if (!_TakeAdjacent(u':')) {
			Token colon;
			kind = _NextToken(colon, &error);
			if (error != VE_OK)
				break;
			if (kind != jsonAssigne) {
				error = _ThrowErrorInvalidToken(_GetStartTokenFirstChar(), kExpectColon);
				break;
			}
		}
		Token valueToken;
		kind = _NextValueToken(valueToken, &error);
		if (error != VE_OK)
			break;
		if (kind != jsonBeginObject && kind != jsonBeginArray && kind != jsonString) {
			error = _ThrowErrorInvalidToken(_TokenText(valueToken), kExpectValue);
			break;
		}
		// The member is read in its place on the stack, which the members
		// of a container value may move: it is found again by its place. A
		// value that fails is no property: an earlier value of the same name
		// stays.
		const size_t slot = fPendingMembers.size();
		fPendingMembers.emplace_back(VJSONPropertyMap::Entry::TakeCount{}, _CountedName(place),
									 VJSONValue::DrawnStamp{}, _NewStamp());
		if (kind == jsonString) {
			error = _StringToValue(valueToken, fPendingMembers[slot].GetValue(), kExpectValue, mayBeDate);
		} else {
			error = _NewContainer(kind, fPendingMembers[slot].GetValue());
			VJSONContainer* const made = VJSONContainer::FromValue(fPendingMembers[slot].GetValue());
			if (error == VE_OK)
				error = _ParseContents(made, place);
			// Only an object just closed with a binary object's text may be
			// replaced by the tree it carries.
			if (error == VE_OK && fClosedMayBeBinary) {
				error = _ExpandBinaryObject(fPendingMembers[slot].GetValue());
				if (error == VE_OK && VJSONContainer::FromValue(fPendingMembers[slot].GetValue()) != made) {
					fUnfilledMembers.push_back(slot);
					plain = false;
				}
			}
		}
		if (error != VE_OK) {
			fPendingMembers.DestroyFrom(slot);
			break;
		}
		++members;
		if (_TakeAdjacent(u','))
			continue;
		if (_TakeAdjacent(u'}'))
			break;
		Token next;
		kind = _NextToken(next, &error);
		if (error != VE_OK || kind == jsonEndObject)
			break;
		if (kind != jsonSeparator) {
			error = _ThrowErrorInvalidToken(_TokenText(next), kExpectAfterMember);
			break;
		}
	}
	_StoreMembers(ioObject, base, plain, error);
	fClosedMayBeBinary = binaryTextSeen;
	return error;
}

void VJSONImporter::_StoreMembers(VJSONObject* ioObject, size_t inBase, bool inPlain, VError& ioError)
{
	const size_t count = fPendingMembers.size() - inBase;
	VJSONPropertyMap::Entry* const members = fPendingMembers.data() + inBase;
	VJSONParseStore::StBlocksFrom blocks(*fStore);
	if (inPlain && ioObject->_AdoptParsed(members, count)) {
		fPendingMembers.ForgetFrom(inBase);
		return;
	}
	ioObject->_ReserveParsed(count);
	auto unfilled = std::lower_bound(fUnfilledMembers.begin(), fUnfilledMembers.end(), inBase);
	for (size_t i = inBase; i < fPendingMembers.size(); ++i) {
		VJSONPropertyMap::Entry& member = fPendingMembers[i];
		VJSONValue& value = member.GetValue();
		const bool container = value.IsObject() || value.IsArray();
		const bool filled = container && (unfilled == fUnfilledMembers.end() || *unfilled != i);
		if (unfilled != fUnfilledMembers.end() && *unfilled == i)
			++unfilled;
		if (!ioObject->_SetParsedProperty(member.GetName(), std::move(value), filled, member._GetNameRecord()) &&
			container && !filled &&
			ioError == VE_OK)
			ioError = _ThrowErrorMalformed();
	}
	fPendingMembers.DestroyFrom(inBase);
	fUnfilledMembers.erase(std::lower_bound(fUnfilledMembers.begin(), fUnfilledMembers.end(), inBase),
						   fUnfilledMembers.end());
}

void VJSONImporter::_StoreElements(VJSONArray* ioArray, size_t inBase, bool inPlain, VError& ioError)
{
	const size_t count = fPendingElements.size() - inBase;
	VJSONParseStore::StBlocksFrom blocks(*fStore);
	if (inPlain && ioArray->_AdoptParsed(fPendingElements.data() + inBase, count)) {
		fPendingElements.ForgetFrom(inBase);
		return;
	}
	ioArray->_ReserveParsed(count);
	auto unfilled = std::lower_bound(fUnfilledElements.begin(), fUnfilledElements.end(), inBase);
	for (size_t i = inBase; i < fPendingElements.size(); ++i) {
		VJSONValue& value = fPendingElements[i];
		const bool container = value.IsObject() || value.IsArray();
		const bool filled = container && (unfilled == fUnfilledElements.end() || *unfilled != i);
		if (unfilled != fUnfilledElements.end() && *unfilled == i)
			++unfilled;
		if (!ioArray->_PushParsed(std::move(value), filled) && container && !filled && ioError == VE_OK)
			ioError = _ThrowErrorMalformed();
	}
	fPendingElements.DestroyFrom(inBase);
	fUnfilledElements.erase(std::lower_bound(fUnfilledElements.begin(), fUnfilledElements.end(), inBase),
							fUnfilledElements.end());
}

VError VJSONImporter::_ParseArray(VJSONArray* ioArray, uint32 inHolder)
{
	const size_t base = fPendingElements.size();
	VError error = VE_OK;
	int32 counter = 0;
	int32 elements = 0;
	bool plain = true;
	for (;;) {
		StPathUpdater path(*this);
		if (fSymbols != nullptr) {
			fPath.AppendUniChar(u'[');
			fPath.AppendLong(counter);
			fPath.AppendUniChar(u']');
		}
		++counter;
		Token token;
		JsonToken kind = _NextValueToken(token, &error);
		if (error != VE_OK)
			break;
		if (fSymbols != nullptr && (kind == jsonBeginObject || kind == jsonBeginArray || kind == jsonString)) {
			VIndex offset = _Column(fPos);
			if (kind == jsonString) {
				offset -= token.fLength;
				if (fPos > 0 && _At(fPos - 1) == u'"')
					offset -= 2;
			} else {
				offset -= 1;
			}
			_RecordSymbol(offset);
		}
		if (kind == jsonEndArray) {
			if (elements > 0)
				error = _ThrowErrorExtraComma("]");
			break;
		}
		if (kind != jsonBeginArray && kind != jsonBeginObject && kind != jsonString) {
			error = _ThrowErrorInvalidToken(_TokenText(token), elements > 0 ? kExpectValue : kExpectElement);
			break;
		}
		// Read in its place on the stack, found again by its place; a value
		// that fails is no element.
		const size_t slot = fPendingElements.size();
		fPendingElements.emplace_back(VJSONValue::DrawnStamp{}, _NewStamp());
		if (kind == jsonString) {
			error = _StringToValue(token, fPendingElements[slot], kExpectElement);
		} else {
			error = _NewContainer(kind, fPendingElements[slot]);
			VJSONContainer* const made = VJSONContainer::FromValue(fPendingElements[slot]);
			if (error == VE_OK)
				error = _ParseContents(made, inHolder);
			// Only an object just closed with a binary object's text may be
			// replaced by the tree it carries.
			if (error == VE_OK && fClosedMayBeBinary) {
				error = _ExpandBinaryObject(fPendingElements[slot]);
				if (error == VE_OK && VJSONContainer::FromValue(fPendingElements[slot]) != made) {
					fUnfilledElements.push_back(slot);
					plain = false;
				}
			}
		}
		if (error != VE_OK) {
			fPendingElements.DestroyFrom(slot);
			break;
		}
		++elements;
		if (_TakeAdjacent(u','))
			continue;
		if (_TakeAdjacent(u']'))
			break;
		Token next;
		kind = _NextToken(next, &error);
		if (error != VE_OK || kind == jsonEndArray)
			break;
		if (kind != jsonSeparator) {
			error = _ThrowErrorInvalidToken(_GetStartTokenFirstChar(), kExpectAfterElement);
			break;
		}
	}
	_StoreElements(ioArray, base, plain, error);
	return error;
}

VJSONClass* VJSONImporter::_ObjectClass()
{
	// Resolved once per reading rather than once per object; the reader
	// holds the class meanwhile, as its objects do.
	if (!fObjectClassResolved) {
		fObjectClassResolved = true;
		fObjectClass = VJSONObject::_ProcessObjectClass();
		if (fObjectClass != nullptr)
			fObjectClass->UseClassObject();
	}
	return fObjectClass;
}

void VJSONImporter::_DrawStamps()
{
	fNextStamp = VJSONValue::_DrawStamps(kDrawnAtOnce);
	fStampsLeft = kDrawnAtOnce;
	// 0 is no stamp: skipped when the counter wraps.
	if (fNextStamp == 0) {
		++fNextStamp;
		--fStampsLeft;
	}
}

VStorageLocker* VJSONImporter::_SharedLocker()
{
	if (!fLocker)
		fLocker = VRefPtr<VStorageLocker>::Adopt(new VStorageLocker());
	return fLocker.Get();
}

// ---------------------------------------------------------------------------
// Symbols

VJSONImporter::StPathUpdater::StPathUpdater(VJSONImporter& inImporter)
: fImporter(inImporter), fLength(inImporter.fPath.GetLength())
{
}

VJSONImporter::StPathUpdater::~StPathUpdater()
{
	if (fImporter.fSymbols != nullptr && fImporter.fPath.GetLength() != fLength)
		fImporter.fPath.Truncate(fLength);
}

void VJSONImporter::_RecordSymbol(VIndex inOffset)
{
	VRefPtr<VJSONObject> entry = VRefPtr<VJSONObject>::Adopt(new VJSONObject());
	entry->SetProperty(sLine, VJSONValue(static_cast<double>(fLine)));
	entry->SetProperty(sOffset, VJSONValue(static_cast<double>(inOffset)));
	fSymbols->SetProperty(fPath, VJSONValue(entry.Get()));
	fSymbolChars += static_cast<uint64>(fPath.GetLength());
}

void VJSONImporter::SetPathLineForEncompasingObject()
{
	if (fSymbols == nullptr)
		return;
	VStr<4> saved(fPath);
	fPath.FromCString("}");
	_RecordSymbol(_Column(fPos) - 1);
	fPath.FromString(saved);
}

// ---------------------------------------------------------------------------
// Errors

VString VJSONImporter::_TokenToString(JsonToken inKind)
{
	static const char* const kTexts[] = {"", "{", "}", "[", "]", ",", ":", "\"", "!"};
	if (inKind < 0 || inKind > jsonUnknown)
		return VString();
	return VString(kTexts[inKind]);
}

VString VJSONImporter::_TokenText(const Token& inToken)
{
	if (inToken.fKind == jsonString)
		return VString(inToken.fUnits, inToken.fLength);
	return _TokenToString(inToken.fKind);
}

VString VJSONImporter::_GetStartTokenFirstChar() const
{
	VIndex pos = fTokenStart;
	while (pos < fLength && _At(pos) < 33)
		++pos;
	if (pos >= fLength)
		return VString();
	if (fBytes != nullptr)
		return VString(ImporterDecodeUTF8(fBytes, pos, fLength).fUnits[0]);
	return VString(fText[pos]);
}

VError VJSONImporter::_ThrowErrorMalformed()
{
	// The place of the first non-blank character from the token start,
	// lines counted as the tokenizer counts them (LF, or CR alone), and the
	// position from the start of that line.
	VIndex target = fTokenStart;
	while (target < fLength && _At(target) < 33)
		++target;
	int32 line = 1;
	VIndex lineStart = 0;
	for (VIndex i = 0; i < target && i < fLength; ++i) {
		unsigned c = _At(i);
		if (c == 10 || (c == 13 && (i + 1 >= fLength || _At(i + 1) != 10))) {
			++line;
			lineStart = i + 1;
		}
	}
	StThrowError<> error(VE_JSON_MALFORMED);
	VString source;
	if (!fSourceName.IsEmpty()) {
		source.FromString(fSourceName);
		source.AppendCString(", ");
	}
	error->SetString(VString("source"), source);
	error->SetLong(VString("line"), line);
	error->SetLong(VString("position"), static_cast<int32>(_Units(lineStart, target) + 1));
	return VE_JSON_MALFORMED;
}

VError VJSONImporter::_ThrowErrorInvalidToken(const VString& inFound, const char* inExpected)
{
	if ((fOptions & kOption_QuietInvalidTokens) != 0)
		return VE_JSON_MALFORMED;
	{
		StThrowError<> error(inFound.IsEmpty() ? VE_JSON_UNEXPECTED_END : VE_JSON_INVALID_TOKEN);
		error->SetString(VString("found"), inFound);
		error->SetString(VString("expected"), VString(inExpected));
	}
	return _ThrowErrorMalformed();
}

VError VJSONImporter::_ThrowErrorUnterminated()
{
	{
		StThrowError<> error(VE_JSON_UNTERMINATED);
		error->SetString(VString("token"), VString("\""));
	}
	return _ThrowErrorMalformed();
}

VError VJSONImporter::_ThrowErrorExtraComma(const char* inToken)
{
	{
		StThrowError<> error(VE_JSON_EXTRA_COMMA);
		error->SetString(VString("token"), VString(inToken));
	}
	return _ThrowErrorMalformed();
}

} // namespace qirn
