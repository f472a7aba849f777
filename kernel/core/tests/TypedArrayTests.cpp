// The typed arrays: accessors, searches, statistics and element values.
#include "core/VArrayBoolean.h"
#include "core/VArrayByte.h"
#include "core/VArrayDuration.h"
#include "core/VArrayLong.h"
#include "core/VArrayLong8.h"
#include "core/VArrayReal.h"
#include "core/VArrayString.h"
#include "core/VArrayTime.h"
#include "core/VArrayWord.h"
#include "core/VBoolean.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

namespace qirn {
namespace {

// Builds an array of inValues.size() elements and fills them through the base class's general
// value setter, one VReal per element, so each kind's own conversion from a real decides what is
// stored.
template <class Array, typename T>
Array Make(const std::vector<T>& inValues)
{
	// The size constructor creates every element up front; positions are 1-based, so inValues[i]
	// lands at position i + 1.
	Array array(static_cast<sLONG>(inValues.size()));
	// Position 0 lies before the first element; the tests that use this helper rely on these calls
	// changing nothing, or they would see shifted or extra values.
	for (size_t i = 0; i < inValues.size(); ++i)
		array.FromReal(static_cast<Real>(inValues[i]), 0); // outside: nothing
	// The inputs are small integers, so passing them as reals loses nothing in any kind, and the
	// string-free kinds all compare equal afterwards.
	for (size_t i = 0; i < inValues.size(); ++i)
		array.FromValue(VReal(static_cast<Real>(inValues[i])), static_cast<sLONG>(i + 1));
	return array;
}

// Appends go in place while the storage has room and through the general
// path when it must grow, or when its size was set beyond the count: every
// way, the count, the values and the later insertions agree.
template <class Array, typename T, sLONG (Array::*kAppend)(T), sLONG (VArrayValue::*kGeneral)(T),
		  T (Array::*kGet)(sLONG) const>
void CheckAppends()
{
	// kAppend is the kind's own append; kGeneral is the base-class member of the same width,
	// reached through a VArrayValue reference below so the base implementation runs and not the
	// override.
	Array array;
	// Element k (1-based) ends up holding (k - 1) % 100, and each append returns the new count,
	// which equals the position it wrote.
	for (int i = 0; i < 300; ++i)
		EXPECT_EQ((array.*kAppend)(static_cast<T>(i % 100)), i + 1);
	// Storage is made 64 bytes larger than the count's elements without changing the count, so the
	// next append must still land at 301 and not behind the unused bytes.
	ASSERT_TRUE(array.SetDataSize(array.GetDataSize() + 64));
	EXPECT_EQ((array.*kAppend)(static_cast<T>(7)), 301);
	EXPECT_EQ((static_cast<VArrayValue&>(array).*kGeneral)(static_cast<T>(9)), 302);
	EXPECT_EQ((array.*kAppend)(static_cast<T>(5)), 303);
	// One element goes in at position 2 and reads back as 0; everything from the old position 2
	// onward moves up by one.
	ASSERT_TRUE(array.Insert(2, 1));
	EXPECT_EQ(array.GetCount(), 304);
	// Whatever slack the SetDataSize left must be gone: 304 elements take exactly 304 * sizeof(T)
	// bytes.
	EXPECT_EQ(array.GetDataSize(), static_cast<sLONG>(304 * sizeof(T)));
	// Position 1 is the old first 0, position 2 the inserted 0, positions 3 and 4 the old values 1
	// and 2.
	const std::vector<T> expected = {0, 0, 1, 2};
	for (sLONG i = 0; i < 4; ++i)
		EXPECT_EQ((array.*kGet)(i + 1), expected[static_cast<size_t>(i)]);
	// Position 300 now holds the old element 299, that is i = 298 in the fill loop, and 298 % 100
	// = 98; 302 to 304 hold the three late appends 7, 9 and 5.
	EXPECT_EQ((array.*kGet)(300), static_cast<T>(98));
	EXPECT_EQ((array.*kGet)(302), static_cast<T>(7));
	EXPECT_EQ((array.*kGet)(303), static_cast<T>(9));
	EXPECT_EQ((array.*kGet)(304), static_cast<T>(5));
}

// Each numeric kind runs the same sequence; every value used stays below 100, so it fits even a
// byte.
TEST(TypedArray, AppendsInPlaceAndThroughTheGeneralPathAgree)
{
	CheckAppends<VArrayByte, sBYTE, &VArrayByte::AppendByte, &VArrayValue::AppendByte, &VArrayByte::GetByte>();
	CheckAppends<VArrayWord, sWORD, &VArrayWord::AppendWord, &VArrayValue::AppendWord, &VArrayWord::GetWord>();
	CheckAppends<VArrayLong, sLONG, &VArrayLong::AppendLong, &VArrayValue::AppendLong, &VArrayLong::GetLong>();
	CheckAppends<VArrayLong8, sLONG8, &VArrayLong8::AppendLong8, &VArrayValue::AppendLong8, &VArrayLong8::GetLong8>();
	CheckAppends<VArrayReal, Real, &VArrayReal::AppendReal, &VArrayValue::AppendReal, &VArrayReal::GetReal>();
}

// Whatever changed the count or the storage last, the appends after it land
// right behind the count and keep the others: in place while the block has
// room, through the general path when it must grow or the storage is larger
// than the count's elements.
TEST(TypedArray, AppendsAfterEveryChangeOfTheStorageLandBehindTheCount)
{
	using Model = std::vector<sLONG>;
	// fName labels the failure trace; fChange applies the same change to the array and to the
	// model, so the model always holds the expected contents.
	struct Case {
		const char* fName;
		std::function<void(VArrayLong&, Model&)> fChange;
	};
	// inFrom is zero-based, while the array's Delete takes a 1-based position.
	const auto erase = [](Model& ioModel, size_t inFrom, size_t inCount) {
		ioModel.erase(ioModel.begin() + static_cast<std::ptrdiff_t>(inFrom),
					  ioModel.begin() + static_cast<std::ptrdiff_t>(inFrom + inCount));
	};
	const Case cases[] = {
		{"nothing", [](VArrayLong&, Model&) {}},
		{"grown by SetCount within the block",
		 [](VArrayLong& a, Model& m) {
			 // The three new elements are expected to read as 0, like the model's padding.
			 ASSERT_TRUE(a.SetCount(a.GetCount() + 3));
			 m.resize(m.size() + 3, 0);
		 }},
		{"shrunk by SetCount, block kept",
		 [](VArrayLong& a, Model& m) {
			 ASSERT_TRUE(a.SetCount(150));
			 m.resize(150);
		 }},
		{"shrunk by SetCount, block given back",
		 [](VArrayLong& a, Model& m) {
			 ASSERT_TRUE(a.SetCount(2));
			 m.resize(2);
		 }},
		{"cleared",
		 [](VArrayLong& a, Model& m) {
			 a.Clear();
			 m.clear();
		 }},
		{"elements deleted in the middle",
		 [&erase](VArrayLong& a, Model& m) {
			 // Removes 40 elements starting at 1-based position 10, that is zero-based index 9 in
			 // the model.
			 a.Delete(10, 40);
			 erase(m, 9, 40);
		 }},
		{"all but one deleted",
		 [&erase](VArrayLong& a, Model& m) {
			 // The count passed runs past the end of the array; the model keeps only the first
			 // element, so the delete is expected to stop at the last element.
			 a.Delete(2, a.GetCount());
			 erase(m, 1, m.size() - 1);
		 }},
		{"all deleted",
		 [](VArrayLong& a, Model& m) {
			 a.Delete(1, a.GetCount());
			 m.clear();
		 }},
		{"inserted at the front",
		 [](VArrayLong& a, Model& m) {
			 // Five zero elements go in front and every old value moves up by five.
			 ASSERT_TRUE(a.Insert(1, 5));
			 m.insert(m.begin(), 5, 0);
		 }},
		{"storage set larger than the count",
		 [](VArrayLong& a, Model&) { ASSERT_TRUE(a.SetDataSize(a.GetDataSize() + 40)); }},
		{"storage set larger, then back to the count",
		 [](VArrayLong& a, Model&) {
			 const sLONG bytes = a.GetDataSize();
			 ASSERT_TRUE(a.SetDataSize(bytes + 4000));
			 ASSERT_TRUE(a.SetDataSize(bytes));
		 }},
		{"copied from a shorter array",
		 [](VArrayLong& a, Model& m) {
			 VArrayLong source;
			 for (sLONG v : {5, 6, 7})
				 source.AppendLong(v);
			 // Copy replaces the whole contents, so the longer destination ends with the source's
			 // three values only.
			 ASSERT_TRUE(a.Copy(source));
			 m = {5, 6, 7};
		 }},
		{"copied from an array whose storage is larger than its count",
		 [](VArrayLong& a, Model& m) {
			 VArrayLong source;
			 for (sLONG v : {5, 6, 7})
				 source.AppendLong(v);
			 // The source has 12 bytes of storage beyond its 3 elements; the copy must still carry
			 // only 3 elements.
			 ASSERT_TRUE(source.SetDataSize(source.GetDataSize() + 12));
			 ASSERT_TRUE(a.Copy(source));
			 m = {5, 6, 7};
		 }},
		{"sorted descending",
		 [](VArrayLong& a, Model& m) {
			 // A nonzero third argument sorts descending, matching std::greater on the model.
			 a.Sort(1, a.GetCount(), 1);
			 std::sort(m.begin(), m.end(), std::greater<>());
		 }},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fName);
		VArrayLong array;
		Model model;
		// Every case starts from the same 200 multiples of 3, all nonnegative, so the negative
		// appended values cannot be mistaken for them.
		for (sLONG i = 0; i < 200; ++i) {
			array.AppendLong(i * 3);
			model.push_back(i * 3);
		}
		c.fChange(array, model);
		// Each append of -1 to -300 must return the model's new size, which is its 1-based
		// position.
		for (sLONG i = 0; i < 300; ++i) {
			const sLONG value = -1 - i;
			model.push_back(value);
			ASSERT_EQ(array.AppendLong(value), static_cast<sLONG>(model.size()));
		}
		ASSERT_EQ(array.GetCount(), static_cast<sLONG>(model.size()));
		// Storage must equal the count's bytes exactly, whatever slack the change left.
		EXPECT_EQ(array.GetDataSize(), static_cast<sLONG>(model.size() * sizeof(sLONG)));
		// The storage is read as a contiguous run of sLONG and compared whole with the model.
		const sLONG* values = reinterpret_cast<const sLONG*>(array.LockAndGetData());
		EXPECT_EQ(Model(values, values + model.size()), model);
	}
}

TEST(TypedArray, FindFollowsTheMethodAndTheDirection)
{
	// fStart is the 1-based position where the search begins, fForward is 1 to search toward the
	// end and 0 toward the start, and fPosition is the expected 1-based hit or -1 for none.
	struct Case {
		sLONG fValue;
		sLONG fStart;
		uBYTE fForward;
		CompareMethod fMethod;
		sLONG fPosition;
	};
	// With {5, 7, 7, 9}: backward from 4 the first 7 met is at 3; forward the first value above 7
	// is 9 at 4; backward from 4 the first value below 7 is 5 at 1; starts 0 and 5 lie outside and
	// find nothing; the cast method 5 is expected to find nothing even where CM_EQUAL finds 2.
	const Case cases[] = {
		{7, 1, 1, CM_EQUAL, 2},			   {7, 4, 0, CM_EQUAL, 3},			{7, 1, 1, CM_GREATER, 4},
		{7, 5, 1, CM_EQUAL, -1},		   {7, 0, 1, CM_EQUAL, -1},			{7, 1, 1, CM_GREATER_OR_EQUAL, 2},
		{7, 4, 0, CM_SMALLER, 1},		   {7, 4, 0, CM_SMALLER_OR_EQUAL, 3}, {6, 1, 1, CM_EQUAL, -1},
		{9, 3, 0, CM_GREATER, -1},		   {7, 1, 1, CompareMethod(5), -1},
	};
	const std::vector<int> values = {5, 7, 7, 9};
	for (const Case& c : cases) {
		// The four inputs are printed as integers so a failure names its case.
		SCOPED_TRACE(::testing::PrintToString(std::vector<int>{c.fValue, c.fStart, c.fForward, c.fMethod}));
		EXPECT_EQ(Make<VArrayLong>(values).Find(c.fValue, c.fStart, c.fForward, c.fMethod), c.fPosition);
		// The other numeric kinds are searched with a VLong, so Find here takes a general value
		// and compares it across kinds.
		EXPECT_EQ(Make<VArrayByte>(values).Find(VLong(c.fValue), c.fStart, c.fForward, c.fMethod), c.fPosition);
		EXPECT_EQ(Make<VArrayWord>(values).Find(VLong(c.fValue), c.fStart, c.fForward, c.fMethod), c.fPosition);
		EXPECT_EQ(Make<VArrayLong8>(values).Find(VLong(c.fValue), c.fStart, c.fForward, c.fMethod), c.fPosition);
		EXPECT_EQ(Make<VArrayReal>(values).Find(VLong(c.fValue), c.fStart, c.fForward, c.fMethod), c.fPosition);
		VArrayDuration durations;
		VArrayString strings;
		// Single digits as text sort the same way as the numbers, so the strings share the
		// expected positions.
		for (int v : values) {
			durations.AppendDuration(VDuration(v));
			strings.AppendString(VString(std::to_string(v).c_str()));
		}
		EXPECT_EQ(durations.Find(VDuration(c.fValue), c.fStart, c.fForward, c.fMethod), c.fPosition);
		EXPECT_EQ(strings.Find(VString(std::to_string(c.fValue).c_str()), c.fStart, c.fForward, c.fMethod),
				  c.fPosition);
	}
	// An empty array finds nothing.
	EXPECT_EQ(VArrayLong().Find(7, 1, 1, CM_EQUAL), -1);
}

TEST(TypedArray, QuickFindHalvesASortedArray)
{
	// QuickFind halves the range, so the values must already be sorted ascending.
	const std::vector<int> values = {1, 3, 5};
	struct Case {
		int fValue;
		sLONG fPosition;
	};
	// 4 falls between 3 and 5, 0 below the first and 6 above the last; all three give -1.
	for (const Case& c : {Case{5, 3}, Case{1, 1}, Case{3, 2}, Case{4, -1}, Case{0, -1}, Case{6, -1}}) {
		SCOPED_TRACE(c.fValue);
		EXPECT_EQ(Make<VArrayByte>(values).QuickFind(static_cast<sBYTE>(c.fValue)), c.fPosition);
		EXPECT_EQ(Make<VArrayWord>(values).QuickFind(static_cast<sWORD>(c.fValue)), c.fPosition);
		EXPECT_EQ(Make<VArrayLong>(values).QuickFind(c.fValue), c.fPosition);
		EXPECT_EQ(Make<VArrayLong8>(values).QuickFind(c.fValue), c.fPosition);
		EXPECT_EQ(Make<VArrayReal>(values).QuickFind(c.fValue), c.fPosition);
		VArrayDuration durations;
		VArrayString strings;
		for (int v : values) {
			durations.AppendDuration(VDuration(v));
			strings.AppendString(VString(std::to_string(v).c_str()));
		}
		EXPECT_EQ(durations.QuickFind(VDuration(c.fValue)), c.fPosition);
		EXPECT_EQ(strings.QuickFind(VString(std::to_string(c.fValue).c_str())), c.fPosition);
	}
	// An empty array gives -1 without any halving step.
	EXPECT_EQ(VArrayLong().QuickFind(1), -1);
}

TEST(TypedArray, AbsentStringsComeFirstAndAreNeverRead)
{
	// Four elements are created and only 3 and 4 get text, so 1 and 2 stay absent.
	VArrayString strings(4);
	strings.FromString(VString("b"), 3);
	strings.FromString(VString("d"), 4);
	// Sorted ascending, absent first: halving steps over them.
	EXPECT_EQ(strings.QuickFind(VString("d")), 4);
	EXPECT_EQ(strings.QuickFind(VString("b")), 3);
	EXPECT_EQ(strings.QuickFind(VString("a")), -1);
	// An absent element compares smaller than any text, and so does a position beyond the count
	// (9).
	EXPECT_EQ(strings.CompareTo(VString("a"), false, 1), CR_SMALLER);
	EXPECT_EQ(strings.CompareTo(VString("a"), false, 3), CR_BIGGER);
	EXPECT_EQ(strings.CompareTo(VString("a"), false, 9), CR_SMALLER);
	// Even at least the empty text, the first match is position 3: absent elements never match.
	EXPECT_EQ(strings.Find(VString(""), 1, 1, CM_GREATER_OR_EQUAL), 3);
	VString text("stale");
	// Reading an absent element empties the output instead of leaving the old text in it.
	strings.GetString(text, 1);
	EXPECT_TRUE(text.IsEmpty());
	text = "stale";
	// Position 0 is outside the array; the output is emptied there too.
	strings.GetValue(text, 0);
	EXPECT_TRUE(text.IsEmpty());
	// The first setter makes element 1 present; the second overwrites its text.
	strings.FromString(VString("c"), 1);
	strings.FromString(VString("a"), 1); // into the element made above
	strings.GetString(text, 1);
	EXPECT_EQ(to_string(text), "a");
}

TEST(TypedArray, StringsCompareThroughTheCollator)
{
	VArrayString strings;
	for (const char* text : {"b", "A", "\xC3\xA9", "a", "e"})
		strings.AppendString(VString(text));
	// Third argument 0 sorts ascending.
	strings.Sort(1, 5, 0);
	std::vector<std::string> sorted;
	for (sLONG i = 1; i <= 5; ++i) {
		VString text;
		strings.GetString(text, i);
		sorted.push_back(to_string(text));
	}
	// For the same letter the lower case comes first, and é sorts after e.
	EXPECT_EQ(sorted, (std::vector<std::string>{"a", "A", "b", "e", "\xC3\xA9"}));
	// Without diacritics é equals e.
	EXPECT_EQ(strings.CompareTo(VString("e"), false, 5), CR_EQUAL);
	// The boolean argument turns diacritics on; then é at position 5 is greater than e.
	EXPECT_EQ(strings.CompareTo(VString("e"), true, 5), CR_BIGGER);
	// Find's equality ignores case here: E matches the e at position 4.
	EXPECT_EQ(strings.Find(VString("E"), 1, 1, CM_EQUAL), 4);
}

// A string array sorts by its collator's sort keys, in the very order of
// the interface sort: texts that collate equal but differ unit for unit (é
// composed and decomposed, full-width letters, case in a primary sort),
// empty texts against texts the collator ignores, absent elements, scripts
// beyond Latin; both ways, over the whole array and over a part.
TEST(TypedArray, StringsSortInTheOrderOfTheInterfaceSort)
{
	// 16 distinct texts chosen so the collator's order differs from a plain unit-by-unit order.
	const VString texts[] = {
		VString("\xC3\xA9"), VString("e\xCC\x81"), VString("b"), VString("B"), VString("a"), VString("e"),
		VString(""), VString("\x01"), VString("\xEF\xBC\xA1"), VString("A"), VString("ab"), VString("a-b"),
		VString("\xE6\x97\xA5\xE6\x9C\xAC"), VString("\xD0\x96"), VString("\xF0\x9F\x98\x80"), VString("a b")};
	const unsigned kinds = static_cast<unsigned>(std::size(texts));
	// A fixed seed repeats the same 3000 picks on every run, so a failure can be replayed.
	std::mt19937 random(3);
	const sLONG n = 3000;
	VArrayString source(n);
	for (sLONG i = 1; i <= n; ++i) {
		// Two of the kinds + 2 outcomes leave the element absent, about one element in nine.
		const unsigned pick = random() % (kinds + 2);
		if (pick < kinds) // otherwise absent
			source.FromString(texts[pick], i);
	}
	// Collects each element's UTF-16 units, so the comparison tells apart texts the collator holds
	// equal, such as é composed and decomposed; absent elements read as empty.
	auto units = [](const VArrayString& inArray) {
		std::vector<std::u16string> result;
		for (sLONG i = 1; i <= inArray.GetCount(); ++i) {
			VString text;
			inArray.GetString(text, i);
			result.emplace_back(text.GetCPointer(), static_cast<size_t>(text.GetLength()));
		}
		return result;
	};
	struct Case {
		sLONG fFrom;
		sLONG fTo;
	};
	// The whole array, an inner part, and a short part near the start.
	for (const Case range : {Case{1, n}, Case{17, n - 40}, Case{5, 80}}) {
		for (uBYTE descending : {0, 1}) {
			SCOPED_TRACE(std::to_string(range.fFrom) + ".." + std::to_string(range.fTo) +
						 (descending != 0 ? " descending" : ""));
			// Each sort works on its own copy of the same source.
			VArrayString ours(source);
			ours.Sort(range.fFrom, range.fTo, descending);
			VArrayString reference(source);
			// The list of sortables ends with a null pointer; one direction byte is given per
			// criterion.
			ISortable* sortables[] = {&reference, nullptr};
			// MultiCriteriaQSort takes zero-based bounds, hence the - 1 on both ends.
			ISortable::MultiCriteriaQSort(sortables, &descending, 1, range.fFrom - 1, range.fTo - 1);
			EXPECT_EQ(units(ours), units(reference));
		}
	}
}

// An empty array answers the kind's extreme values: the lowest for the maximum and the highest for
// the minimum, so any first element replaces them.
TEST(TypedArray, MinAndMaxOfAnEmptyArrayAreTheLimitsEveryElementReplaces)
{
	EXPECT_EQ(VArrayByte().GetMax(), -128);
	EXPECT_EQ(VArrayByte().GetMin(), 127);
	EXPECT_EQ(VArrayWord().GetMax(), -32768);
	EXPECT_EQ(VArrayWord().GetMin(), 32767);
	EXPECT_EQ(VArrayLong().GetMax(), -2147483647 - 1);
	EXPECT_EQ(VArrayLong().GetMin(), 2147483647);
	const std::vector<int> values = {4, -3, 9, 0};
	// Over {4, -3, 9, 0} the minimum is -3 and the maximum 9.
	EXPECT_EQ(Make<VArrayByte>(values).GetMin(), -3);
	EXPECT_EQ(Make<VArrayWord>(values).GetMax(), 9);
	EXPECT_EQ(Make<VArrayLong>(values).GetMin(), -3);
}

TEST(TypedArray, RealStatisticsKeepTheVarianceAsStdDev)
{
	// For {1, 3}: the sum is 4 and the average 2.
	VArrayReal reals = Make<VArrayReal>(std::vector<double>{1.0, 3.0});
	EXPECT_EQ(reals.GetSum(), 4.0);
	EXPECT_EQ(reals.GetAverage(), 2.0);
	// GetSquareSum is the sum of squared deviations from the average, (1 - 2)^2 + (3 - 2)^2 = 2,
	// not 1 + 9.
	EXPECT_EQ(reals.GetSquareSum(), 2.0);
	// 2 divided by the count 2 gives 1, whose square root is also 1.
	EXPECT_EQ(reals.GetStdDev(), 1.0);
	VArrayReal empty;
	// An empty array answers 0 for every statistic rather than dividing by a zero count.
	EXPECT_EQ(empty.GetSum(), 0.0);
	EXPECT_EQ(empty.GetAverage(), 0.0);
	EXPECT_EQ(empty.GetSquareSum(), 0.0);
	EXPECT_EQ(empty.GetStdDev(), 0.0);
}

// Through the base class, every number setter and append stores the number
// as a single value of the element kind would take it: narrowed, cut toward
// zero or saturated, never lost.
TEST(TypedArray, NumbersOfAnyWidthConvertAsAValueOfTheKind)
{
	// fSet writes at a position, fAppend returns the new count, fGive hands the same number to a
	// single value, whose result is the expected one.
	struct Setter {
		const char* fName;
		std::function<void(VArrayValue&, sLONG)> fSet;
		std::function<sLONG(VArrayValue&)> fAppend;
		std::function<void(VValueSingle&)> fGive;
	};
	const Setter setters[] = {
		{"byte -7", [](VArrayValue& a, sLONG p) { a.FromByte(-7, p); },
		 [](VArrayValue& a) { return a.AppendByte(-7); }, [](VValueSingle& v) { v.FromByte(-7); }},
		{"word -300", [](VArrayValue& a, sLONG p) { a.FromWord(-300, p); },
		 [](VArrayValue& a) { return a.AppendWord(-300); }, [](VValueSingle& v) { v.FromWord(-300); }},
		{"long 300", [](VArrayValue& a, sLONG p) { a.FromLong(300, p); },
		 [](VArrayValue& a) { return a.AppendLong(300); }, [](VValueSingle& v) { v.FromLong(300); }},
		{"long -70000", [](VArrayValue& a, sLONG p) { a.FromLong(-70000, p); },
		 [](VArrayValue& a) { return a.AppendLong(-70000); }, [](VValueSingle& v) { v.FromLong(-70000); }},
		{"long8 5e9", [](VArrayValue& a, sLONG p) { a.FromLong8(5'000'000'003LL, p); },
		 [](VArrayValue& a) { return a.AppendLong8(5'000'000'003LL); },
		 [](VValueSingle& v) { v.FromLong8(5'000'000'003LL); }},
		{"real 2.75", [](VArrayValue& a, sLONG p) { a.FromReal(2.75, p); },
		 [](VArrayValue& a) { return a.AppendReal(2.75); }, [](VValueSingle& v) { v.FromReal(2.75); }},
		{"real -1e12", [](VArrayValue& a, sLONG p) { a.FromReal(-1e12, p); },
		 [](VArrayValue& a) { return a.AppendReal(-1e12); }, [](VValueSingle& v) { v.FromReal(-1e12); }},
	};
	// Seven kinds that take numbers; times and strings are not among them.
	std::vector<std::unique_ptr<VArrayValue>> arrays;
	arrays.push_back(std::make_unique<VArrayBoolean>());
	arrays.push_back(std::make_unique<VArrayByte>());
	arrays.push_back(std::make_unique<VArrayWord>());
	arrays.push_back(std::make_unique<VArrayLong>());
	arrays.push_back(std::make_unique<VArrayLong8>());
	arrays.push_back(std::make_unique<VArrayReal>());
	arrays.push_back(std::make_unique<VArrayDuration>());
	for (std::unique_ptr<VArrayValue>& array : arrays) {
		for (const Setter& setter : setters) {
			SCOPED_TRACE(std::string(typeid(*array).name()) + ", " + setter.fName);
			// Every round starts again from one element, shrinking away the previous round's
			// append.
			ASSERT_TRUE(array->SetCount(1));
			// A single value of the element kind, which the setter's number then converts into.
			std::unique_ptr<VValueSingle> expected(array->CloneValue(1));
			setter.fGive(*expected);
			setter.fSet(*array, 1);
			// The array's stored element must compare equal to what the single value made of the
			// same number.
			EXPECT_EQ(array->CompareTo(*expected, false, 1), CR_EQUAL) << "set";
			EXPECT_EQ(setter.fAppend(*array), 2);
			EXPECT_EQ(array->CompareTo(*expected, false, 2), CR_EQUAL) << "appended";
			// A Boolean value keeps a byte as it is, where the array keeps a bit.
			if (array->GetElemValueKind() != 1) {
				// The clone reads the stored element back, so the stored value itself is checked
				// and not only the array's comparison.
				std::unique_ptr<VValueSingle> stored(array->CloneValue(2));
				EXPECT_EQ(stored->CompareTo(*expected), CR_EQUAL) << "appended";
			}
		}
	}

	// What those rules give, in figures.
	VArrayByte bytes;
	// 300 narrowed to a byte wraps to 300 - 256 = 44; -2.75 is cut toward zero to -2.
	bytes.VArrayValue::AppendLong(300);
	bytes.VArrayValue::AppendReal(-2.75);
	EXPECT_EQ(bytes.GetByte(1), 44);
	EXPECT_EQ(bytes.GetByte(2), -2);
	VArrayWord words;
	// -70000 + 2 * 65536 = 61072, which as a signed 16-bit number is 61072 - 65536 = -4464.
	words.VArrayValue::AppendLong(-70000);
	EXPECT_EQ(words.GetWord(1), -4464);
	VArrayLong longs;
	// 1e12 does not fit 32 bits, so it saturates at 2147483647.
	longs.VArrayValue::AppendReal(1e12);
	longs.VArrayValue::AppendLong8(-5);
	EXPECT_EQ(longs.GetLong(1), 2147483647);
	EXPECT_EQ(longs.GetLong(2), -5);
	VArrayLong8 long8s;
	long8s.VArrayValue::AppendLong(-5);
	EXPECT_EQ(long8s.GetLong8(1), -5);
	VArrayDuration durations;
	// A duration takes numbers as seconds: 3 becomes 3000 milliseconds.
	durations.VArrayValue::AppendLong(3);
	VDuration duration;
	durations.GetDuration(duration, 1);
	EXPECT_EQ(duration.ConvertToMilliseconds(), 3000);
	VArrayBoolean booleans;
	// 256 would narrow to a byte of 0, yet the Boolean array stores it as true.
	booleans.VArrayValue::AppendLong(256);
	EXPECT_EQ(booleans.GetBoolean(1), 1);
}

TEST(TypedArray, OutsideTheArrayGettersAnswerZeroAndSettersDoNothing)
{
	VArrayLong longs(1);
	// Positions 0 and 2 lie outside the single element, which stays 0.
	longs.FromLong(5, 0);
	longs.FromLong(5, 2);
	EXPECT_EQ(longs.GetLong(1), 0);
	EXPECT_EQ(longs.GetLong(0), 0);
	EXPECT_EQ(longs.GetLong(2), 0);
	VArrayBoolean booleans(1);
	// The setter beyond the end neither writes nor grows the array.
	booleans.FromBoolean(1, 2);
	EXPECT_EQ(booleans.GetBoolean(1), 0);
	EXPECT_EQ(booleans.GetBoolean(2), 0);
	VArrayReal reals(1);
	EXPECT_EQ(reals.GetReal(-1), 0.0);
	VArrayTime times(1);
	VTime time;
	time.FromStamp(12345);
	// Reading outside the array resets the given time to stamp 0 instead of leaving 12345.
	times.GetTime(time, 2);
	EXPECT_EQ(time.GetStamp(), 0u);
}

TEST(TypedArray, ElementsConvertThroughValuesOfTheirKind)
{
	struct Case {
		std::unique_ptr<VArrayValue> fArray;
		// The class the array's CloneValue is expected to create.
		const std::type_info& fValueClass;
	};
	Case cases[] = {
		{std::make_unique<VArrayBoolean>(1), typeid(VBoolean)},
		{std::make_unique<VArrayByte>(1), typeid(VByte)},
		{std::make_unique<VArrayWord>(1), typeid(VWord)},
		{std::make_unique<VArrayLong>(1), typeid(VLong)},
		{std::make_unique<VArrayLong8>(1), typeid(VLong8)},
		{std::make_unique<VArrayReal>(1), typeid(VReal)},
		{std::make_unique<VArrayTime>(1), typeid(VTime)},
		{std::make_unique<VArrayDuration>(1), typeid(VDuration)},
		{std::make_unique<VArrayString>(1), typeid(VString)},
	};
	for (Case& c : cases) {
		SCOPED_TRACE(c.fValueClass.name());
		std::unique_ptr<VValueSingle> value(c.fArray->CloneValue(1));
		ASSERT_NE(value, nullptr);
		// The clone's dynamic class, not only its static one, must be the kind's single value
		// class.
		EXPECT_EQ(typeid(*value), c.fValueClass);
		// A value of the kind goes in and comes back out equal.
		value->FromLong(1);
		c.fArray->FromValue(*value, 1);
		std::unique_ptr<VValueSingle> back(c.fArray->CloneValue(1));
		EXPECT_EQ(back->CompareTo(*value), CR_EQUAL);
		EXPECT_EQ(c.fArray->CompareTo(*value, false, 1), CR_EQUAL);
		std::unique_ptr<VValue> clone(c.fArray->Clone());
		ASSERT_NE(clone, nullptr);
		// Cloning the whole array keeps its concrete class.
		EXPECT_EQ(typeid(*clone), typeid(*c.fArray));
		EXPECT_TRUE(clone->CanBeEvaluated());
	}
}

TEST(TypedArray, TimesOrderAsUnsignedStamps)
{
	VArrayTime times;
	VTime early;
	// As signed numbers the late stamp would be negative and sort before the early one.
	early.FromStamp(0x0001000000000000ULL);
	VTime late;
	late.FromStamp(0xF000000000000000ULL); // negative as a signed number
	times.AppendTime(late);
	times.AppendTime(early);
	// Ascending sort on unsigned stamps puts the early time first.
	times.Sort(1, 2, 0);
	VTime first;
	times.GetTime(first, 1);
	EXPECT_EQ(first.GetStamp(), early.GetStamp());
	EXPECT_EQ(times.Find(late, 1, 1, CM_EQUAL), 2);
	// The first element greater than early is the late one at position 2.
	EXPECT_EQ(times.Find(early, 1, 1, CM_GREATER), 2);
}

TEST(TypedArray, SplittingAStringFillsAStringArray)
{
	VArrayString parts;
	// The old element is replaced, not kept: the split below gives 3 parts, not 4.
	parts.AppendString(VString("old"));
	// With the third argument true the empty part between the two commas is kept.
	EXPECT_TRUE(VString("a,,b").GetSubStrings(u',', parts, true, false));
	ASSERT_EQ(parts.GetCount(), 3);
	VString text;
	parts.GetString(text, 2);
	EXPECT_TRUE(text.IsEmpty());
	parts.GetString(text, 3);
	EXPECT_EQ(to_string(text), "b");
	// With the fourth argument true the spaces around each part are trimmed.
	EXPECT_TRUE(VString(" a , b ").GetSubStrings(u',', parts, false, true));
	ASSERT_EQ(parts.GetCount(), 2);
	parts.GetString(text, 1);
	EXPECT_EQ(to_string(text), "a");
	// An empty source returns false yet still leaves one empty part when empty parts are kept.
	EXPECT_FALSE(VString().GetSubStrings(u',', parts, true, false));
	EXPECT_EQ(parts.GetCount(), 1);
	// Without keeping empty parts, the empty source leaves the array empty.
	EXPECT_FALSE(VString().GetSubStrings(u',', parts, false, false));
	EXPECT_EQ(parts.GetCount(), 0);
}

} // namespace
} // namespace qirn
