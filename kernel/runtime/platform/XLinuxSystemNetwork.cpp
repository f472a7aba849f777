/*
 * Lists the machine's usable network adapters and sums its network traffic. ReadAdapters walks
 * getifaddrs and keeps the IPv4 and IPv6 addresses of interfaces that are up and multicast but
 * neither loopback nor point-to-point. It drops IPv6 addresses whose /proc/net/if_inet6 flags mark
 * them unwanted, then orders the adapters by interface index and names each one's type from
 * /sys/class/net. ReadNetworkByteTotals adds up the received and sent byte counts of /proc/net/dev
 * over the interfaces that are not loopback.
 */
#include "runtime/platform/XLinuxFiles.h"
#include "runtime/platform/XLinuxProcTexts.h"
#include "runtime/platform/XLinuxSystem.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_addr.h>
#include <map>
#include <net/if.h>
#include <netinet/in.h>
#include <set>
#include <utility>

namespace qirn {

namespace {

// IPv6 addresses not to offer: tentative, failed duplicate detection,
// deprecated, temporary (privacy) ones.
constexpr unsigned kUnwantedIPv6Flags = IFA_F_TENTATIVE | IFA_F_DADFAILED | IFA_F_DEPRECATED | IFA_F_TEMPORARY;

// The flags of every IPv6 address, by interface and address as text.
std::map<std::pair<std::string, std::string>, unsigned> ReadIPv6Flags()
{
	std::map<std::pair<std::string, std::string>, unsigned> flags;
	std::string text;
	// An unreadable file gives an empty map, so that no IPv6 address is filtered out.
	if (!XLinuxFiles::ReadText("/proc/net/if_inet6", text))
		return flags;
	for (const XLinuxProcTexts::IPv6Address& address : XLinuxProcTexts::ReadIPv6Addresses(text))
		flags[{address.fInterface, address.fAddress}] = address.fFlags;
	return flags;
}

std::string InterfaceFile(const std::string& inName, const char* inEntry)
{
	return "/sys/class/net/" + inName + "/" + inEntry;
}

std::string InterfaceType(const std::string& inName)
{
	std::string uevent;
	XLinuxFiles::ReadText(InterfaceFile(inName, "uevent").c_str(), uevent, 4096);
	size_t at = uevent.find("DEVTYPE=");
	std::string deviceType;
	if (at != std::string::npos)
		deviceType = XLinuxFiles::Trim(uevent.substr(at + 8, uevent.find('\n', at) - at - 8));
	if (deviceType == "wlan")
		return "wifi";
	// Any other device type is answered as the system spells it.
	if (!deviceType.empty())
		return deviceType;
	// ARPHRD_ETHER
	if (XLinuxFiles::ReadFirstLine(InterfaceFile(inName, "type")) == "1")
		return "ethernet";
	// Any other hardware type is answered as the text of its number.
	return XLinuxFiles::ReadFirstLine(InterfaceFile(inName, "type"));
}

} // namespace

void XLinuxSystem::ReadAdapters(std::vector<Adapter>& outAdapters)
{
	outAdapters.clear();
	ifaddrs* list = nullptr;
	// On failure outAdapters stays empty.
	if (::getifaddrs(&list) != 0)
		return;
	// The flags file is read once for all the entries, not once per address.
	const auto ipv6Flags = ReadIPv6Flags();
	std::map<std::string, std::vector<AdapterAddress>> byName;
	for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
		if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr)
			continue;
		const int family = entry->ifa_addr->sa_family;
		if (family != AF_INET && family != AF_INET6)
			continue;
		// Up and multicast, neither loopback nor point-to-point.
		const unsigned wanted = IFF_UP | IFF_LOOPBACK | IFF_POINTOPOINT | IFF_MULTICAST;
		// Masking with the four flags and comparing against up|multicast needs both of those set
		// and loopback and point-to-point clear: UP|BROADCAST|MULTICAST passes, while
		// UP|LOOPBACK|MULTICAST fails.
		if ((entry->ifa_flags & wanted) != (IFF_UP | IFF_MULTICAST))
			continue;
		if (entry->ifa_netmask == nullptr || entry->ifa_netmask->sa_family != family)
			continue;
		// INET6_ADDRSTRLEN is large enough for the text of either family.
		char textual[INET6_ADDRSTRLEN] = {};
		const void* address = family == AF_INET
								  ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr)
								  : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr);
		if (::inet_ntop(family, address, textual, sizeof(textual)) == nullptr)
			continue;
		if (family == AF_INET6) {
			// Flags that cannot be read keep the address.
			auto found = ipv6Flags.find({entry->ifa_name, textual});
			if (found != ipv6Flags.end() && (found->second & kUnwantedIPv6Flags) != 0)
				continue;
		}
		// getifaddrs gives one entry per address, so byName gathers an interface's several
		// addresses under its name.
		byName[entry->ifa_name].push_back({textual, family == AF_INET6});
	}
	::freeifaddrs(list);

	// The system's order of interfaces is their index order.
	if (struct if_nameindex* names = ::if_nameindex()) {
		// The if_nameindex array ends with an entry whose index is 0 and whose name is null.
		for (const struct if_nameindex* name = names; name->if_index != 0 && name->if_name != nullptr; ++name) {
			auto found = byName.find(name->if_name);
			if (found == byName.end())
				continue;
			// The addresses are moved out and the entry is erased, so each interface is listed
			// once. An interface with addresses but missing from the index list is left out.
			outAdapters.push_back({found->first, InterfaceType(found->first), std::move(found->second)});
			byName.erase(found);
		}
		::if_freenameindex(names);
	}
}

bool XLinuxSystem::ReadNetworkByteTotals(double& outReceived, double& outSent)
{
	std::string text;
	if (!XLinuxFiles::ReadText("/proc/net/dev", text))
		return false;
	outReceived = 0;
	outSent = 0;
	for (const XLinuxProcTexts::InterfaceBytes& entry : XLinuxProcTexts::ReadInterfaceBytes(text)) {
		const std::string& name = entry.fInterface;
		// The flags file holds hexadecimal text. A file that cannot be read parses as 0, which
		// leaves the name "lo" as the only loopback test.
		const unsigned long flags = std::strtoul(XLinuxFiles::ReadFirstLine(InterfaceFile(name, "flags")).c_str(), nullptr, 16);
		if ((flags & IFF_LOOPBACK) != 0 || name == "lo")
			continue;
		outReceived += static_cast<double>(entry.fReceived);
		outSent += static_cast<double>(entry.fSent);
	}
	// Answers true even when no interface was counted; both totals are then 0.
	return true;
}

} // namespace qirn
