/*
 * Checks the value-kind registry and the behaviour single values inherit: creating values from a
 * kind number, the base descriptor under kind 65535 that is registered on first request, null and
 * dirty notifications, the answers of a kind that overrides nothing, debug dumps, conversion to
 * another kind, and descriptors that are registered while they exist. VBareCountingChanges is the
 * minimal subclass the tests share, and it counts the notifications the base class sends. The race
 * on the base descriptor is checked in a separate probe process whose output is read through a
 * pipe.
 */
#include "core/VBoolean.h"
#include "core/VByte.h"
#include "core/VEmpty.h"
#include "core/VLong.h"
#include "core/VLong8.h"
#include "core/VReal.h"
#include "core/VString.h"
#include "core/VUUID.h"
#include "core/VValueInfo.h"
#include "core/VWord.h"
#include "process/VProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace qirn {
namespace {

TEST(ValueKinds, RegistryCreatesByKind)
{
	struct Case {
		uint16 fKind;
		bool fExists;
	};
	// Each kind marked true must give a value whose descriptor reports that same kind; kinds 7,
	// 106 and 12345 must give null.
	const Case cases[] = {{0, true}, {1, true}, {2, true}, {3, true}, {4, true}, {5, true},
						  {6, true}, {8, true}, {9, true}, {13, true}, {7, false}, {106, false}, {12345, false}};
	for (const Case& c : cases) {
		std::unique_ptr<VValue> value(VValue::NewValueFromValueKind(c.fKind));
		EXPECT_EQ(value != nullptr, c.fExists) << c.fKind;
		if (value != nullptr) {
			EXPECT_EQ(value->GetValueInfo()->GetKind(), c.fKind);
		}
	}
	// Kind 0 comes back null. Kind 4 comes back not null and holding 0; the cast relies on kind 4
	// being the kind VLong registers, which the last test confirms.
	std::unique_ptr<VValue> empty(VValue::NewValueFromValueKind(0));
	EXPECT_TRUE(empty->IsNull());
	std::unique_ptr<VValue> zero(VValue::NewValueFromValueKind(4));
	EXPECT_FALSE(zero->IsNull());
	EXPECT_EQ(static_cast<VLong*>(zero.get())->Get(), 0);
}

// A kind that overrides nothing.
class VBareCountingChanges : public VValueSingle {
public:
	// Copies the counters too, through the implicit copy constructor.
	VBareCountingChanges* Clone() const override { return new VBareCountingChanges(*this); }
	int fNullChanges = 0;
	int fDirtyChanges = 0;

protected:
	// Counts each notification the base class sends about the null flag.
	void DoNullChanged() override { ++fNullChanges; }
	void DoDirtyChanged() override { ++fDirtyChanges; }
};

TEST(ValueKinds, DefaultDescriptorIsRegisteredOnFirstUse)
{
	// Whether another test asked for it first or not, a value that asks for
	// the base descriptor finds it registered afterwards. That it is absent
	// before is seen by the probe below, in a process of its own.
	VBareCountingChanges bare;
	// Asking for the descriptor is what registers kind 65535, so the lookup below must come after
	// it.
	const VValueInfo* info = bare.GetValueInfo();
	EXPECT_EQ(info->GetKind(), 65535);
	EXPECT_EQ(VValue::ValueInfoFromValueKind(65535), info);
}

// The probe looks kind 65535 up from several threads while its main thread
// registers it by asking for it; the thread sanitizer build watches the race.
TEST(ValueKinds, DefaultDescriptorIsAbsentUntilFirstUseAndLookupsMayRaceIt)
{
	// A separate process starts with a registry nobody has asked for kind 65535 yet, which this
	// process cannot promise once other tests have run. The single quotes keep the probe path as
	// one shell word.
	FILE* pipe = ::popen("'" QIRN_PROBE_DIR "/qirn_probe_valuekinds'", "r");
	ASSERT_NE(pipe, nullptr);
	std::string output;
	char line[256];
	while (std::fgets(line, sizeof(line), pipe) != nullptr)
		output += line;
	// pclose gives the probe's wait status, and 0 means it exited normally with status 0.
	EXPECT_EQ(::pclose(pipe), 0);
	EXPECT_EQ(output, "before=absent after=registered seen=registered\n");
}

TEST(ValueKinds, NullAndDirtyFlags)
{
	VBareCountingChanges value;
	// Dirty is cleared and its counter reset, so the single dirty change counted below can only
	// come from SetNull.
	value.SetDirty(false);
	value.fDirtyChanges = 0;
	// Null goes from false to true and the value becomes dirty, which is one notification each.
	// The second SetNull(true) changes neither flag, so both counts stay at 1.
	value.SetNull(true);
	EXPECT_EQ(value.fNullChanges, 1);
	EXPECT_EQ(value.fDirtyChanges, 1);
	EXPECT_TRUE(value.IsNull());
	EXPECT_TRUE(value.IsDirty());
	value.SetNull(true);
	EXPECT_EQ(value.fNullChanges, 1);
	EXPECT_EQ(value.fDirtyChanges, 1);

	// Inverting swaps smaller and bigger and leaves equal and unrelevant as they are.
	EXPECT_EQ(VValue::InvertCompResult(CR_EQUAL), CR_EQUAL);
	EXPECT_EQ(VValue::InvertCompResult(CR_SMALLER), CR_BIGGER);
	EXPECT_EQ(VValue::InvertCompResult(CR_UNRELEVANT), CR_UNRELEVANT);
}

TEST(ValueKinds, DefaultsOfASingleValue)
{
	VBareCountingChanges bare;
	EXPECT_EQ(bare.GetLong(), 0);
	EXPECT_EQ(bare.GetReal(), 0.0);
	// The text starts non-empty, so the check proves that GetString clears it.
	VString text("something");
	bare.GetString(text);
	EXPECT_TRUE(text.IsEmpty());
	VUUID id(true);
	bare.GetVUUID(id);
	EXPECT_TRUE(id.IsNull());
	EXPECT_EQ(bare.CompareTo(VLong(1)), CR_UNRELEVANT);

	// VEmpty is unrelated even to itself, is not equal to itself and cannot be evaluated, and its
	// clone is null.
	VEmpty empty;
	EXPECT_EQ(empty.CompareTo(empty), CR_UNRELEVANT);
	EXPECT_FALSE(empty.EqualTo(empty));
	EXPECT_FALSE(empty.CanBeEvaluated());
	std::unique_ptr<VValueSingle> clone(empty.Clone());
	EXPECT_TRUE(clone->IsNull());
}

// A value's dump is its text, cut to the room, in UTF-16; nothing is written
// while there is no process object.
TEST(ValueKinds, DebugDumpWritesTheValuesText)
{
	VLong number(-42);
	VString text("hello");
	VUUID id{VString("0123456789ABCDEF0123456789ABCDEF")};
	// A kind whose text is longer than the 1,024 bytes a dump is offered.
	class VWordy : public VBareCountingChanges {
	public:
		void GetString(VString& outValue) const override
		{
			outValue.Clear();
			// 700 units take 1,400 bytes in UTF-16. The 1,024 bytes offered hold 512 units, which
			// is the expected dump.
			for (int i = 0; i < 700; ++i)
				outValue.AppendUniChar(static_cast<UniChar>('a' + i % 26));
		}
	} wordy;
	VString wordyText;
	wordy.GetString(wordyText);
	struct Case {
		const char* fName;
		const VValueSingle& fValue;
		std::string fDump;
	};
	const Case cases[] = {
		{"long", number, "-42"},
		{"string", text, "hello"},
		{"UUID", id, "0123456789ABCDEF0123456789ABCDEF"},
		{"text longer than the room", wordy, to_string(wordyText).substr(0, 512)},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fName);
		// The dump starts as "old", so the check proves DebugDump replaces the text rather than
		// appending to it.
		VString dump("old");
		c.fValue.DebugDump(dump);
		EXPECT_EQ(to_string(dump), c.fDump);
		// %V takes a pointer to a value and prints the same dump.
		EXPECT_EQ(to_string(Printf("[%V]", &c.fValue)), "[" + c.fDump + "]");
	}

	// The buffer is aligned so it can be read back as char16_t. Of the 7 bytes offered, three
	// whole UTF-16 units fit in 6 bytes and the odd byte stays unused; size comes back as the
	// number of bytes written.
	alignas(2) char units[8];
	int32 size = 7;
	EXPECT_EQ(number.DebugDump(units, size), VTC_UTF_16);
	EXPECT_EQ(size, 6) << "three whole units fit in seven bytes";
	EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(units), 3), u"-42");

	// With no process object the dump writes nothing and reports size 0. The instance is put back
	// right after the call so that later tests see it.
	VProcess* process = VProcess::sInstance.exchange(nullptr);
	size = sizeof(units);
	EXPECT_EQ(number.DebugDump(units, size), VTC_UTF_16);
	VProcess::sInstance = process;
	EXPECT_EQ(size, 0);
}

TEST(ValueKinds, ConvertTo)
{
	VLong source(42);
	// A VLong holding 42 converted to kind 6 reads back 42.0. From a null source, kind 3 comes
	// back null. Kinds 106 and 7 give no value at all.
	std::unique_ptr<VValueSingle> real(source.ConvertTo(6));
	ASSERT_NE(real, nullptr);
	EXPECT_EQ(real->GetReal(), 42.0);
	EXPECT_FALSE(real->IsNull());

	source.SetNull(true);
	std::unique_ptr<VValueSingle> nullWord(source.ConvertTo(3));
	ASSERT_NE(nullWord, nullptr);
	EXPECT_TRUE(nullWord->IsNull());

	EXPECT_EQ(source.ConvertTo(106), nullptr);
	EXPECT_EQ(source.ConvertTo(7), nullptr);
}

TEST(ValueKinds, ReplacingAndRemovingADescriptor)
{
	{
		// Constructing the descriptor registers it under 4000, and leaving the block unregisters
		// it. Kind 4 still maps to VLong::sInfo afterwards.
		VValueInfo_default<VLong, 4> replacement(4, 4000);
		EXPECT_EQ(VValue::ValueInfoFromValueKind(4000), &replacement);
	}
	EXPECT_EQ(VValue::ValueInfoFromValueKind(4000), nullptr);
	EXPECT_EQ(VValue::ValueInfoFromValueKind(4), &VLong::sInfo);
}

} // namespace
} // namespace qirn
