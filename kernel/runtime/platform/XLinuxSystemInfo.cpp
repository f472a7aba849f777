#include "runtime/VError.h"
#include "runtime/platform/XLinuxFiles.h"
#include "runtime/platform/XLinuxProcTexts.h"
#include "runtime/platform/XLinuxSystem.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <cstring>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace qirn {

namespace {

std::string ReadOSReleaseText()
{
	std::string text;
	if (!XLinuxFiles::ReadText("/etc/os-release", text, 64 * 1024))
		XLinuxFiles::ReadText("/usr/lib/os-release", text, 64 * 1024);
	return text;
}

const passwd* CurrentUser(passwd* outEntry, std::vector<char>& ioBuffer)
{
	passwd* found = nullptr;
	for (;;) {
		int error = ::getpwuid_r(::getuid(), outEntry, ioBuffer.data(), ioBuffer.size(), &found);
		if (error == ERANGE && ioBuffer.size() < (1u << 20)) {
			ioBuffer.resize(ioBuffer.size() * 2);
			continue;
		}
		return error == 0 ? found : nullptr;
	}
}

// Whether this process may run the file: the owner's bit for its owner,
// the group's for its group, the others' bit for everyone else.
bool IsExecutableFile(const char* inPath)
{
	struct stat info {};
	if (::stat(inPath, &info) != 0 || !S_ISREG(info.st_mode))
		return false;
	if (info.st_uid == ::geteuid())
		return (info.st_mode & S_IXUSR) != 0;
	if (info.st_gid == ::getegid())
		return (info.st_mode & S_IXGRP) != 0;
	return (info.st_mode & S_IXOTH) != 0;
}

bool ResolveExecutable(const std::string& inCandidate, std::string& outPath)
{
	char resolved[PATH_MAX];
	if (::realpath(inCandidate.c_str(), resolved) == nullptr || !IsExecutableFile(resolved))
		return false;
	outPath = resolved;
	return true;
}

} // namespace

uint32 XLinuxSystem::ReadRandomNumber()
{
	uint32 value = 0;
	size_t got = 0;
	while (got < sizeof(value)) {
		ssize_t count = ::getrandom(reinterpret_cast<char*>(&value) + got, sizeof(value) - got, 0);
		if (count > 0)
			got += static_cast<size_t>(count);
		else if (errno != EINTR)
			break;
	}
	return value;
}

bool XLinuxSystem::ReadOSRelease(std::string& outName, std::string& outVersion, std::string& outPrettyName)
{
	std::string text = ReadOSReleaseText();
	if (text.empty())
		return false;
	outName = XLinuxProcTexts::OSReleaseValue(text, "NAME");
	outVersion = XLinuxProcTexts::OSReleaseValue(text, "VERSION_ID");
	outPrettyName = XLinuxProcTexts::OSReleaseValue(text, "PRETTY_NAME");
	if (outName.empty())
		outName = "Linux"; // what os-release itself takes when NAME is absent
	if (outPrettyName.empty())
		outPrettyName = outVersion.empty() ? outName : outName + " " + outVersion;
	return true;
}

std::string XLinuxSystem::ReadKernelRelease()
{
	utsname names{};
	return ::uname(&names) == 0 ? std::string(names.release) : std::string();
}

std::string XLinuxSystem::ReadMachineModel()
{
	return XLinuxFiles::ReadFirstLine("/sys/devices/virtual/dmi/id/product_name");
}

std::string XLinuxSystem::ReadProcessorBrand()
{
	std::string text;
	if (!XLinuxFiles::ReadText("/proc/cpuinfo", text, 4 << 20))
		return std::string();
	// x86 names it "model name"; other machines have no such line.
	for (const std::string& line : XLinuxFiles::SplitLines(text)) {
		size_t colon = line.find(':');
		if (colon != std::string::npos && XLinuxFiles::Trim(line.substr(0, colon)) == "model name")
			return line.substr(colon + 1);
	}
	return std::string();
}

bool XLinuxSystem::ParseProcessorTicks(const std::string& inStat, std::vector<uint64>& outTicks)
{
	outTicks.clear();
	for (const std::string& line : XLinuxFiles::SplitLines(inStat)) {
		// "cpuN user nice system idle iowait irq softirq steal ...": the
		// per-processor lines only. Older kernels stop after idle.
		if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || line[3] < '0' || line[3] > '9')
			continue;
		unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
		const int read = std::sscanf(line.c_str(), "%*s %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system,
				&idle, &iowait, &irq, &softirq, &steal);
		if (read < 4)
			return false;
		// Interrupts and the time a hypervisor gave to others are busy time
		// the processor spent for the system; waiting for I/O is idle.
		outTicks.insert(outTicks.end(), {user, system + irq + softirq + steal, idle + iowait, nice});
	}
	return !outTicks.empty();
}

bool XLinuxSystem::ReadProcessorTicks(std::vector<uint64>& outTicks)
{
	std::string text;
	if (!XLinuxFiles::ReadText("/proc/stat", text, 4 << 20))
		return false;
	return ParseProcessorTicks(text, outTicks);
}

bool XLinuxSystem::ReadApplicationTimes(uint64& outProcessorNanoseconds, uint64& outStartNanoseconds,
		uint64& outNowNanoseconds)
{
	std::string stat;
	if (!XLinuxFiles::ReadText("/proc/self/stat", stat, 4096))
		return false;
	size_t close = stat.rfind(')');
	if (close == std::string::npos)
		return false;
	unsigned long long started = 0;
	// After the name: state (3), ..., starttime (22), in clock ticks since boot.
	if (std::sscanf(stat.c_str() + close + 1,
				" %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu", &started) != 1)
		return false;
	const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
	timespec processor{};
	timespec now{};
	if (ticksPerSecond <= 0 || ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &processor) != 0 ||
		::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
		return false;
	auto nanoseconds = [](const timespec& inTime) {
		return static_cast<uint64>(inTime.tv_sec) * 1000000000ULL + static_cast<uint64>(inTime.tv_nsec);
	};
	outProcessorNanoseconds = nanoseconds(processor);
	outNowNanoseconds = nanoseconds(now);
	outStartNanoseconds = static_cast<uint64>(started) * (1000000000ULL / static_cast<uint64>(ticksPerSecond));
	return true;
}

std::string XLinuxSystem::ReadUserName()
{
	passwd entry{};
	std::vector<char> buffer(4096);
	const passwd* user = CurrentUser(&entry, buffer);
	return user != nullptr && user->pw_name != nullptr ? std::string(user->pw_name) : std::string();
}

std::string XLinuxSystem::ReadUserFullName()
{
	passwd entry{};
	std::vector<char> buffer(4096);
	const passwd* user = CurrentUser(&entry, buffer);
	if (user == nullptr)
		return std::string();
	// The comment field's first part is the person's name; an account
	// without one is known by its login name.
	std::string comment = user->pw_gecos != nullptr ? std::string(user->pw_gecos) : std::string();
	std::string name = XLinuxFiles::Trim(comment.substr(0, comment.find(',')));
	return name.empty() && user->pw_name != nullptr ? std::string(user->pw_name) : name;
}

std::string XLinuxSystem::ReadHostName()
{
	char name[HOST_NAME_MAX + 1] = {};
	if (::gethostname(name, sizeof(name) - 1) != 0)
		return std::string();
	return std::string(name);
}

bool XLinuxSystem::SearchExecutablePath(const std::string& inName, std::string& outPath)
{
	// The system reads a name up to its first NUL: one holding a NUL would
	// find the program its beginning names.
	if (inName.empty() || inName.find('\0') != std::string::npos)
		return false;
	if (inName.find('/') != std::string::npos)
		return inName.size() < PATH_MAX && ResolveExecutable(inName, outPath);
	const char* path = std::getenv("PATH");
	if (path == nullptr || *path == 0)
		return false;
	const std::string list(path);
	size_t start = 0;
	for (;;) {
		size_t end = list.find(':', start);
		std::string folder = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
		// An empty element names no folder: it is skipped, never taken for
		// the current folder (a program planted there would run instead).
		if (!folder.empty()) {
			std::string candidate = folder + (folder.back() == '/' ? "" : "/") + inName;
			// A candidate too long for the system is skipped: cut, it could
			// name another program.
			if (candidate.size() < PATH_MAX && ResolveExecutable(candidate, outPath))
				return true;
		}
		if (end == std::string::npos)
			return false;
		start = end + 1;
	}
}

VError XLinuxSystem::CreateSymbolicLink(const char* inTarget, const char* inLinkPath)
{
	if (::symlink(inTarget, inLinkPath) == 0)
		return VE_OK;
	const VError error = MAKE_VERROR('POSX', errno);
	_ThrowError(error);
	return error;
}

} // namespace qirn
