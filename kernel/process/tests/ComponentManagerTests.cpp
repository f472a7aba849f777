// The component registry: creators, instances, a component library (a module
// the build makes) and the requirements check with its cache.
#include "core/VMemory.h"
#include "files/VFilePath.h"
#include "process/VComponentManager.h"
#include "testing/RaisedErrors.h"
#include "testing/TempFolder.h"
#include "testing/FileObjects.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qirn {
namespace {

using testing::PosixFilePath;

// A component library the build makes, and a plain shared library that the registry refuses as
// VE_COMP_BAD_LIB_TYPE.
const std::string kComponentLibrary = QIRN_PROBE_DIR "/libqirn_module_components.so";
const std::string kPlainLibrary = QIRN_PROBE_DIR "/libqirn_module_sharedlib.so";

// What the test creators make: a type's version and requirements.
struct Recipe {
	uint32 fVersion = 1;
	std::vector<std::pair<OsType, uint32>> fRequirements;
};
// GetRequirements reads this map on every call, so a test can change a type's recipe between
// checks; a type with no entry is given a default Recipe, version 1 with no requirements, by
// operator[].
std::map<OsType, Recipe> sRecipes;
// Blocks handed out word for word instead of a recipe's.
std::map<OsType, std::vector<uint32>> sBlocks;
// Live TestComponent count; the constructor raises it and the destructor lowers it, and TearDown
// expects 0 once the registry is shut down.
int sLive = 0;

// Reference counted from 1; Release deletes at 0, and the private destructor means only Release
// can delete.
class TestComponent final : public CComponent {
public:
	TestComponent(OsType inType, OsType inFamily) : fType(inType), fFamily(inFamily) { ++sLive; }
	sLONG Retain(const char*) override { return ++fCount; }
	sLONG Release(const char*) override
	{
		const sLONG count = --fCount;
		if (count == 0)
			delete this;
		return count;
	}
	// Builds a new block on each call. Word 0 is 0x10000, word 1 is the size in bytes, word 5 is
	// the recipe's version, word 10 is the pair count, and the (type, version) pairs follow. With
	// no requirements: 11 words padded to 13, size 52; with two: 15 words, size 60.
	void* GetRequirements() override
	{
		// A block given in sBlocks is copied as it is, which lets tests hand over malformed
		// blocks.
		if (const auto given = sBlocks.find(fType); given != sBlocks.end()) {
			void* block = VMemory::NewPtr(4 * given->second.size(), 'test');
			std::memcpy(block, given->second.data(), 4 * given->second.size());
			return block;
		}
		const Recipe& recipe = sRecipes[fType];
		std::vector<uint32> words(11, 0);
		words[0] = 0x10000;
		words[5] = recipe.fVersion;
		words[10] = static_cast<uint32>(recipe.fRequirements.size());
		for (const auto& [type, version] : recipe.fRequirements) {
			words.push_back(type);
			words.push_back(version);
		}
		// Padding to 13 words keeps short blocks at 52 bytes; the malformed-block test shows 48
		// bytes is refused as too small.
		while (words.size() < 13)
			words.push_back(0);
		// The size is written only after padding, so it covers the whole block.
		words[1] = static_cast<uint32>(4 * words.size());
		void* block = VMemory::NewPtr(4 * words.size(), 'test');
		std::memcpy(block, words.data(), 4 * words.size());
		return block;
	}
	OsType GetComponentType() override { return fType; }
	OsType GetComponentFamily() override { return fFamily; }

private:
	~TestComponent() { --sLive; }
	sLONG fCount = 1;
	OsType fType;
	OsType fFamily;
};

CComponent* MakeTest(OsType inType, OsType inFamily)
{
	return new TestComponent(inType, inFamily);
}
// Same body as MakeTest, but a different function pointer, which lets the registry tell the two
// creators apart.
CComponent* MakeOther(OsType inType, OsType inFamily)
{
	return new TestComponent(inType, inFamily);
}
// A creator that fails, so that a retain can be seen giving null.
CComponent* MakeNothing(OsType, OsType)
{
	return nullptr;
}

class ComponentManager : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The maps are static and outlive each test, so they are emptied before the registry
		// starts.
		sRecipes.clear();
		sBlocks.clear();
		ASSERT_TRUE(VComponentManager::Init());
	}
	void TearDown() override
	{
		// DeInit comes first: the registry still holds the components it made on demand, and sLive
		// can only reach 0 after it lets them go.
		VComponentManager::DeInit();
		EXPECT_EQ(sLive, 0);
	}

	// Copies the component library to a folder of the test's: each test
	// loads a fresh one.
	std::string CopyComponentLibrary()
	{
		const std::string path = fTemp / "libcomponents.so";
		// copy_file fails if the target exists; the fixture's fresh temporary folder gives each
		// test a first copy.
		std::filesystem::copy_file(kComponentLibrary, path);
		return path;
	}
	// What the loaded library's "Main" was told, and its live components.
	static int LibraryCount(const std::string& inPath, OsType inWhat)
	{
		// RTLD_NOLOAD never loads the library, it only finds one already loaded, so -1 shows that
		// the library is not (or is no longer) loaded; dlclose balances this dlopen.
		void* handle = ::dlopen(inPath.c_str(), RTLD_LAZY | RTLD_NOLOAD);
		if (handle == nullptr)
			return -1;
		const auto count = reinterpret_cast<int (*)(OsType)>(::dlsym(handle, "ComponentsCount"));
		const int value = count != nullptr ? count(inWhat) : -1;
		::dlclose(handle);
		return value;
	}

	testing::TempFolder fTemp;
};

// A plain test with no fixture, so the registry is shut down first. Each of the seven calls both
// returns and raises VE_COMP_UNITIALISED once.
TEST(ComponentManagerUninitialised, EveryCallAnswers1000)
{
	VComponentManager::DeInit();
	testing::RaisedErrors errors;
	const VFilePath path = PosixFilePath("/nowhere.so");
	const VError answers[] = {
		VComponentManager::RegisterComponentLibrary(path),
		VComponentManager::UnRegisterComponentLibrary(path),
		VComponentManager::RegisterComponentCreator('Test', MakeTest, false),
		VComponentManager::UnRegisterComponentCreator('Test', MakeTest),
		VComponentManager::UnRegisterComponentType('Test'),
		VComponentManager::RegisterComponentInstance(nullptr),
		VComponentManager::UnRegisterComponentInstance(nullptr),
	};
	for (VError answer : answers)
		EXPECT_EQ(answer, VE_COMP_UNITIALISED);
	EXPECT_EQ(errors.Codes(), std::vector<VError>(7, VE_COMP_UNITIALISED));
	EXPECT_EQ(VComponentManager::RetainComponent('Test', 'Fam1'), nullptr);
	EXPECT_FALSE(VComponentManager::IsComponentAvailable('Test'));
}

// A duplicate registration of the same creator is refused unless replacement is asked for, while a
// different creator is accepted and takes the type over; MakeTest can then no longer be
// unregistered, and removing MakeOther leaves the type unavailable. Only failed calls raise
// errors, in call order.
TEST_F(ComponentManager, CreatorsRegisterAndUnregister)
{
	testing::RaisedErrors errors;
	EXPECT_EQ(VComponentManager::RegisterComponentCreator('Test', nullptr, false), VE_COMP_NULL_ARGUMENT);
	EXPECT_EQ(VComponentManager::RegisterComponentCreator('Test', MakeTest, false), VE_OK);
	EXPECT_TRUE(VComponentManager::IsComponentAvailable('Test'));
	EXPECT_FALSE(VComponentManager::IsComponentAvailable('Othr'));
	EXPECT_EQ(VComponentManager::RegisterComponentCreator('Test', MakeTest, false), VE_COMP_ALLREADY_REGISTRED);
	EXPECT_EQ(VComponentManager::RegisterComponentCreator('Test', MakeTest, true), VE_OK);
	EXPECT_EQ(VComponentManager::RegisterComponentCreator('Test', MakeOther, false), VE_OK);
	EXPECT_EQ(VComponentManager::UnRegisterComponentCreator('Test', MakeTest), VE_COMP_PROC_PTR_NULL);
	EXPECT_EQ(VComponentManager::UnRegisterComponentCreator('Nope', MakeOther), VE_COMP_PROC_PTR_NULL);
	EXPECT_EQ(VComponentManager::UnRegisterComponentCreator('Test', MakeOther), VE_OK);
	EXPECT_FALSE(VComponentManager::IsComponentAvailable('Test'));
	EXPECT_EQ(VComponentManager::RegisterComponentCreator('Test', MakeTest, false), VE_OK);
	EXPECT_EQ(VComponentManager::UnRegisterComponentType('Test'), VE_OK);
	EXPECT_EQ(VComponentManager::UnRegisterComponentType('Test'), VE_COMP_NOT_REGISTRED);
	EXPECT_EQ(errors.Codes(), (std::vector<VError>{VE_COMP_NULL_ARGUMENT, VE_COMP_ALLREADY_REGISTRED,
												   VE_COMP_PROC_PTR_NULL, VE_COMP_PROC_PTR_NULL,
												   VE_COMP_NOT_REGISTRED}));
}

TEST_F(ComponentManager, InstancesAreFoundByTypeAndFamily)
{
	testing::RaisedErrors errors;
	CComponent* instance = MakeTest('Test', 'Fam1');
	EXPECT_EQ(VComponentManager::RegisterComponentInstance(nullptr), VE_COMP_NULL_ARGUMENT);
	EXPECT_EQ(VComponentManager::RegisterComponentInstance(instance), VE_OK);
	EXPECT_EQ(VComponentManager::RegisterComponentInstance(instance), VE_COMP_ALLREADY_REGISTRED);
	struct Case {
		OsType fType;
		OsType fFamily;
		bool fFound;
	};
	// As these cases show, family 'BBBB' finds the 'Test' instance just as 'Fam1' does, while
	// 'Fam2' and another type do not.
	const Case cases[] = {
		{'Test', 'Fam1', true}, {'Test', 'BBBB', true}, {'Test', 'Fam2', false}, {'Othr', 'Fam1', false}};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fFamily);
		CComponent* found = VComponentManager::RetainComponent(c.fType, c.fFamily);
		EXPECT_EQ(found == instance, c.fFound);
		// A found component comes retained, so each one is released.
		if (found != nullptr)
			found->Release();
	}
	EXPECT_EQ(VComponentManager::UnRegisterComponentInstance(instance), VE_OK);
	EXPECT_EQ(VComponentManager::UnRegisterComponentInstance(instance), VE_COMP_NOT_REGISTRED);
	// Once unregistered, the reference MakeTest gave is the last, so this Release destroys the
	// instance.
	instance->Release();
	EXPECT_EQ(sLive, 0);
}

TEST_F(ComponentManager, AComponentMadeOnDemandIsRegisteredOnce)
{
	ASSERT_EQ(VComponentManager::RegisterComponentCreator('Test', MakeTest, false), VE_OK);
	ASSERT_EQ(VComponentManager::RegisterComponentCreator('Null', MakeNothing, false), VE_OK);
	// The first retain makes the component through the creator and registers it, so the second
	// returns the same one; RetainUniqueComponent makes a new one each time.
	CComponent* first = VComponentManager::RetainComponent('Test', 'Fam1');
	ASSERT_NE(first, nullptr);
	CComponent* second = VComponentManager::RetainComponent('Test', 'Fam1');
	EXPECT_EQ(first, second);
	CComponent* unique = VComponentManager::RetainUniqueComponent('Test', 'Fam1', false);
	EXPECT_NE(unique, first);
	EXPECT_EQ(VComponentManager::RetainComponent('Null', 'Fam1'), nullptr);
	EXPECT_EQ(VComponentManager::RetainComponent('Nope', 'Fam1'), nullptr);
	first->Release();
	second->Release();
	unique->Release();
	// After every test reference is released, the registered instance alone is still alive.
	EXPECT_EQ(sLive, 1); // the registry keeps the one it registered

	ASSERT_EQ(VComponentManager::RegisterComponentCreator('Tes2', MakeTest, false), VE_OK);
	VArrayOf<CComponent*> family;
	// Two components: the registered 'Test' one and a 'Tes2' one made on demand by the same
	// creator.
	EXPECT_TRUE(VComponentManager::RetainComponentsOfFamily('Fam1', &family));
	EXPECT_EQ(family.GetCount(), 2);
	for (sLONG pos = 1; pos <= family.GetCount(); ++pos)
		family.GetNth(pos)->Release();
	EXPECT_FALSE(VComponentManager::RetainComponentsOfFamily('Fam1', nullptr));
}

TEST_F(ComponentManager, RequirementsAreCheckedAndCachedByType)
{
	// Base is at version 3, so 'Good' (needs 2) is met and 'Newr' (needs 4) is not; 'Gone' is
	// never registered. Self-reference and the Cyc1/Cyc2 cycle are accepted, and 'Deep' fails
	// through 'Miss'. A wanted 0xFFFFFFFF is met by Base at version 3.
	sRecipes['Base'] = {3, {}};
	sRecipes['Good'] = {1, {{'Base', 2}}};
	sRecipes['Newr'] = {1, {{'Base', 4}}};
	sRecipes['Miss'] = {1, {{'Gone', 0xFFFFFFFF}}};
	sRecipes['Self'] = {1, {{'Self', 0xFFFFFFFF}, {'Base', 0xFFFFFFFF}}};
	sRecipes['Cyc1'] = {1, {{'Cyc2', 0xFFFFFFFF}}};
	sRecipes['Cyc2'] = {1, {{'Cyc1', 0xFFFFFFFF}}};
	sRecipes['Deep'] = {1, {{'Base', 0xFFFFFFFF}, {'Miss', 0xFFFFFFFF}}};
	for (const auto& [type, recipe] : sRecipes)
		ASSERT_EQ(VComponentManager::RegisterComponentCreator(type, MakeTest, false), VE_OK);
	struct Case {
		OsType fType;
		bool fAvailable;
	};
	const Case cases[] = {{'Base', true}, {'Good', true}, {'Newr', false}, {'Miss', false}, {'Self', true},
						  {'Cyc1', true}, {'Cyc2', true}, {'Deep', false}};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fType);
		// Made directly, not through the registry, so only the requirements check looks at it.
		CComponent* component = MakeTest(c.fType, 'Fam1');
		EXPECT_EQ(VComponentManager::CheckComponentRequirements(component, false), c.fAvailable);
		// Cached: a changed recipe is not read again until reset.
		const Recipe saved = sRecipes[c.fType];
		sRecipes[c.fType] = {1, {{'Gone', 0xFFFFFFFF}}};
		EXPECT_EQ(VComponentManager::CheckComponentRequirements(component, false), c.fAvailable);
		sRecipes[c.fType] = saved;
		component->Release();
		// A unique component is made only for a type whose requirements are met.
		CComponent* made = VComponentManager::RetainUniqueComponent(c.fType, 'Fam1', false);
		EXPECT_EQ(made != nullptr, c.fAvailable);
		if (made != nullptr)
			made->Release();
	}
	// Reset returns true only while the type has a cached answer, so the second call finds none.
	EXPECT_TRUE(VComponentManager::ResetComponentRequirements('Newr'));
	EXPECT_FALSE(VComponentManager::ResetComponentRequirements('Newr'));
	// With Base at 3, the fresh check after the reset now passes.
	sRecipes['Newr'] = {1, {{'Base', 3}}};
	CComponent* newer = MakeTest('Newr', 'Fam1');
	EXPECT_TRUE(VComponentManager::CheckComponentRequirements(newer, false));
	newer->Release();
	EXPECT_FALSE(VComponentManager::CheckComponentRequirements(nullptr, false));
	EXPECT_EQ(sLive, 0);

	// Kept only when the requirements are met (then for good): those made
	// before an unmet one are let go of.
	VComponentManager::ResetComponentRequirements('Deep');
	CComponent* deep = MakeTest('Deep', 'Fam1');
	EXPECT_FALSE(VComponentManager::CheckComponentRequirements(deep, true));
	deep->Release();
	EXPECT_EQ(sLive, 0);
}

// A block is read only within what it says and what it is: a count of
// requirements that runs past its end refuses it, like an old version or a
// short size, and nothing past the block is read.
TEST_F(ComponentManager, MalformedRequirementsBlocksAreRefused)
{
	// Registered so that a block's one pair, Base at 0xFFFFFFFF, can be met.
	sRecipes['Base'] = {3, {}};
	ASSERT_EQ(VComponentManager::RegisterComponentCreator('Base', MakeTest, false), VE_OK);
	// 13 words (52 bytes): version, size, ..., count at word 10, one pair.
	const auto block = [](uint32 inVersion, uint32 inSize, uint32 inCount) {
		std::vector<uint32> words(13, 0);
		words[0] = inVersion;
		words[1] = inSize;
		words[10] = inCount;
		words[11] = 'Base';
		words[12] = 0xFFFFFFFF;
		return words;
	};
	struct Case {
		OsType fType;
		std::vector<uint32> fBlock;
		bool fAvailable;
	};
	// BkCt's two pairs need 11 + 4 = 15 words (60 bytes) against 52; BkHg's 0x40000000 pairs at 8
	// bytes each come to 2^33 bytes; BkBg claims 0x10000 bytes for a 52-byte block.
	const Case cases[] = {
		{'BkOK', block(0x10000, 52, 1), true},
		{'BkNo', block(0x10000, 52, 0), true},
		{'BkVr', block(0xFFFF, 52, 1), false},			  // an old version
		{'BkSz', block(0x10000, 48, 0), false},			  // below the minimum size
		{'BkBg', block(0x10000, 0x10000, 1), false},	  // says more than it is
		{'BkCt', block(0x10000, 52, 2), false},			  // a second pair past the end
		{'BkHg', block(0x10000, 52, 0x40000000), false}, // a count whose bytes overflow 32 bits
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fType);
		// sBlocks takes precedence over sRecipes in GetRequirements; these types are never
		// registered, as the check is made on the component itself.
		sBlocks[c.fType] = c.fBlock;
		CComponent* component = MakeTest(c.fType, 'Fam1');
		EXPECT_EQ(VComponentManager::CheckComponentRequirements(component, false), c.fAvailable);
		component->Release();
	}
	EXPECT_EQ(sLive, 0);
}

TEST_F(ComponentManager, ALibraryRegistersItsTypes)
{
	const std::string path = CopyComponentLibrary();
	sRecipes['CmpA'] = {3, {}};
	// A type a creator registered keeps its creator and gets the library.
	ASSERT_EQ(VComponentManager::RegisterComponentCreator('CmpA', MakeTest, false), VE_OK);
	testing::RaisedErrors errors;
	ASSERT_EQ(VComponentManager::RegisterComponentLibrary(PosixFilePath(path)), VE_OK);
	// 'regs' answers 1 after one registration; a second registration of the same path is refused
	// without asking the library again.
	EXPECT_EQ(LibraryCount(path, 'regs'), 1);
	EXPECT_EQ(VComponentManager::RegisterComponentLibrary(PosixFilePath(path)), VE_COMP_ALLREADY_REGISTRED);
	for (OsType type : {'CmpA', 'CmpB', 'CmpC', 'CmpD', 'CmpE'})
		EXPECT_TRUE(VComponentManager::IsComponentAvailable(type));

	CComponent* a = VComponentManager::RetainUniqueComponent('CmpA', 'Fam1', true);
	ASSERT_NE(a, nullptr);
	// sLive counts only TestComponents, so 1 shows CmpA came from MakeTest and not from the
	// library.
	EXPECT_EQ(sLive, 1); // made by the creator
	a->Release();
	struct Case {
		OsType fType;
		bool fMade;
	};
	const Case cases[] = {{'CmpB', true}, {'CmpC', false}, {'CmpD', false}, {'CmpE', false}};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fType);
		CComponent* made = VComponentManager::RetainUniqueComponent(c.fType, 'Fam1', false);
		EXPECT_EQ(made != nullptr, c.fMade);
		if (made != nullptr)
			made->Release();
	}
	// Every library-made component has been released by now.
	EXPECT_EQ(LibraryCount(path, 'live'), 0);

	EXPECT_EQ(VComponentManager::UnRegisterComponentLibrary(PosixFilePath(path)), VE_OK);
	EXPECT_EQ(LibraryCount(path, 'leav'), -1); // unloaded with its last reference
	EXPECT_TRUE(VComponentManager::IsComponentAvailable('CmpA'));
	EXPECT_FALSE(VComponentManager::IsComponentAvailable('CmpB'));
	// The path is no longer registered, so unregistering it again fails.
	EXPECT_EQ(VComponentManager::UnRegisterComponentLibrary(PosixFilePath(path)), VE_COMP_PROC_PTR_NULL);
	EXPECT_EQ(errors.Codes(), (std::vector<VError>{VE_COMP_ALLREADY_REGISTRED, VE_COMP_PROC_PTR_NULL}));
}

TEST_F(ComponentManager, ALibraryThatCannotServeIsRefused)
{
	{
		testing::RaisedErrors errors;
		// The call returns VE_COMP_CANNOT_LOAD_LIBRARY while the last raised error is
		// VE_COMP_LIBRARY_NOT_FOUND; the inner scope keeps those errors out of the next check.
		EXPECT_EQ(VComponentManager::RegisterComponentLibrary(PosixFilePath(fTemp / "missing.so")),
				  VE_COMP_CANNOT_LOAD_LIBRARY);
		EXPECT_EQ(errors.Last(), VE_COMP_LIBRARY_NOT_FOUND);
	}
	testing::RaisedErrors errors;
	// A library that loads but is not a component library raises exactly one error.
	EXPECT_EQ(VComponentManager::RegisterComponentLibrary(PosixFilePath(kPlainLibrary)), VE_COMP_BAD_LIB_TYPE);
	EXPECT_EQ(errors.Codes(), std::vector<VError>{VE_COMP_BAD_LIB_TYPE});
}

} // namespace
} // namespace qirn
