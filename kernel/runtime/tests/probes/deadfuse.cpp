// Mounts, in the mount namespace it was started in, a FUSE file system of
// the type given (argument 2) at the folder given (argument 1) whose daemon
// never answers: it holds the /dev/fuse descriptor and never reads it, so
// that every call asking the mount stalls. Then lists the volumes, and
// reports "skip=<why>" when no such mount could be made, or whether the
// root and the dead mount are listed ("root=1", "dead=0"). A stall ends the
// probe by SIGALRM.
//
// With a third argument, a second folder, a second such mount of the type
// "fuse.qirnstacked" is made there whose source names a path inside the dead
// one, as an encrypting file system stacked over a remote one gives its
// cipher folder; "stacked=0" or "stacked=1" then tells whether it is listed.
#include "runtime/platform/XLinuxSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

using namespace qirn;

namespace {

// Mounts a FUSE file system nobody serves; false (with "skip=" printed) when
// it cannot be made.
bool MountDead(const std::string& inSource, const std::string& inPoint, const char* inType)
{
	const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
	if (fuse < 0) {
		std::printf("skip=/dev/fuse: %s\n", std::strerror(errno));
		return false;
	}
	const std::string options = "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=" +
								std::to_string(::getuid()) + ",group_id=" + std::to_string(::getgid());
	if (::mount(inSource.c_str(), inPoint.c_str(), inType, MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
		std::printf("skip=FUSE mount: %s\n", std::strerror(errno));
		return false;
	}
	return true;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc < 3)
		return 2;
	const std::string point = argv[1];
	const std::string stacked = argc > 3 ? argv[3] : "";
	if (!MountDead("qirn-dead", point, argv[2]) ||
		(!stacked.empty() && !MountDead(point + "/cipher", stacked, "fuse.qirnstacked")))
		return 0;
	::alarm(60);
	std::vector<XLinuxSystem::Volume> volumes;
	XLinuxSystem::ReadVolumes(volumes);
	bool root = false;
	bool dead = false;
	bool stackedListed = false;
	for (const XLinuxSystem::Volume& volume : volumes) {
		root = root || volume.fMountPoint == "/";
		dead = dead || volume.fMountPoint == point;
		stackedListed = stackedListed || volume.fMountPoint == stacked;
	}
	std::printf("root=%d\ndead=%d\n", root ? 1 : 0, dead ? 1 : 0);
	if (!stacked.empty())
		std::printf("stacked=%d\n", stackedListed ? 1 : 0);
	std::fflush(stdout);
	// The helper thread still waits on the mount: the end of the process
	// (and of its namespace) takes it away.
	::_exit(0);
}
