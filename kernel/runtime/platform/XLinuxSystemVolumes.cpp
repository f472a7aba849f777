#include "runtime/platform/XLinuxFiles.h"
#include "runtime/platform/XLinuxMountTable.h"
#include "runtime/platform/XLinuxSystem.h"

#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace qirn {

namespace {

std::string RealPath(const std::string& inPath)
{
	char resolved[PATH_MAX];
	return ::realpath(inPath.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// udev writes characters that are unsafe in a name as "\xHH".
std::string UnescapeUdevName(const std::string& inName)
{
	std::string name;
	for (size_t i = 0; i < inName.size(); ++i) {
		if (inName[i] == '\\' && i + 3 < inName.size() && inName[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(inName[i + 2])) &&
			std::isxdigit(static_cast<unsigned char>(inName[i + 3]))) {
			name += static_cast<char>(std::strtoul(inName.substr(i + 2, 2).c_str(), nullptr, 16));
			i += 3;
		} else {
			name += inName[i];
		}
	}
	return name;
}

// The name of the link in /dev/disk/<inFolder> that leads to the device
// node, or empty (no such link, or no udev).
std::string FindDiskLink(const char* inFolder, const std::string& inDeviceNode)
{
	const std::string folder = std::string("/dev/disk/") + inFolder;
	DIR* entries = ::opendir(folder.c_str());
	if (entries == nullptr)
		return std::string();
	std::string found;
	while (dirent* entry = ::readdir(entries)) {
		if (entry->d_name[0] == '.')
			continue;
		if (RealPath(folder + "/" + entry->d_name) == inDeviceNode) {
			found = UnescapeUdevName(entry->d_name);
			break;
		}
	}
	::closedir(entries);
	return found;
}

// The bus a disk hangs on, from its place in the device tree.
std::string DiskInterface(const std::string& inDiskPath)
{
	static const std::pair<const char*, const char*> kBuses[] = {
		{"/usb", "usb"}, {"/nvme", "nvme"}, {"/mmc", "mmc"}, {"/virtio", "virtio"}, {"/ata", "ata"}, {"/host", "scsi"}, {"/virtual/", "virtual"}};
	for (const auto& [marker, bus] : kBuses)
		if (inDiskPath.find(marker) != std::string::npos)
			return bus;
	return std::string();
}

// Whether the mount's source is a device node (outDevice). Only the source
// of a type that may lie on a block device is looked at, and only a path: a
// name such as "tmpfs" would be looked up in the current folder, and any
// other source may be a path inside a mount that does not answer (an
// encrypted view of a remote drive whose daemon is gone), which would
// stall the listing for ever.
bool SourceBlockDevice(const XLinuxMountTable::Mount& inMount, const std::set<std::string>& inDeviceTypes,
					   dev_t& outDevice)
{
	struct stat info {};
	if (inMount.fSource[0] != '/' || !XLinuxMountTable::MayHaveBlockDevice(inMount.fType, inDeviceTypes) ||
		::stat(inMount.fSource.c_str(), &info) != 0 || !S_ISBLK(info.st_mode))
		return false;
	outDevice = info.st_rdev;
	return true;
}

// The block device's folder in /sys; empty when there is none (a memory or
// virtual file system).
std::string BlockDevicePath(dev_t inDevice)
{
	if (inDevice == 0)
		return std::string();
	return RealPath("/sys/dev/block/" + std::to_string(major(inDevice)) + ":" + std::to_string(minor(inDevice)));
}

// The figures of a network volume come from its server, and those of a FUSE
// volume from its daemon, either of which may be gone: statvfs then blocks,
// for ever on a hard mount. Such a volume, and any other on no block device
// of its own, is asked on a thread of its own and given up after a while; a
// mount point still blocked is not asked again until that call has come
// back.
constexpr auto kNetworkVolumeWait = std::chrono::milliseconds(1000);

struct BlockedMounts {
	std::mutex fMutex;
	std::set<std::string> fPaths;
};

BlockedMounts& Blocked()
{
	// Never destroyed: a blocked thread may come back at exit.
	static BlockedMounts* sBlocked = new BlockedMounts;
	return *sBlocked;
}

struct PendingStat {
	std::mutex fMutex;
	std::condition_variable fDone;
	bool fFinished = false;
	int fResult = -1;
	struct statvfs fFigures {};
	dev_t fDevice = 0;
};

} // namespace

bool XLinuxSystem::StatVolumeWithin(const std::string& inPath, std::chrono::milliseconds inWait,
		struct statvfs& outFigures, int (*inStat)(const char*, struct statvfs*), dev_t* outDevice)
{
	BlockedMounts& blocked = Blocked();
	{
		std::lock_guard<std::mutex> lock(blocked.fMutex);
		if (blocked.fPaths.count(inPath) != 0)
			return false;
		blocked.fPaths.insert(inPath);
	}
	auto pending = std::make_shared<PendingStat>();
	const bool wantDevice = outDevice != nullptr;
	std::thread([pending, inPath, inStat, wantDevice]() {
		struct statvfs figures {};
		const int result = inStat(inPath.c_str(), &figures);
		struct stat info {};
		const dev_t device = result == 0 && wantDevice && ::stat(inPath.c_str(), &info) == 0 ? info.st_dev : 0;
		// Free before the answer is given: a caller that asks again as soon
		// as it has it must not find the path still blocked.
		{
			BlockedMounts& mounts = Blocked();
			std::lock_guard<std::mutex> lock(mounts.fMutex);
			mounts.fPaths.erase(inPath);
		}
		{
			std::lock_guard<std::mutex> lock(pending->fMutex);
			pending->fResult = result;
			pending->fFigures = figures;
			pending->fDevice = device;
			pending->fFinished = true;
		}
		pending->fDone.notify_all();
	}).detach();
	std::unique_lock<std::mutex> lock(pending->fMutex);
	if (!pending->fDone.wait_for(lock, inWait, [&]() { return pending->fFinished; }) || pending->fResult != 0)
		return false;
	outFigures = pending->fFigures;
	if (outDevice != nullptr)
		*outDevice = pending->fDevice;
	return true;
}

void XLinuxSystem::ReadVolumes(std::vector<Volume>& outVolumes)
{
	outVolumes.clear();
	// Read whole, as the C library reads it: the kernel writes the table,
	// which bounds it. A read cut short keeps its whole lines only.
	std::string table;
	if (!XLinuxFiles::ReadText("/proc/self/mounts", table, SIZE_MAX))
		table.resize(table.rfind('\n') + 1);
	// Unread, no source is looked at: every volume is then asked on the
	// bounded helper, its device found from its mount point.
	std::string filesystems;
	XLinuxFiles::ReadText("/proc/filesystems", filesystems);
	const std::set<std::string> deviceTypes = XLinuxMountTable::ReadDeviceTypes(filesystems);
	for (const XLinuxMountTable::Mount& entry : XLinuxMountTable::Read(table)) {
		const bool network = XLinuxMountTable::IsNetworkType(entry.fType);
		// A mount on no device node of its own (the root of a container's
		// overlay too) is known by the device of its mount point, asked with
		// its figures.
		dev_t device = 0;
		const bool onDevice = SourceBlockDevice(entry, deviceTypes, device);
		const bool mayStall = XLinuxMountTable::MayStall(entry.fType, onDevice);
		struct statvfs figures {};
		dev_t* const mountDevice = onDevice ? nullptr : &device;
		if (mayStall ? !StatVolumeWithin(entry.fMountPoint, kNetworkVolumeWait, figures, ::statvfs, mountDevice)
					 : ::statvfs(entry.fMountPoint.c_str(), &figures) != 0)
			continue;
		if (figures.f_blocks == 0)
			continue;
		Volume volume;
		volume.fMountPoint = entry.fMountPoint;
		volume.fFileSystem = entry.fType;
		volume.fCapacity = static_cast<double>(figures.f_blocks) * static_cast<double>(figures.f_frsize) / 1024.0;
		volume.fAvailable = static_cast<double>(figures.f_bavail) * static_cast<double>(figures.f_frsize) / 1024.0;
		if (network) {
			volume.fNetwork = true;
			volume.fInterface = "network";
			volume.fSize = volume.fCapacity;
			outVolumes.push_back(std::move(volume));
			continue;
		}
		// A volume on no disk (memory, overlay, pseudo file systems) is
		// left out.
		// The root is the system's one volume: kept even on no disk (a
		// container's overlay), its size then its capacity.
		const std::string media = BlockDevicePath(device);
		if (media.empty()) {
			if (volume.fMountPoint == "/") {
				volume.fSize = volume.fCapacity;
				outVolumes.push_back(std::move(volume));
			}
			continue;
		}
		// A partition's disk is the folder above it.
		std::string disk = media;
		struct stat info {};
		if (::stat((media + "/partition").c_str(), &info) == 0)
			disk = media.substr(0, media.rfind('/'));
		const std::string node = "/dev/" + media.substr(media.rfind('/') + 1);
		volume.fName = FindDiskLink("by-label", node);
		volume.fInterface = DiskInterface(disk);
		volume.fDescription = XLinuxFiles::ReadFirstLine(disk + "/device/model");
		volume.fSize = std::strtod(XLinuxFiles::ReadFirstLine(media + "/size").c_str(), nullptr) * 512.0 / 1024.0;
		volume.fIdentifier = FindDiskLink("by-partuuid", node);
		outVolumes.push_back(std::move(volume));
	}
}

} // namespace qirn
