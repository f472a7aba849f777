/*
 * Takes mount-table text apart into Mount records and sorts file-system types by how their volumes
 * may be queried. Read cuts the text into lines, ends each at a NUL, and splits it into at most
 * four blank-separated fields, which Unescape decodes. ReadDeviceTypes builds the set of
 * device-backed types from the kernel's file-system list. MayHaveBlockDevice and MayStall combine
 * that set with IsNetworkType and IsFuseType.
 */
#include "runtime/platform/XLinuxMountTable.h"

#include "runtime/platform/XLinuxFiles.h"

#include <string_view>

namespace qirn {

namespace {

bool IsBlank(char inChar)
{
	return inChar == ' ' || inChar == '\t';
}

// Whether the options hold "ignore" or "ignore=...".
bool HasIgnoreOption(const std::string& inOptions)
{
	size_t start = 0;
	// Using <= checks the empty option after a trailing comma and ends once start passes the end;
	// "a,,ignore" yields "a", "", "ignore".
	while (start <= inOptions.size()) {
		size_t end = inOptions.find(',', start);
		if (end == std::string::npos)
			end = inOptions.size();
		const std::string option = inOptions.substr(start, end - start);
		if (option == "ignore" || option.rfind("ignore=", 0) == 0)
			return true;
		start = end + 1;
	}
	return false;
}

} // namespace

std::string XLinuxMountTable::Unescape(const std::string& inField)
{
	static const struct {
		const char* fEscape;
		char fChar;
	} kEscapes[] = {{"\\040", ' '}, {"\\011", '\t'}, {"\\012", '\n'}, {"\\134", '\\'}, {"\\\\", '\\'}};
	std::string field;
	field.reserve(inField.size());
	for (size_t i = 0; i < inField.size(); ++i) {
		bool escaped = false;
		if (inField[i] == '\\') {
			for (const auto& escape : kEscapes) {
				const std::string_view text(escape.fEscape);
				// Near the end of the field, compare uses only what is left, so a cut-off escape
				// does not match and is copied as it is.
				if (inField.compare(i, text.size(), text) == 0) {
					field += escape.fChar;
					// The minus one offsets the loop's ++i: "\040" advances i by 3.
					i += text.size() - 1;
					escaped = true;
					break;
				}
			}
		}
		if (!escaped)
			field += inField[i];
	}
	return field;
}

std::vector<XLinuxMountTable::Mount> XLinuxMountTable::Read(const std::string& inText)
{
	std::vector<Mount> mounts;
	size_t start = 0;
	while (start < inText.size()) {
		size_t end = inText.find('\n', start);
		if (end == std::string::npos)
			end = inText.size();
		// Taken before the NUL cut, so text after a NUL up to the line feed is dropped and reading
		// resumes on the next line.
		const size_t next = end + 1;
		const size_t nul = inText.find('\0', start);
		if (nul < end)
			end = nul;
		std::string fields[4];
		size_t count = 0;
		size_t at = start;
		// Fields past the fourth are never read.
		while (count < 4) {
			while (at < end && IsBlank(inText[at]))
				++at;
			if (at == end)
				break;
			const size_t fieldStart = at;
			while (at < end && !IsBlank(inText[at]))
				++at;
			fields[count++] = inText.substr(fieldStart, at - fieldStart);
		}
		start = next;
		// Three or more fields guarantee fields[0] is not empty; a line with exactly three gets
		// empty options.
		if (count < 3 || fields[0][0] == '#')
			continue;
		Mount mount{Unescape(fields[0]), Unescape(fields[1]), Unescape(fields[2]), Unescape(fields[3])};
		// Only autofs entries with an "ignore" option are skipped.
		if (mount.fType == "autofs" && HasIgnoreOption(mount.fOptions))
			continue;
		mounts.push_back(std::move(mount));
	}
	return mounts;
}

bool XLinuxMountTable::IsNetworkType(const std::string& inType)
{
	static const char* const kNetworkTypes[] = {"nfs",	 "nfs4",	 "cifs",		"smb3",		 "smbfs",	   "ncpfs", "afs",
												"9p",	 "ceph",	 "glusterfs",	"fuse.sshfs", "davfs",	   "fuse.davfs2",
												"lustre", "fuse.glusterfs", "fuse.s3fs", "fuse.rclone"};
	for (const char* type : kNetworkTypes)
		if (inType == type)
			return true;
	return false;
}

// A FUSE daemon may be gone or stuck (a desktop's gvfsd-fuse, say) whatever
// the type's name; those on a block device ("fuseblk") too.
bool XLinuxMountTable::IsFuseType(const std::string& inType)
{
	return inType == "fuse" || inType == "fuseblk" || inType.rfind("fuse.", 0) == 0;
}

std::set<std::string> XLinuxMountTable::ReadDeviceTypes(const std::string& inFilesystems)
{
	std::set<std::string> types;
	for (const std::string& line : XLinuxFiles::SplitLines(inFilesystems)) {
		std::vector<std::string> fields;
		for (size_t at = 0; at < line.size();) {
			while (at < line.size() && IsBlank(line[at]))
				++at;
			const size_t fieldStart = at;
			while (at < line.size() && !IsBlank(line[at]))
				++at;
			if (at > fieldStart)
				fields.push_back(line.substr(fieldStart, at - fieldStart));
		}
		// Lines like "nodev\tproc" have two fields; device-backed types stand alone on theirs.
		if (fields.size() == 1)
			types.insert(fields[0]);
	}
	return types;
}

bool XLinuxMountTable::MayHaveBlockDevice(const std::string& inType, const std::set<std::string>& inDeviceTypes)
{
	// The type up to its first dot: "fuse.sshfs" is looked up as "fuse", while "ext4" stays whole.
	return inDeviceTypes.count(inType.substr(0, inType.find('.'))) != 0;
}

bool XLinuxMountTable::MayStall(const std::string& inType, bool inOnBlockDevice)
{
	// Whether the volume lies on a block device decides only for types that are neither network
	// nor FUSE.
	return IsNetworkType(inType) || IsFuseType(inType) || !inOnBlockDevice;
}

} // namespace qirn
