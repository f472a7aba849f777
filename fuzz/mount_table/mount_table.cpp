// The mount table (/proc/self/mounts) the volume listing reads, given as any
// text. What must hold: the mounts are those the C library's reader gives
// (its lines without a type aside; compared where the text holds no NUL, at
// which that reader also drops the line after); each line reads alone as it
// reads in the table; a field holds a space, tab or line feed only where its
// line wrote the escape of one; every field read, written back with the
// kernel's escapes, reads back as it was; a FUSE or network volume, and any
// on no block device, is asked on the bounded thread.
#include "FuzzSupport.h"

#include "runtime/platform/XLinuxMountTable.h"
#include "testing/CLibraryMounts.h"

#include <string>
#include <vector>

namespace QIRN_FUZZ_LOCAL {

using namespace qirn;
using Mount = XLinuxMountTable::Mount;

bool Same(const Mount& inA, const Mount& inB)
{
	return inA.fSource == inB.fSource && inA.fMountPoint == inB.fMountPoint && inA.fType == inB.fType &&
		   inA.fOptions == inB.fOptions;
}

size_t Count(const std::string& inText, const std::string& inPart)
{
	size_t count = 0;
	for (size_t at = inText.find(inPart); at != std::string::npos; at = inText.find(inPart, at + 1))
		++count;
	return count;
}

// As the kernel writes a field.
std::string Escaped(const std::string& inField)
{
	std::string field;
	for (const char c : inField) {
		if (c == ' ')
			field += "\\040";
		else if (c == '\t')
			field += "\\011";
		else if (c == '\n')
			field += "\\012";
		else if (c == '\\')
			field += "\\134";
		else
			field += c;
	}
	return field;
}

void CheckWithTheCLibrary(const std::string& inText, const std::vector<Mount>& inMounts)
{
	if (inText.empty() || inText.find('\0') != std::string::npos)
		return;
	std::vector<Mount> library;
	if (!testing::ReadWithTheCLibrary(inText, library))
		return;
	QIRN_FUZZ_CHECK(library.size() == inMounts.size());
	for (size_t i = 0; i < library.size(); ++i)
		QIRN_FUZZ_CHECK(Same(library[i], inMounts[i]));
}

void CheckLine(const std::string& inLine, const Mount& inMount)
{
	const std::string fields[] = {inMount.fSource, inMount.fMountPoint, inMount.fType, inMount.fOptions};
	const struct {
		char fChar;
		const char* fEscape;
	} kSeparators[] = {{' ', "\\040"}, {'\t', "\\011"}, {'\n', "\\012"}};
	for (const auto& separator : kSeparators) {
		size_t inFields = 0;
		for (const std::string& field : fields)
			inFields += Count(field, std::string(1, separator.fChar));
		QIRN_FUZZ_CHECK(inFields <= Count(inLine, separator.fEscape));
	}
	size_t length = 0;
	for (const std::string& field : fields) {
		QIRN_FUZZ_CHECK(field.find('\0') == std::string::npos);
		length += field.size();
	}
	QIRN_FUZZ_CHECK(length <= inLine.size());
	QIRN_FUZZ_CHECK(!inMount.fSource.empty() && !inMount.fMountPoint.empty() && !inMount.fType.empty());

	// Written back as the kernel writes it (without options when it had
	// none), the line reads back to the same mount.
	std::string written = Escaped(inMount.fSource) + " " + Escaped(inMount.fMountPoint) + " " + Escaped(inMount.fType);
	if (!inMount.fOptions.empty())
		written += " " + Escaped(inMount.fOptions) + " 0 0";
	const std::vector<Mount> again = XLinuxMountTable::Read(written + "\n");
	QIRN_FUZZ_CHECK(again.size() == 1);
	QIRN_FUZZ_CHECK(Same(again[0], inMount));
	for (const std::string& field : fields)
		QIRN_FUZZ_CHECK(XLinuxMountTable::Unescape(Escaped(field)) == field);

	QIRN_FUZZ_CHECK(XLinuxMountTable::MayStall(inMount.fType, false));
	if (XLinuxMountTable::IsFuseType(inMount.fType) || XLinuxMountTable::IsNetworkType(inMount.fType))
		QIRN_FUZZ_CHECK(XLinuxMountTable::MayStall(inMount.fType, true));
}

int FuzzOneInput(const uint8_t* inData, size_t inSize)
{
	const std::string text(reinterpret_cast<const char*>(inData), inSize);
	const std::vector<Mount> mounts = XLinuxMountTable::Read(text);
	CheckWithTheCLibrary(text, mounts);
	// Line by line, the same mounts in the same order.
	size_t next = 0;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		const std::string line = text.substr(start, end - start);
		const std::vector<Mount> alone = XLinuxMountTable::Read(line);
		QIRN_FUZZ_CHECK(alone.size() <= 1);
		if (!alone.empty()) {
			QIRN_FUZZ_CHECK(next < mounts.size() && Same(alone[0], mounts[next]));
			CheckLine(line, alone[0]);
			++next;
		}
		start = end + 1;
	}
	QIRN_FUZZ_CHECK(next == mounts.size());
	return 0;
}

} // namespace QIRN_FUZZ_LOCAL

QIRN_FUZZ_ENTRY_ONE_INPUT(FuzzOneInput);
