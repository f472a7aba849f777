/*
 * Turns a swap record into one line of space-separated words and back. The line holds the tag,
 * then the staging name in hexadecimal, then the staging and outdated identities, then the aside
 * name in hexadecimal. Each identity takes three words: device, inode and birth as
 * seconds.nanoseconds, or three dashes when unknown. Decoding checks every word and fills the
 * record only when all of them parse and the staging name is not empty.
 */
#include "SwapRecord.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace qirn {

namespace {

constexpr const char* kRecordTag = "qxswap1";

// Each byte becomes two lowercase digits after a leading "x", so "ab" gives "x6162" and an empty
// name gives "x".
std::string ToHex(const std::string& inBytes)
{
	static const char kDigits[] = "0123456789abcdef";
	// An empty name still needs a word of its own.
	std::string hex = "x";
	for (const unsigned char byte : inBytes) {
		hex += kDigits[byte >> 4];
		hex += kDigits[byte & 0x0F];
	}
	return hex;
}

bool FromHex(const std::string& inHex, std::string& outBytes)
{
	outBytes.clear();
	// A valid word has the "x" and an even number of digits, so its length is odd; uppercase
	// digits are refused.
	if (inHex.empty() || inHex[0] != 'x' || inHex.size() % 2 != 1)
		return false;
	const auto digit = [](char inDigit) {
		if (inDigit >= '0' && inDigit <= '9')
			return inDigit - '0';
		if (inDigit >= 'a' && inDigit <= 'f')
			return inDigit - 'a' + 10;
		return -1;
	};
	for (size_t i = 1; i < inHex.size(); i += 2) {
		const int high = digit(inHex[i]);
		const int low = digit(inHex[i + 1]);
		if (high < 0 || low < 0)
			return false;
		outBytes += static_cast<char>(high * 16 + low);
	}
	return true;
}

void WriteIdentity(std::ostringstream& ioOut, const EntryIdentity& inIdentity)
{
	if (inIdentity.fKnown)
		ioOut << ' ' << static_cast<unsigned long long>(inIdentity.fDevice) << ' '
			  << static_cast<unsigned long long>(inIdentity.fInode) << ' ' << inIdentity.fBirthSeconds << '.'
			  << inIdentity.fBirthNanoseconds;
	else
		ioOut << " - - -";
}

bool ReadIdentity(std::istringstream& ioIn, EntryIdentity& outIdentity)
{
	std::string device;
	std::string inode;
	std::string birth;
	if (!(ioIn >> device >> inode >> birth))
		return false;
	outIdentity = {};
	// Three dashes stand for an unknown identity, which is left at its defaults.
	if (device == "-" && inode == "-" && birth == "-")
		return true;
	const auto number = [](const std::string& inText, unsigned long long& outNumber) {
		// Requiring a leading digit refuses signs and spaces that strtoull would accept, and errno
		// catches values past its range.
		if (inText.empty() || inText[0] < '0' || inText[0] > '9')
			return false;
		errno = 0;
		char* end = nullptr;
		outNumber = std::strtoull(inText.c_str(), &end, 10);
		return errno == 0 && *end == '\0';
	};
	unsigned long long deviceNumber = 0;
	unsigned long long inodeNumber = 0;
	unsigned long long seconds = 0;
	unsigned long long nanoseconds = 0;
	const size_t dot = birth.find('.');
	if (!number(device, deviceNumber) || !number(inode, inodeNumber) || dot == std::string::npos ||
		!number(birth.substr(0, dot), seconds) || !number(birth.substr(dot + 1), nanoseconds) ||
		nanoseconds >= 1000000000ULL || seconds > static_cast<unsigned long long>(INT64_MAX))
		return false;
	outIdentity = {static_cast<dev_t>(deviceNumber), static_cast<ino_t>(inodeNumber), true,
				   static_cast<int64>(seconds), static_cast<uint32>(nanoseconds)};
	return true;
}

} // namespace

std::string EncodeSwapRecord(const SwapRecord& inRecord)
{
	if (inRecord.IsEmpty())
		return {};
	std::ostringstream out;
	out << kRecordTag << ' ' << ToHex(inRecord.fStagedName);
	WriteIdentity(out, inRecord.fStaged);
	WriteIdentity(out, inRecord.fOutdated);
	out << ' ' << ToHex(inRecord.fAsideName) << '\n';
	return out.str();
}

bool DecodeSwapRecord(const std::string& inText, SwapRecord& outRecord)
{
	outRecord = {};
	std::istringstream in(inText);
	std::string tag;
	std::string staged;
	std::string aside;
	SwapRecord record;
	// Any failed step leaves outRecord empty, because it was reset first and the parsed copy is
	// assigned only on success. An empty staging name is refused as well, since such a record is
	// empty and encodes to no text.
	if (!(in >> tag) || tag != kRecordTag || !(in >> staged) || !FromHex(staged, record.fStagedName) ||
		!ReadIdentity(in, record.fStaged) || !ReadIdentity(in, record.fOutdated) || !(in >> aside) ||
		!FromHex(aside, record.fAsideName) || record.fStagedName.empty())
		return false;
	outRecord = record;
	return true;
}

} // namespace qirn
