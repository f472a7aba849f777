/*
 * Checks how VString stores its units: an inline buffer, a counted heap block, a caller's own
 * buffer, a constant literal, or a block from a store. Copies share a counted block until one of
 * them is written, and then the writer takes a private copy. ComputeProgressiveResize sets block
 * sizes so that the text, its terminator and an aligned 32-bit count all fit, with the count at
 * the end of the block. Other tests cover moves, swaps, edits, truncation, direct writes, the flat
 * serialised form and the decoding constructors. The store test replaces the static sStoreRelease
 * hook and puts it back before it ends.
 */
#include "core/VString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>

#include <thread>
#include <vector>

namespace qirn {
namespace {

// A default string is empty but not null, is already terminated, and uses its inline buffer;
// passing true builds a null string.
TEST(StringStorage, NewStringIsEmptyNotNullDirtyAndTerminated)
{
	VString s;
	EXPECT_EQ(s.GetLength(), 0);
	EXPECT_FALSE(s.IsNull());
	EXPECT_TRUE(s.IsDirty());
	EXPECT_EQ(s.GetCPointer()[0], 0);
	EXPECT_TRUE(s.IsOnInlineBuffer());
	VString null(true);
	EXPECT_TRUE(null.IsNull());
}

TEST(StringStorage, GrowthRule)
{
	// Sizes are in units and rounded to multiples of 8.
	EXPECT_EQ(VString::ComputeProgressiveResize(0, 5), 8u);
	// Set once: little spare room.
	EXPECT_EQ(VString::ComputeProgressiveResize(0, 100), (100u + 2 + 8) & ~7u);
	// Growing: about a fifth more.
	EXPECT_EQ(VString::ComputeProgressiveResize(90, 100), (100u + 20 + 8) & ~7u);
	// Near the limit the block holds the length and the count, never more.
	uint32 nearLimit = VString::ComputeProgressiveResize(1, 0x7FFFFFF0);
	// 0x7FFFFFF0 is even; setting its low bit gives the last text index, one more gives the
	// count's offset, and two more hold the count, so the block is 0x7FFFFFF4 units.
	EXPECT_EQ(nearLimit, (0x7FFFFFF0u | 1) + 3);
	// Lengths that cannot fit, and negative lengths, give 0.
	EXPECT_EQ(VString::ComputeProgressiveResize(1, 0x7FFFFFFF), 0u);
	EXPECT_EQ(VString::ComputeProgressiveResize(0, -1), 0u);
	// The count always lies inside the block, whatever the parity.
	for (VIndex length : {6, 7, 100, 101, 4095, 4096, 0x7FFFFF00, 0x7FFFFF01}) {
		for (VIndex old : {0, 1, length}) {
			uint32 units = VString::ComputeProgressiveResize(old, length);
			ASSERT_GT(units, 0u);
			// Three units are reserved, so the length can be at most units minus 3. The count
			// starts at the even offset (maxLength|1)+1 and takes two units; for 8 units that is
			// 5, then offset 6, then an end at 8.
			int64 maxLength = static_cast<int64>(units) - 3;
			EXPECT_GE(maxLength, length);
			EXPECT_LE(((maxLength | 1) + 1) + 2, static_cast<int64>(units)) << length;
		}
	}
}

TEST(StringStorage, AppendingFiveUnitsTakesAnEightUnitBlock)
{
	VString s;
	s.AppendCString("abcde");
	// Five units fill an 8-unit block exactly, which leaves a maximum length of 5.
	EXPECT_EQ(s.GetMaxLength(), 5);
	EXPECT_EQ(s.GetBufferRefCount(), 1);
	// The sixth unit no longer fits: the block is resized (in place or not,
	// as the allocator can) to the next step, 16 units, and the count moves
	// with the end of the block.
	s.AppendUniChar(u'f');
	EXPECT_EQ(VString::ComputeProgressiveResize(5, 6), 16u);
	// A 16-unit block allows 13 units, with the count at offset 14.
	EXPECT_EQ(s.GetMaxLength(), 13);
	EXPECT_EQ(s.GetBufferRefCount(), 1);
	EXPECT_EQ(to_string(s), "abcdef");
}

TEST(StringStorage, CopiesShareHeapBuffersUntilWritten)
{
	VString a("some text that lives on the heap");
	VString b(a);
	// A copy of a heap string points at the same units and raises the count to 2.
	EXPECT_EQ(a.GetCPointer(), b.GetCPointer());
	EXPECT_EQ(a.GetBufferRefCount(), 2);
	// The write gives b its own block, and a's count drops back to 1.
	b.AppendCString("!");
	EXPECT_NE(a.GetCPointer(), b.GetCPointer());
	EXPECT_EQ(a.GetBufferRefCount(), 1);
	EXPECT_EQ(to_string(a), "some text that lives on the heap");
	EXPECT_EQ(to_string(b), "some text that lives on the heap!");

	VString c;
	// FromString shares the buffer as well; SetUniChar counts from 1, and it copies before
	// writing.
	c.FromString(a);
	EXPECT_EQ(c.GetCPointer(), a.GetCPointer());
	c.SetUniChar(1, u'S');
	EXPECT_EQ(to_string(a), "some text that lives on the heap");
	EXPECT_EQ(to_string(c), "Some text that lives on the heap");
}

TEST(StringStorage, NullTravelsWithCopies)
{
	VString null(true);
	VString copy(null);
	EXPECT_TRUE(copy.IsNull());
	VString target("x");
	// FromString copies the null state too, and a null string has length 0.
	target.FromString(null);
	EXPECT_TRUE(target.IsNull());
	EXPECT_EQ(target.GetLength(), 0);
	// Any append clears the null state.
	target.AppendUniChar(u'y');
	EXPECT_FALSE(target.IsNull());
}

TEST(StringStorage, MoveTakesTheBufferOver)
{
	VString a("a string long enough for the heap");
	const UniChar* buffer = a.GetCPointer();
	VString b(std::move(a));
	EXPECT_EQ(b.GetCPointer(), buffer);
	// The moved-from string falls back to its empty inline buffer, so it is still usable.
	EXPECT_TRUE(a.IsOnInlineBuffer());
	EXPECT_EQ(a.GetLength(), 0);
	VString c;
	c = std::move(b);
	EXPECT_EQ(c.GetCPointer(), buffer);
	// Moving into itself must keep the text.
	c = std::move(c);
	EXPECT_EQ(to_string(c), "a string long enough for the heap");
}

TEST(StringStorage, VStrKeepsShortTextInline)
{
	VStr<15> s("fifteen chars!!");
	EXPECT_TRUE(s.IsOnInlineBuffer());
	// VStr<15> holds up to 15 units inline.
	EXPECT_EQ(s.GetMaxLength(), 15);
	EXPECT_EQ(to_string(s), "fifteen chars!!");
	// The 16th unit forces a move to a heap block.
	s.AppendUniChar(u'?');
	EXPECT_FALSE(s.IsOnInlineBuffer());
	s.Truncate(3);
	EXPECT_EQ(to_string(s), "fif");
	VStr<15> copy(s);
	EXPECT_EQ(to_string(copy), "fif");
	// NewString(40) makes a string whose inline room holds exactly 40 units, so the 40-unit text
	// stays inline.
	VString* heap = VString::NewString(40);
	heap->AppendCString("forty units fit inline in this one here.");
	EXPECT_TRUE(heap->IsOnInlineBuffer());
	delete heap;
	// Builds the four-character text straight from the code.
	VOsTypeString type('TEXT');
	EXPECT_EQ(to_string(type), "TEXT");
}

TEST(StringStorage, WrappedCallerBuffer)
{
	UniChar buffer[10] = {u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', 0};
	// The third argument is the buffer size in bytes: 20 bytes are 10 units, and one is kept for
	// the terminator, so the maximum is 9.
	VString s(buffer, 9, sizeof(buffer));
	EXPECT_EQ(s.GetMaxLength(), 9);
	EXPECT_EQ(s.GetCPointer(), buffer);
	s.AppendUniChar(u'j');
	// The 10th unit does not fit, so the text moves to the heap and the caller's buffer keeps its
	// zero at index 9.
	EXPECT_NE(s.GetCPointer(), buffer);
	EXPECT_EQ(to_string(s), "abcdefghij");
	EXPECT_EQ(buffer[9], 0);
	// A null pointer gives a null string.
	VString null(static_cast<UniChar*>(nullptr), 0, 0);
	EXPECT_TRUE(null.IsNull());
}

TEST(StringStorage, WrappedBufferIsTerminatedAfterItsText)
{
	UniChar buffer[8] = {u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h'};
	// The constructor writes a terminator right after the text, overwriting the 'd'.
	VString s(buffer, 3, sizeof(buffer));
	EXPECT_EQ(buffer[3], 0);
	EXPECT_TRUE(s.IsStringValid());
	EXPECT_EQ(s.GetLength(), 3);

	// A length beyond the room is cut to it, and the terminator follows.
	UniChar small[4] = {u'w', u'x', u'y', u'z'};
	// Four units leave room for 3 units of text, so the requested length of 10 is cut to 3.
	VString cut(small, 10, sizeof(small));
	EXPECT_EQ(cut.GetLength(), 3);
	EXPECT_EQ(small[3], 0);
}

TEST(StringStorage, ConstantLiteralIsCopiedOnWrite)
{
	// CVSTR makes a string that uses the literal directly; appending copies it first, and the
	// literal keeps its text.
	VString s = CVSTR("&lt;");
	EXPECT_EQ(s.GetLength(), 4);
	VString literal = CVSTR("constant");
	literal.AppendUniChar(u'!');
	EXPECT_EQ(to_string(literal), "constant!");
	EXPECT_EQ(to_string(VString(CVSTR("constant"))), "constant");
}

TEST(StringStorage, InlineStringsShareCountedBuffers)
{
	VString source("shared between strings and JSON values");
	VInlineString inlineString;
	// InitWithString shares the source's counted block, raising the count to 2.
	inlineString.InitWithString(source);
	EXPECT_EQ(inlineString.fString, source.GetCPointer());
	EXPECT_EQ(source.GetBufferRefCount(), 2);
	{
		// Building a VString from the inline string adds another share; the second form, with
		// true, borrows the buffer without counting it.
		VString view(inlineString);
		EXPECT_EQ(source.GetBufferRefCount(), 3);
		VString borrowed(inlineString, true);
		EXPECT_EQ(source.GetBufferRefCount(), 3);
		// The borrowing string copies before it writes, so the source keeps its text.
		borrowed.AppendUniChar(u'!');
		EXPECT_EQ(to_string(source), "shared between strings and JSON values");
	}
	// Dispose drops the inline string's share, leaving only the source's.
	inlineString.Dispose();
	EXPECT_EQ(source.GetBufferRefCount(), 1);

	// An inline buffer is copied into a block of its own.
	VStr<31> small("short");
	VIndex length = 0, maxLength = 0;
	// An inline buffer has no count, so RetainBuffer copies the text into a counted block and
	// reports its length and room.
	UniChar* block = small.RetainBuffer(&length, &maxLength);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(length, 5);
	EXPECT_EQ(maxLength, 5);
	VString fromBlock(VInlineString{length, block, maxLength});
	EXPECT_EQ(to_string(fromBlock), "short");
	// ReleaseBuffer needs the same maximum length, because the count's position in the block
	// depends on it.
	VString::ReleaseBuffer(block, maxLength);
	// An empty string gives no block and a length of 0.
	EXPECT_EQ(VString().RetainBuffer(&length, &maxLength), nullptr);
	EXPECT_EQ(length, 0);
}

// A buffer a store carved (its count carrying kCount_Store) is shared like a
// heap buffer, copied before any edit, and handed back to the store, not to
// the memory manager, with its last count.
TEST(StringStorage, StoreBuffersAreNeverWrittenAndGoBackToTheirStore)
{
	// The hook is a plain function pointer, so the lambda cannot capture anything; it records its
	// calls in static locals.
	static UniChar* sReleased = nullptr;
	static int sReleases = 0;
	// The hook is global, so the old value is saved here and restored at the end.
	auto* const saved = VString::sStoreRelease;
	VString::sStoreRelease = [](UniChar* inBuffer, VIndex inMaxLength) {
		sReleased = inBuffer;
		++sReleases;
		EXPECT_EQ(inMaxLength, 5);
	};
	// The text, its zero, and the count after them: units 6 and 7.
	alignas(8) UniChar buffer[8] = {u's', u't', u'o', u'r', u'e', 0, 0, 0};
	// For a maximum length of 5 the count sits at offset (5|1)+1 = 6, taking units 6 and 7.
	new (buffer + 6) std::atomic<int32>(VString::kCount_Store);
	{
		VInlineString text;
		text.fLength = 5;
		text.fString = buffer;
		text.fMaxLength = 5;
		VString a;
		// FromString shares the store buffer instead of copying it, and the copy b raises its
		// count to 2.
		a.FromString(text);
		VString b(a);
		EXPECT_EQ(a.GetCPointer(), buffer);
		EXPECT_EQ(b.GetBufferRefCount(), 2);
		b.AppendUniChar(u'!');
		// Both strings copy before writing, so the stored text is never changed and the last
		// release hands the buffer to the hook.
		a.SetUniChar(1, u'S');
		EXPECT_NE(a.GetCPointer(), buffer);
		EXPECT_EQ(to_string(a), "Store");
		EXPECT_EQ(to_string(b), "store!");
		EXPECT_EQ(sReleases, 1) << "both copied away";
	}
	// The hook got the same buffer, once, and its units still read "store".
	EXPECT_EQ(sReleased, buffer);
	EXPECT_EQ(sReleases, 1);
	EXPECT_EQ(std::u16string(buffer, 5), u"store");
	VString::sStoreRelease = saved;
}

TEST(StringStorage, SharedBuffersAcrossThreads)
{
	VString source;
	for (int i = 0; i < 1000; ++i)
		source.AppendUniChar(static_cast<UniChar>(u'a' + i % 26));
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t) {
		// Four threads each copy and write 2000 times, so the shared count is raised and lowered
		// from all of them at once.
		threads.emplace_back([&source] {
			for (int i = 0; i < 2000; ++i) {
				VString copy(source);
				copy.SetUniChar(1, u'Z');
				ASSERT_EQ(copy.GetUniChar(1), u'Z');
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	// Every write went to a private copy, so the source keeps its text and ends with a count of 1.
	EXPECT_EQ(source.GetUniChar(1), u'a');
	EXPECT_EQ(source.GetBufferRefCount(), 1);
}

// One editing case: a test name, a capture-free lambda stored as a function pointer, and the
// expected text.
struct EditCase {
	const char* fName;
	void (*fEdit)(VString&);
	const char* fExpected;
};

class StringEditing : public ::testing::TestWithParam<EditCase> {};

TEST_P(StringEditing, Result)
{
	VString s("abcdef");
	GetParam().fEdit(s);
	EXPECT_EQ(to_string(s), GetParam().fExpected);
	// Each edit must also leave the string consistent, as IsStringValid checks.
	EXPECT_TRUE(s.IsStringValid());
}

// Positions are 1-based. Ranges past the end are clipped, while position 0, a start past the end,
// a zero unit and a zero count change nothing. Editing with the string's own text or units as the
// source must read them before the buffer is rewritten. The last argument turns fName into the
// test name.
INSTANTIATE_TEST_SUITE_P(
	Cases, StringEditing,
	::testing::Values(
		EditCase{"RemoveToEnd", [](VString& s) { s.Remove(2, 100); }, "a"},
		EditCase{"RemoveMiddle", [](VString& s) { s.Remove(2, 2); }, "adef"},
		EditCase{"RemoveAtZero", [](VString& s) { s.Remove(0, 1); }, "abcdef"},
		EditCase{"RemovePastEnd", [](VString& s) { s.Remove(7, 1); }, "abcdef"},
		EditCase{"InsertCharPastEnd", [](VString& s) { s.Insert(u'c', 10); }, "abcdefc"},
		EditCase{"InsertCharFirst", [](VString& s) { s.Insert(u'X', 1); }, "Xabcdef"},
		EditCase{"InsertZeroChar", [](VString& s) { s.Insert(UniChar(0), 1); }, "abcdef"},
		EditCase{"InsertString", [](VString& s) { s.Insert(VString("XY"), 3); }, "abXYcdef"},
		EditCase{"InsertSelf", [](VString& s) { s.Insert(s, 2); }, "aabcdefbcdef"},
		EditCase{"ReplaceShorter", [](VString& s) { s.Replace(VString("XY"), 2, 3); }, "aXYef"},
		EditCase{"ReplacePastEnd", [](VString& s) { s.Replace(VString("XY"), 5, 9); }, "abcdXY"},
		EditCase{"ReplaceLonger", [](VString& s) { s.Replace(VString("WXYZ"), 2, 1); }, "aWXYZcdef"},
		EditCase{"ReplaceZeroCount", [](VString& s) { s.Replace(VString("XY"), 2, 0); }, "abcdef"},
		EditCase{"SubString", [](VString& s) { s.SubString(2, 3); }, "bcd"},
		EditCase{"SubStringClipped", [](VString& s) { s.SubString(5, 10); }, "ef"},
		EditCase{"Truncate", [](VString& s) { s.Truncate(2); }, "ab"},
		EditCase{"TruncateNegative", [](VString& s) { s.Truncate(-4); }, ""},
		EditCase{"AppendSelf", [](VString& s) { s.AppendString(s); }, "abcdefabcdef"},
		EditCase{"FromOwnPiece", [](VString& s) { s.FromUniString(s.GetCPointer() + 2, 3); }, "cde"},
		EditCase{"Plus", [](VString& s) { s = s + VString("gh"); }, "abcdefgh"}),
	[](const ::testing::TestParamInfo<EditCase>& inInfo) { return std::string(inInfo.param.fName); });

TEST(StringStorage, TruncateKeepsSurrogatePairs)
{
	const UniChar units[] = {u'a', u'b', 0xD83D, 0xDE00};
	VString s(units, 4);
	// Cutting at 3 would split the surrogate pair, so with the flag set the pair is dropped and
	// the length becomes 2.
	s.Truncate(3, true);
	EXPECT_EQ(s.GetLength(), 2);
}

TEST(StringStorage, TruncateGivesUpOversizedBuffers)
{
	VString s;
	for (int i = 0; i < 1000; ++i)
		s.AppendUniChar(u'x');
	// After 1000 appends, a cut to 10 also shrinks the block, so the room falls under 100.
	s.Truncate(10);
	EXPECT_LT(s.GetMaxLength(), 100);
	EXPECT_EQ(s.GetLength(), 10);
	VString shared(s);
	// The shared copy is cut on a copy of its own, which leaves s at 10 units.
	shared.Truncate(5);
	EXPECT_EQ(s.GetLength(), 10);
	EXPECT_EQ(shared.GetLength(), 5);
}

TEST(StringStorage, SubStringGetters)
{
	VString s("abcdef");
	// Position 0 or a count of 0 gives empty text; a count past the end is clipped.
	EXPECT_EQ(to_string(s.GetSubString(0, 2)), "");
	EXPECT_EQ(to_string(s.GetSubString(2, 0)), "");
	EXPECT_EQ(to_string(s.GetSubString(2, 3)), "bcd");
	EXPECT_EQ(to_string(s.GetSubString(5, 30)), "ef");
	// After(n) returns the text following position n and Before(n) the text ahead of it; both clip
	// to the text.
	EXPECT_EQ(to_string(s.After(0)), "abcdef");
	EXPECT_EQ(to_string(s.After(2)), "cdef");
	EXPECT_EQ(to_string(s.After(6)), "");
	EXPECT_EQ(to_string(s.Before(1)), "");
	EXPECT_EQ(to_string(s.Before(3)), "ab");
	EXPECT_EQ(to_string(s.Before(7)), "abcdef");
	EXPECT_EQ(s.GetUniChar(1), u'a');
	// An out-of-range read returns 0, and an out-of-range write returns false.
	EXPECT_EQ(s.GetUniChar(7), 0);
	EXPECT_FALSE(s.SetUniChar(7, u'x'));
}

TEST(StringStorage, SwapAllBufferKinds)
{
	VString heapA("a heap string of some length");
	VString heapB("another heap string, longer still");
	// Swapping has to work for each pairing of heap and inline buffers, including two inline
	// buffers of the same size.
	heapA.Swap(heapB);
	EXPECT_EQ(to_string(heapA), "another heap string, longer still");
	EXPECT_EQ(to_string(heapB), "a heap string of some length");
	VStr<15> small("tiny");
	small.Swap(heapA);
	EXPECT_EQ(to_string(small), "another heap string, longer still");
	EXPECT_EQ(to_string(heapA), "tiny");
	VStr<15> other("other");
	VStr<15> mine("mine");
	mine.Swap(other);
	EXPECT_EQ(to_string(mine), "other");
	EXPECT_EQ(to_string(other), "mine");
}

TEST(StringStorage, ValidateAfterWritingDirectly)
{
	VString s;
	// Asks for room for 20 units and returns the buffer to write into; the length is unchanged
	// until Validate is called.
	UniChar* buffer = s.GetCPointerForWrite(20);
	ASSERT_NE(buffer, nullptr);
	buffer[0] = u'o';
	buffer[1] = u'k';
	// Validate sets the length to 2 and terminates the text.
	EXPECT_TRUE(s.Validate(2));
	EXPECT_EQ(to_string(s), "ok");
	// A length above the room, or a negative one, is refused.
	EXPECT_FALSE(s.Validate(s.GetMaxLength() + 1));
	EXPECT_FALSE(s.Validate(-1));
}

TEST(StringStorage, FlatForm)
{
	VString s("flat");
	std::vector<char> data(s.GetSpace(0));
	// The flat form is a 4-byte count followed by 2 bytes per unit: 4 + 8 for "flat".
	EXPECT_EQ(data.size(), 4u + 8u);
	// WriteToPtr and LoadFromPtr each return the byte just past what they wrote or read.
	EXPECT_EQ(s.WriteToPtr(data.data(), false, 0), data.data() + data.size());
	VString loaded;
	EXPECT_EQ(loaded.LoadFromPtr(data.data(), false), data.data() + data.size());
	EXPECT_TRUE(loaded.EqualToStringRaw(s));
	// With a limit of 8 bytes the reported size is 8, which leaves room for 2 units after the
	// count.
	EXPECT_EQ(s.GetSpace(8), 8u);
	// A size limit cuts the text and stores the count written.
	std::vector<char> limited(8);
	// The stored count is 2, so loading gives "fl".
	s.WriteToPtr(limited.data(), false, 8);
	VString cut;
	cut.LoadFromPtr(limited.data(), false);
	EXPECT_EQ(to_string(cut), "fl");
	// Byte-swapping twice gives the data back.
	std::vector<char> copy = data;
	// Swapping changes the bytes; the second call, with false, restores them and returns the end
	// of the data.
	VString::ByteSwapPtr(copy.data(), true);
	EXPECT_NE(copy, data);
	EXPECT_EQ(VString::ByteSwapPtr(copy.data(), false), copy.data() + copy.size());
	EXPECT_EQ(copy, data);
}

TEST(StringStorage, ConstructorsDecodeTheirSources)
{
	EXPECT_EQ(to_string(VString("plain")), "plain");
	EXPECT_EQ(to_string(VString("d\xC3\xA9j\xC3\xA0")), "d\xC3\xA9j\xC3\xA0");
	// A const char* is decoded as UTF-8, so the 6 bytes become 4 units.
	EXPECT_EQ(VString("d\xC3\xA9j\xC3\xA0").GetLength(), 4);
	// A null pointer gives an empty string.
	EXPECT_EQ(VString(static_cast<const char*>(nullptr)).GetLength(), 0);
	EXPECT_EQ(VString(u"wide").GetLength(), 4);
	// The emoji needs a surrogate pair, so the wide literal gives 3 units.
	VString wide(L"a\U0001F600");
	ASSERT_EQ(wide.GetLength(), 3);
	EXPECT_EQ(wide.GetUniChar(2), 0xD83D);
	EXPECT_EQ(wide.GetUniChar(3), 0xDE00);
	EXPECT_EQ(VString(u'x').GetLength(), 1);
	VString debug("dump");
	char buffer[6];
	int32 size = sizeof(buffer);
	// The dump is written as UTF-16, and the 6-byte buffer holds only 4 bytes of it, which is what
	// size reports afterwards.
	EXPECT_EQ(debug.DebugDump(buffer, size), VTC_UTF_16);
	EXPECT_EQ(size, 4);
}

} // namespace
} // namespace qirn
