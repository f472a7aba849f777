/*
 * Answers the process, user and host questions of VSystem by handing each to XLinuxSystem, then
 * turning the UTF-8 bytes it returns into VString text. Every call is independent and keeps no
 * state between calls.
 */
#include "runtime/VSystem.h"

#include "core/VString.h"
#include "files/VFilePath.h"
#include "files/platform/XLinuxFile.h"
#include "files/platform/XLinuxPathBytes.h"
#include "runtime/platform/XLinuxSystem.h"

#include <string>

namespace qirn {

void VSystem::GetProcessList(std::vector<pid_t>& ioIds)
{
	XLinuxSystem::ReadProcessIds(ioIds);
}

bool VSystem::GetProcessName(pid_t inPid, VString& outName)
{
	std::string name;
	if (!XLinuxSystem::ReadProcessName(inPid, name))
		return false;
	XLinuxSystem::TextFromUTF8(name, outName);
	return true;
}

bool VSystem::GetProcessPath(pid_t inPid, VString& outPath)
{
	std::string path;
	if (!XLinuxSystem::ReadProcessPath(inPid, path))
		return false;
	XLinuxSystem::TextFromUTF8(path, outPath);
	return true;
}

bool VSystem::KillProcess(pid_t inPid)
{
	return XLinuxSystem::KillProcess(inPid);
}

bool VSystem::WaitForProcess(pid_t inPid, sLONG inTimeout, EWFP_Reason* outReason)
{
	int32 reason = 0;
	// Only a negative timeout becomes a blocking wait; 0 and any positive value look once.
	bool ended = XLinuxSystem::WaitForProcess(inPid, inTimeout < 0, &reason);
	// outReason is written only on failure with a reason given, so a reaped child leaves it as the
	// caller set it.
	if (!ended && reason != 0 && outReason != nullptr)
		*outReason = static_cast<EWFP_Reason>(reason);
	return ended;
}

void VSystem::GetLoginUserName(VString& outName)
{
	std::string name = XLinuxSystem::ReadUserFullName();
	// An empty name leaves outName as it was rather than clearing it; the user, current-user and
	// host getters below behave the same way.
	if (!name.empty())
		XLinuxSystem::TextFromUTF8(name, outName);
}

void VSystem::GetCurrentUserName(VString& outName)
{
	std::string name = XLinuxSystem::ReadUserName();
	if (!name.empty())
		XLinuxSystem::TextFromUTF8(name, outName);
}

bool VSystem::SearchExecutablePath(const VString& inName, VFilePath& outPath)
{
	// The name crosses as the bytes of a file name, so a name that is not
	// UTF-8 still finds its file; one with no byte form names none.
	std::string name, found;
	if (!XLinuxPathBytes::ToBytes(inName, name) || !XLinuxSystem::SearchExecutablePath(name, found))
	{
		outPath.Clear();
		return false;
	}
	XLinuxFile::GetFilePathFromPosixPath(found.c_str(), false, outPath);
	// The search finding a file is not enough: the answer is whether that path became a valid
	// VFilePath.
	return outPath.IsValid();
}

void VSystem::GetHostName(VString& outName)
{
	std::string name = XLinuxSystem::ReadHostName();
	if (!name.empty())
		XLinuxSystem::TextFromUTF8(name, outName);
}

} // namespace qirn
