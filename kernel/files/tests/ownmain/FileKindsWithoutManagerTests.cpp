// What kinds do in a process that keeps no kind manager: the shared test
// main starts one, so these run in an executable of their own, whose main
// ends it before the tests.
#include "core/VRefPtr.h"
#include "files/VFileKind.h"
#include "files/VFileKindManager.h"
#include "process/VProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace qirn {
namespace {

VRefPtr<VFileKind> MakeKind(const char* inIdentifier, std::vector<VString> inParents = {})
{
	return VRefPtr<VFileKind>::Adopt(
		VFileKind::Create(VString(inIdentifier), {}, VString("A kind"), {}, inParents, false));
}

TEST(FileKindWithoutManager, ConformsThroughItsOwnParentsOnly)
{
	ASSERT_EQ(VFileKindManager::Get(), nullptr);
	VRefPtr<VFileKind> png = MakeKind("solo.png", {VString("solo.image")});
	EXPECT_TRUE(png->ConformsTo(*MakeKind("solo.image")));
	EXPECT_FALSE(png->ConformsTo(*MakeKind("solo.data")));
	EXPECT_FALSE(png->ConformsTo(VString("solo.image")));
}

TEST(FileKindManagerSingleton, InitKeepsOneManagerAndDeInitForgetsIt)
{
	ASSERT_EQ(VFileKindManager::Get(), nullptr);
	EXPECT_TRUE(VFileKindManager::Init());
	VFileKindManager* manager = VFileKindManager::Get();
	ASSERT_NE(manager, nullptr);
	EXPECT_TRUE(VFileKindManager::Init());
	EXPECT_EQ(VFileKindManager::Get(), manager);
	VFileKindManager::DeInit();
	EXPECT_EQ(VFileKindManager::Get(), nullptr);
	VFileKindManager::DeInit();
}

class VTestProcess : public VProcess {};

} // namespace
} // namespace qirn

int main(int argc, char** argv)
{
	::testing::InitGoogleTest(&argc, argv);
	qirn::VTestProcess process;
	if (!process.Init(0)) {
		std::fputs("the test process could not start\n", stderr);
		return 1;
	}
	qirn::VFileKindManager::DeInit();
	return RUN_ALL_TESTS();
}
