// A folder copied into one that exists (a merge) and a folder's contents
// copied whole: FIFOs made again and files of several names kept one file,
// across every sub-folder of the call, as `cp -a` leaves them.
#include "files/VFolder.h"
#include "files/tests/PosixFiles.h"
#include "testing/FileObjects.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qirn {
namespace {

using testing::FolderAt;
using testing::MakeFolder;
using testing::ReadFile;
using testing::WriteFile;

// Every entry below inRoot as "path kind mode [content] [=first name of the
// same file]", in name order.
void DescribeEntries(const std::string& inRoot, const std::string& inRelative, std::map<ino_t, std::string>& ioFirst,
	std::string& ioText)
{
	for (const std::string& name : testing::Names(inRoot + "/" + inRelative)) {
		const std::string relative = inRelative.empty() ? name : inRelative + "/" + name;
		const std::string path = inRoot + "/" + relative;
		struct stat status{};
		ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
		ioText += relative + " " + std::to_string(status.st_mode & 0170000) + " " + std::to_string(status.st_mode & 07777);
		if (S_ISREG(status.st_mode)) {
			ioText += " " + ReadFile(path);
			if (status.st_nlink > 1) {
				const auto [first, added] = ioFirst.emplace(status.st_ino, relative);
				ioText += " =" + first->second;
			}
		}
		ioText += "\n";
		if (S_ISDIR(status.st_mode))
			DescribeEntries(inRoot, relative, ioFirst, ioText);
	}
}

std::string DescribeTree(const std::string& inRoot)
{
	std::map<ino_t, std::string> first;
	std::string text;
	DescribeEntries(inRoot, "", first, text);
	return text;
}

class FolderMerge : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(MakeFolder(Source()));
		ASSERT_TRUE(MakeFolder(Source() + "/sub"));
		ASSERT_TRUE(MakeFolder(Source() + "/sub/deeper"));
		ASSERT_TRUE(MakeFolder(Source() + "/fresh"));
		ASSERT_TRUE(WriteFile(Source() + "/a", "A"));
		ASSERT_TRUE(WriteFile(Source() + "/c", "C", 0600));
		ASSERT_TRUE(WriteFile(Source() + "/plain", "P"));
		// Names of one file within a folder, across merged folders, and into a
		// folder the copy makes whole.
		ASSERT_EQ(::link((Source() + "/a").c_str(), (Source() + "/sub/b").c_str()), 0);
		ASSERT_EQ(::link((Source() + "/a").c_str(), (Source() + "/a2").c_str()), 0);
		ASSERT_EQ(::link((Source() + "/c").c_str(), (Source() + "/sub/deeper/d").c_str()), 0);
		ASSERT_EQ(::link((Source() + "/c").c_str(), (Source() + "/fresh/e").c_str()), 0);
		ASSERT_EQ(::mkfifo((Source() + "/fifo").c_str(), 0640), 0);
		ASSERT_EQ(::mkfifo((Source() + "/sub/fifo2").c_str(), 0600), 0);
	}

	// A target folder that exists already, with what a merge keeps.
	void MakeExisting(const std::string& inTarget) const
	{
		ASSERT_TRUE(MakeFolder(inTarget));
		ASSERT_TRUE(MakeFolder(inTarget + "/sub"));
		ASSERT_TRUE(WriteFile(inTarget + "/keep.txt", "K"));
		ASSERT_TRUE(WriteFile(inTarget + "/sub/keep2.txt", "K2"));
	}

	std::string Source() const { return fTemp / "src"; }

	testing::TempFolder fTemp;
};

TEST_F(FolderMerge, AMergeMatchesCpA)
{
	ASSERT_TRUE(MakeFolder(fTemp / "ours"));
	ASSERT_TRUE(MakeFolder(fTemp / "theirs"));
	MakeExisting(fTemp / "ours/app");
	MakeExisting(fTemp / "theirs/app");
	ASSERT_EQ(std::system(("cp -a '" + Source() + "/.' '" + (fTemp / "theirs/app") + "'").c_str()), 0);
	ASSERT_EQ(FolderAt(Source())->CopyTo(*FolderAt(fTemp / "ours"), CVSTR("app"), nullptr, 0), VE_OK);
	const std::string ours = DescribeTree(fTemp / "ours/app");
	EXPECT_EQ(ours, DescribeTree(fTemp / "theirs/app"));
	EXPECT_NE(ours.find("fifo 4096 416"), std::string::npos) << ours;
}

TEST_F(FolderMerge, ContentsCopiedToANewFolderMatchCpA)
{
	ASSERT_EQ(std::system(("cp -a '" + Source() + "' '" + (fTemp / "theirs") + "'").c_str()), 0);
	ASSERT_EQ(FolderAt(Source())->CopyContentsTo(*FolderAt(fTemp / "ours"), 0), VE_OK);
	EXPECT_EQ(DescribeTree(fTemp / "ours"), DescribeTree(fTemp / "theirs"));
}

} // namespace
} // namespace qirn
