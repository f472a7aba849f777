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
		if (fAllUsed || (!fDeclarationsOver && !fReferred.insert(inHash).second))
			return false;
		// An entity in use is weighed for good.
		const auto declared = fDeclared.find(inHash);
		if (declared == fDeclared.end())
			return false;
		const uint64_t length = declared->second;
		fDeclared.erase(declared);
		return _Use(length);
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
	// Whether a name referred to from now on may still weigh: once the
	// declarations are over, only one of an entity declared and not yet in
	// use does.
	bool MayWeigh() const { return !fAllUsed && (!fDeclarationsOver || !fDeclared.empty()); }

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

} // namespace qirn
