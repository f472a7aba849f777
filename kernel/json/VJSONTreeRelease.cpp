#include "json/VJSONTreeRelease.h"

#include "core/VString.h"
#include "json/VJSONArray.h"
#include "json/VJSONContainer.h"
#include "json/VJSONObject.h"
#include "json/VJSONParseStore.h"

#include <cstring>
#include <memory>

namespace qirn {

class VJSONTreeRelease::Walk {
	static void _PrefetchPiece(const VJSONContainer* inContainer, bool inIsArray)
	{
		// A container spans two or three cache lines: its first and last.
		__builtin_prefetch(inContainer);
		__builtin_prefetch(reinterpret_cast<const char*>(inContainer) +
						   (inIsArray ? sizeof(VJSONArray) : sizeof(VJSONObject)) - 1);
	}
	// The first lines of a container's member block, which the hardware
	// then streams on.
	static void _PrefetchMembers(const VJSONContainer* inContainer)
	{
		const char* block;
		size_t bytes;
		if (inContainer->_IsArray()) {
			const auto& values = static_cast<const VJSONArray*>(inContainer)->fValues;
			block = reinterpret_cast<const char*>(values.data());
			bytes = values.size() * sizeof(VJSONValue);
		} else {
			const auto& entries = static_cast<const VJSONObject*>(inContainer)->fProperties.fEntries;
			block = reinterpret_cast<const char*>(entries.data());
			bytes = entries.size() * sizeof(VJSONPropertyMap::Entry);
		}
		for (size_t at = 0; at < bytes && at < 256; at += 64)
			__builtin_prefetch(block + at);
	}

	// The containers a walk has yet to release. Most trees fit the first block,
	// which is part of the walk: a small document's release asks nothing of the
	// heap.
	class Stack {
	public:
		Stack() = default;
		Stack(const Stack&) = delete;
		Stack& operator=(const Stack&) = delete;

		void Push(VJSONContainer* inContainer)
		{
			if (fCount == fCapacity)
				_Grow();
			fBlock[fCount++] = inContainer;
		}
		VJSONContainer* Pop() { return fCount == 0 ? nullptr : fBlock[--fCount]; }
		// Asks for the containers next in line (the elements of a long array
		// met long ago), so that they arrive while this one is released: the
		// next one's members, asked for with it earlier, and the pieces of
		// those after it.
		void PrefetchNext() const
		{
			if (fCount == 0)
				return;
			_PrefetchMembers(fBlock[fCount - 1]);
			for (size_t i = fCount > kAhead ? fCount - kAhead : 0; i + 1 < fCount; ++i)
				_PrefetchPiece(fBlock[i], fBlock[i]->_IsArray());
		}

	private:
		static constexpr size_t kInline = 64;
		static constexpr size_t kAhead = 4;

		void _Grow()
		{
			auto grown = std::make_unique<VJSONContainer*[]>(2 * fCapacity);
			std::memcpy(grown.get(), fBlock, fCount * sizeof(VJSONContainer*));
			fHeap = std::move(grown);
			fBlock = fHeap.get();
			fCapacity *= 2;
		}

		VJSONContainer* fInline[kInline];
		std::unique_ptr<VJSONContainer*[]> fHeap;
		VJSONContainer** fBlock = fInline;
		size_t fCount = 0;
		size_t fCapacity = kInline;
	};

	// The counts a walk drops on string buffers that others hold too (the
	// reading's one copy of each name, which every object with that name
	// counts): summed per buffer and dropped once, when another buffer takes
	// the cell or the walk ends. The counts go on meanwhile above what remains,
	// which only makes a holder copy before an edit it could have made in place.
	class SharedCounts {
	public:
		void Drop(UniChar* inBuffer, VIndex inMaxLength, VJSONParseStore::StReleaseBatch& ioPieces)
		{
			Cell& cell = fCells[(reinterpret_cast<uintptr_t>(inBuffer) * 0x9E3779B97F4A7C15ull) >> (64 - kCellBits)];
			if (cell.fBuffer != inBuffer) {
				_Give(cell, ioPieces);
				cell.fBuffer = inBuffer;
				cell.fMaxLength = inMaxLength;
			}
			++cell.fCounts;
		}
		void GiveAll(VJSONParseStore::StReleaseBatch& ioPieces)
		{
			for (Cell& cell : fCells)
				_Give(cell, ioPieces);
		}

	private:
		static constexpr unsigned kCellBits = 5;

		struct Cell {
			UniChar* fBuffer = nullptr;
			VIndex fMaxLength = 0;
			int32 fCounts = 0;
		};

		static void _Give(Cell& ioCell, VJSONParseStore::StReleaseBatch& ioPieces)
		{
			if (ioCell.fBuffer != nullptr && VString::_DropBufferCounts(ioCell.fBuffer, ioCell.fMaxLength, ioCell.fCounts))
				ioPieces.ReleaseStringBuffer(ioCell.fBuffer, ioCell.fMaxLength);
			ioCell.fBuffer = nullptr;
			ioCell.fCounts = 0;
		}

		Cell fCells[size_t(1) << kCellBits];
	};

public:
	void Run(VJSONContainer* inRoot)
	{
		fStack.Push(inRoot);
		while (VJSONContainer* container = fStack.Pop()) {
			fStack.PrefetchNext();
			if (container->_IsArray())
				_ReleaseArray(static_cast<VJSONArray*>(container));
			else
				_ReleaseObject(static_cast<VJSONObject*>(container));
		}
		fShared.GiveAll(fPieces);
		fPieces.Flush();
	}

private:
	// Each container is emptied here, value by value, then destroyed with
	// nothing left to release but its own fields.
	void _ReleaseObject(VJSONObject* ioObject)
	{
		// An implementation takes part in the object's going: the usual way.
		if (ioObject->GetImplementation() != nullptr) {
			ioObject->_Destroy();
			return;
		}
		// Every slot, removed ones included: a removed entry keeps its name.
		auto& entries = ioObject->fProperties.fEntries;
		for (const VJSONPropertyMap::Entry& entry : entries)
			_Prefetch(entry.fValue);
		for (VJSONPropertyMap::Entry& entry : entries) {
			_DropString(entry.fName);
			_DropValue(entry.fValue);
		}
		_ReleaseBlock(entries);
		const bool fromStore = ioObject->_IsFromParseStore();
		ioObject->VJSONObject::~VJSONObject();
		_ReleaseMemory(ioObject, fromStore, sizeof(VJSONObject));
	}

	void _ReleaseArray(VJSONArray* ioArray)
	{
		for (const VJSONValue& value : ioArray->fValues)
			_Prefetch(value);
		for (VJSONValue& value : ioArray->fValues)
			_DropValue(value);
		_ReleaseBlock(ioArray->fValues);
		const bool fromStore = ioArray->_IsFromParseStore();
		ioArray->VJSONArray::~VJSONArray();
		_ReleaseMemory(ioArray, fromStore, sizeof(VJSONArray));
	}

	// What releasing the value reads first (a string's count, a child
	// container), asked for all at once before the values are released one
	// by one: the tree is too large for the caches, and its pieces would
	// otherwise arrive one after the other.
	static void _Prefetch(const VJSONValue& inValue)
	{
		if (const VInlineString* text = inValue.GetInlineString(); text != nullptr) {
			if (text->fString != nullptr)
				__builtin_prefetch(VString::_RefCountOf(text->fString, text->fMaxLength));
		} else if (const VJSONContainer* child = VJSONContainer::FromValue(inValue); child != nullptr) {
			_PrefetchPiece(child, inValue.IsArray());
		}
	}

	void _DropValue(VJSONValue& ioValue)
	{
		switch (ioValue.GetType()) {
			case JSON_string:
				_DropString(*ioValue.GetInlineString());
				break;
			case JSON_object:
			case JSON_array:
				_DropChild(ioValue);
				break;
			default:
				break;
		}
	}

	void _DropChild(VJSONValue& ioValue)
	{
		VJSONContainer* child = VJSONContainer::FromValue(ioValue);
		if (child == nullptr)
			return;
		// While the tree still counts it: past its count, another holder
		// may destroy it.
		child->_DropContainerRef();
		if (child->_GetGraph() != nullptr || child->_GetStorageLocker() != nullptr) {
			// Linked to a graph or shared under a locker since: released
			// under the graph section, as any such value.
			VJSONContainer::_ReleaseLater(std::move(ioValue));
			return;
		}
		if (child->_ReleaseIsLast()) {
			_PrefetchMembers(child);
			fStack.Push(child);
		}
	}

	void _DropString(const VInlineString& inText)
	{
		UniChar* buffer = inText.fString;
		if (buffer == nullptr)
			return;
		const int32 count = VString::_RefCountOf(buffer, inText.fMaxLength)->load(std::memory_order_acquire);
		if (count == VString::kCount_Store + 1)
			fPieces.ReleaseStringBuffer(buffer, inText.fMaxLength);
		else if (count == 1)
			VString::ReleaseBuffer(buffer, inText.fMaxLength);
		else
			fShared.Drop(buffer, inText.fMaxLength, fPieces);
	}

	template <class T>
	void _ReleaseBlock(VJSONBlockVector<T>& ioVector)
	{
		size_t bytes = 0;
		if (T* block = ioVector._Abandon(bytes); block != nullptr)
			fPieces.ReleaseBlock(block, bytes);
	}

	void _ReleaseMemory(void* inContainer, bool inFromStore, size_t inSize)
	{
		if (inFromStore)
			fPieces.ReleasePiece(inContainer, inSize);
		else
			::operator delete(inContainer);
	}

	Stack fStack;
	VJSONParseStore::StReleaseBatch fPieces;
	SharedCounts fShared;
};

void VJSONTreeRelease::Release(VJSONContainer* inRoot)
{
	Walk walk;
	walk.Run(inRoot);
}

} // namespace qirn
