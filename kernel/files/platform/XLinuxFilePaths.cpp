// The static path services of XLinuxFile.
#include "files/platform/XLinuxFile.h"

#include "core/VMemory.h"
#include "core/VString.h"
#include "files/VFilePath.h"
#include "files/platform/XLinuxPathBytes.h"
#include "files/platform/XLinuxVolumes.h"

#include <cstring>
#include <string>

namespace qirn {

namespace {

// Converts a full POSIX path into colon-separated text: the root mount's volume name, then each
// element followed by ':', with a ':' inside a name written as '/'. Example: with volume "Root",
// "/a/../c" becomes "Root:a:", the ".." turns it into "Root:a::", and "c" ends it as "Root:a::c".
bool AppendPosixFullAsHFS(const UniChar* inUnits, VIndex inLength, VString& outHFS)
{
	// Only absolute paths convert; an empty text fails too.
	if (inLength == 0 || inUnits[0] != u'/')
		return false;
	VStr31 volume;
	if (!XLinuxVolumes::Get().GetVolumeNameFromMountPath(XLinuxVolumes::kRootMountPath, volume))
		return false;
	outHFS.FromUniString(volume.GetCPointer(), volume.GetLength());
	const VIndex start = outHFS.GetLength();
	// The volume's ':', each element with its ':' (a ".." step as one ':'),
	// never more units than the text has.
	UniChar* buffer = outHFS.GetCPointerForWrite(start + inLength + 1);
	if (buffer == nullptr)
		return false;
	UniChar* out = buffer + start;
	*out++ = u':';
	// The trailing ':' stays when the text ends in '/', ".", "..", or is just "/"; otherwise the
	// last name's ':' is taken back at the end.
	bool endsAsFolder = true;
	VIndex i = 0;
	while (i < inLength) {
		// A run of '/' counts as one separator, so "//a" gives the same as "/a".
		while (i < inLength && inUnits[i] == u'/')
			++i;
		if (i >= inLength)
			break;
		// One pass copies the element; a step is taken back afterwards.
		UniChar* const element = out;
		for (; i < inLength && inUnits[i] != u'/'; ++i)
			*out++ = inUnits[i] == u':' ? u'/' : inUnits[i];
		const ptrdiff_t length = out - element;
		if (length == 1 && element[0] == u'.') {
			out = element; // "/a/." names the folder a
			endsAsFolder = true;
		} else if (length == 2 && element[0] == u'.' && element[1] == u'.') {
			out = element;
			*out++ = u':'; // after the previous ':', a "::" step up
			endsAsFolder = true;
		} else {
			*out++ = u':';
			// True only when a '/' follows this element in the text.
			endsAsFolder = i < inLength;
		}
	}
	if (!endsAsFolder)
		--out;
	outHFS.Validate(static_cast<VIndex>(out - buffer));
	return true;
}

} // namespace

bool XLinuxFile::PosixFullPathToHFS(const VString& inPosixPath, bool /*inMustExist*/, VString& outHFSPath)
{
	return AppendPosixFullAsHFS(inPosixPath.GetCPointer(), inPosixPath.GetLength(), outHFSPath);
}

// A null pointer fails; inMustExist is passed on, but the text overload ignores it.
bool XLinuxFile::PosixFullPathToHFS(const char* inPosixPath, bool inMustExist, VString& outHFSPath)
{
	if (inPosixPath == nullptr)
		return false;
	VString posix;
	XLinuxPathBytes::ToText(inPosixPath, std::strlen(inPosixPath), posix);
	return PosixFullPathToHFS(posix, inMustExist, outHFSPath);
}

// The text before the first ':' is a volume name. A known volume starts the result with its mount
// path; otherwise the name becomes a folder of "/" and false is returned, though the text is still
// written. Example: an unknown "Data:x:y" gives "/Data/x/y".
bool XLinuxFile::HFSFullPathToPosix(const VString& inHFSPath, VString& outPosixPath)
{
	const UniChar* units = inHFSPath.GetCPointer();
	const VIndex length = inHFSPath.GetLength();
	VIndex volumeEnd = 0;
	while (volumeEnd < length && units[volumeEnd] != u':')
		++volumeEnd;
	VStr31 volume(units, volumeEnd);
	const bool known = XLinuxVolumes::Get().GetMountPathFromVolumeName(volume, outPosixPath);
	if (!known) {
		// A folder of the root: its name swaps '/' and ':' as every other
		// element's does.
		outPosixPath.FromUniChar(u'/');
		for (VIndex i = 0; i < volumeEnd; ++i)
			outPosixPath.AppendUniChar(units[i] == u'/' ? u':' : units[i] == u':' ? u'/' : units[i]);
	}
	// Skips the ':' that ends the volume name, or points past the end when there is none.
	const VIndex restStart = volumeEnd < length ? volumeEnd + 1 : length;
	const VIndex start = outPosixPath.GetLength();
	// A '/' goes between a nonempty volume part and the rest, unless the result already ends in
	// '/'.
	const bool slash = volumeEnd > 0 && (start == 0 || outPosixPath.GetCPointer()[start - 1] != u'/');
	UniChar* buffer = outPosixPath.GetCPointerForWrite(start + 1 + (length - restStart));
	if (buffer == nullptr)
		return false;
	UniChar* out = buffer + start;
	if (slash)
		*out++ = u'/';
	for (VIndex i = restStart; i < length; ++i) {
		const UniChar unit = units[i];
		*out++ = unit == u':' ? u'/' : unit == u'/' ? u':' : unit;
	}
	outPosixPath.Validate(static_cast<VIndex>(out - buffer));
	return known;
}

char* XLinuxFile::AllocatePosixPathFromFilePath(const VFilePath& inPath)
{
	VStr255 posix;
	inPath.GetPosixPath(posix);
	return AllocatePosixPathFromString(posix);
}

char* XLinuxFile::AllocatePosixPathFromString(const VString& inPosixPath)
{
	const VIndex length = inPosixPath.GetLength();
	char stackBuffer[1024];
	std::string heapBuffer;
	char* bytes = stackBuffer;
	// Paths whose encoding could exceed the stack buffer get a heap buffer of the full bound.
	if (XLinuxPathBytes::MaxBytes(length) > sizeof(stackBuffer)) {
		heapBuffer.resize(XLinuxPathBytes::MaxBytes(length));
		bytes = heapBuffer.data();
	}
	size_t size = 0;
	// A NUL has no bytes: it would end the C text early and name another file.
	if (!XLinuxPathBytes::Encode(inPosixPath.GetCPointer(), length, bytes, size))
		size = 0;
	// A failed encoding yields an empty C text. The result is NUL-ended, belongs to the caller and
	// is null when the allocation fails.
	char* result = static_cast<char*>(VMemory::NewPtr(size + 1, kTag_PosixPath));
	if (result != nullptr) {
		std::memcpy(result, bytes, size);
		result[size] = 0;
	}
	return result;
}

void XLinuxFile::GetFilePathFromPosixPath(const char* inPosixPath, bool inIsFolder, VFilePath& outPath)
{
	if (inPosixPath == nullptr) {
		outPath.Clear();
		return;
	}
	VStr255 posix;
	XLinuxPathBytes::AppendText(inPosixPath, std::strlen(inPosixPath), posix);
	// A folder's text always ends with '/', so an empty text becomes "/".
	if (inIsFolder && (posix.IsEmpty() || posix.GetCPointer()[posix.GetLength() - 1] != u'/'))
		posix.AppendUniChar(u'/');
	outPath.FromFullPath(posix, FPS_POSIX);
}

bool XLinuxFile::PosixNameBeginsWithDot(const char* inPosixPath)
{
	if (inPosixPath == nullptr)
		return false;
	size_t end = std::strlen(inPosixPath);
	// Texts shorter than two bytes, such as "." or "/", answer false.
	if (end < 2)
		return false;
	// One trailing '/' is ignored, so "/a/.b/" checks ".b" and gives true.
	if (inPosixPath[end - 1] == '/')
		--end;
	size_t start = end;
	while (start > 0 && inPosixPath[start - 1] != '/')
		--start;
	return start < end && inPosixPath[start] == '.';
}

} // namespace qirn
