#pragma once

#include "core/VKernelTypes.h"
#include "core/VObject.h"
#include "core/VRefPtr.h"
#include "core/VString.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qirn {

class VFilePath;
class VFolder;

// One of a run of numbered text files "<name>_<n>.txt" in a folder. Before
// each text is added, a file grown past 10 MiB is closed and the next number
// opened, empty; the oldest file beyond the number kept is deleted then.
//
// Texts are gathered in memory and reach the file on Flush (or once 64 KiB
// wait), each gathered run in one write. A write that fails drops its run:
// on a full disk lines are lost, never retried or kept. What a short write
// left of a torn line is cut off again, so the file holds whole lines only
// and the next line starts a line of its own; the lines lost are counted.
// The size counted for splitting is what stays in the file, so writing
// resumes right once there is room again.
//
// Opened for appending, a text file whose last line has no line feed (the
// process that wrote it was killed in the middle of that line) gets one
// first, so that the fragment stays a line of its own; nothing already in
// the file is ever cut, for another process may be appending to it. A
// binary file is appended to as it stands.
//
// An open that failed (descriptors exhausted, the folder in the way) leaves
// no stream: texts are then dropped and counted until Reopen succeeds.
//
// No lock is taken: the owner serialises every call.
class VSplitableLogFile : public VObject {
public:
	// A file is split when it has grown beyond this many bytes.
	static constexpr sLONG8 kSplitSize = 10485760;
	static constexpr size_t kFlushThreshold = 65536;
	// The number of files a new log file keeps; 0 or less keeps every file.
	static int32 sDefaultMaxLogsToKeep;

	VSplitableLogFile(VFolder* inFolder, const VString& inName, int32 inNumber, bool inBinary);
	~VSplitableLogFile() override;

	VSplitableLogFile(const VSplitableLogFile&) = delete;
	VSplitableLogFile& operator=(const VSplitableLogFile&) = delete;

	// Opens the file of the current number, emptied with inTruncate, else
	// appended to; with inNextFree, the first number from the current one
	// whose file does not exist. The folder is made when missing. False when
	// no file could be opened. An open file stays as it is.
	bool Open(bool inTruncate, bool inNextFree);
	bool Open(int32 inNumber, bool inTruncate);
	void Close();
	void Flush();
	bool IsOpen() const { return fStream != nullptr; }
	// After an open that failed, opens the current number again as that
	// open would have (a split's new file emptied). True when a file is open.
	bool Reopen();
	// The lines that did not reach the file since construction: cut off a
	// short write, or dropped while an open had failed. A line appended as
	// standing for several counts as many.
	uint64 GetLostLineCount() const { return fLostLines; }
	// The last write lost lines (a full disk, say); cleared by the next
	// write that goes through whole.
	bool HasWriteFailed() const { return fWriteFailed; }

	int32 GetLogNumber() const { return fNumber; }
	// Sets the number; an open file is closed and the new number opened.
	void SetLogNumber(int32 inNumber, bool inTruncate);
	int32 GetMaxLogsToKeep() const { return fMaxLogsToKeep; }
	void SetMaxLogsToKeep(int32 inMax) { fMaxLogsToKeep = inMax; }

	// Splits the file when it has grown past kSplitSize: answers the new
	// number, or 0 when nothing changed.
	int32 CheckLogSize();
	void CheckEndOfLine();

	void AppendFormattedString(const char* inFormat, ...) __attribute__((format(printf, 2, 3)));
	void AppendString(const char* inText);
	void AppendString(const VString& inText);
	// The bytes as they stand, a unit 0 included.
	void AppendBytes(std::string_view inBytes);
	// One line that stands for inLines (a warning that tells of entries
	// dropped before it, say): lost, it counts as that many lines.
	void AppendLine(std::string_view inLine, uint64 inLines);

	// The bytes written to the current file, what waits in memory included.
	sLONG8 GetSize() const { return fWritten + static_cast<sLONG8>(fPending.size()); }

	void GetCurrentFileName(VString& outName) const;
	void GetFolderPath(VFilePath& outPath) const;

	static void BuildLogFileName(const VString& inName, int32 inNumber, VString& outName);
	static void BuildLogFileNameWithExt(const VString& inName, int32 inNumber, const VString& inExtension,
										VString& outName);

	// The path of the file of a number in the folder; cleared without a
	// folder, or when the name holds ':' or a NUL (no name of one element).
	static void BuildFilePath(const VFolder* inFolder, const VString& inName, int32 inNumber, VFilePath& outPath);
	void _BuildFilePath(VFilePath& outPath, int32 inNumber) const;

private:
	bool _OpenStream(const VFilePath& inPath, bool inTruncate);
	// Opened for appending to a text file of inEnd bytes whose last line has
	// no line feed: ends that line. Answers the file's size.
	sLONG8 _EndUnendedLine(sLONG8 inEnd);
	void _WritePending();
	void _Append(std::string_view inBytes, uint64 inExtraLines);
	// Cuts the file back to the end of the last whole line of the fDone
	// first pending bytes that reached it; answers the bytes kept.
	size_t _KeepWholeLines(size_t inDone);

	std::FILE* fStream = nullptr;
	VRefPtr<VFolder> fFolder;
	VString fName;
	int32 fNumber;
	int32 fMaxLogsToKeep;
	bool fJustOpened = false;
	bool fBinary;
	// An open failed: Reopen may try again, with this truncation.
	bool fOpenFailed = false;
	bool fReopenTruncate = false;
	uint64 fLostLines = 0;
	sLONG8 fWritten = 0;
	bool fWriteFailed = false;
	std::string fPending;
	// The pending lines that stand for more than one: where each ends in
	// fPending, and the lines it stands for beyond itself.
	std::vector<std::pair<size_t, uint64>> fPendingExtraLines;
};

} // namespace qirn
