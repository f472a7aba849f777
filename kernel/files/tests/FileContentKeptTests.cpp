// A file's whole content changes nothing else: who may read it (its mode,
// group and access ACL) stays as it was, whoever writes it. And a write
// killed part way leaves nothing behind once the next write comes.
#include "files/VFile.h"
#include "files/tests/PosixFiles.h"
#include "testing/FileObjects.h"
#include "testing/TempFolder.h"
#include "testing/TestChild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <grp.h>
#include <string>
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
// group nothing, mask rw, others nothing. A 0600 file shared with that user.
std::string SharedWithOneUser()
{
	constexpr uint32_t kUndefined = 0xFFFFFFFF;
	const struct {
		uint16_t fTag;
		uint16_t fPermissions;
		uint32_t fId;
	} entries[] = {{0x01, 6, kUndefined}, {0x02, 6, 4242}, {0x04, 0, kUndefined}, {0x10, 6, kUndefined},
		{0x20, 0, kUndefined}};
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

// A file of nobody's, shared through an ACL, of another group (one nobody
// is in, or not), or in a folder whose default ACL a new file would take:
// written by its owner and by root, it keeps its mode, group and ACL (or its
// lack of one). A group the writer may give still lets the new content be
// renamed into place.
TEST(FileContentKept, ModeGroupAndACLStayWhoeverWrites)
{
	testing::UserIds nobody;
	std::string whyNot;
	if (!testing::FindNobody(nobody, whyNot))
		GTEST_SKIP() << whyNot;
	constexpr gid_t kOtherGroup = 100;
	ASSERT_NE(nobody.fGroup, kOtherGroup);
	enum class Sharing { kACL, kGroup, kOwnersGroup, kFolderDefault };
	struct Case {
		const char* fName;
		Sharing fSharing;
	};
	for (const bool asRoot : {false, true}) {
		for (const Case& test : {Case{"ACL", Sharing::kACL}, Case{"group", Sharing::kGroup},
				 Case{"group the owner is in", Sharing::kOwnersGroup},
				 Case{"folder default ACL", Sharing::kFolderDefault}}) {
			SCOPED_TRACE(std::string(test.fName) + (asRoot ? ", as root" : ", as the owner"));
			testing::TempFolder temp;
			ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
			const std::string folder = temp / "home";
			ASSERT_TRUE(MakeFolder(folder, 0755));
			ASSERT_EQ(::chown(folder.c_str(), nobody.fUser, nobody.fGroup), 0);
			const std::string file = folder + "/notes.txt";
			ASSERT_TRUE(WriteFile(file, "old content", 0600));
			ASSERT_EQ(::chown(file.c_str(), nobody.fUser, nobody.fGroup), 0);
			if (test.fSharing == Sharing::kACL) {
				const std::string acl = SharedWithOneUser();
				if (::setxattr(file.c_str(), kAccessACL, acl.data(), acl.size(), 0) != 0)
					GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
			} else if (test.fSharing == Sharing::kGroup || test.fSharing == Sharing::kOwnersGroup) {
				ASSERT_EQ(::chown(file.c_str(), nobody.fUser, kOtherGroup), 0);
				ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
			} else {
				const std::string acl = SharedWithOneUser();
				if (::setxattr(folder.c_str(), kDefaultACL, acl.data(), acl.size(), 0) != 0)
					GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
			}
			const std::string before = Access(file);
			struct stat original{};
			ASSERT_EQ(::stat(file.c_str(), &original), 0);
			const std::string answer = testing::RunInChild([&] {
				// Nobody, in the other group too where the case says so: the
				// new file can then be given that group.
				const gid_t groups[] = {kOtherGroup};
				if (!asRoot &&
					(::setgroups(test.fSharing == Sharing::kOwnersGroup ? 1 : 0, groups) != 0 ||
						::setgid(nobody.fGroup) != 0 || ::setuid(nobody.fUser) != 0))
					return std::string("no nobody");
				return std::to_string(FileAt(file)->SetContent("new", 3));
			});
			EXPECT_EQ(answer, "0");
			EXPECT_EQ(ReadFile(file), "new");
			EXPECT_EQ(Access(file), before);
			struct stat status{};
			ASSERT_EQ(::stat(file.c_str(), &status), 0);
			EXPECT_EQ(status.st_uid, nobody.fUser);
			if (test.fSharing == Sharing::kOwnersGroup) {
				EXPECT_NE(status.st_ino, original.st_ino) << "not renamed into place";
			}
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

} // namespace
} // namespace qirn
