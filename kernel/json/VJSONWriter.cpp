#include "json/VJSONWriter.h"

#include "core/VReal.h"
#include "core/VTime.h"
#include "json/IJSONObject.h"
#include "json/VJSONArray.h"
#include "json/VJSONClass.h"
#include "json/VJSONErrors.h"
#include "json/VJSONNesting.h"
#include "json/VJSONObject.h"
#include "json/VJSONPropertyIterator.h"
#include "json/VStorageLocker.h"
#include "runtime/VError.h"

#include <algorithm>
#include <cstring>

namespace qirn {

VJSONWriter::VJSONWriter(VDBLanguageContext* inContext, uint32 inOptions)
: fContext(inContext), fOptions(inOptions), fIndentUnit("\t"), fMaxLength(VString::kMaxLength)
{
	if ((fOptions & kOption_Pretty) != 0)
		fIndent.FromCString("\n");
}

VJSONWriter::VJSONWriter(uint32 inOptions) : VJSONWriter(nullptr, inOptions)
{
}

VJSONWriter::~VJSONWriter() = default;

void VJSONWriter::IncrementLevel()
{
	++fLevel;
	if ((fOptions & kOption_Pretty) != 0)
		fIndent.AppendString(fIndentUnit);
}

void VJSONWriter::DecrementLevel()
{
	--fLevel;
	if ((fOptions & kOption_Pretty) != 0 && fIndent.GetLength() > 1)
		fIndent.Truncate(fIndent.GetLength() - fIndentUnit.GetLength());
}

void VJSONWriter::InsertIndentString(VString& ioText) const
{
	if ((fOptions & kOption_Pretty) != 0)
		ioText.Insert(fIndent, 1);
}

void VJSONWriter::AppendIndentString(VString& ioText) const
{
	if ((fOptions & kOption_Pretty) != 0)
		ioText.AppendString(fIndent);
}

// ---------------------------------------------------------------------------
// The text being made

namespace {

// UTF-16 units appended to the caller's string.
class JSONUnitsOut {
public:
	using Mark = VIndex;

	explicit JSONUnitsOut(VString& ioText) : fText(ioText) {}

	VIndex Units() const { return fText.GetLength(); }
	size_t Size() const { return static_cast<size_t>(fText.GetLength()); }
	void Expect(size_t /*inUnits*/) {}
	Mark GetMark() const { return fText.GetLength(); }
	void TruncateTo(Mark inMark) { fText.Truncate(inMark); }
	void AppendUnits(const UniChar* inUnits, VIndex inCount) { fText.AppendUniChars(inUnits, inCount); }
	void AppendASCII(const char* inText, VIndex inLength)
	{
		UniChar units[32];
		for (VIndex done = 0; done < inLength;) {
			const VIndex chunk = std::min<VIndex>(inLength - done, 32);
			for (VIndex i = 0; i < chunk; ++i)
				units[i] = static_cast<UniChar>(inText[done + i]);
			fText.AppendUniChars(units, chunk);
			done += chunk;
		}
	}
	VError AppendJSONString(const VString& inText, uint32 inOptions) { return inText.AppendJSONString(fText, inOptions); }
	VError AppendJSONString(const VInlineString& inText, uint32 inOptions)
	{
		return VString(inText, true).AppendJSONString(fText, inOptions);
	}

private:
	VString& fText;
};

// UTF-8 bytes appended to one growing buffer, encoded as the whole UTF-16
// text would be: a pair split between two appends is one character, a lone
// half of a pair three bytes of its own, and a first half left at the very
// end nothing. The units are counted too: limits and cuts count them. The
// caller's string is the buffer: sized ahead (doubling, or to an estimate)
// and written through a cursor, cut to what was written at the end.
class JSONBytesOut {
public:
	struct Mark {
		size_t fBytes;
		VIndex fUnits;
		UniChar fHigh;
	};

	explicit JSONBytesOut(std::string& ioBytes) : fBytes(ioBytes), fSize(ioBytes.size()) {}

	VIndex Units() const { return fUnits; }
	size_t Size() const { return fSize; }
	// Room for about inBytes in all, made at once rather than by doublings
	// that each copy what is written.
	void Expect(size_t inBytes)
	{
		if (inBytes > fBytes.size())
			fBytes.resize(inBytes);
	}
	Mark GetMark() const { return {fSize, fUnits, fHigh}; }
	void TruncateTo(const Mark& inMark)
	{
		fSize = inMark.fBytes;
		fUnits = inMark.fUnits;
		fHigh = inMark.fHigh;
	}
	void AppendUnits(const UniChar* inUnits, VIndex inCount)
	{
		fUnits += inCount;
		char* out = _Room(4 * static_cast<size_t>(inCount) + 4);
		for (VIndex i = 0; i < inCount; ++i)
			out = _Put(out, inUnits[i]);
		fSize = static_cast<size_t>(out - fBytes.data());
	}
	void AppendASCII(const char* inText, VIndex inLength)
	{
		char* out = _FlushHigh(_Room(static_cast<size_t>(inLength) + 4));
		std::memcpy(out, inText, static_cast<size_t>(inLength));
		fUnits += inLength;
		fSize = static_cast<size_t>(out + inLength - fBytes.data());
	}
	VError AppendJSONString(const VString& inText, uint32 inOptions)
	{
		return _AppendJSONUnits(inText.GetCPointer(), inText.GetLength(), inOptions);
	}
	// A string value's units read where they are, without a string around them.
	VError AppendJSONString(const VInlineString& inText, uint32 inOptions)
	{
		return _AppendJSONUnits(inText.fString, inText.fLength, inOptions);
	}
	// The buffer cut to what was written; a first half of a pair left at the
	// end is dropped, as the encoding of the whole text drops it.
	void Finish()
	{
		fHigh = 0;
		fBytes.resize(fSize);
	}

private:
	// As VString::AppendJSONString writes it, straight into bytes.
	VError _AppendJSONUnits(const UniChar* inUnits, VIndex inLength, uint32 inOptions)
	{
		const UniChar* const units = inUnits;
		const VIndex length = inLength;
		const bool quotes = (inOptions & VString::kJSON_WithQuotes) != 0;
		if ((inOptions & VString::kJSON_Raw) != 0) {
			if (static_cast<int64>(length) + (quotes ? 2 : 0) > VString::kMaxLength - fUnits)
				return _TooLong();
			if (quotes)
				AppendASCII("\"", 1);
			AppendUnits(units, length);
			if (quotes)
				AppendASCII("\"", 1);
			return VE_OK;
		}
		if (6 * static_cast<int64>(length) + 4 >= VString::kMaxLength - fUnits)
			return _TooLong();
		const bool escapeAmp = (inOptions & VString::kJSON_EscapeAmpAndApos) != 0;
		// Six bytes a unit at most (an escape), four for the quotes and a
		// half pair written alone before them.
		char* out = _FlushHigh(_Room(6 * static_cast<size_t>(length) + 8));
		VIndex units32 = 0;
		if (quotes) {
			*out++ = '"';
			++units32;
		}
		for (VIndex i = 0; i < length; ++i) {
			const UniChar c = units[i];
			if (c >= 32 && c < 0x80 && c != u'"' && c != u'\\' && c != 127 &&
				!(escapeAmp && (c == u'&' || c == u'\''))) {
				if (fHigh != 0)
					out = _FlushHigh(out);
				*out++ = static_cast<char>(c);
				++units32;
				continue;
			}
			if (c >= 0x80) {
				out = _Put(out, c);
				++units32;
				continue;
			}
			if (fHigh != 0)
				out = _FlushHigh(out);
			char escape = 0;
			switch (c) {
				case 8: escape = 'b'; break;
				case 9: escape = 't'; break;
				case 10: escape = 'n'; break;
				case 12: escape = 'f'; break;
				case 13: escape = 'r'; break;
				case u'"': escape = '"'; break;
				case u'\\': escape = '\\'; break;
				default: break;
			}
			*out++ = '\\';
			if (escape != 0) {
				*out++ = escape;
				units32 += 2;
			} else {
				static constexpr char kHex[] = "0123456789ABCDEF";
				*out++ = 'u';
				*out++ = '0';
				*out++ = '0';
				*out++ = kHex[(c >> 4) & 15];
				*out++ = kHex[c & 15];
				units32 += 6;
			}
		}
		if (quotes) {
			out = _FlushHigh(out);
			*out++ = '"';
			++units32;
		}
		fUnits += units32;
		fSize = static_cast<size_t>(out - fBytes.data());
		return VE_OK;
	}
	// The cursor, with room for inBytes more.
	char* _Room(size_t inBytes)
	{
		if (fBytes.size() - fSize < inBytes)
			fBytes.resize(std::max({fBytes.size() * 2, fSize + inBytes, size_t(256)}));
		return fBytes.data() + fSize;
	}
	static char* _PutCodePoint(char* ioOut, uint32 inChar)
	{
		if (inChar < 0x80) {
			*ioOut++ = static_cast<char>(inChar);
		} else if (inChar < 0x800) {
			*ioOut++ = static_cast<char>(0xC0 | (inChar >> 6));
			*ioOut++ = static_cast<char>(0x80 | (inChar & 0x3F));
		} else if (inChar < 0x10000) {
			*ioOut++ = static_cast<char>(0xE0 | (inChar >> 12));
			*ioOut++ = static_cast<char>(0x80 | ((inChar >> 6) & 0x3F));
			*ioOut++ = static_cast<char>(0x80 | (inChar & 0x3F));
		} else {
			*ioOut++ = static_cast<char>(0xF0 | (inChar >> 18));
			*ioOut++ = static_cast<char>(0x80 | ((inChar >> 12) & 0x3F));
			*ioOut++ = static_cast<char>(0x80 | ((inChar >> 6) & 0x3F));
			*ioOut++ = static_cast<char>(0x80 | (inChar & 0x3F));
		}
		return ioOut;
	}
	char* _FlushHigh(char* ioOut)
	{
		if (fHigh == 0)
			return ioOut;
		ioOut = _PutCodePoint(ioOut, fHigh);
		fHigh = 0;
		return ioOut;
	}
	char* _Put(char* ioOut, UniChar inUnit)
	{
		if (fHigh != 0) {
			if (inUnit >= 0xDC00 && inUnit <= 0xDFFF) {
				ioOut = _PutCodePoint(ioOut, (static_cast<uint32>(fHigh) << 10) + inUnit - 0x35FDC00);
				fHigh = 0;
				return ioOut;
			}
			ioOut = _FlushHigh(ioOut);
		}
		if (inUnit >= 0xD800 && inUnit <= 0xDBFF) {
			fHigh = inUnit;
			return ioOut;
		}
		return _PutCodePoint(ioOut, inUnit);
	}
	VError _TooLong()
	{
		_ThrowError(VE_STRING_ALLOC_FAILED);
		return VE_STRING_ALLOC_FAILED;
	}

	std::string& fBytes;
	size_t fSize;
	VIndex fUnits = 0;
	UniChar fHigh = 0;
};

} // namespace

// ---------------------------------------------------------------------------

template <class Out>
VError VJSONWriter::_Stringify(const VJSONValue* inValue, const VJSONObject* inObject, const VJSONArray* inArray,
							   Out& ioOut)
{
	if (inValue != nullptr)
		return _WriteValue(*inValue, ioOut);
	if (inArray != nullptr)
		return _WriteArray(inArray, ioOut);
	return _WriteObject(inObject, ioOut);
}

VError VJSONWriter::StringifyValue(const VJSONValue& inValue, VString& outText)
{
	if (inValue.GetType() == JSON_lastType)
		return VE_OK;
	VString text;
	JSONUnitsOut out(text);
	VError error = _Stringify(&inValue, nullptr, nullptr, out);
	if (error == VE_OK)
		outText = std::move(text);
	return error;
}

VError VJSONWriter::StringifyObject(const VJSONObject* inObject, VString& outText)
{
	VString text;
	JSONUnitsOut out(text);
	VError error = _Stringify(nullptr, inObject, nullptr, out);
	if (error == VE_OK)
		outText = std::move(text);
	return error;
}

VError VJSONWriter::StringifyArray(const VJSONArray* inArray, VString& outText)
{
	VString text;
	JSONUnitsOut out(text);
	VError error = inArray == nullptr ? _Stringify(nullptr, nullptr, nullptr, out)
									  : _Stringify(nullptr, nullptr, inArray, out);
	if (error == VE_OK)
		outText = std::move(text);
	return error;
}

VError VJSONWriter::StringifyValueToUTF8(const VJSONValue& inValue, std::string& outBytes)
{
	if (inValue.GetType() == JSON_lastType)
		return VE_OK;
	const size_t before = outBytes.size();
	JSONBytesOut out(outBytes);
	VError error = _Stringify(&inValue, nullptr, nullptr, out);
	out.Finish();
	if (error != VE_OK)
		outBytes.resize(before);
	return error;
}

// ---------------------------------------------------------------------------

template <class Out>
bool VJSONWriter::_Fits(const Out& inOut, VIndex inCount) const
{
	if (inCount <= fMaxLength - inOut.Units())
		return true;
	_ThrowError(VE_STRING_ALLOC_FAILED);
	return false;
}

template <class Out>
bool VJSONWriter::_AppendUnits(Out& ioOut, const UniChar* inUnits, VIndex inCount) const
{
	if (!_Fits(ioOut, inCount))
		return false;
	ioOut.AppendUnits(inUnits, inCount);
	return true;
}

template <class Out>
bool VJSONWriter::_AppendASCII(Out& ioOut, const char* inText, VIndex inLength) const
{
	if (!_Fits(ioOut, inLength))
		return false;
	ioOut.AppendASCII(inText, inLength);
	return true;
}

template <class Out>
bool VJSONWriter::_AppendASCII(Out& ioOut, const char* inText) const
{
	return _AppendASCII(ioOut, inText, static_cast<VIndex>(std::strlen(inText)));
}

template <class Out, class Text>
VError VJSONWriter::_AppendJSONText(const Text& inText, Out& ioOut) const
{
	const auto before = ioOut.GetMark();
	VError error = ioOut.AppendJSONString(inText, fOptions);
	if (error == VE_OK && ioOut.Units() > fMaxLength) {
		ioOut.TruncateTo(before);
		_ThrowError(VE_STRING_ALLOC_FAILED);
		error = VE_STRING_ALLOC_FAILED;
	}
	return error;
}

bool VJSONWriter::_OnStack(const void* inContainer) const
{
	return std::find(fStack.begin(), fStack.end(), inContainer) != fStack.end();
}

bool VJSONWriter::_CountPart(VIndex inLength)
{
	if ((fOptions & kOption_Truncate) == 0)
		return false;
	if (fCount > kTruncateAfter)
		return true;
	fCount += static_cast<uint32>(inLength);
	return false;
}

// After the last part: the indent of the (outer) level when pretty, the
// closing bracket unless cut short, and the ellipsis once per writer.
template <class Out>
bool VJSONWriter::_CloseOff(Out& ioOut, bool inTruncated, UniChar inClosing)
{
	if ((fOptions & kOption_Pretty) != 0 && !_AppendUnits(ioOut, fIndent.GetCPointer(), fIndent.GetLength()))
		return false;
	if (!inTruncated)
		return _AppendUnits(ioOut, &inClosing, 1);
	if (fEllipsis)
		return true;
	fEllipsis = true;
	return _AppendASCII(ioOut, "...");
}

template <class Out>
VError VJSONWriter::_WriteValue(const VJSONValue& inValue, Out& ioText)
{
	switch (inValue.GetType()) {
		case JSON_null:
		case JSON_undefined:
			return _AppendASCII(ioText, "null") ? VE_OK : VE_STRING_ALLOC_FAILED;
		case JSON_false:
			return _AppendASCII(ioText, "false") ? VE_OK : VE_STRING_ALLOC_FAILED;
		case JSON_true:
			return _AppendASCII(ioText, "true") ? VE_OK : VE_STRING_ALLOC_FAILED;
		case JSON_string:
			return _AppendJSONText(*inValue.GetInlineString(), ioText);
		case JSON_number: {
			char number[VReal::kJSONCharsSize];
			const size_t length = VReal::RealToJSONChars(inValue.GetNumber(), number);
			return _AppendASCII(ioText, number, static_cast<VIndex>(length)) ? VE_OK : VE_STRING_ALLOC_FAILED;
		}
		case JSON_object:
			return _WriteObject(inValue.GetObject(), ioText);
		case JSON_array:
			return _WriteArray(inValue.GetArray(), ioText);
		case JSON_date: {
			VTime time;
			if ((fOptions & kOption_DatesAtLocalMidnight) != 0) {
				int16 year = 0, month = 0, day = 0;
				inValue.GetDate(year, month, day);
				time.FromLocalTime(year, month, day, 0, 0, 0, 0);
			} else {
				inValue.GetTime(time);
			}
			VString text;
			VError error = time.GetJSONString(text, fOptions);
			if (error == VE_OK && !_AppendUnits(ioText, text.GetCPointer(), text.GetLength()))
				error = VE_STRING_ALLOC_FAILED;
			return error;
		}
		default:
			return VE_OK;
	}
}

template <class Out>
bool VJSONWriter::_WritePart(const VString* inName, const VJSONValue& inValue, bool inFirst, UniChar inOpening,
							 Out& ioText, VError& ioError, bool& ioTruncated)
{
	const UniChar separator = inFirst ? inOpening : u',';
	if (!_AppendUnits(ioText, &separator, 1)) {
		ioError = VE_STRING_ALLOC_FAILED;
		return false;
	}
	const VIndex partStart = ioText.Units();
	const bool pretty = (fOptions & kOption_Pretty) != 0;
	if (pretty && !_AppendUnits(ioText, fIndent.GetCPointer(), fIndent.GetLength())) {
		ioError = VE_STRING_ALLOC_FAILED;
		return false;
	}
	if (inName != nullptr) {
		ioError = _AppendJSONText(*inName, ioText);
		if (ioError == VE_OK && !_AppendUnits(ioText, pretty ? u": " : u":", pretty ? 2 : 1))
			ioError = VE_STRING_ALLOC_FAILED;
		if (ioError != VE_OK)
			return false;
	}
	ioError = _WriteValue(inValue, ioText);
	if (ioError != VE_OK)
		return false;
	if (_CountPart(ioText.Units() - partStart)) {
		ioTruncated = true;
		return false;
	}
	return true;
}

template <class Out>
VError VJSONWriter::_WriteObject(const VJSONObject* inObject, Out& ioText)
{
	if (inObject == nullptr)
		return _AppendASCII(ioText, "undefined") ? VE_OK : VE_STRING_ALLOC_FAILED;
	if (_OnStack(inObject)) {
		if ((fOptions & kOption_CircularAsText) != 0)
			return _AppendASCII(ioText, "\"[circular]\"") ? VE_OK : VE_STRING_ALLOC_FAILED;
		_ThrowError(VE_JSON_CIRCULAR);
		return VE_JSON_CIRCULAR;
	}
	if ((fOptions & kOption_RefuseObjectsWrittenTwice) != 0 &&
		!fWritten.try_emplace(inObject, VJSONValue(const_cast<VJSONObject*>(inObject))).second) {
		_ThrowError(VE_JSON_OBJECT_WRITTEN_TWICE);
		return VE_JSON_OBJECT_WRITTEN_TWICE;
	}
	VError error = CheckJSONStack();
	if (error != VE_OK)
		return error;
	fStack.push_back(inObject);
	struct Popper {
		std::vector<const void*>& fStack;
		~Popper() { fStack.pop_back(); }
	} popper{fStack};

	if ((fOptions & kOption_RefuseDerivedObjects) != 0 && !inObject->IsGenericObject()) {
		_ThrowError(VE_JSON_NOT_GENERIC_OBJECT);
		return VE_JSON_NOT_GENERIC_OBJECT;
	}
	if (IJSONObject* impl = inObject->GetImplementation(); impl != nullptr) {
		if ((fOptions & kOption_RefuseBinaryObjects) != 0 && impl->IJSON_GetBinarySignature() != 0) {
			_ThrowError(VE_JSON_BINARY_OBJECT_REFUSED);
			return VE_JSON_BINARY_OBJECT_REFUSED;
		}
		VString text;
		VError hookError = VE_OK;
		EJSONStatus status = impl->IJSON_Stringify(inObject, *this, text, &hookError);
		if (status == eJSONStatus_Handled)
			return _AppendUnits(ioText, text.GetCPointer(), text.GetLength()) ? VE_OK : VE_STRING_ALLOC_FAILED;
		if (status == eJSONStatus_Failed)
			return hookError;
	}

	const auto start = ioText.GetMark();
	bool truncated = false;
	bool first = true;
	IncrementLevel();
	const VJSONClass* theClass = inObject->GetClass();
	if (inObject->GetImplementation() == nullptr && inObject->_GetStorageLocker() == nullptr &&
		(theClass == nullptr || !theClass->HasGetters())) {
		// A plain object nobody shares has only its own properties: they are
		// read in place, in their order, without an iterator's copies. Only
		// writing a container runs code (its implementation, its getters),
		// which may remove members from here: an object that holds one is
		// walked over a held copy of its members instead.
		const VJSONObject::PropertyMap& map = inObject->_GetMap();
		const size_t base = fOrder.size();
		const size_t count = map.size();
		fOrder.resize(base + count);
		bool holdsContainer = false;
		size_t place = base;
		for (const auto& entry : map) {
			fOrder[place++] = &entry;
			holdsContainer = holdsContainer || VJSONContainer::FromValue(entry.GetValue()) != nullptr;
		}
		if (holdsContainer) {
			std::vector<std::pair<VString, VJSONValue>> members;
			members.reserve(count);
			for (size_t i = 0; i < count; ++i)
				members.emplace_back(fOrder[base + i]->GetName(), fOrder[base + i]->GetValue());
			fOrder.resize(base);
			for (const auto& [name, member] : members) {
				const bool written = _WritePart(&name, member, first, u'{', ioText, error, truncated);
				first = false;
				if (!written)
					break;
			}
		} else {
			for (size_t i = 0; i < count; ++i) {
				const auto* entry = fOrder[base + i];
				// The name borrowed: nothing runs meanwhile that could remove it.
				const VString name(entry->GetNameText(), true);
				const bool written = _WritePart(&name, entry->GetValue(), first, u'{', ioText, error, truncated);
				first = false;
				if (!written)
					break;
			}
			fOrder.resize(base);
		}
	} else {
		for (VJSONPropertyConstOrderedIterator it(inObject, 0); it.IsValid(); ++it) {
			const bool written = _WritePart(&it.GetName(), it.GetValue(fContext), first, u'{', ioText, error, truncated);
			first = false;
			if (!written)
				break;
		}
	}
	DecrementLevel();
	if (error == VE_OK) {
		if (first) {
			if (!_AppendASCII(ioText, "{}"))
				error = VE_STRING_ALLOC_FAILED;
		} else if (!_CloseOff(ioText, truncated, u'}')) {
			error = VE_STRING_ALLOC_FAILED;
		}
	}
	if (error != VE_OK)
		ioText.TruncateTo(start);
	return error;
}

template <class Out>
VError VJSONWriter::_WriteArray(const VJSONArray* inArray, Out& ioText)
{
	if (inArray == nullptr)
		return _AppendASCII(ioText, "undefined") ? VE_OK : VE_STRING_ALLOC_FAILED;
	if (_OnStack(inArray)) {
		_ThrowError(VE_JSON_CIRCULAR);
		return VE_JSON_CIRCULAR;
	}
	// Checked before the empty case too: what is written nests no deeper
	// than what the reader takes.
	VError error = CheckJSONStack();
	if (error != VE_OK)
		return error;
	// An array nobody shares is read in place; a shared one through a copy
	// taken under its lock.
	std::vector<VJSONValue> copied;
	const std::vector<VJSONValue>* values = &inArray->_GetValues();
	if (inArray->_GetStorageLocker() != nullptr) {
		inArray->GetValues(copied);
		values = &copied;
	}
	const size_t count = values->size();
	if (count == 0)
		return _AppendASCII(ioText, "[]") ? VE_OK : VE_STRING_ALLOC_FAILED;
	fStack.push_back(inArray);
	const auto start = ioText.GetMark();
	const size_t startSize = ioText.Size();
	bool truncated = false;
	IncrementLevel();
	// The count read first bounds the walk, as a copy would: code that an
	// element runs may change the array.
	for (size_t i = 0; i < count && i < values->size(); ++i) {
		const VJSONValue& element = (*values)[i];
		const bool written = VJSONContainer::FromValue(element) != nullptr
								 ? _WritePart(nullptr, VJSONValue(element), i == 0, u'[', ioText, error, truncated)
								 : _WritePart(nullptr, element, i == 0, u'[', ioText, error, truncated);
		if (!written)
			break;
		// The size estimate: a long array's elements are alike more often
		// than not, so the text of the first few tells the whole's.
		if (i == 7 && count > 64) {
			const size_t perElement = (ioText.Size() - startSize) / 8;
			ioText.Expect(ioText.Size() + perElement * (count - 8) / 8 * 9);
		}
	}
	DecrementLevel();
	fStack.pop_back();
	if (error == VE_OK && !_CloseOff(ioText, truncated, u']'))
		error = VE_STRING_ALLOC_FAILED;
	if (error != VE_OK)
		ioText.TruncateTo(start);
	return error;
}

} // namespace qirn
