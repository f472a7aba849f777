#include "bags_xml/VPackedDictionary_with_backstore.h"
#include "bags_xml/tests/BagTestSupport.h"
#include "core/VBlob.h"
#include "core/VLong.h"
#include "core/VLong8.h"
#include "core/VReal.h"
#include "core/VString.h"
#include "core/VUUID.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qirn {
namespace {

using Attributes = VPackedDictionary_with_backstore<VPackedValue_VValueSingle>;
using testing::ReadBytes;
using testing::WrittenBytes;

std::string Name(int inIndex)
{
	return "key" + std::to_string(inIndex);
}

void Fill(Attributes& ioStore, int inCount)
{
	for (int i = 0; i < inCount; ++i)
		ioStore.Append(StPackedDictionaryKey(Name(i).c_str()), VLong(i));
}

sLONG LongOf(const Attributes& inStore, const char* inName)
{
	VLong value(-999);
	EXPECT_TRUE(inStore.GetValue(StPackedDictionaryKey(inName), value)) << inName;
	return value.Get();
}

TEST(PackedDictionary, BuildsItsLookupMapFromTheSixthKey)
{
	Attributes store;
	Fill(store, 5);
	EXPECT_EQ(LongOf(store, "key4"), 4);
	EXPECT_EQ(store.GetHashMapBucketCount(), 0u);
	store.Append(StPackedDictionaryKey("key5"), VLong(5));
	EXPECT_EQ(LongOf(store, "key0"), 0);
	EXPECT_EQ(store.GetHashMapBucketCount(), 11u);
	// Keys added later go into the map and stay found.
	for (int i = 6; i < 40; ++i)
		store.Append(StPackedDictionaryKey(Name(i).c_str()), VLong(i));
	for (int i = 0; i < 40; ++i)
		EXPECT_EQ(LongOf(store, Name(i).c_str()), i);
	VLong none;
	EXPECT_FALSE(store.GetValue(StPackedDictionaryKey("key40"), none));
}

// Below the map's threshold a lookup scans: names of one length that differ
// in their last byte, prefixes of each other and the empty name are told
// apart.
TEST(PackedDictionary, AScanTellsApartNamesThatShareBytes)
{
	const std::vector<std::string> held = {"ab", "", "abc", "ba", "a"};
	Attributes store;
	for (size_t i = 0; i < held.size(); ++i)
		store.Append(StPackedDictionaryKey(held[i].c_str(), held[i].size()), VLong(static_cast<sLONG>(i)));
	ASSERT_EQ(store.GetHashMapBucketCount(), 0u);
	for (size_t i = 0; i < held.size(); ++i) {
		SCOPED_TRACE("\"" + held[i] + "\"");
		EXPECT_EQ(store._Find(StPackedDictionaryKey(held[i].c_str(), held[i].size())), i);
	}
	for (const char* missing : {"b", "abd", "abcd", "bb", "aa"}) {
		SCOPED_TRACE(missing);
		EXPECT_EQ(store._Find(StPackedDictionaryKey(missing)), store.End());
	}
}

TEST(PackedDictionary, ClearingAKeyDropsTheMapAndShiftsTheOthers)
{
	Attributes store;
	Fill(store, 6);
	store.Append(StPackedDictionaryKey("text"), VString("some words"));
	store.Append(StPackedDictionaryKey("last"), VLong8(1LL << 40));
	EXPECT_EQ(LongOf(store, "key0"), 0);
	store.Clear(StPackedDictionaryKey("key2"));
	EXPECT_EQ(store.GetHashMapBucketCount(), 0u);
	EXPECT_EQ(store.GetCount(), 7u);
	VLong value;
	EXPECT_FALSE(store.GetValue(StPackedDictionaryKey("key2"), value));
	EXPECT_EQ(LongOf(store, "key5"), 5);
	EXPECT_NE(store.GetHashMapBucketCount(), 0u);
	VString text;
	EXPECT_TRUE(store.GetValue(StPackedDictionaryKey("text"), text));
	EXPECT_EQ(to_string(text), "some words");
	VLong8 last;
	EXPECT_TRUE(store.GetValue(StPackedDictionaryKey("last"), last));
	EXPECT_EQ(last.Get(), 1LL << 40);
}

TEST(PackedDictionary, DuplicateKeysKeepBothSlotsAndTheFirstIsFound)
{
	Attributes store;
	store.Append(StPackedDictionaryKey("a"), VLong(1));
	store.Append(StPackedDictionaryKey("a"), VLong(2));
	EXPECT_EQ(store.GetCount(), 2u);
	EXPECT_EQ(LongOf(store, "a"), 1);
	// Through the lookup map as well.
	Fill(store, 10);
	EXPECT_EQ(LongOf(store, "a"), 1);
	EXPECT_NE(store.GetHashMapBucketCount(), 0u);
}

TEST(PackedDictionary, ValuesOfTheSameSizeAreRewrittenInPlace)
{
	Attributes store;
	store.Append(StPackedDictionaryKey("n"), VLong(1));
	size_t units = store.GetBackstoreUnits();
	EXPECT_TRUE(store.SetExistingValue(StPackedDictionaryKey("n"), VLong(77)));
	EXPECT_FALSE(store.IsPackNeeded());
	EXPECT_FALSE(store.HasCloneAt(0));
	EXPECT_EQ(store.GetBackstoreUnits(), units);
	EXPECT_EQ(LongOf(store, "n"), 77);
	EXPECT_FALSE(store.SetExistingValue(StPackedDictionaryKey("absent"), VLong(1)));
}

TEST(PackedDictionary, AValueThatDoesNotFitIsClonedUntilPacked)
{
	Attributes store;
	store.Append(StPackedDictionaryKey("n"), VLong(1));
	store.Append(StPackedDictionaryKey("after"), VLong(2));
	store.SetExistingValue(StPackedDictionaryKey("n"), VString("a longer text"));
	EXPECT_TRUE(store.IsPackNeeded());
	EXPECT_TRUE(store.HasCloneAt(0));
	VString text;
	EXPECT_TRUE(store.GetValue(StPackedDictionaryKey("n"), text));
	EXPECT_EQ(to_string(text), "a longer text");

	// Streaming packs: the string's run is what is written and read back.
	std::vector<uint8> bytes = WrittenBytes([&](VStream& s) { EXPECT_EQ(store.WriteToStream(&s, false), VE_OK); });
	EXPECT_FALSE(store.IsPackNeeded());
	Attributes read;
	ASSERT_EQ(ReadBytes(bytes, [&](VStream& s) { return read.ReadFromStream(&s); }), VE_OK);
	text.Clear();
	EXPECT_TRUE(read.GetValue(StPackedDictionaryKey("n"), text));
	EXPECT_EQ(to_string(text), "a longer text");
	EXPECT_EQ(LongOf(read, "after"), 2);
}

TEST(PackedDictionary, AReadIntoAnotherKindKeepsTheConvertedValue)
{
	Attributes store;
	store.Append(StPackedDictionaryKey("n"), VString("42"));
	VLong number;
	EXPECT_TRUE(store.GetValue(StPackedDictionaryKey("n"), number));
	EXPECT_EQ(number.Get(), 42);
	EXPECT_TRUE(store.HasCloneAt(0));
	VReal real;
	EXPECT_TRUE(store.GetValue(StPackedDictionaryKey("n"), real));
	EXPECT_EQ(real.Get(), 42.0);
	VString text;
	EXPECT_TRUE(store.GetValue(StPackedDictionaryKey("n"), text));
	EXPECT_EQ(to_string(text), "42");
}

TEST(PackedDictionary, CopiesPackTheSourceAndOwnTheirValues)
{
	Attributes store;
	Fill(store, 8);
	store.SetExistingValue(StPackedDictionaryKey("key3"), VString("three"));
	Attributes copy(store);
	EXPECT_FALSE(store.IsPackNeeded());
	EXPECT_FALSE(copy.HasCloneAt(3));
	store.SetExistingValue(StPackedDictionaryKey("key3"), VString("changed"));
	VString text;
	EXPECT_TRUE(copy.GetValue(StPackedDictionaryKey("key3"), text));
	EXPECT_EQ(to_string(text), "three");
	EXPECT_EQ(LongOf(copy, "key7"), 7);
}

// The clones lie apart from the slots, made with the first: they must
// follow their slots when an entry is removed, including slots added after
// the clones were made, and go with RemoveAll.
TEST(PackedDictionary, ClonesFollowTheirSlotsAcrossRemovalsAndLaterEntries)
{
	Attributes store;
	Fill(store, 4);
	EXPECT_FALSE(store.HasCloneAt(1));
	store.SetExistingValue(StPackedDictionaryKey("key1"), VString("one, longer"));
	VString asText;
	EXPECT_TRUE(store.GetValue(StPackedDictionaryKey("key3"), asText));
	EXPECT_EQ(to_string(asText), "3");
	store.Append(StPackedDictionaryKey("late"), VLong(5));
	store.SetExistingValue(StPackedDictionaryKey("late"), VString("five, longer"));
	for (size_t index : {1u, 3u, 4u})
		EXPECT_TRUE(store.HasCloneAt(index)) << index;

	store.Clear(StPackedDictionaryKey("key0"));
	ASSERT_EQ(store.GetCount(), 4u);
	const bool clones[] = {true, false, true, true};
	for (size_t index = 0; index < 4; ++index)
		EXPECT_EQ(store.HasCloneAt(index), clones[index]) << index;
	const std::pair<const char*, const char*> texts[] = {
		{"key1", "one, longer"}, {"key2", "2"}, {"key3", "3"}, {"late", "five, longer"}};
	for (const auto& [name, text] : texts) {
		VString value;
		EXPECT_TRUE(store.GetValue(StPackedDictionaryKey(name), value)) << name;
		EXPECT_EQ(to_string(value), text) << name;
	}
	EXPECT_TRUE(store.IsPackNeeded());

	Attributes copy(store);
	EXPECT_FALSE(store.IsPackNeeded());
	VString value;
	EXPECT_TRUE(copy.GetValue(StPackedDictionaryKey("late"), value));
	EXPECT_EQ(to_string(value), "five, longer");

	store.RemoveAll();
	EXPECT_FALSE(store.IsPackNeeded());
	store.Append(StPackedDictionaryKey("again"), VLong(1));
	EXPECT_FALSE(store.HasCloneAt(0));
	EXPECT_EQ(LongOf(store, "again"), 1);
}

// A store keeps its first few keys, slots and values inside itself and the
// rest on the heap: each count, on either side of that room, with short and
// long names, must keep, copy and remove its entries alike.
TEST(PackedDictionary, EntriesPastTheInlineRoomAreKeptCopiedAndRemoved)
{
	const auto nameOf = [](int inIndex, size_t inLength) {
		std::string name = "n" + std::to_string(inIndex);
		name.resize(std::max(inLength, name.size()), 'x');
		return name;
	};
	const auto textOf = [](int inIndex) { return std::string(static_cast<size_t>(inIndex) * 7, 'a' + inIndex % 26); };
	for (int count : {1, 3, 5, 6, 13}) {
		for (size_t nameLength : {size_t(2), size_t(40)}) {
			SCOPED_TRACE(std::to_string(count) + " keys of " + std::to_string(nameLength) + " bytes");
			Attributes store;
			for (int i = 0; i < count; ++i)
				store.Append(StPackedDictionaryKey(nameOf(i, nameLength).c_str()), VString(textOf(i).c_str()));
			Attributes copy(store);
			Attributes assigned;
			Fill(assigned, 2);
			assigned = store;
			const int removed = count / 2;
			store.Clear(StPackedDictionaryKey(nameOf(removed, nameLength).c_str()));
			EXPECT_EQ(store.GetCount(), static_cast<size_t>(count - 1));
			for (int i = 0; i < count; ++i) {
				const std::string name = nameOf(i, nameLength);
				const StPackedDictionaryKey key(name.c_str());
				VString text;
				EXPECT_EQ(store.GetValue(key, text), i != removed) << i;
				if (i != removed) {
					EXPECT_EQ(to_string(text), textOf(i)) << i;
				}
				for (const Attributes* other : {&copy, &assigned}) {
					EXPECT_TRUE(other->GetValue(key, text)) << i;
					EXPECT_EQ(to_string(text), textOf(i)) << i;
				}
			}
		}
	}
}

// Strings added through the string path are the runs the generic path
// writes: lengths on either side of the inline room, the empty string, a
// unit past the BMP; then read, replaced by another kind, copied, removed.
TEST(PackedDictionary, StringsAppendedDirectlyAreTheRunsOfAnyValue)
{
	const std::u16string astral = u"\U0001F600";
	const std::vector<std::u16string> texts = {u"", u"a", std::u16string(55, u'b'), std::u16string(61, u'c'),
											   std::u16string(62, u'd'), std::u16string(300, u'e'), astral};
	Attributes direct;
	Attributes generic;
	for (size_t i = 0; i < texts.size(); ++i) {
		SCOPED_TRACE(i);
		const VString text(reinterpret_cast<const UniChar*>(texts[i].data()), static_cast<VIndex>(texts[i].size()));
		const std::string name = Name(static_cast<int>(i));
		const StPackedDictionaryKey key(name.c_str());
		EXPECT_EQ(direct.AppendString(key, text), i);
		EXPECT_EQ(generic.Append(key, static_cast<const VValueSingle&>(text)), i);
		EXPECT_EQ(direct.GetBackstoreUnits(), generic.GetBackstoreUnits());
		VString read;
		ASSERT_TRUE(direct.GetValue(key, read));
		EXPECT_TRUE(read.EqualToStringRaw(text));
	}
	const auto streamed = [](const Attributes& inStore) {
		return WrittenBytes([&](VStream& s) { return inStore.WriteToStream(&s, true); });
	};
	EXPECT_EQ(streamed(direct), streamed(generic));

	for (Attributes* store : {&direct, &generic}) {
		store->SetExistingValue(StPackedDictionaryKey(Name(1).c_str()), VLong(7));
		store->Clear(StPackedDictionaryKey(Name(3).c_str()));
	}
	Attributes copy(direct);
	EXPECT_EQ(LongOf(copy, Name(1).c_str()), 7);
	EXPECT_EQ(streamed(copy), streamed(generic));
	const StPackedDictionaryKey tooLong(VString(std::string(300, 'k').c_str()));
	EXPECT_EQ(direct.AppendString(tooLong, VString("x")), direct.End());
	EXPECT_EQ(streamed(direct), streamed(generic));
}

TEST(PackedDictionary, UnusableKeysStoreAndFindNothing)
{
	Attributes store;
	store.Append(StPackedDictionaryKey(""), VLong(1));
	std::string tooLong(300, 'k');
	StPackedDictionaryKey key(VString(tooLong.c_str()));
	EXPECT_EQ(store.Append(key, VLong(2)), store.End());
	EXPECT_EQ(store.GetCount(), 1u);
	VLong value;
	EXPECT_FALSE(store.GetValue(key, value));
	EXPECT_FALSE(store.SetExistingValue(key, VLong(3)));
	EXPECT_EQ(LongOf(store, ""), 1);
}

TEST(PackedDictionary, StreamsInEitherByteOrderWithItsMap)
{
	for (bool swap : {false, true}) {
		SCOPED_TRACE(swap ? "swapped" : "native");
		Attributes store;
		Fill(store, 7);
		store.Append(StPackedDictionaryKey("text"), VString(u"h\u00E9llo"));
		store.Append(StPackedDictionaryKey("id"), VUUID("0123456789ABCDEF0123456789ABCDEF"));
		store.Append(StPackedDictionaryKey("real"), VReal(-2.5));
		std::vector<uint8> bytes =
			WrittenBytes([&](VStream& s) { EXPECT_EQ(store.WriteToStream(&s, true), VE_OK); }, swap);
		// The key block says the map follows.
		size_t flag = 8 + (bytes[4] | bytes[5] << 8 | bytes[6] << 16 | size_t(bytes[7]) << 24);
		if (swap)
			flag = 8 + (bytes[7] | bytes[6] << 8 | bytes[5] << 16 | size_t(bytes[4]) << 24);
		EXPECT_EQ(bytes[flag], 1);

		Attributes read;
		ASSERT_EQ(ReadBytes(bytes, [&](VStream& s) { return read.ReadFromStream(&s); }, swap), VE_OK);
		EXPECT_EQ(read.GetHashMapBucketCount(), store.GetHashMapBucketCount());
		EXPECT_EQ(LongOf(read, "key6"), 6);
		VString text;
		EXPECT_TRUE(read.GetValue(StPackedDictionaryKey("text"), text));
		EXPECT_EQ(to_string(text), "h\xC3\xA9llo");
		VUUID id;
		EXPECT_TRUE(read.GetValue(StPackedDictionaryKey("id"), id));
		EXPECT_EQ(id, VUUID("0123456789ABCDEF0123456789ABCDEF"));
		VReal real;
		EXPECT_TRUE(read.GetValue(StPackedDictionaryKey("real"), real));
		EXPECT_EQ(real.Get(), -2.5);
		// The writer's own runs are back in native order.
		EXPECT_EQ(LongOf(store, "key6"), 6);
	}
}

// The bucket count of the map written with the keys, read from the key
// block of a dictionary of plain names.
uint32 StoredBucketCount(const Attributes& inStore)
{
	std::vector<uint8> bytes = WrittenBytes([&](VStream& s) { EXPECT_EQ(inStore.WriteToStream(&s, true), VE_OK); });
	size_t flag = 8 + (bytes[4] | bytes[5] << 8 | bytes[6] << 16 | size_t(bytes[7]) << 24);
	EXPECT_EQ(bytes[flag], 1);
	return bytes[flag + 1] | bytes[flag + 2] << 8 | bytes[flag + 3] << 16 | uint32(bytes[flag + 4]) << 24;
}

// Filled as a bag fills it, each name looked for before it is added, the
// lookup map grows before it is 70% full (a full one made every absent name
// a scan of all its buckets), while the map written with the keys keeps the
// size it always had: readers compare it. 39,607 names fill that map to
// its last bucket.
TEST(PackedDictionary, TheLookupMapGrowsBeforeItFills)
{
	struct Row {
		int fCount;
		uint32 fStoredBuckets;
	};
	const Row rows[] = {{6, 11}, {12, 23}, {200, 521}, {5779, 5779}, {39607, 39607}, {39608, 103681}};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.fCount);
		Attributes store;
		size_t worst = 0;
		for (int i = 0; i < row.fCount; ++i) {
			const std::string name = Name(i);
			StPackedDictionaryKey key(name.c_str());
			ASSERT_EQ(store._Find(key), store.End());
			store.Append(key, VLong(i));
			if (store.GetHashMapBucketCount() > 67)
				worst = std::max(worst, store.GetCount() * 1000 / store.GetHashMapBucketCount());
		}
		EXPECT_LE(worst, 700u);
		EXPECT_EQ(StoredBucketCount(store), row.fStoredBuckets);
		EXPECT_EQ(LongOf(store, Name(row.fCount - 1).c_str()), row.fCount - 1);
		EXPECT_EQ(store._Find(StPackedDictionaryKey("absent")), store.End());
		// Read back, it writes the same map again.
		std::vector<uint8> bytes = WrittenBytes([&](VStream& s) { store.WriteToStream(&s, true); });
		Attributes read;
		ASSERT_EQ(ReadBytes(bytes, [&](VStream& s) { return read.ReadFromStream(&s); }), VE_OK);
		EXPECT_EQ(WrittenBytes([&](VStream& s) { read.WriteToStream(&s, true); }), bytes);
		EXPECT_LE(read.GetCount() * 1000 / read.GetHashMapBucketCount(), 700u);
	}
}

// Two attributes, no map: count, key bytes, keys "a" and "bc", flag, unit
// count, a Long run (3 units) and a string run of one unit (4 units).
std::vector<uint8> SmallDictionary()
{
	Attributes store;
	store.Append(StPackedDictionaryKey("a"), VLong(7));
	store.Append(StPackedDictionaryKey("bc"), VString("x"));
	return WrittenBytes([&](VStream& s) { store.WriteToStream(&s, false); });
}

void PutU32(std::vector<uint8>& ioBytes, size_t inAt, uint32 inValue)
{
	std::memcpy(ioBytes.data() + inAt, &inValue, 4);
}

TEST(PackedDictionary, ADamagedStreamEmptiesTheDictionaryAndAnswersAnError)
{
	std::vector<uint8> good = SmallDictionary();
	ASSERT_EQ(good.size(), 32u);
	struct Row {
		const char* fWhat;
		void (*fDamage)(std::vector<uint8>&);
	};
	const Row rows[] = {
		{"huge key count", [](std::vector<uint8>& b) { PutU32(b, 0, 0xFFFFFFFF); }},
		{"more keys than key bytes", [](std::vector<uint8>& b) { PutU32(b, 0, 9); }},
		{"key bytes beyond the stream", [](std::vector<uint8>& b) { PutU32(b, 4, 0x7FFFFFFF); }},
		{"key bytes not ending on a key", [](std::vector<uint8>& b) { PutU32(b, 4, 6); }},
		{"key length past the key bytes", [](std::vector<uint8>& b) { b[10] = 9; }},
		{"unknown map flag", [](std::vector<uint8>& b) { b[13] = 7; }},
		{"units beyond the stream", [](std::vector<uint8>& b) { PutU32(b, 14, 1000); }},
		{"fewer units than runs", [](std::vector<uint8>& b) { PutU32(b, 14, 3); }},
		{"string longer than its run", [](std::vector<uint8>& b) { PutU32(b, 26, 100); }},
		{"negative string length", [](std::vector<uint8>& b) { PutU32(b, 26, 0xFFFFFFF0); }},
		{"cut short", [](std::vector<uint8>& b) { b.resize(b.size() - 3); }},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.fWhat);
		std::vector<uint8> bytes = good;
		row.fDamage(bytes);
		Attributes store;
		store.Append(StPackedDictionaryKey("old"), VLong(1));
		VConstPtrStream stream(bytes.data(), bytes.size());
		ASSERT_EQ(stream.OpenReading(), VE_OK);
		VError err = store.ReadFromStream(&stream);
		EXPECT_NE(err, VE_OK);
		EXPECT_EQ(stream.GetLastError(), err);
		EXPECT_EQ(store.GetCount(), 0u);
		EXPECT_EQ(store.GetBackstoreUnits(), 0u);
	}
	Attributes store;
	EXPECT_EQ(ReadBytes(good, [&](VStream& s) { return store.ReadFromStream(&s); }), VE_OK);
	EXPECT_EQ(LongOf(store, "a"), 7);
}

// A blob's run begins with its byte count, which must lie in the backstore
// and fit the run before it is read, in either byte order.
TEST(PackedDictionary, ABlobRunIsCheckedLikeAStringRun)
{
	Attributes store;
	store.Append(StPackedDictionaryKey("a"), VBlobWithPtr("xy", 2));
	for (bool swap : {false, true}) {
		SCOPED_TRACE(swap);
		std::vector<uint8> good = WrittenBytes([&](VStream& s) { store.WriteToStream(&s, false); }, swap);
		// count, key bytes, key "a", flag, unit count, kind, byte count, "xy".
		ASSERT_EQ(good.size(), 23u);
		Attributes read;
		ASSERT_EQ(ReadBytes(good, [&](VStream& s) { return read.ReadFromStream(&s); }, swap), VE_OK);
		VBlobWithPtr blob;
		ASSERT_TRUE(read.GetValue(StPackedDictionaryKey("a"), blob));
		EXPECT_EQ(blob.GetSize(), 2u);
	}
	auto put = [](std::vector<uint8>& ioBytes, size_t inAt, uint32 inValue) { PutU32(ioBytes, inAt, inValue); };
	struct Row {
		const char* fWhat;
		std::function<void(std::vector<uint8>&)> fDamage;
	};
	const Row rows[] = {
		{"byte count beyond the backstore",
		 [&](std::vector<uint8>& b) {
			 put(b, 11, 1);
			 b.resize(17);
		 }},
		{"blob longer than its run", [&](std::vector<uint8>& b) { put(b, 17, 3); }},
		{"negative byte count", [&](std::vector<uint8>& b) { put(b, 17, 0xFFFFFFF0); }},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.fWhat);
		std::vector<uint8> bytes = WrittenBytes([&](VStream& s) { store.WriteToStream(&s, false); });
		row.fDamage(bytes);
		// An exact copy: a read past the end meets the sanitizer.
		std::unique_ptr<uint8[]> exact(new uint8[bytes.size()]);
		std::copy(bytes.begin(), bytes.end(), exact.get());
		VConstPtrStream stream(exact.get(), bytes.size());
		ASSERT_EQ(stream.OpenReading(), VE_OK);
		Attributes read;
		EXPECT_NE(read.ReadFromStream(&stream), VE_OK);
		EXPECT_EQ(read.GetCount(), 0u);
	}
}

TEST(PackedDictionary, AStoredMapThatLeadsNowhereIsRefused)
{
	Attributes store;
	Fill(store, 6);
	std::vector<uint8> good = WrittenBytes([&](VStream& s) { store.WriteToStream(&s, true); });
	// count, key bytes, 6 keys of 5 bytes, flag, bucket count (11), buckets.
	size_t buckets = 8 + 6 * 5 + 1 + 4;
	ASSERT_EQ(good[buckets - 5], 1);
	for (uint32 damage : {6u, 1000u, _VHashKeyMap::tag_empty}) {
		SCOPED_TRACE(damage);
		std::vector<uint8> bytes = good;
		// Every bucket the same: beyond the slots, or empty for every key.
		for (size_t i = 0; i < 11; ++i)
			PutU32(bytes, buckets + 4 * i, damage);
		Attributes read;
		EXPECT_NE(ReadBytes(bytes, [&](VStream& s) { return read.ReadFromStream(&s); }), VE_OK);
		EXPECT_EQ(read.GetCount(), 0u);
	}
	// A bucket count larger than the stream holds allocates nothing.
	std::vector<uint8> bytes = good;
	PutU32(bytes, buckets - 4, 0x40000000);
	Attributes read;
	EXPECT_NE(ReadBytes(bytes, [&](VStream& s) { return read.ReadFromStream(&s); }), VE_OK);
	EXPECT_EQ(read.GetCount(), 0u);
}

// The stored map is built with a table of free buckets instead of Put's
// probing: it must place every hash where Put, one by one, does, through
// runs of equal hashes and around the end of the buckets.
TEST(PackedDictionary, StoredMapsArePlacedAsPutPlacesThem)
{
	struct Row {
		const char* fName;
		size_t fBuckets;
		std::vector<uint32> fHashes;
	};
	std::vector<uint32> equal(300, 77);
	std::vector<uint32> mixed;
	for (uint32 i = 0; i < 500; ++i)
		mixed.push_back(i % 7 == 0 ? 5 : i * 2654435761u);
	const Row rows[] = {
		{"none", 11, {}},
		{"wrapping", 5, {4, 4, 4, 0, 3}},
		{"equal", 521, equal},
		{"mixed", 839, mixed},
		{"full", 11, std::vector<uint32>(11, 10)},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.fName);
		_VHashKeyMap byPut;
		_VHashKeyMap inOrder;
		ASSERT_TRUE(byPut.Reset(row.fBuckets));
		ASSERT_TRUE(inOrder.Reset(row.fBuckets));
		for (size_t i = 0; i < row.fHashes.size(); ++i)
			ASSERT_TRUE(byPut.Put(row.fHashes[i], static_cast<uint32>(i)));
		ASSERT_TRUE(inOrder.PutInOrder(row.fHashes));
		EXPECT_EQ(inOrder.GetBuckets(), byPut.GetBuckets());
	}
	_VHashKeyMap tooSmall;
	ASSERT_TRUE(tooSmall.Reset(5));
	EXPECT_FALSE(tooSmall.PutInOrder(std::vector<uint32>(6, 1)));
}

} // namespace
} // namespace qirn
