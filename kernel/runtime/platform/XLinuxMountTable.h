#pragma once

// The mount table (/proc/self/mounts), read here as text alone, line by
// line as the C library's mount-entry reader reads it, and what its types
// say of how a volume may be asked for its figures. Plain C++ and standard
// types, so that any text can be given to it.

#include <set>
#include <string>
#include <vector>

namespace qirn {

class XLinuxMountTable {
public:
	// One mount: the first four fields of its line, their octal escapes
	// read (\040 space, \011 tab, \012 line feed, \134 and \\ backslash;
	// any other backslash stays as it is).
	struct Mount {
		std::string fSource;
		std::string fMountPoint;
		std::string fType;
		std::string fOptions;
	};

	// Fields are separated by runs of spaces and tabs; a line ends at a line
	// feed, and its text at a NUL. Left out as the C library leaves them
	// out: blank lines, comments ('#' first), and automounter entries marked
	// "ignore". Left out as well: a line without a mount point or a type,
	// which names no mount.
	static std::vector<Mount> Read(const std::string& inText);

	// One field's escapes read.
	static std::string Unescape(const std::string& inField);

	// File systems whose figures come from a server.
	static bool IsNetworkType(const std::string& inType);
	// File systems that answer through a daemon of their own.
	static bool IsFuseType(const std::string& inType);
	// The file-system types of the kernel's list (the text of
	// /proc/filesystems) that need a block device: those not marked "nodev".
	static std::set<std::string> ReadDeviceTypes(const std::string& inFilesystems);
	// Whether a mount of the type may lie on a block device, so that its
	// source may name one: its type, a FUSE subtype's ".name" left out, is
	// one of inDeviceTypes. Any other source is never looked at, for it may
	// name a path inside a mount that does not answer.
	static bool MayHaveBlockDevice(const std::string& inType, const std::set<std::string>& inDeviceTypes);
	// Whether asking the volume's figures may block for ever, so that it is
	// asked on a thread of its own and given up after a while: network and
	// FUSE volumes, and any other on no block device of its own.
	static bool MayStall(const std::string& inType, bool inOnBlockDevice);
};

} // namespace qirn
