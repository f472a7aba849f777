/*
 * Tests StPackedDictionaryKey: the stored hash from GetHashCode, the in-memory hash from GetHash,
 * keys built from bytes, C strings, VString and wide text, and the name-length limit. Expected
 * recomputes the stored hash as the tests require it: it starts at the byte count, then multiplies
 * by 257 and adds each hashed byte. Names over sixteen bytes hash only their first and last eight
 * bytes, so names that differ only in the middle share the stored hash, while GetHash must still
 * spread them.
 */
#include "bags_xml/StPackedDictionaryKey.h"
#include "core/VString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace qirn {
namespace {

uint32 Expected(const std::string& inBytes, const std::string& inHashed)
{
	// The length is the seed, so "" gives 0 and "\xE9" gives 1 * 257 + 0xE9 = 490.
	uint32 hash = static_cast<uint32>(inBytes.size());
	for (unsigned char c : inHashed)
		hash = hash * 257 + c;
	return hash;
}

TEST(PackedDictionaryKey, LongNamesHashTheirFirstAndLastEightBytes)
{
	std::string sixteen = "abcdefghijklmnop";
	std::string seventeen = "abcdefghXjklmnopq";
	EXPECT_EQ(StPackedDictionaryKey::GetHashCode(sixteen.data(), 16), Expected(sixteen, sixteen));
	// Seventeen bytes skip index 8 (the 'X'), so "abcdefgh" + "jklmnopq" is hashed, and changing
	// that byte to 'Y' leaves the hash unchanged.
	EXPECT_EQ(StPackedDictionaryKey::GetHashCode(seventeen.data(), 17),
			  Expected(seventeen, seventeen.substr(0, 8) + seventeen.substr(9)));
	std::string other = seventeen;
	other[8] = 'Y';
	EXPECT_EQ(StPackedDictionaryKey::GetHashCode(other.data(), 17),
			  StPackedDictionaryKey::GetHashCode(seventeen.data(), 17));
	EXPECT_EQ(StPackedDictionaryKey::GetHashCode("", 0), 0u);
	// Bytes count unsigned.
	EXPECT_EQ(StPackedDictionaryKey::GetHashCode("\xE9", 1), 1u * 257 + 0xE9);
}

// Names that share their first and last eight bytes share the stored hash;
// in memory they hash apart, so that nobody can pile them in one bucket.
TEST(PackedDictionaryKey, NamesSharingTheirEndsHashApartInMemory)
{
	std::set<size_t> hashes;
	const uint32 stored = StPackedDictionaryKey::GetHashCode("prefix0:00000:suffix00", 22);
	for (int i = 0; i < 20000; ++i) {
		char name[32];
		std::snprintf(name, sizeof(name), "prefix0:%05d:suffix00", i);
		EXPECT_EQ(StPackedDictionaryKey::GetHashCode(name, 22), stored);
		hashes.insert(StPackedDictionaryKey(name).GetHash());
	}
	// All 20,000 names share one stored hash; at most ten may collide in memory.
	EXPECT_GE(hashes.size(), 19990u);
	// A default key and a key for the empty name must hash alike.
	EXPECT_EQ(StPackedDictionaryKey().GetHash(), StPackedDictionaryKey("").GetHash());
}

TEST(PackedDictionaryKey, KeysFromTextMatchKeysFromBytes)
{
	StPackedDictionaryKey literal("caf\xC3\xA9");
	StPackedDictionaryKey text(VString(u"caf\u00E9"));
	StPackedDictionaryKey wide(L"caf\u00E9");
	for (const StPackedDictionaryKey* key : {&text, &wide}) {
		EXPECT_TRUE(key->IsUsable());
		EXPECT_TRUE(key->Equal(literal.GetKey(), literal.GetKeyLength()));
		EXPECT_EQ(key->GetHash(), literal.GetHash());
		// A key built from text ends with a zero byte at its length, as the literal's copy does.
		EXPECT_EQ(key->GetKey()[key->GetKeyLength()], 0);
	}
}

TEST(PackedDictionaryKey, AKeyFromBytesCopiesOnlyItsLengthAndTerminatesTheCopy)
{
	// The byte after the name lies outside the caller's block.
	char* bytes = new char[3]{'a', 'b', 'c'};
	StPackedDictionaryKey key(bytes, 3);
	delete[] bytes;
	ASSERT_EQ(key.GetKeyLength(), 3u);
	EXPECT_EQ(std::string(key.GetKey()), "abc");
	StPackedDictionaryKey copy(key);
	// The copy holds its own buffer rather than the source's pointer.
	EXPECT_NE(copy.GetKey(), key.GetKey());
	EXPECT_EQ(std::string(copy.GetKey()), "abc");
}

TEST(PackedDictionaryKey, NamesBeyondTheLimitNeverAliasTheEmptyName)
{
	// 255 bytes is the longest usable name; at 256 every constructor yields an unusable key, which
	// must match neither the empty name nor the first 255 bytes.
	std::string longest(255, 'x');
	std::string tooLong(256, 'x');
	EXPECT_TRUE(StPackedDictionaryKey(VString(longest.c_str())).IsUsable());
	struct Row {
		const char* fWhat;
		StPackedDictionaryKey fKey;
	};
	Row rows[] = {
		{"text", StPackedDictionaryKey(VString(tooLong.c_str()))},
		{"C string", StPackedDictionaryKey(tooLong.c_str())},
		{"bytes", StPackedDictionaryKey(tooLong.data(), tooLong.size())},
		{"wide text", StPackedDictionaryKey(std::wstring(256, L'x').c_str())},
	};
	StPackedDictionaryKey empty;
	for (const Row& row : rows) {
		SCOPED_TRACE(row.fWhat);
		EXPECT_FALSE(row.fKey.IsUsable());
		EXPECT_FALSE(row.fKey.Equal(empty.GetKey(), 0));
		EXPECT_FALSE(row.fKey.Equal(tooLong.data(), 255));
	}
}

} // namespace
} // namespace qirn
