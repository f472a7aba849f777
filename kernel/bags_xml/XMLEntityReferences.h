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

// Finds the references "&name;" and "%name;" in a text read a piece at a
// time: UTF-16 units, bytes of UTF-8 (or ASCII), or bytes of UTF-16 in
// either order; a reference cut between two pieces is still found. A name
// is taken as its letters, digits, "_:.-" and every character from U+0080
// on, wherever they stand: a name taken too widely only finds a reference
// that is none, and a reference always begins at its own "&" or "%".
// Names are kept as hashes of their UTF-16 units, those of "%" apart from
// those of "&": two names that share one only make an entity used that was
// not.
class XMLReferenceFinder {
public:
	// inFound(hash, isParameter) for each reference found.
	template <typename Found>
	void Find(const XMLCh* inUnits, size_t inCount, Found&& inFound)
	{
		const XMLCh* unit = inUnits;
		const XMLCh* const end = inUnits + inCount;
		while (unit != end) {
			if (!fInName) {
				unit = std::find_if(unit, end, [](XMLCh inUnit) { return inUnit == '&' || inUnit == '%'; });
				if (unit == end)
					break;
			}
			_Unit(*unit, inFound);
			++unit;
		}
	}

	// The same over bytes of UTF-8, a character possibly cut between two
	// pieces; bytes that are no UTF-8 end a name.
	template <typename Found>
	void FindUTF8(const uint8_t* inBytes, size_t inSize, Found&& inFound)
	{
		const uint8_t* byte = inBytes;
		const uint8_t* const end = inBytes + inSize;
		_NextMark next(byte, end);
		while (byte != end) {
			if (!fInName) {
				byte = next.From(byte);
				if (byte == end)
					break;
			}
			_Byte(*byte, inFound);
			++byte;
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
		_NextMarkUnit next(inBytes, end, low);
		while (at < end) {
			if (!fInName) {
				at = next.From(at);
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

	// The hash a reference to inName ("&inName;", or "%inName;" when
	// inParameter) is found with.
	static uint64_t HashOfName(const XMLCh* inName, bool inParameter = false)
	{
		uint64_t hash = inParameter ? kParameterHashStart : kHashStart;
		for (const XMLCh* unit = inName; unit != nullptr && *unit != 0; ++unit)
			hash = _Mix(hash, *unit);
		return hash;
	}

	// Letters, digits, "_:.-" and everything from U+0080 on.
	static bool IsNameUnit(uint32_t inUnit)
	{
		return (inUnit >= 'a' && inUnit <= 'z') || (inUnit >= 'A' && inUnit <= 'Z') ||
			   (inUnit >= '0' && inUnit <= '9') || inUnit == '_' || inUnit == ':' || inUnit == '.' ||
			   inUnit == '-' || inUnit >= 0x80;
	}

private:
	static constexpr uint64_t kHashStart = 14695981039346656037ull;
	static constexpr uint64_t kParameterHashStart = kHashStart ^ 0x5bd1e9955bd1e995ull;
	static uint64_t _Mix(uint64_t inHash, uint32_t inUnit) { return (inHash ^ inUnit) * 1099511628211ull; }

	// The next "&" or "%" byte from a place on, each searched for only
	// where the last one found has been passed.
	class _NextMark {
	public:
		_NextMark(const uint8_t* inFrom, const uint8_t* inEnd) : fEnd(inEnd), fAmpersand(inFrom), fPercent(inFrom) {}
		const uint8_t* From(const uint8_t* inFrom)
		{
			fAmpersand = _Search(fAmpersand, inFrom, '&');
			fPercent = _Search(fPercent, inFrom, '%');
			return std::min(fAmpersand, fPercent);
		}

	private:
		const uint8_t* _Search(const uint8_t* inKnown, const uint8_t* inFrom, int inByte) const
		{
			if (inKnown >= inFrom && (inKnown == fEnd || *inKnown == inByte))
				return inKnown;
			const void* found = std::memchr(inFrom, inByte, static_cast<size_t>(fEnd - inFrom));
			return found != nullptr ? static_cast<const uint8_t*>(found) : fEnd;
		}
		const uint8_t* fEnd;
		const uint8_t* fAmpersand;
		const uint8_t* fPercent;
	};

	// The same over units of two bytes up to inEnd, a unit whose other byte
	// is 0.
	class _NextMarkUnit {
	public:
		_NextMarkUnit(const uint8_t* inBytes, size_t inEnd, size_t inLow) : fBytes(inBytes), fEnd(inEnd), fLow(inLow) {}
		size_t From(size_t inAt)
		{
			fAmpersand = _Search(fAmpersand, inAt, '&');
			fPercent = _Search(fPercent, inAt, '%');
			return std::min(fAmpersand, fPercent);
		}

	private:
		size_t _Search(size_t inKnown, size_t inAt, int inByte) const
		{
			if (inKnown != kNotSearched && inKnown >= inAt)
				return inKnown;
			size_t from = inAt + fLow;
			while (from < fEnd) {
				const void* found = std::memchr(fBytes + from, inByte, fEnd - from);
				if (found == nullptr)
					return fEnd;
				const size_t byte = static_cast<size_t>(static_cast<const uint8_t*>(found) - fBytes);
				if ((byte - inAt) % 2 == fLow && fBytes[byte - fLow + (1 - fLow)] == 0)
					return byte - fLow;
				from = byte + 1;
			}
			return fEnd;
		}
		static constexpr size_t kNotSearched = SIZE_MAX;
		const uint8_t* fBytes;
		size_t fEnd;
		size_t fLow;
		size_t fAmpersand = kNotSearched;
		size_t fPercent = kNotSearched;
	};

	template <typename Found>
	void _Unit(uint32_t inUnit, Found& inFound)
	{
		if (!fInName) {
			if (inUnit == '&' || inUnit == '%')
				_Open(inUnit == '%');
			return;
		}
		if (inUnit == '#' && fLength == 0 && !fParameter)
			fSawCharacterReference = true;
		if (inUnit == ';' && fLength != 0) {
			inFound(fHash, fParameter);
			fInName = false;
		} else if (inUnit == '&' || inUnit == '%') {
			_Open(inUnit == '%');
		} else if (IsNameUnit(inUnit)) {
			fHash = _Mix(fHash, inUnit);
			++fLength;
		} else {
			fInName = false;
		}
	}
	// A byte of UTF-8: the units of a character of several bytes are
	// weighed once it is whole.
	template <typename Found>
	void _Byte(uint8_t inByte, Found& inFound)
	{
		if (fPendingBytes != 0) {
			if ((inByte & 0xC0) == 0x80) {
				fPending = fPending << 6 | (inByte & 0x3F);
				if (--fPendingBytes == 0)
					_CodePoint(fPending, inFound);
				return;
			}
			fPendingBytes = 0;
			fInName = false;
		}
		if (inByte < 0x80 || !fInName)
			return _Unit(inByte, inFound);
		if (inByte >= 0xC2 && inByte <= 0xDF) {
			fPending = inByte & 0x1F;
			fPendingBytes = 1;
		} else if (inByte >= 0xE0 && inByte <= 0xEF) {
			fPending = inByte & 0x0F;
			fPendingBytes = 2;
		} else if (inByte >= 0xF0 && inByte <= 0xF4) {
			fPending = inByte & 0x07;
			fPendingBytes = 3;
		} else {
			fInName = false;
		}
	}
	template <typename Found>
	void _CodePoint(uint32_t inCodePoint, Found& inFound)
	{
		if (inCodePoint < 0x10000)
			return _Unit(inCodePoint, inFound);
		_Unit(0xD800 + ((inCodePoint - 0x10000) >> 10), inFound);
		_Unit(0xDC00 + ((inCodePoint - 0x10000) & 0x3FF), inFound);
	}
	void _Open(bool inParameter)
	{
		fInName = true;
		fParameter = inParameter;
		fHash = inParameter ? kParameterHashStart : kHashStart;
		fLength = 0;
		fPendingBytes = 0;
	}

	bool fInName = false;
	bool fParameter = false;
	bool fSawCharacterReference = false;
	bool fHasHalfUnit = false;
	uint8_t fHalfUnit = 0;
	uint8_t fPendingBytes = 0;
	uint32_t fPending = 0;
	uint64_t fHash = kHashStart;
	size_t fLength = 0;
};

// The general entities declared and the names referred to; the longest
// replacement text among entities both declared and referred to, in either
// order. Once the declarations are over (the first element), a name
// referred to is only looked up: no entity can be declared any more, so the
// names kept are those of the document type and of what was read with it.
class XMLEntityUse {
public:
	// Each answers whether the longest used text grew.
	bool Declare(const XMLCh* inName, uint64_t inLength)
	{
		fLongestDeclared = std::max(fLongestDeclared, inLength);
		const uint64_t hash = XMLReferenceFinder::HashOfName(inName);
		if (fAllUsed || fReferred.count(hash) != 0)
			return _Use(inLength);
		uint64_t& longest = fDeclared[hash];
		longest = std::max(longest, inLength);
		return false;
	}
	bool Refer(uint64_t inHash)
	{
		if (fAllUsed)
			return false;
		const auto declared = fDeclared.find(inHash);
		if (fDeclarationsOver)
			return declared != fDeclared.end() && _Use(declared->second);
		if (!fReferred.insert(inHash).second)
			return false;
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
	void EndDeclarations()
	{
		fDeclarationsOver = true;
		fReferred.clear();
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
	bool fDeclarationsOver = false;
};

// The most that the references read (in the document's text and its
// entity files) can make once every entity they name is expanded in full:
// each reference weighs its entity's replacement text with the entities
// that text names expanded in turn. An upper bound, whatever the library
// counts or not, and reached without expanding anything. A parameter
// entity's text is read anew where it is named: a reference to one weighs
// its text with what that text names, general and parameter entities alike.
// The references written in an entity's own declaration are not read as
// uses: using that entity weighs them already. They are only set apart when
// that is sure to be what they are: not once a character reference was read
// (it can write "&name;" that no byte shows) nor once a parameter entity
// names a general one (its text may declare entities anew, or hold a
// default value).
//
// The total is kept as references are read and entities declared, so that
// weighing it costs no walk over every name read: the size of an entity
// whose every name is declared never changes (the library binds the first
// declaration of a name), and only the sizes of entities that name one not
// declared yet are weighed again each time. Once the declarations are over
// (the first element), nothing more is read: no list of attribute
// declarations can follow.
class XMLExpansionBound {
public:
	// Past this, every size is the same: over any limit.
	static constexpr uint64_t kOver = uint64_t(1) << 62;

	// Bytes read, searched or not.
	void ReadBytes(size_t inSize)
	{
		if (!fDeclarationsOver)
			fBytesRead = _Add(fBytesRead, inSize);
	}
	// A reference found in the text read.
	void Read(uint64_t inHash, bool inParameter)
	{
		if (fUnsearched || fDeclarationsOver)
			return;
		_Name& name = fRead[inHash];
		name.fParameter = inParameter;
		++name.fReads;
		_Update(inHash, name);
	}
	// An entity, general or parameter, as the library keeps it: its
	// replacement text (null for an external one, which the library reads
	// as a file of its own).
	void Declare(const XMLCh* inName, const XMLCh* inText, size_t inLength, bool inParameter)
	{
		const uint64_t hash = XMLReferenceFinder::HashOfName(inName, inParameter);
		// Two names of one hash are weighed as one: the larger of each.
		const bool again = fEntities.count(hash) != 0;
		_Entity& entity = fEntities[hash];
		entity.fLength = std::max<uint64_t>(entity.fLength, inLength);
		std::unordered_map<uint64_t, uint64_t> names;
		if (inText != nullptr) {
			XMLReferenceFinder references;
			references.Find(inText, inLength, [&names, inParameter](uint64_t inNamed, bool inNamedParameter) {
				// A general entity's text is read where a value is built:
				// "%" is nothing there.
				if (inParameter || !inNamedParameter)
					++names[inNamed];
			});
		}
		for (const auto& [named, count] : names) {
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
		if (again)
			return _Rebuild();
		// What a name read weighs falls with the references of it written in
		// declarations.
		if (!inParameter) {
			for (const auto& [named, count] : names) {
				fInDeclarations[named] += count;
				if (const auto read = fRead.find(named); read != fRead.end())
					_Update(named, read->second);
			}
		}
		// A name read before its declaration weighs from now on.
		if (const auto read = fRead.find(hash); read != fRead.end())
			_Update(hash, read->second);
	}
	// A reason to count every reference read as a use.
	void CountDeclarations()
	{
		if (fCountDeclarations)
			return;
		fCountDeclarations = true;
		_Rebuild();
	}
	// A text read whose references cannot be found: each reference is then
	// weighed as the largest entity declared, and every three bytes read
	// (a reference's fewest characters, a character's fewest bytes) as one
	// reference.
	void Unsearched()
	{
		fUnsearched = true;
		fRead.clear();
		fProvisional.clear();
		fFinalTotal = 0;
		fUncountedPastLimit = false;
	}
	void EndDeclarations()
	{
		fDeclarationsOver = true;
		fRead.clear();
		fProvisional.clear();
		fInDeclarations.clear();
	}

	// What the references read may make; saturates at kOver.
	uint64_t Total()
	{
		if (fUnsearched) {
			uint64_t largest = 0;
			for (const auto& entry : fEntities)
				largest = std::max(largest, _Size(entry.first));
			return _Times(fBytesRead / 3, largest);
		}
		std::vector<uint64_t> nowFinal;
		uint64_t provisional = 0;
		for (const uint64_t hash : fProvisional) {
			bool final = false;
			const uint64_t term = _Term(hash, fRead[hash], final);
			if (final)
				nowFinal.push_back(hash);
			else
				provisional = _Add(provisional, term);
		}
		for (const uint64_t hash : nowFinal)
			_Update(hash, fRead[hash]);
		// A weight taken out of a sum past the limit leaves it unknown.
		if (fFinalTotal >= kOver && fUncountedPastLimit)
			_Rebuild();
		return _Add(fFinalTotal, provisional);
	}

private:
	struct _Entity {
		uint64_t fLength = 0;
		std::vector<std::pair<uint64_t, uint64_t>> fNames;
	};
	struct _Name {
		uint64_t fReads = 0;
		bool fParameter = false;
		// Whether its weight is in fFinalTotal (its size known for good),
		// and what it weighs there.
		bool fFinal = false;
		uint64_t fCounted = 0;
	};

	static uint64_t _Add(uint64_t inA, uint64_t inB) { return std::min(kOver, inA + inB); }

	static uint64_t _Times(uint64_t inCount, uint64_t inSize)
	{
		if (inSize != 0 && inCount > kOver / inSize)
			return kOver;
		return std::min(kOver, inCount * inSize);
	}

	// What a name read weighs now: its uses times its size. outFinal:
	// whether its size is known for good.
	uint64_t _Term(uint64_t inHash, const _Name& inName, bool& outFinal)
	{
		uint64_t uses = inName.fReads;
		if (!inName.fParameter && !fCountDeclarations) {
			const auto declared = fInDeclarations.find(inHash);
			if (declared != fInDeclarations.end())
				uses -= std::min(uses, declared->second);
		}
		return _Times(uses, _Size(inHash, &outFinal));
	}

	// Weighs a name read anew, after it was read again, declared, or
	// named in a declaration.
	void _Update(uint64_t inHash, _Name& ioName)
	{
		if (fUnsearched)
			return;
		if (ioName.fFinal) {
			if (fFinalTotal >= kOver)
				fUncountedPastLimit = true;
			else
				fFinalTotal -= ioName.fCounted;
			ioName.fFinal = false;
		}
		bool final = false;
		const uint64_t term = _Term(inHash, ioName, final);
		if (final) {
			ioName.fFinal = true;
			ioName.fCounted = term;
			fFinalTotal = _Add(fFinalTotal, term);
			fProvisional.erase(inHash);
		} else if (fEntities.count(inHash) != 0) {
			fProvisional.insert(inHash);
		}
	}

	// Weighs every name read anew, no size known.
	void _Rebuild()
	{
		fSizes.clear();
		fProvisional.clear();
		fFinalTotal = 0;
		fUncountedPastLimit = false;
		for (auto& [hash, name] : fRead) {
			name.fFinal = false;
			_Update(hash, name);
		}
	}

	// Without recursion: a chain of entities may be as long as the document
	// made it. An entity that names itself, directly or not, is over any
	// limit (the library refuses it anyway). A size is known for good, and
	// kept, once every entity it counts is declared: the library keeps the
	// first declaration of a name.
	uint64_t _Size(uint64_t inHash, bool* outFinal = nullptr)
	{
		struct Frame {
			uint64_t fHash;
			const _Entity* fEntity;
			size_t fNext;
			uint64_t fSize;
			bool fFinal;
		};
		std::vector<Frame> path;
		std::unordered_set<uint64_t> onPath;
		// Answers whether inNamed is to be walked; otherwise its size and
		// whether that is known for good.
		const auto Enter = [&](uint64_t inNamed, uint64_t& outSize, bool& outKnown) {
			if (const auto known = fSizes.find(inNamed); known != fSizes.end()) {
				outSize = known->second;
				outKnown = true;
				return false;
			}
			const auto entity = fEntities.find(inNamed);
			if (entity == fEntities.end()) {
				outSize = 0;
				outKnown = false;
				return false;
			}
			if (onPath.count(inNamed) != 0) {
				outSize = kOver;
				outKnown = true;
				return false;
			}
			onPath.insert(inNamed);
			path.push_back({inNamed, &entity->second, 0, entity->second.fLength, true});
			return true;
		};
		uint64_t size = 0;
		bool final = false;
		if (!Enter(inHash, size, final)) {
			if (outFinal != nullptr)
				*outFinal = final;
			return size;
		}
		while (!path.empty()) {
			Frame& frame = path.back();
			if (frame.fNext == frame.fEntity->fNames.size()) {
				const Frame done = frame;
				path.pop_back();
				onPath.erase(done.fHash);
				if (done.fFinal)
					fSizes[done.fHash] = done.fSize;
				if (path.empty()) {
					size = done.fSize;
					final = done.fFinal;
				} else {
					Frame& parent = path.back();
					const uint64_t count = parent.fEntity->fNames[parent.fNext - 1].second;
					parent.fSize = _Add(parent.fSize, _Times(count, done.fSize));
					parent.fFinal = parent.fFinal && done.fFinal;
				}
				continue;
			}
			const auto [named, count] = frame.fEntity->fNames[frame.fNext++];
			uint64_t namedSize = 0;
			bool namedFinal = false;
			if (!Enter(named, namedSize, namedFinal)) {
				Frame& current = path.back();
				current.fSize = _Add(current.fSize, _Times(count, namedSize));
				current.fFinal = current.fFinal && namedFinal;
			}
		}
		if (outFinal != nullptr)
			*outFinal = final;
		return size;
	}

	std::unordered_map<uint64_t, _Entity> fEntities;
	std::unordered_map<uint64_t, _Name> fRead;
	// Names read whose entity is declared but whose size is not yet known
	// for good: weighed again at each total.
	std::unordered_set<uint64_t> fProvisional;
	std::unordered_map<uint64_t, uint64_t> fInDeclarations;
	// Sizes known for good.
	std::unordered_map<uint64_t, uint64_t> fSizes;
	// The weights of the names whose sizes are known for good; saturates at
	// kOver, past which a weight taken out leaves it to be summed again.
	uint64_t fFinalTotal = 0;
	bool fUncountedPastLimit = false;
	uint64_t fBytesRead = 0;
	bool fCountDeclarations = false;
	bool fUnsearched = false;
	bool fDeclarationsOver = false;
};

} // namespace qirn
