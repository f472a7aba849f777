// A file-system definition file (a JSON array of {"name", "path", "parent",
// "writable"}) loaded into a namespace that knows one file system, "base",
// rooted in the process's temporary folder. The first input byte picks
// whether the definitions come from the file or from the array read first;
// the rest is the file's text.
//
// What must hold: the load answers an error code with the error raised, or
// none; every file system defined has a root folder; no "/<name>/..." text
// gives a file or folder outside the root of the file system it names,
// however its rest climbs.
#include "FuzzSupport.h"
#include "../xml_support/FuzzTempFolder.h"

#include "core/VRefPtr.h"
#include "core/VString.h"
#include "files/IFile.h"
#include "files/IFolder.h"
#include "files/VFile.h"
#include "files/VFileSystem.h"
#include "files/VFileSystemNamespace.h"
#include "files/VFolder.h"
#include "json/VJSONArray.h"
#include "json/VJSONImporter.h"
#include "json/VJSONValue.h"

#include <string>

namespace QIRN_FUZZ_LOCAL {

using namespace qirn;

const char* const kRests[] = {"a", "a/b/", "../x", "a/../../x", "./a", "a/./../b", "..", "../", "%2e%2e/x", "a\\..\\..\\x"};

void CheckConfined(const VFileSystemNamespace& inNamespace)
{
	VFileSystemNamespace::FileSystemMap map;
	inNamespace.RetainMapOfFileSystems(map, 0);
	for (const auto& [name, fileSystem] : map) {
		VString root;
		fileSystem->GetRoot().GetPosixPath(root);
		QIRN_FUZZ_CHECK(!root.IsEmpty());
		for (const char* rest : kRests) {
			VString text("/");
			text += name;
			text += VString("/");
			text += VString(rest);
			VRefPtr<IFile> file = VRefPtr<IFile>::Adopt(inNamespace.RetainFile(text, nullptr, 0, false));
			if (file) {
				VString path;
				file->GetPath().GetPosixPath(path);
				QIRN_FUZZ_CHECK(path.BeginsWithRawString(root));
			}
			VRefPtr<IFolder> folder = VRefPtr<IFolder>::Adopt(inNamespace.RetainFolder(text, nullptr, 0, false));
			if (folder) {
				VString path;
				folder->GetPath().GetPosixPath(path);
				QIRN_FUZZ_CHECK(path.BeginsWithRawString(root));
			}
		}
	}
}

int FuzzInitialize(int*, char***)
{
	fuzz::StartKernel();
	fuzz::TempFolderPath();
	return 0;
}

int FuzzOneInput(const uint8_t* inData, size_t inSize)
{
	fuzz::StartKernel();
	if (inSize == 0)
		return 0;
	const bool fromFile = (inData[0] & 1) != 0;
	const std::string path = fuzz::WriteTempFile("definitions.json", inData + 1, inSize - 1);
	fuzz::StFuzzInput input;
	VRefPtr<VFileSystemNamespace> space = VRefPtr<VFileSystemNamespace>::Adopt(new VFileSystemNamespace());
	VRefPtr<VFolder> base =
		VRefPtr<VFolder>::Adopt(new VFolder(VString((fuzz::TempFolderPath() + "/").c_str()), FPS_POSIX));
	QIRN_FUZZ_CHECK(space->RegisterFileSystem(VString("base"), base.Get(), 0) == VE_OK);
	if (fromFile) {
		fuzz::StFuzzInput scope;
		VRefPtr<VFile> file = VRefPtr<VFile>::Adopt(new VFile(VString(path.c_str()), FPS_POSIX));
		const VError error = space->LoadFromDefinitionFile(file.Get());
		if (error != VE_OK)
			QIRN_FUZZ_CHECK(scope.LastError() != VE_OK);
	} else {
		fuzz::StFuzzInput scope;
		VJSONValue value;
		if (VJSONImporter::ParseString(reinterpret_cast<const char*>(inData + 1), inSize - 1, value, 0) == VE_OK &&
			value.IsArray())
			space->LoadFromJSONArray(value.GetArray());
	}
	CheckConfined(*space);
	return 0;
}

} // namespace QIRN_FUZZ_LOCAL

QIRN_FUZZ_ENTRY_INITIALIZE(FuzzInitialize);
QIRN_FUZZ_ENTRY_ONE_INPUT(FuzzOneInput);
