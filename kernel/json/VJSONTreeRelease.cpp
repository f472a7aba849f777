#include "json/VJSONTreeRelease.h"

#include "core/VString.h"
#include "json/VJSONArray.h"
#include "json/VJSONClass.h"
#include "json/VJSONContainer.h"
#include "json/VJSONObject.h"
#include "json/VJSONParseStore.h"
#include "json/VStorageLocker.h"

#include <cstring>
#include <memory>
#include <utility>

namespace qirn {

class VJSONTreeRelease::Walk {
	// A container being emptied: the members from fNext on are still to
	// release.
	struct Frame {
		VJSONContainer* fContainer;
		size_t fNext;
	};

	// The containers entered and not yet emptied, one per level of the tree
	// from the root. Most trees fit the first block, which is part of the
	// walk: a small document's release asks nothing of the heap.
	class Stack {
	public:
		Stack() = default;
		Stack(const Stack&) = delete;
		Stack& operator=(const Stack&) = delete;

		bool IsEmpty() const { return fCount == 0; }
		Frame& Top() { return fBlock[fCount - 1]; }
		void Push(VJSONContainer* inContainer)
		{
			if (fCount == fCapacity)
				_Grow();
			fBlock[fCount++] = Frame{inContainer, 0};
		}
		void Pop() { --fCount; }

	private:
		static constexpr size_t kInline = 32;

		void _Grow()
		{
			auto grown = std::make_unique<Frame[]>(2 * fCapacity);
			std::memcpy(static_cast<void*>(grown.get()), fBlock, fCount * sizeof(Frame));
			fHeap = std::move(grown);
			fBlock = fHeap.get();
			fCapacity *= 2;
		}

		Frame fInline[kInline];
		std::unique_ptr<Frame[]> fHeap;
		Frame* fBlock = fInline;
		size_t fCount = 0;
		size_t fCapacity = kInline;
	};

	// The counts a walk drops on string buffers that others hold too (the
	// reading's one copy of each name, which every object with that name
	// counts): summed per buffer and dropped once, when another buffer takes
	// the cell or the walk ends. The counts stay meanwhile above what
	// remains, which only makes a holder copy before an edit it could have
	// made in place.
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

	// The counts the objects' entries hold on name records (the reading's
	// one record per name, which every object with that name shares), summed
	// per record. They are dropped together at the end of the walk, or once
	// the tree has used more names than the table holds: a record is then
	// dropped once per tree, or once per table full, whatever the entries.
	class NameCounts {
	public:
		struct Cell {
			const VJSONPropertyMap::Name* fName = nullptr;
			int32 fCounts = 0;
		};

		// False, leaving the table as it was, when the table is full: the
		// caller takes what it holds first.
		bool Add(const VJSONPropertyMap::Name* inName)
		{
			size_t at = (reinterpret_cast<uintptr_t>(inName) * 0x9E3779B97F4A7C15ull) >> (64 - kCellBits);
			for (;;) {
				Cell& cell = fCells[at];
				if (cell.fName == inName) {
					++cell.fCounts;
					return true;
				}
				if (cell.fName == nullptr) {
					if (fUsed == kMostNames)
						return false;
					cell = Cell{inName, 1};
					fUsedCells[fUsed++] = static_cast<uint8>(at);
					return true;
				}
				at = (at + 1) & (kCells - 1);
			}
		}
		// Hands every record with its counts to inTake and empties the table.
		template <class Fn>
		void TakeAll(Fn&& inTake)
		{
			for (size_t i = 0; i < fUsed; ++i) {
				Cell& cell = fCells[fUsedCells[i]];
				inTake(cell.fName, cell.fCounts);
				cell = Cell{};
			}
			fUsed = 0;
		}

	private:
		// Open addressing kept under three quarters full; the cells in use
		// are listed, so that emptying the table reads only them.
		static constexpr unsigned kCellBits = 6;
		static constexpr size_t kCells = size_t(1) << kCellBits;
		static constexpr size_t kMostNames = kCells * 3 / 4;
		static_assert(kCells <= 256, "the cells in use are listed in bytes");

		Cell fCells[kCells];
		uint8 fUsedCells[kMostNames];
		size_t fUsed = 0;
	};

	// How far ahead of the member being released its successors' pieces are
	// asked for: the tree is too large for the caches, and what a member
	// points to would otherwise arrive one piece after the other.
	static constexpr size_t kAhead = 4;
	static constexpr size_t kMembersAhead = 1024;

public:
	void Run(VJSONContainer* inRoot)
	{
		_Enter(inRoot);
		// Depth first, each container's members in their order: the order in
		// which the reading carved the pieces, which the memory streams.
		while (!fStack.IsEmpty()) {
			Frame& frame = fStack.Top();
			const bool done = frame.fContainer->_IsArray() ? _ReleaseElements(frame) : _ReleaseEntries(frame);
			if (done) {
				VJSONContainer* container = frame.fContainer;
				fStack.Pop();
				_Destroy(container);
			}
		}
		_GiveNames();
		fShared.GiveAll(fPieces);
		fPieces.Flush();
		_GiveClassUses();
	}

private:
	// A container whose count went: its members are released in a frame of
	// its own.
	void _Enter(VJSONContainer* inContainer)
	{
		// The walk ends plain containers only. A derived class has a
		// destructor (and members) of its own, an implementation takes part
		// in its object's going: the usual way, by the virtual destructor.
		if (!inContainer->_IsPlain() ||
			(!inContainer->_IsArray() && static_cast<VJSONObject*>(inContainer)->GetImplementation() != nullptr)) {
			inContainer->_Destroy();
			return;
		}
		_PrefetchMembers(inContainer);
		fStack.Push(inContainer);
	}

	// Each answers true once every member is released, false when it
	// entered a child first (the frame is then no longer the top).
	bool _ReleaseElements(Frame& ioFrame)
	{
		auto& values = static_cast<VJSONArray*>(ioFrame.fContainer)->fValues;
		const size_t count = values.size();
		while (ioFrame.fNext < count) {
			const size_t at = ioFrame.fNext++;
			if (at + kAhead < count)
				_Prefetch(values[at + kAhead]);
			if (_DropValue(values[at]))
				return false;
		}
		return true;
	}

	bool _ReleaseEntries(Frame& ioFrame)
	{
		// Every slot, removed ones included: a removed entry keeps its name.
		auto& entries = static_cast<VJSONObject*>(ioFrame.fContainer)->fProperties.fEntries;
		const size_t count = entries.size();
		while (ioFrame.fNext < count) {
			const size_t at = ioFrame.fNext++;
			if (at + kAhead < count)
				_Prefetch(entries[at + kAhead].fValue);
			if (const VJSONPropertyMap::Name* name = entries[at].fName; name != nullptr)
				_DropName(name);
			if (_DropValue(entries[at].fValue))
				return false;
		}
		return true;
	}

	// The container, emptied, goes with its member block.
	void _Destroy(VJSONContainer* ioContainer)
	{
		const bool fromStore = ioContainer->_IsFromParseStore();
		if (ioContainer->_IsArray()) {
			auto* array = static_cast<VJSONArray*>(ioContainer);
			_ReleaseBlock(array->fValues);
			array->VJSONArray::~VJSONArray();
			_ReleaseMemory(array, fromStore, sizeof(VJSONArray));
		} else {
			auto* object = static_cast<VJSONObject*>(ioContainer);
			_ReleaseBlock(object->fProperties.fEntries);
			if (VJSONClass* theClass = std::exchange(object->fClass, nullptr); theClass != nullptr)
				_DropClassUse(theClass);
			object->VJSONObject::~VJSONObject();
			_ReleaseMemory(object, fromStore, sizeof(VJSONObject));
		}
	}

	static void _PrefetchPiece(const VJSONContainer* inContainer, bool inIsArray)
	{
		// A container spans two or three cache lines: its first and last.
		__builtin_prefetch(inContainer);
		__builtin_prefetch(reinterpret_cast<const char*>(inContainer) +
						   (inIsArray ? sizeof(VJSONArray) : sizeof(VJSONObject)) - 1);
	}

	// The first lines of a container's member block (most blocks whole),
	// which the hardware then streams on.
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
		for (size_t at = 0; at < bytes && at < kMembersAhead; at += 64)
			__builtin_prefetch(block + at);
	}

	// What releasing a value reads first: a string's count, a child's
	// piece. Only addresses: a child someone else holds may be changing
	// meanwhile, so what is in it is read only once the walk owns it.
	static void _Prefetch(const VJSONValue& inValue)
	{
		if (const VInlineString* text = inValue.GetInlineString(); text != nullptr) {
			if (text->fString != nullptr)
				__builtin_prefetch(VString::_RefCountOf(text->fString, text->fMaxLength));
		} else if (const VJSONObject* object = inValue.GetObject(); object != nullptr) {
			_PrefetchPiece(object, false);
		} else if (const VJSONArray* array = inValue.GetArray(); array != nullptr) {
			_PrefetchPiece(array, true);
		}
	}

	// True when the value was a container whose count went: it is entered.
	bool _DropValue(VJSONValue& ioValue)
	{
		switch (ioValue.GetType()) {
			case JSON_string:
				_DropString(*ioValue.GetInlineString());
				return false;
			case JSON_object:
				return _DropChild(ioValue, ioValue.GetObject());
			case JSON_array:
				return _DropChild(ioValue, ioValue.GetArray());
			default:
				return false;
		}
	}

	// The value's container, read from its known kind.
	bool _DropChild(VJSONValue& ioValue, VJSONContainer* inChild)
	{
		if (inChild == nullptr)
			return false;
		// The tree's count the only one, in no graph, under no locker:
		// nobody else can reach it, so nobody can take a count (only a holder
		// can) nor link it meanwhile. Its link count goes with it unwritten.
		// The count is read first, with what the last other holder did
		// before letting it go: a graph or locker it gave the child is seen.
		if (inChild->_IsOnlyReference() && inChild->_GetGraph() == nullptr &&
			inChild->_GetStorageLocker() == nullptr) {
			_Enter(inChild);
			return true;
		}
		return _DropHeldChild(ioValue, inChild);
	}

	// A child someone else holds too, maybe on another thread, who may be
	// linking it into a graph meanwhile (a link of a container a tree holds
	// takes the graph section): its link, its graph and its count are read
	// and dropped under that section, so that the link either came first,
	// its graph counting the tree's count, or comes once the tree let go.
	[[gnu::noinline]] bool _DropHeldChild(VJSONValue& ioValue, VJSONContainer* inChild)
	{
		bool linked = false;
		{
			StGraphLocker lock(true);
			// While the tree still counts it: past its count, another holder
			// may destroy it.
			inChild->_DropContainerRef();
			linked = inChild->_GetGraph() != nullptr || inChild->_GetStorageLocker() != nullptr;
			if (!linked && !inChild->_ReleaseIsLast())
				return false;
		}
		if (linked) {
			// Linked to a graph or shared under a locker since: released as
			// any such value, its graph taking the graph section (one made
			// with a part of a tree keeps it).
			VJSONContainer::_ReleaseLater(std::move(ioValue));
			return false;
		}
		_Enter(inChild);
		return true;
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

	void _DropName(const VJSONPropertyMap::Name* inName)
	{
		if (!fNames.Add(inName)) {
			_GiveNames();
			fNames.Add(inName);
		}
	}

	void _GiveNames()
	{
		fNames.TakeAll([this](const VJSONPropertyMap::Name* inName, int32 inCounts) { _GiveName(inName, inCounts); });
	}

	void _GiveName(const VJSONPropertyMap::Name* inName, int32 inCounts)
	{
		// When the tree's counts are all the record has, nobody else holds
		// it, and nobody can take a count but from a holder: it is the walk's
		// without a write to its count. Else it goes with its last holder.
		if (inName->fCount.load(std::memory_order_acquire) != inCounts &&
			inName->fCount.fetch_sub(inCounts, std::memory_order_acq_rel) != inCounts)
			return;
		auto* name = const_cast<VJSONPropertyMap::Name*>(inName);
		const VInlineString text = name->fText;
		name->fText.Init();
		name->~Name();
		_DropString(text);
		fPieces.ReleaseBlock(name, sizeof(VJSONPropertyMap::Name));
	}

	// The objects of a reading share one class, which each object counts a
	// use of: the uses are dropped together, once per run of objects of one
	// class, after every object went (the class object may go with them).
	void _DropClassUse(VJSONClass* inClass)
	{
		if (inClass != fClass) {
			_GiveClassUses();
			fClass = inClass;
		}
		++fClassUses;
	}

	void _GiveClassUses()
	{
		if (VJSONClass* theClass = std::exchange(fClass, nullptr); theClass != nullptr)
			theClass->UnuseClassObject(std::exchange(fClassUses, 0));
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
	NameCounts fNames;
	VJSONClass* fClass = nullptr;
	int32 fClassUses = 0;
};

void VJSONTreeRelease::Release(VJSONContainer* inRoot)
{
	Walk walk;
	walk.Run(inRoot);
}

} // namespace qirn
