// References ("$ref") in a JSON document, resolved against the folder
// "docs/" beside this file, which holds a few documents that refer to each
// other; "secret.json" lies outside it. The first input byte picks whether
// the reference objects' other properties are merged; the rest is the root
// document (UTF-8 JSON text).
//
// What must hold: a failure is recorded and never raised; what resolves is
// released without leaving a container behind; unless a reference holds a
// ".." (a relative path may climb out of the folder, as any relative path
// does), every file looked at lies inside the folder (no absolute path or
// URL leads out of it) and no resolved value holds the text of a file
// outside it. A reference is judged as the resolver reads it, not by the
// input's bytes: the text reader drops a NUL and undoes "\u" escapes, the
// resolver undoes "%" escapes, so ".", NUL, "." or "%2e%2e" is a "..".
#include "FuzzSupport.h"
#include "../json_text/JSONLeakCount.h"
#include "../json_text/JSONTreeSize.h"

#include "core/VRefPtr.h"
#include "core/VString.h"
#include "files/IFile.h"
#include "files/VFolder.h"
#include "files/VURL.h"
#include "files/platform/XLinuxFolder.h"
#include "json/VJSONArray.h"
#include "json/VJSONImporter.h"
#include "json/VJSONObject.h"
#include "json/VJSONPointerResolver.h"
#include "json/VJSONValue.h"
#include "json/VJSONWriter.h"

#include <unordered_set>
#include <vector>

namespace QIRN_FUZZ_LOCAL {

using namespace qirn;

const VString kSecret("QIRN-SECRET-OUTSIDE");

VFolder* DocsFolder()
{
	static VFolder* sFolder = new VFolder(VString(QIRN_FUZZ_SOURCE_DIR "/docs/"), FPS_POSIX);
	return sFolder;
}

// The folder's POSIX path, ending with '/'.
const VString& DocsPath()
{
	static const VString* sPath = [] {
		auto* path = new VString;
		DocsFolder()->GetPath().GetPosixPath(*path);
		return path;
	}();
	return *sPath;
}

// Whether a reference in the tree may climb out of the folder: its document
// path, its escapes undone as the resolver undoes them, holds a "..". The
// walk keeps its own list (a tree as deep as the reader allows) and enters
// a container once (a binary payload may share one, or make a cycle).
bool MayClimb(const VJSONValue& inRoot)
{
	const VString kUp("..");
	std::vector<VJSONValue> pending{inRoot};
	std::unordered_set<const void*> entered;
	while (!pending.empty()) {
		const VJSONValue value = std::move(pending.back());
		pending.pop_back();
		if (const VJSONArray* array = value.GetArray(); array != nullptr) {
			if (entered.insert(array).second) {
				for (size_t i = 0; i < array->GetCount(); ++i)
					pending.push_back(array->GetAt(i));
			}
			continue;
		}
		const VJSONObject* object = value.GetObject();
		if (object == nullptr || !entered.insert(object).second)
			continue;
		const VJSONValue ref = object->GetOwnProperty(VJSONPointerResolver::sRefPropertyName);
		if (ref.IsString()) {
			VString path;
			ref.GetString(path);
			if (const VIndex hash = path.FindUniChar(u'#'); hash > 0)
				path.Truncate(hash - 1);
			if (path.FindUniChar(u'%') > 0)
				VURL::Decode(path);
			if (path.FindRawString(kUp) > 0)
				return true;
		}
		for (const auto& member : object->_GetMap())
			pending.push_back(member.GetValue());
	}
	return false;
}

void Check(const uint8_t* inData, size_t inSize)
{
	const bool merge = (inData[0] & 1) != 0;
	VJSONValue root;
	{
		// The errors of a text read tolerantly hold objects: dropped before
		// the input's count of containers.
		fuzz::StFuzzInput reading;
		if (VJSONImporter::ParseString(reinterpret_cast<const char*>(inData + 1), inSize - 1, root, 0) != VE_OK)
			return;
	}
	// Before the resolution replaces the references.
	const bool climbs = MayClimb(root);
	fuzz::StFuzzInput scope;
	VRefPtr<VJSONPointerResolver> resolver =
		VRefPtr<VJSONPointerResolver>::Adopt(new VJSONPointerResolver(root, DocsFolder(), nullptr, nullptr));
	std::vector<VRefPtr<IFile>> files;
	(void)resolver->ResolveRecursively(root, merge, &files);
	QIRN_FUZZ_CHECK(scope.Errors() == nullptr || scope.Errors()->IsEmpty());
	// A relative path is looked up from the folder as any relative path is:
	// a ".." step may leave it, on purpose. Without one, nothing outside is
	// looked at, nor read.
	if (climbs)
		return;
	for (const VRefPtr<IFile>& file : files) {
		VString path;
		file->GetPath().GetPosixPath(path);
		QIRN_FUZZ_CHECK(path.BeginsWithRawString(DocsPath()));
		// Unit by unit: a collated search passes over control characters,
		// and would take the name ".\x0f." for a step up.
		QIRN_FUZZ_CHECK(path.FindRawString(VString("/../")) <= 0);
	}
	if (fuzz::VJSONTreeSize::AtMost(root)) {
		VString text;
		if (root.Stringify(text, VJSONWriter::kOption_Quotes | VJSONWriter::kOption_BinaryFallback) == VE_OK)
			QIRN_FUZZ_CHECK(text.FindRawString(kSecret) <= 0);
	}
	// References resolved into each other may make cycles: the resolver's
	// documents and the tree go together.
	root.SetUndefined();
	resolver = nullptr;
}

int FuzzInitialize(int*, char***)
{
	fuzz::StartKernel();
	(void)DocsPath();
	return 0;
}

int FuzzOneInput(const uint8_t* inData, size_t inSize)
{
	fuzz::StartKernel();
	if (inSize == 0)
		return 0;
	fuzz::StFuzzInput input;
	fuzz::StJSONLeakCount leaks;
	Check(inData, inSize);
	QIRN_FUZZ_CHECK(leaks.AllGone());
	return 0;
}

} // namespace QIRN_FUZZ_LOCAL

QIRN_FUZZ_ENTRY_INITIALIZE(FuzzInitialize);
QIRN_FUZZ_ENTRY_ONE_INPUT(FuzzOneInput);
