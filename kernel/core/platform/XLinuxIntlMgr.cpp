/*
 * Answers a kernel dialect's locale questions through ICU. It derives an ICU locale ID once per
 * object, either from the user's preferred language or from the dialect's BCP 47 tag, and caches
 * it in fLocaleID. Every other method builds a fresh ICU object from that ID on each call. Times
 * become epoch milliseconds and go through one helper that forces a proleptic Gregorian calendar
 * and picks GMT or the host zone. On ICU failure, outputs are cleared or left untouched and
 * nothing is thrown.
 */
#include "core/platform/XLinuxIntlMgr.h"

#include "core/VIntlMgr.h"
#include "core/VString.h"
#include "host/HostLanguages.h"

#include "core/VDuration.h"
#include "core/VTime.h"

#include <unicode/gregocal.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/ustring.h>

#include <limits>
#include <memory>
#include <strings.h>

namespace qirn {

namespace {

void FromUnicodeString(const icu::UnicodeString& inText, VString& outText)
{
	// Copies the UTF-16 units as they stand, with the length taken from the ICU string, so no
	// terminator is needed.
	outText.FromUniString(inText.getBuffer(), inText.length());
}

icu::DateFormat::EStyle ToICUStyle(XLinuxIntlMgr::EStyle inStyle)
{
	switch (inStyle) {
	case XLinuxIntlMgr::kStyleShort:
		return icu::DateFormat::kShort;
	case XLinuxIntlMgr::kStyleMedium:
		return icu::DateFormat::kMedium;
	case XLinuxIntlMgr::kStyleLong:
		return icu::DateFormat::kLong;
	case XLinuxIntlMgr::kStyleFull:
		return icu::DateFormat::kFull;
	case XLinuxIntlMgr::kStyleNone:
		break;
	}
	// kStyleNone and any other value map to kNone, which leaves that half out of the formatted
	// text.
	return icu::DateFormat::kNone;
}

// Milliseconds since 1970-01-01 UTC of a time's UTC fields.
UDate EpochMilliseconds(const VTime& inTime)
{
	sWORD year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
	inTime.GetUTCTime(year, month, day, hour, minute, second, millisecond);
	// Days relative to the epoch, e.g. 1970-01-02 gives 1 and dates before 1970 give negative
	// counts.
	const sLONG8 days = VTime::ComputeJulianDay(year, month, day) - VTime::ComputeJulianDay(1970, 1, 1);
	// E.g. 01:02:03.004 gives (1*60+2)*60+3 = 3723 s, so 3 723 004 ms; the fields are widened
	// first so the sum cannot overflow 16 bits.
	const sLONG8 milliseconds = ((static_cast<sLONG8>(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
	return static_cast<UDate>(days * 86400000 + milliseconds);
}

// Formats an instant with a formatter, in GMT or in the user's zone (read
// again each time, as the kernel's own local time is).
void FormatInstant(icu::DateFormat& ioFormat, UDate inInstant, bool inUTC, VString& outText)
{
	// Times are proleptic Gregorian, before 1582 too; ICU's calendar turns
	// Julian there unless told otherwise.
	if (const icu::Calendar* calendar = ioFormat.getCalendar()) {
		// The formatter's calendar is const, so a clone is changed; the unique_ptr frees it unless
		// adoptCalendar takes ownership.
		std::unique_ptr<icu::Calendar> proleptic(calendar->clone());
		if (auto* gregorian = dynamic_cast<icu::GregorianCalendar*>(proleptic.get())) {
			UErrorCode status = U_ZERO_ERROR;
			// Moving the changeover to the most negative date makes every date Gregorian.
			gregorian->setGregorianChange(-std::numeric_limits<double>::max(), status);
			if (U_SUCCESS(status))
				ioFormat.adoptCalendar(proleptic.release());
		}
	}
	// getGMT returns a shared zone, so it is cloned to be owned; if no zone comes back, the
	// formatter keeps its own.
	std::unique_ptr<icu::TimeZone> zone(inUTC ? icu::TimeZone::getGMT()->clone()
											  : icu::TimeZone::detectHostTimeZone());
	if (zone != nullptr)
		ioFormat.setTimeZone(*zone);
	icu::UnicodeString text;
	ioFormat.format(inInstant, text);
	FromUnicodeString(text, outText);
}

} // namespace

std::string XLinuxIntlMgr::MakeLocaleID(sLONG inDialectCode)
{
	VString tag;
	VIntlMgr::GetBCP47LanguageCode(inDialectCode, tag);
	// The table's tags are plain ASCII.
	std::string ascii(tag.GetCPointer(), tag.GetCPointer() + tag.GetLength());
	UErrorCode status = U_ZERO_ERROR;
	icu::Locale locale = icu::Locale::forLanguageTag(ascii, status);
	if (U_FAILURE(status) || locale.isBogus())
		return "en_US";
	// ICU's form of the tag, e.g. "fr-CA" becomes "fr_CA".
	return locale.getName();
}

const std::string& XLinuxIntlMgr::GetLocaleID() const
{
	// An empty ID means not yet computed, so later calls return the cached one.
	if (fLocaleID.empty()) {
		// Only the system's own dialect may take the user's locale.
		if (fDialectCode == VIntlMgr::ResolveDialectCode(DC_SYSTEM)) {
			// The user's own locale keeps its region and settings, as long as
			// it speaks the dialect's language.
			std::vector<std::string> languages = host::CopyPreferredLanguages();
			const char* language = VIntlMgr::GetISO6391LanguageCode(fDialectCode);
			if (!languages.empty() && language != nullptr) {
				UErrorCode status = U_ZERO_ERROR;
				icu::Locale user = icu::Locale::forLanguageTag(languages.front().c_str(), status);
				// E.g. a user preferring "fr-CA" with a French dialect gets "fr_CA", while a user
				// preferring "de-DE" falls through to the dialect's own tag; language codes are
				// compared ignoring case.
				if (U_SUCCESS(status) && !user.isBogus() && strcasecmp(user.getLanguage(), language) == 0)
					fLocaleID = user.getName();
			}
		}
		if (fLocaleID.empty())
			fLocaleID = MakeLocaleID(fDialectCode);
	}
	return fLocaleID;
}

bool XLinuxIntlMgr::ToUpperLowerCase(const UniChar* inText, VIndex inLength, VString& outText, bool inUpper)
{
	// A zero or negative length gives empty text and success.
	if (inLength <= 0) {
		outText.Clear();
		return true;
	}
	auto map = [inUpper](UChar* outDest, int32_t inCapacity, const UChar* inSource, int32_t inSourceLength,
						 UErrorCode* ioStatus) {
		// The empty locale name selects ICU's root casing rules, the same for every dialect.
		return inUpper ? u_strToUpper(outDest, inCapacity, inSource, inSourceLength, "", ioStatus)
					   : u_strToLower(outDest, inCapacity, inSource, inSourceLength, "", ioStatus);
	};
	// The platform says how long the mapped text is before it is written, so
	// nothing is ever cut.
	UErrorCode status = U_ZERO_ERROR;
	// A preflight with no buffer returns the mapped length; the overflow status it reports is
	// expected here, not a failure.
	int32_t needed = map(nullptr, 0, inText, inLength, &status);
	if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
		return false;
	// One extra unit leaves room for ICU's terminator.
	std::unique_ptr<UniChar[]> buffer(new (std::nothrow) UniChar[static_cast<size_t>(needed) + 1]);
	if (buffer == nullptr)
		return false;
	status = U_ZERO_ERROR;
	int32_t length = map(buffer.get(), needed + 1, inText, inLength, &status);
	if (U_FAILURE(status) || length != needed)
		return false;
	outText.FromUniString(buffer.get(), length);
	// Fails if the string could not take every unit.
	return outText.GetLength() == length;
}

void XLinuxIntlMgr::GetNumberSymbols(VString& outDecimal, VString& outGrouping, VString& outCurrency) const
{
	UErrorCode status = U_ZERO_ERROR;
	icu::DecimalFormatSymbols symbols(icu::Locale(GetLocaleID().c_str()), status);
	// On failure the three outputs keep their previous values.
	if (U_FAILURE(status))
		return;
	FromUnicodeString(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol), outDecimal);
	FromUnicodeString(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol), outGrouping);
	FromUnicodeString(symbols.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol), outCurrency);
}

void XLinuxIntlMgr::GetAMPMSymbols(VString& outAM, VString& outPM) const
{
	UErrorCode status = U_ZERO_ERROR;
	icu::DateFormatSymbols symbols(icu::Locale(GetLocaleID().c_str()), status);
	if (U_FAILURE(status))
		return;
	int32_t count = 0;
	const icu::UnicodeString* marks = symbols.getAmPmStrings(count);
	// Index 0 is AM and index 1 is PM.
	if (count >= 2) {
		FromUnicodeString(marks[0], outAM);
		FromUnicodeString(marks[1], outPM);
	}
}

void XLinuxIntlMgr::GetDateTimePattern(EStyle inDateStyle, EStyle inTimeStyle, VString& outPattern) const
{
	outPattern.Clear();
	icu::Locale locale(GetLocaleID().c_str());
	std::unique_ptr<icu::DateFormat> format(
		icu::DateFormat::createDateTimeInstance(ToICUStyle(inDateStyle), ToICUStyle(inTimeStyle), locale));
	auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
	// Only a SimpleDateFormat exposes its pattern; a null or other formatter leaves the pattern
	// empty.
	if (simple == nullptr)
		return;
	icu::UnicodeString pattern;
	simple->toPattern(pattern);
	FromUnicodeString(pattern, outPattern);
}

void XLinuxIntlMgr::FormatVTime(const VTime& inTime, VString& outText, EStyle inDateStyle, EStyle inTimeStyle,
								bool inUTC) const
{
	outText.Clear();
	// A null time formats as empty text.
	if (inTime.IsNull())
		return;
	std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
		ToICUStyle(inDateStyle), ToICUStyle(inTimeStyle), icu::Locale(GetLocaleID().c_str())));
	if (format != nullptr)
		FormatInstant(*format, EpochMilliseconds(inTime), inUTC, outText);
}

void XLinuxIntlMgr::FormatVTimeWithTemplate(const VTime& inTime, VString& outText, const VString& inTemplate,
											bool inUTC) const
{
	outText.Clear();
	if (inTime.IsNull())
		return;
	icu::Locale locale(GetLocaleID().c_str());
	UErrorCode status = U_ZERO_ERROR;
	std::unique_ptr<icu::DateTimePatternGenerator> generator(
		icu::DateTimePatternGenerator::createInstance(locale, status));
	if (U_FAILURE(status))
		return;
	icu::UnicodeString pattern = generator->getBestPattern(
		icu::UnicodeString(false, inTemplate.GetCPointer(), inTemplate.GetLength()), status);
	if (U_FAILURE(status))
		return;
	icu::SimpleDateFormat format(pattern, locale, status);
	if (U_SUCCESS(status))
		FormatInstant(format, EpochMilliseconds(inTime), inUTC, outText);
}

void XLinuxIntlMgr::FormatVDuration(const VDuration& inDuration, VString& outText, EStyle inDateStyle,
									EStyle inTimeStyle) const
{
	outText.Clear();
	std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
		ToICUStyle(inDateStyle), ToICUStyle(inTimeStyle), icu::Locale(GetLocaleID().c_str())));
	if (format != nullptr)
		FormatInstant(*format, static_cast<UDate>(inDuration.ConvertToMilliseconds()), true, outText);
}

void XLinuxIntlMgr::GetMonthName(sLONG inMonth, bool inAbbreviated, VString& outName) const
{
	UErrorCode status = U_ZERO_ERROR;
	icu::DateFormatSymbols symbols(icu::Locale(GetLocaleID().c_str()), status);
	// Months are numbered 1 to 12; other values leave outName as it was.
	if (U_FAILURE(status) || inMonth < 1 || inMonth > 12)
		return;
	int32_t count = 0;
	const icu::UnicodeString* names =
		symbols.getMonths(count, icu::DateFormatSymbols::FORMAT,
						  inAbbreviated ? icu::DateFormatSymbols::ABBREVIATED : icu::DateFormatSymbols::WIDE);
	// E.g. month 3 reads names[2].
	if (names != nullptr && inMonth <= count)
		FromUnicodeString(names[inMonth - 1], outName);
}

void XLinuxIntlMgr::GetWeekDayName(sLONG inDay, bool inAbbreviated, VString& outName) const
{
	UErrorCode status = U_ZERO_ERROR;
	icu::DateFormatSymbols symbols(icu::Locale(GetLocaleID().c_str()), status);
	// Days are numbered 0 to 6 from Sunday.
	if (U_FAILURE(status) || inDay < 0 || inDay > 6)
		return;
	// The platform's weekdays count from 1, Sunday.
	int32_t count = 0;
	const icu::UnicodeString* names =
		symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT,
							inAbbreviated ? icu::DateFormatSymbols::ABBREVIATED : icu::DateFormatSymbols::WIDE);
	// ICU's weekday array leaves index 0 unused, so day 0 reads names[1], which is Sunday.
	if (names != nullptr && inDay + 1 < count)
		FromUnicodeString(names[inDay + 1], outName);
}

} // namespace qirn
