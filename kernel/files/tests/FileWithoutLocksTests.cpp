// A file system that keeps no locks (an NFS mount whose lock service is
// down) answers every flock with ENOLCK: writes and copies there work as
// they would without the temporaries' locks, and leave nothing behind.
#include "files/tests/PosixFiles.h"
#include "testing/ProbeOutput.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qirn {
namespace {

TEST(FileWithoutLocks, WritesAndCopiesWorkAndLeaveNothing)
{
	testing::TempFolder temp;
	const testing::ProbeOutput output = testing::RunProbe(QIRN_PROBE_DIR "/qirn_probe_nolocks", {temp.Path()},
		{"LD_PRELOAD=" QIRN_PROBE_DIR "/libqirn_shim_nolocks.so",
			// The shim comes before the address sanitizer's runtime.
			"ASAN_OPTIONS=verify_asan_link_order=0"});
	ASSERT_EQ(output.fExitCode, 0);
	const std::map<std::string, std::string> allWorked{{"new", "0"}, {"existing", "0"}, {"filecopy", "0"},
		{"inner", "0"}, {"foldercopy", "0"}, {"folderreplace", "0"}, {"merge", "0"}};
	EXPECT_EQ(output.fValues, allWorked);
	EXPECT_EQ(testing::Names(temp.Path()),
		(std::vector<std::string>{"copied.txt", "new.txt", "source", "target"}));
	EXPECT_EQ(testing::Names(temp / "target"), (std::vector<std::string>{"inner.txt", "source"}));
	EXPECT_EQ(testing::Names(temp / "target/source"), std::vector<std::string>{"inner.txt"});
	EXPECT_EQ(testing::ReadFile(temp / "new.txt"), "again");
}

} // namespace
} // namespace qirn
