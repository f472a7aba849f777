#include "bags_xml/VBagArray.h"
#include "bags_xml/VValueBag.h"
#include "core/VArrayString.h"
#include "core/VValueSingle.h"
#include "files/VStream.h"
#include "json/VJSONNesting.h"

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace qirn {

namespace {

constexpr uint32 kBagSignature = 0x56424147; // 'VBAG'
constexpr uint16 kBagVersion = 1;

constexpr uBYTE kHasAttributes = 0x01;
constexpr uBYTE kHasElements = 0x02;

// Bags open in the reads of this thread: a stream nests at most as deep as
// the other bag readers take. The readers and writers here keep the bags
// they are in on the heap, not in calls, so that whatever a thread reads it
// can also write there, however small its stack.
constinit thread_local uint32 sReadDepth = 0;

// One more bag open in a read, for the scope.
class StBagReadLevel {
public:
	StBagReadLevel() { ++sReadDepth; }
	~StBagReadLevel() { --sReadDepth; }
	StBagReadLevel(const StBagReadLevel&) = delete;
	StBagReadLevel& operator=(const StBagReadLevel&) = delete;
	// Past the nesting limit.
	static bool TooDeep() { return sReadDepth > kJSONMaxDepth; }
};

// A bag whose element arrays are being read or written.
struct _StreamedBag {
	const VValueBag* fBag;
	// The element name whose array comes next.
	size_t fNextIndex = 0;
	// Bags of the current array still to read or write.
	uLONG fLeft = 0;
	VBagArray* fArray = nullptr;
};

VError _Fail(VStream* ioStream, VError inError)
{
	if (ioStream->GetLastError() == VE_OK)
		ioStream->SetError(inError);
	return ioStream->GetLastError();
}

} // namespace

VError VValueBag::WriteToStream(VStream* ioStream, sLONG) const
{
	ioStream->PutLong(kBagSignature);
	ioStream->PutWord(kBagVersion);
	ioStream->PutWord(uWORD(0));
	if (ioStream->GetLastError() != VE_OK)
		return ioStream->GetLastError();
	return WriteToStreamMinimal(ioStream, true);
}

VError VValueBag::WriteToStreamMinimal(VStream* ioStream, bool inWithHashMap) const
{
	std::vector<_StreamedBag> open;
	// The flags, the attributes and the element names; the bag is left open
	// for its arrays.
	auto head = [&](const VValueBag& inBag, bool inWithMap) {
		const bool withElements = inBag.fElements != nullptr && !inBag.fElements->IsEmpty();
		const uBYTE flags =
			static_cast<uBYTE>((inBag.fAttributes.IsEmpty() ? 0 : kHasAttributes) | (withElements ? kHasElements : 0));
		ioStream->PutByte(flags);
		if (!inBag.fAttributes.IsEmpty())
			inBag.fAttributes.WriteToStream(ioStream, inWithMap);
		if (withElements && ioStream->GetLastError() == VE_OK) {
			inBag.fElements->_WriteKeysToStream(ioStream, inWithMap);
			open.push_back(_StreamedBag{&inBag});
		}
	};
	try {
		head(*this, inWithHashMap);
		while (!open.empty() && ioStream->GetLastError() == VE_OK) {
			_StreamedBag& top = open.back();
			if (top.fArray == nullptr && top.fLeft == 0) {
				if (top.fNextIndex >= top.fBag->fElements->GetCount()) {
					open.pop_back();
					continue;
				}
				top.fArray = top.fBag->fElements->GetValueAt(top.fNextIndex++);
				top.fLeft = top.fArray != nullptr ? static_cast<uLONG>(top.fArray->GetCount()) : 0;
				ioStream->PutLong(top.fLeft);
			}
			if (top.fLeft == 0) {
				top.fArray = nullptr;
				continue;
			}
			const VValueBag* child = top.fArray->GetNth(static_cast<VIndex>(top.fArray->GetCount() - top.fLeft + 1));
			--top.fLeft;
			head(*child, true);
		}
	} catch (const std::bad_alloc&) {
		return _Fail(ioStream, VE_MEMORY_FULL);
	}
	return ioStream->GetLastError();
}

VError VBagArray::WriteToStreamMinimal(VStream* ioStream) const
{
	ioStream->PutLong(static_cast<uLONG>(fBags.size()));
	for (const VValueBag* bag : fBags) {
		if (bag->WriteToStreamMinimal(ioStream, true) != VE_OK)
			break;
	}
	return ioStream->GetLastError();
}

VError VValueBag::ReadFromStream(VStream* ioStream, sLONG)
{
	Destroy();
	if (ioStream->GetLastError() != VE_OK)
		return ioStream->GetLastError();
	uLONG signature = 0;
	uWORD version = 0;
	uWORD reserved = 0;
	if (ioStream->GetLong(signature) != VE_OK || ioStream->GetWord(version) != VE_OK
		|| ioStream->GetWord(reserved) != VE_OK)
		return ioStream->GetLastError();
	if (signature != kBagSignature)
		return VE_STREAM_BAD_SIGNATURE;
	if (version != kBagVersion)
		return VE_BAG_BAD_VERSION;
	VError err = ReadFromStreamMinimal(ioStream);
	if (err != VE_OK)
		Destroy();
	return err;
}

VError VValueBag::ReadFromStreamMinimal(VStream* ioStream)
{
	if (ioStream->GetLastError() != VE_OK)
		return ioStream->GetLastError();
	// The bags open in the reads around this one.
	const uint32 outer = sReadDepth;
	// Every bag but the first holds a reference until its parent's array
	// takes it, complete.
	std::vector<_StreamedBag> open;
	auto bagAt = [&](size_t inIndex) { return const_cast<VValueBag*>(open[inIndex].fBag); };
	// The flags, the attributes and the element names; a bag whose arrays
	// follow is left open for them.
	auto head = [&](VValueBag& ioBag) -> VError {
		if (outer + open.size() + 1 > kJSONMaxDepth)
			return _Fail(ioStream, VE_STACK_OVERFLOW);
		uBYTE flags = 0;
		if (ioStream->GetByte(flags) != VE_OK)
			return ioStream->GetLastError();
		if ((flags & kHasAttributes) != 0 && ioBag.fAttributes.ReadFromStream(ioStream) != VE_OK)
			return ioStream->GetLastError();
		if ((flags & kHasElements) == 0)
			return VE_OK;
		std::unique_ptr<Elements> elements(new (std::nothrow) Elements);
		if (elements == nullptr)
			return _Fail(ioStream, VE_MEMORY_FULL);
		if (elements->_ReadKeysFromStream(ioStream) != VE_OK)
			return ioStream->GetLastError();
		_DeleteElements(std::exchange(ioBag.fElements, elements.release()));
		try {
			open.push_back(_StreamedBag{&ioBag});
		} catch (const std::bad_alloc&) {
			return _Fail(ioStream, VE_MEMORY_FULL);
		}
		return VE_OK;
	};
	// A complete bag into the array being read.
	auto add = [&](VBagArray* ioArray, VValueBag* inBag) -> VError {
		const bool added = ioArray->AddTail(inBag);
		inBag->Release();
		return added ? VE_OK : _Fail(ioStream, VE_MEMORY_FULL);
	};
	VError err = head(*this);
	while (err == VE_OK && !open.empty()) {
		_StreamedBag& top = open.back();
		if (top.fLeft == 0) {
			VValueBag* bag = bagAt(open.size() - 1);
			if (top.fNextIndex >= bag->fElements->GetCount()) {
				open.pop_back();
				if (!open.empty())
					err = add(open.back().fArray, bag);
				continue;
			}
			VBagArray* array = new (std::nothrow) VBagArray;
			if (array == nullptr) {
				err = _Fail(ioStream, VE_MEMORY_FULL);
				break;
			}
			bag->fElements->SetValueAt(top.fNextIndex++, array);
			array->Release();
			top.fArray = array;
			// The count is not trusted for a reservation: bags are added as
			// read, and a stream shorter than its count ends in its own error.
			if (ioStream->GetLong(top.fLeft) != VE_OK)
				err = ioStream->GetLastError();
			continue;
		}
		--top.fLeft;
		VBagArray* array = top.fArray;
		VValueBag* child = new (std::nothrow) VValueBag;
		if (child == nullptr) {
			err = _Fail(ioStream, VE_MEMORY_FULL);
			break;
		}
		const size_t before = open.size();
		err = head(*child);
		if (err != VE_OK)
			child->Release();
		else if (open.size() == before)
			err = add(array, child);
	}
	for (size_t index = 1; index < open.size(); ++index)
		bagAt(index)->Release();
	return err;
}

VError VBagArray::ReadFromStreamMinimal(VStream* ioStream)
{
	if (ioStream->GetLastError() != VE_OK)
		return ioStream->GetLastError();
	uLONG count = 0;
	if (ioStream->GetLong(count) != VE_OK)
		return ioStream->GetLastError();
	// The count is not trusted for a reservation: bags are added as read,
	// and a stream shorter than its count ends in its own error.
	for (uLONG index = 0; index < count; ++index) {
		VValueBag* bag = new (std::nothrow) VValueBag;
		if (bag == nullptr)
			return _Fail(ioStream, VE_MEMORY_FULL);
		if (bag->ReadFromStreamMinimal(ioStream) != VE_OK) {
			bag->Release();
			return ioStream->GetLastError();
		}
		bool added = AddTail(bag);
		bag->Release();
		if (!added)
			return _Fail(ioStream, VE_MEMORY_FULL);
	}
	return VE_OK;
}

VError VValueBag::_ReadFromStream_v1(VStream* ioStream)
{
	StBagReadLevel level;
	if (StBagReadLevel::TooDeep())
		return _Fail(ioStream, VE_STACK_OVERFLOW);
	VArrayString names;
	uLONG count = 0;
	if (names.ReadFromStream(ioStream) != VE_OK || ioStream->GetLong(count) != VE_OK)
		return ioStream->GetLastError();
	for (uLONG index = 0; index < count; ++index) {
		uLONG kind = 0;
		if (ioStream->GetLong(kind) != VE_OK)
			return ioStream->GetLastError();
		std::unique_ptr<VValue> value(VValue::NewValueFromValueKind(static_cast<uint16>(kind & 0xFFFF)));
		// A kind this kernel cannot make has a form that cannot be passed over.
		if (value == nullptr)
			return _Fail(ioStream, VE_STREAM_BAD_SIGNATURE);
		if (value->ReadFromStream(ioStream) != VE_OK)
			return _Fail(ioStream, VE_STREAM_BAD_SIGNATURE);
		const VValueSingle* single = value->IsVValueSingle();
		if (single != nullptr && static_cast<sLONG>(index) < names.GetCount()) {
			VString name;
			names.GetString(name, static_cast<sLONG>(index) + 1);
			SetAttribute(StPackedDictionaryKey(name), *single);
		}
	}
	VArrayString elementNames;
	if (elementNames.ReadFromStream(ioStream) != VE_OK || ioStream->GetLong(count) != VE_OK)
		return ioStream->GetLastError();
	for (uLONG index = 0; index < count; ++index) {
		VBagArray* array = new (std::nothrow) VBagArray;
		if (array == nullptr)
			return _Fail(ioStream, VE_MEMORY_FULL);
		if (array->ReadFromStreamMinimal(ioStream) != VE_OK) {
			array->Release();
			return ioStream->GetLastError();
		}
		if (static_cast<sLONG>(index) < elementNames.GetCount()) {
			VString name;
			elementNames.GetString(name, static_cast<sLONG>(index) + 1);
			SetElements(StPackedDictionaryKey(name), array);
		}
		array->Release();
	}
	return VE_OK;
}

} // namespace qirn
