/*
 * Gives the end-to-end tests a temporary world for the updater: a sandbox folder with its own
 * home, a PATH holding only fake programs, and apps, updates and work folders, filled by
 * MakeBundles with two sample bundles. Snapshot turns a folder into a map of relative paths to
 * kind, mode and data, so a bundle before and after a run compares with one equality and
 * DescribeDifference says where they part. UpdaterRun forks the updater with its output and errors
 * on pipes and a pidfd for its end, and Pump alone moves data from those three into the run's
 * state. The relaunched sample appends a line to a FIFO in the home that the sandbox holds open,
 * and Starts reads it. Caller is a child that lives until its pipe is closed, standing in for the
 * process the updater waits for.
 */
#include "UpdaterHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace qirn::e2e {

namespace {

// A raw system call; returns -1 when the descriptor cannot be had, which makes Start report
// failure.
int PidFdOpen(pid_t inPid)
{
	return static_cast<int>(::syscall(SYS_pidfd_open, inPid, 0));
}

// Clamped at zero, because poll takes a negative timeout as waiting for ever: a deadline of 5000
// reached at 5200 gives 0, not -200.
int Remaining(long long inDeadline)
{
	const long long left = inDeadline - NowMs();
	return left > 0 ? static_cast<int>(left) : 0;
}

void RemoveTree(const std::string& inPath)
{
	// Made writable first: tests leave read-only folders behind.
	std::error_code ignored;
	for (auto it = std::filesystem::recursive_directory_iterator(inPath, ignored);
		 it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
		// A link to a folder is left alone: chmod follows links, and the folder it leads to may
		// lie outside the sandbox.
		if (it->is_directory(ignored) && !it->is_symlink(ignored))
			::chmod(it->path().c_str(), 0700);
	}
	::chmod(inPath.c_str(), 0700);
	// Errors are ignored: clearing up never fails a test.
	std::filesystem::remove_all(inPath, ignored);
}

} // namespace

// The monotonic clock, so that deadlines do not move with the wall clock; 3 s and 250000000 ns
// give 3250.
long long NowMs()
{
	timespec now {};
	::clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string UpdaterExecutable()
{
	return std::string(QIRN_E2E_UPDATER_BUNDLE) + "/Contents/MacOS/Updater";
}

std::string FaultsExecutable()
{
	const std::string bundle = QIRN_E2E_FAULTS_BUNDLE;
	// Empty when no test build was made; the tests that need it skip on an empty name.
	return bundle.empty() ? std::string() : bundle + "/Contents/MacOS/Updater";
}

// Created 0600 and given its mode only after the writing, so that a mode such as 0444 cannot stop
// the write and the umask does not change the mode it ends with.
void WriteFile(const std::string& inPath, const std::string& inText, unsigned inMode)
{
	const int file = ::open(inPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	ASSERT_GE(file, 0) << inPath << ": " << std::strerror(errno);
	size_t done = 0;
	// Partial writes are carried on from where they stopped.
	while (done < inText.size()) {
		const ssize_t put = ::write(file, inText.data() + done, inText.size() - done);
		ASSERT_GT(put, 0) << inPath;
		done += static_cast<size_t>(put);
	}
	::close(file);
	ASSERT_EQ(::chmod(inPath.c_str(), inMode), 0) << inPath;
}

// A file that cannot be opened reads as empty, the same as an empty file.
std::string ReadFile(const std::string& inPath)
{
	std::string text;
	const int file = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
	if (file < 0)
		return text;
	char buffer[65536];
	ssize_t got;
	while ((got = ::read(file, buffer, sizeof(buffer))) > 0)
		text.append(buffer, static_cast<size_t>(got));
	::close(file);
	return text;
}

bool Exists(const std::string& inPath)
{
	struct stat info {};
	// lstat, so a link that leads nowhere still exists.
	return ::lstat(inPath.c_str(), &info) == 0;
}

void MakeFolder(const std::string& inPath, unsigned inMode)
{
	std::error_code error;
	// A folder that is already there is no error; the parents made are left at the umask's modes,
	// and only the last folder gets inMode.
	std::filesystem::create_directories(inPath, error);
	ASSERT_FALSE(error) << inPath << ": " << error.message();
	ASSERT_EQ(::chmod(inPath.c_str(), inMode), 0) << inPath;
}

// Sorted, so that lists compare equal whatever order the folder gives; a folder that cannot be
// opened gives an empty list.
std::vector<std::string> ListNames(const std::string& inFolder)
{
	std::vector<std::string> names;
	if (DIR* folder = ::opendir(inFolder.c_str())) {
		while (dirent* entry = ::readdir(folder)) {
			const std::string name = entry->d_name;
			if (name != "." && name != "..")
				names.push_back(name);
		}
		::closedir(folder);
	}
	std::sort(names.begin(), names.end());
	return names;
}

void ChangeOwner(const std::string& inPath, uid_t inUser, gid_t inGroup)
{
	// lchown: a link's own owner changes, never its target's.
	ASSERT_EQ(::lchown(inPath.c_str(), inUser, inGroup), 0) << inPath;
}

namespace {
// Walks depth first, keyed by the path relative to the root, the root itself under "". An entry
// that vanished between listing and lstat is left out.
void AddToSnapshot(const std::string& inRoot, const std::string& inRelative, Tree& ioTree)
{
	const std::string path = inRelative.empty() ? inRoot : inRoot + "/" + inRelative;
	struct stat info {};
	if (::lstat(path.c_str(), &info) != 0)
		return;
	Entry entry;
	// Type bits masked off: only permission, set-id and sticky bits are compared.
	entry.fMode = info.st_mode & 07777;
	if (S_ISDIR(info.st_mode)) {
		entry.fKind = 'd';
		ioTree[inRelative] = entry;
		for (const std::string& name : ListNames(path))
			AddToSnapshot(inRoot, inRelative.empty() ? name : inRelative + "/" + name, ioTree);
		return;
	}
	if (S_ISLNK(info.st_mode)) {
		entry.fKind = 'l';
		// A link's mode is set to 0 so that only its target text counts; a target that cannot be
		// read counts as empty.
		entry.fMode = 0;
		char target[4096];
		const ssize_t length = ::readlink(path.c_str(), target, sizeof(target));
		entry.fData.assign(target, length > 0 ? static_cast<size_t>(length) : 0);
	} else {
		entry.fKind = 'f';
		entry.fData = ReadFile(path);
	}
	ioTree[inRelative] = entry;
}
} // namespace

Tree Snapshot(const std::string& inRoot)
{
	Tree tree;
	std::string root = inRoot;
	// "Sample.app/" and "Sample.app" give the same map; "/" keeps its one character.
	while (root.size() > 1 && root.back() == '/')
		root.pop_back();
	AddToSnapshot(root, std::string(), tree);
	return tree;
}

// Lists missing and changed entries of the expected tree, then extra ones of the actual tree, at
// most ten lines in all; a tenth line in the first pass ends the text with "...". A changed file
// reads, for instance, "f 644 3000 bytes vs f 444 3000 bytes".
std::string DescribeDifference(const Tree& inExpected, const Tree& inActual)
{
	std::ostringstream text;
	int shown = 0;
	auto describe = [](const Entry& inEntry) {
		std::ostringstream entry;
		entry << inEntry.fKind << " " << std::oct << inEntry.fMode << std::dec << " " << inEntry.fData.size() << " bytes";
		return entry.str();
	};
	for (const auto& [path, entry] : inExpected) {
		auto found = inActual.find(path);
		if (found == inActual.end())
			text << "missing: '" << path << "'\n";
		else if (!(found->second == entry))
			text << "differs: '" << path << "' (" << describe(entry) << " vs " << describe(found->second) << ")\n";
		else
			continue;
		if (++shown == 10)
			return text.str() + "...\n";
	}
	for (const auto& [path, entry] : inActual)
		if (inExpected.find(path) == inExpected.end()) {
			text << "extra: '" << path << "'\n";
			if (++shown == 10)
				break;
		}
	return text.str();
}

// Each bundle holds what a copy can lose: a read-only file, a hidden file, an empty 0700 folder,
// an executable library and a relative link to it.
void MakeSampleBundle(const std::string& inPath, const SampleBundle& inSample)
{
	const std::string contents = inPath + "/Contents";
	MakeFolder(contents + "/MacOS");
	MakeFolder(contents + "/Resources/Data");
	MakeFolder(contents + "/Resources/Empty", 0700);
	MakeFolder(contents + "/Frameworks");
	WriteFile(contents + "/Info.plist",
			  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
			  "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
			  "<plist version=\"1.0\">\n<dict>\n"
			  "\t<key>CFBundleName</key>\n\t<string>Sample</string>\n"
			  "\t<key>CFBundleExecutable</key>\n\t<string>Sample</string>\n"
			  "\t<key>CFBundleIdentifier</key>\n\t<string>com.example.sample</string>\n"
			  "\t<key>CFBundleShortVersionString</key>\n\t<string>" +
				  inSample.fVersion + "</string>\n</dict>\n</plist>\n");
	// Builtins only: the sandbox's PATH holds nothing else.
	WriteFile(contents + "/MacOS/Sample",
			  "#!/bin/sh\n"
			  "# Sample application " + inSample.fVersion + ": records each start.\n"
			  "line=\"version=" + inSample.fVersion + "\"\n"
			  "for a in \"$@\"; do line=\"$line [$a]\"; done\n"
			  "printf '%s\\n' \"$line\" >> \"$HOME/starts\"\n",
			  inSample.fExecutable ? 0755 : 0644);
	WriteFile(contents + "/Resources/version.txt", inSample.fVersion + "\n");
	WriteFile(contents + "/Resources/read-only.txt", "kept read-only " + inSample.fVersion + "\n", 0444);
	WriteFile(contents + "/Resources/.hidden", "hidden " + inSample.fVersion + "\n", 0600);
	// Filled with the version's first character, so that 1.0 and 2.0 differ in content but not in
	// size.
	WriteFile(contents + "/Resources/Data/table.bin", std::string(3000, static_cast<char>(inSample.fVersion[0])));
	WriteFile(contents + "/Frameworks/libsample.so.1", "library " + inSample.fVersion + "\n", 0755);
	ASSERT_EQ(::symlink("libsample.so.1", (contents + "/Frameworks/libsample.so").c_str()), 0);
	// Payload files go round folders 0 to 9 and vary in their first byte: item 13 lands in folder
	// 3 and begins with 'n'; each folder is made in the first ten turns, before any later file
	// needs it.
	if (inSample.fPayloadFiles > 0) {
		MakeFolder(contents + "/Payload");
		std::string data(inSample.fPayloadBytes, 'x');
		for (int i = 0; i < inSample.fPayloadFiles; ++i) {
			if (!data.empty())
				data[0] = static_cast<char>('a' + i % 26);
			const std::string folder = contents + "/Payload/" + std::to_string(i % 10);
			if (i < 10)
				MakeFolder(folder);
			WriteFile(folder + "/item" + std::to_string(i) + ".dat", data);
		}
	}
}

Sandbox::Sandbox()
{
	std::string pattern = std::filesystem::temp_directory_path().string() + "/qirn-e2e-XXXXXX";
	// mkdtemp makes the folder 0700; on failure fRoot stays empty and the destructor removes
	// nothing.
	if (::mkdtemp(pattern.data()) == nullptr) {
		ADD_FAILURE() << "no temporary folder";
		return;
	}
	fRoot = pattern;
	// Others must reach it: some runs are as nobody.
	::chmod(fRoot.c_str(), 0755);
	for (const char* folder : {"home/.local/share", "home/.config", "home/.cache", "fakes", "apps", "updates", "work"})
		MakeFolder(Path(folder));
	// Opened before any run, so the relaunched sample's writes have a reader waiting.
	OpenFifo(Home() + "/starts", fStarts);
}

Sandbox::~Sandbox()
{
	for (Listener* listener : {&fStarts}) {
		::close(listener->fRead);
		::close(listener->fWrite);
	}
	for (auto& [name, listener] : fFakes) {
		::close(listener.fRead);
		::close(listener.fWrite);
	}
	if (!fRoot.empty())
		RemoveTree(fRoot);
}

// The read end must be opened first: opening a FIFO's write end without blocking fails when no
// reader is there. The chmod undoes the umask so that runs as another user can write.
void Sandbox::OpenFifo(const std::string& inPath, Listener& outListener)
{
	ASSERT_EQ(::mkfifo(inPath.c_str(), 0666), 0) << inPath;
	::chmod(inPath.c_str(), 0666);
	// A reader and a writer of our own: writers never block, and the reader
	// never sees an end of file between two of them.
	outListener.fRead = ::open(inPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	outListener.fWrite = ::open(inPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
	ASSERT_GE(outListener.fRead, 0);
	ASSERT_GE(outListener.fWrite, 0);
}

// Reads everything there is, then asks inDone, then waits on poll only for what is left of the
// timeout. fPending is never emptied, so each call returns all text since the FIFO was opened.
// With our own writer held open a drained FIFO gives EAGAIN, never an end of file.
std::string Sandbox::ReadAvailable(Listener& ioListener, int inTimeoutMs, const std::function<bool(const std::string&)>& inDone)
{
	const long long deadline = NowMs() + inTimeoutMs;
	for (;;) {
		char buffer[4096];
		ssize_t got;
		while ((got = ::read(ioListener.fRead, buffer, sizeof(buffer))) > 0)
			ioListener.fPending.append(buffer, static_cast<size_t>(got));
		if (inDone(ioListener.fPending))
			break;
		const int left = Remaining(deadline);
		if (left == 0)
			break;
		pollfd wait {ioListener.fRead, POLLIN, 0};
		::poll(&wait, 1, left);
	}
	return ioListener.fPending;
}

void Sandbox::MakeBundles(const SampleBundle& inOld, const SampleBundle& inNew)
{
	MakeSampleBundle(Installed(), inOld);
	MakeSampleBundle(Update(), inNew);
}

// The fakes folder is the whole PATH, so a fake named like a real program is the one found.
void Sandbox::AddFake(const std::string& inName, const std::string& inScript)
{
	WriteFile(Fakes() + "/" + inName, "#!/bin/sh\n" + inScript, 0755);
}

std::vector<std::string> Sandbox::Environment(const std::vector<std::string>& inExtra) const
{
	// Under the thread sanitizer every program pauses a second as it ends,
	// most of an update's time; a race it found still fails the program's
	// exit code. The test's own options are kept.
	std::string threadSanitizer("TSAN_OPTIONS=");
	if (const char* options = std::getenv("TSAN_OPTIONS"); options != nullptr && *options != 0)
		threadSanitizer.append(options).push_back(':');
	threadSanitizer += "atexit_sleep_ms=0";
	std::vector<std::string> environment{
		"HOME=" + Home(),
		"XDG_DATA_HOME=" + DataHome(),
		"XDG_CONFIG_HOME=" + Home() + "/.config",
		"XDG_CACHE_HOME=" + Home() + "/.cache",
		"LANG=en_US.UTF-8",
		"TZ=UTC",
		"PATH=" + Fakes(),
		threadSanitizer,
	};
	// A later entry of the same name replaces the usual one.
	for (const std::string& extra : inExtra) {
		// The name keeps its '=', so "HOME=" does not take "HOMEDIR=" with it; "XDG_DATA_HOME=/x"
		// drops the usual entry and adds its own at the end.
		const std::string name = extra.substr(0, extra.find('=') + 1);
		std::erase_if(environment, [&](const std::string& inEntry) { return inEntry.rfind(name, 0) == 0; });
		environment.push_back(extra);
	}
	return environment;
}

// Returns once inCount lines have come or the time is out, with every line so far, which may be
// more or fewer than inCount.
std::vector<std::string> Sandbox::Starts(size_t inCount, int inTimeoutMs)
{
	const std::string text = ReadAvailable(fStarts, inTimeoutMs, [&](const std::string& inText) {
		return static_cast<size_t>(std::count(inText.begin(), inText.end(), '\n')) >= inCount;
	});
	std::vector<std::string> lines;
	std::istringstream stream(text);
	for (std::string line; std::getline(stream, line);)
		lines.push_back(line);
	return lines;
}

void Sandbox::OpenFakeReport(const std::string& inName)
{
	// Must come before FakeReport for the same name: operator[] would otherwise give FakeReport a
	// listener never opened.
	OpenFifo(Path(inName + ".fifo"), fFakes[inName]);
}

std::string Sandbox::FakeReport(const std::string& inName, int inTimeoutMs)
{
	// A fake's report is done when it has written a line "end".
	return ReadAvailable(fFakes[inName], inTimeoutMs,
						 [](const std::string& inText) { return inText.find("end\n") != std::string::npos; });
}

std::vector<std::string> Sandbox::TrashNames() const
{
	// The freedesktop trash layout: trashed entries are kept under Trash/files of the data home.
	return ListNames(DataHome() + "/Trash/files");
}

// Anything the updater left beside the installed bundle under an old name.
std::vector<std::string> Sandbox::SetAside() const
{
	std::vector<std::string> names;
	for (const std::string& name : ListNames(Path("apps")))
		if (name.rfind("Sample_old", 0) == 0)
			names.push_back(name);
	return names;
}

// The first log file, in sorted order, whose name ends "_1.txt"; empty text when there is none.
std::string Sandbox::LogText() const
{
	for (const std::string& name : ListNames(Logs()))
		if (name.size() > 6 && name.compare(name.size() - 6, 6, "_1.txt") == 0)
			return ReadFile(Logs() + "/" + name);
	return std::string();
}

// Uses lchown and an iterator that does not follow links, so nothing outside the sandbox changes
// owner.
void Sandbox::GiveTo(uid_t inUser, gid_t inGroup) const
{
	std::error_code ignored;
	ChangeOwner(fRoot, inUser, inGroup);
	for (auto it = std::filesystem::recursive_directory_iterator(fRoot, ignored);
		 it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
		ChangeOwner(it->path().string(), inUser, inGroup);
}

bool HasLogLine(const std::string& inLog, const std::string& inLevel, const std::string& inText)
{
	// A substring of a message of that one level, not of the whole line.
	for (const std::string& message : LogMessages(inLog, inLevel))
		if (message.find(inText) != std::string::npos)
			return true;
	return false;
}

std::vector<std::string> LogMessages(const std::string& inLog, const std::string& inLevel)
{
	// "<sequence> <time> [<source>] <LEVEL> - <message>"
	std::vector<std::string> messages;
	std::istringstream stream(inLog);
	// For "INFO" a line "12 10:00:00 [Updater] INFO - Update successful - x" gives "Update
	// successful - x". The " [" must come before the marker, so text whose message only quotes a
	// marker is not taken for a log line.
	const std::string marker = " " + inLevel + " - ";
	for (std::string line; std::getline(stream, line);) {
		const size_t at = line.find(marker);
		if (at != std::string::npos && line.find(" [") < at)
			messages.push_back(line.substr(at + marker.size()));
	}
	return messages;
}

Caller::Caller()
{
	int control[2];
	if (::pipe2(control, O_CLOEXEC) != 0) {
		ADD_FAILURE() << "no pipe";
		return;
	}
	// The child blocks on a read of the pipe and ends only when it sees an end of file, that is
	// when every write end has been closed.
	fPid = ::fork();
	if (fPid == 0) {
		// Only its own end: a write end of another caller's pipe kept here
		// would keep that caller from ever seeing its quit.
		if (control[0] > 3)
			::close_range(3, control[0] - 1, 0);
		::close_range(control[0] + 1, ~0U, 0);
		char byte;
		// Retried on signals; _exit skips the parent's exit handlers copied by fork.
		while (::read(control[0], &byte, 1) < 0 && errno == EINTR) {
		}
		::_exit(0);
	}
	::close(control[0]);
	fControl = control[1];
}

// Quit before Reap: waiting first would block for ever on a child still reading.
Caller::~Caller()
{
	Quit();
	Reap();
}

void Caller::Quit()
{
	if (fControl >= 0)
		::close(fControl);
	fControl = -1;
}

// Waits once, then clears fPid so that a second call returns at once.
void Caller::Reap()
{
	if (fPid <= 0)
		return;
	int status = 0;
	while (::waitpid(fPid, &status, 0) < 0 && errno == EINTR) {
	}
	fPid = -1;
}

UpdaterRun::~UpdaterRun()
{
	// A run still going is killed and reaped so that no updater outlives its test.
	if (fPid > 0 && !fExited) {
		Kill(SIGKILL);
		Wait(10000);
	}
	for (int fd : {fPidFd, fOut, fErr})
		if (fd >= 0)
			::close(fd);
}

bool UpdaterRun::Start(const RunOptions& inOptions)
{
	int out[2], err[2];
	if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
		return false;
	// An empty executable means the usual updater; argv[0] is the path that execve runs.
	std::vector<std::string> arguments{inOptions.fExecutable.empty() ? UpdaterExecutable() : inOptions.fExecutable};
	arguments.insert(arguments.end(), inOptions.fArguments.begin(), inOptions.fArguments.end());
	// The argument and environment arrays are built before fork, so the child only points into
	// memory it already has.
	std::vector<char*> argv;
	for (std::string& argument : arguments)
		argv.push_back(argument.data());
	argv.push_back(nullptr);
	std::vector<std::string> environment = inOptions.fEnvironment;
	std::vector<char*> envp;
	for (std::string& entry : environment)
		envp.push_back(entry.data());
	envp.push_back(nullptr);

	fPid = ::fork();
	// Exit codes 125, 126 and 127 tell a failed chdir, a failed set-up and a failed execve apart.
	// dup2 leaves the new standard descriptors open across execve, while the pipes' own ends close
	// there.
	if (fPid == 0) {
		const int input = ::open("/dev/null", O_RDONLY);
		::dup2(input, STDIN_FILENO);
		::dup2(out[1], STDOUT_FILENO);
		::dup2(err[1], STDERR_FILENO);
		if (!inOptions.fWorkingFolder.empty() && ::chdir(inOptions.fWorkingFolder.c_str()) != 0)
			::_exit(125);
		if (inOptions.fChildSetUp && !inOptions.fChildSetUp())
			::_exit(126);
		::execve(argv[0], argv.data(), envp.data());
		::_exit(127);
	}
	::close(out[1]);
	::close(err[1]);
	fOut = out[0];
	fErr = err[0];
	// The write ends are closed even when fork failed, and the read ends are kept for the
	// destructor.
	if (fPid < 0)
		return false;
	// The child is not reaped until Pump's waitid, so its pid cannot have been reused before this
	// call.
	fPidFd = PidFdOpen(fPid);
	return fPidFd >= 0;
}

void UpdaterRun::Pump(int inTimeoutMs, const std::function<bool()>& inDone)
{
	const long long deadline = NowMs() + inTimeoutMs;
	while (!inDone()) {
		// A descriptor of -1 is ignored by poll, so a pipe already at its end and a process
		// already reaped drop out of the wait.
		pollfd waits[3] = {{fOut, POLLIN, 0}, {fErr, POLLIN, 0}, {fExited ? -1 : fPidFd, POLLIN, 0}};
		const int left = Remaining(deadline);
		if (left == 0)
			return;
		if (::poll(waits, 3, left) < 0 && errno != EINTR)
			return;
		int* fds[2] = {&fOut, &fErr};
		std::string* texts[2] = {&fOutput, &fErrors};
		for (int i = 0; i < 2; ++i) {
			if (waits[i].revents == 0)
				continue;
			char buffer[4096];
			const ssize_t got = ::read(*fds[i], buffer, sizeof(buffer));
			if (got > 0) {
				// An end of file, or any error but an interrupt, closes that pipe and marks it -1.
				texts[i]->append(buffer, static_cast<size_t>(got));
			} else if (got == 0 || errno != EINTR) {
				::close(*fds[i]);
				*fds[i] = -1;
			}
		}
		if (waits[2].revents != 0 && !fExited) {
			siginfo_t info {};
			// Reaps the child through the pidfd; an exit gives its code and signal 0, a kill by
			// SIGKILL gives code -1 and signal 9.
			if (::waitid(P_PIDFD, static_cast<id_t>(fPidFd), &info, WEXITED) == 0) {
				fExited = true;
				fExitCode = info.si_code == CLD_EXITED ? info.si_status : -1;
				fSignal = info.si_code == CLD_EXITED ? 0 : info.si_status;
			}
		}
	}
}

// fOutputRead marks how much of fOutput has been handed out; a timeout, or an output ending
// without a newline, gives an empty string.
std::string UpdaterRun::ReadOutputLine(int inTimeoutMs)
{
	Pump(inTimeoutMs, [&] { return fOutput.find('\n', fOutputRead) != std::string::npos || fOut < 0; });
	const size_t end = fOutput.find('\n', fOutputRead);
	if (end == std::string::npos)
		return std::string();
	std::string line = fOutput.substr(fOutputRead, end - fOutputRead);
	fOutputRead = end + 1;
	return line;
}

bool UpdaterRun::OutputEnds(int inTimeoutMs)
{
	// True once every holder of the output's write end has closed it, grandchildren included.
	Pump(inTimeoutMs, [&] { return fOut < 0; });
	return fOut < 0;
}

bool UpdaterRun::Wait(int inTimeoutMs)
{
	// The streams may stay open in a detached grandchild: the end of the
	// process is what counts, then what is left in the pipes.
	Pump(inTimeoutMs, [&] { return fExited; });
	if (!fExited)
		return false;
	for (int* fd : {&fOut, &fErr}) {
		if (*fd < 0)
			continue;
		::fcntl(*fd, F_SETFL, O_NONBLOCK);
		char buffer[4096];
		ssize_t got;
		while ((got = ::read(*fd, buffer, sizeof(buffer))) > 0)
			(fd == &fOut ? fOutput : fErrors).append(buffer, static_cast<size_t>(got));
	}
	return true;
}

void UpdaterRun::Kill(int inSignal)
{
	// Sent through the pidfd, so it cannot reach a later process given the same pid; nothing is
	// sent once the run has ended.
	if (fPidFd >= 0 && !fExited)
		::syscall(SYS_pidfd_send_signal, fPidFd, inSignal, nullptr, 0);
}

RunResult RunUpdater(const RunOptions& inOptions, int inTimeoutMs)
{
	RunResult result;
	UpdaterRun run;
	if (!run.Start(inOptions)) {
		ADD_FAILURE() << "the updater could not be started";
		return result;
	}
	// A run over its time fails the test, then is killed and given ten seconds more to be reaped
	// before the results are read.
	if (!run.Wait(inTimeoutMs)) {
		ADD_FAILURE() << "the updater did not end within " << inTimeoutMs << " ms";
		run.Kill(SIGKILL);
		run.Wait(10000);
	}
	result.fExitCode = run.ExitCode();
	result.fSignal = run.Signal();
	result.fOutput = run.Output();
	result.fErrors = run.Errors();
	return result;
}

std::vector<std::string> UsualArguments(const Sandbox& inSandbox, const std::vector<std::string>& inBefore)
{
	std::vector<std::string> arguments = inBefore;
	// The extra options come first, then the log folder and the two bundle paths as positional
	// arguments.
	arguments.insert(arguments.end(), {"--log-dir", inSandbox.Logs(), inSandbox.Installed(), inSandbox.Update()});
	return arguments;
}

bool FindNobody(uid_t& outUser, gid_t& outGroup)
{
	// False unless the tests run with an effective user of root and the system knows the user
	// nobody.
	if (::geteuid() != 0)
		return false;
	const passwd* entry = ::getpwnam("nobody");
	if (entry == nullptr)
		return false;
	outUser = entry->pw_uid;
	outGroup = entry->pw_gid;
	return true;
}

} // namespace qirn::e2e
