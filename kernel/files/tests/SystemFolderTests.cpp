/*
 * Runs a separate probe program and checks the values it prints about system folders and about
 * moving paths to the trash. The probe gets an environment whose home lies inside a temporary
 * folder. Each test builds that environment with Environment and starts the probe through
 * RunProbe, with optional path arguments. It then reads keys such as kind.N, created.N and trash.N
 * from the output map, and looks at the file system to confirm what the probe did.
 */
#include "core/VKernelTypes.h"
#include "files/tests/PosixFiles.h"
#include "testing/ProbeOutput.h"
#include "testing/TempFolder.h"
#include "testing/TestChild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qirn {
namespace {

constexpr const char* kFoldersProbe = QIRN_PROBE_DIR "/qirn_probe_folders";

using testing::Exists;

// A home of its own for the probe: GLib reads HOME and the XDG variables
// once, and the real home, trash and desktop are never touched.
class SystemFolders : public ::testing::Test {
protected:
	void SetUp() override
	{
		// SetUp makes the home inside the fresh temporary folder, and every path in Environment
		// hangs off it.
		fHome = fFolder / "home";
		ASSERT_EQ(::mkdir(fHome.c_str(), 0755), 0);
	}

	std::vector<std::string> Environment() const
	{
		// TMPDIR is the temporary folder, hence the expected kind.2 value. XDG_DATA_DIRS is fixed,
		// so kind.4 is its first entry, /usr/local/share/. GIO_USE_VFS=local asks GIO for its
		// local file system only.
		return {"HOME=" + fHome, "XDG_DATA_HOME=" + fHome + "/data", "XDG_CONFIG_HOME=" + fHome + "/config",
			"XDG_CACHE_HOME=" + fHome + "/cache", "XDG_DATA_DIRS=/usr/local/share:/usr/share",
			"TMPDIR=" + fFolder.Path(), "GIO_USE_VFS=local", "LANG=C"};
	}

	testing::TempFolder fFolder;
	std::string fHome;
};

TEST_F(SystemFolders, AreGLibsXDGFoldersForTheEnvironment)
{
	const testing::ProbeOutput output = testing::RunProbe(kFoldersProbe, {}, Environment());
	ASSERT_EQ(output.fExitCode, 0);
	const std::map<std::string, std::string>& values = output.fValues;
	EXPECT_EQ(values.at("kind.0"), std::string(QIRN_PROBE_DIR) + "/");
	EXPECT_EQ(values.at("kind.1"), fHome + "/Documents/");
	EXPECT_EQ(values.at("kind.2"), fFolder.Path() + "/");
	EXPECT_EQ(values.at("kind.3"), "");
	EXPECT_EQ(values.at("kind.4"), "/usr/local/share/");
	EXPECT_EQ(values.at("kind.5"), fHome + "/data/");
	EXPECT_EQ(values.at("kind.7"), fHome + "/data/");
	EXPECT_EQ(values.at("kind.8"), fHome + "/Desktop/");
	EXPECT_EQ(values.at("kind.9"), "");
	EXPECT_EQ(values.at("kind.10"), "/var/cache/");
	EXPECT_EQ(values.at("kind.11"), fHome + "/cache/");
	EXPECT_EQ(values.at("kind.12"), fHome + "/config/");
	EXPECT_EQ(values.at("kind.13"), fHome + "/");
	EXPECT_EQ(values.at("kind.14"), "");
	// Asked with creation, the user's folders are made.
	EXPECT_EQ(values.at("created.1"), "1");
	EXPECT_EQ(values.at("created.7"), "1");
	EXPECT_EQ(values.at("created.11"), "1");
	// created.1 being 1 goes with the Documents folder now existing in the private home.
	EXPECT_TRUE(Exists(fHome + "/Documents"));
}

TEST_F(SystemFolders, TrashTakesFoldersAndTheirLinksWithoutFollowingThem)
{
	const std::string work = fFolder / "work";
	ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
	ASSERT_EQ(::mkdir((work + "/folder").c_str(), 0755), 0);
	std::ofstream(work + "/folder/inner") << "inner";
	ASSERT_EQ(::mkdir((work + "/target").c_str(), 0755), 0);
	std::ofstream(work + "/target/kept") << "kept";
	// folder-link is a relative link to target, and trashing it must move the link rather than the
	// folder it points at.
	ASSERT_EQ(::symlink("target", (work + "/folder-link").c_str()), 0);
	const testing::ProbeOutput output = testing::RunProbe(kFoldersProbe,
		{work + "/folder/", work + "/folder-link/", work + "/missing/"}, Environment());
	ASSERT_EQ(output.fExitCode, 0);
	EXPECT_EQ(output.fValues.at("trash.1"), "0");
	EXPECT_EQ(output.fValues.at("trash.2"), "0");
	EXPECT_EQ(output.fValues.at("trash.3"), "0"); // nothing there, nothing to do
	EXPECT_FALSE(Exists(work + "/folder"));
	EXPECT_FALSE(Exists(work + "/folder-link"));
	// The trash lands under XDG_DATA_HOME, the home's data folder.
	EXPECT_TRUE(Exists(fHome + "/data/Trash/files/folder/inner"));
	// The link's target keeps its file, so the link was not followed.
	EXPECT_TRUE(Exists(work + "/target/kept"));
}

TEST_F(SystemFolders, TrashRefusedAsNobodyIsAnErrorAndMovesNothing)
{
	testing::UserIds nobody;
	std::string whyNot;
	if (!testing::FindNobody(nobody, whyNot))
		GTEST_SKIP() << whyNot;
	::chmod(fFolder.Path().c_str(), 0755);
	// Owning the home lets nobody use its own trash. roots stays owned by the test's user inside a
	// folder nobody cannot write, so moving it is refused.
	ASSERT_EQ(::chown(fHome.c_str(), nobody.fUser, nobody.fGroup), 0);
	const std::string roots = fFolder / "roots";
	ASSERT_EQ(::mkdir(roots.c_str(), 0755), 0);
	const testing::ProbeOutput output = testing::RunProbe(kFoldersProbe, {roots + "/"}, Environment(),
		[&] { return testing::BecomeUser(nobody); });
	ASSERT_EQ(output.fExitCode, 0);
	// The kernel's 5 (EACCES): the updater then deletes by force instead.
	EXPECT_EQ(output.fValues.at("trash.1"), std::to_string(MAKE_VERROR('qirn', 5)));
	// roots is still in place after the refusal.
	EXPECT_TRUE(Exists(roots));
}

} // namespace
} // namespace qirn
