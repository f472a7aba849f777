/*
 * Reads and writes VTime values as text: a localized form through the current task's VIntlMgr, a
 * loose list of numbers, RFC 3339, RFC 822 and the compiler's date strings. RFC 3339 carries the
 * interchange forms. GetXMLString and GetJSONString write through GetRfc3339String. FromJSONValue
 * and FromJSONString go through FromXMLString, which chooses FromRfc3339String or FromString by
 * the '!' it finds. The readers build their numbers with AddDigit, whose bound keeps a long run of
 * digits from overflowing before the range checks. Rejected text gives a null time through
 * _SetNullTime.
 */
#include "core/VTime.h"

#include "core/DecimalSeconds.h"
#include "core/SaturatingMath.h"
#include "core/VIntlMgr.h"
#include "core/VString.h"
#include "core/VTimeCalendar.h"
#include "json/VJSONValue.h"
#include "runtime/VSystem.h"
#include "runtime/VTask.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace qirn {

using namespace calendar;

namespace {

// Index 0 is Sunday, matching the 0 to 6 answer of GetWeekDay used by GetRfc822String.
const char* const kWeekDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Shared by the RFC 822 writer and reader and by FromCompilerDateTime; index m is month m + 1.
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
									 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsDigit(UniChar inUnit)
{
	return inUnit >= u'0' && inUnit <= u'9';
}

bool IsASCIILetter(UniChar inUnit)
{
	return (inUnit >= u'a' && inUnit <= u'z') || (inUnit >= u'A' && inUnit <= u'Z');
}

UniChar ASCIILower(UniChar inUnit)
{
	return inUnit >= u'A' && inUnit <= u'Z' ? static_cast<UniChar>(inUnit - u'A' + u'a') : inUnit;
}

// Numbers of a text larger than any field are kept at this bound, which no
// check lets through.
constexpr sLONG8 kNumberBound = 1000000;

// The bound is checked after every digit, so the product never exceeds ten times the bound plus 9.
// For example, 999999 followed by 9 gives 9999999, which is kept at 1000000, and further digits
// keep it there.
sLONG8 AddDigit(sLONG8 inNumber, UniChar inDigit)
{
	sLONG8 number = inNumber * 10 + (inDigit - u'0');
	return number > kNumberBound ? kNumberBound : number;
}

// A cursor over the units of an RFC 3339 text.
class Rfc3339Scanner {
public:
	Rfc3339Scanner(const UniChar* inText, VIndex inLength) : fText(inText), fLength(inLength) {}

	VIndex Pos() const { return fPos; }
	void MoveTo(VIndex inPos) { fPos = inPos; }

	// One to inMaxDigits digits (0: any number, up to the bound).
	bool Number(int inMaxDigits, sLONG8& outNumber)
	{
		VIndex start = fPos;
		sLONG8 number = 0;
		while (fPos < fLength && IsDigit(fText[fPos]) && (inMaxDigits == 0 || fPos - start < inMaxDigits))
			number = AddDigit(number, fText[fPos++]);
		outNumber = number;
		return fPos > start && number < kNumberBound;
	}
	bool Char(UniChar inUnit)
	{
		if (fPos >= fLength || fText[fPos] != inUnit)
			return false;
		++fPos;
		return true;
	}
	// Succeeds only when DecimalSeconds::Read took at least one digit; the cursor moves to
	// wherever Read stopped.
	bool Seconds(DecimalSeconds& outSeconds)
	{
		outSeconds = DecimalSeconds::Read(fText, fLength, fPos);
		return outSeconds.fDigits > 0;
	}

private:
	const UniChar* fText;
	VIndex fLength;
	VIndex fPos = 0;
};

} // namespace

// ---------------------------------------------------------------------------
// Text

void VTime::GetString(VString& outText) const
{
	// Always the UTC fields, short date and short time.
	FormatByOS(outText, true);
}

// Both texts are cleared first, so a null time gives two empty texts.
void VTime::FormatByOS(VString& outDate, VString& outTime, bool inUTC) const
{
	outDate.Clear();
	outTime.Clear();
	if (IsNull())
		return;
	VIntlMgr* manager = VTask::GetCurrentIntlManager();
	manager->FormatDate(*this, outDate, eOS_SHORT_FORMAT, inUTC);
	manager->FormatTime(*this, outTime, eOS_SHORT_FORMAT, inUTC);
}

void VTime::FormatByOS(VString& outText, bool inUTC) const
{
	VString time;
	FormatByOS(outText, time, inUTC);
	// A null time gets no separating space, so its text stays empty.
	if (IsNull())
		return;
	outText.AppendUniChar(u' ');
	outText.AppendString(time);
}

void VTime::FromString(const VString& inText)
{
	if (inText.IsNull()) {
		_SetNullTime();
		return;
	}
	sLONG8 numbers[7] = {};
	int count = 0;
	bool inNumber = false;
	bool dayFirst = false;
	const UniChar* units = inText.GetCPointer();
	// Digits accumulate into the current number. An eighth number ends the scan. A '!' before any
	// digit or right after the first number switches to day-first order. In year-first order, a
	// later '!' ends the scan.
	for (VIndex i = 0; i < inText.GetLength(); ++i) {
		UniChar c = units[i];
		if (IsDigit(c)) {
			if (!inNumber) {
				if (count == 7)
					break;
				++count;
				inNumber = true;
			}
			numbers[count - 1] = AddDigit(numbers[count - 1], c);
			continue;
		}
		// Taken before inNumber is reset, since it tells whether this unit is the one closing the
		// first number.
		bool endsFirstNumber = inNumber && count == 1;
		inNumber = false;
		if (c == u'!') {
			if (count == 0 || endsFirstNumber)
				dayFirst = true;
			else if (!dayFirst)
				break;
		}
	}
	// The narrowing casts below need every number to pass FitsWord; a clamped number is meant to
	// fail here.
	for (sLONG8 number : numbers) {
		if (!FitsWord(number)) {
			_SetNullTime();
			return;
		}
	}
	// For "4!3!2021" the numbers are 4, 3 and 2021, stored as 4 March 2021 at midnight. Numbers
	// after the year are ignored, and "0!0!0" gives the zero date.
	if (dayFirst) {
		sLONG8 day = numbers[0], month = numbers[1], year = numbers[2];
		if ((day != 0 || month != 0 || year != 0) && !IsValidDate(year, month, day))
			_SetNullTime();
		else
			_Store(static_cast<sLONG>(year), static_cast<sLONG>(month), static_cast<sLONG>(day), 0);
		return;
	}
	// "2021-03-04 05:06:07" gives 2021, 3, 4, 5, 6, 7 and 0 as UTC fields; numbers the text lacks
	// stay 0.
	FromUTCTime(static_cast<sWORD>(numbers[0]), static_cast<sWORD>(numbers[1]), static_cast<sWORD>(numbers[2]),
				static_cast<sWORD>(numbers[3]), static_cast<sWORD>(numbers[4]), static_cast<sWORD>(numbers[5]),
				static_cast<sWORD>(numbers[6]));
}

void VTime::toSimpleDateString(VString& outText) const
{
	if (IsNull()) {
		outText.SetNull(true);
		return;
	}
	char text[32];
	// The stored fields without padding: 4 March 2021 gives "4!3!2021", the day-first form
	// FromString reads back.
	std::snprintf(text, sizeof(text), "%d!%d!%d", fDay, fMonth, fYear);
	outText.FromCString(text);
}

sLONG VTime::_GetOffsetAtThisDate(const sWORD inLocalFields[7]) const
{
	// A zero date has no day to look the offset up at, so the system's offset is taken.
	if (_IsZeroDate())
		return VSystem::GetGMTOffset(true);
	// The local fields counted as milliseconds, minus this time's own count. Local 02:00 on a day
	// whose UTC time is 00:00 gives 7,200,000 ms, which is 7200 seconds.
	sLONG8 local = GregorianDayNumber(inLocalFields[0], inLocalFields[1], inLocalFields[2]) * kMsPerDay +
				   TimeOfDay(inLocalFields[3], inLocalFields[4], inLocalFields[5], inLocalFields[6]);
	return static_cast<sLONG>((local - GetMilliseconds()) / kMsPerSecond);
}

void VTime::GetRfc3339String(VString& outText, uint32 inOptions) const
{
	if (IsNull()) {
		outText.FromCString("0000-00-00T00:00:00Z");
		return;
	}
	// Three zone cases: UTC writes 'Z', kRFC3339_NoOffset writes local fields with no zone, and
	// the default writes local fields and an offset.
	bool utc = (inOptions & kRFC3339_UTC) != 0;
	bool withOffset = !utc && (inOptions & kRFC3339_NoOffset) == 0;
	sWORD f[7];
	if (utc)
		GetUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
	else
		_GetLocalFields(f);
	// The offset in force at this time's own date: a summer date written in
	// winter carries the summer offset.
	char zone[32] = "";
	if (utc) {
		std::strcpy(zone, "Z");
	} else if (withOffset) {
		sLONG offset = _GetOffsetAtThisDate(f);
		// The text's offset has no seconds (a zone's local mean time has:
		// Paris was 9 minutes 21 seconds ahead): the fields are those of the
		// whole minutes written, so that the text names this very instant.
		if (offset % 60 != 0 && !_IsZeroDate()) {
			// Truncates toward zero in both signs: 561 seconds becomes 540 and -561 becomes -540.
			// The fields are then rebuilt as UTC plus 540 seconds, so "+00:09" names the same
			// instant.
			offset -= offset % 60;
			VTime shifted(*this);
			shifted.AddMilliseconds(static_cast<sLONG8>(offset) * kMsPerSecond);
			shifted.GetUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
		}
		sLONG magnitude = offset < 0 ? -offset : offset;
		std::snprintf(zone, sizeof(zone), "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 3600,
					  magnitude % 3600 / 60);
	}
	char text[96];
	// Time only keeps the zone even in UTC. Date only drops the 'Z' but keeps a local offset. A
	// written offset always drops the milliseconds.
	if ((inOptions & kRFC3339_TimeOnly) != 0) {
		std::snprintf(text, sizeof(text), "%02d:%02d:%02d%s", f[3], f[4], f[5], zone);
	} else if ((inOptions & kRFC3339_DateOnly) != 0) {
		std::snprintf(text, sizeof(text), "%04d-%02d-%02d%s", f[0], f[1], f[2], utc ? "" : zone);
	} else {
		if ((inOptions & kRFC3339_ZeroDate) != 0)
			f[0] = f[1] = f[2] = 0;
		if ((inOptions & kRFC3339_NoMilliseconds) != 0 || withOffset)
			std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d%s", f[0], f[1], f[2], f[3], f[4], f[5],
						  zone);
		else
			std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03d%s", f[0], f[1], f[2], f[3], f[4],
						  f[5], f[6], zone);
	}
	outText.FromCString(text);
}

bool VTime::FromRfc3339String(const VString& inText)
{
	if (inText.IsNull() || inText.IsEmpty()) {
		_SetNullTime();
		return false;
	}
	const UniChar* units = inText.GetCPointer();
	VIndex length = inText.GetLength();
	enum class Form { kFull, kTime, kNumber, kDate };
	// VString positions here count from 1, and FindUniChar answers 0 when the unit is absent. Unit
	// 11 is thus the 'T' of "2021-03-04T", a colon at 3 to 5 marks a time such as "05:06", and
	// unit 5 is the first hyphen of a date.
	VIndex firstColon = inText.FindUniChar(u':');
	Form form;
	if (inText.GetUniChar(11) == u'T')
		form = Form::kFull;
	else if (firstColon >= 3 && firstColon <= 5)
		form = Form::kTime;
	else if (inText.GetUniChar(5) != u'-')
		form = Form::kNumber;
	else
		form = Form::kDate;

	// Every field the form has must be there and within its range.
	Rfc3339Scanner scan(units, length);
	sLONG8 year = 0, month = 0, day = 0, hour = 0, minute = 0;
	DecimalSeconds seconds;
	bool read = true;
	switch (form) {
		case Form::kFull:
			read = scan.Number(4, year) && scan.Char(u'-') && scan.Number(2, month) && scan.Char(u'-') &&
				   scan.Number(2, day) && scan.Char(u'T') && scan.Number(2, hour) && scan.Char(u':') &&
				   scan.Number(2, minute) && scan.Char(u':') && scan.Seconds(seconds);
			break;
		case Form::kTime:
			read = scan.Number(0, hour) && scan.Char(u':') && scan.Number(2, minute);
			if (read && scan.Char(u':'))
				read = scan.Seconds(seconds);
			break;
		// A bare count of seconds: 3725 gives hour 1 and minute 2; the 5 seconds left over are not
		// kept, and the hour is not limited to 23.
		case Form::kNumber: {
			sLONG8 count = 0;
			read = scan.Number(0, count);
			hour = count / 3600;
			minute = count % 3600 / 60;
			break;
		}
		case Form::kDate:
			read = scan.Number(4, year) && scan.Char(u'-') && scan.Number(2, month) && scan.Char(u'-') &&
				   scan.Number(2, day);
			break;
	}
	bool hasDate = form == Form::kFull || form == Form::kDate;
	bool zeroDate = year == 0 && month == 0 && day == 0;
	bool valid = read && seconds.fSeconds >= 0 && seconds.fSeconds <= 59 && seconds.fMilliseconds >= 0;
	// The zero date is exempt from the calendar check; any other date needs a year below 22001.
	if (hasDate && !zeroDate)
		valid = valid && year < 22001 && IsValidDate(year, month, day);
	if (form != Form::kNumber)
		valid = valid && hour <= 23 && minute <= 59;
	if (!valid) {
		_SetNullTime();
		return false;
	}
	sLONG8 timeOfDay = TimeOfDay(hour, minute, seconds.fSeconds, seconds.fMilliseconds);
	if (form == Form::kFull && zeroDate && timeOfDay == 0) {
		// The null time's own text.
		_SetNullTime();
		return true;
	}
	// A time without a date, a bare count or a zero date is stored as the zero date carrying a
	// time of day, with any zone text ignored.
	if (!hasDate || zeroDate) {
		if (timeOfDay > std::numeric_limits<sLONG>::max()) {
			_SetNullTime();
			return false;
		}
		_Store(0, 0, 0, static_cast<sLONG>(timeOfDay));
		return true;
	}

	// The zone: 'Z' or a short text is UTC; otherwise an offset is looked for
	// from the end ('-' only after the date), and without one the text is
	// local time.
	bool isUTC = length < 11 || inText.FindUniChar(u'Z') != 0;
	sLONG8 offsetSeconds = 0;
	bool hasOffset = false;
	if (!isUTC) {
		VIndex sign = inText.FindUniChar(u'+', length, true);
		if (sign == 0) {
			sign = inText.FindUniChar(u'-', length, true);
			if (sign <= 10)
				sign = 0;
		}
		if (sign != 0) {
			sLONG8 offsetHours = 0, offsetMinutes = 0;
			// The sign's 1-based position is, as a cursor position, the unit just after the sign.
			scan.MoveTo(sign);
			if (!scan.Number(2, offsetHours) || !scan.Char(u':') || !scan.Number(2, offsetMinutes) ||
				offsetHours > 23 || offsetMinutes > 59) {
				_SetNullTime();
				return false;
			}
			hasOffset = true;
			// "-05:00" gives -18000 seconds.
			offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60;
			if (inText.GetUniChar(sign) == u'-')
				offsetSeconds = -offsetSeconds;
		}
	}
	sWORD fields[7] = {static_cast<sWORD>(year), static_cast<sWORD>(month), static_cast<sWORD>(day),
					   static_cast<sWORD>(hour), static_cast<sWORD>(minute), static_cast<sWORD>(seconds.fSeconds),
					   0};
	// For "05:06:07+02:00" the fields are taken as UTC and moved back two hours, to 03:06:07 UTC.
	if (isUTC || hasOffset) {
		// With an offset the fields are UTC plus that offset: going through
		// the system's local zone would take its offset of today instead.
		FromUTCTime(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], 0);
		AddMilliseconds(-offsetSeconds * kMsPerSecond);
	} else {
		FromLocalTime(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], 0);
	}
	// The milliseconds are added last, after the zone has been applied.
	AddMilliseconds(seconds.fMilliseconds);
	return true;
}

bool VTime::FromXMLString(const VString& inText)
{
	VIndex length = inText.GetLength();
	// "!!2021-03-04!!" has length 14, so 10 units from unit 3 give the bare date. A text of only
	// "!!x" leaves an empty text, which reads as a null time and false.
	if (length >= 3 && inText.GetUniChar(1) == u'!' && inText.GetUniChar(2) == u'!')
		return FromRfc3339String(inText.GetSubString(3, length > 4 ? length - 4 : 0));
	// Without any '!' the text must be RFC 3339; with one elsewhere, FromString reads it and the
	// answer is always true.
	if (inText.FindUniChar(u'!') == 0)
		return FromRfc3339String(inText);
	FromString(inText);
	return true;
}

VError VTime::GetJSONString(VString& outText, uint32 inOptions) const
{
	// fMilliseconds is the stored UTC time of day, so only UTC midnight writes the date alone.
	bool dateOnly = (inOptions & kJSON_DateOnlyAtMidnight) != 0 && fMilliseconds == 0;
	VString text;
	GetRfc3339String(text, dateOnly ? kRFC3339_UTC | kRFC3339_DateOnly : kRFC3339_UTC);
	outText.Clear();
	// The quotes go outside the markers: "\"!!2021-03-04T05:06:07.008Z!!\"".
	if ((inOptions & kJSON_WithQuotes) != 0)
		outText.AppendUniChar(u'"');
	if ((inOptions & kJSON_DateMarkers) != 0)
		outText.AppendCString("!!");
	outText.AppendString(text);
	if ((inOptions & kJSON_DateMarkers) != 0)
		outText.AppendCString("!!");
	if ((inOptions & kJSON_WithQuotes) != 0)
		outText.AppendUniChar(u'"');
	return VE_OK;
}

VError VTime::FromJSONString(const VString& inText, uint32)
{
	// The options are not looked at, and the answer is VE_OK whatever FromXMLString made of the
	// text.
	FromXMLString(inText);
	return VE_OK;
}

VError VTime::GetJSONValue(VJSONValue& outJSONValue, uint32 inOptions) const
{
	if (IsNull()) {
		outJSONValue.SetNull();
		return VE_OK;
	}
	if ((inOptions & kJSONValue_AsDate) != 0) {
		outJSONValue.SetTime(*this);
		return VE_OK;
	}
	VString text;
	GetJSONString(text, 0);
	// Through the string's own JSON form, which tells when the text could not
	// be shared for want of memory.
	return text.GetJSONValue(outJSONValue, 0);
}

VError VTime::FromJSONValue(const VJSONValue& inJSONValue)
{
	if (inJSONValue.IsNull()) {
		_SetNullTime();
		return VE_OK;
	}
	VString text;
	// An array that holds itself has no text: its error is the answer, and
	// the empty text leaves the time null.
	VError error = inJSONValue.GetString(text);
	FromXMLString(text);
	return error;
}

void VTime::GetRfc822String(VString& outText) const
{
	// A null time or the zero date names no day to write.
	if (IsNull() || fMonth < 1 || fMonth > 12) {
		outText.Clear();
		return;
	}
	sWORD f[7];
	GetUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
	char text[64];
	// Seconds are the last field written, so the milliseconds are lost: 2021-03-07 05:06:07.008
	// UTC becomes "Sun, 07 Mar 2021 05:06:07 GMT".
	std::snprintf(text, sizeof(text), "%s, %02d %s %04d %02d:%02d:%02d GMT", kWeekDayNames[GetWeekDay()], f[2],
				  kMonthNames[f[1] - 1], f[0], f[3], f[4], f[5]);
	outText.FromCString(text);
}

void VTime::FromRfc822String(const VString& inText)
{
	const UniChar* units = inText.GetCPointer();
	VIndex length = inText.GetLength();
	VIndex pos = 0;
	// Skips whatever is not a digit, so a leading weekday name and the text between fields are
	// passed over; the answer is 0 when no digits remain.
	auto readNumber = [&]() {
		while (pos < length && !IsDigit(units[pos]))
			++pos;
		sLONG8 number = 0;
		while (pos < length && IsDigit(units[pos]))
			number = AddDigit(number, units[pos++]);
		return number;
	};
	sLONG8 day = readNumber();
	while (pos < length && !IsASCIILetter(units[pos]))
		++pos;
	VIndex nameStart = pos;
	while (pos < length && IsASCIILetter(units[pos]))
		++pos;
	sLONG8 month = 0;
	// Only a run of exactly three letters is compared, ignoring case; no match leaves month 0 for
	// FromUTCTime.
	for (int m = 0; m < 12 && pos - nameStart == 3; ++m) {
		bool same = true;
		for (int i = 0; i < 3; ++i)
			same = same && ASCIILower(units[nameStart + i]) == ASCIILower(static_cast<UniChar>(kMonthNames[m][i]));
		if (same)
			month = m + 1;
	}
	sLONG8 year = readNumber();
	sLONG8 hour = readNumber();
	sLONG8 minute = readNumber();
	sLONG8 second = readNumber();
	if (!FitsWord(year) || !FitsWord(day) || !FitsWord(hour) || !FitsWord(minute) || !FitsWord(second)) {
		_SetNullTime();
		return;
	}
	FromUTCTime(static_cast<sWORD>(year), static_cast<sWORD>(month), static_cast<sWORD>(day), static_cast<sWORD>(hour),
				static_cast<sWORD>(minute), static_cast<sWORD>(second), 0);
}

void VTime::GetStringLocalTime(VString& outText) const
{
	if (IsNull()) {
		outText.Clear();
		return;
	}
	sWORD f[7];
	_GetLocalFields(f);
	char text[64];
	std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d:%03d", f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
	outText.FromCString(text);
}

void VTime::FromCompilerDateTime(const char* inDate, const char* inTime)
{
	static const char* const kLowerMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
												 "jul", "aug", "sep", "oct", "nov", "dec"};
	// A null pointer counts as empty text. The space joins "Feb 11 2021" and "10:20:30" into one
	// sequence of tokens.
	std::string text = std::string(inDate != nullptr ? inDate : "") + " " + (inTime != nullptr ? inTime : "");
	sLONG8 month = 0;
	sLONG8 numbers[5] = {};
	// The loop stops once the month and five numbers are read; the count moves on even when no
	// month name matched.
	int count = -1; // the month comes first
	size_t pos = 0;
	while (pos < text.size() && count < 5) {
		size_t end = text.find_first_of(" ,:", pos);
		if (end == std::string::npos)
			end = text.size();
		std::string token = text.substr(pos, end - pos);
		pos = end + 1;
		// Separators side by side give empty tokens, such as the double space of a one-digit day
		// in "Feb  1 2021".
		if (token.empty())
			continue;
		if (count < 0) {
			for (int m = 0; m < 12; ++m) {
				if (token == kLowerMonths[m] || token == kMonthNames[m])
					month = m + 1;
			}
		} else {
			// Only a token's leading digits count; a token starting with a letter reads as 0.
			sLONG8 number = 0;
			for (char c : token) {
				if (c < '0' || c > '9')
					break;
				number = AddDigit(number, static_cast<UniChar>(c));
			}
			numbers[count] = number;
		}
		++count;
	}
	for (sLONG8 number : numbers) {
		if (!FitsWord(number)) {
			_SetNullTime();
			return;
		}
	}
	// "Feb 11 2021 10:20:30" gives numbers 11, 2021, 10, 20 and 30, read as local time on 11
	// February 2021 at 10:20:30.
	FromLocalTime(static_cast<sWORD>(numbers[1]), static_cast<sWORD>(month), static_cast<sWORD>(numbers[0]),
				  static_cast<sWORD>(numbers[2]), static_cast<sWORD>(numbers[3]), static_cast<sWORD>(numbers[4]), 0);
}

} // namespace qirn
