#pragma once

// Which general entities a document can expand: those whose names some
// text of the document refers to as "&name;". Internal to the XML parsers.
#include <xercesc/util/XercesDefs.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qirn {

// Finds the references "&name;" of ASCII names in a text read a piece at a
// time, bytes of an encoding that keeps ASCII as it is or UTF-16 units: a
// reference cut between two pieces is still found. A name holding other
// characters is passed over; an entity of such a name is taken as used
// whatever refers to it. Names are kept as hashes: two names that share one
// only make an entity used that was not.
class XMLReferenceFinder {
public:
	XMLReferenceFinder() = default;
	// inWideNames: names may also hold any unit from 0x80 on, for a text
	// the library made (whose units are those of the names it declared).
	explicit XMLReferenceFinder(bool inWideNames) : fWideNames(inWideNames) {}

	template <typename Unit, typename Found>
	void Find(const Unit* inUnits, size_t inCount, Found&& inFound)
	{
		const Unit* unit = inUnits;
		const Unit* const end = inUnits + inCount;
		while (unit != end) {
			if (!fInName) {
				unit = _NextAmpersand(unit, end);
				if (unit == end)
					break;
				_Open();
				++unit;
				continue;
			}
			_InName(static_cast<uint32_t>(*unit), inFound);
			++unit;
		}
	}

	// The same over bytes of UTF-16 in either order, a unit possibly cut
	// between two pieces.
	template <typename Found>
	void FindUTF16(const uint8_t* inBytes, size_t inSize, bool inBigEndian, Found&& inFound)
	{
		size_t at = 0;
		if (fHasHalfUnit && inSize != 0) {
			_Unit(inBigEndian ? (uint32_t(fHalfUnit) << 8 | inBytes[0]) : (uint32_t(inBytes[0]) << 8 | fHalfUnit),
				  inFound);
			fHasHalfUnit = false;
			at = 1;
		}
		const size_t end = at + (inSize - at) / 2 * 2;
		// The byte of a unit that holds its ASCII character.
		const size_t low = inBigEndian ? 1 : 0;
		while (at < end) {
			if (!fInName) {
				at = _NextAmpersandUnit(inBytes, at, end, low);
				if (at == end)
					break;
			}
			_Unit(inBigEndian ? (uint32_t(inBytes[at]) << 8 | inBytes[at + 1])
							  : (uint32_t(inBytes[at + 1]) << 8 | inBytes[at]),
				  inFound);
			at += 2;
		}
		if (end < inSize) {
			fHalfUnit = inBytes[end];
			fHasHalfUnit = true;
		}
	}

	// Whether a character reference ("&#...;") was passed over: one can make
	// a reference that no byte shows.
	bool SawCharacterReference() const { return fSawCharacterReference; }

	// The hash a reference to inName is found with; false when the name is
	// not all ASCII, unless inWide (a finder of wide names finds it).
	static bool HashOfName(const XMLCh* inName, uint64_t& outHash, bool inWide = false)
	{
		uint64_t hash = kHashStart;
		for (const XMLCh* unit = inName; unit != nullptr && *unit != 0; ++unit) {
			if (!IsASCIINameChar(*unit) && !(inWide && *unit >= 0x80))
				return false;
			hash = _Mix(hash, *unit);
		}
		outHash = hash;
		return true;
	}

	// Letters, digits and "_:.-", wherever they stand: a name taken too
	// widely only finds a reference that is none.
	static bool IsASCIINameChar(uint32_t inUnit)
	{
		return (inUnit >= 'a' && inUnit <= 'z') || (inUnit >= 'A' && inUnit <= 'Z') ||
			   (inUnit >= '0' && inUnit <= '9') || inUnit == '_' || inUnit == ':' || inUnit == '.' ||
			   inUnit == '-';
	}

private:
	static constexpr uint64_t kHashStart = 14695981039346656037ull;
	static uint64_t _Mix(uint64_t inHash, uint32_t inUnit) { return (inHash ^ inUnit) * 1099511628211ull; }

	template <typename Unit>
	static const Unit* _NextAmpersand(const Unit* inUnit, const Unit* inEnd)
	{
		if constexpr (sizeof(Unit) == 1) {
			const void* found = std::memchr(inUnit, '&', static_cast<size_t>(inEnd - inUnit));
			return found != nullptr ? static_cast<const Unit*>(found) : inEnd;
		} else {
			return std::find(inUnit, inEnd, static_cast<Unit>('&'));
		}
	}
	template <typename Found>
	void _InName(uint32_t inUnit, Found& inFound)
	{
		if (inUnit == '#' && fLength == 0)
			fSawCharacterReference = true;
		if (inUnit == ';' && fLength != 0) {
			inFound(fHash);
			fInName = false;
		} else if (inUnit == '&') {
			_Open();
		} else if (IsASCIINameChar(inUnit) || (fWideNames && inUnit >= 0x80)) {
			fHash = _Mix(fHash, inUnit);
			++fLength;
		} else {
			fInName = false;
		}
	}
	template <typename Found>
	void _Unit(uint32_t inUnit, Found& inFound)
	{
		if (fInName)
			_InName(inUnit, inFound);
		else if (inUnit == '&')
			_Open();
	}
	// The first unit from inAt on (units of two bytes up to inEnd) that is
	// "&", or inEnd: a search for its byte, which other units may hold too.
	static size_t _NextAmpersandUnit(const uint8_t* inBytes, size_t inAt, size_t inEnd, size_t inLow)
	{
		size_t from = inAt + inLow;
		while (from < inEnd) {
			const void* found = std::memchr(inBytes + from, '&', inEnd - from);
			if (found == nullptr)
				return inEnd;
			const size_t byte = static_cast<size_t>(static_cast<const uint8_t*>(found) - inBytes);
			if ((byte - inAt) % 2 == inLow && inBytes[byte - inLow + (1 - inLow)] == 0)
				return byte - inLow;
			from = byte + 1;
		}
		return inEnd;
	}
	void _Open()
	{
		fInName = true;
		fHash = kHashStart;
		fLength = 0;
	}

	bool fWideNames = false;
	bool fInName = false;
	bool fSawCharacterReference = false;
	bool fHasHalfUnit = false;
	uint8_t fHalfUnit = 0;
	uint64_t fHash = kHashStart;
	size_t fLength = 0;
};

// The general entities declared and the names referred to; the longest
// replacement text among entities both declared and referred to, in either
// order. Past kMaxNames distinct names referred to, every entity counts as
// used: a document of real use never comes near, and the names kept stay
// few whatever the document holds.
class XMLEntityUse {
public:
	static constexpr size_t kMaxNames = 4096;

	// Each answers whether the longest used text grew.
	bool Declare(const XMLCh* inName, uint64_t inLength)
	{
		fLongestDeclared = std::max(fLongestDeclared, inLength);
		uint64_t hash = 0;
		if (fAllUsed || !XMLReferenceFinder::HashOfName(inName, hash) || fReferred.count(hash) != 0)
			return _Use(inLength);
		uint64_t& longest = fDeclared[hash];
		longest = std::max(longest, inLength);
		return false;
	}
	bool Refer(uint64_t inHash)
	{
		if (fAllUsed || !fReferred.insert(inHash).second)
			return false;
		if (fReferred.size() > kMaxNames)
			return UseAll();
		const auto declared = fDeclared.find(inHash);
		return declared != fDeclared.end() && _Use(declared->second);
	}
	// For a text that cannot be searched.
	bool UseAll()
	{
		fAllUsed = true;
		fDeclared.clear();
		fReferred.clear();
		return _Use(fLongestDeclared);
	}

	uint64_t LongestUsed() const { return fLongestUsed; }

private:
	bool _Use(uint64_t inLength)
	{
		if (inLength <= fLongestUsed)
			return false;
		fLongestUsed = inLength;
		return true;
	}

	std::unordered_map<uint64_t, uint64_t> fDeclared;
	std::unordered_set<uint64_t> fReferred;
	uint64_t fLongestDeclared = 0;
	uint64_t fLongestUsed = 0;
	bool fAllUsed = false;
};

// The most that the references read (in the document's bytes and its
// entity files) can make once every entity they name is expanded in full:
// each reference weighs its entity's replacement text with the entities
// that text names expanded in turn. An upper bound, whatever the library
// counts or not, and reached without expanding anything. The references
// written in an entity's own declaration are not read as uses: using that
// entity weighs them already. They are only set apart when that is sure to
// be what they are: not once a character reference was read (it can write
// "&name;" that no byte shows) nor once a parameter entity names a general
// one (its text may declare entities anew, or hold a default value).
class XMLExpansionBound {
public:
	// Past this, every size is the same: over any limit.
	static constexpr uint64_t kOver = uint64_t(1) << 62;

	// Bytes read, searched or not.
	void ReadBytes(size_t inSize)
	{
		fBytesRead = _Add(fBytesRead, inSize);
		if (fUnsearched)
			fTotalKnown = false;
	}
	// A reference found in the bytes read.
	void Read(uint64_t inHash)
	{
		if (fUnsearched)
			return;
		++fRead[inHash];
		fTotalKnown = false;
		if (fRead.size() > XMLEntityUse::kMaxNames)
			Unsearched();
	}
	// A general entity, as the library keeps it: its replacement text (null
	// for an external one, which no value expands).
	void Declare(const XMLCh* inName, const XMLCh* inText, size_t inLength)
	{
		// The references of a name not all ASCII cannot be found in the
		// bytes read; those in replacement texts can.
		uint64_t hash = 0;
		if (!XMLReferenceFinder::HashOfName(inName, hash))
			Unsearched();
		if (!XMLReferenceFinder::HashOfName(inName, hash, true))
			return Unsearched();
		// The sizes known stay right unless they took this name for
		// undeclared, or it is declared again.
		const bool sizesKept = fEntities.count(hash) == 0 && fUndeclared.count(hash) == 0;
		if (!sizesKept) {
			fSizes.clear();
			fUndeclared.clear();
		}
		// Two names of one hash are weighed as one: the larger of each.
		_Entity& entity = fEntities[hash];
		entity.fLength = std::max<uint64_t>(entity.fLength, inLength);
		if (inText != nullptr) {
			std::unordered_map<uint64_t, uint64_t> names;
			XMLReferenceFinder references(true);
			references.Find(inText, inLength, [&names](uint64_t inNamed) { ++names[inNamed]; });
			for (const auto& [named, count] : names) {
				fInDeclarations[named] += count;
				bool merged = false;
				for (auto& [known, knownCount] : entity.fNames) {
					if (known == named) {
						knownCount = std::max(knownCount, count);
						merged = true;
					}
				}
				if (!merged)
					entity.fNames.emplace_back(named, count);
			}
		}
		// Unsearched, the largest size is the only one weighed, which only
		// this one can have changed.
		if (fUnsearched && fLargestKnown && sizesKept)
			fLargest = std::max(fLargest, _Size(hash));
		else
			fLargestKnown = false;
		fTotalKnown = false;
	}
	// A reason to count every reference read as a use.
	void CountDeclarations()
	{
		fCountDeclarations = true;
		fTotalKnown = false;
	}
	// A text read whose references cannot be found: each reference is then
	// weighed as the largest entity declared, and every three bytes read
	// (a reference's fewest characters, a character's fewest bytes) as one
	// reference.
	void Unsearched()
	{
		fUnsearched = true;
		fRead.clear();
		fLargestKnown = false;
		fTotalKnown = false;
	}

	// Saturates at kOver.
	uint64_t Total()
	{
		if (fTotalKnown)
			return fTotal;
		uint64_t total = 0;
		if (fUnsearched) {
			if (!fLargestKnown) {
				fLargest = 0;
				for (const auto& entry : fEntities)
					fLargest = std::max(fLargest, _Size(entry.first));
				fLargestKnown = true;
			}
			total = _Times(fBytesRead / 3, fLargest);
		} else {
			for (const auto& [hash, read] : fRead) {
				uint64_t uses = read;
				if (!fCountDeclarations) {
					const auto declared = fInDeclarations.find(hash);
					if (declared != fInDeclarations.end())
						uses -= std::min(uses, declared->second);
				}
				if (uses != 0)
					total = _Add(total, _Times(uses, _Size(hash)));
			}
		}
		fTotal = total;
		fTotalKnown = true;
		return total;
	}

private:
	struct _Entity {
		uint64_t fLength = 0;
		std::vector<std::pair<uint64_t, uint64_t>> fNames;
	};

	static uint64_t _Add(uint64_t inA, uint64_t inB) { return std::min(kOver, inA + inB); }

	static uint64_t _Times(uint64_t inCount, uint64_t inSize)
	{
		if (inSize != 0 && inCount > kOver / inSize)
			return kOver;
		return std::min(kOver, inCount * inSize);
	}

	// Without recursion: a chain of entities may be as long as the document
	// made it. An entity that names itself, directly or not, is over any
	// limit (the library refuses it anyway).
	uint64_t _Size(uint64_t inHash)
	{
		struct Frame {
			uint64_t fHash;
			const _Entity* fEntity;
			size_t fNext;
			uint64_t fSize;
		};
		std::vector<Frame> path;
		std::unordered_set<uint64_t> onPath;
		const auto Enter = [&](uint64_t inNamed, uint64_t& outSize) {
			if (const auto known = fSizes.find(inNamed); known != fSizes.end()) {
				outSize = known->second;
				return false;
			}
			const auto entity = fEntities.find(inNamed);
			if (entity == fEntities.end()) {
				fUndeclared.insert(inNamed);
				outSize = 0;
				return false;
			}
			if (onPath.count(inNamed) != 0) {
				outSize = kOver;
				return false;
			}
			onPath.insert(inNamed);
			path.push_back({inNamed, &entity->second, 0, entity->second.fLength});
			return true;
		};
		uint64_t size = 0;
		if (!Enter(inHash, size))
			return size;
		while (!path.empty()) {
			Frame& frame = path.back();
			if (frame.fNext == frame.fEntity->fNames.size()) {
				const Frame done = frame;
				path.pop_back();
				onPath.erase(done.fHash);
				fSizes[done.fHash] = done.fSize;
				if (!path.empty()) {
					Frame& parent = path.back();
					const uint64_t count = parent.fEntity->fNames[parent.fNext - 1].second;
					parent.fSize = _Add(parent.fSize, _Times(count, done.fSize));
				}
				continue;
			}
			const auto [named, count] = frame.fEntity->fNames[frame.fNext++];
			uint64_t namedSize = 0;
			if (!Enter(named, namedSize))
				path.back().fSize = _Add(path.back().fSize, _Times(count, namedSize));
		}
		return fSizes[inHash];
	}

	std::unordered_map<uint64_t, _Entity> fEntities;
	std::unordered_map<uint64_t, uint64_t> fRead;
	std::unordered_map<uint64_t, uint64_t> fInDeclarations;
	std::unordered_map<uint64_t, uint64_t> fSizes;
	std::unordered_set<uint64_t> fUndeclared;
	uint64_t fTotal = 0;
	uint64_t fBytesRead = 0;
	uint64_t fLargest = 0;
	bool fLargestKnown = false;
	bool fTotalKnown = true;
	bool fCountDeclarations = false;
	bool fUnsearched = false;
};

} // namespace qirn
