// A tree deeper than the descriptors a process may hold open is walked,
// copied and removed whole: only a bounded number of its levels are held
// open at once.
#include "files/VFolder.h"
#include "files/tests/PosixFiles.h"
#include "testing/FileObjects.h"
#include "testing/TempFolder.h"
#include "testing/TestChild.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qirn {
namespace {

constexpr int kLevels = 1500;

// A chain of kLevels folders "d", each holding a file "f"; answers its root.
bool MakeChain(const std::string& inRoot)
{
	if (!testing::MakeFolder(inRoot))
		return false;
	int folder = ::open(inRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	for (int level = 0; level < kLevels && folder >= 0; ++level) {
		const int file = ::openat(folder, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
		if (file < 0 || ::mkdirat(folder, "d", 0755) != 0) {
			::close(folder);
			return false;
		}
		::close(file);
		const int sub = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		::close(folder);
		folder = sub;
	}
	if (folder < 0)
		return false;
	::close(folder);
	return true;
}

TEST(FolderDeepTree, AChainPastTheDescriptorLimitIsWalkedCopiedAndRemovedWhole)
{
	testing::TempFolder temp;
	ASSERT_TRUE(MakeChain(temp / "chain"));
	const std::string answer = testing::RunInChild([&] {
		const rlimit limit{1024, 1024};
		if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
			return std::string("no limit");
		std::string text;
		for (const std::string& root : {temp / "chain", temp / "copy"}) {
			if (root == temp / "copy") {
				text += " copy " + std::to_string(testing::FolderAt(temp / "chain")
									->CopyTo(*testing::FolderAt(temp.Path()), VString("copy"), nullptr, 0));
			}
			int files = 0;
			const bool whole = testing::FolderAt(root)->IterateFiles(
				[&](IFile*, IFileAttributeAccessor*) {
					++files;
					return true;
				},
				1);
			text += std::string(whole ? " whole " : " partial ") + std::to_string(files);
		}
		text += " delete " + std::to_string(testing::FolderAt(temp / "copy")->DeleteForced());
		return text;
	});
	EXPECT_EQ(answer, " whole 1500 copy 0 whole 1500 delete 0");
	EXPECT_EQ(testing::Names(temp.Path()), std::vector<std::string>{"chain"});
}

} // namespace
} // namespace qirn
