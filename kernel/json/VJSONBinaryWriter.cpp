/*
 * Serializes a JSON tree into a memory buffer in a tagged binary form. Each value is a one-byte
 * tag and its payload, with integers little-endian whatever the host order and texts as
 * length-prefixed UTF-16 units. The public Stream calls clear fWritten, then walk the tree
 * recursively through _StreamValue, _StreamObject and _StreamArray, passing a chain of
 * stack-allocated PathPart steps that records where each value sits. Each object or array reached
 * by that walk is first offered to _StreamReference, which records it with its JSON Pointer on
 * first sight and writes a reference tag and that pointer on each later sight. An object's member
 * list ends with an end marker, a native signature block or a class signature block.
 */
#include "json/VJSONBinaryWriter.h"

#include "json/VJSONArray.h"
#include "json/VJSONClass.h"
#include "json/VJSONNesting.h"
#include "json/VJSONObject.h"
#include "json/VJSONPropertyIterator.h"
#include "core/VTime.h"
#include "runtime/VError.h"

#include <bit>
#include <cstring>
#include <vector>

namespace qirn {

namespace {

// The byte reversal in _PutLE handles only these two orders, so a host of any other order fails to
// compile instead of writing wrong bytes.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

template <class T>
bool _PutLE(VMemoryBuffer<>& ioBuffer, T inValue)
{
	// Going through a byte array lets any trivially copyable T, including a double's bit pattern,
	// be written; reversing them on big-endian hosts makes a uint16 0x1234 always land as 34 then
	// 12.
	unsigned char bytes[sizeof(T)];
	std::memcpy(bytes, &inValue, sizeof(T));
	if constexpr (std::endian::native == std::endian::big) {
		for (size_t i = 0; i < sizeof(T) / 2; ++i)
			std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
	}
	return ioBuffer.AddData(bytes, sizeof(T));
}

bool _PutUnits(VMemoryBuffer<>& ioBuffer, const UniChar* inUnits, size_t inCount)
{
	if constexpr (std::endian::native == std::endian::little) {
		// On little-endian hosts the units are already in stored order and go in with one copy; an
		// empty text adds nothing and counts as success.
		return inCount == 0 || ioBuffer.AddData(inUnits, inCount * sizeof(UniChar));
	} else {
		// On big-endian hosts each unit is swapped and written on its own.
		for (size_t i = 0; i < inCount; ++i) {
			if (!_PutLE<uint16>(ioBuffer, inUnits[i]))
				return false;
		}
		return true;
	}
}

// A length field and the units of a text.
template <class TLength>
bool _PutText(VMemoryBuffer<>& ioBuffer, const UniChar* inUnits, size_t inCount)
{
	// The count must fit TLength: names and class texts are checked against kMaxNameLength before
	// a uint16 length is used for them.
	return _PutLE<TLength>(ioBuffer, static_cast<TLength>(inCount)) && _PutUnits(ioBuffer, inUnits, inCount);
}

bool _IsRootObjectClass(const VJSONClass* inClass)
{
	// A class at depth 0 named "Object" is the plain object class, which gets no class signature
	// block.
	static const VString sObject("Object");
	return inClass->GetDepth() == 0 && inClass->GetName().EqualToStringRaw(sObject);
}

// Escapes one name as a JSON Pointer token, one unit at a time: "a/b~c" becomes "a~1b~0c".
void _AppendEscapedName(VString& ioPointer, const VString& inName)
{
	const UniChar* units = inName.GetCPointer();
	for (VIndex i = 0; i < inName.GetLength(); ++i) {
		if (units[i] == u'~') {
			ioPointer.AppendUniChar(u'~');
			ioPointer.AppendUniChar(u'0');
		} else if (units[i] == u'/') {
			ioPointer.AppendUniChar(u'~');
			ioPointer.AppendUniChar(u'1');
		} else {
			ioPointer.AppendUniChar(units[i]);
		}
	}
}

} // namespace

// Each call starts a stream, whose pointers count from its own root: a
// container remembered from an earlier call would be referred to by a
// pointer into a document the reader never sees (or, its address reused
// by a new container, stand for something else).
VError VJSONBinaryWriter::StreamValue(const VJSONValue& inValue, VMemoryBuffer<>& ioBuffer)
{
	fWritten.clear();
	return _StreamValue(inValue, ioBuffer, nullptr);
}

VError VJSONBinaryWriter::StreamObject(const VJSONObject* inObject, VMemoryBuffer<>& ioBuffer)
{
	fWritten.clear();
	VError error = VE_OK;
	// With fWritten just cleared this registers the root under "#" and returns false, so
	// references met later inside the tree can point back at the root; a null object skips it and
	// is written as a null tag.
	if (inObject != nullptr &&
		_StreamReference(VJSONValue(const_cast<VJSONObject*>(inObject)), ioBuffer, nullptr, error))
		return error;
	return _StreamObject(inObject, ioBuffer, nullptr);
}

VError VJSONBinaryWriter::StreamArray(const VJSONArray* inArray, VMemoryBuffer<>& ioBuffer)
{
	fWritten.clear();
	VError error = VE_OK;
	if (inArray != nullptr && _StreamReference(VJSONValue(const_cast<VJSONArray*>(inArray)), ioBuffer, nullptr, error))
		return error;
	return _StreamArray(inArray, ioBuffer, nullptr);
}

void VJSONBinaryWriter::BuildPathPointerString(const PathPart* inPath, VString& outPointer)
{
	// Steps are gathered from leaf to root through fParent, then appended in reverse: root, member
	// "a/b", index 2 gives "#/a~1b/2"; a null path gives "#".
	std::vector<const PathPart*> steps;
	for (const PathPart* part = inPath; part != nullptr; part = part->fParent)
		steps.push_back(part);
	outPointer.FromUniChar(u'#');
	for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
		outPointer.AppendUniChar(u'/');
		if ((*step)->fName != nullptr)
			_AppendEscapedName(outPointer, *(*step)->fName);
		else
			outPointer.AppendLong8(static_cast<sLONG8>((*step)->fIndex));
	}
}

bool VJSONBinaryWriter::_StreamReference(const VJSONValue& inContainer, VMemoryBuffer<>& ioBuffer,
										 const PathPart* inPath, VError& ioError)
{
	// Keyed by the container's address; try_emplace inserts only on first sight, and the first
	// sight's path is the pointer every later reference uses.
	auto [entry, added] = fWritten.try_emplace(VJSONContainer::FromValue(inContainer));
	if (added) {
		BuildPathPointerString(inPath, entry->second.first);
		entry->second.second = inContainer;
		return false;
	}
	const VString& pointer = entry->second.first;
	// A reference is tag 255 and the pointer text with a uint32 length; a failed write sets
	// ioError yet still returns true, so the caller writes nothing more for this container.
	if (!_PutLE<uint8>(ioBuffer, kTagReference) ||
		!_PutText<uint32>(ioBuffer, pointer.GetCPointer(), static_cast<size_t>(pointer.GetLength())))
		ioError = _MemoryFull();
	return true;
}

VError VJSONBinaryWriter::_StreamValue(const VJSONValue& inValue, VMemoryBuffer<>& ioBuffer, const PathPart* inPath)
{
	VError error = VE_OK;
	bool written = true;
	switch (inValue.GetType()) {
		case JSON_null: written = _PutLE<uint8>(ioBuffer, kTagNull); break;
		case JSON_false: written = _PutLE<uint8>(ioBuffer, kTagFalse); break;
		case JSON_true: written = _PutLE<uint8>(ioBuffer, kTagTrue); break;
		case JSON_undefined: written = _PutLE<uint8>(ioBuffer, kTagUndefined); break;
		case JSON_string: {
			const VInlineString* text = inValue.GetInlineString();
			const UniChar* units = text->fString;
			// A string with a null units pointer is written as an empty text of length 0.
			const int32 length = units != nullptr ? text->fLength : 0;
			written = _PutLE<uint8>(ioBuffer, kTagString) &&
					  _PutText<uint32>(ioBuffer, units, static_cast<size_t>(length));
			break;
		}
		case JSON_number: {
			const double number = inValue.GetNumber();
			uint64 bits;
			// The double goes out as its raw 64-bit pattern, so NaN payloads and negative zero are
			// kept exactly.
			std::memcpy(&bits, &number, sizeof(bits));
			written = _PutLE<uint8>(ioBuffer, kTagNumber) && _PutLE<uint64>(ioBuffer, bits);
			break;
		}
		case JSON_date: {
			VTime time;
			inValue.GetTime(time);
			// A date is stored as the signed 64-bit millisecond count VTime gives.
			written = _PutLE<uint8>(ioBuffer, kTagDate) && _PutLE<int64>(ioBuffer, time.GetMilliseconds());
			break;
		}
		case JSON_object: {
			if (!_StreamReference(inValue, ioBuffer, inPath, error))
				error = _StreamObject(inValue.GetObject(), ioBuffer, inPath);
			break;
		}
		case JSON_array: {
			if (!_StreamReference(inValue, ioBuffer, inPath, error))
				error = _StreamArray(inValue.GetArray(), ioBuffer, inPath);
			break;
		}
		// Any other type writes nothing and reports success.
		default: break;
	}
	if (!written)
		return _MemoryFull();
	return error;
}

VError VJSONBinaryWriter::_StreamArray(const VJSONArray* inArray, VMemoryBuffer<>& ioBuffer, const PathPart* inPath)
{
	// A null array pointer becomes a null tag, not an empty array.
	if (inArray == nullptr)
		return _PutLE<uint8>(ioBuffer, kTagNull) ? VE_OK : _MemoryFull();
	// Arrays nest as deep as objects do: both check the stack.
	VError error = CheckJSONStack();
	if (error != VE_OK)
		return error;
	std::vector<VJSONValue> values;
	// The count precedes the elements; each element's path step carries its index and no name.
	inArray->_GetValuesSharing(values);
	if (!_PutLE<uint8>(ioBuffer, kTagArray) || !_PutLE<uint32>(ioBuffer, static_cast<uint32>(values.size())))
		return _MemoryFull();
	++fDepth;
	// The loop stops at the first error, leaving the elements written so far in the buffer.
	for (size_t i = 0; i < values.size() && error == VE_OK; ++i) {
		const PathPart part{inPath, nullptr, i};
		error = _StreamValue(values[i], ioBuffer, &part);
	}
	--fDepth;
	return error;
}

VError VJSONBinaryWriter::_StreamObject(const VJSONObject* inObject, VMemoryBuffer<>& ioBuffer, const PathPart* inPath)
{
	if (inObject == nullptr)
		return _PutLE<uint8>(ioBuffer, kTagNull) ? VE_OK : _MemoryFull();
	IJSONObject* impl = inObject->GetImplementation();
	if (impl != nullptr) {
		// An implementation may stand for another value in the stream.
		VJSONValue replacement(const_cast<VJSONObject*>(inObject));
		impl->IJSON_GetValueToWriteToBuffer(replacement);
		// A different replacement is written in this object's place through _StreamValue, so it is
		// itself checked for references.
		if (replacement.GetObject() != inObject)
			return _StreamValue(replacement, ioBuffer, inPath);
	}
	VError error = CheckJSONStack();
	if (error != VE_OK)
		return error;
	// A nonzero signature means a native block follows the members, and the member iterator gets
	// kWithoutImplementationNames.
	const OsType signature = impl != nullptr ? impl->IJSON_GetBinarySignature() : 0;
	if (!_PutLE<uint8>(ioBuffer, kTagObject))
		return _MemoryFull();

	++fDepth;
	uint32 options = VJSONPropertyConstOrderedIterator::kWithoutGetterNames |
					 VJSONPropertyConstOrderedIterator::_kSharingTexts;
	if (signature != 0)
		options |= VJSONPropertyConstOrderedIterator::kWithoutImplementationNames;
	for (VJSONPropertyConstOrderedIterator member(inObject, options); member.IsValid() && error == VE_OK; ++member) {
		const VString& name = member.GetName();
		if (name.GetLength() > kMaxNameLength) {
			// Its length would read back as an end marker.
			_ThrowError(VE_STRING_ALLOC_FAILED);
			error = VE_STRING_ALLOC_FAILED;
			break;
		}
		// Each member is a uint16 name length, the name's units, then its value; the path step
		// holds the name so later references to this value get a pointer through it.
		if (!_PutText<uint16>(ioBuffer, name.GetCPointer(), static_cast<size_t>(name.GetLength()))) {
			error = _MemoryFull();
			break;
		}
		const PathPart part{inPath, &name, 0};
		error = _StreamValue(member.GetValue(), ioBuffer, &part);
	}
	--fDepth;
	if (error != VE_OK)
		return error;

	// The native block is marker 0xFFFD, the signature, then what the implementation writes; when
	// it answers NotHandled a zero uint64 stands in its place, and no end marker follows.
	if (signature != 0) {
		if (!_PutLE<uint16>(ioBuffer, kSignatureBlock) || !_PutLE<uint32>(ioBuffer, static_cast<uint32>(signature)))
			return _MemoryFull();
		VError implError = VE_OK;
		const EJSONStatus status = impl->IJSON_WriteToBuffer(ioBuffer, &implError);
		if (status == eJSONStatus_Failed)
			return implError != VE_OK ? implError : _MemoryFull();
		if (status == eJSONStatus_NotHandled && !_PutLE<uint64>(ioBuffer, 0))
			return _MemoryFull();
		return VE_OK;
	}
	const VJSONClass* objectClass = inObject->GetClass();
	if (objectClass != nullptr && impl == nullptr && !_IsRootObjectClass(objectClass)) {
		const VString& store = objectClass->GetStoreName();
		const VString& name = objectClass->GetName();
		if (store.GetLength() > kMaxNameLength || name.GetLength() > kMaxNameLength) {
			_ThrowError(VE_STRING_ALLOC_FAILED);
			return VE_STRING_ALLOC_FAILED;
		}
		// The size counts the two uint16 lengths plus both texts' units: store "ab" and class
		// "Point" give 4 + 2 * 7 = 18 bytes.
		const uint64 size = 4 + 2 * static_cast<uint64>(store.GetLength() + name.GetLength());
		if (!_PutLE<uint16>(ioBuffer, kSignatureBlock) || !_PutLE<uint32>(ioBuffer, kClassSignature) ||
			!_PutLE<uint64>(ioBuffer, size) ||
			!_PutText<uint16>(ioBuffer, store.GetCPointer(), static_cast<size_t>(store.GetLength())) ||
			!_PutText<uint16>(ioBuffer, name.GetCPointer(), static_cast<size_t>(name.GetLength())))
			return _MemoryFull();
		return VE_OK;
	}
	// An object with neither block closes its member list with 0xFFFF.
	return _PutLE<uint16>(ioBuffer, kEndOfObject) ? VE_OK : _MemoryFull();
}

} // namespace qirn
