#pragma once

// What a test asks of one of its process's threads: whether it is asleep,
// as a thread waiting on an event is.

#include <fstream>
#include <string>
#include <sys/types.h>

namespace qirn::testing {

// The state letter the kernel gives one of this process's threads ('R'
// running or ready to run, 'S' asleep in a wait...), '?' once it is gone.
inline char ThreadState(pid_t inTid)
{
	std::ifstream stat("/proc/self/task/" + std::to_string(inTid) + "/stat");
	std::string line;
	std::getline(stat, line);
	const size_t close = line.rfind(')');
	return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

} // namespace qirn::testing
