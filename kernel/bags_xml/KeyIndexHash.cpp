/*
 * Computes a keyed SipHash-1-3 of a name's bytes. A random 128-bit key is drawn on first use, and
 * each whole 8-byte word gets one round. A final word carries the length and the leftover bytes,
 * and three closing rounds are folded into 64 bits.
 */
#include "bags_xml/KeyIndexHash.h"

#include "runtime/platform/XLinuxSystem.h"

#include <bit>
#include <cstring>

namespace qirn {

namespace {

struct SipKey {
	uint64 f0;
	uint64 f1;
};

// Each half joins two 32-bit draws, high then low.
SipKey _DrawKey()
{
	SipKey key;
	key.f0 = (uint64(XLinuxSystem::ReadRandomNumber()) << 32) | XLinuxSystem::ReadRandomNumber();
	key.f1 = (uint64(XLinuxSystem::ReadRandomNumber()) << 32) | XLinuxSystem::ReadRandomNumber();
	return key;
}

inline void _SipRound(uint64& v0, uint64& v1, uint64& v2, uint64& v3)
{
	v0 += v1;
	v1 = std::rotl(v1, 13);
	v1 ^= v0;
	v0 = std::rotl(v0, 32);
	v2 += v3;
	v3 = std::rotl(v3, 16);
	v3 ^= v2;
	v0 += v3;
	v3 = std::rotl(v3, 21);
	v3 ^= v0;
	v2 += v1;
	v1 = std::rotl(v1, 17);
	v1 ^= v2;
	v2 = std::rotl(v2, 32);
}

// Words are read little-endian so a name hashes alike on either byte order; memcpy allows
// unaligned input.
inline uint64 _LittleEndianWord(const uint8* inBytes)
{
	uint64 word = 0;
	std::memcpy(&word, inBytes, 8);
	if constexpr (std::endian::native == std::endian::big)
		word = __builtin_bswap64(word);
	return word;
}

} // namespace

uint64 KeyIndexHash(const char* inBytes, size_t inLength)
{
	if (inLength == 0)
		return 0;
	// A static local is drawn once, so equal names hash alike for the whole process.
	static const SipKey sKey = _DrawKey();
	uint64 v0 = sKey.f0 ^ 0x736f6d6570736575ULL;
	uint64 v1 = sKey.f1 ^ 0x646f72616e646f6dULL;
	uint64 v2 = sKey.f0 ^ 0x6c7967656e657261ULL;
	uint64 v3 = sKey.f1 ^ 0x7465646279746573ULL;
	const uint8* bytes = reinterpret_cast<const uint8*>(inBytes);
	const size_t whole = inLength & ~size_t(7);
	for (size_t offset = 0; offset < whole; offset += 8) {
		const uint64 word = _LittleEndianWord(bytes + offset);
		v3 ^= word;
		_SipRound(v0, v1, v2, v3);
		v0 ^= word;
	}
	// The top byte holds the length mod 256. For 13 bytes, whole is 8, one word round runs, and
	// bytes 8 to 12 fill the low five bytes.
	uint64 last = uint64(inLength) << 56;
	for (size_t i = whole; i < inLength; ++i)
		last |= uint64(bytes[i]) << (8 * (i - whole));
	v3 ^= last;
	_SipRound(v0, v1, v2, v3);
	v0 ^= last;
	v2 ^= 0xff;
	for (int round = 0; round < 3; ++round)
		_SipRound(v0, v1, v2, v3);
	return v0 ^ v1 ^ v2 ^ v3;
}

} // namespace qirn
