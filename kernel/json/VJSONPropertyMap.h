#pragma once

#include "core/VInlineString.h"
#include "core/VString.h"
#include "json/VJSONBlockVector.h"
#include "json/VJSONValue.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace qirn {

class VJSONParseStore;

// An object's properties: one block of (name, value) entries in insertion
// order. A name is found by a short scan while the object is small, else
// through an index keyed by a hash nobody can aim at (names come from files
// and servers). A removed entry stays where it was, marked, until the block
// is compacted on a later insertion: removing is constant time, and walks
// over the block are never disturbed by a removal.
//
// An entry is small because a parsed document holds millions of them: its
// name is a count on a shared name record (the reader makes one per name,
// which every object that has it shares), itself a count on the name's
// string buffer, handed out as a VString that shares the buffer too.
//
// Changing the map is for one task at a time (the object's locks see to it
// for shared objects). Reading is safe from several at once.
class VJSONPropertyMap {
public:
	// A name that entries share, counted by them (any thread); it holds a
	// count of the name's buffer. The empty name needs none: null stands for
	// it.
	class Name {
	public:
		// Counted once for the caller; null for the empty name. A reading
		// makes its records in its store (the heap when it has no room).
		static Name* Make(const VString& inName, VJSONParseStore* inStore = nullptr);
		// A reading's record of a text whose buffer already holds the
		// count the record takes, born with inCounts counts (the reader's
		// own and those it hands out without an atomic operation). Null
		// for the empty name.
		static Name* MakeCounted(const VInlineString& inCountedText, int32 inCounts, VJSONParseStore* inStore);
		// inCounts more counts at once (a reader takes many ahead).
		void Retain(int32 inCounts = 1) const { fCount.fetch_add(inCounts, std::memory_order_relaxed); }
		// Drops inCounts counts at once; the last goes with the record.
		void Release(int32 inCounts = 1) const;
		const VInlineString& GetText() const { return fText; }
		// Tests: the counts held on the record.
		int32 _GetCount() const { return fCount.load(std::memory_order_relaxed); }

		Name(const Name&) = delete;
		Name& operator=(const Name&) = delete;

	private:
		// A tree's release that holds every count of a record ends it itself.
		friend class VJSONTreeRelease;

		Name() = default;
		// A tree's release takes the text first: nothing is left to call.
		~Name()
		{
			if (fText.fString != nullptr)
				fText.Dispose();
		}

		mutable std::atomic<int32> fCount{1};
		VInlineString fText;
	};

	class Entry {
	public:
		Entry(Entry&& ioOther) noexcept : fName(std::exchange(ioOther.fName, nullptr)), fValue(std::move(ioOther.fValue))
		{
		}
		Entry& operator=(Entry&& ioOther) noexcept;
		Entry(const Entry&) = delete;
		Entry& operator=(const Entry&) = delete;
		~Entry() { _DropName(); }

		// The name, sharing the entry's buffer.
		VString GetName() const { return VString(GetNameText()); }
		// The name's buffer as it stands, for readers that only look at it.
		const VInlineString& GetNameText() const { return fName != nullptr ? fName->GetText() : sEmptyText; }
		bool HasName(const UniChar* inUnits, VIndex inLength) const
		{
			const VInlineString& text = GetNameText();
			return text.fLength == inLength &&
				   (inLength == 0 ||
					std::memcmp(text.fString, inUnits, static_cast<size_t>(inLength) * sizeof(UniChar)) == 0);
		}
		bool HasName(const VString& inName) const { return HasName(inName.GetCPointer(), inName.GetLength()); }
		const VJSONValue& GetValue() const { return fValue; }
		VJSONValue& GetValue() { return fValue; }

		// For the map's block only: the entry takes the count of inName.
		Entry(Name* inName, VJSONValue&& ioValue) : fName(inName), fValue(std::move(ioValue)) {}
		Entry(Name* inName, const VJSONValue& inValue) : fName(inName), fValue(inValue) {}
		// A reader's entry, whose name (a record) already holds the count it
		// takes over, its value made in place from the arguments.
		struct TakeCount {};
		template <class... Args>
		Entry(TakeCount, Name* inCountedName, Args&&... ioValueArgs)
		: fName(inCountedName), fValue(std::forward<Args>(ioValueArgs)...)
		{
		}
		// The name's record (null for the empty name), for a reader that
		// hands it on.
		Name* _GetNameRecord() const { return fName; }

	private:
		friend class VJSONPropertyMap;
		friend class VJSONTreeRelease;

		void _DropName()
		{
			if (Name* name = std::exchange(fName, nullptr); name != nullptr)
				name->Release();
		}

		static const VInlineString sEmptyText;

		Name* fName;
		VJSONValue fValue;
	};
	using value_type = Entry;

	// Walks the live entries in insertion order.
	class const_iterator {
	public:
		using iterator_category = std::forward_iterator_tag;
		using value_type = VJSONPropertyMap::value_type;
		using difference_type = std::ptrdiff_t;
		using pointer = const value_type*;
		using reference = const value_type&;

		const_iterator() = default;
		reference operator*() const { return fMap->fEntries[fSlot]; }
		pointer operator->() const { return &fMap->fEntries[fSlot]; }
		const_iterator& operator++()
		{
			fSlot = fMap->_NextLive(fSlot + 1);
			return *this;
		}
		const_iterator operator++(int)
		{
			const_iterator before = *this;
			++*this;
			return before;
		}
		bool operator==(const const_iterator& inOther) const { return fSlot == inOther.fSlot; }

	private:
		friend class VJSONPropertyMap;
		const_iterator(const VJSONPropertyMap* inMap, size_t inSlot) : fMap(inMap), fSlot(inSlot) {}
		const VJSONPropertyMap* fMap = nullptr;
		size_t fSlot = 0;
	};
	using iterator = const_iterator;

	VJSONPropertyMap() = default;
	// A copy is compact, with its own index.
	VJSONPropertyMap(const VJSONPropertyMap& inOther);
	VJSONPropertyMap& operator=(const VJSONPropertyMap& inOther);
	VJSONPropertyMap(VJSONPropertyMap&& ioOther) noexcept;
	VJSONPropertyMap& operator=(VJSONPropertyMap&& ioOther) noexcept;
	~VJSONPropertyMap() = default;

	size_t size() const { return fEntries.size() - (_HasRemoved() ? fSide->fRemovedCount : 0); }
	bool empty() const { return size() == 0; }
	const_iterator begin() const { return const_iterator(this, _NextLive(0)); }
	const_iterator end() const { return const_iterator(this, fEntries.size()); }
	const_iterator find(const VString& inName) const;

	// The entry of a name, or null.
	value_type* Find(const VString& inName) { return _EntryAt(_FindSlot(inName.GetCPointer(), inName.GetLength())); }
	const value_type* Find(const VString& inName) const
	{
		return const_cast<VJSONPropertyMap*>(this)->Find(inName);
	}
	const value_type* Find(const UniChar* inUnits, VIndex inLength) const
	{
		return const_cast<VJSONPropertyMap*>(this)->_EntryAt(_FindSlot(inUnits, inLength));
	}
	// Adds a name the map lacks, last in the order. The entry shares the
	// name's buffer when it can, and inShared (a record of the same name,
	// which the entry counts) when given.
	value_type& Append(const VString& inName, VJSONValue&& ioValue, Name* inShared = nullptr);
	// Marks an entry removed, its name unindexed; answers its value.
	VJSONValue Remove(value_type& ioEntry);
	// Sizes the block for this many more entries.
	void Reserve(size_t inMore);
	// For a reader filling an empty map in one move: the entries, of names
	// all different, are taken over by copying their bytes (no entry points
	// into itself); the caller forgets them without destroying them.
	void _AdoptParsed(const value_type* inEntries, size_t inCount);
	// The entry's place in the insertion order among the live ones (0 to
	// size() - 1): what a walk from begin() meets before it.
	size_t PlaceOf(const value_type& inEntry) const;

	// The block as it stands, removed entries included, for walks that must
	// survive removals made meanwhile: a slot stays valid until an
	// insertion or a clearing.
	size_t SlotCount() const { return fEntries.size(); }
	bool IsLiveSlot(size_t inSlot) const
	{
		return inSlot < fEntries.size() && (!_HasRemoved() || fSide->fRemoved[inSlot] == 0);
	}
	const value_type& SlotAt(size_t inSlot) const { return fEntries[inSlot]; }

	// Calls inFn on every live value, in order.
	template <class Fn>
	void ForEachValue(Fn&& inFn) const
	{
		for (size_t slot = _NextLive(0); slot < fEntries.size(); slot = _NextLive(slot + 1))
			inFn(fEntries[slot].fValue);
	}

	void swap(VJSONPropertyMap& ioOther) noexcept;

private:
	friend class VJSONTreeRelease;

	// Names found by a scan up to this many entries.
	static constexpr size_t kScanLimit = 16;
	static constexpr size_t kFirstBlock = 4;
	static constexpr uint32 kNoSlot = ~uint32(0);

	struct IndexCell {
		uint32 fSlot = kNoSlot; // kNoSlot: empty
		uint32 fHash = 0;		// the hash's low bits, to skip most comparisons
	};
	// What only some maps need, apart: most objects are small and lose
	// nothing, and an object's size counts in every parsed document.
	struct Side {
		// One flag per entry once something is removed; empty before.
		std::vector<uint8> fRemoved;
		size_t fRemovedCount = 0;
		// Open addressing, linear probing, a power of two at least twice
		// the entries; empty while the map is scanned.
		std::vector<IndexCell> fIndex;
	};

	bool _HasRemoved() const { return fSide != nullptr && !fSide->fRemoved.empty(); }
	bool _HasIndex() const { return fSide != nullptr && !fSide->fIndex.empty(); }
	Side& _Side()
	{
		if (fSide == nullptr)
			fSide = std::make_unique<Side>();
		return *fSide;
	}
	size_t _NextLive(size_t inSlot) const
	{
		if (!_HasRemoved())
			return inSlot < fEntries.size() ? inSlot : fEntries.size();
		while (inSlot < fEntries.size() && fSide->fRemoved[inSlot] != 0)
			++inSlot;
		return inSlot;
	}
	value_type* _EntryAt(size_t inSlot) { return inSlot == kNoSlot ? nullptr : &fEntries[inSlot]; }
	size_t _FindSlot(const UniChar* inUnits, VIndex inLength) const;
	void _IndexSlot(uint32 inSlot, uint64 inHash);
	void _UnindexSlot(uint32 inSlot);
	void _RebuildIndex();
	// Drops the removed entries.
	void _Compact();

	// A reading's slab holds the entries of the objects it fills.
	VJSONBlockVector<value_type> fEntries;
	std::unique_ptr<Side> fSide;
};

} // namespace qirn
