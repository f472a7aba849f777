// References with "$ref": pointers inside one document, documents on disk
// found through a base folder or a namespace, the file cache, cycles, and
// what a failure leaves in the tree and in the error list.
#include "files/VFile.h"
#include "files/VFileSystemNamespace.h"
#include "files/VFolder.h"
#include "files/tests/PosixFiles.h"
#include "json/VJSONFileCache.h"
#include "json/VJSONImporter.h"
#include "json/VJSONPointerResolver.h"
#include "json/VJSONWriter.h"
#include "json/tests/JSONTestSupport.h"
#include "testing/RaisedErrors.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace qirn {
namespace {

using testing::U;
using testing::WriteFile;
using testing::QuotedJSON;

// Parses in strict mode and records a failure as a test failure that names the text, but does not
// stop the test: the value is returned either way, so a caller goes on with whatever the importer
// left in it.
VJSONValue ParseStrict(const char* inText)
{
	VJSONValue value;
	EXPECT_EQ(VJSONImporter::ParseString(VString(inText), value, VJSONImporter::kOption_Strict), VE_OK) << inText;
	return value;
}

// Builds a new object whose only member is the resolver's reference name set to the given text,
// which is the shape ResolveOnePointer takes as a reference. Callers use .Get() within one full
// expression, while the returned pointer still holds the object.
VRefPtr<VJSONObject> Ref(const char* inURI)
{
	VRefPtr<VJSONObject> ref = testing::NewObject();
	ref->SetProperty(VJSONPointerResolver::sRefPropertyName, VJSONValue(VString(inURI)));
	return ref;
}

// Adopts the new resolver, so the count starts at the one the pointer holds. Folder, namespace and
// cache default to none. Later tests still call GetCache() on resolvers built without a cache and
// expect one there.
VRefPtr<VJSONPointerResolver> NewResolver(const VJSONValue& inRoot, IFolder* inFolder = nullptr,
										  VFileSystemNamespace* inNamespace = nullptr, VJSONFileCache* inCache = nullptr)
{
	return VRefPtr<VJSONPointerResolver>::Adopt(new VJSONPointerResolver(inRoot, inFolder, inNamespace, inCache));
}

// Each call builds a new folder object over the POSIX path with a closing slash added. Two calls
// give two separate objects, not one shared folder.
VRefPtr<VFolder> Folder(const std::string& inPath)
{
	return VRefPtr<VFolder>::Adopt(new VFolder(VString((inPath + "/").c_str()), FPS_POSIX));
}

// The error codes recorded, oldest first.
std::vector<int32> Codes(const VJSONPointerResolver& inResolver)
{
	// Reads the numeric code property of each recorded error as an int32. An absent error list
	// gives an empty vector, which is how tests check that nothing was recorded.
	std::vector<int32> codes;
	// GetErrors returns null on a resolver that has recorded nothing, as the succeeding cases
	// below expect.
	if (const VJSONArray* errors = inResolver.GetErrors(); errors != nullptr) {
		for (size_t i = 0; i < errors->GetCount(); ++i)
			codes.push_back(static_cast<int32>(errors->GetAt(i).GetProperty(U("code")).GetNumber()));
	}
	return codes;
}

// Returns the string property inName of the error at inIndex, or an empty string when the resolver
// has no error list.
std::string Named(const VJSONPointerResolver& inResolver, size_t inIndex, const char* inName)
{
	VString text;
	if (const VJSONArray* errors = inResolver.GetErrors(); errors != nullptr)
		errors->GetAt(inIndex).GetProperty(U(inName)).GetString(text);
	return to_string(text);
}

TEST(JSONPointerResolver, PointersInsideTheDocumentResolveOrFailWithTheirCode)
{
	// The member names hold a slash, a tilde, nothing, "~1" and "%", so each escape rule has a
	// member of its own to land on.
	const VJSONValue root = ParseStrict(R"({"a": [10, 20], "a/b": 1, "m~n": 2, "": 3, "~1": 4, "%": 5,
		"obj": {"k": "v", "n": null}, "s": "text"})");
	struct Case {
		const char* fURI;
		const char* fExpected; // JSON text, or null for a failure
		// The one code a failing case must record; it is 0 where resolution succeeds.
		int32 fCode;
	};
	// clang-format off
	const Case cases[] = {
		{"#/a/1", "20", 0},
		{"#/a/0", "10", 0},
		{"#/a~1b", "1", 0},
		{"#/m~0n", "2", 0},
		{"#/~01", "4", 0},           // "~0" first would give "/"
		{"#/", "3", 0},              // the empty name
		{"#/m%7E0n", "2", 0},        // URL escapes undone before pointer escapes
		{"#/%25", "5", 0},
		{"#/obj/k", "\"v\"", 0},
		{"#/obj/n", "null", 0},
		{"#/a/2", nullptr, 906},
		{"#/a/99999999999999999999999", nullptr, 906},
		{"#/obj/missing", nullptr, 906},
		{"#/a/01", nullptr, 907},
		{"#/a/x", nullptr, 907},
		{"#/a/", nullptr, 907},
		{"#/a/-1", nullptr, 907},
		{"#a", nullptr, 907},
		{"#/a/-", nullptr, 909},
		{"#/s/x", nullptr, 910},
		{"#/obj/k/0", nullptr, 910},
	};
	// clang-format on
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fURI);
		VRefPtr<VJSONPointerResolver> resolver = NewResolver(root);
		// The value starts as a string, so a failure is seen to reset it to undefined rather than
		// leave it as it was.
		VJSONValue value(VString("stale"));
		// Each case gets a new resolver, so one case's errors never show in the next. Deep
		// resolution is off. Example: "#/m%7E0n" becomes "m~0n" once %7E is undone, then "m~n",
		// which is the member holding 2.
		const bool resolved = resolver->ResolveOnePointer(Ref(c.fURI).Get(), false, value);
		if (c.fExpected != nullptr) {
			ASSERT_TRUE(resolved);
			EXPECT_EQ(QuotedJSON(value), c.fExpected);
			EXPECT_EQ(resolver->GetErrors(), nullptr);
		} else {
			EXPECT_FALSE(resolved);
			EXPECT_TRUE(value.IsUndefined());
			// Exactly one code, so a failure records a single error and nothing more.
			EXPECT_EQ(Codes(*resolver), std::vector<int32>{c.fCode});
			EXPECT_EQ(Named(*resolver, 0, "pointerURI"), c.fURI);
			EXPECT_EQ(Named(*resolver, 0, "component"), "qirn");
			EXPECT_FALSE(Named(*resolver, 0, "message").empty());
		}
	}
}

TEST(JSONPointerResolver, TheEmptyFragmentIsTheWholeDocumentAndErrorsAccumulate)
{
	const VJSONValue root = ParseStrict(R"({"a": 1})");
	VRefPtr<VJSONPointerResolver> resolver = NewResolver(root);
	VJSONValue value;
	// Both "#" and "" give the root object itself, the same pointer, not a copy.
	ASSERT_TRUE(resolver->ResolveOnePointer(Ref("#").Get(), false, value));
	EXPECT_EQ(value.GetObject(), root.GetObject());
	ASSERT_TRUE(resolver->ResolveOnePointer(Ref("").Get(), false, value));
	EXPECT_EQ(value.GetObject(), root.GetObject());

	// Failures on one resolver pile up in order: the "#/c" failure sits at index 1, behind "#/b".
	EXPECT_FALSE(resolver->ResolveOnePointer(Ref("#/b").Get(), false, value));
	EXPECT_FALSE(resolver->ResolveOnePointer(Ref("#/c").Get(), false, value));
	EXPECT_EQ(Codes(*resolver), (std::vector<int32>{906, 906}));
	EXPECT_EQ(Named(*resolver, 1, "pointerURI"), "#/c");

	// An object without a "$ref" string is no reference: nothing recorded.
	VRefPtr<VJSONObject> plain = testing::NewObject();
	// A "$ref" that holds a number is not a reference. Neither is a null object: both return
	// false, and the count stays at the two recorded above.
	plain->SetProperty(VJSONPointerResolver::sRefPropertyName, VJSONValue(1.0));
	EXPECT_FALSE(resolver->ResolveOnePointer(plain.Get(), false, value));
	EXPECT_FALSE(resolver->ResolveOnePointer(nullptr, false, value));
	EXPECT_EQ(Codes(*resolver).size(), 2u);
}

TEST(JSONPointerResolver, ResolutionRaisesNothingOnTheTask)
{
	// Collects whatever errors are raised on the current task while it lives.
	testing::RaisedErrors raised;
	VJSONValue tree = ParseStrict(R"({"x": {"$ref": "#/missing"}, "y": {"$ref": "nowhere.json#/a"}})");
	VRefPtr<VJSONPointerResolver> resolver = NewResolver(tree);
	// Any failure makes the walk return false. The walk still goes on, so the in-document failure
	// and the file failure are both recorded, in the order of their members, and neither is
	// raised.
	EXPECT_FALSE(resolver->ResolveRecursively(tree, false, nullptr));
	EXPECT_EQ(Codes(*resolver), (std::vector<int32>{906, 913}));
	EXPECT_TRUE(raised.Codes().empty());
}

TEST(JSONPointerResolver, ATreeKeepsEveryFailedReferenceAsItStood)
{
	VJSONValue tree = ParseStrict(R"({"ok": {"$ref": "#/list/1"}, "list": [1, 2, {"$ref": "#/nothing"}],
		"deep": {"inner": {"$ref": "#/list/7"}}})");
	VRefPtr<VJSONPointerResolver> resolver = NewResolver(tree);
	// "ok" becomes the target value 2. The two failing references, one inside an array and one two
	// levels down, stay as their "$ref" objects.
	EXPECT_FALSE(resolver->ResolveRecursively(tree, false, nullptr));
	EXPECT_EQ(QuotedJSON(tree), R"({"ok":2,"list":[1,2,{"$ref":"#/nothing"}],"deep":{"inner":{"$ref":"#/list/7"}}})");
	EXPECT_EQ(Codes(*resolver), (std::vector<int32>{906, 906}));
}

TEST(JSONPointerResolver, ChainsOfReferencesAreFollowedToTheirValue)
{
	VJSONValue tree = ParseStrict(R"({"a": {"$ref": "#/b"}, "b": {"$ref": "#/c"}, "c": {"d": {"$ref": "#/e"}}, "e": 5})");
	VRefPtr<VJSONPointerResolver> resolver = NewResolver(tree);
	// Chain a→b→c: b is replaced by c's object, and a by that same object, not a copy. Inside c,
	// d's reference becomes 5 in place, so all three print {"d":5}.
	EXPECT_TRUE(resolver->ResolveRecursively(tree, false, nullptr));
	EXPECT_EQ(QuotedJSON(tree), R"({"a":{"d":5},"b":{"d":5},"c":{"d":5},"e":5})");
	EXPECT_EQ(tree.GetProperty(U("a")).GetObject(), tree.GetProperty(U("c")).GetObject());
	EXPECT_EQ(resolver->GetErrors(), nullptr);
}

TEST(JSONPointerResolver, CyclesOfReferencesFailWithoutEndingTheWalk)
{
	struct Case {
		const char* fName;
		const char* fTree;
		const char* fAfter;
		std::vector<int32> fCodes;
	};
	// clang-format off
	const Case cases[] = {
		{"two references to each other", R"({"a": {"$ref": "#/b"}, "b": {"$ref": "#/a"}, "c": 1})",
		 R"({"a":{"$ref":"#/b"},"b":{"$ref":"#/a"},"c":1})", {908, 908}},
		{"a reference to itself", R"({"a": {"$ref": "#/a"}})", R"({"a":{"$ref":"#/a"}})", {908}},
		{"a pointer through its own reference", R"({"a": {"$ref": "#/a/x", "x": 1}})",
		 R"({"a":{"$ref":"#/a/x","x":1}})", {908}},
		{"three in a ring", R"({"a": {"$ref": "#/b"}, "b": {"$ref": "#/c"}, "c": {"$ref": "#/a"}})",
		 R"({"a":{"$ref":"#/b"},"b":{"$ref":"#/c"},"c":{"$ref":"#/a"}})", {908, 908, 908}},
	};
	// clang-format on
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fName);
		VJSONValue tree = ParseStrict(c.fTree);
		VRefPtr<VJSONPointerResolver> resolver = NewResolver(tree);
		// Every reference caught in a cycle records an error and stays as it stood: two codes for
		// the pair, three for the ring. "#/a/x" has to pass through a, which is the reference
		// being resolved.
		EXPECT_FALSE(resolver->ResolveRecursively(tree, false, nullptr));
		EXPECT_EQ(QuotedJSON(tree), c.fAfter);
		EXPECT_EQ(Codes(*resolver), c.fCodes);
	}
}

TEST(JSONPointerResolver, TheDeepFlagDecidesWhetherAPointerWalksThroughAReference)
{
	const VJSONValue root = ParseStrict(R"({"a": {"$ref": "#/a/x"}, "b": {"$ref": "#/c"}, "c": {"y": 7}})");
	// a's own object is handed to the resolver as the reference, so the pointer "#/a/x" walks back
	// through it.
	VRefPtr<VJSONObject> throughA(root.GetProperty(U("a")).GetObject());
	VRefPtr<VJSONPointerResolver> resolver = NewResolver(root);
	VJSONValue value;
	// Deep, the walk through a meets a as a reference again and fails with the cycle code. Not
	// deep, a is taken as the plain object {"$ref":...}, which has no x, and fails with the
	// missing-member code.
	EXPECT_FALSE(resolver->ResolveOnePointer(throughA.Get(), true, value));
	EXPECT_FALSE(resolver->ResolveOnePointer(throughA.Get(), false, value));
	EXPECT_EQ(Codes(*resolver), (std::vector<int32>{908, 906}));

	// Deep follows b to c and finds y = 7. Not deep, b's own object has no y.
	ASSERT_TRUE(resolver->ResolveOnePointer(Ref("#/b/y").Get(), true, value));
	EXPECT_EQ(QuotedJSON(value), "7");
	EXPECT_FALSE(resolver->ResolveOnePointer(Ref("#/b/y").Get(), false, value));
}

TEST(JSONPointerResolver, AReferenceToTheWholeDocumentMakesACycleThatIsWalkedOnceAndFreed)
{
	// Counts the JSON objects and arrays still alive, so the check after the block shows whether
	// the cyclic tree was freed.
	testing::JSONLeakMonitor monitor;
	{
		VJSONValue tree = ParseStrict(R"({"self": {"$ref": "#"}, "list": [{"$ref": "#/list"}], "n": 1})");
		VRefPtr<VJSONPointerResolver> resolver = NewResolver(tree);
		// "self" becomes the root object itself and the list's element becomes the list itself.
		// Both cycles are still freed once tree and resolver go, as the zero counts show.
		EXPECT_TRUE(resolver->ResolveRecursively(tree, false, nullptr));
		EXPECT_EQ(tree.GetProperty(U("self")).GetObject(), tree.GetObject());
		VJSONArray* list = tree.GetProperty(U("list")).GetArray();
		ASSERT_NE(list, nullptr);
		EXPECT_EQ(list->GetAt(0).GetArray(), list);
	}
	EXPECT_EQ(monitor.Objects(), 0);
	EXPECT_EQ(monitor.Arrays(), 0);
}

TEST(JSONPointerResolver, MergingLetsTheReferenceOverrideTheTargetInANewObject)
{
	VJSONValue tree = ParseStrict(R"({"base": {"a": 1, "b": 1}, "x": {"$ref": "#/base", "b": 2, "c": 3},
		"y": {"$ref": "#/base"}, "z": {"$ref": "#/base/a", "b": 2}})");
	VRefPtr<VJSONPointerResolver> resolver = NewResolver(tree);
	// With merging on, x gets a new object: base's members with the reference's own members laid
	// over them, giving a:1, b:2, c:3, while base keeps b:1. y has nothing to add and becomes base
	// itself. z's target is a number, so its extra member goes and it becomes 1.
	EXPECT_TRUE(resolver->ResolveRecursively(tree, true, nullptr));
	EXPECT_EQ(QuotedJSON(tree.GetProperty(U("x"))), R"({"a":1,"b":2,"c":3})");
	EXPECT_EQ(QuotedJSON(tree.GetProperty(U("base"))), R"({"a":1,"b":1})");
	EXPECT_EQ(tree.GetProperty(U("y")).GetObject(), tree.GetProperty(U("base")).GetObject());
	EXPECT_EQ(QuotedJSON(tree.GetProperty(U("z"))), "1");
}

TEST(JSONPointerResolver, AChainTooLongFailsWithAnErrorInsteadOfOverflowing)
{
	std::string text = "{";
	// Builds r0→r1→…→r3000, where r3000 holds 1: 3000 links in one chain.
	constexpr int kLinks = 3000;
	for (int i = 0; i < kLinks; ++i)
		text += "\"r" + std::to_string(i) + "\": {\"$ref\": \"#/r" + std::to_string(i + 1) + "\"}, ";
	text += "\"r" + std::to_string(kLinks) + "\": 1}";
	const VJSONValue root = ParseStrict(text.c_str());
	VRefPtr<VJSONPointerResolver> resolver = NewResolver(root);
	VJSONValue value;
	// From r0 the 3000 links end in an error carrying the stack-overflow code, not a crash. From
	// r2500 only 500 links remain, and they resolve to 1, so the limit lies between 500 and 3000.
	EXPECT_FALSE(resolver->ResolveOnePointer(root.GetProperty(U("r0")).GetObject(), false, value));
	EXPECT_EQ(Codes(*resolver), std::vector<int32>{ERRCODE_FROM_VERROR(VE_STACK_OVERFLOW)});
	ASSERT_TRUE(resolver->ResolveOnePointer(root.GetProperty(U("r2500")).GetObject(), false, value));
	EXPECT_EQ(QuotedJSON(value), "1");
}

// A folder whose files count the reads of their content.
class CountingFile : public VFile {
public:
	// The counter belongs to the test and must outlive every file made with it. It is atomic, so
	// reads from any thread count.
	CountingFile(const VFilePath& inPath, std::atomic<int>& ioReads) : VFile(inPath), fReads(ioReads) {}
	VError GetContent(VMemoryBuffer<>& outContent) const override
	{
		++fReads;
		return VFile::GetContent(outContent);
	}

private:
	std::atomic<int>& fReads;
};

// Forwards every call to a plain folder over the same path, except that relative files come back
// as counting files. GetFileSystem gives null.
class CountingFolder : public IFolder {
public:
	CountingFolder(const std::string& inPath, std::atomic<int>& ioReads) : fInner(Folder(inPath)), fReads(ioReads) {}

	const VFilePath& GetPath() const override { return fInner->GetPath(); }
	VFileSystem* GetFileSystem() const override { return nullptr; }
	void GetPlatformPath(VString& outPath, FilePathStyle inStyle) const override
	{
		fInner->GetPlatformPath(outPath, inStyle);
	}
	VString GetPathWithFileSystem() const override { return fInner->GetPathWithFileSystem(); }
	IFolder* RetainParentFolder(bool inSandboxed) const override { return fInner->RetainParentFolder(inSandboxed); }
	bool Exists() const override { return fInner->Exists(); }
	VError GetTimeAttributes(VTime* outModified, VTime* outCreated, VTime* outAccessed) const override
	{
		return fInner->GetTimeAttributes(outModified, outCreated, outAccessed);
	}
	IFolder* RetainRelativeFolder(const VString& inPath, FilePathStyle inStyle, VFileSystem* inFileSystem) const override
	{
		return fInner->RetainRelativeFolder(inPath, inStyle, inFileSystem);
	}
	bool GetElements(std::vector<VRefPtr<IFile>>* outFiles, std::vector<VRefPtr<IFolder>>* outFolders,
					 bool inWithInvisible) const override
	{
		return fInner->GetElements(outFiles, outFolders, inWithInvisible);
	}
	bool IterateFiles(const std::function<bool(IFile*, IFileAttributeAccessor*)>& inFunction,
					  uint32 inOptions) const override
	{
		return fInner->IterateFiles(inFunction, inOptions);
	}
	bool IterateFolders(const std::function<bool(IFolder*, IFileAttributeAccessor*)>& inFunction,
						uint32 inOptions) const override
	{
		return fInner->IterateFolders(inFunction, inOptions);
	}
	IFile* _RetainRelativeIFile(const VString& inRelativePath, FilePathStyle inStyle) const override
	{
		// The inner file is adopted so that it is released on return. Only its path is reused for
		// the new counting file, and a null from the inner folder stays null.
		VRefPtr<IFile> file = VRefPtr<IFile>::Adopt(fInner->_RetainRelativeIFile(inRelativePath, inStyle));
		return file ? new CountingFile(file->GetPath(), fReads) : nullptr;
	}

private:
	VRefPtr<VFolder> fInner;
	std::atomic<int>& fReads;
};

class JSONPointerFiles : public ::testing::Test {
protected:
	void SetUp() override
	{
		// sub must exist before deep.json is written into it.
		std::filesystem::create_directories(fFolder / "sub");
		// other.json carries a reference of its own, into itself. deep.json below refers one level
		// up, to other.json.
		ASSERT_TRUE(WriteFile(fFolder / "other.json", R"({"k": {"n": 1}, "back": {"$ref": "#/k/n"}})"));
		ASSERT_TRUE(WriteFile(fFolder / "sub/deep.json", R"({"v": {"$ref": "../other.json#/k/n"}})"));
		// bad.json is cut off mid-object, so it exists but cannot be parsed.
		ASSERT_TRUE(WriteFile(fFolder / "bad.json", R"({"k": )"));
		ASSERT_TRUE(WriteFile(fFolder / "my file.json", R"({"k": "spaced"})"));
	}
	static std::vector<std::string> Names(const std::vector<VRefPtr<IFile>>& inFiles)
	{
		// Names in the list's order, so tests also check the order in which files were first met.
		std::vector<std::string> names;
		for (const VRefPtr<IFile>& file : inFiles) {
			VString name;
			file->GetName(name);
			names.push_back(to_string(name));
		}
		return names;
	}

	testing::TempFolder fFolder;
};

TEST_F(JSONPointerFiles, ReferencesReadEachFileOnceAndRelativeToTheFileThatHoldsThem)
{
	std::atomic<int> reads{0};
	VRefPtr<CountingFolder> base = VRefPtr<CountingFolder>::Adopt(new CountingFolder(fFolder.Path(), reads));
	VJSONValue tree = ParseStrict(R"({"x": {"$ref": "other.json#/k"}, "y": {"$ref": "other.json#/k"},
		"z": {"$ref": "sub/deep.json#/v"}, "w": {"$ref": "other.json#/back"}, "s": {"$ref": " my%20file.json#/k"}})");
	VRefPtr<VJSONPointerResolver> resolver = NewResolver(tree, base.Get());
	std::vector<VRefPtr<IFile>> files;
	EXPECT_TRUE(resolver->ResolveRecursively(tree, false, &files));
	EXPECT_EQ(QuotedJSON(tree), R"({"x":{"n":1},"y":{"n":1},"z":1,"w":1,"s":"spaced"})");
	// x and y resolve to one shared object taken from the one reading of other.json.
	EXPECT_EQ(tree.GetProperty(U("x")).GetObject(), tree.GetProperty(U("y")).GetObject());
	EXPECT_EQ(resolver->GetErrors(), nullptr);
	EXPECT_EQ(Names(files), (std::vector<std::string>{"other.json", "deep.json", "my file.json"}));
	// Three files, each read once, though other.json is referred to four
	// times (once from deep.json, found from sub/ outside the counting base).
	EXPECT_EQ(reads.load(), 3);
	// One cache entry per document read, deep.json's own reference to other.json included.
	EXPECT_EQ(resolver->GetCache()->GetCount(), 3u);
}

TEST_F(JSONPointerFiles, TheCacheServesLaterCallsWithoutReadingTheFileAgain)
{
	VRefPtr<VFolder> base = Folder(fFolder.Path());
	// One cache shared by the first two resolvers, so the second sees the first reading.
	VRefPtr<VJSONFileCache> cache = VRefPtr<VJSONFileCache>::Adopt(new VJSONFileCache());
	VJSONValue value;
	VRefPtr<VJSONPointerResolver> first = NewResolver(VJSONValue(), base.Get(), nullptr, cache.Get());
	ASSERT_TRUE(first->ResolveOnePointer(Ref("other.json#/k/n").Get(), false, value));
	EXPECT_EQ(QuotedJSON(value), "1");

	// other.json now holds n:2. The resolver on the shared cache still answers 1, while a resolver
	// without that cache reads the file again and answers 2.
	ASSERT_TRUE(WriteFile(fFolder / "other.json", R"({"k": {"n": 2}})"));
	VRefPtr<VJSONPointerResolver> cached = NewResolver(VJSONValue(), base.Get(), nullptr, cache.Get());
	ASSERT_TRUE(cached->ResolveOnePointer(Ref("other.json#/k/n").Get(), false, value));
	EXPECT_EQ(QuotedJSON(value), "1");

	VRefPtr<VJSONPointerResolver> fresh = NewResolver(VJSONValue(), base.Get());
	ASSERT_TRUE(fresh->ResolveOnePointer(Ref("other.json#/k/n").Get(), false, value));
	EXPECT_EQ(QuotedJSON(value), "2");

	VRefPtr<VFile> file = VRefPtr<VFile>::Adopt(new VFile(VString((fFolder / "other.json").c_str()), FPS_POSIX));
	// Entries are keyed by the file's path. Setting undefined removes the only entry, leaving a
	// count of 0.
	EXPECT_FALSE(cache->GetValue(file->GetPath()).IsUndefined());
	cache->SetValue(file->GetPath(), VJSONValue());
	EXPECT_TRUE(cache->GetValue(file->GetPath()).IsUndefined());
	EXPECT_EQ(cache->GetCount(), 0u);
}

TEST_F(JSONPointerFiles, DocumentsThatCannotBeFoundOrReadFailWithTheirPath)
{
	VRefPtr<VFolder> base = Folder(fFolder.Path());
	VRefPtr<VFolder> sub = Folder(fFolder / "sub");
	const std::string absolute = fFolder / "other.json";
	struct Case {
		std::string fURI;
		IFolder* fBase;
		int32 fCode;
		std::string fReferredPath;
	};
	const Case cases[] = {
		{"missing.json#/k", base.Get(), 913, fFolder / "missing.json"},
		{"bad.json#/k", base.Get(), 912, fFolder / "bad.json"},
		{"sub#/k", base.Get(), 913, fFolder / "sub"},
		// Dots around a control character (written or escaped) name a folder
		// of their own: other.json, one level up, is not the file sought.
		{".\x0f./other.json#/k", sub.Get(), 913, fFolder / "sub/.\x0f./other.json"},
		{".%0F./other.json#/k", sub.Get(), 913, fFolder / "sub/.\x0f./other.json"},
		// Without base folder a relative path designates nothing, and without
		// namespace neither does a full path, though the file exists.
		{"other.json#/k", nullptr, 913, "other.json"},
		{absolute + "#/k", base.Get(), 913, absolute},
		{absolute + "#/k", nullptr, 913, absolute},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.fURI);
		// The root is undefined: only the file part of each reference matters here.
		VRefPtr<VJSONPointerResolver> resolver = NewResolver(VJSONValue(), c.fBase);
		VJSONValue value;
		EXPECT_FALSE(resolver->ResolveOnePointer(Ref(c.fURI.c_str()).Get(), false, value));
		EXPECT_EQ(Codes(*resolver), std::vector<int32>{c.fCode});
		EXPECT_EQ(Named(*resolver, 0, "pointerURI"), c.fURI);
		// referredPath gives the path as it was resolved against the base, or the text itself when
		// there was nothing to resolve it against.
		EXPECT_EQ(Named(*resolver, 0, "referredPath"), c.fReferredPath);
	}
}

// A folder that hands a relative name on as C text, as a folder over some
// other store might: the name ends at its first NUL.
class CTextFolder : public CountingFolder {
public:
	using CountingFolder::CountingFolder;
	IFile* _RetainRelativeIFile(const VString& inRelativePath, FilePathStyle inStyle) const override
	{
		// A string rebuilt from the C pointer stops at the first NUL, so "deep.json\0.txt" would
		// reach the inner folder as "deep.json".
		return CountingFolder::_RetainRelativeIFile(VString(inRelativePath.GetCPointer()), inStyle);
	}
};

TEST_F(JSONPointerFiles, ADocumentPathHoldingANulNamesNoFileWhateverTheFolder)
{
	// From sub/, where other.json is one level up, outside, and deep.json
	// lies: a NUL dropped would climb out, a NUL ending the text would name
	// deep.json.
	std::atomic<int> reads{0};
	// The base is sub/, and "res" maps to the top folder, so both relative and namespace paths
	// have a real file near each bad name.
	VRefPtr<CTextFolder> base = VRefPtr<CTextFolder>::Adopt(new CTextFolder(fFolder / "sub", reads));
	VRefPtr<VFileSystemNamespace> names = VRefPtr<VFileSystemNamespace>::Adopt(new VFileSystemNamespace());
	ASSERT_EQ(names->RegisterFileSystem(U("res"), Folder(fFolder.Path()).Get(), 0), VE_OK);
	// The reference as JSON text: a document carries a NUL by its escape.
	const char* refs[] = {
		R"(".\u0000./other.json#/k")",
		R"(".%00./other.json#/k")",
		R"("deep.json\u0000.txt#/v")",
		R"("deep.json%00.txt#/v")",
		R"("deep.json\u0000")",
		R"("/res/other.json\u0000/x#/k")",
	};
	for (const char* ref : refs) {
		SCOPED_TRACE(ref);
		VJSONValue tree = ParseStrict((std::string(R"({"x": {"$ref": )") + ref + "}}").c_str());
		// The text before resolution, to show that a failure leaves the tree as it was.
		const std::string before = QuotedJSON(tree);
		VRefPtr<VJSONPointerResolver> resolver = NewResolver(tree, base.Get(), names.Get());
		std::vector<VRefPtr<IFile>> files;
		EXPECT_FALSE(resolver->ResolveRecursively(tree, false, &files));
		// Each reference gives one error, lists no file and caches nothing.
		EXPECT_EQ(Codes(*resolver), std::vector<int32>{913});
		EXPECT_EQ(QuotedJSON(tree), before);
		EXPECT_TRUE(files.empty());
		EXPECT_EQ(resolver->GetCache()->GetCount(), 0u);
	}
	// Not one content read across all six references.
	EXPECT_EQ(reads.load(), 0);

	// In the fragment a NUL names no file: it is part of a member's name,
	// which JSON allows.
	VJSONValue tree = ParseStrict(R"({"a\u0000b": 1, "x": {"$ref": "#/a\u0000b"}, "y": {"$ref": "#/a%00b"}})");
	VRefPtr<VJSONPointerResolver> resolver = NewResolver(tree, base.Get());
	EXPECT_TRUE(resolver->ResolveRecursively(tree, false, nullptr));
	EXPECT_EQ(QuotedJSON(tree.GetProperty(U("x"))), "1");
	EXPECT_EQ(QuotedJSON(tree.GetProperty(U("y"))), "1");
}

TEST_F(JSONPointerFiles, ARelativePathNeverReadsTheCurrentFolder)
{
	char saved[4096];
	// The working folder is saved and then set to the folder that holds other.json, so that
	// reading it would find the file.
	ASSERT_NE(::getcwd(saved, sizeof(saved)), nullptr);
	ASSERT_EQ(::chdir(fFolder.Path().c_str()), 0);
	VJSONValue tree = ParseStrict(R"({"x": {"$ref": "other.json#/k"}})");
	VRefPtr<VJSONPointerResolver> resolver = NewResolver(tree);
	std::vector<VRefPtr<IFile>> files;
	const bool resolved = resolver->ResolveRecursively(tree, false, &files);
	// Restored straight after the call, before any check, so later tests run from the folder they
	// started in.
	EXPECT_EQ(::chdir(saved), 0);
	EXPECT_FALSE(resolved);
	EXPECT_EQ(QuotedJSON(tree), R"({"x":{"$ref":"other.json#/k"}})");
	EXPECT_EQ(Codes(*resolver), std::vector<int32>{913});
	EXPECT_TRUE(files.empty());
}

TEST_F(JSONPointerFiles, AFailingDocumentIsReportedForEachReferenceAndListedOnce)
{
	VRefPtr<VFolder> base = Folder(fFolder.Path());
	VJSONValue tree = ParseStrict(R"({"a": {"$ref": "bad.json#/k"}, "b": {"$ref": "bad.json#/j"}, "c": {"$ref": "gone.json"}})");
	VRefPtr<VJSONPointerResolver> resolver = NewResolver(tree, base.Get());
	std::vector<VRefPtr<IFile>> files;
	EXPECT_FALSE(resolver->ResolveRecursively(tree, false, &files));
	// bad.json yields one error for each of the two references to it, yet appears once in the file
	// list.
	EXPECT_EQ(Codes(*resolver), (std::vector<int32>{912, 912, 913}));
	EXPECT_EQ(Named(*resolver, 1, "pointerURI"), "bad.json#/j");
	// A missing file is listed too: a caller watching the files learns when
	// it appears.
	EXPECT_EQ(Names(files), (std::vector<std::string>{"bad.json", "gone.json"}));
	EXPECT_EQ(QuotedJSON(tree), R"({"a":{"$ref":"bad.json#/k"},"b":{"$ref":"bad.json#/j"},"c":{"$ref":"gone.json"}})");
}

TEST_F(JSONPointerFiles, RefusedSchemesOpenNothingWhateverTheirCase)
{
	VRefPtr<VFolder> base = Folder(fFolder.Path());
	// A file literally named "http:x.json" exists, so a scheme taken as a path would find
	// something to open.
	ASSERT_TRUE(WriteFile(fFolder / "http:x.json", R"({"k": 1})"));
	// Mixed case and leading spaces: the scheme is refused however it is written.
	const char* uris[] = {"http:x.json#/k", "HTTP://example.com/a.json#/k", "https://example.com/a.json",
						  "File:///etc/passwd", "  file:other.json#/k"};
	for (const char* uri : uris) {
		SCOPED_TRACE(uri);
		VJSONValue tree = ParseStrict(R"({"x": 0})");
		tree.GetObject()->SetProperty(U("x"), VJSONValue(Ref(uri).Get()));
		VRefPtr<VJSONPointerResolver> resolver = NewResolver(tree, base.Get());
		std::vector<VRefPtr<IFile>> files;
		EXPECT_FALSE(resolver->ResolveRecursively(tree, false, &files));
		// One error each, with nothing listed or cached.
		EXPECT_EQ(Codes(*resolver), std::vector<int32>{909});
		EXPECT_TRUE(files.empty());
		EXPECT_EQ(resolver->GetCache()->GetCount(), 0u);
	}
}

TEST_F(JSONPointerFiles, CyclesAcrossFilesFail)
{
	VRefPtr<VFolder> base = Folder(fFolder.Path());
	ASSERT_TRUE(WriteFile(fFolder / "a.json", R"({"k": {"$ref": "b.json#/k"}})"));
	ASSERT_TRUE(WriteFile(fFolder / "b.json", R"({"k": {"$ref": "a.json#/k"}})"));
	VJSONValue tree = ParseStrict(R"({"x": {"$ref": "a.json#/k"}})");
	VRefPtr<VJSONPointerResolver> resolver = NewResolver(tree, base.Get());
	std::vector<VRefPtr<IFile>> files;
	// a.json's k refers to b.json's k and back again. The walk records one error, while both files
	// are still listed.
	EXPECT_FALSE(resolver->ResolveRecursively(tree, false, &files));
	EXPECT_EQ(Codes(*resolver), std::vector<int32>{908});
	EXPECT_EQ(Names(files), (std::vector<std::string>{"a.json", "b.json"}));
}

TEST_F(JSONPointerFiles, ANamespaceFindsFullPathsInsideItsFileSystems)
{
	VRefPtr<VFileSystemNamespace> names = VRefPtr<VFileSystemNamespace>::Adopt(new VFileSystemNamespace());
	ASSERT_EQ(names->RegisterFileSystem(U("res"), Folder(fFolder.Path()).Get(), 0), VE_OK);
	VJSONValue tree = ParseStrict(R"({"x": {"$ref": "/res/other.json#/k"}, "y": {"$ref": "/res/other.json#/back"},
		"z": {"$ref": "/res/sub/deep.json#/v"}, "no": {"$ref": "/nothing/other.json#/k"}})");
	VRefPtr<VJSONPointerResolver> resolver = NewResolver(tree, nullptr, names.Get());
	std::vector<VRefPtr<IFile>> files;
	// The walk returns false only because of "no", whose namespace is not registered. The other
	// three resolve through "res".
	EXPECT_FALSE(resolver->ResolveRecursively(tree, false, &files));
	EXPECT_EQ(QuotedJSON(tree), R"({"x":{"n":1},"y":1,"z":1,"no":{"$ref":"/nothing/other.json#/k"}})");
	EXPECT_EQ(Codes(*resolver), std::vector<int32>{913});
	EXPECT_EQ(Named(*resolver, 0, "referredPath"), "/nothing/other.json");
	EXPECT_EQ(Names(files), (std::vector<std::string>{"other.json", "deep.json"}));
	// other.json is read once, whether reached by its full path or through deep.json's relative
	// path, so two documents are cached.
	EXPECT_EQ(resolver->GetCache()->GetCount(), 2u);
}

TEST(JSONPointerResolver, PointerPartsUndoTheirEscapesOnce)
{
	struct Case {
		const char16_t* fPart;
		const char16_t* fName;
	};
	// Each "~0" and "~1" is undone in one pass: "~10" gives "/0" and "~01" gives "~1". A tilde
	// followed by anything else, or standing alone, stays as it is.
	const Case cases[] = {
		{u"a~1b", u"a/b"}, {u"m~0n", u"m~n"}, {u"~01", u"~1"}, {u"~10", u"/0"},
		{u"~", u"~"},	   {u"a~2", u"a~2"},  {u"~0~1", u"~/"}, {u"", u""},
	};
	for (const Case& c : cases) {
		VString part(reinterpret_cast<const UniChar*>(c.fPart));
		VString name;
		// UnescapePart takes a pointer and a length, not a string, so an empty part is passed as
		// length 0.
		VJSONPointerResolver::UnescapePart(part.GetCPointer(), part.GetLength(), name);
		EXPECT_EQ(to_string(name), to_string(VString(reinterpret_cast<const UniChar*>(c.fName))))
			<< to_string(part);
	}
}

} // namespace
} // namespace qirn
