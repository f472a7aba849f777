// A file's whole content changes nothing else: who may read it (its mode,
// group and access ACL) stays as it was, whoever writes it, and nobody else
// reads the new content while it is being written. A write killed part way
// leaves nothing behind once the next write comes, and a write costs the
// same in a folder of any size.
#include "files/VFile.h"
#include "files/tests/PosixFiles.h"
#include "testing/FileObjects.h"
#include "testing/TempFolder.h"
#include "testing/TestChild.h"
#include "testing/TestWaits.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace qirn {
namespace {

using testing::FileAt;
using testing::MakeFolder;
using testing::ReadFile;
using testing::WriteFile;

constexpr const char* kAccessACL = "system.posix_acl_access";
constexpr const char* kDefaultACL = "system.posix_acl_default";

// An ACL as the system stores it (a version, then tag, permissions and id
// of each entry, in the order of their tags): owner rw, one other user rw,
// group nothing, mask rw, others inOthers (nothing by default). A 0600 file
// shared with that user.
std::string SharedWithOneUser(uint16_t inOthers = 0)
{
	constexpr uint32_t kUndefined = 0xFFFFFFFF;
	const struct {
		uint16_t fTag;
		uint16_t fPermissions;
		uint32_t fId;
	} entries[] = {{0x01, 6, kUndefined}, {0x02, 6, 4242}, {0x04, 0, kUndefined}, {0x10, 6, kUndefined},
		{0x20, inOthers, kUndefined}};
	std::string bytes;
	const auto put = [&](const void* inData, size_t inSize) { bytes.append(static_cast<const char*>(inData), inSize); };
	const uint32_t version = 2;
	put(&version, sizeof(version));
	for (const auto& entry : entries) {
		put(&entry.fTag, sizeof(entry.fTag));
		put(&entry.fPermissions, sizeof(entry.fPermissions));
		put(&entry.fId, sizeof(entry.fId));
	}
	return bytes;
}

// What decides who may read the file: "mode group acl".
std::string Access(const std::string& inPath)
{
	struct stat status{};
	if (::lstat(inPath.c_str(), &status) != 0)
		return "missing";
	char acl[256];
	const ssize_t size = ::lgetxattr(inPath.c_str(), kAccessACL, acl, sizeof(acl));
	std::string text = std::to_string(status.st_mode & 07777) + " " + std::to_string(status.st_gid) + " ";
	if (size < 0)
		return text + "none";
	return text + (std::string(acl, static_cast<size_t>(size)) == SharedWithOneUser() ? "shared" : "other");
}

// In a temporary folder others may enter, a folder of nobody's holding
// inFile, nobody's, 0600, with "old content".
bool MakeNobodysNotes(const testing::TempFolder& inTemp, const testing::UserIds& inNobody, const std::string& inFile)
{
	const std::string folder = inFile.substr(0, inFile.rfind('/'));
	return ::chmod(inTemp.Path().c_str(), 0755) == 0 && MakeFolder(folder, 0755) &&
		::chown(folder.c_str(), inNobody.fUser, inNobody.fGroup) == 0 && WriteFile(inFile, "old content", 0600) &&
		::chown(inFile.c_str(), inNobody.fUser, inNobody.fGroup) == 0;
}

// The user the shared ACL names: the second local user who watches.
constexpr uid_t kSecondUser = 4242;

void Tell(int inPipe, const std::string& inText)
{
	for (size_t done = 0; done < inText.size();) {
		const ssize_t put = ::write(inPipe, inText.data() + done, inText.size() - done);
		if (put <= 0)
			return;
		done += static_cast<size_t>(put);
	}
}

// In the watching child: as the second user, opens every entry made or moved
// into inFolder the moment inotify tells of it, and keeps it open until
// inStop ends; then reads all it opened. Tells "ready", then "opened N, read
// M bytes".
[[noreturn]] void WatchAsSecondUser(const std::string& inFolder, int inStop, int inAnswer)
{
	const int notes = ::inotify_init1(IN_CLOEXEC);
	int folder = -1;
	if (::setgroups(0, nullptr) != 0 || ::setgid(kSecondUser) != 0 || ::setuid(kSecondUser) != 0 || notes < 0 ||
		::inotify_add_watch(notes, inFolder.c_str(), IN_CREATE | IN_MOVED_TO) < 0 ||
		(folder = ::open(inFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
		Tell(inAnswer, std::string("no watch: ") + std::strerror(errno));
		::_exit(0);
	}
	Tell(inAnswer, "ready");
	std::vector<int> opened;
	alignas(inotify_event) char events[64 * 1024];
	for (;;) {
		pollfd waits[2] = {{notes, POLLIN, 0}, {inStop, POLLIN, 0}};
		if (::poll(waits, 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			break;
		}
		// What is told is opened before the end is heard.
		if ((waits[0].revents & POLLIN) != 0) {
			const ssize_t got = ::read(notes, events, sizeof(events));
			for (ssize_t at = 0; at < got;) {
				const auto* event = reinterpret_cast<const inotify_event*>(events + at);
				if (event->len > 0) {
					const int entry = ::openat(folder, event->name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
					if (entry >= 0)
						opened.push_back(entry);
				}
				at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
			}
			continue;
		}
		if (waits[1].revents != 0)
			break;
	}
	size_t bytes = 0;
	for (const int entry : opened) {
		char buffer[64 * 1024];
		ssize_t got;
		for (off_t at = 0; (got = ::pread(entry, buffer, sizeof(buffer), at)) > 0; at += got)
			bytes += static_cast<size_t>(got);
	}
	Tell(inAnswer, "opened " + std::to_string(opened.size()) + ", read " + std::to_string(bytes) + " bytes");
	::_exit(0);
}

// A second local user watching a folder from a child process, from the
// object's making until Finish.
class StFolderWatcher {
public:
	explicit StFolderWatcher(const std::string& inFolder)
	{
		int stop[2];
		int answer[2];
		if (::pipe2(stop, O_CLOEXEC) != 0)
			return;
		if (::pipe2(answer, O_CLOEXEC) != 0) {
			::close(stop[0]);
			::close(stop[1]);
			return;
		}
		fChild = ::fork();
		if (fChild == 0) {
			::close(stop[1]);
			::close(answer[0]);
			WatchAsSecondUser(inFolder, stop[0], answer[1]);
		}
		::close(stop[0]);
		::close(answer[1]);
		fStop = stop[1];
		fAnswer = answer[0];
		char ready[5];
		if (fChild > 0 && ::read(fAnswer, ready, sizeof(ready)) == sizeof(ready))
			fReady = true;
	}
	~StFolderWatcher() { Finish(); }
	StFolderWatcher(const StFolderWatcher&) = delete;
	StFolderWatcher& operator=(const StFolderWatcher&) = delete;

	bool IsReady() const { return fReady; }

	// Ends the watch: what the watcher opened and read, or why it could not
	// watch.
	std::string Finish()
	{
		if (fChild <= 0)
			return "no watcher";
		::close(fStop);
		std::string answer;
		char buffer[256];
		ssize_t got;
		while ((got = ::read(fAnswer, buffer, sizeof(buffer))) > 0)
			answer.append(buffer, static_cast<size_t>(got));
		::close(fAnswer);
		::waitpid(fChild, nullptr, 0);
		fChild = -1;
		return answer;
	}

private:
	pid_t fChild = -1;
	int fStop = -1;
	int fAnswer = -1;
	bool fReady = false;
};

// A file of nobody's, private, shared through an ACL, of another group (one
// nobody is in, or not), or in a folder whose default ACL a new file would
// take (one that names the watcher, one that also lets others read: a new
// file's ACL, which no umask narrows): written by its owner and by root, it
// keeps its mode, group and ACL (or its lack of one). A group the writer may
// give still lets the new content be renamed into place. And a second local
// user who opens every new entry of the folder the moment it appears (and
// keeps it open) never reads a byte of the new content meanwhile.
TEST(FileContentKept, ModeGroupAndACLStayWhoeverWritesAndNoOneElseReadsMeanwhile)
{
	testing::UserIds nobody;
	std::string whyNot;
	if (!testing::FindNobody(nobody, whyNot))
		GTEST_SKIP() << whyNot;
	constexpr gid_t kOtherGroup = 100;
	ASSERT_NE(nobody.fGroup, kOtherGroup);
	enum class Sharing { kPrivate, kACL, kGroup, kOwnersGroup, kFolderDefault, kFolderDefaultForAll };
	struct Case {
		const char* fName;
		Sharing fSharing;
	};
	// Large enough that writing it takes far longer than the watcher takes
	// to open what it is told of.
	const std::string content(2 << 20, 'n');
	for (const bool asRoot : {false, true}) {
		for (const Case& test : {Case{"private", Sharing::kPrivate}, Case{"ACL", Sharing::kACL},
				 Case{"group", Sharing::kGroup}, Case{"group the owner is in", Sharing::kOwnersGroup},
				 Case{"folder default ACL", Sharing::kFolderDefault},
				 Case{"folder default ACL letting others read", Sharing::kFolderDefaultForAll}}) {
			SCOPED_TRACE(std::string(test.fName) + (asRoot ? ", as root" : ", as the owner"));
			testing::TempFolder temp;
			const std::string folder = temp / "home";
			const std::string file = folder + "/notes.txt";
			ASSERT_TRUE(MakeNobodysNotes(temp, nobody, file));
			if (test.fSharing == Sharing::kACL) {
				const std::string acl = SharedWithOneUser();
				if (::setxattr(file.c_str(), kAccessACL, acl.data(), acl.size(), 0) != 0)
					GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
			} else if (test.fSharing == Sharing::kGroup || test.fSharing == Sharing::kOwnersGroup) {
				ASSERT_EQ(::chown(file.c_str(), nobody.fUser, kOtherGroup), 0);
				ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
			} else if (test.fSharing != Sharing::kPrivate) {
				const std::string acl = SharedWithOneUser(test.fSharing == Sharing::kFolderDefaultForAll ? 4 : 0);
				if (::setxattr(folder.c_str(), kDefaultACL, acl.data(), acl.size(), 0) != 0)
					GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
			}
			const std::string before = Access(file);
			// Held open, so that no new file takes its inode.
			const int held = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
			struct stat original{};
			ASSERT_EQ(::fstat(held, &original), 0);
			StFolderWatcher watcher(folder);
			ASSERT_TRUE(watcher.IsReady()) << watcher.Finish();
			const std::string answer = testing::RunInChild([&] {
				// Nobody, in the other group too where the case says so: the
				// new file can then be given that group. A umask that takes
				// nothing from a new file's reading bits.
				::umask(022);
				const gid_t groups[] = {kOtherGroup};
				if (!asRoot &&
					(::setgroups(test.fSharing == Sharing::kOwnersGroup ? 1 : 0, groups) != 0 ||
						::setgid(nobody.fGroup) != 0 || ::setuid(nobody.fUser) != 0))
					return std::string("no nobody");
				for (int write = 0; write < 4; ++write) {
					if (const VError error = FileAt(file)->SetContent(content.data(), content.size()); error != VE_OK)
						return std::to_string(error);
				}
				return std::string("0");
			});
			EXPECT_EQ(answer, "0");
			EXPECT_EQ(watcher.Finish(), "opened 0, read 0 bytes");
			EXPECT_TRUE(ReadFile(file) == content);
			EXPECT_EQ(Access(file), before);
			struct stat status{};
			ASSERT_EQ(::stat(file.c_str(), &status), 0);
			EXPECT_EQ(status.st_uid, nobody.fUser);
			if (test.fSharing == Sharing::kOwnersGroup) {
				EXPECT_NE(status.st_ino, original.st_ino) << "not renamed into place";
			}
			::close(held);
			EXPECT_EQ(testing::Names(folder), std::vector<std::string>{"notes.txt"});
		}
	}
}

bool HasTemporary(const std::string& inFolder)
{
	for (const std::string& name : testing::Names(inFolder)) {
		if (name.rfind(".qrn_", 0) == 0)
			return true;
	}
	return false;
}

// A large write killed while its new content is being put beside the file
// leaves a temporary (and the room reserved for it); the next write into
// that folder takes it away.
TEST(FileContentKept, AKilledWriteLeavesNothingOnceAnotherComes)
{
	testing::TempFolder temp;
	const std::string folder = temp / "docs";
	ASSERT_TRUE(MakeFolder(folder));
	bool left = false;
	for (int attempt = 0; attempt < 20 && !left; ++attempt) {
		const pid_t writer = ::fork();
		ASSERT_GE(writer, 0);
		if (writer == 0) {
			const std::string content(64 << 20, 'x');
			for (;;)
				FileAt(folder + "/large.bin")->SetContent(content.data(), content.size());
		}
		// Killed once its temporary is there, as a user's kill would find it.
		int status = 0;
		bool ended = false;
		while (!ended && !HasTemporary(folder)) {
			ended = ::waitpid(writer, &status, WNOHANG) == writer;
			::usleep(1000);
		}
		if (!ended) {
			::kill(writer, SIGKILL);
			::waitpid(writer, &status, 0);
		}
		left = HasTemporary(folder);
	}
	ASSERT_TRUE(left) << "no kill met a temporary";
	EXPECT_EQ(FileAt(folder + "/small.txt")->SetContent("s", 1), VE_OK);
	EXPECT_FALSE(HasTemporary(folder));
	EXPECT_EQ(ReadFile(folder + "/small.txt"), "s");
}

// The processor time of the calling thread, in seconds: what the system
// spends on its calls included, other processes' work not.
double ThreadSeconds()
{
	timespec now{};
	::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Writes into one folder sweep it now and then, not each time: a temporary
// that a killed write leaves there just after a write's sweep stays through
// the next write, and goes with one a little later.
TEST(FileContentKept, AKilledWriteLeavesNothingOnceAWhileHasPassed)
{
	testing::TempFolder temp;
	const std::string folder = temp / "docs";
	ASSERT_TRUE(MakeFolder(folder));
	ASSERT_EQ(FileAt(folder + "/first.txt")->SetContent("1", 1), VE_OK);
	ASSERT_TRUE(WriteFile(folder + "/.qrn_killed", std::string(4096, 'k')));
	ASSERT_EQ(FileAt(folder + "/second.txt")->SetContent("2", 1), VE_OK);
	EXPECT_TRUE(HasTemporary(folder)) << "swept at each write";
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing::kHangMilliseconds);
	while (HasTemporary(folder) && std::chrono::steady_clock::now() < end) {
		::usleep(100 * 1000);
		ASSERT_EQ(FileAt(folder + "/later.txt")->SetContent("3", 1), VE_OK);
	}
	EXPECT_FALSE(HasTemporary(folder));
}

// A write costs the same in a folder of any size: the last thousand of
// 20,000 new files written into one folder, or copied there, take about as
// long as the first thousand. On a tmpfs of its own, where a sync costs
// nothing and what grows with the folder shows alone.
TEST(FileContentKept, AWriteCostsTheSameInAFolderOfAnySize)
{
	constexpr int kFiles = 20000;
	constexpr int kMeasured = 1000;
	for (const bool copies : {false, true}) {
		SCOPED_TRACE(copies ? "file copies" : "content writes");
		testing::TempFolder temp;
		const std::string answer = testing::RunInChild([&]() -> std::string {
			if (std::string why = testing::EnterPrivateMounts(); !why.empty())
				return "skip: " + why;
			if (std::string why = testing::MountTmpfs(temp.Path(), size_t{256} << 20); !why.empty())
				return "skip: " + why;
			const std::string source = temp / "source";
			const std::string folder = temp / "full";
			if (!WriteFile(source, "x") || !MakeFolder(folder))
				return std::string("no folder");
			double first = 0;
			double last = 0;
			for (int file = 0; file < kFiles; ++file) {
				const std::string path = folder + "/f" + std::to_string(file);
				const double start = ThreadSeconds();
				const VError error = copies ? FileAt(source)->CopyTo(testing::PosixFilePath(path), nullptr, 0)
											: FileAt(path)->SetContent("x", 1);
				if (error != VE_OK)
					return "file " + std::to_string(file) + ": " + std::to_string(error);
				const double spent = ThreadSeconds() - start;
				if (file < kMeasured)
					first += spent;
				else if (file >= kFiles - kMeasured)
					last += spent;
			}
			return std::to_string(last / first);
		});
		if (answer.starts_with("skip: "))
			GTEST_SKIP() << answer;
		char* end = nullptr;
		const double ratio = std::strtod(answer.c_str(), &end);
		ASSERT_TRUE(end != answer.c_str() && *end == '\0') << answer;
		RecordProperty(copies ? "copies" : "writes", answer);
		EXPECT_LT(ratio, 2.0) << "the last thousand against the first";
	}
}

} // namespace
} // namespace qirn
