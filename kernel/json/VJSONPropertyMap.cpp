/*
 * Keeps an object's entries in one block in insertion order, with a side record, made only when
 * needed, for removal flags and a linear-probing hash index. Lookups scan the live entries while
 * the index is empty and probe it otherwise. A removal flags its slot and unindexes it. A later
 * Append compacts once removed entries are as many as live ones, and each compaction or copy
 * rebuilds the index from the live entries. Name records carry atomic counts and end on the heap
 * or back in a parse store's slab.
 */
#include "json/VJSONPropertyMap.h"

#include "json/VJSONParseStore.h"

#include "bags_xml/KeyIndexHash.h"
#include "core/TextUnits.h"


namespace qirn {

// Parsed documents hold millions of entries: their size is watched.
static_assert(sizeof(VJSONPropertyMap::Entry) == sizeof(void*) + sizeof(VJSONValue));
static_assert(sizeof(VJSONPropertyMap) == 24);

namespace {

// The UTF-16 units are hashed as raw bytes, two per unit, so equal unit sequences hash alike.
uint64 HashName(const UniChar* inUnits, VIndex inLength)
{
	return KeyIndexHash(reinterpret_cast<const char*>(inUnits), static_cast<size_t>(inLength) * sizeof(UniChar));
}

uint64 HashName(const VInlineString& inName)
{
	return HashName(inName.fString, inName.fLength);
}

} // namespace

const VInlineString VJSONPropertyMap::Entry::sEmptyText = {0, nullptr, 0};

// The record starts with one count, from fCount's initializer, for the caller. When the store
// gives no piece, the record comes from the heap, and Release tells the two apart with IsInSlab.
VJSONPropertyMap::Name* VJSONPropertyMap::Name::Make(const VString& inName, VJSONParseStore* inStore)
{
	if (inName.GetLength() == 0)
		return nullptr;
	void* piece = inStore != nullptr ? inStore->Allocate(sizeof(Name), alignof(Name)) : nullptr;
	Name* name = piece != nullptr ? new (piece) Name() : new Name();
	name->fText.InitWithString(inName);
	return name;
}

// Unlike Make, the text is taken as it stands, with no further count on its buffer, and the record
// starts with inCounts counts.
VJSONPropertyMap::Name* VJSONPropertyMap::Name::MakeCounted(const VInlineString& inCountedText, int32 inCounts,
															 VJSONParseStore* inStore)
{
	if (inCountedText.fLength == 0)
		return nullptr;
	void* piece = inStore != nullptr ? inStore->Allocate(sizeof(Name), alignof(Name)) : nullptr;
	Name* name = piece != nullptr ? new (piece) Name() : new Name();
	name->fCount.store(inCounts, std::memory_order_relaxed);
	name->fText = inCountedText;
	return name;
}

void VJSONPropertyMap::Name::Release(int32 inCounts) const
{
	// fetch_sub answers the count before the drop. Releasing 3 from 3 answers 3 and ends the
	// record; releasing 3 from 5 answers 5 and leaves 2. A slab record is destroyed in place and
	// its piece returned, and only a heap record is deleted.
	if (fCount.fetch_sub(inCounts, std::memory_order_acq_rel) != inCounts)
		return;
	if (!VJSONParseStore::IsInSlab(this)) {
		delete this;
		return;
	}
	Name* name = const_cast<Name*>(this);
	name->~Name();
	VJSONParseStore::ReleasePiece(name, sizeof(Name));
}

VJSONPropertyMap::Entry& VJSONPropertyMap::Entry::operator=(Entry&& ioOther) noexcept
{
	// The entry's own name is released before it takes the other's, and the other is left nameless
	// so its destructor releases nothing.
	if (this != &ioOther) {
		_DropName();
		fName = std::exchange(ioOther.fName, nullptr);
		fValue = std::move(ioOther.fValue);
	}
	return *this;
}

// Only live entries are copied, each name record gaining a count, so the copy has no removal
// flags.
VJSONPropertyMap::VJSONPropertyMap(const VJSONPropertyMap& inOther)
{
	fEntries.reserve(inOther.size());
	for (const value_type& entry : inOther) {
		if (entry.fName != nullptr)
			entry.fName->Retain();
		fEntries.emplace_back(entry.fName, entry.fValue);
	}
	_RebuildIndex();
}

VJSONPropertyMap& VJSONPropertyMap::operator=(const VJSONPropertyMap& inOther)
{
	if (this != &inOther) {
		VJSONPropertyMap copy(inOther);
		swap(copy);
	}
	return *this;
}

VJSONPropertyMap::VJSONPropertyMap(VJSONPropertyMap&& ioOther) noexcept
{
	swap(ioOther);
}

VJSONPropertyMap& VJSONPropertyMap::operator=(VJSONPropertyMap&& ioOther) noexcept
{
	if (this != &ioOther) {
		// Moving into a local first empties ioOther; this map's former entries are destroyed with
		// gone.
		VJSONPropertyMap gone(std::move(ioOther));
		swap(gone);
	}
	return *this;
}

void VJSONPropertyMap::swap(VJSONPropertyMap& ioOther) noexcept
{
	fEntries.swap(ioOther.fEntries);
	fSide.swap(ioOther.fSide);
}

VJSONPropertyMap::const_iterator VJSONPropertyMap::find(const VString& inName) const
{
	const size_t slot = _FindSlot(inName.GetCPointer(), inName.GetLength());
	return slot == kNoSlot ? end() : const_iterator(this, slot);
}

size_t VJSONPropertyMap::_FindSlot(const UniChar* inUnits, VIndex inLength) const
{
	if (!_HasIndex()) {
		for (size_t slot = _NextLive(0); slot < fEntries.size(); slot = _NextLive(slot + 1)) {
			if (fEntries[slot].HasName(inUnits, inLength))
				return slot;
		}
		return kNoSlot;
	}
	const std::vector<IndexCell>& index = fSide->fIndex;
	const uint64 hash = HashName(inUnits, inLength);
	const size_t mask = index.size() - 1;
	// Probing ends at the first empty cell, which exists because the table has at least twice the
	// slots. The stored low 32 bits are compared before the name. Example: with 64 cells, a hash
	// ending in 0xC5 starts at cell 5.
	for (size_t cell = static_cast<size_t>(hash) & mask;; cell = (cell + 1) & mask) {
		const IndexCell& at = index[cell];
		if (at.fSlot == kNoSlot)
			return kNoSlot;
		if (at.fHash == static_cast<uint32>(hash) && fEntries[at.fSlot].HasName(inUnits, inLength))
			return at.fSlot;
	}
}

void VJSONPropertyMap::_IndexSlot(uint32 inSlot, uint64 inHash)
{
	std::vector<IndexCell>& index = fSide->fIndex;
	const size_t mask = index.size() - 1;
	size_t cell = static_cast<size_t>(inHash) & mask;
	while (index[cell].fSlot != kNoSlot)
		cell = (cell + 1) & mask;
	index[cell] = IndexCell{inSlot, static_cast<uint32>(inHash)};
}

void VJSONPropertyMap::_UnindexSlot(uint32 inSlot)
{
	if (!_HasIndex())
		return;
	std::vector<IndexCell>& index = fSide->fIndex;
	const size_t mask = index.size() - 1;
	// The name is hashed again here, so the entry must still hold it: Remove calls this before
	// dropping the name.
	size_t cell = static_cast<size_t>(HashName(fEntries[inSlot].GetNameText())) & mask;
	while (index[cell].fSlot != inSlot)
		cell = (cell + 1) & mask;
	// Backward shift: the cells after it in its run move up when their home
	// lies at or before the hole, so no lookup ever stops short.
	size_t hole = cell;
	for (size_t next = (hole + 1) & mask; index[next].fSlot != kNoSlot; next = (next + 1) & mask) {
		const size_t home = static_cast<size_t>(index[next].fHash) & mask;
		// A cell moves when the hole lies on the way from its home to it. Example with 8 cells and
		// the hole at 3: a cell at 4 with home 2 gives 2 >= 1 and moves up, while a cell at 5 with
		// home 5 gives 0 >= 2 and stays.
		if (((next - home) & mask) >= ((next - hole) & mask)) {
			index[hole] = index[next];
			hole = next;
		}
	}
	index[hole] = IndexCell{};
}

void VJSONPropertyMap::_RebuildIndex()
{
	// At 16 or fewer live entries the index is emptied and lookups scan. Otherwise cells double
	// from 32 until they reach twice the block's slots, removed ones included: 40 slots give 128
	// cells.
	if (size() <= kScanLimit) {
		if (fSide != nullptr)
			fSide->fIndex.clear();
		return;
	}
	size_t cells = 32;
	while (cells < 2 * fEntries.size())
		cells *= 2;
	_Side().fIndex.assign(cells, IndexCell{});
	for (size_t slot = _NextLive(0); slot < fEntries.size(); slot = _NextLive(slot + 1))
		_IndexSlot(static_cast<uint32>(slot), HashName(fEntries[slot].GetNameText()));
}

void VJSONPropertyMap::Reserve(size_t inMore)
{
	fEntries.reserve(fEntries.size() + inMore);
}

void VJSONPropertyMap::_AdoptParsed(const value_type* inEntries, size_t inCount)
{
	fEntries._AdoptRelocated(inEntries, inCount);
	if (inCount > kScanLimit)
		_RebuildIndex();
}

VJSONPropertyMap::value_type& VJSONPropertyMap::Append(const VString& inName, VJSONValue&& ioValue, Name* inShared)
{
	// Removed entries go once they are as many as the live ones: each
	// removal pays for its share of the compaction.
	if (_HasRemoved() && fSide->fRemovedCount >= size())
		_Compact();
	const size_t slot = fEntries.size();
	// Most objects hold a few members: room for four at once, rather than
	// blocks of one, two and four each moved into the next.
	if (fEntries.capacity() == 0)
		fEntries.reserve(kFirstBlock);
	if (inShared != nullptr)
		inShared->Retain();
	// A shared record gains a count; otherwise a new heap record is made, or null for the empty
	// name.
	fEntries.emplace_back(inShared != nullptr ? inShared : Name::Make(inName), std::move(ioValue));
	if (_HasRemoved())
		fSide->fRemoved.push_back(0);
	// The slot is indexed in place while the table still holds twice the slots; otherwise, past 16
	// live entries, it is rebuilt larger. Example: the 17th entry builds 64 cells, slots up to the
	// 32nd go in one by one, and the 33rd rebuilds with 128.
	if (_HasIndex() && 2 * fEntries.size() <= fSide->fIndex.size())
		_IndexSlot(static_cast<uint32>(slot), HashName(fEntries[slot].GetNameText()));
	else if (size() > kScanLimit)
		_RebuildIndex();
	return fEntries[slot];
}

VJSONValue VJSONPropertyMap::Remove(value_type& ioEntry)
{
	const size_t slot = static_cast<size_t>(&ioEntry - fEntries.data());
	_UnindexSlot(static_cast<uint32>(slot));
	std::vector<uint8>& removed = _Side().fRemoved;
	if (removed.empty())
		removed.assign(fEntries.size(), 0);
	removed[slot] = 1;
	++fSide->fRemovedCount;
	VJSONValue value(std::move(ioEntry.fValue));
	ioEntry._DropName();
	ioEntry.fValue = VJSONValue(JSON_undefined);
	// When the last live entry goes, the block and the side record are freed, which returns the
	// map to its default state and ends any slot positions held by walks.
	if (size() == 0) {
		fEntries.clear();
		fSide.reset();
	}
	return value;
}

size_t VJSONPropertyMap::PlaceOf(const value_type& inEntry) const
{
	const size_t slot = static_cast<size_t>(&inEntry - fEntries.data());
	if (!_HasRemoved())
		return slot;
	// With removals, the place is the count of live slots before it: flags 0, 1, 0 put slot 2 at
	// place 1.
	size_t place = 0;
	for (size_t before = 0; before < slot; ++before)
		place += fSide->fRemoved[before] == 0 ? 1 : 0;
	return place;
}

void VJSONPropertyMap::_Compact()
{
	size_t to = 0;
	// The stable left move keeps insertion order. Moved-from entries at the tail hold null names,
	// so erasing them releases nothing.
	for (size_t slot = 0; slot < fEntries.size(); ++slot) {
		if (fSide->fRemoved[slot] != 0)
			continue;
		if (to != slot)
			fEntries[to] = std::move(fEntries[slot]);
		++to;
	}
	fEntries.erase(fEntries.begin() + static_cast<std::ptrdiff_t>(to), fEntries.end());
	fSide->fRemoved.clear();
	fSide->fRemovedCount = 0;
	// Slot numbers have changed, so the index is rebuilt, or dropped at 16 or fewer live entries.
	_RebuildIndex();
}

} // namespace qirn
