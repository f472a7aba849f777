// Copies and writes that share one folder: threads and processes copying,
// replacing and writing beside each other, each answer OK meaning a whole
// target; and what a killed copy leaves there, swept by the next copy of
// any kind when no one holds it, however young or old.
#include "core/VString.h"
#include "files/VFile.h"
#include "files/VFolder.h"
#include "files/platform/PosixFileOps.h"
#include "files/tests/PosixFiles.h"
#include "testing/FileObjects.h"
#include "testing/TempFolder.h"
#include "testing/TestThreads.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qirn {
namespace {

using testing::Exists;
using testing::FileAt;
using testing::FolderAt;
using testing::MakeFolder;
using testing::Names;
using testing::ReadFile;
using testing::WriteFile;

constexpr int kFilesPerTree = 150;
constexpr int kRounds = 12;

// A source tree that says whose it is in each file, with the times of long
// ago: a copy gives its temporary these times, so age tells nothing.
bool MakeWhoseTree(const std::string& inRoot, const std::string& inWho)
{
	if (!MakeFolder(inRoot) || !MakeFolder(inRoot + "/files") || !WriteFile(inRoot + "/who", inWho))
		return false;
	for (int i = 0; i < kFilesPerTree; ++i) {
		if (!WriteFile(inRoot + "/files/f" + std::to_string(i), inWho))
			return false;
	}
	const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
	return ::utimensat(AT_FDCWD, (inRoot + "/files").c_str(), old, 0) == 0 &&
		::utimensat(AT_FDCWD, inRoot.c_str(), old, 0) == 0;
}

// What is wrong with a copy of inWho's tree at inTarget; empty when whole.
std::string WhatIsMissing(const std::string& inTarget, const std::string& inWho)
{
	const size_t count = Names(inTarget + "/files").size();
	if (count != kFilesPerTree)
		return inTarget + " holds " + std::to_string(count) + " files; ";
	const std::string who = ReadFile(inTarget + "/who");
	return who == inWho ? std::string() : inTarget + " is " + who + "'s; ";
}

// One worker's rounds: its tree copied into the shared folder (made, then
// replaced), a file copied there and a file written there, each checked
// after every OK. Answers what went wrong.
std::string SharedCopyRounds(const std::string& inTemp, const std::string& inWho)
{
	const std::string shared = inTemp + "/shared";
	std::string wrong;
	const VRefPtr<VFolder> source = FolderAt(inTemp + "/src-" + inWho);
	const VRefPtr<VFolder> destination = FolderAt(shared);
	const VRefPtr<VFile> big = FileAt(inTemp + "/big-" + inWho);
	const std::string bigContent = ReadFile(inTemp + "/big-" + inWho);
	for (int round = 0; round < kRounds; ++round) {
		const VString name(("t-" + inWho).c_str());
		if (const VError error = source->CopyTo(*destination, name, nullptr, VFolder::kCopyReplace); error != VE_OK)
			wrong += "copy " + std::to_string(round) + " answered " + std::to_string(ERRCODE_FROM_VERROR(error)) + "; ";
		else
			wrong += WhatIsMissing(shared + "/t-" + inWho, inWho);

		const std::string copied = shared + "/big-" + inWho;
		if (big->CopyTo(testing::PosixFilePath(copied), nullptr, VFolder::kCopyReplace) != VE_OK)
			wrong += "file copy " + std::to_string(round) + " failed; ";
		else if (ReadFile(copied) != bigContent)
			wrong += copied + " is not whole; ";

		const std::string written = shared + "/note-" + inWho;
		const std::string text = inWho + " " + std::to_string(round);
		if (FileAt(written)->SetContent(text.data(), text.size()) != VE_OK)
			wrong += "write " + std::to_string(round) + " failed; ";
		else if (ReadFile(written) != text)
			wrong += written + " is not whole; ";
	}
	return wrong;
}

class SharedFolderCopies : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(MakeFolder(fTemp / "shared"));
		for (int worker = 0; worker < kWorkers; ++worker) {
			const std::string who = std::to_string(worker);
			ASSERT_TRUE(MakeWhoseTree(fTemp / ("src-" + who), who));
			ASSERT_TRUE(WriteFile(fTemp / ("big-" + who), std::string(300 * 1024, static_cast<char>('a' + worker))));
		}
	}

	// Nothing set aside is left once every worker is done.
	void ExpectNoTemporary() const
	{
		for (const std::string& name : Names(fTemp / "shared"))
			EXPECT_NE(name.rfind(".qrn_", 0), 0u) << name;
	}

	static constexpr int kWorkers = 4;
	testing::TempFolder fTemp;
};

TEST_F(SharedFolderCopies, ThreadsEachGetAWholeTargetAfterEveryOK)
{
	std::vector<std::string> wrong(kWorkers);
	testing::RunOnThreads(kWorkers, [&](int inWorker) { wrong[inWorker] = SharedCopyRounds(fTemp.Path(), std::to_string(inWorker)); });
	for (int worker = 0; worker < kWorkers; ++worker)
		EXPECT_EQ(wrong[worker], "") << "worker " << worker;
	ExpectNoTemporary();
}

TEST_F(SharedFolderCopies, ProcessesEachGetAWholeTargetAfterEveryOK)
{
	std::vector<pid_t> children;
	std::vector<int> answers;
	for (int worker = 0; worker < kWorkers; ++worker) {
		int pipe[2];
		ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
		const pid_t child = ::fork();
		ASSERT_GE(child, 0);
		if (child == 0) {
			::close(pipe[0]);
			const std::string wrong = SharedCopyRounds(fTemp.Path(), std::to_string(worker));
			const bool written = ::write(pipe[1], wrong.data(), wrong.size()) == static_cast<ssize_t>(wrong.size());
			::_exit(written ? 0 : 2);
		}
		::close(pipe[1]);
		children.push_back(child);
		answers.push_back(pipe[0]);
	}
	for (int worker = 0; worker < kWorkers; ++worker) {
		std::string wrong;
		char buffer[512];
		ssize_t got;
		while ((got = ::read(answers[worker], buffer, sizeof(buffer))) > 0)
			wrong.append(buffer, static_cast<size_t>(got));
		::close(answers[worker]);
		int status = 0;
		ASSERT_EQ(::waitpid(children[worker], &status, 0), children[worker]);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker " << worker;
		EXPECT_EQ(wrong, "") << "worker " << worker;
	}
	ExpectNoTemporary();
}

// A killed copy's temporaries (a folder, a 1.3 MB file), however young, go
// with the next copy into their folder, a folder copy or a file copy; one
// that a copy at work holds locked stays, however old.
TEST(SharedFolderTemporaries, OnlyThoseNoOneHoldsAreSwept)
{
	testing::TempFolder folder;
	ASSERT_TRUE(MakeFolder(folder / "tree"));
	ASSERT_TRUE(WriteFile(folder / "tree/f", "f"));
	ASSERT_TRUE(WriteFile(folder / "file", "f"));
	const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
	struct Case {
		const char* fName;
		bool fFolderCopy;
	};
	for (const Case& test : {Case{"folder copy", true}, Case{"file copy", false}}) {
		SCOPED_TRACE(test.fName);
		const std::string dst = folder / (std::string("dst-") + (test.fFolderCopy ? "folder" : "file"));
		ASSERT_TRUE(MakeFolder(dst));
		ASSERT_TRUE(MakeFolder(dst + "/.qrn_deadfolder"));
		ASSERT_TRUE(WriteFile(dst + "/.qrn_deadfolder/partial", "p", 0400));
		ASSERT_EQ(::chmod((dst + "/.qrn_deadfolder").c_str(), 0500), 0);
		ASSERT_TRUE(WriteFile(dst + "/.qrn_deadfile", std::string(1300 * 1024, 'x')));
		ASSERT_TRUE(MakeFolder(dst + "/.qrn_heldfolder"));
		ASSERT_TRUE(WriteFile(dst + "/.qrn_heldfile", "held"));
		ASSERT_EQ(::symlink("elsewhere", (dst + "/.qrn_link").c_str()), 0);
		ASSERT_TRUE(WriteFile(dst + "/.other", "o"));
		for (const char* name : {".qrn_heldfolder", ".qrn_heldfile", ".other"})
			ASSERT_EQ(::utimensat(AT_FDCWD, (dst + "/" + name).c_str(), old, 0), 0);
		// Held by other open files: the sweep cannot take their locks.
		const int heldFolder = ::open((dst + "/.qrn_heldfolder").c_str(), O_RDONLY | O_CLOEXEC);
		const int heldFile = ::open((dst + "/.qrn_heldfile").c_str(), O_RDONLY | O_CLOEXEC);
		ASSERT_GE(heldFolder, 0);
		ASSERT_GE(heldFile, 0);
		ASSERT_EQ(::flock(heldFolder, LOCK_EX), 0);
		ASSERT_EQ(::flock(heldFile, LOCK_EX), 0);
		if (test.fFolderCopy)
			ASSERT_EQ(FolderAt(folder / "tree")->CopyTo(*FolderAt(dst), nullptr, 0), VE_OK);
		else
			ASSERT_EQ(FileAt(folder / "file")->CopyTo(testing::PosixFilePath(dst + "/file"), nullptr, 0), VE_OK);
		EXPECT_EQ(Names(dst), (std::vector<std::string>{".other", ".qrn_heldfile", ".qrn_heldfolder", ".qrn_link",
								  test.fFolderCopy ? "tree" : "file"}));
		::close(heldFolder);
		::close(heldFile);
	}
}

// A copy into a folder that exists sweeps it once, before its files come.
TEST(SharedFolderTemporaries, AMergeSweepsTheFolderItFills)
{
	testing::TempFolder folder;
	ASSERT_TRUE(MakeFolder(folder / "tree"));
	ASSERT_TRUE(WriteFile(folder / "tree/f", "f"));
	ASSERT_TRUE(MakeFolder(folder / "dst"));
	ASSERT_TRUE(MakeFolder(folder / "dst/tree"));
	ASSERT_TRUE(WriteFile(folder / "dst/tree/.qrn_dead", "d"));
	ASSERT_EQ(FolderAt(folder / "tree")->CopyTo(*FolderAt(folder / "dst"), nullptr, 0), VE_OK);
	EXPECT_EQ(Names(folder / "dst/tree"), (std::vector<std::string>{"f"}));
}

} // namespace
} // namespace qirn

namespace qirn {
namespace {

// The instant a finished copy takes its target's place, another copy into
// the same folder begins (and sweeps it): made to happen through the
// exchange seam, which runs at that instant.
std::string sSweepingSource;
std::string sSweepingDestination;

int ExchangeAfterAnotherCopy(int inFirstFolder, const char* inFirstName, int inSecondFolder, const char* inSecondName)
{
	if (!sSweepingSource.empty()) {
		const std::string source = std::exchange(sSweepingSource, std::string());
		FolderAt(source)->CopyTo(*FolderAt(sSweepingDestination), CVSTR("other"), nullptr, 0);
	}
	return ::renameat2(inFirstFolder, inFirstName, inSecondFolder, inSecondName, RENAME_EXCHANGE);
}

TEST(SharedFolderTemporaries, AFinishedCopyIsNotSweptBeforeItIsInPlace)
{
	testing::TempFolder temp;
	ASSERT_TRUE(MakeFolder(temp / "shared"));
	ASSERT_TRUE(MakeWhoseTree(temp / "src", "new"));
	ASSERT_TRUE(MakeWhoseTree(temp / "src-other", "other"));
	ASSERT_TRUE(MakeWhoseTree(temp / "shared/app", "old"));
	sSweepingSource = temp / "src-other";
	sSweepingDestination = temp / "shared";
	PosixFileOps::SetExchangeFunctionForTests(&ExchangeAfterAnotherCopy);
	const VError error = FolderAt(temp / "src")->CopyTo(*FolderAt(temp / "shared"), CVSTR("app"), nullptr,
		VFolder::kCopyReplace);
	PosixFileOps::SetExchangeFunctionForTests(nullptr);
	EXPECT_TRUE(sSweepingSource.empty()) << "the exchange was never made";
	EXPECT_EQ(error, VE_OK);
	EXPECT_EQ(WhatIsMissing(temp / "shared/app", "new"), "");
	EXPECT_EQ(WhatIsMissing(temp / "shared/other", "other"), "");
	EXPECT_EQ(Names(temp / "shared"), (std::vector<std::string>{"app", "other"}));
}

} // namespace
} // namespace qirn
