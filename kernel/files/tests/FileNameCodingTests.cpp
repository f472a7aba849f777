/*
 * Checks the round trip between file names and their escaped form: a reserved character becomes %
 * followed by two upper-case hex digits, and decoding accepts only % followed by two ASCII hex
 * digits, leaving anything else as written.
 */
#include "core/VString.h"
#include "files/FileNameCoding.h"
#include "files/tests/PathUnits.h"

#include <gtest/gtest.h>

#include <string>

namespace qirn {
namespace {

using testing::Text;
using testing::Units;

TEST(FileNameCoding, EncodesEveryReservedCharacterAndNothingElse)
{
	struct Case {
		std::u16string plain;
		std::u16string encoded;
	};
	// Control characters, NUL, %, / and the characters "*<>?\| and : are escaped. Space, other
	// punctuation, DEL and non-ASCII characters stay as they are.
	const Case cases[] = {
		{u"", u""},
		{u"notes.txt", u"notes.txt"},
		{u"a:b", u"a%3Ab"},
		{u"a/b", u"a%2Fb"},
		{u"50%", u"50%25"},
		{u"\t", u"%09"},
		{std::u16string(1, u'\0'), u"%00"},
		{u"\x1F", u"%1F"},
		{u"\"*<>?\\|", u"%22%2A%3C%3E%3F%5C%7C"},
		{u" #&.;=[]{}~\x7F\u00E9\U0001F600", u" #&.;=[]{}~\x7F\u00E9\U0001F600"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(to_string(Text(c.plain)));
		EXPECT_EQ(Units(EncodeReservedFileCharacters(Text(c.plain))), c.encoded);
		EXPECT_EQ(Units(DecodeReservedFileCharacters(Text(c.encoded))), c.plain);
	}
}

TEST(FileNameCoding, DecodesOnlyRealEscapes)
{
	struct Case {
		std::u16string encoded;
		std::u16string decoded;
	};
	// Lower-case hex is accepted. Each escape gives one UTF-16 unit of that value, so %C3%a9 gives
	// two units. Incomplete or non-hex escapes stay as written, decoding is not repeated (%2541
	// gives %41), and non-ASCII characters after % are not taken as digits.
	const Case cases[] = {
		{u"%41", u"A"},
		{u"%e9t%C3%a9", u"\u00E9t\u00C3\u00A9"},
		{u"50%", u"50%"},
		{u"5%3", u"5%3"},
		{u"%", u"%"},
		{u"%zz", u"%zz"},
		{u"%4g%41", u"%4gA"},
		{u"%%41", u"%A"},
		{u"%2541", u"%41"},
		{u"%\uFF14\uFF11", u"%\uFF14\uFF11"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(to_string(Text(c.encoded)));
		EXPECT_EQ(Units(DecodeReservedFileCharacters(Text(c.encoded))), c.decoded);
	}
}

} // namespace
} // namespace qirn
