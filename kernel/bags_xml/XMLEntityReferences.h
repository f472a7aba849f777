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

namespace qirn {

// Finds the references "&name;" of ASCII names in a text read a piece at a
// time, bytes of an encoding that keeps ASCII as it is or UTF-16 units: a
// reference cut between two pieces is still found. A name holding other
// characters is passed over; an entity of such a name is taken as used
// whatever refers to it. Names are kept as hashes: two names that share one
// only make an entity used that was not.
class XMLReferenceFinder {
public:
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
			const auto c = static_cast<uint32_t>(*unit);
			if (c == ';' && fLength != 0) {
				inFound(fHash);
				fInName = false;
			} else if (c == '&') {
				_Open();
			} else if (IsASCIINameChar(c)) {
				fHash = _Mix(fHash, c);
				++fLength;
			} else {
				fInName = false;
			}
			++unit;
		}
	}

	// The hash a reference to inName is found with; false when the name is
	// not all ASCII.
	static bool HashOfName(const XMLCh* inName, uint64_t& outHash)
	{
		uint64_t hash = kHashStart;
		for (const XMLCh* unit = inName; unit != nullptr && *unit != 0; ++unit) {
			if (!IsASCIINameChar(*unit))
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
	void _Open()
	{
		fInName = true;
		fHash = kHashStart;
		fLength = 0;
	}

	bool fInName = false;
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

} // namespace qirn
