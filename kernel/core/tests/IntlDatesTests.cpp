/*
 * Checks VIntlMgr's date, time and duration formatting for US English against text built directly
 * with ICU, so the expectations follow ICU's data rather than fixed strings. The fixture holds one
 * manager and one instant, 2021-03-04 13:05:07.008 UTC. Its base fixture's local zone is an hour
 * ahead of UTC in March. A UTC flag on each call chooses between GMT and the local zone. Custom
 * patterns are checked field by field, including fields that write nothing.
 */
#include "core/VDuration.h"
#include "core/VIntlMgr.h"
#include "core/VRefPtr.h"
#include "core/VTime.h"

#include "TimeTestSupport.h"
#include "testing/TestDialect.h"
#include "testing/TestTimeZone.h"

#include <gtest/gtest.h>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace qirn {
namespace {

using testing::MakeUTC;

// The platform's own text for an instant (milliseconds since 1970 UTC), in
// US English, in GMT or in the process's zone.
VString ICUText(double inInstant, icu::DateFormat::EStyle inDate, icu::DateFormat::EStyle inTime, bool inGMT)
{
	// A kNone style leaves that half out, so one helper gives date-only, time-only or combined
	// text.
	std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(inDate, inTime, "en_US"));
	// getGMT returns a shared zone, so it is cloned to be owned like the detected host zone.
	std::unique_ptr<icu::TimeZone> zone(inGMT ? icu::TimeZone::getGMT()->clone() : icu::TimeZone::detectHostTimeZone());
	format->setTimeZone(*zone);
	icu::UnicodeString text;
	format->format(inInstant, text);
	return VString(text.getBuffer(), text.length());
}

// 2021-03-04 13:05:07.008 UTC.
constexpr double kInstant = 1614863107008.0;

class IntlDates : public testing::InParis {
protected:
	// Adopt takes over the reference that Create returns.
	IntlDates() : fManager(VRefPtr<VIntlMgr>::Adopt(VIntlMgr::Create(DC_ENGLISH_US, DC_ENGLISH_US, 0))) {}

	VRefPtr<VIntlMgr> fManager;
	const VTime fTime = MakeUTC(2021, 3, 4, 13, 5, 7, 8);
};

TEST_F(IntlDates, DatesAndTimesTakeThePlatformsStyles)
{
	struct Case {
		EOSFormats fFormat;
		icu::DateFormat::EStyle fDateStyle;
		icu::DateFormat::EStyle fTimeStyle;
	};
	const Case cases[] = {
		{eOS_SHORT_FORMAT, icu::DateFormat::kShort, icu::DateFormat::kShort},
		{eOS_MEDIUM_FORMAT, icu::DateFormat::kMedium, icu::DateFormat::kMedium},
		{eOS_LONG_FORMAT, icu::DateFormat::kFull, icu::DateFormat::kLong}, // a long date is the full style
	};
	for (const Case& c : cases) {
		for (bool utc : {true, false}) {
			SCOPED_TRACE(::testing::Message() << c.fFormat << (utc ? " UTC" : " local"));
			VString text;
			fManager->FormatDate(fTime, text, c.fFormat, utc);
			// Only the date half is compared, with the same choice of zone.
			EXPECT_TRUE(text.EqualToStringRaw(ICUText(kInstant, c.fDateStyle, icu::DateFormat::kNone, utc)));
			fManager->FormatTime(fTime, text, c.fFormat, utc);
			EXPECT_TRUE(text.EqualToStringRaw(ICUText(kInstant, icu::DateFormat::kNone, c.fTimeStyle, utc)));
		}
	}
	// 13:05 UTC is 14:05 in Paris in March.
	VString utc;
	VString local;
	fManager->FormatTime(fTime, utc, eOS_SHORT_FORMAT, true);
	fManager->FormatTime(fTime, local, eOS_SHORT_FORMAT, false);
	// Find is 1-based and returns 0 when absent, so 1 means the short time starts with the hour:
	// 1:05 in UTC and 2:05 locally.
	EXPECT_EQ(utc.Find(VString("1:05")), 1);
	EXPECT_EQ(local.Find(VString("2:05")), 1);

	VString text("stale");
	// An unknown format leaves the text untouched, and a null time empties it.
	fManager->FormatDate(fTime, text, static_cast<EOSFormats>(7), true);
	EXPECT_TRUE(text.EqualToStringRaw(VString("stale")));
	VTime null;
	null.SetNull(true);
	fManager->FormatDate(null, text, eOS_SHORT_FORMAT, true);
	EXPECT_TRUE(text.IsEmpty());
}

// Times are proleptic Gregorian: a date before 1582 is written with the day
// it has here, not the Julian one.
TEST_F(IntlDates, DatesBefore1582AreGregorian)
{
	VString text;
	// The short style writes two-digit years, so the year 1000 shows as 00.
	fManager->FormatDate(MakeUTC(1000, 3, 1, 12), text, eOS_SHORT_FORMAT, true);
	EXPECT_TRUE(text.EqualToStringRaw(VString("3/1/00"))) << to_string(text);
	fManager->FormatDate(MakeUTC(1500, 7, 14, 12), text, eOS_LONG_FORMAT, true);
	EXPECT_NE(text.Find(VString("July 14, 1500")), 0) << to_string(text);
}

TEST_F(IntlDates, ADurationIsNeverShiftedByTheZone)
{
	const VDuration duration(3723000); // 1:02:03
	VString text;
	fManager->FormatDuration(duration, text, eOS_MEDIUM_FORMAT);
	// The duration is written as a GMT time 3,723,000 ms past the epoch, so no zone offset moves
	// it.
	EXPECT_TRUE(text.EqualToStringRaw(ICUText(3723000.0, icu::DateFormat::kNone, icu::DateFormat::kMedium, true)));
	EXPECT_EQ(text.Find(VString("1:02:03")), 1);
}

TEST_F(IntlDates, MonthAndWeekdayNames)
{
	struct Case {
		bool fMonth;
		sLONG fIndex;
		bool fAbbreviated;
		const char* fExpected;
	};
	// Weekdays count 0 to 6 from Sunday and months 1 to 12; any other index gives an empty name.
	const Case cases[] = {
		{false, 0, false, "Sunday"}, {false, 6, true, "Sat"}, {true, 1, false, "January"}, {true, 12, true, "Dec"},
		{true, 0, false, ""},		 {true, 13, false, ""},	  {false, 7, false, ""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fExpected);
		VString name;
		if (c.fMonth)
			fManager->GetMonthName(c.fIndex, c.fAbbreviated, name);
		else
			fManager->GetWeekDayName(c.fIndex, c.fAbbreviated, name);
		EXPECT_TRUE(name.EqualToStringRaw(VString(c.fExpected)));
	}
}

TEST_F(IntlDates, PatternsWriteTheFieldsOfTheirRuns)
{
	struct Case {
		const char* fPattern;
		bool fUTC;
		const char* fExpected;
	};
	// Year runs shorter than 3 give the full year, and longer runs zero-pad it. D is the day of
	// the year (31 + 28 + 4 = 63). Five letters give the narrow form. h and K show 13:00 as 1,
	// while k gives 13. The zone and fraction fields write nothing and leave only their spaces.
	const Case cases[] = {
		{"yyyy-MM-dd HH:mm:ss", true, "2021-03-04 13:05:07"},
		{"yyyy-MM-dd HH:mm:ss", false, "2021-03-04 14:05:07"},
		{"y yy yyyyyyyyyy", true, "2021 2021 0000002021"},
		{"M/d D", true, "3/4 63"},
		{"EEE EEEE EEEEE, MMM MMMM MMMMM", true, "Thu Thursday T, Mar March M"},
		{"h:mm a, K k", true, "1:05 PM, 1 13"},
		{"G GGGG GGGGG", true, "AD Anno Domini A"},
		{"HH:mm zzzz Z SSS", true, "13:05   "},
		{"'#' !", true, "'#' !"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fPattern);
		VString text("stale");
		fManager->FormatDateTimeWithPattern(fTime, VString(c.fPattern), c.fUTC, nullptr, text);
		EXPECT_TRUE(text.EqualToStringRaw(VString(c.fExpected))) << text.GetLength();
	}
	VString julian;
	fManager->FormatDateTimeWithPattern(fTime, VString("g"), true, nullptr, julian);
	// g writes the Julian day number.
	EXPECT_EQ(julian.GetLong8(), VTime::ComputeJulianDay(2021, 3, 4));
	VString midnight;
	// At midnight, hh gives 12 and k gives 24.
	fManager->CustomFormatTime(MakeUTC(2021, 3, 4, 0, 0, 0, 0), true, VString("hh k a"), midnight);
	EXPECT_TRUE(midnight.EqualToStringRaw(VString("12 24 AM")));
	// A run of any length is written whole.
	VString longRun(u'y');
	for (int i = 0; i < 998; ++i)
		longRun.AppendUniChar(u'y');
	VString text;
	// A 999-letter year run comes back as 999 characters, with the year padded by zeros.
	fManager->FormatDateTimeWithPattern(fTime, longRun, true, nullptr, text);
	EXPECT_EQ(text.GetLength(), 999);
}

TEST_F(IntlDates, ATimeFormattedForAPersonIsTheShortDateAndTime)
{
	testing::StCurrentDialect english(DC_ENGLISH_US);
	VString text;
	// The one-string form joins the short date and the short time with a space. The two-string
	// form below splits them, here in the local zone.
	fTime.FormatByOS(text, true);
	VString expected = ICUText(kInstant, icu::DateFormat::kShort, icu::DateFormat::kNone, true);
	expected.AppendUniChar(u' ');
	expected.AppendString(ICUText(kInstant, icu::DateFormat::kNone, icu::DateFormat::kShort, true));
	EXPECT_TRUE(text.EqualToStringRaw(expected));
	VString date;
	VString time;
	fTime.FormatByOS(date, time, false);
	EXPECT_TRUE(time.EqualToStringRaw(ICUText(kInstant, icu::DateFormat::kNone, icu::DateFormat::kShort, false)));
	VTime null;
	null.SetNull(true);
	null.FormatByOS(text, true);
	EXPECT_TRUE(text.IsEmpty());
}

TEST_F(IntlDates, ATemplateGetsTheLocalesBestPattern)
{
	UErrorCode status = U_ZERO_ERROR;
	std::unique_ptr<icu::DateTimePatternGenerator> generator(
		icu::DateTimePatternGenerator::createInstance(icu::Locale("en_US"), status));
	// The expected text comes from ICU's best pattern for the yMMMd skeleton, formatted in GMT.
	icu::SimpleDateFormat format(generator->getBestPattern(u"yMMMd", status), icu::Locale("en_US"), status);
	format.setTimeZone(*icu::TimeZone::getGMT());
	icu::UnicodeString expected;
	format.format(kInstant, expected);
	VString text;
	fManager->GetPlatformIntlMgr().FormatVTimeWithTemplate(fTime, text, VString("yMMMd"), true);
	EXPECT_TRUE(text.EqualToStringRaw(VString(expected.getBuffer(), expected.length())));
}

} // namespace
} // namespace qirn
