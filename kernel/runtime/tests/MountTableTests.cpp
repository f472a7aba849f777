// The mount table read as text: its fields and escapes, the lines left out,
// the agreement with the C library's reader on this machine's table, and the
// types whose volumes are asked on a bounded thread.
#include "runtime/platform/XLinuxFiles.h"
#include "runtime/platform/XLinuxMountTable.h"
#include "testing/CLibraryMounts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qirn {
namespace {

using Mount = XLinuxMountTable::Mount;
using namespace std::string_literals;

std::vector<std::vector<std::string>> Fields(const std::vector<Mount>& inMounts)
{
	std::vector<std::vector<std::string>> fields;
	for (const Mount& mount : inMounts)
		fields.push_back({mount.fSource, mount.fMountPoint, mount.fType, mount.fOptions});
	return fields;
}

TEST(MountTable, ReadsTheFieldsOfEachLine)
{
	const std::string text = "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n"
							 "/dev/nvme0n1p2 / ext4 rw,relatime,errors=remount-ro 0 0\n"
							 "tmpfs\t/run\ttmpfs rw,nosuid,nodev,size=3256440k,mode=755 0 0\n"
							 "gvfsd-fuse /run/user/1000/gvfs fuse.gvfsd-fuse rw,nosuid,nodev,user_id=1000 0 0\n"
							 "server:/export   /mnt/nfs  nfs4 rw,vers=4.2\n"
							 "/dev/sdb1 /media/usb vfat rw 0 0";
	EXPECT_EQ(Fields(XLinuxMountTable::Read(text)),
			  (std::vector<std::vector<std::string>>{
				  {"sysfs", "/sys", "sysfs", "rw,nosuid,nodev,noexec,relatime"},
				  {"/dev/nvme0n1p2", "/", "ext4", "rw,relatime,errors=remount-ro"},
				  {"tmpfs", "/run", "tmpfs", "rw,nosuid,nodev,size=3256440k,mode=755"},
				  {"gvfsd-fuse", "/run/user/1000/gvfs", "fuse.gvfsd-fuse", "rw,nosuid,nodev,user_id=1000"},
				  {"server:/export", "/mnt/nfs", "nfs4", "rw,vers=4.2"},
				  {"/dev/sdb1", "/media/usb", "vfat", "rw"}}));
}

TEST(MountTable, ReadsTheEscapesOfEveryField)
{
	const struct {
		const char* fField;
		const char* fRead;
	} kCases[] = {
		{"/media/My\\040Disk", "/media/My Disk"},
		{"tab\\011line\\012end", "tab\tline\nend"},
		{"back\\134slash", "back\\slash"},
		{"back\\\\slash", "back\\slash"},
		{"\\134040", "\\040"},
		{"\\\\040", "\\040"},
		// Other backslashes stay as they are.
		{"\\041\\04\\0", "\\041\\04\\0"},
		{"end\\", "end\\"},
		{"\\x20", "\\x20"},
	};
	for (const auto& test : kCases) {
		SCOPED_TRACE(test.fField);
		EXPECT_EQ(XLinuxMountTable::Unescape(test.fField), test.fRead);
		const std::string field = test.fField;
		const std::vector<Mount> mounts = XLinuxMountTable::Read(field + " " + field + " " + field + " " + field + " 0 0\n");
		ASSERT_EQ(mounts.size(), 1u);
		EXPECT_EQ(Fields(mounts)[0], std::vector<std::string>(4, test.fRead));
	}
}

TEST(MountTable, LeavesOutLinesThatNameNoMount)
{
	const struct {
		const char* fWhy;
		std::string fLine;
		const char* fMountPoint; // null when left out
	} kCases[] = {
		{"empty", "\n", nullptr},
		{"blanks only", " \t \n", nullptr},
		{"a comment", "# /dev/sda1 / ext4 rw 0 0\n", nullptr},
		{"a comment after blanks", "  \t# /dev/sda1 / ext4 rw 0 0\n", nullptr},
		{"a source alone", "/dev/sda1\n", nullptr},
		{"no type", "/dev/sda1 /mnt\n", nullptr},
		{"no type before a NUL", "/dev/sda1 /mnt\0 ext4 rw\n"s, nullptr},
		{"an automounter entry to ignore", "/etc/auto.misc /misc autofs rw,ignore,fd=7 0 0\n", nullptr},
		{"an automounter entry to ignore, with a value", "map /net autofs fd=7,ignore=yes 0 0\n", nullptr},
		{"a NUL in its source", "/dev\0/sda1 /mnt ext4 rw 0 0\n"s, nullptr},
		// Kept:
		{"no options", "/dev/sda1 /mnt ext4\n", "/mnt"},
		{"an automounter entry", "/etc/auto.misc /misc autofs rw,fd=7,noignore 0 0\n", "/misc"},
		{"another type marked ignore", "/dev/sda1 /mnt ext4 ignore 0 0\n", "/mnt"},
		{"a '#' not first", "/dev/sda1 /mnt#1 ext4 rw 0 0\n", "/mnt#1"},
		{"a NUL after the type", "/dev/sda1 /mnt ext4\0 rw\n"s, "/mnt"},
		{"blanks around", " \t/dev/sda1  /mnt\t\text4 rw 0 0 \t\n", "/mnt"},
	};
	for (const auto& test : kCases) {
		SCOPED_TRACE(test.fWhy);
		// Between two good lines: the lines around are read whatever this one is.
		const std::vector<Mount> mounts =
			XLinuxMountTable::Read("proc /proc proc rw 0 0\n" + test.fLine + "sysfs /sys sysfs rw 0 0\n");
		ASSERT_EQ(mounts.size(), test.fMountPoint != nullptr ? 3u : 2u);
		EXPECT_EQ(mounts.front().fMountPoint, "/proc");
		EXPECT_EQ(mounts.back().fMountPoint, "/sys");
		if (test.fMountPoint != nullptr) {
			EXPECT_EQ(mounts[1].fMountPoint, test.fMountPoint);
		}
	}
	// The last line needs no line end.
	EXPECT_EQ(XLinuxMountTable::Read("proc /proc proc rw 0 0\n/dev/sda1 /mnt ext4 rw 0 0").size(), 2u);
	// A carriage return is no separator: it stays in the field.
	const std::vector<Mount> withReturn = XLinuxMountTable::Read("a /b c\r\n");
	ASSERT_EQ(withReturn.size(), 1u);
	EXPECT_EQ(withReturn[0].fType, "c\r");
}

// This machine's table, read here and through the C library, gives the same
// mounts (the library's lines without a type aside, which the kernel never
// writes).
TEST(MountTable, ReadsThisMachinesTableAsTheCLibraryDoes)
{
	std::string text;
	ASSERT_TRUE(XLinuxFiles::ReadText("/proc/self/mounts", text, SIZE_MAX));
	std::vector<Mount> library;
	ASSERT_TRUE(testing::ReadWithTheCLibrary(text, library));
	EXPECT_FALSE(library.empty());
	EXPECT_EQ(Fields(XLinuxMountTable::Read(text)), Fields(library));
}

TEST(MountTable, TheVolumesAskedOnABoundedThread)
{
	const struct {
		const char* fType;
		bool fOnBlockDevice;
		bool fMayStall;
	} kCases[] = {
		{"ext4", true, false},
		{"xfs", true, false},
		{"vfat", true, false},
		// On no block device of its own, whatever the type.
		{"ext4", false, true},
		{"tmpfs", false, true},
		{"overlay", false, true},
		{"proc", false, true},
		// Every FUSE mount, on a block device or not.
		{"fuse", true, true},
		{"fuse", false, true},
		{"fuseblk", true, true},
		{"fuse.gvfsd-fuse", true, true},
		{"fuse.qirndead", false, true},
		{"fuse.sshfs", true, true},
		{"fuse.", true, true},
		// Not FUSE, by their names.
		{"fusectl", true, false},
		{"fusex", true, false},
		{"Fuse", true, false},
		// Network ones.
		{"nfs", true, true},
		{"nfs4", true, true},
		{"cifs", true, true},
		{"9p", true, true},
		{"ceph", true, true},
	};
	for (const auto& test : kCases) {
		SCOPED_TRACE(std::string(test.fType) + (test.fOnBlockDevice ? " on a block device" : " on none"));
		EXPECT_EQ(XLinuxMountTable::MayStall(test.fType, test.fOnBlockDevice), test.fMayStall);
	}
	EXPECT_TRUE(XLinuxMountTable::IsNetworkType("fuse.sshfs"));
	EXPECT_FALSE(XLinuxMountTable::IsNetworkType("fuse"));
	EXPECT_TRUE(XLinuxMountTable::IsFuseType("fuseblk"));
	EXPECT_FALSE(XLinuxMountTable::IsFuseType("nfs"));
}

// The kernel's list marks the types that need no device "nodev"; only a
// mount of one of the others may have a block device for its source, a FUSE
// subtype judged by its file system.
TEST(MountTable, TheTypesThatMayLieOnABlockDevice)
{
	const std::string list = "nodev\tsysfs\nnodev\ttmpfs\n\text4\n\tsquashfs\n\tfuseblk\nnodev\tfuse\n"
							 "nodev\toverlay\n\txfs\nnodev\tnfs4\n\n\tbtrfs";
	EXPECT_EQ(XLinuxMountTable::ReadDeviceTypes(list),
			  (std::set<std::string>{"ext4", "squashfs", "fuseblk", "xfs", "btrfs"}));
	const std::set<std::string> types = XLinuxMountTable::ReadDeviceTypes(list);
	const struct {
		const char* fType;
		bool fMayHaveDevice;
	} kCases[] = {
		{"ext4", true},		{"xfs", true},		  {"btrfs", true},	   {"fuseblk", true},	 {"fuseblk.ntfs", true},
		{"tmpfs", false},	{"overlay", false},	  {"fuse", false},	   {"fuse.rclone", false}, {"fuse.gocryptfs", false},
		{"nfs4", false},	{"unknown", false},	  {"", false},		   {".ext4", false},
	};
	for (const auto& test : kCases) {
		SCOPED_TRACE(test.fType);
		EXPECT_EQ(XLinuxMountTable::MayHaveBlockDevice(test.fType, types), test.fMayHaveDevice);
	}
	// A list that could not be read names none.
	EXPECT_FALSE(XLinuxMountTable::MayHaveBlockDevice("ext4", XLinuxMountTable::ReadDeviceTypes("")));
}

} // namespace
} // namespace qirn
