#include "json/VJSONImporter.h"

#include "bags_xml/KeyIndexHash.h"
#include "json/VJSONBinaryImporter.h"
#include "json/VJSONImporterScan.h"
#include "json/VJSONParseStore.h"

#include <cstring>
#include <vector>

namespace qirn {

namespace {

// A name's bit among 256, from its length and a few of its bytes.
unsigned NameBytesBit(const uint8* inBytes, VIndex inLength)
{
	if (inLength <= 0)
		return 0;
	const unsigned mixed = static_cast<unsigned>(inLength) * 0x9Du + inBytes[0] * 31u + inBytes[inLength - 1] * 7u +
						   inBytes[inLength / 2];
	return (mixed ^ (mixed >> 8)) & 255u;
}

bool SameUnits(const UniChar* inA, const UniChar* inB, VIndex inLength)
{
	return SameBytes(reinterpret_cast<const uint8*>(inA), reinterpret_cast<const uint8*>(inB),
					 static_cast<size_t>(inLength) * sizeof(UniChar));
}

} // namespace

// ---------------------------------------------------------------------------
// The names a reading keeps

uint32 VJSONImporter::_InternName(const UniChar* inUnits, VIndex inLength, const uint8* inBytes, VIndex inByteLength,
								  uint64 inAfter, bool inNew)
{
	// The name met there last time is tried first, without hashing.
	const uint32* guess = _Guess(inAfter);
	uint32 place = guess != nullptr && !inNew ? *guess : 0;
	if (place == 0 || fNames[place - 1].fLength != inLength ||
		!SameUnits(fNames[place - 1].fUnits, inUnits, inLength)) {
		place = _InternNameHashed(inUnits, inLength, inNew);
		// Found again: keeping a name grows the guesses.
		if (uint32* slot = _Guess(inAfter); slot != nullptr && place != 0)
			*slot = place;
	}
	// A name first met with an escape is found by its bytes from the first
	// time it comes without one.
	if (place != 0 && inBytes != nullptr && fNames[place - 1].fBytes == nullptr) {
		fNames[place - 1].fBytes = inBytes;
		fNames[place - 1].fByteLength = inByteLength;
		--fNamesWithoutBytes;
		const unsigned bit = NameBytesBit(inBytes, inByteLength);
		fNameBytesBits[bit / 64] |= uint64(1) << (bit % 64);
	}
	return place;
}

uint32 VJSONImporter::_InternNameBytes(const uint8* inBytes, VIndex inLength, uint64 inAfter, bool& outNew)
{
	const auto same = [&](const KeptName& inName) {
		return inName.fByteLength == inLength && inName.fBytes != nullptr &&
			   SameBytes(inName.fBytes, inBytes, static_cast<size_t>(inLength));
	};
	uint32* const guess = _Guess(inAfter);
	if (guess != nullptr && *guess != 0 && same(fNames[*guess - 1]))
		return *guess;
	if (!fNameIndex.empty())
		return 0;
	// A name whose bit is clear was never kept with its bytes.
	const unsigned bit = NameBytesBit(inBytes, inLength);
	if ((fNameBytesBits[bit / 64] & (uint64(1) << (bit % 64))) == 0) {
		outNew = fNamesWithoutBytes == 0;
		return 0;
	}
	for (size_t place = 0; place < fNames.size(); ++place) {
		if (same(fNames[place])) {
			if (guess != nullptr)
				*guess = static_cast<uint32>(place + 1);
			return static_cast<uint32>(place + 1);
		}
	}
	outNew = fNamesWithoutBytes == 0;
	return 0;
}

uint32 VJSONImporter::_InternNameHashed(const UniChar* inUnits, VIndex inLength, bool inNew)
{
	// Long names and documents with very many names are not worth keeping.
	constexpr VIndex kLongestKept = 64;
	constexpr size_t kMostKept = 4096;
	if (inLength <= kLongestKept) {
		const size_t bytes = static_cast<size_t>(inLength) * sizeof(UniChar);
		// A small document's few names are compared one by one: hashing
		// each with the keyed hash and making an index would cost more.
		if (fNameIndex.empty()) {
			for (size_t place = 0; !inNew && place < fNames.size(); ++place) {
				const KeptName& name = fNames[place];
				if (name.fLength == inLength && SameUnits(name.fUnits, inUnits, inLength))
					return static_cast<uint32>(place + 1);
			}
			const uint32 place = _KeepName(inUnits, inLength);
			if (fNames.size() > kNamesScanned)
				_GrowNameIndex();
			return place;
		}
		const uint64 hash = KeyIndexHash(reinterpret_cast<const char*>(inUnits), bytes);
		const size_t mask = fNameIndex.size() - 1;
		size_t cell = static_cast<size_t>(hash) & mask;
		for (; fNameIndex[cell].fPlace != 0; cell = (cell + 1) & mask) {
			if (fNameIndex[cell].fHash != static_cast<uint32>(hash))
				continue;
			const KeptName& name = fNames[fNameIndex[cell].fPlace - 1];
			if (name.fLength == inLength && SameUnits(name.fUnits, inUnits, inLength))
				return fNameIndex[cell].fPlace;
		}
		if (fNames.size() < kMostKept) {
			const uint32 place = _KeepName(inUnits, inLength);
			fNameIndex[cell] = NameCell{place, static_cast<uint32>(hash)};
			if (2 * fNames.size() > fNameIndex.size())
				_GrowNameIndex();
			return place;
		}
	}
	fLongName.FromUniString(inUnits, inLength);
	return 0;
}

uint32 VJSONImporter::_KeepName(const UniChar* inUnits, VIndex inLength)
{
	NameCounts& counts = fNameCounts.emplace_back();
	const VString& binaryText = VJSONBinaryImporter::GetTextPropertyName();
	counts.fBinaryText =
		binaryText.GetLength() == inLength &&
		std::memcmp(binaryText.GetCPointer(), inUnits, static_cast<size_t>(inLength) * sizeof(UniChar)) == 0;
	counts.fShared = true;
	// In the reading's slab, the record holding the buffer's one count: the
	// objects' entries share the record, and through it the buffer. The
	// record is born with the counts the first entries take.
	VInlineString text;
	if (UniChar* buffer = fStore->NewStringBuffer(inUnits, inLength, 1); buffer != nullptr) {
		text.fLength = inLength;
		text.fString = buffer;
		text.fMaxLength = inLength;
	} else {
		text.InitWithUnits(inUnits, inLength);
	}
	fNameRecords.push_back(VJSONPropertyMap::Name::MakeCounted(text, counts.fLeft, fStore.get()));
	KeptName& name = fNames.emplace_back();
	name.fUnits = text.fString;
	name.fLength = text.fLength;
	fSuccessors.push_back(0);
	fOpeners.push_back(0);
	++fNamesWithoutBytes;
	return static_cast<uint32>(fNames.size());
}

VJSONPropertyMap::Name* VJSONImporter::_CountedNameAhead(uint32 inPlace)
{
	if (inPlace == 0 || !fNameCounts[inPlace - 1].fShared)
		return VJSONPropertyMap::Name::Make(fLongName);
	VJSONPropertyMap::Name* const record = fNameRecords[inPlace - 1];
	if (record == nullptr)
		return nullptr;
	// Counts taken many at a time on the name's record: an entry takes one
	// without an atomic operation. The reader's last one keeps the record.
	constexpr int32 kMostAhead = 1 << 16;
	NameCounts& counts = fNameCounts[inPlace - 1];
	if (counts.fLeft <= 1) {
		record->Retain(counts.fNext);
		counts.fLeft += counts.fNext;
		counts.fNext = std::min(2 * counts.fNext, kMostAhead);
	}
	--counts.fLeft;
	return record;
}

void VJSONImporter::_SettleNameCounts(bool inAll)
{
	const int32 kept = inAll ? 0 : 1;
	for (size_t place = 0; place < fNameCounts.size(); ++place) {
		NameCounts& counts = fNameCounts[place];
		if (counts.fLeft > kept && fNameRecords[place] != nullptr)
			fNameRecords[place]->Release(counts.fLeft - kept);
		counts.fLeft = kept;
	}
}

void VJSONImporter::_GrowNameIndex()
{
	// Made once past the names compared one by one, with the hashes of all
	// those kept; doubled afterwards, from the hashes the cells keep.
	if (fNameIndex.empty()) {
		fNameIndex.resize(64);
		for (size_t place = 0; place < fNames.size(); ++place) {
			const KeptName& name = fNames[place];
			const uint64 hash = KeyIndexHash(reinterpret_cast<const char*>(name.fUnits),
											 static_cast<size_t>(name.fLength) * sizeof(UniChar));
			size_t cell = static_cast<size_t>(hash) & (fNameIndex.size() - 1);
			while (fNameIndex[cell].fPlace != 0)
				cell = (cell + 1) & (fNameIndex.size() - 1);
			fNameIndex[cell] = NameCell{static_cast<uint32>(place + 1), static_cast<uint32>(hash)};
		}
		return;
	}
	std::vector<NameCell> index(fNameIndex.size() * 2);
	const size_t mask = index.size() - 1;
	for (const NameCell& from : fNameIndex) {
		if (from.fPlace == 0)
			continue;
		// The index never outgrows the hash's low 32 bits kept in the cell.
		size_t cell = static_cast<size_t>(from.fHash) & mask;
		while (index[cell].fPlace != 0)
			cell = (cell + 1) & mask;
		index[cell] = from;
	}
	fNameIndex.swap(index);
}

namespace {

// The blocks of the names of the last reading on this thread, emptied, for
// the next: small documents read one after the other would otherwise ask
// the heap for them each time. Only modest ones are kept.
constexpr size_t kMostNamesKeptForNext = 256;
thread_local bool tNamesForNextGone = false;

} // namespace

struct VJSONImporter::NameBlocks {
	std::vector<KeptName> fNames;
	std::vector<VJSONPropertyMap::Name*> fRecords;
	std::vector<NameCounts> fCounts;
	std::vector<NameCell> fIndex;
	std::vector<uint32> fSuccessors;
	std::vector<uint32> fOpeners;
	bool fInUse = false;

	~NameBlocks() { tNamesForNextGone = true; }
	void Swap(VJSONImporter& ioImporter)
	{
		fNames.swap(ioImporter.fNames);
		fRecords.swap(ioImporter.fNameRecords);
		fCounts.swap(ioImporter.fNameCounts);
		fIndex.swap(ioImporter.fNameIndex);
		fSuccessors.swap(ioImporter.fSuccessors);
		fOpeners.swap(ioImporter.fOpeners);
	}
};

VJSONImporter::NameBlocks* VJSONImporter::_ThreadNameBlocks()
{
	thread_local NameBlocks tBlocks;
	return tNamesForNextGone ? nullptr : &tBlocks;
}

void VJSONImporter::_TakeThreadNames()
{
	// A reading within a reading (on the same thread) uses blocks of its own.
	if (NameBlocks* blocks = _ThreadNameBlocks(); blocks != nullptr && !blocks->fInUse) {
		blocks->fInUse = true;
		fTookThreadNames = true;
		blocks->Swap(*this);
	}
	// Place 0: no kept name.
	fSuccessors.assign(1, 0);
	fOpeners.assign(1, 0);
}

void VJSONImporter::_GiveThreadNames()
{
	if (!fTookThreadNames)
		return;
	NameBlocks* blocks = _ThreadNameBlocks();
	if (blocks == nullptr)
		return;
	blocks->fInUse = false;
	if (fNames.capacity() > kMostNamesKeptForNext)
		return;
	// Emptied here, while the reading's slabs are still open.
	fNameRecords.clear();
	fNames.clear();
	fNameCounts.clear();
	fNameIndex.clear();
	fSuccessors.clear();
	fOpeners.clear();
	blocks->Swap(*this);
}

} // namespace qirn
