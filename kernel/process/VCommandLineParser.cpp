/*
 * Parses a program's command line into options registered with StOptionsInfos, converts option
 * values into typed targets, and prints help, errors, a JSON export and a man page section.
 * Registered options and paragraphs live in fItems in registration order, with maps from short and
 * long names to the option and to whether it needs a value; the positional option is kept apart.
 * Parse walks the arguments once. An option that needs a value looks ahead for the next argument
 * that does not start with a dash, and records it in nextFree so the walk later skips it as a
 * positional. Parse returns 0 on success, 1 after printing an error and 2 after printing the help.
 */
#include "process/VCommandLineParser.h"

#include "core/StStringConverter.h"
#include "files/platform/XLinuxPathBytes.h"
#include "runtime/VError.h"
#include "runtime/VErrorContext.h"

#include <cerrno>
#include <climits>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <limits>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace qirn {

namespace {

using Private::CommandLineParser::VOptionBase;

// Copies the VString's UTF-16 code units unchanged; FromU16 does the reverse.
std::u16string U16(const VString& inText)
{
	return std::u16string(inText.GetCPointer(), static_cast<size_t>(inText.GetLength()));
}

VString FromU16(const std::u16string& inText)
{
	return VString(inText.data(), static_cast<VIndex>(inText.size()));
}

// Converts through StStringConverter to UTF-8 bytes, for output written as bytes.
std::string UTF8(const VString& inText)
{
	StStringConverter<char> utf8(inText, VTC_UTF_8);
	return std::string(utf8.GetCPointer(), utf8.GetSize());
}

// Arguments that are not UTF-8 arrive with their bytes escaped, as file
// names do: a message shows those bytes as they were typed, not the escapes.
void WriteLine(FILE* inStream, const VString& inText)
{
	// When the text does not convert to path bytes, plain UTF-8 is written instead; each line is
	// flushed at once.
	std::string bytes;
	if (!XLinuxPathBytes::ToBytes(inText, bytes))
		bytes = UTF8(inText);
	std::fwrite(bytes.data(), 1, bytes.size(), inStream);
	std::fputc('\n', inStream);
	std::fflush(inStream);
}

bool StartsWithDash(const VString& inText)
{
	// VString indices start at 1, so this reads the first character; an empty text has none and is
	// never an option.
	return inText.GetLength() > 0 && inText.GetUniChar(1) == u'-';
}

std::u16string WithoutChars(const VString& inText, const char16_t* inChars)
{
	// Drops every occurrence of each character in inChars, such as the tabs in descriptions.
	std::u16string text = U16(inText);
	std::erase_if(text, [inChars](char16_t c) { return std::u16string_view(inChars).find(c) != std::u16string_view::npos; });
	return text;
}

// ---- integers

template <class Wide>
Wide ConvertWith(const char* inText, char** outEnd);
// Base 0 lets the C library choose the base from the prefix. Since IntegerText allows only digits
// and signs, a leading 0 means octal: "010" gives 8, and "09" stops at the 9 and is refused.
template <>
long long ConvertWith<long long>(const char* inText, char** outEnd)
{
	return std::strtoll(inText, outEnd, 0);
}
template <>
unsigned long long ConvertWith<unsigned long long>(const char* inText, char** outEnd)
{
	return std::strtoull(inText, outEnd, 0);
}

// The text of an integer without its surrounding white space, when it is
// made of 1 to 30 digits and signs.
bool IntegerText(const VString& inValue, std::string& outText)
{
	std::u16string text = U16(inValue);
	size_t first = 0, last = text.size();
	while (first < last && std::iswspace(static_cast<wint_t>(text[first])))
		++first;
	while (last > first && std::iswspace(static_cast<wint_t>(text[last - 1])))
		--last;
	if (last - first < 1 || last - first > 30)
		return false;
	outText.clear();
	// " 42 " gives "42", while "4 2" and "0x10" are refused here; the order of signs is left to
	// the conversion, which refuses "+-5" because it stops at the first character.
	for (size_t i = first; i < last; ++i) {
		const char16_t c = text[i];
		if (!((c >= u'0' && c <= u'9') || c == u'+' || c == u'-'))
			return false;
		outText.push_back(static_cast<char>(c));
	}
	return true;
}

template <class T>
bool ConvertInteger(const VString& inValue, T& ioTarget)
{
	std::string text;
	if (!IntegerText(inValue, text))
		return false;
	using Wide = std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>;
	// errno is cleared so that an ERANGE from strtoll or strtoull marks overflow of the wide type;
	// end must reach the terminator, so trailing text is refused.
	errno = 0;
	char* end = nullptr;
	const Wide value = ConvertWith<Wide>(text.c_str(), &end);
	if (errno != 0 || end == nullptr || *end != 0)
		return false;
	// Narrowing check: with a 32-bit int, "3000000000" fits long long but is above the int maximum
	// and is refused. ioTarget is written only after every check passes, so it keeps its old value
	// on failure.
	if constexpr (std::is_signed_v<T>) {
		if (value < static_cast<Wide>(std::numeric_limits<T>::min()) ||
			value > static_cast<Wide>(std::numeric_limits<T>::max()))
			return false;
	} else {
		// The C library reads "-1" as the largest unsigned number: a minus
		// sign before anything but zero is out of range.
		if (text.find('-') != std::string::npos && value != 0)
			return false;
		// "-0" passes the sign check above because its value is 0.
		if (value > static_cast<Wide>(std::numeric_limits<T>::max()))
			return false;
	}
	ioTarget = static_cast<T>(value);
	return true;
}

// ---- help

constexpr const char* kGreen = "\x1b[0;32m";
constexpr const char* kYellow = "\x1b[0;33m";
constexpr const char* kReset = "\x1b[0m";
// A description starts at column 29; wrapped description lines are cut at 49 characters and
// paragraphs at 79, so 29 + 49 = 78 columns at most for a description line.
constexpr size_t kDescriptionIndent = 29;
constexpr size_t kDescriptionLimit = 49;
constexpr size_t kParagraphLimit = 79;

// The characters where WrapHelpText may cut a line.
bool IsWrapSeparator(char16_t inChar)
{
	return inChar == u' ' || inChar == u'.' || inChar == u'\r' || inChar == u'\n' || inChar == u'\t';
}

// Cuts the text at separators into lines of at most the limit; a line feed
// of the text ends a line too. Lines after the first of a description are
// indented to its column. A line is cut at the last separator it holds: a
// blank there is dropped, a full stop stays at the line's end, and no other
// character is ever dropped. A word longer than the limit has a line of its
// own, whole.
void WrapHelpText(const std::u16string& inText, bool inDescription, bool inColours, std::u16string& ioOut)
{
	const size_t limit = inDescription ? kDescriptionLimit : kParagraphLimit;
	// Appended in place rather than joined with operator+: at -O3 g++ 12
	// sees the inlined join as a possibly overlapping copy (-Wrestrict).
	std::u16string lineEnd(1, u'\n');
	if (inDescription)
		lineEnd.append(kDescriptionIndent, u' ');
	// Writes one line up to the cut. A full stop at the cut stays on this line, any other
	// character there is dropped, and the line end carries the description indent.
	const auto writeLine = [&](size_t inStart, size_t inCut) {
		const size_t end = inCut < inText.size() && inText[inCut] == u'.' ? inCut + 1 : inCut;
		ioOut.append(inText, inStart, end - inStart);
		ioOut += lineEnd;
	};
	constexpr size_t kNone = std::u16string::npos;
	size_t start = 0;	// the current line's first character
	size_t last = kNone; // the last separator of the current line
	size_t pos = 0;
	// Each pass finds the next separator s from pos. It either records s as the line's last cut
	// point, or emits a line when the text from start to s exceeds the limit or s is a line feed.
	// For a paragraph (limit 79), if the separator after a long word is at 85 and the last blank
	// was at 70, the text 0..70 is written and the scan resumes at 71, so the word is measured
	// again on the new line.
	for (;;) {
		size_t s = pos;
		while (s < inText.size() && !IsWrapSeparator(inText[s]))
			++s;
		if (s >= inText.size())
			break;
		if (s - start > limit && last != kNone && last > start) {
			// The word up to s goes to the next line, looked at again there.
			writeLine(start, last);
			start = pos = last + 1;
			last = kNone;
		} else if (s - start > limit || inText[s] == u'\n') {
			writeLine(start, s);
			start = pos = s + 1;
			last = kNone;
		} else {
			last = s;
			pos = s + 1;
		}
	}
	// The text after the last separator found is appended as it stands.
	if (start < inText.size())
		ioOut.append(inText, start, std::u16string::npos);
	// HelpUsage colours a paragraph before this call, so this reset closes that colour; a
	// description's colour was already reset after its names.
	if (!inDescription && inColours)
		ioOut += u"\x1b[0m";
	ioOut += u'\n';
}

// Widens each byte of an ASCII string to one UTF-16 unit, for the colour escape sequences.
void AppendASCII(std::u16string& ioOut, const char* inText)
{
	for (const char* c = inText; *c != 0; ++c)
		ioOut.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
}

void AppendOptionLine(const VOptionBase& inOption, bool inColours, std::u16string& ioOut)
{
	if (inColours)
		AppendASCII(ioOut, kGreen);
	const bool hasLong = inOption.fLongName.GetLength() > 0;
	if (inOption.HasShortName()) {
		ioOut += u"  -";
		ioOut.push_back(inOption.fShortName);
		if (hasLong)
			ioOut += u", ";
		else if (inOption.fRequiresValue)
			ioOut.append(u" VALUE").append(14, u' ');
		else
			ioOut += std::u16string(20, u' ');
	} else {
		ioOut += std::u16string(6, u' ');
	}
	// A long name follows "-x, " or six blanks and is padded so that the description starts at
	// column 29. For "--verbose", width is 9 + 7 = 16, so 14 blanks bring the line to 6 + 9 + 14 =
	// 29 characters.
	if (hasLong) {
		ioOut += u"--" + U16(inOption.fLongName);
		size_t width = 9 + static_cast<size_t>(inOption.fLongName.GetLength());
		if (inOption.fRequiresValue) {
			ioOut += u"=VALUE";
			width += 6;
		}
		// A long name of 21 characters or more (15 or more with =VALUE) leaves no room, so the
		// description moves to the next line at the same indent.
		if (width < 30)
			ioOut += std::u16string(30 - width, u' ');
		else
			ioOut.append(1, u'\n').append(kDescriptionIndent, u' ');
	}
	if (inColours)
		AppendASCII(ioOut, kReset);
	const std::u16string description = WithoutChars(inOption.fDescription, u"\t");
	// A description of up to 50 characters goes out as it is; a longer one is wrapped at 49, with
	// continuation lines indented to column 29.
	if (description.size() <= 50) {
		ioOut += description;
		ioOut += u'\n';
	} else {
		WrapHelpText(description, true, inColours, ioOut);
	}
}

// Escapes text for a JSON string; the callers add the quotes around it.
std::u16string JSONText(const std::u16string& inText)
{
	VString escaped;
	FromU16(inText).GetJSONString(escaped, 0);
	return U16(escaped);
}

} // namespace

// ---- converters

namespace Extension::CommandLineParser {

// Accepts exactly "1" or "0", or the words true and false as EqualToString compares them with
// false as its second argument; any other text fails and leaves ioTarget unchanged.
bool Argument<bool>::Append(VCommandLineParser&, bool& ioTarget, const VString& inValue)
{
	if (inValue.EqualToStringRaw(VString("1")) || inValue.EqualToString(VString("true"), false)) {
		ioTarget = true;
		return true;
	}
	if (inValue.EqualToStringRaw(VString("0")) || inValue.EqualToString(VString("false"), false)) {
		ioTarget = false;
		return true;
	}
	return false;
}

// Each integer converter leaves ioTarget unchanged on failure, because ConvertInteger writes it
// last.
bool Argument<int>::Append(VCommandLineParser&, int& ioTarget, const VString& inValue)
{
	return ConvertInteger(inValue, ioTarget);
}

bool Argument<unsigned int>::Append(VCommandLineParser&, unsigned int& ioTarget, const VString& inValue)
{
	return ConvertInteger(inValue, ioTarget);
}

bool Argument<long long>::Append(VCommandLineParser&, long long& ioTarget, const VString& inValue)
{
	return ConvertInteger(inValue, ioTarget);
}

bool Argument<unsigned long long>::Append(VCommandLineParser&, unsigned long long& ioTarget, const VString& inValue)
{
	return ConvertInteger(inValue, ioTarget);
}

// Returns true only when realpath resolves the text; realpath follows symbolic links, makes the
// path absolute and needs the file to exist. Otherwise outPath holds the text as typed and false
// is returned, and an empty or null text clears outPath.
bool ResolveRealPath(const VString& inText, VFilePath& outPath)
{
	if (inText.IsNull() || inText.GetLength() == 0) {
		outPath.Clear();
		return false;
	}
	// Names that are not UTF-8 cross the text as escaped bytes.
	std::string text;
	// Text that does not convert to bytes is not resolved.
	char* resolved = XLinuxPathBytes::ToBytes(inText, text) ? ::realpath(text.c_str(), nullptr) : nullptr;
	if (resolved == nullptr) {
		outPath.FromFullPath(inText, FPS_POSIX);
		return false;
	}
	std::string path(resolved);
	std::free(resolved);
	struct stat info{};
	// A directory is given a trailing slash, so /tmp resolves to /tmp/ and the path names a
	// folder.
	if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && path.back() != '/')
		path.push_back('/');
	VString resolvedText;
	XLinuxPathBytes::ToText(path.data(), path.size(), resolvedText);
	outPath.FromFullPath(resolvedText, FPS_POSIX);
	return true;
}

bool Argument<VFilePath>::Append(VCommandLineParser&, VFilePath& ioTarget, const VString& inValue)
{
	// Never refuses: an unresolved name is kept as typed, and checking it is left to the caller.
	ResolveRealPath(inValue, ioTarget);
	return true;
}

bool Argument<VRefPtr<VFile>>::Append(VCommandLineParser&, VRefPtr<VFile>& ioTarget, const VString& inValue)
{
	VFilePath path;
	// Refuses a name that does not resolve or that resolves to a folder, and clears the target.
	if (!ResolveRealPath(inValue, path) || !path.IsFile()) {
		ioTarget = nullptr;
		return false;
	}
	VRefPtr<VFile> file = VRefPtr<VFile>::Adopt(new VFile(path));
	// An alias that resolves is replaced by its target, with errors kept off the task; one that
	// does not resolve stays as itself and must then exist.
	if (file->IsAliasFile()) {
		VRefPtr<VFile> target = file;
		StErrorContextInstaller silent(false, true);
		if (VFile::ResolveAliasFile(target, false) == VE_OK && target)
			file = target;
	}
	if (!file->Exists()) {
		ioTarget = nullptr;
		return false;
	}
	ioTarget = file;
	return true;
}

bool Argument<VRefPtr<VFolder>>::Append(VCommandLineParser&, VRefPtr<VFolder>& ioTarget, const VString& inValue)
{
	VFilePath path;
	if (!ResolveRealPath(inValue, path) || !path.IsFolder()) {
		ioTarget = nullptr;
		return false;
	}
	ioTarget = VRefPtr<VFolder>::Adopt(new VFolder(path));
	return true;
}

bool Argument<VJSONValue>::Append(VCommandLineParser&, VJSONValue& ioTarget, const VString& inValue)
{
	// The target's current type, which the caller sets as its default, picks the conversion. A
	// string takes the text raw, an object or undefined value takes parsed JSON, a boolean takes
	// 1/true/on or 0/false/off, and any other type refuses every value.
	switch (ioTarget.GetType()) {
		case JSON_string:
			ioTarget.SetString(inValue);
			return true;
		case JSON_object:
		case JSON_undefined: {
			// The parser prints its own message: the reader's error is not
			// left on the task.
			StErrorContextInstaller silent(false, true);
			VJSONValue parsed;
			if (parsed.ParseFromString(inValue) != VE_OK)
				return false;
			// The target is replaced only after a successful parse, so a bad value keeps the
			// default.
			ioTarget = parsed;
			return true;
		}
		case JSON_false:
		case JSON_true:
			for (const char* word : {"1", "true", "on"}) {
				if (inValue.EqualToString(VString(word), false)) {
					ioTarget.SetBool(true);
					return true;
				}
			}
			for (const char* word : {"0", "false", "off"}) {
				if (inValue.EqualToString(VString(word), false)) {
					ioTarget.SetBool(false);
					return true;
				}
			}
			return false;
		default:
			return false;
	}
}

} // namespace Extension::CommandLineParser

// ---- options

namespace Private::CommandLineParser {

// An option that does not override this takes no value: _Take treats the nonzero result as a
// failure.
uint32 VOptionBase::AppendArgument(VCommandLineParser&, const VString&)
{
	return 1;
}

// Writes "-x, --name", "-x" or "--name"; returns false and writes nothing when the option has
// neither name.
bool VOptionBase::AppendFullName(VString& ioText) const
{
	const bool hasLong = fLongName.GetLength() > 0;
	if (HasShortName()) {
		ioText.AppendUniChar(u'-');
		ioText.AppendUniChar(fShortName);
		if (hasLong) {
			ioText.AppendCString(", --");
			ioText.AppendString(fLongName);
		}
		return true;
	}
	if (hasLong) {
		ioText.AppendCString("--");
		ioText.AppendString(fLongName);
		return true;
	}
	return false;
}

// Builds a message such as invalid value for argument '-p, --port' got "abc" followed by inReason.
// A value over 80 code units is cut to 80 and followed by "...", and an empty value reads as empty
// value.
void VOptionBase::PrintErrorWhenAppendingInvalidValue(VCommandLineParser& ioParser, const char* inReason,
													   const VString& inValue) const
{
	VString text("invalid value for argument '");
	if (!AppendFullName(text))
		text.AppendCString("<anonymous>");
	text.AppendCString("' got ");
	if (inValue.GetLength() == 0) {
		text.AppendCString("empty value ");
	} else {
		text.AppendUniChar(u'"');
		if (inValue.GetLength() > 80) {
			text.AppendUniChars(inValue.GetCPointer(), 80);
			text.AppendCString("...");
		} else {
			text.AppendString(inValue);
		}
		text.AppendCString("\" ");
	}
	text.AppendCString(inReason);
	ioParser.PrintArgumentError(text);
}

// fRegistrationEnabled is set only when at least one argument follows the program path; the
// parser's SetPositionalOption checks it.
StOptionsInfos::StOptionsInfos(const std::vector<VString>& inArguments)
	: fArguments(inArguments), fRegistrationEnabled(inArguments.size() >= 2)
{
}

StOptionsInfos::~StOptionsInfos()
{
	Clear();
}

// fItems owns every option and paragraph, and fPositional owns its own option; the name maps hold
// pointers into those same objects, so all of them are emptied together.
void StOptionsInfos::Clear()
{
	delete fPositional;
	fPositional = nullptr;
	for (VOptionBase* item : fItems)
		delete item;
	fItems.clear();
	fShortOptions.clear();
	fLongOptions.clear();
}

// emplace keeps an existing entry. A second option with a taken name is still stored in fItems,
// shown in the help and deleted by Clear, but lookups by that name still find the first option.
void StOptionsInfos::RegisterOption(bool inRequiresValue, VOptionBase* inOption)
{
	if (inOption->HasShortName())
		fShortOptions.emplace(inOption->fShortName, std::make_pair(inOption, inRequiresValue));
	if (inOption->fLongName.GetLength() > 0)
		fLongOptions.emplace(U16(inOption->fLongName), std::make_pair(inOption, inRequiresValue));
	fItems.push_back(inOption);
}

// Deletes any previous positional option before replacing it.
void StOptionsInfos::SetPositionalOption(VOptionBase* inOption)
{
	delete fPositional;
	fPositional = inOption;
}

// A paragraph is stored as an option with a blank short name, no long name and the text as its
// description, so the help and the exports keep it in order among the options.
void StOptionsInfos::AddParagraph(const VString& inText)
{
	fItems.push_back(new VOptionBase(u' ', VString(), inText, false));
}

void StOptionsInfos::HelpUsage(const VString& inProgramPath) const
{
	std::u16string out = u"Usage: " + U16(inProgramPath) + u" [OPTION]...";
	if (fPositional != nullptr)
		out += u" [FILE]...";
	out += u'\n';
	// Colours are used only when standard output is a terminal.
	const bool colours = ::isatty(STDOUT_FILENO) == 1;
	// A blank line follows the usage line only when the first shown item is an option; a leading
	// paragraph follows the usage line directly.
	for (const VOptionBase* item : fItems) {
		if (item->fHidden)
			continue;
		if (!item->IsParagraph())
			out += u'\n';
		break;
	}
	for (const VOptionBase* item : fItems) {
		if (item->fHidden)
			continue;
		if (!item->IsParagraph()) {
			AppendOptionLine(*item, colours, out);
			continue;
		}
		const std::u16string text = WithoutChars(item->fDescription, u"\t");
		if (text.empty())
			continue;
		if (colours)
			AppendASCII(out, kYellow);
		if (text.size() > kParagraphLimit) {
			WrapHelpText(text, false, colours, out);
		} else {
			out += text;
			if (colours)
				AppendASCII(out, kReset);
			out += u'\n';
		}
	}
	// Parse answers --help itself when no option is named help, so the help lists it. It shows -h
	// only when no option has that short name, and otherwise uses the blank short name that
	// paragraphs use.
	if (fLongOptions.find(u"help") == fLongOptions.end()) {
		const UniChar shortName = fShortOptions.count(u'h') != 0 ? u' ' : u'h';
		const VOptionBase help(shortName, VString("help"), VString("Display the help and exit"), false);
		AppendOptionLine(help, colours, out);
	}
	const std::string bytes = UTF8(FromU16(out));
	std::fwrite(bytes.data(), 1, bytes.size(), stdout);
	std::fflush(stdout);
}

} // namespace Private::CommandLineParser

// ---- the parser

VCommandLineParser::VCommandLineParser(const std::vector<VString>& inArguments) : fInfos(inArguments) {}

// Set up only when fRegistrationEnabled allows it; otherwise ioTarget is never attached.
void VCommandLineParser::SetPositionalOption(std::vector<VString>& ioTarget)
{
	if (fInfos.fRegistrationEnabled)
		fInfos.SetPositionalOption(
			new Private::CommandLineParser::VArgOption<std::vector<VString>>(u' ', VString(), VString(), ioTarget));
}

void VCommandLineParser::AddParagraph(const VString& inText)
{
	if (fInfos.fParagraphsEnabled)
		fInfos.AddParagraph(inText);
}

void VCommandLineParser::Clear()
{
	fInfos.Clear();
}

void VCommandLineParser::Print(const VString& inText) const
{
	WriteLine(stdout, inText);
}

// Returns 1 so that callers can return the result as Parse's error code.
uint32 VCommandLineParser::PrintArgumentError(const VString& inText) const
{
	WriteLine(stderr, inText);
	return 1;
}

// Any nonzero result of AppendArgument becomes 1.
uint32 VCommandLineParser::_Take(VOptionBase* inOption, const VString& inValue)
{
	return inOption->AppendArgument(*this, inValue) == 0 ? 0 : 1;
}

// Looks from ioNextFree for the first argument that is past the end of options or does not start
// with a dash. A "--" found on the way becomes the end of options, and the argument after it, if
// any, is the value. For "-o -v out", the search from -o passes over -v and returns the index of
// out.
int32 VCommandLineParser::_FindValue(size_t& ioNextFree, size_t& ioEndOfOptions) const
{
	const std::vector<VString>& args = fInfos.fArguments;
	for (size_t k = ioNextFree; k < args.size(); ++k) {
		if (k > ioEndOfOptions || !StartsWithDash(args[k]))
			return static_cast<int32>(k);
		if (args[k].EqualToStringRaw(VString("--"))) {
			ioEndOfOptions = k;
			return k + 1 < args.size() ? static_cast<int32>(k + 1) : -1;
		}
	}
	return -1;
}

// On success ioNextFree moves past the value taken, so later searches and the walk in Parse skip
// it.
uint32 VCommandLineParser::_TakeNextValue(VOptionBase* inOption, size_t& ioNextFree, size_t& ioEndOfOptions)
{
	const int32 found = _FindValue(ioNextFree, ioEndOfOptions);
	if (found < 0) {
		VString text("error: missing value for option ");
		inOption->AppendFullName(text);
		return PrintArgumentError(text);
	}
	ioNextFree = static_cast<size_t>(found) + 1;
	return _Take(inOption, fInfos.fArguments[static_cast<size_t>(found)]);
}

// Returns 0 when every argument was taken, 1 after printing an error and 2 after printing the
// help; index 0 holds the program path.
uint32 VCommandLineParser::Parse()
{
	const std::vector<VString>& args = fInfos.fArguments;
	if (args.size() < 2)
		return 0;
	// Where the options end: arguments after the first "--" are positional.
	// An index rather than a flag, for a value search may meet the "--"
	// ahead of the walk, and the options before it still count.
	size_t endOfOptions = std::string::npos;
	// nextFree is the first argument that no option has taken as its value. For "prog -o out in",
	// -o takes out and sets nextFree to 3, so at index 2 the walk skips out, and at index 3 it
	// treats in as positional.
	size_t nextFree = 1;
	for (size_t i = 1; i < args.size(); ++i) {
		const VString& arg = args[i];
		// Past "--" every argument is positional, including those that start with a dash.
		if (i > endOfOptions || !StartsWithDash(arg)) {
			if (i < nextFree)
				continue;
			nextFree = i;
			if (fInfos.fPositional == nullptr) {
				VString text("error: unknown option `");
				text.AppendString(arg);
				text.AppendUniChar(u'`');
				return PrintArgumentError(text);
			}
			if (_Take(fInfos.fPositional, arg) != 0)
				return 1;
			continue;
		}
		if (arg.EqualToStringRaw(VString("--"))) {
			endOfOptions = i;
			continue;
		}
		// GetUniChar is 1-based, so this checks for a second dash.
		if (arg.GetLength() >= 2 && arg.GetUniChar(2) == u'-') {
			if (i >= nextFree)
				nextFree = i + 1;
			const std::u16string name = U16(arg).substr(2);
			const size_t equal = name.find(u'=');
			// For --name=value, only an option that requires a value accepts it, and the value may
			// be empty.
			if (equal != std::u16string::npos) {
				const std::u16string key = name.substr(0, equal);
				auto found = fInfos.fLongOptions.find(key);
				if (found == fInfos.fLongOptions.end()) {
					// When no option is named help, --help=... gets the invalid value message
					// instead of unknown option.
					VString text(key == u"help" ? "error: invalid value for option  `" : "error: unknown option `");
					text.AppendString(FromU16(key));
					text.AppendUniChar(u'`');
					return PrintArgumentError(text);
				}
				if (!found->second.second) {
					VString text("error: a value for option `");
					text.AppendString(FromU16(key));
					text.AppendCString("` is not required");
					return PrintArgumentError(text);
				}
				if (_Take(found->second.first, FromU16(name.substr(equal + 1))) != 0)
					return 1;
				continue;
			}
			auto found = fInfos.fLongOptions.find(name);
			if (found == fInfos.fLongOptions.end()) {
				if (name == u"help") {
					fInfos.HelpUsage(args[0]);
					return 2;
				}
				VString text("error: unknown option `");
				text.AppendString(FromU16(name));
				text.AppendUniChar(u'`');
				return PrintArgumentError(text);
			}
			// A flag is set; an option that needs a value takes the next free argument.
			if (!found->second.second) {
				found->second.first->SetFlag();
			} else if (_TakeNextValue(found->second.first, nextFree, endOfOptions) != 0) {
				return 1;
			}
			continue;
		}
		// These two arguments are skipped together with the value found after them, and neither is
		// reported as unknown.
		if (arg.EqualToStringRaw(VString("-ApplePersistenceIgnoreState")) ||
			arg.EqualToStringRaw(VString("-NSDocumentRevisionsDebugMode"))) {
			if (i >= nextFree)
				nextFree = i + 1;
			const int32 value = _FindValue(nextFree, endOfOptions);
			if (value >= 0)
				nextFree = static_cast<size_t>(value) + 1;
			continue;
		}
		if (i >= nextFree)
			nextFree = i + 1;
		if (arg.GetLength() == 1)
			return PrintArgumentError(VString("error: missing short option `-`"));
		// Each letter after the dash is a separate option, so "-vx" means -v then -x. Each letter
		// that needs a value takes the next free argument in turn, so in "-ab 1 2" a gets 1 and b
		// gets 2.
		for (VIndex position = 2; position <= arg.GetLength(); ++position) {
			const UniChar letter = arg.GetUniChar(position);
			auto found = fInfos.fShortOptions.find(letter);
			if (found == fInfos.fShortOptions.end()) {
				// ? and h print the help when no option has that letter.
				if (letter == u'?' || letter == u'h') {
					fInfos.HelpUsage(args[0]);
					return 2;
				}
				VString text("error: unknown option `");
				text.AppendUniChar(letter);
				text.AppendUniChar(u'`');
				return PrintArgumentError(text);
			}
			if (!found->second.second) {
				found->second.first->SetFlag();
			} else if (_TakeNextValue(found->second.first, nextFree, endOfOptions) != 0) {
				return 1;
			}
		}
	}
	return 0;
}

// ---- exports

void VCommandLineParser::ExportAsJSON(VString* outText) const
{
	if (outText == nullptr)
		return;
	std::u16string out;
	// Each line is its pieces appended one after the other, after the tabs
	// of its depth.
	auto line = [&out](int inDepth, std::initializer_list<std::u16string_view> inPieces) {
		out.append(static_cast<size_t>(inDepth), u'\t');
		for (std::u16string_view piece : inPieces)
			out.append(piece);
		out += u'\n';
	};
	auto number = [](size_t inNumber) { return U16(VString(std::to_string(inNumber).c_str())); };
	// The export lists every argument, program path included, and every item in fItems, hidden
	// ones and paragraphs included, but not the positional option.
	const std::vector<VString>& args = fInfos.fArguments;
	line(0, {u"{"});
	line(1, {u"\"arguments\": {"});
	line(2, {u"\"count\": ", number(args.size()), u","});
	line(2, {u"\"values\": ["});
	for (size_t i = 0; i < args.size(); ++i)
		line(3, {u"\"", JSONText(U16(args[i])), u"\"", i + 1 < args.size() ? u"," : u""});
	line(2, {u"]"});
	line(1, {u"},"});
	line(1, {u"\"options\": {"});
	line(2, {u"\"count\": ", number(fInfos.fItems.size()), u","});
	line(2, {u"\"values\": ["});
	for (size_t i = 0; i < fInfos.fItems.size(); ++i) {
		const VOptionBase* item = fInfos.fItems[i];
		line(3, {u"{"});
		if (item->IsParagraph()) {
			line(4, {u"\"paragraph\": \"", JSONText(U16(item->fDescription)), u"\""});
		} else {
			if (item->HasShortName())
				line(4, {u"\"shortName\": \"", JSONText(std::u16string(1, item->fShortName)), u"\","});
			// Names are not checked at registration: a quote or a control
			// character in one must not break the text.
			if (item->fLongName.GetLength() > 0)
				line(4, {u"\"longName\": \"", JSONText(U16(item->fLongName)), u"\","});
			if (item->fRequiresValue)
				line(4, {u"\"requiresValue\": true,"});
			line(4, {u"\"description\": \"", JSONText(U16(item->fDescription)), u"\""});
		}
		line(3, {i + 1 < fInfos.fItems.size() ? u"}," : u"}"});
	}
	line(2, {u"]"});
	line(1, {u"}"});
	line(0, {u"}"});
	outText->AppendString(FromU16(out));
}

void VCommandLineParser::PrintAllArguments(bool inToStandardError) const
{
	VString text;
	ExportAsJSON(&text);
	WriteLine(inToStandardError ? stderr : stdout, text);
}

// Writes a roff OPTIONS section. Each shown option becomes a .TP entry whose .BR line sets the
// names in bold with escaped dashes and VALUE in italics, followed by its description; each
// paragraph becomes a .SS subheading.
void VCommandLineParser::ExportAsManPage(VString* outText) const
{
	if (outText == nullptr)
		return;
	std::u16string out = u".SH OPTIONS\n";
	bool wroteSomething = false;
	for (const VOptionBase* item : fInfos.fItems) {
		if (item->fHidden)
			continue;
		if (item->IsParagraph()) {
			// Paragraphs before the first option are left out.
			if (!wroteSomething)
				continue;
			// Line feeds and tabs are removed first so the heading stays on one line, and JSONText
			// escapes quotes and backslashes inside the quoted heading.
			out += u".SS \"" + JSONText(WithoutChars(item->fDescription, u"\n\t")) + u"\"\n";
			continue;
		}
		out += u".TP\n.BR ";
		const bool hasLong = item->fLongName.GetLength() > 0;
		if (item->HasShortName()) {
			out += u"\\-";
			out.push_back(item->fShortName);
			// .BR alternates bold and roman, so the quoted ", " between the two names is set in
			// roman.
			if (hasLong)
				out += u" \", \" ";
			else if (item->fRequiresValue)
				out += u" \\fIVALUE\\fR";
		}
		if (hasLong) {
			out += u"\\-\\-" + U16(item->fLongName);
			if (item->fRequiresValue)
				out += u"=\\fIVALUE\\fR";
		}
		out += u'\n';
		out += WithoutChars(item->fDescription, u"\n\t");
		out += u'\n';
		wroteSomething = true;
	}
	outText->AppendString(FromU16(out));
}

// Accepts an empty name, which means no long name. Otherwise it needs two or more lowercase
// letters, digits and dashes, neither starting nor ending with a dash: "dry-run" passes, while
// "x", "-x" and "Verbose" do not.
bool VCommandLineParser::ValidateLongOptionName(const VString& inName)
{
	const std::u16string name = U16(inName);
	if (name.empty())
		return true;
	if (name.size() < 2 || name.front() == u'-' || name.back() == u'-')
		return false;
	for (char16_t c : name)
		if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || c == u'-'))
			return false;
	return true;
}

// Accepts ASCII letters and digits, as well as 0 and a blank.
bool VCommandLineParser::ValidateShortOptionName(UniChar inName)
{
	return inName == 0 || inName == u' ' || (inName >= u'0' && inName <= u'9') || (inName >= u'a' && inName <= u'z') ||
		   (inName >= u'A' && inName <= u'Z');
}

} // namespace qirn
