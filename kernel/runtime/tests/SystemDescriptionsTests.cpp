// The JSON descriptions of network adapters and mounted volumes, checked
// against what the system itself says of this machine.
#include "core/StStringConverter.h"
#include "core/VRefPtr.h"
#include "core/VString.h"
#include "json/VJSONArray.h"
#include "json/VJSONObject.h"
#include "json/VJSONValue.h"
#include "runtime/VSystem.h"
#include "runtime/platform/XLinuxSystem.h"
#include "testing/ProbeOutput.h"
#include "testing/TempFolder.h"
#include "testing/TestChild.h"
#include "testing/TestWaits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <ifaddrs.h>
#include <map>
#include <net/if.h>
#include <set>
#include <thread>
#include <string>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <vector>

namespace qirn {
namespace {

std::string Text(const VJSONValue& inObject, const char* inName)
{
	VString text;
	inObject.GetProperty(VString(inName)).GetString(text);
	return to_string(text);
}

// The property names in their insertion order.
std::vector<std::string> Names(const VJSONValue& inObject)
{
	std::vector<std::string> names;
	for (const auto& entry : inObject.GetObject()->_GetMap())
		names.push_back(to_string(entry.GetName()));
	return names;
}

std::vector<VJSONValue> Elements(const VJSONValue& inArray)
{
	std::vector<VJSONValue> values;
	if (inArray.GetArray() != nullptr)
		inArray.GetArray()->GetValues(values);
	return values;
}

// Interfaces up and multicast, neither loopback nor point-to-point, with an
// IPv4 address: each must be described with that address.
std::set<std::pair<std::string, std::string>> OfferedIPv4Addresses()
{
	std::set<std::pair<std::string, std::string>> offered;
	ifaddrs* list = nullptr;
	if (::getifaddrs(&list) != 0)
		return offered;
	for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
		if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || entry->ifa_netmask == nullptr)
			continue;
		if ((entry->ifa_flags & (IFF_UP | IFF_LOOPBACK | IFF_POINTOPOINT | IFF_MULTICAST)) != (IFF_UP | IFF_MULTICAST))
			continue;
		char text[INET_ADDRSTRLEN] = {};
		::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof(text));
		offered.emplace(entry->ifa_name, text);
	}
	::freeifaddrs(list);
	return offered;
}

TEST(SystemDescriptions, NetworkAdapters)
{
	VRefPtr<VJSONArray> adapters = VRefPtr<VJSONArray>::Adopt(new VJSONArray());
	VJSONValue previous(VString("kept"));
	adapters->Push(previous); // the call appends
	VSystem::GetNetworkAdaptersInformations(*adapters);
	std::vector<VJSONValue> values;
	adapters->GetValues(values);
	ASSERT_GE(values.size(), 1u);
	EXPECT_EQ(values.front().GetType(), JSON_string);

	std::set<std::pair<std::string, std::string>> described;
	for (size_t i = 1; i < values.size(); ++i) {
		const VJSONValue& adapter = values[i];
		SCOPED_TRACE(Text(adapter, "name"));
		ASSERT_TRUE(adapter.IsObject());
		EXPECT_EQ(Names(adapter), (std::vector<std::string>{"type", "name", "ipAddresses"}));
		EXPECT_NE(Text(adapter, "name"), "lo");
		const std::vector<VJSONValue> addresses = Elements(adapter.GetProperty(VString("ipAddresses")));
		EXPECT_FALSE(addresses.empty()); // an adapter without an address is not described
		for (const VJSONValue& address : addresses) {
			EXPECT_EQ(Names(address), (std::vector<std::string>{"ip", "type"}));
			const std::string ip = Text(address, "ip");
			const std::string type = Text(address, "type");
			unsigned char bytes[16];
			ASSERT_TRUE(type == "ipv4" || type == "ipv6") << type;
			EXPECT_EQ(::inet_pton(type == "ipv4" ? AF_INET : AF_INET6, ip.c_str(), bytes), 1) << ip;
			if (type == "ipv4")
				described.emplace(Text(adapter, "name"), ip);
		}
	}
	EXPECT_EQ(described, OfferedIPv4Addresses());
}

TEST(SystemDescriptions, MountedVolumes)
{
	VRefPtr<VJSONArray> volumes = VRefPtr<VJSONArray>::Adopt(new VJSONArray());
	VSystem::GetDiskPartitionsInfos(*volumes);
	std::vector<VJSONValue> values;
	volumes->GetValues(values);
	// The root, the system's one volume, is always there.
	EXPECT_TRUE(std::any_of(values.begin(), values.end(),
							[](const VJSONValue& inVolume) { return Text(inVolume, "mountPoint") == "/"; }));
	for (const VJSONValue& volume : values) {
		const std::string mountPoint = Text(volume, "mountPoint");
		SCOPED_TRACE(mountPoint);
		ASSERT_TRUE(volume.IsObject());
		EXPECT_EQ(Names(volume),
				  (std::vector<std::string>{"mountPoint", "capacity", "available", "filesystem", "name", "disk"}));
		// Kilobytes, as the file system counts them.
		struct statvfs figures {};
		ASSERT_EQ(::statvfs(mountPoint.c_str(), &figures), 0);
		EXPECT_DOUBLE_EQ(volume.GetProperty(VString("capacity")).GetNumber(),
						 static_cast<double>(figures.f_blocks) * figures.f_frsize / 1024.0);
		EXPECT_GT(volume.GetProperty(VString("capacity")).GetNumber(), 0.0);
		EXPECT_LE(volume.GetProperty(VString("available")).GetNumber(),
				  volume.GetProperty(VString("capacity")).GetNumber());
		EXPECT_FALSE(Text(volume, "filesystem").empty());
		// Pseudo and memory file systems are on no disk.
		EXPECT_NE(Text(volume, "filesystem"), "proc");
		EXPECT_NE(Text(volume, "filesystem"), "tmpfs");

		const VJSONValue disk = volume.GetProperty(VString("disk"));
		ASSERT_TRUE(disk.IsObject());
		if (Text(disk, "interface") == "network")
			EXPECT_EQ(Names(disk), (std::vector<std::string>{"interface", "description", "identifier", "size"}));
		else
			EXPECT_EQ(Names(disk), (std::vector<std::string>{"interface", "description", "size", "identifier"}));
		EXPECT_GT(disk.GetProperty(VString("size")).GetNumber(), 0.0);
	}
}

// A statvfs that blocks, as on a network mount whose server is gone.
testing::Gate* sStatRelease = nullptr;
testing::Gate* sStatCalled = nullptr;
std::atomic<int> sStatCalls{0};

int BlockingStat(const char* inPath, struct statvfs* outFigures)
{
	++sStatCalls;
	sStatCalled->Open();
	sStatRelease->Wait();
	return ::statvfs(inPath, outFigures);
}

TEST(SystemDescriptions, AVolumeThatDoesNotAnswerIsGivenUp)
{
	testing::Gate release;
	testing::Gate called;
	sStatRelease = &release;
	sStatCalled = &called;
	sStatCalls = 0;
	struct statvfs figures {};
	EXPECT_FALSE(XLinuxSystem::StatVolumeWithin("/", std::chrono::milliseconds(50), figures, BlockingStat));
	// On a busy machine the helper thread may not have called yet: what
	// follows is to meet the call blocked.
	EXPECT_TRUE(called.Wait());
	// Still blocked: not asked again.
	EXPECT_FALSE(XLinuxSystem::StatVolumeWithin("/", std::chrono::milliseconds(50), figures, BlockingStat));
	EXPECT_EQ(sStatCalls, 1);
	release.Open();
	// Once the blocked call has come back, the volume is asked again.
	bool answered = false;
	const auto start = std::chrono::steady_clock::now();
	while (!answered && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(testing::kHangMilliseconds)) {
		answered = XLinuxSystem::StatVolumeWithin("/", std::chrono::milliseconds(100), figures, BlockingStat);
		if (!answered)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	EXPECT_TRUE(answered);
	EXPECT_GT(figures.f_blocks, 0u);
}

// A call that has come back leaves the path free at once: asked again
// straight away (a mount point that the table lists twice), it answers.
TEST(SystemDescriptions, AVolumeThatAnsweredIsAskedAgainAtOnce)
{
	struct statvfs figures {};
	int refused = 0;
	for (int i = 0; i < 100; ++i)
		refused += XLinuxSystem::StatVolumeWithin("/", std::chrono::milliseconds(testing::kHangMilliseconds), figures,
												  ::statvfs)
					   ? 0
					   : 1;
	EXPECT_EQ(refused, 0);
}

// Runs the dead-FUSE probe in a mount namespace of its own: the values it
// printed, or a skip reason when no such mount can be made here.
testing::ProbeOutput ListVolumesWithDeadFuse(const testing::TempFolder& inFolder, const std::vector<std::string>& inArguments)
{
	return testing::RunProbe(QIRN_PROBE_DIR "/qirn_probe_deadfuse", inArguments, {"HOME=" + inFolder.Path()}, [] {
		const std::string why = testing::EnterPrivateMounts();
		if (!why.empty())
			std::printf("skip=%s\n", why.c_str());
		std::fflush(stdout);
		return why.empty();
	});
}

// A FUSE mount whose daemon never answers (nobody reads its /dev/fuse
// descriptor) stalls every call that asks it, for ever. Of whatever type,
// listed as a network one or not, it is not waited for: the volumes are
// listed without it, the root among them. The mount is made by a probe in a
// mount namespace of its own.
TEST(SystemDescriptions, ADeadFuseMountIsNotWaitedFor)
{
	for (const char* type : {"fuse", "fuse.qirndead"}) {
		SCOPED_TRACE(type);
		testing::TempFolder folder;
		const std::string point = folder / "dead";
		ASSERT_EQ(::mkdir(point.c_str(), 0755), 0);
		const testing::ProbeOutput output = ListVolumesWithDeadFuse(folder, {point, type});
		if (output.fValues.count("skip") != 0)
			GTEST_SKIP() << "no dead FUSE mount: " << output.fValues.at("skip");
		ASSERT_EQ(output.fExitCode, 0) << "the listing stalled";
		EXPECT_EQ(output.fValues, (std::map<std::string, std::string>{{"root", "1"}, {"dead", "0"}}));
	}
}

// A FUSE mount whose source names a folder inside a dead one (an encrypted
// view of a remote drive whose daemon is gone): looking at that source would
// stall as asking the dead mount does. Neither is waited for.
TEST(SystemDescriptions, AMountWhoseSourceLiesInADeadFuseMountIsNotWaitedFor)
{
	testing::TempFolder folder;
	const std::string point = folder / "remote";
	const std::string stacked = folder / "plain";
	ASSERT_EQ(::mkdir(point.c_str(), 0755), 0);
	ASSERT_EQ(::mkdir(stacked.c_str(), 0755), 0);
	const testing::ProbeOutput output = ListVolumesWithDeadFuse(folder, {point, "fuse.qirnremote", stacked});
	if (output.fValues.count("skip") != 0)
		GTEST_SKIP() << "no dead FUSE mount: " << output.fValues.at("skip");
	ASSERT_EQ(output.fExitCode, 0) << "the listing stalled";
	EXPECT_EQ(output.fValues,
			  (std::map<std::string, std::string>{{"root", "1"}, {"dead", "0"}, {"stacked", "0"}}));
}

} // namespace
} // namespace qirn
