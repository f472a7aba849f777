/*
 * Takes apart texts read from /etc and /proc: os-release values, stat lines, comm names, IPv6
 * addresses and interface byte totals. Every function works on text handed in, and the line-based
 * ones split it with SplitLines and skip lines that do not read.
 */
#include "runtime/platform/XLinuxProcTexts.h"

#include "runtime/platform/XLinuxFiles.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <net/if.h>
#include <netinet/in.h>

namespace qirn {

std::string XLinuxProcTexts::OSReleaseValue(const std::string& inText, const char* inKey)
{
	const std::string key = std::string(inKey) + "=";
	for (const std::string& line : XLinuxFiles::SplitLines(inText)) {
		// Matched at the line start including '=', so "ID" does not match "VERSION_ID="; the first
		// match wins.
		if (line.compare(0, key.size(), key) == 0) {
			std::string value = XLinuxFiles::Trim(line.substr(key.size()));
			// Quotes come off only when both ends match, and a backslash keeps the next character
			// unless that is the closing quote: "a\"b" gives a"b.
			if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
				std::string unquoted;
				for (size_t i = 1; i + 1 < value.size(); ++i) {
					if (value[i] == '\\' && i + 2 < value.size())
						++i;
					unquoted += value[i];
				}
				value = unquoted;
			}
			return value;
		}
	}
	return std::string();
}

bool XLinuxProcTexts::ReadStatState(const std::string& inLine, char& outState)
{
	const size_t close = inLine.rfind(')');
	// The state is two characters past the last ')', after its space: in "12 (a) b) S 1" it is
	// 'S'.
	if (close == std::string::npos || close + 2 >= inLine.size())
		return false;
	outState = inLine[close + 2];
	return true;
}

bool XLinuxProcTexts::ReadStat(const std::string& inLine, Stat& outStat)
{
	// The scan keeps state, utime, stime and starttime, skipping the fields between; all four must
	// read.
	const size_t close = inLine.rfind(')');
	if (close == std::string::npos)
		return false;
	// The scan stops at a NUL: the fields are the text up to one.
	const std::string rest = inLine.substr(close + 1);
	// state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt
	// utime stime cutime cstime priority nice threads itrealvalue starttime
	return std::sscanf(rest.c_str(),
					   " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu %*d %*d %*d %*d %*d %*d %llu",
					   &outStat.fState, &outStat.fUserTicks, &outStat.fSystemTicks, &outStat.fStartTicks) == 4;
}

std::string XLinuxProcTexts::CommName(const std::string& inText)
{
	std::string name = inText;
	// Only one trailing line feed comes off.
	if (!name.empty() && name.back() == '\n')
		name.pop_back();
	return name;
}

std::vector<XLinuxProcTexts::IPv6Address> XLinuxProcTexts::ReadIPv6Addresses(const std::string& inText)
{
	std::vector<IPv6Address> addresses;
	for (const std::string& line : XLinuxFiles::SplitLines(inText)) {
		// Zeroed buffers, with the scan widths bounding what is copied into them.
		char hex[33] = {}, name[IF_NAMESIZE + 1] = {};
		unsigned index = 0, prefix = 0, scope = 0, flags = 0;
		if (std::sscanf(line.c_str(), "%32s %x %x %x %x %16s", hex, &index, &prefix, &scope, &flags, name) != 6)
			continue;
		in6_addr address{};
		// Each pair of hex digits becomes one address byte in order.
		for (int i = 0; i < 16; ++i) {
			char byte[3] = {hex[2 * i], hex[2 * i + 1], 0};
			address.s6_addr[i] = static_cast<unsigned char>(std::strtoul(byte, nullptr, 16));
		}
		char textual[INET6_ADDRSTRLEN] = {};
		// inet_ntop writes the compressed form, such as "::1"; a line it refuses is dropped.
		if (::inet_ntop(AF_INET6, &address, textual, sizeof(textual)) != nullptr)
			addresses.push_back({name, textual, flags});
	}
	return addresses;
}

std::vector<XLinuxProcTexts::InterfaceBytes> XLinuxProcTexts::ReadInterfaceBytes(const std::string& inText)
{
	std::vector<InterfaceBytes> interfaces;
	for (const std::string& line : XLinuxFiles::SplitLines(inText)) {
		// "  name: rx_bytes rx_packets ... (8 receive figures) tx_bytes ..."
		const size_t colon = line.find(':');
		// Lines without a colon, such as the two heading lines, are skipped.
		if (colon == std::string::npos)
			continue;
		InterfaceBytes entry;
		entry.fInterface = XLinuxFiles::Trim(line.substr(0, colon));
		// Reading after the colon also handles "eth0:123" with no space; the first figure is
		// received bytes, and the ninth, the first transmit figure, is sent bytes.
		if (std::sscanf(line.c_str() + colon + 1, "%llu %*u %*u %*u %*u %*u %*u %*u %llu", &entry.fReceived,
						&entry.fSent) != 2)
			continue;
		interfaces.push_back(entry);
	}
	return interfaces;
}

} // namespace qirn
