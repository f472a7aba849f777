#include "json/VJSONPropertyMap.h"

#include "bags_xml/KeyIndexHash.h"

#include <thread>

namespace qirn {

namespace {

enum : uint8 { kPlacesRight = 0, kPlacesStale = 1, kPlacesRenumbering = 2 };

uint64 HashName(const VString& inName)
{
	return KeyIndexHash(reinterpret_cast<const char*>(inName.GetCPointer()),
						static_cast<size_t>(inName.GetLength()) * sizeof(UniChar));
}

} // namespace

VJSONPropertyMap::VJSONPropertyMap(const VJSONPropertyMap& inOther)
{
	fEntries.reserve(inOther.fLive);
	for (const value_type& entry : inOther)
		fEntries.emplace_back(entry.first, Property(entry.second.first, fEntries.size()));
	fLive = static_cast<uint32>(fEntries.size());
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
		VJSONPropertyMap gone(std::move(ioOther));
		swap(gone);
	}
	return *this;
}

void VJSONPropertyMap::swap(VJSONPropertyMap& ioOther) noexcept
{
	fEntries.swap(ioOther.fEntries);
	fSide.swap(ioOther.fSide);
	std::swap(fLive, ioOther.fLive);
	const uint8 places = fPlaces.load(std::memory_order_relaxed);
	fPlaces.store(ioOther.fPlaces.load(std::memory_order_relaxed), std::memory_order_relaxed);
	ioOther.fPlaces.store(places, std::memory_order_relaxed);
}

VJSONPropertyMap::const_iterator VJSONPropertyMap::find(const VString& inName) const
{
	const size_t slot = _FindSlot(inName);
	return slot == kNoSlot ? end() : const_iterator(this, slot);
}

size_t VJSONPropertyMap::_FindSlot(const VString& inName) const
{
	if (!_HasIndex()) {
		for (size_t slot = _NextLive(0); slot < fEntries.size(); slot = _NextLive(slot + 1)) {
			if (fEntries[slot].first.EqualToStringRaw(inName))
				return slot;
		}
		return kNoSlot;
	}
	const std::vector<IndexCell>& index = fSide->fIndex;
	const uint64 hash = HashName(inName);
	const size_t mask = index.size() - 1;
	for (size_t cell = static_cast<size_t>(hash) & mask;; cell = (cell + 1) & mask) {
		const IndexCell& at = index[cell];
		if (at.fSlot == kNoSlot)
			return kNoSlot;
		if (at.fHash == static_cast<uint32>(hash) && fEntries[at.fSlot].first.EqualToStringRaw(inName))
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
	size_t cell = static_cast<size_t>(HashName(fEntries[inSlot].first)) & mask;
	while (index[cell].fSlot != inSlot)
		cell = (cell + 1) & mask;
	// Backward shift: the cells after it in its run move up when their home
	// lies at or before the hole, so no lookup ever stops short.
	size_t hole = cell;
	for (size_t next = (hole + 1) & mask; index[next].fSlot != kNoSlot; next = (next + 1) & mask) {
		const size_t home = static_cast<size_t>(index[next].fHash) & mask;
		if (((next - home) & mask) >= ((next - hole) & mask)) {
			index[hole] = index[next];
			hole = next;
		}
	}
	index[hole] = IndexCell{};
}

void VJSONPropertyMap::_RebuildIndex()
{
	if (fLive <= kScanLimit) {
		if (fSide != nullptr)
			fSide->fIndex.clear();
		return;
	}
	size_t cells = 32;
	while (cells < 2 * fEntries.size())
		cells *= 2;
	_Side().fIndex.assign(cells, IndexCell{});
	for (size_t slot = _NextLive(0); slot < fEntries.size(); slot = _NextLive(slot + 1))
		_IndexSlot(static_cast<uint32>(slot), HashName(fEntries[slot].first));
}

void VJSONPropertyMap::Reserve(size_t inMore)
{
	fEntries.reserve(fEntries.size() + inMore);
}

VJSONPropertyMap::value_type& VJSONPropertyMap::Append(VString inName, VJSONValue&& ioValue)
{
	// Removed entries go once they are as many as the live ones: each
	// removal pays for its share of the compaction.
	if (_HasRemoved() && fEntries.size() - fLive >= fLive)
		_Compact();
	const size_t slot = fEntries.size();
	// Most objects hold a few members: room for four at once, rather than
	// blocks of one, two and four each moved into the next.
	if (fEntries.capacity() == 0)
		fEntries.reserve(kFirstBlock);
	fEntries.emplace_back(std::move(inName), Property(std::move(ioValue), fLive));
	if (_HasRemoved())
		fSide->fRemoved.push_back(0);
	++fLive;
	if (_HasIndex() && 2 * fEntries.size() <= fSide->fIndex.size())
		_IndexSlot(static_cast<uint32>(slot), HashName(fEntries[slot].first));
	else if (fLive > kScanLimit)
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
	--fLive;
	// The places after it are one too high until renumbered.
	if (_NextLive(slot + 1) < fEntries.size())
		fPlaces.store(kPlacesStale, std::memory_order_relaxed);
	VJSONValue value(std::move(ioEntry.second.first));
	ioEntry.first.Clear();
	ioEntry.second.first = VJSONValue(JSON_undefined);
	if (fLive == 0) {
		fEntries.clear();
		fSide.reset();
		fPlaces.store(kPlacesRight, std::memory_order_relaxed);
	}
	return value;
}

void VJSONPropertyMap::_Compact()
{
	size_t to = 0;
	for (size_t slot = 0; slot < fEntries.size(); ++slot) {
		if (fSide->fRemoved[slot] != 0)
			continue;
		if (to != slot)
			fEntries[to] = std::move(fEntries[slot]);
		fEntries[to].second.second = to;
		++to;
	}
	fEntries.resize(to);
	fSide->fRemoved.clear();
	fPlaces.store(kPlacesRight, std::memory_order_relaxed);
	_RebuildIndex();
}

const VJSONPropertyMap& VJSONPropertyMap::Ranked() const
{
	uint8 state = fPlaces.load(std::memory_order_acquire);
	while (state != kPlacesRight) {
		if (state == kPlacesStale &&
			fPlaces.compare_exchange_weak(state, kPlacesRenumbering, std::memory_order_acquire)) {
			// Only the places change: a reader elsewhere reads names and
			// values, never the places, which only walks that come through
			// here read, once renumbered.
			uint64 place = 0;
			auto* self = const_cast<VJSONPropertyMap*>(this);
			for (size_t slot = _NextLive(0); slot < fEntries.size(); slot = _NextLive(slot + 1))
				self->fEntries[slot].second.second = place++;
			fPlaces.store(kPlacesRight, std::memory_order_release);
			break;
		}
		if (state == kPlacesRenumbering)
			std::this_thread::yield();
		state = fPlaces.load(std::memory_order_acquire);
	}
	return *this;
}

} // namespace qirn
