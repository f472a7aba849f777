#include "files/platform/PosixFileOps.h"
#include "files/platform/PosixFileOpsAt.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace qirn::PosixFileOps {

namespace {

// A new temporary whose lock could not be taken, or whose name no longer
// leads to it, was met by a sweep in the instant between its making and its
// locking: the sweep owns it now, and another name is tried.
constexpr int kTemporaryAttempts = 8;

bool IsTemporaryName(const char* inName)
{
	return std::string_view(inName).starts_with(".qrn_");
}

// Whether inName of inFolder still leads to what inEntry has open.
bool StillNames(int inFolder, const char* inName, int inEntry)
{
	struct stat named{};
	struct stat open{};
	return ::fstatat(inFolder, inName, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(inEntry, &open) == 0 &&
		IsSameEntry(named, open);
}

// Locks a temporary just made; outSwept when a sweep took it first. Any
// other failure removes it (while it is still the one made) and is answered.
int32 LockNew(int inFolder, const char* inName, int inEntry, bool& outSwept)
{
	outSwept = false;
	if (RetryOnInterrupt([&] { return ::flock(inEntry, LOCK_EX | LOCK_NB); }) != 0) {
		const int32 error = errno;
		if (error == EWOULDBLOCK) {
			outSwept = true;
			return 0;
		}
		if (!IsLockUnavailable(error)) {
			RemoveTemporaryAt(inFolder, inName, inEntry);
			return error;
		}
	}
	outSwept = !StillNames(inFolder, inName, inEntry);
	return 0;
}

// The names of a folder's temporaries.
int32 ReadTemporaryNames(int inFolder, std::vector<std::string>& outNames)
{
	StDescriptor readable(RetryOnInterrupt([&] { return ::openat(inFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
	if (!readable.IsOpen())
		return errno;
	DIR* folder = ::fdopendir(readable.Get());
	if (folder == nullptr)
		return errno;
	readable.Release();
	int32 error = 0;
	for (;;) {
		errno = 0;
		const dirent* entry = ::readdir(folder);
		if (entry == nullptr) {
			error = errno;
			break;
		}
		if (IsTemporaryName(entry->d_name))
			outNames.emplace_back(entry->d_name);
	}
	::closedir(folder);
	return error;
}

} // namespace

int32 LockExclusive(int inEntry)
{
	if (RetryOnInterrupt([&] { return ::flock(inEntry, LOCK_EX | LOCK_NB); }) == 0)
		return 0;
	if (errno == EWOULDBLOCK)
		return EACCES;
	return IsLockUnavailable(errno) ? 0 : errno;
}

int32 MakeTemporaryFolder(int inFolder, std::string& outName, StDescriptor& outFolder)
{
	for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
		outName = TemporaryName();
		// Owner-only until it is filled: nobody else sees a half-made folder.
		if (::mkdirat(inFolder, outName.c_str(), 0700) != 0)
			return errno;
		outFolder.Reset(RetryOnInterrupt([&] {
			return ::openat(inFolder, outName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		}));
		if (!outFolder.IsOpen()) {
			const int32 error = errno;
			if (error != ENOENT && error != ELOOP && error != ENOTDIR) {
				::unlinkat(inFolder, outName.c_str(), AT_REMOVEDIR);
				return error;
			}
			continue; // swept away already
		}
		bool swept = false;
		const int32 error = LockNew(inFolder, outName.c_str(), outFolder.Get(), swept);
		if (error == 0 && !swept)
			return 0;
		outFolder.Reset();
		if (error != 0)
			return error;
	}
	return EAGAIN;
}

int32 MakeTemporaryFile(int inFolder, mode_t inMode, std::string& outName, StDescriptor& outFile)
{
	for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
		outName = TemporaryName();
		outFile.Reset(RetryOnInterrupt([&] {
			return ::openat(inFolder, outName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, inMode);
		}));
		if (!outFile.IsOpen())
			return errno;
		bool swept = false;
		const int32 error = LockNew(inFolder, outName.c_str(), outFile.Get(), swept);
		if (error == 0 && !swept)
			return 0;
		outFile.Reset();
		if (error != 0)
			return error;
	}
	return EAGAIN;
}

void RemoveTemporaryAt(int inFolder, const char* inName, int inEntry)
{
	// Only what the name still leads to: another entry put there since is
	// someone else's.
	struct stat status{};
	if (!StillNames(inFolder, inName, inEntry) || ::fstat(inEntry, &status) != 0)
		return;
	if (S_ISDIR(status.st_mode)) {
		if (EmptyFolder(inEntry) != 0)
			return;
	}
	if (StillNames(inFolder, inName, inEntry))
		::unlinkat(inFolder, inName, S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0);
}

bool RemoveUnheldTemporary(int inFolder, const char* inName)
{
	// Looked at before it is opened: only files and folders are temporaries
	// that hold a lock, and opening anything else (a device) may act.
	struct stat named{};
	if (::fstatat(inFolder, inName, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
		(!S_ISDIR(named.st_mode) && !S_ISREG(named.st_mode)))
		return false;
	StDescriptor entry(RetryOnInterrupt([&] {
		return ::openat(inFolder, inName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	}));
	if (!entry.IsOpen())
		return false;
	// Alive while its maker holds its lock, however old it looks (a copy
	// gives its temporary the source's times); and it must still be the one
	// locked, not another put under the name since.
	if (RetryOnInterrupt([&] { return ::flock(entry.Get(), LOCK_EX | LOCK_NB); }) != 0 ||
		!StillNames(inFolder, inName, entry.Get()))
		return false;
	RemoveTemporaryAt(inFolder, inName, entry.Get());
	return true;
}

void RemoveStaleTemporaries(int inFolder)
{
	std::vector<std::string> names;
	if (ReadTemporaryNames(inFolder, names) != 0)
		return;
	for (const std::string& name : names)
		RemoveUnheldTemporary(inFolder, name.c_str());
}

namespace {

thread_local const StSweptFolder* sSwept = nullptr;

using SweepClock = std::chrono::steady_clock;

// A folder as its sweeps know it: by device and inode, and by its birth where
// the file system keeps one, so that a folder made again on a freed inode is
// another.
using SweptFolderKey = std::tuple<dev_t, ino_t, int64, uint32>;

// A folder is swept again a second at least after its last sweep, and no
// sooner than a hundred times what that sweep took: writes into a folder of
// any size spend a hundredth of their time sweeping at most, and what a killed
// write left still goes soon.
constexpr SweepClock::duration kSweepInterval = std::chrono::seconds(1);
constexpr int kSweepCostShare = 100;
// Folders known at most: past them, those due are forgotten first, then
// those due soonest (each then swept at its next write, as a new one).
constexpr size_t kSweptFoldersKept = 1024;

// When each folder this process writes into is next to be swept. Its lock is
// held only to look up and note, and across a fork, so that no child starts
// with it held by a thread it does not have.
class SweepSchedule {
public:
	static SweepSchedule& Get()
	{
		static SweepSchedule* const sSchedule = [] {
			auto* schedule = new SweepSchedule;
			::pthread_atfork([] { Get().fLock.lock(); }, [] { Get().fLock.unlock(); }, [] { Get().fLock.unlock(); });
			return schedule;
		}();
		return *sSchedule;
	}

	// Whether inFolder is to be swept now; when it is, it is not again until
	// Swept tells when, or a sweep interval has passed.
	bool Claim(const SweptFolderKey& inFolder, SweepClock::time_point inNow)
	{
		const std::lock_guard lock(fLock);
		auto found = fNext.find(inFolder);
		if (found != fNext.end()) {
			if (inNow < found->second)
				return false;
			found->second = inNow + kSweepInterval;
			return true;
		}
		if (fNext.size() >= kSweptFoldersKept)
			ForgetOne(inNow);
		fNext.emplace(inFolder, inNow + kSweepInterval);
		return true;
	}

	// inFolder was swept from inStart to inEnd.
	void Swept(const SweptFolderKey& inFolder, SweepClock::time_point inStart, SweepClock::time_point inEnd)
	{
		const std::lock_guard lock(fLock);
		if (auto found = fNext.find(inFolder); found != fNext.end())
			found->second = inEnd + std::max(kSweepInterval, (inEnd - inStart) * kSweepCostShare);
	}

private:
	void ForgetOne(SweepClock::time_point inNow)
	{
		std::erase_if(fNext, [&](const auto& inEntry) { return inEntry.second <= inNow; });
		if (fNext.size() < kSweptFoldersKept)
			return;
		fNext.erase(std::min_element(fNext.begin(), fNext.end(),
			[](const auto& inA, const auto& inB) { return inA.second < inB.second; }));
	}

	std::mutex fLock;
	std::map<SweptFolderKey, SweepClock::time_point> fNext;
};

} // namespace

void SweepBeforeWrite(int inFolder)
{
	if (StSweptFolder::Covers(inFolder))
		return;
	struct statx folder{};
	if (::statx(inFolder, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &folder) != 0) {
		RemoveStaleTemporaries(inFolder);
		return;
	}
	const bool born = (folder.stx_mask & STATX_BTIME) != 0;
	const SweptFolderKey key{makedev(folder.stx_dev_major, folder.stx_dev_minor), folder.stx_ino,
		born ? folder.stx_btime.tv_sec : 0, born ? folder.stx_btime.tv_nsec : 0};
	SweepSchedule& schedule = SweepSchedule::Get();
	const SweepClock::time_point start = SweepClock::now();
	if (!schedule.Claim(key, start))
		return;
	RemoveStaleTemporaries(inFolder);
	schedule.Swept(key, start, SweepClock::now());
}

StSweptFolder::StSweptFolder(int inFolder)
{
	RemoveStaleTemporaries(inFolder);
	if (::fstat(inFolder, &fFolder) != 0)
		return;
	fActive = true;
	fPrevious = sSwept;
	sSwept = this;
}

StSweptFolder::~StSweptFolder()
{
	if (fActive)
		sSwept = fPrevious;
}

bool StSweptFolder::Covers(int inFolder)
{
	if (sSwept == nullptr)
		return false;
	struct stat folder{};
	if (::fstat(inFolder, &folder) != 0)
		return false;
	for (const StSweptFolder* scope = sSwept; scope != nullptr; scope = scope->fPrevious) {
		if (IsSameEntry(scope->fFolder, folder))
			return true;
	}
	return false;
}

} // namespace qirn::PosixFileOps
