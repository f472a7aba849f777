// Folder copies over every option: what they answer and what they leave on
// the disk, for sources that cannot be read whole, disks that fill up,
// names that are no names, and what a copy must keep.
#include "files/FileErrorCodes.h"
#include "files/FolderErrorCodes.h"
#include "files/VFolder.h"
#include "files/tests/PosixFiles.h"
#include "testing/FileObjects.h"
#include "testing/RaisedErrors.h"
#include "testing/TempFolder.h"
#include "testing/TestChild.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qirn {
namespace {

using testing::Exists;
using testing::FolderAt;
using testing::KernelError;
using testing::MakeFolder;
using testing::Names;
using testing::PosixError;
using testing::RaisedErrors;
using testing::ReadFile;
using testing::WriteFile;

bool Replaces(uint32 inOptions)
{
	return (inOptions & VFolder::kCopyReplace) != 0;
}

// The options a caller copies with: none, replace, replace and keep going,
// replace without hidden items.
class FolderCopy : public ::testing::TestWithParam<uint32> {
protected:
	void SetUp() override
	{
		ASSERT_EQ(::chmod(fTemp.Path().c_str(), 0755), 0);
		ASSERT_TRUE(MakeFolder(Source()));
		ASSERT_TRUE(WriteFile(Source() + "/f.txt", "new"));
		ASSERT_TRUE(WriteFile(Source() + "/.hidden", "h"));
		ASSERT_TRUE(MakeFolder(Source() + "/sub"));
		ASSERT_TRUE(WriteFile(Source() + "/sub/g.txt", "g"));
		ASSERT_TRUE(MakeFolder(Destination()));
		// What a replacing copy must never lose.
		if (Replaces(GetParam())) {
			ASSERT_TRUE(MakeFolder(Target()));
			ASSERT_TRUE(WriteFile(Target() + "/version", "old"));
		}
	}

	std::string Source() const { return fTemp / "src"; }
	std::string Destination() const { return fTemp / "dst"; }
	std::string Target() const { return Destination() + "/app"; }

	// The copy's answer and the codes it raised, as "answer: codes".
	std::string Copy(const std::string& inSource, const VString& inName = CVSTR("app")) const
	{
		RaisedErrors raised;
		const VError result = FolderAt(inSource)->CopyTo(*FolderAt(Destination()), inName, nullptr, GetParam());
		std::string text = std::to_string(ERRCODE_FROM_VERROR(result)) + ":";
		for (const VError code : raised.Codes())
			text += " " + std::string(COMPONENT_FROM_VERROR(code) == kCOMPONENT_SIGNATURE_POSIX ? "posix" : "") +
				std::to_string(ERRCODE_FROM_VERROR(code));
		return text;
	}

	// A failed copy: the old target as it was (with option 4), and no
	// temporary left beside it.
	void ExpectNothingLost() const
	{
		if (Replaces(GetParam())) {
			EXPECT_EQ(ReadFile(Target() + "/version"), "old");
			EXPECT_FALSE(Exists(Target() + "/f.txt"));
		}
		for (const std::string& name : Names(Destination()))
			EXPECT_NE(name.rfind(".qrn_", 0), 0u) << name;
	}

	// Gives the whole tree to nobody, so that modes decide what nobody sees.
	bool GiveTo(const testing::UserIds& inUser, const std::string& inRoot) const
	{
		return std::system(("chown -R " + std::to_string(inUser.fUser) + ":" + std::to_string(inUser.fGroup) + " '" +
						   inRoot + "'").c_str()) == 0;
	}

	testing::TempFolder fTemp;
};

// A folder nobody may list (0300) or may list but not search (0644): the
// copy cannot be complete and must not say it is.
TEST_P(FolderCopy, ASourceThatCannotBeReadWholeIsNoSuccess)
{
	testing::UserIds nobody;
	std::string whyNot;
	if (!testing::FindNobody(nobody, whyNot))
		GTEST_SKIP() << whyNot;
	for (const mode_t mode : {0300, 0644}) {
		SCOPED_TRACE(mode);
		ASSERT_TRUE(GiveTo(nobody, Source()));
		ASSERT_TRUE(GiveTo(nobody, Destination()));
		ASSERT_EQ(::chmod((Source() + "/sub").c_str(), mode), 0);
		const std::string answer = testing::RunInChild([&] {
			if (!testing::BecomeUser(nobody))
				return std::string("no nobody");
			return Copy(Source());
		});
		EXPECT_NE(answer.rfind("0:", 0), 0u) << answer;
		EXPECT_NE(answer.find("posix" + std::to_string(EACCES)), std::string::npos) << answer;
		ExpectNothingLost();
		ASSERT_EQ(::chmod((Source() + "/sub").c_str(), 0755), 0);
		if (!Replaces(GetParam()))
			std::system(("rm -rf '" + Target() + "'").c_str());
	}
}

// A disk that fills up, and a file larger than the process may write.
TEST_P(FolderCopy, AFullDiskOrASizeLimitKeepsTheOldTarget)
{
	ASSERT_TRUE(WriteFile(Source() + "/sub/big", std::string(256 * 1024, 'b')));
	const std::string full = testing::RunInChild([&]() -> std::string {
		if (std::string why = testing::EnterPrivateMounts(); !why.empty())
			return "skip: " + why;
		if (std::string why = testing::MountTmpfs(Destination(), 128 * 1024); !why.empty())
			return "skip: " + why;
		if (Replaces(GetParam()) && (!MakeFolder(Target()) || !WriteFile(Target() + "/version", "old")))
			return "no old target";
		const std::string answer = Copy(Source());
		if (Replaces(GetParam()) && ReadFile(Target() + "/version") != "old")
			return answer + " old target lost";
		for (const std::string& name : Names(Destination()))
			if (name.rfind(".qrn_", 0) == 0)
				return answer + " temporary left";
		return answer;
	});
	if (full.rfind("skip: ", 0) == 0)
		GTEST_SKIP() << full;
	EXPECT_NE(full.rfind("0:", 0), 0u) << full;
	EXPECT_NE(full.find("posix" + std::to_string(ENOSPC)), std::string::npos) << full;

	const std::string limited = testing::RunInChild([&]() -> std::string {
		std::signal(SIGXFSZ, SIG_IGN);
		const rlimit limit{64 * 1024, 64 * 1024};
		if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
			return "setrlimit";
		return Copy(Source());
	});
	EXPECT_NE(limited.rfind("0:", 0), 0u) << limited;
	EXPECT_NE(limited.find("posix" + std::to_string(EFBIG)), std::string::npos) << limited;
	ExpectNothingLost();
}

// Names that are not one element of the destination change nothing.
TEST_P(FolderCopy, ABadNameIsRefusedBeforeAnythingChanges)
{
	ASSERT_TRUE(WriteFile(Destination() + "/other", "o"));
	const std::vector<std::string> before = Names(Destination());
	for (const char* name : {"", "x::", "p:q", ".", ".."}) {
		SCOPED_TRACE(name);
		EXPECT_EQ(Copy(Source(), VString(name)), "614: 614");
		EXPECT_EQ(Names(Destination()), before);
		ExpectNothingLost();
	}
	EXPECT_EQ(ReadFile(Destination() + "/other"), "o");
}

// A folder object reached through a link is the folder it leads to.
TEST_P(FolderCopy, ALinkToAFolderIsCopiedAsThatFolder)
{
	ASSERT_EQ(::symlink("src", (fTemp / "link").c_str()), 0);
	EXPECT_EQ(Copy(fTemp / "link"), "0:");
	struct stat status{};
	ASSERT_EQ(::lstat(Target().c_str(), &status), 0);
	EXPECT_TRUE(S_ISDIR(status.st_mode));
	EXPECT_EQ(ReadFile(Target() + "/sub/g.txt"), "g");
	EXPECT_FALSE(Exists(Target() + "/version"));
}

// Hidden items go along unless option 16 leaves them out; a private folder
// stays private and keeps its times.
TEST_P(FolderCopy, HiddenItemsAndFolderModesAsAsked)
{
	ASSERT_EQ(::chmod((Source() + "/sub").c_str(), 0700), 0);
	const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
	ASSERT_EQ(::utimensat(AT_FDCWD, (Source() + "/sub").c_str(), old, 0), 0);
	EXPECT_EQ(Copy(Source()), "0:");
	EXPECT_EQ(Exists(Target() + "/.hidden"), (GetParam() & VFolder::kCopyWithoutHidden) == 0);
	EXPECT_EQ(testing::Mode(Target() + "/sub"), 0700u);
	EXPECT_EQ(testing::ModificationTime(Target() + "/sub").tv_sec, 1000000000);
	EXPECT_FALSE(Exists(Target() + "/version"));
}

// What a copy by hand with every attribute kept keeps: holes, files of
// several names, extended attributes, owners.
TEST_P(FolderCopy, KeepsHolesHardLinksAttributesAndOwners)
{
	{
		const int file = ::open((Source() + "/sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
		ASSERT_GE(file, 0);
		ASSERT_EQ(::pwrite(file, "tail", 4, (off_t(1) << 30) - 4), 4);
		::close(file);
	}
	ASSERT_EQ(::link((Source() + "/f.txt").c_str(), (Source() + "/sub/f-again.txt").c_str()), 0);
	const bool attributes = ::setxattr((Source() + "/f.txt").c_str(), "user.note", "kept", 4, 0) == 0;
	testing::UserIds nobody;
	std::string whyNot;
	const bool owners = testing::FindNobody(nobody, whyNot) &&
		::chown((Source() + "/sub/g.txt").c_str(), nobody.fUser, nobody.fGroup) == 0;

	EXPECT_EQ(Copy(Source()), "0:");
	struct stat sparse{};
	ASSERT_EQ(::stat((Target() + "/sparse").c_str(), &sparse), 0);
	EXPECT_EQ(sparse.st_size, off_t(1) << 30);
	EXPECT_LT(sparse.st_blocks * 512, 1 << 20);
	struct stat first{};
	struct stat second{};
	ASSERT_EQ(::stat((Target() + "/f.txt").c_str(), &first), 0);
	ASSERT_EQ(::stat((Target() + "/sub/f-again.txt").c_str(), &second), 0);
	EXPECT_EQ(first.st_ino, second.st_ino);
	if (attributes) {
		char value[16] = {};
		EXPECT_EQ(::getxattr((Target() + "/f.txt").c_str(), "user.note", value, sizeof(value)), 4);
		EXPECT_STREQ(value, "kept");
	}
	if (owners) {
		struct stat owned{};
		ASSERT_EQ(::stat((Target() + "/sub/g.txt").c_str(), &owned), 0);
		EXPECT_EQ(owned.st_uid, nobody.fUser);
	}
}

INSTANTIATE_TEST_SUITE_P(Options, FolderCopy,
	::testing::Values(0u, VFolder::kCopyReplace, VFolder::kCopyReplace | VFolder::kCopyKeepGoing,
		VFolder::kCopyReplace | VFolder::kCopyWithoutHidden),
	[](const ::testing::TestParamInfo<uint32>& inInfo) { return "Options" + std::to_string(inInfo.param); });

} // namespace
} // namespace qirn
