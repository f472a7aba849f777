#pragma once

// The texts the system services read from /etc and /proc, read here as
// text alone: the callers read the files, these functions take them apart.
// Plain C++ and standard types, so that any text can be given to them.

#include <string>
#include <vector>

namespace qirn {

class XLinuxProcTexts {
public:
	// The value of inKey in an os-release text: unquoted, with its escapes
	// read; empty when absent.
	static std::string OSReleaseValue(const std::string& inText, const char* inKey);

	// The fields of a thread's or process's stat line after the command
	// name, which may hold spaces and parentheses: they start after the
	// last ')'.
	struct Stat {
		char fState = 0;
		unsigned long fUserTicks = 0;
		unsigned long fSystemTicks = 0;
		unsigned long long fStartTicks = 0;
	};
	// The state alone: false without one.
	static bool ReadStatState(const std::string& inLine, char& outState);
	// False when a field is missing.
	static bool ReadStat(const std::string& inLine, Stat& outStat);

	// A comm text: the command name without its line end.
	static std::string CommName(const std::string& inText);

	// The lines of /proc/net/if_inet6 that read: the interface, the address
	// as text and its flags.
	struct IPv6Address {
		std::string fInterface;
		std::string fAddress;
		unsigned fFlags = 0;
	};
	static std::vector<IPv6Address> ReadIPv6Addresses(const std::string& inText);

	// The lines of /proc/net/dev that read: the interface and its byte
	// totals received and sent.
	struct InterfaceBytes {
		std::string fInterface;
		unsigned long long fReceived = 0;
		unsigned long long fSent = 0;
	};
	static std::vector<InterfaceBytes> ReadInterfaceBytes(const std::string& inText);
};

} // namespace qirn
