// The command-line parser: values stored, the exact messages, the usage with
// and without colours, and the exports.
#include "core/StStringConverter.h"
#include "core/VString.h"
#include "files/VFile.h"
#include "files/VFolder.h"
#include "files/platform/XLinuxPathBytes.h"
#include "json/VJSONValue.h"
#include "json/VJSONWriter.h"
#include "process/VCommandLineParser.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace qirn {
namespace {

// Builds the argument list the parser expects, with "prog" in front as the program name, so that
// each case lists only what follows it; each string goes through c_str(), so it ends at its first
// NUL byte.
std::vector<VString> Arguments(const std::vector<std::string>& inArgs)
{
	std::vector<VString> args{VString("prog")};
	for (const std::string& arg : inArgs)
		args.emplace_back(arg.c_str());
	return args;
}

// The options of the tests: --pid (int), --name (string), -v/--verbose (a
// flag), -a (string), -b (flag), --count (unsigned), --big (long long),
// --file (vector), and positional files when asked.
struct Options {
	// These defaults are what kDefaults spells out; changing one changes the expected values of
	// every case built from kDefaults or With().
	int fPid = -1;
	VString fName;
	bool fVerbose = false;
	VString fA;
	bool fB = false;
	unsigned int fCount = 0;
	long long fBig = 0;
	// Registered as --huge, an unsigned long long, for the cases at the top of the unsigned 64-bit
	// range.
	unsigned long long fHuge = 0;
	std::vector<VString> fFiles;
	std::vector<VString> fPositional;

	// Binds each option to a field of this struct, so Parse writes straight into the fields.
	// Without inPositional no positional target exists, and a bare word is then reported as an
	// unknown option (the "stray" case).
	void Register(VCommandLineParser& ioParser, bool inPositional)
	{
		ioParser.AddOption(VString("pid"), VString("The caller's process id"), fPid);
		ioParser.AddOption(VString("name"), VString("A name"), fName);
		ioParser.AddOption(u'v', VString("verbose"), VString("Say more"), fVerbose);
		ioParser.AddOption(u'a', VString(), VString("Option a"), fA);
		ioParser.AddOption(u'b', VString(), VString("Option b"), fB);
		ioParser.AddOption(VString("count"), VString("A count"), fCount);
		ioParser.AddOption(VString("big"), VString("A big one"), fBig);
		ioParser.AddOption(VString("huge"), VString("A huge one"), fHuge);
		ioParser.AddOption(VString("file"), VString("Files"), fFiles);
		if (inPositional)
			ioParser.SetPositionalOption(fPositional);
	}
	// Keys come in a fixed order, separated by single spaces, with booleans printed as 0 or 1 and
	// vector items in brackets; kDefaults and With() rely on this exact layout.
	std::string Dump() const
	{
		std::string dump = "pid=" + std::to_string(fPid) + " name=" + to_string(fName) + " v=" + std::to_string(fVerbose) +
						   " a=" + to_string(fA) + " b=" + std::to_string(fB) + " count=" + std::to_string(fCount) +
						   " big=" + std::to_string(fBig) + " huge=" + std::to_string(fHuge) + " files=";
		for (const VString& file : fFiles)
			dump += "[" + to_string(file) + "]";
		dump += " pos=";
		for (const VString& file : fPositional)
			dump += "[" + to_string(file) + "]";
		return dump;
	}
};

// The parser's return code, the fields as Dump() wrote them, and whatever was written to standard
// error during Parse.
struct ParseResult {
	uint32 fResult;
	std::string fValues;
	std::string fError;
};

// A fresh parser and a fresh Options per call, so no case sees another's values. Standard output
// is captured only to keep usage text out of the test log and is thrown away; only standard error
// is compared. The braced initialiser runs in order, so the dump is taken before the capture of
// standard error ends.
ParseResult ParseWith(const std::vector<std::string>& inArgs, bool inPositional)
{
	const std::vector<VString> args = Arguments(inArgs);
	VCommandLineParser parser(args);
	Options options;
	options.Register(parser, inPositional);
	::testing::internal::CaptureStdout();
	::testing::internal::CaptureStderr();
	const uint32 result = parser.Parse();
	ParseResult answer{result, options.Dump(), ::testing::internal::GetCapturedStderr()};
	::testing::internal::GetCapturedStdout();
	return answer;
}

// Must equal Dump() of an untouched Options with no positional target.
const std::string kDefaults = "pid=-1 name= v=0 a= b=0 count=0 big=0 huge=0 files= pos=";

// Replaces one key's value in kDefaults. " key=" is searched first so that a key is matched as a
// whole word; "pid" sits at the start with no space before it, so it falls back to "key=".
// Example: With("pid", "42") finds "pid=" at 0, the next space at 6, and turns "pid=-1" into
// "pid=42". The last key, "pos", has no space after it, so the replacement runs to the end of the
// string.
std::string With(const std::string& inKey, const std::string& inValue)
{
	std::string values = kDefaults;
	const size_t at = values.find(" " + inKey + "=") != std::string::npos ? values.find(" " + inKey + "=") + 1
																			 : values.find(inKey + "=");
	const size_t end = values.find(' ', at);
	values.replace(at, (end == std::string::npos ? values.size() : end) - at, inKey + "=" + inValue);
	return values;
}

TEST(CommandLineParser, ParsesValuesAndReportsErrors)
{
	// A result of 1 marks a refused command line and 0 an accepted one. The expected values show
	// which assignments survive an error: an out-of-range number leaves every field at its
	// default, while a value found past "--" is still stored when a later option is unknown.
	struct Case {
		std::vector<std::string> fArgs;
		bool fPositional;
		uint32 fResult;
		std::string fValues;
		std::string fError;
	};
	// clang-format off
	const Case cases[] = {
		{{}, false, 0, kDefaults, ""},
		{{"--pid=42"}, false, 0, With("pid", "42"), ""},
		{{"--pid", "42"}, false, 0, With("pid", "42"), ""},
		{{"--pid", " +7 "}, false, 0, With("pid", "7"), ""},
		{{"--pid=010"}, false, 0, With("pid", "8"), ""},  // octal, as the C library reads it
		{{"--pid=-5"}, false, 0, With("pid", "-5"), ""},
		{{"--pid=2147483647"}, false, 0, With("pid", "2147483647"), ""},
		{{"--pid=4294967297"}, false, 1, kDefaults,
		 "invalid value for argument '--pid' got \"4294967297\" expected a signed integral\n"},
		{{"--pid=-2147483649"}, false, 1, kDefaults,
		 "invalid value for argument '--pid' got \"-2147483649\" expected a signed integral\n"},
		{{"--pid=99999999999999999999"}, false, 1, kDefaults,
		 "invalid value for argument '--pid' got \"99999999999999999999\" expected a signed integral\n"},
		{{"--pid=0x10"}, false, 1, kDefaults,
		 "invalid value for argument '--pid' got \"0x10\" expected a signed integral\n"},
		{{"--pid="}, false, 1, kDefaults,
		 "invalid value for argument '--pid' got empty value expected a signed integral\n"},
		{{"--count=4294967295"}, false, 0, With("count", "4294967295"), ""},
		{{"--count=4294967296"}, false, 1, kDefaults,
		 "invalid value for argument '--count' got \"4294967296\" expected an unsigned integral\n"},
		{{"--count=-1"}, false, 1, kDefaults,
		 "invalid value for argument '--count' got \"-1\" expected an unsigned integral\n"},
		{{"--big=-9223372036854775808"}, false, 0, With("big", "-9223372036854775808"), ""},
		{{"--huge=18446744073709551615"}, false, 0, With("huge", "18446744073709551615"), ""},
		{{"--huge=-1"}, false, 1, kDefaults,
		 "invalid value for argument '--huge' got \"-1\" expected an unsigned integral\n"},
		{{"--pid", "-5"}, false, 1, kDefaults, "error: missing value for option --pid\n"},
		{{"--pid"}, false, 1, kDefaults, "error: missing value for option --pid\n"},
		{{"--name=x=y"}, false, 0, With("name", "x=y"), ""},
		{{"--verbose"}, false, 0, With("v", "1"), ""},
		{{"--verbose=1"}, false, 1, kDefaults, "error: a value for option `verbose` is not required\n"},
		{{"--nope"}, false, 1, kDefaults, "error: unknown option `nope`\n"},
		{{"--nope=3"}, false, 1, kDefaults, "error: unknown option `nope`\n"},
		{{"--help=3"}, false, 1, kDefaults, "error: invalid value for option  `help`\n"},
		{{"-"}, false, 1, kDefaults, "error: missing short option `-`\n"},
		{{"-x"}, false, 1, kDefaults, "error: unknown option `x`\n"},
		{{"-ab", "x"}, false, 0, "pid=-1 name= v=0 a=x b=1 count=0 big=0 huge=0 files= pos=", ""},
		{{"--name", "-b", "v"}, false, 0, "pid=-1 name=v v=0 a= b=1 count=0 big=0 huge=0 files= pos=", ""},
		{{"-a", "--", "-x"}, true, 0, With("a", "-x"), ""},
		{{"--", "-v", "--pid=3"}, true, 0, With("pos", "[-v][--pid=3]"), ""},
		// A value found past a "--" leaves the options passed over on the
		// way to be handled where they stand.
		{{"--name", "-b", "--", "val"}, false, 0, "pid=-1 name=val v=0 a= b=1 count=0 big=0 huge=0 files= pos=", ""},
		{{"--name", "--unknown", "--", "val"}, false, 1, With("name", "val"), "error: unknown option `unknown`\n"},
		{{"--name", "-v", "--", "val", "-x"}, true, 0,
		 "pid=-1 name=val v=1 a= b=0 count=0 big=0 huge=0 files= pos=[-x]", ""},
		{{"-a", "--name", "--", "x", "-y"}, false, 0, "pid=-1 name=-y v=0 a=x b=0 count=0 big=0 huge=0 files= pos=", ""},
		{{"--name", "--", "--"}, true, 0, With("name", "--"), ""},
		{{"one", "--file", "f1", "two", "--file=f2"}, true, 0,
		 "pid=-1 name= v=0 a= b=0 count=0 big=0 huge=0 files=[f1][f2] pos=[one][two]", ""},
		{{"stray"}, false, 1, kDefaults, "error: unknown option `stray`\n"},
		{{"-ApplePersistenceIgnoreState", "YES", "-v"}, false, 0, With("v", "1"), ""},
	};
	// clang-format on
	for (const Case& c : cases) {
		// The arguments are joined with spaces, so a failing case names its own command line.
		std::string trace;
		for (const std::string& arg : c.fArgs)
			trace += arg + " ";
		SCOPED_TRACE(trace);
		const ParseResult result = ParseWith(c.fArgs, c.fPositional);
		EXPECT_EQ(result.fResult, c.fResult);
		EXPECT_EQ(result.fValues, c.fValues);
		EXPECT_EQ(result.fError, c.fError);
	}
}

// Calls the bool conversion directly. "true" and "false" are accepted in any case, along with 1
// and 0. "yes", the empty string and a value with a leading blank are refused. The target starts
// false, so a refused case only shows that it was not set to true.
TEST(CommandLineParser, BooleanValues)
{
	struct Case {
		const char* fValue;
		bool fConverted;
		bool fResult;
	};
	for (const Case& c : {Case{"1", true, true}, Case{"true", true, true}, Case{"TRUE", true, true},
						  Case{"0", true, false}, Case{"False", true, false}, Case{"yes", false, false},
						  Case{"", false, false}, Case{" 1", false, false}}) {
		SCOPED_TRACE(c.fValue);
		std::vector<VString> args = Arguments({});
		VCommandLineParser parser(args);
		bool target = false;
		EXPECT_EQ(Extension::CommandLineParser::Argument<bool>::Append(parser, target, VString(c.fValue)), c.fConverted);
		EXPECT_EQ(target, c.fResult);
	}
}

// Eighty characters plus one: the message keeps the first eighty and adds "...". The second parse
// repeats the same input and checks that it is refused with result 1.
TEST(CommandLineParser, AnInvalidValueShowsAtMostEightyCharacters)
{
	const std::string eighty(80, '7');
	std::string longer = eighty + "x";
	ParseResult result = ParseWith({"--pid=" + longer}, false);
	EXPECT_EQ(result.fError, "invalid value for argument '--pid' got \"" + eighty + "...\" expected a signed integral\n");
	result = ParseWith({"--pid=" + eighty + "x"}, false);
	EXPECT_EQ(result.fResult, 1u);
}

// With the program name as the only argument, the exported options count is 0, since the arguments
// block always includes the program name. Parse succeeds and leaves pid at 9.
TEST(CommandLineParser, NothingIsRegisteredWithoutArguments)
{
	std::vector<VString> args{VString("prog")};
	VCommandLineParser parser(args);
	int pid = 9;
	parser.AddOption(VString("pid"), VString("id"), pid);
	VString json;
	parser.ExportAsJSON(&json);
	EXPECT_NE(to_string(json).find("\"count\": 0,"), std::string::npos);
	EXPECT_EQ(parser.Parse(), 0u);
	EXPECT_EQ(pid, 9);
}

// An existing folder resolves through ".." to its real path with a trailing slash. A path that
// does not exist is kept as given, and Parse still returns 0.
TEST(CommandLineParser, FilePathsAreResolved)
{
	std::vector<VString> args = Arguments({"--path", "/tmp/../tmp", "--other", "/no/such/place"});
	VCommandLineParser parser(args);
	VFilePath path, other;
	parser.AddOption(VString("path"), VString("p"), path);
	parser.AddOption(VString("other"), VString("o"), other);
	EXPECT_EQ(parser.Parse(), 0u);
	EXPECT_EQ(to_string(path.GetPath(FPS_POSIX)), "/tmp/");
	EXPECT_EQ(to_string(other.GetPath(FPS_POSIX)), "/no/such/place");
}

// Files and folders must exist, as what they are; a link is followed to
// its target. A refused value empties the target.
TEST(CommandLineParser, FilesAndFoldersMustExist)
{
	testing::TempFolder temp;
	const std::string file = temp / "notes.txt";
	const std::string folder = temp / "sub";
	ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
	const int made = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
	ASSERT_GE(made, 0);
	::close(made);
	ASSERT_EQ(::symlink(file.c_str(), (temp / "link").c_str()), 0);
	struct Case {
		std::string fValue;
		bool fFile;	  // converted as a file, and the path it gives
		std::string fFilePath;
		bool fFolder; // converted as a folder
		std::string fFolderPath;
	};
	// Paths with ".." and a symbolic link both resolve to the file itself. A folder gets a
	// trailing slash whether or not one was typed. A missing path and the empty string are refused
	// as both a file and a folder.
	const Case cases[] = {
		{file, true, file, false, ""},
		{temp / "sub/../notes.txt", true, file, false, ""},
		{temp / "link", true, file, false, ""},
		{folder, false, "", true, folder + "/"},
		{folder + "/", false, "", true, folder + "/"},
		{temp / "missing", false, "", false, ""},
		{"", false, "", false, ""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fValue);
		std::vector<VString> args = Arguments({});
		VCommandLineParser parser(args);
		// The target starts non-null, so a refused value is seen as the target turning null rather
		// than as one that was never set.
		VRefPtr<VFile> fileTarget = VRefPtr<VFile>::Adopt(new VFile(VString("/etc/hostname"), FPS_POSIX));
		EXPECT_EQ(Extension::CommandLineParser::Argument<VRefPtr<VFile>>::Append(parser, fileTarget,
																				 VString(c.fValue.c_str())),
				  c.fFile);
		EXPECT_EQ(fileTarget ? to_string(fileTarget->GetPath().GetPath(FPS_POSIX)) : "", c.fFilePath);
		VRefPtr<VFolder> folderTarget = VRefPtr<VFolder>::Adopt(new VFolder(VString("/etc/"), FPS_POSIX));
		EXPECT_EQ(Extension::CommandLineParser::Argument<VRefPtr<VFolder>>::Append(parser, folderTarget,
																				   VString(c.fValue.c_str())),
				  c.fFolder);
		EXPECT_EQ(folderTarget ? to_string(folderTarget->GetPath().GetPath(FPS_POSIX)) : "", c.fFolderPath);
	}
	// As options, with the invalid-value message.
	std::vector<VString> args = Arguments({"--in", file, "--out", temp / "missing"});
	VCommandLineParser parser(args);
	VRefPtr<VFile> in;
	VRefPtr<VFolder> out;
	parser.AddOption(VString("in"), VString("i"), in);
	parser.AddOption(VString("out"), VString("o"), out);
	// Parse returns 1 because --out names a missing folder, while --in, handled first, still holds
	// its file. out starts null, so EXPECT_FALSE only shows that nothing was stored in it.
	EXPECT_EQ(parser.Parse(), 1u);
	ASSERT_TRUE(in);
	EXPECT_FALSE(out);
}

// A JSON target converts by its kind.
TEST(CommandLineParser, JSONValuesByTheTargetsKind)
{
	// The conversion depends on what the target already holds. A string target takes the text
	// verbatim, even when it is not JSON. An object or undefined target parses the text, and an
	// object keeps its old value on bad JSON. A boolean target takes on and off as well as true,
	// false, 1 and 0, in any case, and refuses "yes". A number target refuses even a number.
	struct Case {
		const char* fName;
		std::function<void(VJSONValue&)> fKind;
		const char* fValue;
		bool fConverted;
		const char* fResult; // the target as JSON text afterwards
	};
	auto asString = [](VJSONValue& v) { v.SetString(VString("old")); };
	auto asObject = [](VJSONValue& v) { v.ParseFromString(VString("{\"old\":1}")); };
	auto asUndefined = [](VJSONValue& v) { v.SetUndefined(); };
	auto asFalse = [](VJSONValue& v) { v.SetBool(false); };
	auto asTrue = [](VJSONValue& v) { v.SetBool(true); };
	auto asNumber = [](VJSONValue& v) { v.SetNumber(3); };
	const Case cases[] = {
		{"string takes the text", asString, "{not json", true, "\"{not json\""},
		{"object parses", asObject, "{\"a\":[1,2]}", true, "{\"a\":[1,2]}"},
		{"undefined parses", asUndefined, "[true]", true, "[true]"},
		{"object refuses bad JSON and stays", asObject, "{\"a\":", false, "{\"old\":1}"},
		{"false takes on", asFalse, "on", true, "true"},
		{"false takes TRUE", asFalse, "TRUE", true, "true"},
		{"true takes off", asTrue, "off", true, "false"},
		{"true takes 0", asTrue, "0", true, "false"},
		{"true refuses yes", asTrue, "yes", false, "true"},
		{"a number refuses", asNumber, "4", false, "3"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fName);
		std::vector<VString> args = Arguments({});
		VCommandLineParser parser(args);
		VJSONValue target;
		c.fKind(target);
		EXPECT_EQ(Extension::CommandLineParser::Argument<VJSONValue>::Append(parser, target, VString(c.fValue)),
				  c.fConverted);
		VString text;
		// kOption_Quotes puts quotes around string values, so a string target and a parsed value
		// can be told apart in the expected text.
		target.Stringify(text, VJSONWriter::kOption_Quotes);
		EXPECT_EQ(to_string(text), c.fResult);
	}
}

// A folder whose name is not UTF-8 resolves to itself, its bytes kept.
TEST(CommandLineParser, APathThatIsNotUTF8IsResolved)
{
	// The folder's name contains a byte that is not valid UTF-8. ToText carries the raw bytes into
	// a VString, ResolveRealPath resolves it, and ToBytes must give back the same bytes that
	// realpath reports, plus the folder's trailing slash. An empty path is refused.
	testing::TempFolder temp;
	const std::string folder = temp / "caf\xE9";
	ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
	VString text;
	XLinuxPathBytes::ToText(folder.data(), folder.size(), text);
	VFilePath path;
	EXPECT_TRUE(Extension::CommandLineParser::ResolveRealPath(text, path));
	std::string bytes;
	ASSERT_TRUE(XLinuxPathBytes::ToBytes(path.GetPath(FPS_POSIX), bytes));
	char* real = ::realpath(folder.c_str(), nullptr);
	ASSERT_NE(real, nullptr);
	EXPECT_EQ(bytes, std::string(real) + "/");
	std::free(real);
	EXPECT_FALSE(Extension::CommandLineParser::ResolveRealPath(VString(), path));
}

// An argument typed in Latin-1 arrives as escaped bytes; the message shows
// the bytes typed, as a terminal of that encoding would show them.
TEST(CommandLineParser, MessagesShowTheBytesOfArgumentsThatAreNotUTF8)
{
	struct Case {
		std::string fArg;
		bool fPositional;
		std::string fError;
	};
	const Case cases[] = {
		{"--caf\xE9", false, "error: unknown option `caf\xE9`\n"},
		{"--caf\xE9=1", false, "error: unknown option `caf\xE9`\n"},
		{"-\xE9", false, "error: unknown option `\xE9`\n"},
		{"caf\xE9", false, "error: unknown option `caf\xE9`\n"},
		{"--pid=\xE9t\xE9", false, "invalid value for argument '--pid' got \"\xE9t\xE9\" expected a signed integral\n"},
		{"--caf\xC3\xA9", false, "error: unknown option `caf\xC3\xA9`\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fArg);
		// The argument goes through ToText instead of the VString constructor, so its raw bytes
		// reach the parser as escaped text, the way a typed argument arrives. The error text must
		// show the same bytes again. The last case checks that valid UTF-8 is written unchanged.
		std::vector<VString> args{VString("prog"), VString()};
		XLinuxPathBytes::ToText(c.fArg.data(), c.fArg.size(), args[1]);
		VCommandLineParser parser(args);
		Options options;
		options.Register(parser, c.fPositional);
		::testing::internal::CaptureStderr();
		EXPECT_EQ(parser.Parse(), 1u);
		EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.fError);
	}
}

// The parser of the usage tests: a paragraph, options of every name shape,
// a long description and a hidden option.
void RegisterForUsage(VCommandLineParser& ioParser, Options& ioOptions, std::vector<VString>& ioPositional)
{
	// The s/secret option is registered hidden (last argument true) and must be absent from
	// kUsage. Paragraphs registered after the options are printed after them, in registration
	// order.
	ioParser.AddOption(u'v', VString("verbose"), VString("Say more"), ioOptions.fVerbose);
	ioParser.AddOption(VString("pid"), VString("The caller's\tprocess id"), ioOptions.fPid);
	ioParser.AddOption(u'a', VString(), VString("Option a"), ioOptions.fA);
	ioParser.AddOption(u'b', VString(), VString("Option b"), ioOptions.fB);
	ioParser.AddOption(u's', VString("secret"), VString("Hidden"), ioOptions.fName, true);
	ioParser.AddOption(VString("a-very-long-option-name"),
					   VString("A description that goes on for more than fifty characters, so it wraps."),
					   ioOptions.fCount);
	ioParser.AddParagraph(VString("Paragraph one."));
	ioParser.AddParagraph(VString("A paragraph long enough to be wrapped at the seventy-ninth column of the terminal "
								  "window, which it is."));
	ioParser.SetPositionalOption(ioPositional);
}

// Rows with a long name start their description at column 29, while rows with only a short name
// start it at column 24. A long name that reaches the description column pushes its description
// onto the next line, indented by 29. "=VALUE" or " VALUE" marks an option that takes a value.
// Descriptions and paragraphs wrap before column 80. [FILE]... comes from the positional target,
// and -h/--help is always listed last.
const std::string kUsage = "Usage: prog [OPTION]... [FILE]...\n"
						   "\n"
						   "  -v, --verbose              Say more\n"
						   "      --pid=VALUE            The caller'sprocess id\n"  // the tab goes
						   "  -a VALUE              Option a\n"
						   "  -b                    Option b\n"
						   "      --a-very-long-option-name=VALUE\n"
						   "                             A description that goes on for more than fifty\n"
						   "                             characters, so it wraps.\n"
						   "Paragraph one.\n"
						   "A paragraph long enough to be wrapped at the seventy-ninth column of the\n"
						   "terminal window, which it is.\n"
						   "  -h, --help                 Display the help and exit\n";

TEST(CommandLineParser, TheUsageWithoutColours)
{
	for (const char* ask : {"--help", "-h", "-?"}) {
		SCOPED_TRACE(ask);
		std::vector<VString> args = Arguments({ask});
		VCommandLineParser parser(args);
		Options options;
		std::vector<VString> positional;
		RegisterForUsage(parser, options, positional);
		::testing::internal::CaptureStdout();
		// A request for help prints the usage to standard output and returns 2, not 0 or 1.
		EXPECT_EQ(parser.Parse(), 2u);
		EXPECT_EQ(::testing::internal::GetCapturedStdout(), kUsage);
	}
}

// Wrapping never drops a character that is not a blank, nor writes an empty
// line: a word longer than the limit stands whole on a line of its own.
TEST(CommandLineParser, WrappingKeepsEveryWord)
{
	const std::string longWord(60, 'y');
	const std::string longerWord(100, 'x');
	// Twenty-nine blanks, the column where option descriptions start.
	const std::string indent(29, ' ');
	struct Case {
		std::string fDescription; // of an option, else a paragraph
		std::string fParagraph;
		std::string fExpected;	  // the lines after the usage's first two
	};
	// A word longer than the limit goes whole onto a line of its own, with the words around it on
	// their own lines. "e.g." joined to a long run is split after its period. Newlines inside a
	// paragraph are kept, so an intentionally empty line survives. A 60-character first word stays
	// on the option's own line even though it passes column 79.
	const Case cases[] = {
		{"", "short " + longerWord + " tail", "short\n" + longerWord + "\ntail\n"},
		{"", longerWord + " tail", longerWord + "\ntail\n"},
		{"", "short " + longerWord + " " + std::string(100, 'w') + " tail",
		 "short\n" + longerWord + "\n" + std::string(100, 'w') + "\ntail\n"},
		{"", "e.g." + longerWord + " end", "e.g.\n" + longerWord + "\nend\n"},
		{"", "one\n\ntwo", "one\n\ntwo\n"},
		{"word " + longWord + " end", "",
		 "      --opt                  word\n" + indent + longWord + "\n" + indent + "end\n"},
		{longWord + " end", "", "      --opt                  " + longWord + "\n" + indent + "end\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fDescription + c.fParagraph);
		std::vector<VString> args = Arguments({"--help"});
		VCommandLineParser parser(args);
		bool flag = false;
		if (!c.fDescription.empty())
			parser.AddOption(VString("opt"), VString(c.fDescription.c_str()), flag);
		else
			parser.AddParagraph(VString(c.fParagraph.c_str()));
		::testing::internal::CaptureStdout();
		EXPECT_EQ(parser.Parse(), 2u);
		const std::string usage = ::testing::internal::GetCapturedStdout();
		const std::string help = "  -h, --help                 Display the help and exit\n";
		// Skips the "Usage:" line, and for an option case one more character for the empty line
		// that the expected text shows after it. The help line is then cut from the end, leaving
		// only the lines under test.
		const size_t body = usage.find('\n') + 1 + (c.fDescription.empty() ? 0 : 1);
		ASSERT_GE(usage.size(), body + help.size());
		EXPECT_EQ(usage.substr(body, usage.size() - body - help.size()), c.fExpected);
	}
}

// Standard output on a pseudo-terminal: the usage is coloured.
TEST(CommandLineParser, TheUsageOnATerminalIsColoured)
{
	int master = -1, slave = -1;
	// The usage goes out colored only when standard output is a terminal, so a pseudo-terminal
	// stands in for it. Raw mode stops "\n" from being turned into "\r\n", which would break the
	// comparison.
	ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
	struct termios mode{};
	::tcgetattr(slave, &mode);
	::cfmakeraw(&mode); // no line-feed translation
	::tcsetattr(slave, TCSANOW, &mode);
	// The flush empties the stdio buffer before file descriptor 1 is swapped, so earlier output
	// does not land in the pty. The old descriptor is saved with dup so it can be restored
	// afterwards.
	std::fflush(stdout);
	const int saved = ::dup(STDOUT_FILENO);
	::dup2(slave, STDOUT_FILENO);
	std::vector<VString> args = Arguments({"--help"});
	uint32 result = 0;
	{
		VCommandLineParser parser(args);
		Options options;
		std::vector<VString> positional;
		RegisterForUsage(parser, options, positional);
		result = parser.Parse();
	}
	// The parser's buffered output must be flushed into the pty before descriptor 1 is restored,
	// or it would go to the real standard output. Nothing reads the master until Parse returns, so
	// the usage must fit in the terminal's buffer, or the write would block.
	std::fflush(stdout);
	::dup2(saved, STDOUT_FILENO);
	::close(saved);
	::close(slave);
	std::string out;
	char buffer[4096];
	::fcntl(master, F_SETFL, O_NONBLOCK);
	for (ssize_t got; (got = ::read(master, buffer, sizeof(buffer))) > 0;)
		out.append(buffer, static_cast<size_t>(got));
	::close(master);
	EXPECT_EQ(result, 2u);
	// These are the ANSI escape codes for green, yellow and reset. Option columns, padding
	// included, are green; for the long name the green span includes the line break and the
	// indent. Paragraphs are yellow, reset before their newline.
	const std::string G = "\x1b[0;32m", Y = "\x1b[0;33m", R = "\x1b[0m";
	const std::string expected =
		"Usage: prog [OPTION]... [FILE]...\n"
		"\n" +
		G + "  -v, --verbose              " + R + "Say more\n" + G + "      --pid=VALUE            " + R +
		"The caller'sprocess id\n" + G + "  -a VALUE              " + R + "Option a\n" + G +
		"  -b                    " + R + "Option b\n" + G +
		"      --a-very-long-option-name=VALUE\n                             " + R +
		"A description that goes on for more than fifty\n"
		"                             characters, so it wraps.\n" +
		Y + "Paragraph one." + R + "\n" + Y +
		"A paragraph long enough to be wrapped at the seventy-ninth column of the\n"
		"terminal window, which it is." +
		R + "\n" + G + "  -h, --help                 " + R + "Display the help and exit\n";
	EXPECT_EQ(out, expected);
}

TEST(CommandLineParser, ExportsAsManPageAndJSON)
{
	// The argument is never parsed here; its quote only shows up escaped in the JSON export. In
	// the man page, a paragraph that comes before every option and the hidden option are both left
	// out. Dashes become \-, and VALUE is set in italics with \fI and \fR. A later paragraph
	// becomes a .SS heading with its quotes escaped. Tabs and newlines are dropped.
	std::vector<VString> args = Arguments({"a\"b"});
	VCommandLineParser parser(args);
	Options options;
	parser.AddParagraph(VString("Skipped: nothing before it"));
	parser.AddOption(u'v', VString("verbose"), VString("Say\tmore"), options.fVerbose);
	parser.AddOption(u'a', VString(), VString("Option a"), options.fA);
	parser.AddOption(u'b', VString(), VString("Option b"), options.fB);
	parser.AddOption(VString("pid"), VString("The \"id\""), options.fPid);
	parser.AddOption(u's', VString("secret"), VString("Hidden"), options.fName, true);
	parser.AddParagraph(VString("More\n\"quoted\""));
	VString man;
	parser.ExportAsManPage(&man);
	EXPECT_EQ(to_string(man), ".SH OPTIONS\n"
						 ".TP\n.BR \\-v \", \" \\-\\-verbose\nSaymore\n"
						 ".TP\n.BR \\-a \\fIVALUE\\fR\nOption a\n"
						 ".TP\n.BR \\-b\nOption b\n"
						 ".TP\n.BR \\-\\-pid=\\fIVALUE\\fR\nThe \"id\"\n"
						 ".SS \"More\\\"quoted\\\"\"\n");
	VString json;
	// The JSON lists all seven entries, both paragraphs and the hidden option included.
	// requiresValue appears only for options that take a value, and a tab is kept as \t.
	parser.ExportAsJSON(&json);
	EXPECT_EQ(to_string(json), "{\n"
						  "\t\"arguments\": {\n"
						  "\t\t\"count\": 2,\n"
						  "\t\t\"values\": [\n"
						  "\t\t\t\"prog\",\n"
						  "\t\t\t\"a\\\"b\"\n"
						  "\t\t]\n"
						  "\t},\n"
						  "\t\"options\": {\n"
						  "\t\t\"count\": 7,\n"
						  "\t\t\"values\": [\n"
						  "\t\t\t{\n\t\t\t\t\"paragraph\": \"Skipped: nothing before it\"\n\t\t\t},\n"
						  "\t\t\t{\n\t\t\t\t\"shortName\": \"v\",\n\t\t\t\t\"longName\": \"verbose\",\n"
						  "\t\t\t\t\"description\": \"Say\\tmore\"\n\t\t\t},\n"
						  "\t\t\t{\n\t\t\t\t\"shortName\": \"a\",\n\t\t\t\t\"requiresValue\": true,\n"
						  "\t\t\t\t\"description\": \"Option a\"\n\t\t\t},\n"
						  "\t\t\t{\n\t\t\t\t\"shortName\": \"b\",\n\t\t\t\t\"description\": \"Option b\"\n\t\t\t},\n"
						  "\t\t\t{\n\t\t\t\t\"longName\": \"pid\",\n\t\t\t\t\"requiresValue\": true,\n"
						  "\t\t\t\t\"description\": \"The \\\"id\\\"\"\n\t\t\t},\n"
						  "\t\t\t{\n\t\t\t\t\"shortName\": \"s\",\n\t\t\t\t\"longName\": \"secret\",\n"
						  "\t\t\t\t\"requiresValue\": true,\n\t\t\t\t\"description\": \"Hidden\"\n\t\t\t},\n"
						  "\t\t\t{\n\t\t\t\t\"paragraph\": \"More\\n\\\"quoted\\\"\"\n\t\t\t}\n"
						  "\t\t]\n"
						  "\t}\n"
						  "}\n");
}

// Names are not checked when registered: the export escapes them as any
// other text, and stays JSON.
TEST(CommandLineParser, ExportedNamesAreEscaped)
{
	std::vector<VString> args = Arguments({"x"});
	VCommandLineParser parser(args);
	bool flag = false;
	// A double quote as the short name and a quote plus a backslash in the long name: both must
	// come out escaped in the JSON text.
	parser.AddOption(u'"', VString("na\"me\\"), VString("odd"), flag);
	VString json;
	parser.ExportAsJSON(&json);
	const std::string text = to_string(json);
	EXPECT_NE(text.find("\"shortName\": \"\\\"\",\n"), std::string::npos) << text;
	EXPECT_NE(text.find("\"longName\": \"na\\\"me\\\\\",\n"), std::string::npos) << text;
}

TEST(CommandLineParser, NameValidation)
{
	struct Case {
		const char* fName;
		bool fValid;
	};
	// An empty long name is valid, as used by short-only options. Otherwise a long name needs at
	// least two characters, lowercase letters with hyphens only inside. A single letter, a leading
	// or trailing hyphen, an uppercase letter or an underscore is refused.
	for (const Case& c : {Case{"", true}, Case{"ab", true}, Case{"log-dir", true}, Case{"a", false},
						  Case{"-ab", false}, Case{"ab-", false}, Case{"Ab", false}, Case{"a_b", false}}) {
		SCOPED_TRACE(c.fName);
		EXPECT_EQ(VCommandLineParser::ValidateLongOptionName(VString(c.fName)), c.fValid);
	}
	// A short name may be a letter, a digit or even a blank; of the characters tested, only '-' is
	// refused.
	EXPECT_TRUE(VCommandLineParser::ValidateShortOptionName(u'x'));
	EXPECT_TRUE(VCommandLineParser::ValidateShortOptionName(u'7'));
	EXPECT_TRUE(VCommandLineParser::ValidateShortOptionName(u' '));
	EXPECT_FALSE(VCommandLineParser::ValidateShortOptionName(u'-'));
}

} // namespace
} // namespace qirn
