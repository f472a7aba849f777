#include "json/VJSONBinaryImporter.h"

#include "json/IJSONClassStore.h"
#include "json/VJSONArray.h"
#include "json/VJSONBinaryWriter.h"
#include "json/VJSONClass.h"
#include "json/VJSONClassStore.h"
#include "json/VJSONNesting.h"
#include "json/VJSONObject.h"
#include "json/VJSONObjectFactory.h"
#include "json/VJSONStamp.h"
#include "core/VMemoryBuffer.h"
#include "core/VTime.h"
#include "runtime/VError.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qirn {

namespace {

using Writer = VJSONBinaryWriter;

template <class T>
T _GetLE(const unsigned char* inBytes)
{
	unsigned char bytes[sizeof(T)];
	std::memcpy(bytes, inBytes, sizeof(T));
	if constexpr (std::endian::native == std::endian::big) {
		for (size_t i = 0; i < sizeof(T) / 2; ++i)
			std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
	}
	T value;
	std::memcpy(&value, bytes, sizeof(T));
	return value;
}

VError _CutShort()
{
	_ThrowError(VE_JSON_BINARY_CUT_SHORT);
	return VE_JSON_BINARY_CUT_SHORT;
}

// The units of a text of the stream, which may start at any byte: read in
// place when aligned, else copied.
class StUnits {
public:
	StUnits(const unsigned char* inBytes, size_t inCount)
	{
		const bool aligned = reinterpret_cast<uintptr_t>(inBytes) % alignof(UniChar) == 0;
		if (std::endian::native == std::endian::little && aligned) {
			fUnits = reinterpret_cast<const UniChar*>(inBytes);
		} else {
			fCopy.resize(inCount);
			for (size_t i = 0; i < inCount; ++i)
				fCopy[i] = _GetLE<uint16>(inBytes + 2 * i);
			fUnits = fCopy.data();
		}
	}
	const UniChar* Get() const { return fUnits; }

private:
	const UniChar* fUnits;
	std::vector<UniChar> fCopy;
};

const VString& _RefName()
{
	static const VString sName("$ref");
	return sName;
}

// An array index of a pointer: decimal digits, no sign, no leading zero.
bool _ReadIndex(const VString& inSegment, size_t& outIndex)
{
	const VIndex length = inSegment.GetLength();
	const UniChar* units = inSegment.GetCPointer();
	if (length == 0 || length > 19 || (length > 1 && units[0] == u'0'))
		return false;
	size_t index = 0;
	for (VIndex i = 0; i < length; ++i) {
		if (units[i] < u'0' || units[i] > u'9')
			return false;
		index = index * 10 + static_cast<size_t>(units[i] - u'0');
	}
	outIndex = index;
	return true;
}

} // namespace

VJSONBinaryImporter::VJSONBinaryImporter(const void* inData, size_t inSize, VJSONStamp* inStamp)
: fStamp(inStamp)
, fPos(static_cast<const unsigned char*>(inData))
, fStart(static_cast<const unsigned char*>(inData))
, fEnd(inData != nullptr ? static_cast<const unsigned char*>(inData) + inSize : nullptr)
{
	if (fStamp != nullptr)
		fStamp->Retain();
}

VJSONBinaryImporter::~VJSONBinaryImporter()
{
	if (fStamp != nullptr)
		fStamp->Release();
}

const VString& VJSONBinaryImporter::GetTextPropertyName()
{
	static const VString sName("__PRIVATE_BINARY_OBJECT");
	return sName;
}

VError VJSONBinaryImporter::ReadBase64(const VString& inText, VJSONValue& outValue)
{
	VMemoryBuffer<> bytes;
	if (!inText.DecodeBase64(bytes, false))
		return _CutShort();
	// Decoded empty, the buffer has no data pointer: give the reader an empty
	// range instead, which fails for the missing tag.
	static const unsigned char sNothing = 0;
	const void* data = bytes.GetDataPtr() != nullptr ? bytes.GetDataPtr() : &sNothing;
	VJSONBinaryImporter importer(data, bytes.GetDataSize());
	return importer.GetValue(outValue);
}

VError VJSONBinaryImporter::GetValue(VJSONValue& outValue)
{
	if (fStart == nullptr) {
		outValue.SetUndefined();
		return VE_OK;
	}
	bool hasContents = false;
	uint32 count = 0;
	VError error = _GetValue(outValue, &hasContents, &count);
	if (error == VE_OK && hasContents) {
		// References inside the document resolve from its root.
		fRoot = outValue;
		error = _GetValueContents(outValue, count);
		fRoot.SetUndefined();
		// Without a container met while still open (a cycle), the sizes
		// counted as the containers ended are exact: the root's is the
		// tree's expansion, and no walk is needed.
		const SizeSlot* rootSize = _FindSize(VJSONContainer::FromValue(outValue));
		const bool exact = !fMetOpen && rootSize != nullptr;
		const bool within = exact ? rootSize->fSize <= _Bound() : error != VE_OK || _ExpandsWithinBounds(outValue);
		fSizes = std::vector<SizeSlot>();
		fSizeCount = 0;
		fMetOpen = false;
		if (fExpandsTooFar) {
			fExpandsTooFar = false;
			outValue.SetUndefined();
		} else if (error == VE_OK && !within) {
			// No partial tree: what was read is the part that expands.
			outValue.SetUndefined();
			_ThrowError(VE_JSON_BINARY_CUT_SHORT);
			error = VE_JSON_BINARY_CUT_SHORT;
		}
	}
	// What a reader hands out may go to another thread, part by part, and be
	// linked there while the rest goes here: a graph the reading made is
	// guarded from the start, as nothing tells it when a part leaves. Every
	// container but the root is stored before its contents are read: a
	// graph made with one of them is guarded as it is made (a part is held),
	// and one made without is the root's, which every container stored
	// after joins.
	if (VJSONContainer* root = VJSONContainer::FromValue(outValue); root != nullptr)
		root->MakeGraphShared();
	return error;
}

bool VJSONBinaryImporter::_ExpandsWithinBounds(const VJSONValue& inRoot) const
{
	// Each container met again through a reference counts again, with all
	// it holds, as a writer of text writes it again; one on the path to
	// itself (a cycle) counts once and is not followed. A container on no
	// cycle expands the same wherever it is met: its size is counted on its
	// first visit and added at once on the next ones, so that sharing costs
	// a step per reference, not per expanded value. One on a cycle expands
	// as the path to it allows and is walked at each visit. Counting stops
	// at the bound, so the walk costs no more than the bytes allow.
	const uint64 bound = _Bound();
	constexpr uint32 kOffPath = UINT32_MAX;
	struct Node {
		uint64 fSize = 0;
		uint32 fDepth = kOffPath;
		bool fSized = false;
	};
	struct Frame {
		uint32 fNode;
		// The frame's children lie in fChildren from here to the next
		// frame's start.
		size_t fFirstChild;
		size_t fNextChild;
		uint64 fVisitsBefore;
		// The lowest depth of a container on the path that the walk below
		// met: at or above the frame's own, the frame lies on a cycle.
		uint32 fLowestMet;
	};
	std::unordered_map<const VJSONContainer*, uint32> ids;
	std::vector<Node> nodes;
	std::vector<const VJSONContainer*> children;
	std::vector<Frame> frames;
	uint64 visits = 0;
	auto idOf = [&](const VJSONContainer* inContainer) {
		const auto [place, added] = ids.try_emplace(inContainer, static_cast<uint32>(nodes.size()));
		if (added)
			nodes.emplace_back();
		return place->second;
	};
	struct Children {
		std::vector<const VJSONContainer*>* fChildren;
		uint64* fVisits;
	};
	auto enter = [&](const VJSONContainer* inContainer, uint32 inNode) {
		nodes[inNode].fDepth = static_cast<uint32>(frames.size());
		frames.push_back({inNode, children.size(), children.size(), visits, kOffPath});
		++visits;
		Children context{&children, &visits};
		inContainer->_GetChildValues(
			[](const VJSONValue& inValue, void* inContext) {
				auto* ctx = static_cast<Children*>(inContext);
				if (const VJSONContainer* child = VJSONContainer::FromValue(inValue); child != nullptr)
					ctx->fChildren->push_back(child);
				else
					++*ctx->fVisits;
			},
			&context);
	};
	const VJSONContainer* root = VJSONContainer::FromValue(inRoot);
	if (root == nullptr)
		return true;
	enter(root, idOf(root));
	while (visits <= bound && !frames.empty()) {
		Frame& frame = frames.back();
		if (frame.fNextChild == children.size()) {
			Node& node = nodes[frame.fNode];
			const uint32 depth = node.fDepth;
			node.fDepth = kOffPath;
			if (frame.fLowestMet > depth) {
				node.fSize = visits - frame.fVisitsBefore;
				node.fSized = true;
			}
			const uint32 lowestMet = frame.fLowestMet;
			children.resize(frame.fFirstChild);
			frames.pop_back();
			if (!frames.empty())
				frames.back().fLowestMet = std::min(frames.back().fLowestMet, lowestMet);
			continue;
		}
		const VJSONContainer* child = children[frame.fNextChild++];
		const uint32 id = idOf(child);
		const Node& node = nodes[id];
		if (node.fSized) {
			visits += node.fSize;
		} else if (node.fDepth != kOffPath) {
			++visits;
			frame.fLowestMet = std::min(frame.fLowestMet, node.fDepth);
		} else {
			enter(child, id);
		}
	}
	return visits <= bound;
}

bool VJSONBinaryImporter::_SizeWithinBounds(const VJSONContainer* inContainer)
{
	// The data not read yet can only add paths, never take one away: a part
	// that passes the bound of all the bytes there are already condemns the
	// tree, whatever follows. The size counts every container it refers to
	// by the size found when that container ended, and one still open (an
	// enclosing one: a cycle) once, which is never more than any path of
	// the final tree gives it; the exact count is left to the walk at the
	// end.
	const uint64 bound = kMaxVisitsPerByte * static_cast<uint64>(fEnd - fStart) + kMinVisitsAllowed;
	struct Sum {
		const VJSONBinaryImporter* fImporter;
		uint64 fMost;
		uint64 fSize;
		bool fMetOpen;
	};
	Sum sum{this, bound + 1, 1, false};
	inContainer->_GetChildValues(
		[](const VJSONValue& inValue, void* inSum) {
			auto* ctx = static_cast<Sum*>(inSum);
			uint64 size = 1;
			if (const VJSONContainer* child = VJSONContainer::FromValue(inValue); child != nullptr) {
				if (const SizeSlot* found = ctx->fImporter->_FindSize(child); found != nullptr)
					size = found->fSize;
				else
					ctx->fMetOpen = true;
			}
			// Sizes stop past the bound: the sum never wraps.
			ctx->fSize = std::min(ctx->fSize + size, ctx->fMost);
		},
		&sum);
	_AddSize(inContainer, sum.fSize);
	fMetOpen = fMetOpen || sum.fMetOpen;
	return sum.fSize <= bound;
}

namespace {

size_t _SizeSlotOf(const VJSONContainer* inContainer, size_t inMask)
{
	// Containers are 16-byte aligned or more: the low bits tell nothing.
	return static_cast<size_t>((reinterpret_cast<uintptr_t>(inContainer) >> 4) * 0x9E3779B97F4A7C15ull >> 20) & inMask;
}

} // namespace

const VJSONBinaryImporter::SizeSlot* VJSONBinaryImporter::_FindSize(const VJSONContainer* inContainer) const
{
	if (fSizes.empty())
		return nullptr;
	const size_t mask = fSizes.size() - 1;
	for (size_t slot = _SizeSlotOf(inContainer, mask);; slot = (slot + 1) & mask) {
		if (fSizes[slot].fContainer == inContainer)
			return &fSizes[slot];
		if (fSizes[slot].fContainer == nullptr)
			return nullptr;
	}
}

void VJSONBinaryImporter::_AddSize(const VJSONContainer* inContainer, uint64 inSize)
{
	if (2 * (fSizeCount + 1) > fSizes.size()) {
		std::vector<SizeSlot> old;
		old.swap(fSizes);
		fSizes.resize(old.empty() ? 64 : 2 * old.size());
		fSizeCount = 0;
		for (const SizeSlot& each : old) {
			if (each.fContainer != nullptr)
				_AddSize(each.fContainer, each.fSize);
		}
	}
	const size_t mask = fSizes.size() - 1;
	size_t slot = _SizeSlotOf(inContainer, mask);
	while (fSizes[slot].fContainer != nullptr && fSizes[slot].fContainer != inContainer)
		slot = (slot + 1) & mask;
	if (fSizes[slot].fContainer == nullptr)
		++fSizeCount;
	fSizes[slot] = {inContainer, inSize};
}

void VJSONBinaryImporter::_Stamp(VJSONValue& ioValue) const
{
	if (fStamp != nullptr) {
		if (VJSONContainer* container = VJSONContainer::FromValue(ioValue); container != nullptr)
			container->SetJSONStamp(fStamp);
	}
}

VError VJSONBinaryImporter::_GetValue(VJSONValue& outValue, bool* outHasContents, uint32* outCount)
{
	*outHasContents = false;
	*outCount = 0;
	if (_Left() < 1)
		return _CutShort();
	const uint8 tag = *fPos++;
	switch (tag) {
		case Writer::kTagNull: outValue.SetNull(); return VE_OK;
		case Writer::kTagFalse: outValue.SetBool(false); return VE_OK;
		case Writer::kTagTrue: outValue.SetBool(true); return VE_OK;
		case Writer::kTagUndefined: outValue.SetUndefined(); return VE_OK;
		case Writer::kTagString: {
			if (_Left() < 4)
				return _CutShort();
			const uint32 length = _GetLE<uint32>(fPos);
			fPos += 4;
			if (static_cast<uint64>(length) * 2 > _Left())
				return _CutShort();
			if (length > static_cast<uint32>(std::numeric_limits<int32>::max() / 2))
				return _MemoryFull();
			StUnits units(fPos, length);
			outValue._SetStringFromUnits(units.Get(), static_cast<VIndex>(length));
			fPos += static_cast<size_t>(length) * 2;
			if (length > 0 && outValue.GetInlineString()->fString == nullptr)
				return _MemoryFull();
			return VE_OK;
		}
		case Writer::kTagNumber:
		case Writer::kTagDate: {
			if (_Left() < 8)
				return _CutShort();
			if (tag == Writer::kTagNumber) {
				const uint64 bits = _GetLE<uint64>(fPos);
				double number;
				std::memcpy(&number, &bits, sizeof(number));
				outValue.SetNumber(number);
			} else {
				VTime time;
				time.FromMilliseconds(_GetLE<int64>(fPos));
				outValue.SetTime(time);
				// A day a date cannot give back as a time (a year before 1)
				// would be written as a null time: it reads as null now, as
				// a null time does, not as a date that changes when written.
				VTime back;
				outValue.GetTime(back);
				if (back.IsNull())
					outValue.SetNull();
			}
			fPos += 8;
			return VE_OK;
		}
		case Writer::kTagObject: {
			if (_Left() < 2)
				return _CutShort();
			// This marker is left for the enclosing member list to skip.
			if (_GetLE<uint16>(fPos) == Writer::kUndefinedObject) {
				outValue.SetUndefined();
				return VE_OK;
			}
			VRefPtr<VJSONObject> object = VRefPtr<VJSONObject>::Adopt(new VJSONObject());
			outValue.SetObject(object.Get());
			_Stamp(outValue);
			*outHasContents = true;
			return VE_OK;
		}
		case Writer::kTagArray: {
			if (_Left() < 4)
				return _CutShort();
			const uint32 count = _GetLE<uint32>(fPos);
			fPos += 4;
			if (count == Writer::kUndefinedArrayCount) {
				outValue.SetUndefined();
				return VE_OK;
			}
			// Every element takes at least its tag byte: a larger count is a
			// lie, refused at once. The array is not sized by it: nested
			// arrays each claiming the bytes left would ask for memory in
			// the square of the input's size.
			if (count > _Left())
				return _CutShort();
			VRefPtr<VJSONArray> array = VRefPtr<VJSONArray>::Adopt(new VJSONArray());
			outValue.SetArray(array.Get());
			_Stamp(outValue);
			*outHasContents = true;
			*outCount = count;
			return VE_OK;
		}
		case Writer::kTagReference: {
			if (_Left() < 4)
				return _CutShort();
			const uint32 length = _GetLE<uint32>(fPos);
			fPos += 4;
			if (static_cast<uint64>(length) * 2 > _Left())
				return _CutShort();
			StUnits units(fPos, length);
			fPos += static_cast<size_t>(length) * 2;
			VJSONValue target = _Resolve(units.Get(), length);
			if (target.IsObject() || target.IsArray()) {
				outValue = std::move(target);
				return VE_OK;
			}
			// Kept as what it says, so that nothing read is lost.
			VRefPtr<VJSONObject> reference = VRefPtr<VJSONObject>::Adopt(new VJSONObject());
			reference->SetPropertyAsString(_RefName(), VString(units.Get(), static_cast<VIndex>(length)));
			outValue.SetObject(reference.Get());
			_Stamp(outValue);
			return VE_OK;
		}
		default: {
			// A kind this reader does not know: skipped by its size, counted
			// from the size field itself.
			if (_Left() < 4)
				return _CutShort();
			const uint32 size = _GetLE<uint32>(fPos);
			if (size > _Left())
				return _CutShort();
			fPos += size;
			return VE_OK;
		}
	}
}

VError VJSONBinaryImporter::_GetValueContents(const VJSONValue& inValue, uint32 inCount)
{
	VError error = CheckJSONStack();
	if (error != VE_OK)
		return error;
	++fDepth;
	if (VJSONObject* object = inValue.GetObject(); object != nullptr)
		error = _GetObjectContents(object);
	else if (VJSONArray* array = inValue.GetArray(); array != nullptr)
		error = _GetArrayContents(array, inCount);
	else
		error = _CutShort();
	--fDepth;
	if (error == VE_OK && !_SizeWithinBounds(VJSONContainer::FromValue(inValue))) {
		fExpandsTooFar = true;
		error = _CutShort();
	}
	return error;
}

VError VJSONBinaryImporter::_GetObjectContents(VJSONObject* ioObject)
{
	for (;;) {
		if (_Left() < 2)
			return _CutShort();
		const uint16 marker = _GetLE<uint16>(fPos);
		fPos += 2;
		if (marker == Writer::kEndOfObject)
			return VE_OK;
		if (marker == Writer::kSignatureBlock)
			return _ReadSignatureBlock(ioObject);
		if (marker > Writer::kMaxNameLength)
			continue;
		if (static_cast<size_t>(marker) * 2 > _Left())
			return _CutShort();
		const VString name(StUnits(fPos, marker).Get(), static_cast<VIndex>(marker));
		fPos += static_cast<size_t>(marker) * 2;
		VJSONValue value;
		bool hasContents = false;
		uint32 count = 0;
		VError error = _GetValue(value, &hasContents, &count);
		if (error != VE_OK)
			return error;
		ioObject->SetProperty(name, value);
		if (hasContents) {
			error = _GetValueContents(value, count);
			if (error != VE_OK)
				return error;
		}
	}
}

VError VJSONBinaryImporter::_GetArrayContents(VJSONArray* ioArray, uint32 inCount)
{
	for (size_t i = 0; i < inCount; ++i) {
		VJSONValue value;
		bool hasContents = false;
		uint32 count = 0;
		VError error = _GetValue(value, &hasContents, &count);
		if (error != VE_OK)
			return error;
		// Stored before its contents are read, so that a reference inside
		// them to this slot finds the container.
		if (!ioArray->Push(value))
			return _MemoryFull();
		if (hasContents) {
			error = _GetValueContents(value, count);
			if (error != VE_OK)
				return error;
		}
	}
	return VE_OK;
}

VError VJSONBinaryImporter::_ReadSignatureBlock(VJSONObject* ioObject)
{
	if (_Left() < 4)
		return VE_OK;
	const uint32 signature = _GetLE<uint32>(fPos);
	fPos += 4;
	if (_Left() < 8)
		return _CutShort();
	const uint64 size = _GetLE<uint64>(fPos);
	fPos += 8;
	if (size > _Left())
		return _CutShort();
	const unsigned char* payload = fPos;
	fPos += size;

	if (signature == Writer::kClassSignature) {
		_CreateObjectWithClass(ioObject, payload, static_cast<size_t>(size));
		return VE_OK;
	}
	VRefPtr<VJSONObject> classObject;
	VError error = VE_OK;
	IJSONObject* impl = VJSONObjectFactory::Get()->CreateForSignature(ioObject, signature, payload,
																	   static_cast<size_t>(size), classObject, &error);
	if (impl == nullptr)
		return error;
	// The object itself takes the implementation: a reference read among
	// its members may already point at it, and a new object standing in
	// for it would leave that reference on the old one.
	ioObject->_SetImplementation(impl);
	impl->Release();
	if (classObject != nullptr)
		ioObject->_SetClass(VJSONClass::FromClassObject(classObject.Get()));
	return error;
}

void VJSONBinaryImporter::_CreateObjectWithClass(VJSONObject* ioObject, const unsigned char* inPayload, size_t inSize)
{
	VString names[2];
	size_t offset = 0;
	for (VString& name : names) {
		if (inSize - offset < 2)
			return;
		const size_t length = _GetLE<uint16>(inPayload + offset) & 0x7FFF;
		offset += 2;
		if (length * 2 > inSize - offset)
			return;
		name = VString(StUnits(inPayload + offset, length).Get(), static_cast<VIndex>(length));
		offset += length * 2;
	}
	// The store the process answers, when it is the one named: the object
	// model never reaches the process frame itself.
	auto* store = dynamic_cast<VJSONClassStore*>(IJSONClassStore::GetProcessStore());
	if (store == nullptr || !store->GetName().EqualToStringRaw(names[0]))
		return;
	VRefPtr<VJSONObject> classObject = store->GetClassObject(names[1]);
	if (classObject != nullptr)
		ioObject->_SetClass(VJSONClass::FromClassObject(classObject.Get()));
}

VJSONValue VJSONBinaryImporter::_Resolve(const UniChar* inUnits, size_t inLength) const
{
	if (inLength == 0 || inUnits[0] != u'#' || !(fRoot.IsObject() || fRoot.IsArray()))
		return VJSONValue(JSON_undefined);
	VJSONValue current = fRoot;
	size_t i = 1;
	VString segment;
	while (i < inLength) {
		if (inUnits[i] != u'/')
			return VJSONValue(JSON_undefined);
		++i;
		segment.Clear();
		for (; i < inLength && inUnits[i] != u'/'; ++i) {
			if (inUnits[i] != u'~') {
				segment.AppendUniChar(inUnits[i]);
				continue;
			}
			if (i + 1 >= inLength || (inUnits[i + 1] != u'0' && inUnits[i + 1] != u'1'))
				return VJSONValue(JSON_undefined);
			segment.AppendUniChar(inUnits[i + 1] == u'0' ? u'~' : u'/');
			++i;
		}
		if (const VJSONObject* object = current.GetObject(); object != nullptr) {
			if (!object->HasOwnProperty(segment))
				return VJSONValue(JSON_undefined);
			current = object->GetOwnProperty(segment);
		} else if (const VJSONArray* array = current.GetArray(); array != nullptr) {
			size_t index = 0;
			VJSONValue element;
			if (!_ReadIndex(segment, index) || !array->GetAt(index, element))
				return VJSONValue(JSON_undefined);
			current = std::move(element);
		} else {
			return VJSONValue(JSON_undefined);
		}
	}
	return current.IsObject() || current.IsArray() ? current : VJSONValue(JSON_undefined);
}

} // namespace qirn
