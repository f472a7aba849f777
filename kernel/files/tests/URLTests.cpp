/*
 * Checks VURL, which keeps a URL as six parts and rebuilds its text from them, against tables of
 * inputs. The tables cover splitting absolute and relative texts, percent-encoding and decoding,
 * reading the network location and port, rebuilding after each setter, walking the path, and
 * converting to and from file paths. The helpers PartsOf, Absolute and Relative turn a VURL into
 * UTF-8 strings, so each case compares plain text, and Parts prints in failure messages. The last
 * tests also hand the encoded file URLs to GLib's g_filename_from_uri, so an outside reader checks
 * them as well as VURL.
 */
#include "files/VURL.h"

#include "files/VFilePath.h"
#include "files/platform/XLinuxFile.h"
#include "core/VMemory.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <memory>
#include <string>

namespace qirn {
namespace {

// The six parts of a URL as UTF-8, for tables and failure messages.
struct Parts {
	// The fields come in URL order: scheme, network location, path without its leading slash, the
	// parameters after ';', the query after '?' and the fragment after '#'.
	std::string fScheme, fNetLoc, fPath, fParameters, fQuery, fFragment;

	// The defaulted comparison lets EXPECT_EQ compare whole Parts in one step.
	bool operator==(const Parts&) const = default;
};

std::ostream& operator<<(std::ostream& ioStream, const Parts& inParts)
{
	return ioStream << "{" << inParts.fScheme << " | " << inParts.fNetLoc << " | " << inParts.fPath << " | "
					<< inParts.fParameters << " | " << inParts.fQuery << " | " << inParts.fFragment << "}";
}

// Each getter is asked with false, which gives the decoded text, as the user name and host checks
// further down show.
Parts PartsOf(const VURL& inURL)
{
	VString scheme, netLoc, path, parameters, query, fragment;
	inURL.GetScheme(scheme);
	inURL.GetNetworkLocation(netLoc, false);
	inURL.GetPath(path, eURL_POSIX_STYLE, false);
	inURL.GetParameters(parameters, false);
	inURL.GetQuery(query, false);
	inURL.GetFragment(fragment, false);
	return {to_string(scheme), to_string(netLoc), to_string(path), to_string(parameters), to_string(query), to_string(fragment)};
}

std::string Absolute(const VURL& inURL, bool inEncoded)
{
	VString text;
	inURL.GetAbsoluteURL(text, inEncoded);
	return to_string(text);
}

std::string Relative(const VURL& inURL, bool inEncoded)
{
	VString text;
	inURL.GetRelativeURL(text, inEncoded);
	return to_string(text);
}

// ---------------------------------------------------------------------------
// Locating the parts

TEST(URL, TextsSplitIntoTheirSixParts)
{
	// fEncoded says whether the text is percent-encoded and so decoded part by part. fValid is
	// what IsValid must report.
	struct Case {
		const char* fText;
		bool fEncoded;
		bool fValid;
		Parts fParts;
	};
	// clang-format off
	const Case cases[] = {
		{"http://user:pw@host:8080/a/b;p?q=1;x#frag?;", false, true,
			{"http", "user:pw@host:8080", "a/b", "p", "q=1;x", "frag?;"}},
		{"http://host", false, false, {"http", "host", "", "", "", ""}},
		{"http://host/", false, true, {"http", "host", "", "", "", ""}},
		{"http://host?q", false, true, {"http", "host", "", "", "q", ""}},
		{"http://host?next=/a;b#c/d", false, true, {"http", "host", "", "", "next=/a;b", "c/d"}},
		{"file:///tmp/x", false, true, {"file", "", "tmp/x", "", "", ""}},
		{"a/b://c", false, false, {"", "", "a/b://c", "", "", ""}},
		{"a:b://c", false, false, {"", "", "a:b://c", "", "", ""}},
		{"mailto:ann", false, false, {"", "", "mailto:ann", "", "", ""}},
		{"", false, true, {"", "", "", "", "", ""}},
		{"http://h/p#f#g", false, true, {"http", "h", "p", "", "", "f#g"}},
		{"http://h/a%20b%3Fc;x%3Fy?k%26v#%23", true, true, {"http", "h", "a b?c", "x?y", "k&v", "#"}},
		{"http://h/%C3%A9t%C3%A9", true, true, {"http", "h", "été", "", "", ""}},
		// Decoded text is taken as it stands.
		{"http://h/a%20b", false, true, {"http", "h", "a%20b", "", "", ""}},
	};
	// clang-format on
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fText);
		VURL url(VString(c.fText), c.fEncoded);
		EXPECT_EQ(url.IsValid(), c.fValid);
		EXPECT_EQ(PartsOf(url), c.fParts);
	}
}

TEST(URL, EncodedTextIsKeptOnlyWhenMadeOfURLCharacters)
{
	VURL kept(VString("http://h/a%20b?x=%C3%A9"), true);
	// Every character of the given text is a URL character, so the encoded form is that text,
	// escapes and all.
	EXPECT_EQ(Absolute(kept, true), "http://h/a%20b?x=%C3%A9");
	EXPECT_EQ(Absolute(kept, false), "http://h/a b?x=é");

	// A space is no URL character: the encoded form is rebuilt from the parts.
	VURL rebuilt(VString("http://h/a b?x=%C3%A9"), true);
	EXPECT_EQ(Absolute(rebuilt, true), "http://h/a%20b?x=%C3%A9");

	// "about:blank" has no scheme separator and comes back as it is.
	VURL blank(VString("about:blank"), true);
	EXPECT_EQ(Absolute(blank, true), "about:blank");
	EXPECT_EQ(Absolute(blank, false), "about:blank");
}

TEST(URL, RelativeTextJoinsItsBaseWithOneSlash)
{
	struct Case {
		const char* fText;
		const char* fBase;
		const char* fURL;
	};
	// A relative text is joined to its base with exactly one slash, however many the two sides
	// bring. An absolute text ignores the base, and an empty base leaves the text alone.
	const Case cases[] = {
		{"b/c", "http://h/a", "http://h/a/b/c"},
		{"b/c", "http://h/a/", "http://h/a/b/c"},
		{"/b", "http://h/a/", "http://h/a/b"},
		{"/b", "http://h/a", "http://h/a/b"},
		{"ftp://x/y", "http://h/a", "ftp://x/y"},
		{"b", "", "b"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fText);
		VURL url;
		url.FromString(VString(c.fText), VString(c.fBase), false);
		EXPECT_EQ(Absolute(url, false), c.fURL);
	}
	VURL encoded;
	encoded.FromString(VString("b%20c"), VString("http://h"), true);
	EXPECT_EQ(Absolute(encoded, true), "http://h/b%20c");
	// The encoded relative text is decoded into the path.
	EXPECT_EQ(PartsOf(encoded).fPath, "b c");
}

// ---------------------------------------------------------------------------
// Coding

TEST(URL, EncodeEscapesBytesThatAreNoURLCharacters)
{
	// fWithBrackets decides whether [ and ] are escaped. fKeepUnicodeEscapes leaves backslash-u
	// sequences as they are, while a lone backslash is still escaped.
	struct Case {
		const char16_t* fText;
		bool fWithBrackets;
		bool fKeepUnicodeEscapes;
		const char* fEncoded;
	};
	// clang-format off
	const Case cases[] = {
		{u"a b", true, false, "a%20b"},
		{u"[x]", true, false, "%5Bx%5D"},
		{u"[x]", false, false, "[x]"},
		{u"<>\"#%{}|\\^`", false, false, "%3C%3E%22%23%25%7B%7D%7C%5C%5E%60"},
		{u":/?;@&=+$,!~*'()-._", true, false, ":/?;@&=+$,!~*'()-._"},
		{u"\t\x7F", true, false, "%09%7F"},
		{u"\u00E9", true, false, "%C3%A9"},
		{u"e\u0301", true, false, "e%CC%81"}, // decomposed text stays decomposed
		{u"\u65E5\u672C", true, false, "%E6%97%A5%E6%9C%AC"},
		{u"\U0001F600", true, false, "%F0%9F%98%80"},
		// A file name's byte that is no UTF-8 is that byte again.
		{u"a\xDCFF", true, false, "a%FF"},
		{u"\\u00e9 \\x", true, true, "\\u00e9%20%5Cx"},
		{u"\\u00e9", true, false, "%5Cu00e9"},
		{u"", true, false, ""},
	};
	// clang-format on
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fEncoded);
		VString text(c.fText);
		VURL::Encode(text, true, true, c.fWithBrackets, c.fKeepUnicodeEscapes);
		EXPECT_EQ(to_string(text), c.fEncoded);
		// A kept backslash is no safe character, so this check only holds without that flag.
		if (!c.fKeepUnicodeEscapes) {
			EXPECT_TRUE(VURL::_ContainsOnlySafeCharacters(text));
		}
	}
}

TEST(URL, DecodeTurnsEscapeRunsBackIntoText)
{
	// Escapes that are not a percent sign followed by two hex digits stay as text, and a lone
	// percent before a valid escape is kept: %%41 gives %A. A run of escapes decodes as UTF-8 only
	// if the whole run is valid UTF-8. A single escaped byte is read as ISO-8859-1, and any other
	// run keeps every escape.
	struct Case {
		const char* fText;
		const char16_t* fDecoded;
	};
	// clang-format off
	const Case cases[] = {
		{"%C3%A9", u"\u00E9"},
		{"%c3%a9t%C3%A9", u"\u00E9t\u00E9"},
		{"100%", u"100%"},
		{"a%2", u"a%2"},
		{"%zz%4", u"%zz%4"},
		{"%%41", u"%A"},
		{"%41%42", u"AB"},
		{"%F0%9F%98%80", u"\U0001F600"},
		// One byte alone is ISO-8859-1.
		{"%E9", u"\u00E9"},
		{"%C3", u"\u00C3"},
		// Runs that are no UTF-8 keep their escapes: a truncated sequence,
		// an encoded surrogate, an overlong form, a stray byte after a
		// character.
		{"x%C3%A9%FFy", u"x%C3%A9%FFy"},
		{"%ED%A0%80", u"%ED%A0%80"},
		{"%C0%AF", u"%C0%AF"},
		{"%E6%97", u"%E6%97"},
		{"plain", u"plain"},
	};
	// clang-format on
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fText);
		VString text(c.fText);
		VURL::Decode(text);
		EXPECT_TRUE(text.EqualToStringRaw(VString(c.fDecoded))) << to_string(text);
	}
	VString nul("a%00b");
	VURL::Decode(nul);
	// %00 decodes to a real NUL unit, so the length 3 counts a, the NUL and b.
	EXPECT_EQ(nul.GetLength(), 3);
	EXPECT_EQ(nul.GetUniChar(2), 0);
}

TEST(URL, EncodingThenDecodingGivesTheTextBack)
{
	const char16_t* texts[] = {u"a b%c[d]#e?f;g", u"\u00E9t\u00E9 \u65E5\u672C \U0001F600", u"%41 100%", u"\t\n"};
	for (const char16_t* t : texts) {
		VString text(t);
		VString coded(text);
		// Brackets are escaped too, since the fourth argument is true. Decoding must return the
		// very units, surrogate pairs and control characters included.
		VURL::Encode(coded, false, false, true, false);
		VURL::Decode(coded);
		EXPECT_TRUE(coded.EqualToStringRaw(text)) << to_string(coded);
	}
}

// ---------------------------------------------------------------------------
// The network location

TEST(URL, NetworkLocationSplitsIntoUserPasswordHostAndPort)
{
	struct Case {
		const char* fText;
		const char* fUser;
		const char* fPassword;
		const char* fHost;
		const char* fPort;
	};
	// The user is what precedes the first ':' of the part before the last '@', and the password is
	// the rest of that part. The port follows the last ':' outside brackets. Brackets around the
	// host are dropped, even when the closing one is absent.
	const Case cases[] = {
		{"user:pw:x@host:80", "user", "pw:x", "host", "80"},
		{"a:b@c@host", "a", "b@c", "host", ""},
		{"user@host", "user", "", "host", ""},
		{"host", "", "", "host", ""},
		{"a:b:8080", "", "", "a:b", "8080"},
		{"[::1]:443", "", "", "::1", "443"},
		{"u@[fe80::1%25en0]", "u", "", "fe80::1%25en0", ""},
		{"[::1", "", "", "::1", ""},
		{"", "", "", "", ""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fText);
		// The outputs start as ?, so the checks prove each one was written, with an empty text
		// where a part is absent.
		VString user("?"), password("?"), host("?"), port("?");
		VURL::ParseNetLocation(VString(c.fText), &user, &password, &host, &port);
		EXPECT_EQ(to_string(user), c.fUser);
		EXPECT_EQ(to_string(password), c.fPassword);
		EXPECT_EQ(to_string(host), c.fHost);
		EXPECT_EQ(to_string(port), c.fPort);
		// Null outputs are accepted, and those parts are simply not returned.
		VURL::ParseNetLocation(VString(c.fText), nullptr, nullptr, nullptr, nullptr);
	}

	VURL url(VString("http://ann%20b:p%40ss@h%C3%A9:8080/x"), true);
	VString text;
	url.GetUserName(text, false);
	EXPECT_EQ(to_string(text), "ann b");
	url.GetUserName(text, true);
	EXPECT_EQ(to_string(text), "ann%20b");
	url.GetHostName(text, false);
	EXPECT_EQ(to_string(text), "hé");
	url.GetHostName(text, true);
	// Passing true keeps the part encoded.
	EXPECT_EQ(to_string(text), "h%C3%A9");
	// A decoded password may hold '@': the host follows the last one.
	url.GetPassword(text, false);
	EXPECT_EQ(to_string(text), "p@ss");
	url.GetPortNumber(text, false);
	EXPECT_EQ(to_string(text), "8080");
}

TEST(URL, PortNumbersUpTo65536AreRead)
{
	struct Case {
		const char* fURL;
		sLONG fPort;
	};
	// A port is read up to 65536. 65537, a number too large, and a port that decodes with a
	// trailing space all give -1, and no port gives 0.
	const Case cases[] = {
		{"http://h:80/", 80},		   {"http://h:65536/", 65536},	 {"http://h:65537/", -1},
		{"http://h:99999999999/", -1}, {"http://h:80%20/", -1},		 {"http://h:8a0/", 80},
		{"http://h/", 0},			   {"http://[::1]:443/", 443}, {"http://[::1]/", 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fURL);
		EXPECT_EQ(VURL(VString(c.fURL), true).GetPortNumber(), c.fPort);
	}
}

// ---------------------------------------------------------------------------
// Rebuilding

// Whatever a part holds, the encoded URL parses back to the same parts.
TEST(URL, AnEscapedSeparatorInTheSchemeMakesNoURL)
{
	// An escaped '/' or ':' in the scheme decodes to a separator, which makes the URL invalid.
	for (const char* text : {"a%2Fb://h/p", "a%3ab://h/p"})
		EXPECT_FALSE(VURL(VString(text), true).IsValid()) << text;
	// An escaped '+' decodes to a character the scheme may hold.
	EXPECT_TRUE(VURL(VString("a%2Bb://h/p"), true).IsValid());
}

TEST(URL, AnEmptyQueryAfterTheHostIsKept)
{
	const VURL url(VString("http://h:80?"), false);
	ASSERT_TRUE(url.IsValid());
	VString encoded;
	url.GetAbsoluteURL(encoded, true);
	// Read back, the URL stays valid and its network location stays h:80.
	const VURL back(encoded, true);
	EXPECT_TRUE(back.IsValid());
	VString host;
	back.GetNetworkLocation(host, false);
	EXPECT_TRUE(host.EqualToStringRaw(VString("h:80")));
}

TEST(URL, EncodedURLParsesBackToTheSameParts)
{
	// clang-format off
	const Parts cases[] = {
		{"http", "h", "a?b;c#d%e[f]", "p?q;r", "k=v;w?x", "f#g?h"},
		{"http", "h", "dir/", "", "", ""},
		{"ftp", "u:p@[::1]:21", "\u00E9t\u00E9 \u65E5", "", "a b", ""},
		{"http", "h", "", "", "q", ""},
		{"http", "h", "", "", "next=/a", ""},
		{"http", "h", "", "p", "", ""},
		{"http", "h", "", "", "", "f"},
		{"http", "a/b?c", "p", "", "", ""},
		{"x y\x01%", "h", "p", "", "", ""},
	};
	// clang-format on
	for (const Parts& c : cases) {
		SCOPED_TRACE(::testing::PrintToString(c));
		// Each case is built from its parts through the setters and then checked twice. First, the
		// parts read back as set. Second, the encoded absolute text, made only of URL characters,
		// parses back to the same parts and encodes to the same text. The cases put '/', '?', '#',
		// '[' and '%' into the parts, plus a scheme with a space and a control character, and an
		// IPv6 host with user and port.
		VURL url;
		url.SetScheme(VString(c.fScheme.c_str()));
		url.SetNetWorkLocation(VString(c.fNetLoc.c_str()), false);
		url.SetRelativePath(VString(c.fPath.c_str()), eURL_POSIX_STYLE, false);
		if (c.fPath.find_first_of(";?#") != std::string::npos) {
			// A decoded relative text splits at its separators: set the path
			// through a file path instead.
			url.FromFilePath(VString(("/" + c.fPath).c_str()), eURL_POSIX_STYLE,
							 VString((c.fScheme + "://" + c.fNetLoc).c_str()));
		}
		url.SetParameters(VString(c.fParameters.c_str()), false);
		url.SetQuery(VString(c.fQuery.c_str()), false);
		url.SetFragment(VString(c.fFragment.c_str()), false);
		ASSERT_EQ(PartsOf(url), c);
		EXPECT_TRUE(url.IsValid());

		std::string encoded = Absolute(url, true);
		// Built from parts, the URL holds no given text, so the relative and absolute forms are
		// the same string.
		EXPECT_EQ(Relative(url, true), encoded);
		EXPECT_TRUE(VURL::_ContainsOnlySafeCharacters(VString(encoded.c_str()))) << encoded;
		VURL back(VString(encoded.c_str()), true);
		EXPECT_TRUE(back.IsValid()) << encoded;
		EXPECT_EQ(PartsOf(back), c) << encoded;
		EXPECT_EQ(Absolute(back, true), encoded);
	}
}

TEST(URL, AFileNameWithSeparatorsIsNoQuery)
{
	VURL url(VString("/tmp/a?b;c#d"), eURL_POSIX_STYLE);
	// From a POSIX path, '?', ';' and '#' belong to the file name and stay in the path. Only the
	// encoded text escapes them.
	EXPECT_EQ(Absolute(url, false), "file:///tmp/a?b;c#d");
	EXPECT_EQ(Absolute(url, true), "file:///tmp/a%3Fb%3Bc%23d");
	EXPECT_EQ(PartsOf(url), (Parts{"file", "", "tmp/a?b;c#d", "", "", ""}));
	VString path;
	url.GetPath(path, eURL_POSIX_STYLE, true);
	EXPECT_EQ(to_string(path), "tmp/a%3Fb%3Bc%23d");

	// Changing another part keeps the path whole.
	url.SetFragment(VString("top"), false);
	EXPECT_EQ(PartsOf(url), (Parts{"file", "", "tmp/a?b;c#d", "", "", "top"}));
	EXPECT_EQ(Absolute(url, true), "file:///tmp/a%3Fb%3Bc%23d#top");
}

TEST(URL, SettingAPartRebuildsTheText)
{
	VURL url(VString("file:///x"), false);
	url.SetQuery(VString("q"), false);
	// An empty network location adds no slash of its own.
	EXPECT_EQ(Absolute(url, false), "file:///x?q");
	url.SetQuery(VString(), false);
	// Clearing the query drops the '?' with it.
	EXPECT_EQ(Absolute(url, false), "file:///x");

	url.SetNetWorkLocation(VString("h%C3%A9"), true);
	EXPECT_EQ(Absolute(url, false), "file://hé/x");
	url.SetScheme(VString("http"));
	url.SetParameters(VString("a%3Fb"), true);
	// Parameters go after ';' at the end of the path. The decoded %3F shows as '?' in the decoded
	// text and is escaped again in the encoded one.
	EXPECT_EQ(Absolute(url, false), "http://hé/x;a?b");
	EXPECT_EQ(Absolute(url, true), "http://h%C3%A9/x;a%3Fb");

	// Without a path, a fragment needs the slash; a query does not.
	VURL host(VString("http://host"), false);
	EXPECT_FALSE(host.IsValid());
	VURL withQuery(host);
	withQuery.SetQuery(VString("q"), false);
	EXPECT_EQ(Absolute(withQuery, false), "http://host?q");
	EXPECT_TRUE(withQuery.IsValid());
	host.SetFragment(VString("f"), false);
	EXPECT_EQ(Absolute(host, false), "http://host/#f");
	EXPECT_TRUE(host.IsValid());

	// A relative text gets no scheme separator.
	VURL relative(VString("a/b"), false);
	relative.SetQuery(VString("q"), false);
	EXPECT_EQ(Absolute(relative, false), "a/b?q");
	// Adding a query does not make a relative text valid.
	EXPECT_FALSE(relative.IsValid());
}

TEST(URL, AChangeDropsTheEncodedTextItWasMadeFrom)
{
	VURL url(VString("http://h/a%2fb?x"), true);
	// The given encoded text is kept as it was given, lowercase %2f included.
	EXPECT_EQ(Absolute(url, true), "http://h/a%2fb?x");
	// The rebuilt form does not take the given one.
	EXPECT_EQ(Relative(url, true), "http://h/a/b?x");
	url.SetQuery(VString("y"), false);
	// After a change the text is rebuilt from the decoded parts, so the escaped slash becomes a
	// real one.
	EXPECT_EQ(Absolute(url, true), "http://h/a/b?y");
}

TEST(URL, RelativePathAndResourceSpecifierAreTheTail)
{
	VURL url(VString("http://u@h/a%20b/c;p?q%3F#f"), true);
	VString text;
	url.GetRelativePath(text, eURL_POSIX_STYLE, false);
	// The tail runs from the path to the end, and the decoded %3F is now '?' inside the query.
	EXPECT_EQ(to_string(text), "a b/c;p?q?#f");
	url.GetRelativePath(text, eURL_POSIX_STYLE, true);
	EXPECT_EQ(to_string(text), "a%20b/c;p?q?#f");
	url.GetRelativePath(text, eURL_WIN_STYLE, false);
	EXPECT_EQ(to_string(text), "a b\\c;p?q?#f");
	url.GetResourceSpecifier(text, false);
	// The resource specifier puts the network location in front, without the // before it.
	EXPECT_EQ(to_string(text), "u@h/a b/c;p?q?#f");
	url.GetResourceSpecifier(text, true);
	EXPECT_EQ(to_string(text), "u@h/a%20b/c;p?q?#f");

	// Setting the tail replaces the path and everything after it; escaped
	// separators stay in their part.
	url.SetRelativePath(VString("x%3Fy/z?k=v"), eURL_POSIX_STYLE, true);
	// The encoded %3F stays in the path, and only the literal '?' starts the query. Parameters and
	// fragment are cleared.
	EXPECT_EQ(PartsOf(url), (Parts{"http", "u@h", "x?y/z", "", "k=v", ""}));
	url.SetRelativePath(VString("\\w\\v"), eURL_WIN_STYLE, false);
	EXPECT_EQ(PartsOf(url), (Parts{"http", "u@h", "w/v", "", "", ""}));
	// A Windows-style tail has its backslashes turned into slashes and loses the leading one.
	EXPECT_EQ(Absolute(url, false), "http://u@h/w/v");
	url.SetRelativePath(VString("/a b#x"), eURL_POSIX_STYLE, false);
	EXPECT_EQ(Absolute(url, true), "http://u@h/a%20b#x");
}

// ---------------------------------------------------------------------------
// Walking the path

TEST(URL, PathWalksUpAndDown)
{
	struct Case {
		const char* fURL;
		bool fRoot;
		const char* fLast;
		const char* fParent; // null: none
	};
	// A path of one part, or none, has no parent: IsRoot holds and RetainParent gives null. The
	// parent keeps a trailing slash and any query, and the last component is taken without that
	// slash.
	const Case cases[] = {
		{"http://h/a/b/c", false, "c", "http://h/a/b/"},
		{"http://h/a/b/", false, "b", "http://h/a/"},
		{"http://h/a/", false, "a", "http://h/"},
		{"http://h/a", true, "a", nullptr},
		{"http://h/", true, "", nullptr},
		{"http://h/a/b?q", false, "b", "http://h/a/?q"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fURL);
		VURL url(VString(c.fURL), false);
		EXPECT_EQ(url.IsRoot(), c.fRoot);
		VString last;
		url.GetLastPathComponent(last, false);
		EXPECT_EQ(to_string(last), c.fLast);
		// The test owns the returned URL, and unique_ptr deletes it.
		std::unique_ptr<VURL> parent(url.RetainParent());
		if (c.fParent == nullptr) {
			EXPECT_EQ(parent, nullptr);
			// When there is no parent, ToParent fails and leaves the URL unchanged.
			EXPECT_FALSE(url.ToParent());
			EXPECT_EQ(Absolute(url, false), c.fURL);
		} else {
			ASSERT_NE(parent, nullptr);
			EXPECT_EQ(Absolute(*parent, false), c.fParent);
			EXPECT_EQ(Absolute(url, false), c.fURL);
			EXPECT_TRUE(url.ToParent());
			EXPECT_EQ(Absolute(url, false), c.fParent);
		}
	}

	VURL url(VString("file:///"), false);
	EXPECT_TRUE(url.ToSubFolder(VString("tmp/")));
	EXPECT_TRUE(url.ToSubFolder(VString("a b")));
	EXPECT_EQ(Absolute(url, true), "file:///tmp/a%20b");
	// a b has no trailing slash, so it names no folder and nothing can be added below it.
	EXPECT_FALSE(url.ToSubFolder(VString("c")));
	VString last;
	url.GetLastPathComponent(last, true);
	EXPECT_EQ(to_string(last), "a%20b");
}

TEST(URL, CopiesAreIndependent)
{
	VURL url(VString("http://h/a%20b"), true);
	VURL copy(url);
	VURL assigned;
	assigned = url;
	url.SetQuery(VString("q"), false);
	for (const VURL* u : {&copy, &assigned}) {
		EXPECT_EQ(Absolute(*u, true), "http://h/a%20b");
		EXPECT_EQ(PartsOf(*u), (Parts{"http", "h", "a b", "", "", ""}));
		EXPECT_TRUE(u->IsValid());
		EXPECT_TRUE(u->IsScheme(VString("http")));
		// IsScheme compares case-sensitively.
		EXPECT_FALSE(u->IsScheme(VString("HTTP")));
	}
	url.Clear();
	EXPECT_FALSE(url.IsValid());
	// A cleared URL is invalid, and its text is empty.
	EXPECT_EQ(Absolute(url, false), "");
	VString dump;
	copy.DebugDump(dump);
	// DebugDump gives the decoded absolute text.
	EXPECT_EQ(to_string(dump), "http://h/a b");
}

// ---------------------------------------------------------------------------
// File paths

TEST(URL, FilePathTextsBecomeFileURLs)
{
	struct Case {
		const char* fPath;
		EURLPathStyle fStyle;
		const char* fPrefix;
		const char* fURL;
	};
	const Case cases[] = {
		{"/Users/x", eURL_POSIX_STYLE, "file://", "file:///Users/x"},
		{"//srv/share", eURL_POSIX_STYLE, "file://", "file://srv/share"},
		{"a/b", eURL_POSIX_STYLE, "file://", "file:///a/b"},
		{"C:\\x\\y", eURL_WIN_STYLE, "file://", "file:///C:/x/y"},
		{"a:b:", eURL_HFS_STYLE, "file://", "file:///a/b/"},
		{"/x", eURL_POSIX_STYLE, "http://h", "http://h/x"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fPath);
		VURL url(VString(c.fPath), c.fStyle, VString(c.fPrefix));
		EXPECT_EQ(Absolute(url, false), c.fURL);
		EXPECT_TRUE(url.IsValid());
	}
	VURL url(VString("/a:b/c"), eURL_POSIX_STYLE);
	VString text;
	url.GetPath(text, eURL_HFS_STYLE, false);
	// In HFS style ':' is the separator, so the name's ':' and the URL's '/' trade places. Windows
	// style only turns the separator into a backslash.
	EXPECT_EQ(to_string(text), "a/b:c");
	url.GetPath(text, eURL_WIN_STYLE, false);
	EXPECT_EQ(to_string(text), "a:b\\c");
}

TEST(URL, OnlyFileURLsGiveFilePaths)
{
	struct Case {
		const char* fURL;
		const char* fPosix; // null: no file path
	};
	// Here the scheme matches in either case and the query is dropped. A text without a scheme
	// counts as a file path, an http URL gives none, and an escaped NUL gives none.
	const Case cases[] = {
		{"file:///tmp/x", "/tmp/x"},
		{"FILE:///tmp/x", "/tmp/x"},
		{"file:///tmp/d/", "/tmp/d/"},
		{"file:///", "/"},
		{"file:///tmp/%C3%A9", "/tmp/é"},
		{"file:///tmp/a?q", "/tmp/a"},
		{"tmp/x", "/tmp/x"},
		{"http://h/tmp/x", nullptr},
		{"file:///tmp/a%00b", nullptr},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fURL);
		// path starts out valid, so a refusal is seen to leave it invalid rather than merely
		// unchanged.
		VFilePath path(VString("Root:old"), FPS_SYSTEM);
		bool got = VURL(VString(c.fURL), true).GetFilePath(path);
		EXPECT_EQ(got, c.fPosix != nullptr);
		VString posix;
		path.GetPosixPath(posix);
		if (c.fPosix != nullptr) {
			EXPECT_EQ(to_string(posix), c.fPosix);
		} else {
			EXPECT_FALSE(path.IsValid());
		}
	}
	VFilePath path;
	// A URL made from an empty file path is invalid and has empty text.
	VURL invalid{VFilePath()};
	EXPECT_FALSE(invalid.IsValid());
	EXPECT_EQ(Absolute(invalid, false), "");
}

// The path a file URL names, as GLib reads it.
std::string GLibFileName(const std::string& inURL)
{
	GError* error = nullptr;
	// g_filename_from_uri returns a newly allocated string, or null with error set.
	gchar* name = g_filename_from_uri(inURL.c_str(), nullptr, &error);
	if (name == nullptr) {
		// A refusal becomes a text that can never equal a name, with GLib's reason in it for the
		// failure message.
		std::string message = error != nullptr ? error->message : "no name";
		g_clear_error(&error);
		return "(refused: " + message + ")";
	}
	std::string result(name);
	g_free(name);
	return result;
}

// A file's URL names the same file to every reader: ours gives the same
// kernel path back, and GLib the same bytes.
TEST(URL, FileURLsNameTheSameFileBothWays)
{
	// The names hold URL separators, percent signs, brackets, a space, precomposed and decomposed
	// accents, CJK, an emoji, a colon and query-like characters, plus the root.
	const char* names[] = {
		"/tmp/a?b",		   "/tmp/a;b",	 "/tmp/a#b",	 "/tmp/100%",	"/tmp/%41",
		"/tmp/[x]",		   "/tmp/a b",	 "/tmp/\xC3\xA9t\xC3\xA9", "/tmp/e\xCC\x81",
		"/tmp/\xE6\x97\xA5\xE6\x9C\xAC/", "/tmp/\xF0\x9F\x98\x80", "/tmp/a:b", "/tmp/x=y&z+w",
		"/",
	};
	for (const char* name : names) {
		SCOPED_TRACE(name);
		VFilePath path;
		XLinuxFile::GetFilePathFromPosixPath(name, false, path);
		ASSERT_TRUE(path.IsValid());
		VURL url(path);
		std::string encoded = Absolute(url, true);
		EXPECT_TRUE(VURL::_ContainsOnlySafeCharacters(VString(encoded.c_str()))) << encoded;
		// GLib must decode the URL to the same bytes the name started as.
		EXPECT_EQ(GLibFileName(encoded), name) << encoded;

		VFilePath back;
		ASSERT_TRUE(VURL(VString(encoded.c_str()), true).GetFilePath(back)) << encoded;
		VString expected, got;
		path.GetPath(expected);
		back.GetPath(got);
		// VURL must give back the same kernel path, compared unit for unit.
		EXPECT_TRUE(got.EqualToStringRaw(expected)) << to_string(got);
	}
}

TEST(URL, ANameThatIsNoUTF8KeepsItsBytesInTheURL)
{
	const char* name = "/tmp/caf\xE9-\xFF\xFE";
	VFilePath path;
	XLinuxFile::GetFilePathFromPosixPath(name, false, path);
	ASSERT_TRUE(path.IsValid());
	VURL url(path);
	std::string encoded = Absolute(url, true);
	// Bytes that are not UTF-8 are escaped as themselves, with no ISO-8859-1 reading and no UTF-8
	// re-encoding.
	EXPECT_EQ(encoded, "file:///tmp/caf%E9-%FF%FE");
	EXPECT_EQ(GLibFileName(encoded), name);
	// The URL made from the path gives that path back, and so does the URL
	// read from its encoded text: the escapes are the name's bytes.
	for (const VURL& read : {url, VURL(VString(encoded.c_str()), true)}) {
		VFilePath back;
		ASSERT_TRUE(read.GetFilePath(back));
		char* bytes = XLinuxFile::AllocatePosixPathFromFilePath(back);
		ASSERT_NE(bytes, nullptr);
		EXPECT_EQ(std::string(bytes), name);
		VMemory::DisposePtr(bytes);
	}
	// One byte alone, and bytes that are UTF-8 after all.
	for (const char* other : {"/tmp/\xFF", "/tmp/\xFF\x80", "/tmp/a\xC3\xA9\xE9"}) {
		SCOPED_TRACE(other);
		XLinuxFile::GetFilePathFromPosixPath(other, false, path);
		const std::string text = Absolute(VURL(path), true);
		VFilePath back;
		ASSERT_TRUE(VURL(VString(text.c_str()), true).GetFilePath(back)) << text;
		char* bytes = XLinuxFile::AllocatePosixPathFromFilePath(back);
		ASSERT_NE(bytes, nullptr);
		EXPECT_EQ(std::string(bytes), other) << text;
		VMemory::DisposePtr(bytes);
	}
}

} // namespace
} // namespace qirn
