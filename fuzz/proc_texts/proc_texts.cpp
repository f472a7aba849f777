// The texts the system services read from /etc/os-release and /proc (a
// thread's or process's stat line and comm, /proc/net/if_inet6 and
// /proc/net/dev), given as any text. The first input byte picks the reader.
// What must hold: no reader goes past its text; a value quoted and escaped
// as os-release writes it reads back as it was; a stat line's state is the
// same through both of its readers; every IPv6 address read is one; an
// interface name holds no ':'.
#include "FuzzSupport.h"

#include "runtime/platform/XLinuxProcTexts.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <string>

namespace QIRN_FUZZ_LOCAL {

using namespace qirn;

void CheckOSRelease(const std::string& inText)
{
	for (const char* key : {"NAME", "VERSION_ID", "PRETTY_NAME", "ID_LIKE"})
		QIRN_FUZZ_CHECK(XLinuxProcTexts::OSReleaseValue(inText, key).size() <= inText.size());
	// The text as one value, quoted as a shell would: read back whole.
	const std::string value = inText.substr(0, inText.find_first_of("\n\r"));
	std::string line = "PRETTY_NAME=\"";
	for (const char c : value) {
		if (c == '"' || c == '\\' || c == '$' || c == '`')
			line += '\\';
		line += c;
	}
	line += "\"\n";
	const std::string read = XLinuxProcTexts::OSReleaseValue(line, "PRETTY_NAME");
	// The reader trims blanks and cuts at a NUL as a C string would not:
	// compared where the value has neither.
	if (value.find('\0') == std::string::npos && (value.empty() || (value.front() > ' ' && value.back() > ' ')))
		QIRN_FUZZ_CHECK(read == value);
}

void CheckStat(const std::string& inText)
{
	XLinuxProcTexts::Stat stat;
	const bool read = XLinuxProcTexts::ReadStat(inText, stat);
	char state = 0;
	const bool hasState = XLinuxProcTexts::ReadStatState(inText, state);
	const size_t close = inText.rfind(')');
	if (read && hasState && inText[close + 1] == ' ' && inText[close + 2] > ' ')
		QIRN_FUZZ_CHECK(stat.fState == state);
	QIRN_FUZZ_CHECK(XLinuxProcTexts::CommName(inText).size() <= inText.size());
}

void CheckNetwork(const std::string& inText)
{
	for (const XLinuxProcTexts::IPv6Address& address : XLinuxProcTexts::ReadIPv6Addresses(inText)) {
		in6_addr parsed{};
		QIRN_FUZZ_CHECK(::inet_pton(AF_INET6, address.fAddress.c_str(), &parsed) == 1);
		QIRN_FUZZ_CHECK(address.fInterface.size() <= IF_NAMESIZE);
	}
	for (const XLinuxProcTexts::InterfaceBytes& entry : XLinuxProcTexts::ReadInterfaceBytes(inText))
		QIRN_FUZZ_CHECK(entry.fInterface.find(':') == std::string::npos);
}

int FuzzOneInput(const uint8_t* inData, size_t inSize)
{
	if (inSize == 0)
		return 0;
	const std::string text(reinterpret_cast<const char*>(inData + 1), inSize - 1);
	switch (inData[0] % 3) {
		case 0: CheckOSRelease(text); break;
		case 1: CheckStat(text); break;
		default: CheckNetwork(text); break;
	}
	return 0;
}

} // namespace QIRN_FUZZ_LOCAL

QIRN_FUZZ_ENTRY_ONE_INPUT(FuzzOneInput);
