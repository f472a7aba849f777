#pragma once

// The mount table as the C library's mount-entry reader reads it: what the
// tests and the fuzz harness compare the kernel's own reader with.

#include "runtime/platform/XLinuxMountTable.h"

#include <cstdio>
#include <mntent.h>
#include <string>
#include <vector>

namespace qirn::testing {

// The mounts of inText, lines without a type aside (the kernel never writes
// one); false when the text could not be opened as a stream.
inline bool ReadWithTheCLibrary(std::string inText, std::vector<XLinuxMountTable::Mount>& outMounts)
{
	outMounts.clear();
	FILE* table = ::fmemopen(inText.data(), inText.size(), "r");
	if (table == nullptr)
		return false;
	mntent entry{};
	// Longer than any line: the library cuts none.
	std::vector<char> buffer(inText.size() + 2);
	while (::getmntent_r(table, &entry, buffer.data(), static_cast<int>(buffer.size())) != nullptr)
		if (entry.mnt_type[0] != '\0')
			outMounts.push_back({entry.mnt_fsname, entry.mnt_dir, entry.mnt_type, entry.mnt_opts});
	std::fclose(table);
	return true;
}

} // namespace qirn::testing
