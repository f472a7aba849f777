/*
 * Parses the updater's command line into the outdated and up-to-date bundle paths, the restart,
 * log and client-info paths, and its flags. Parse registers every option with the kernel parser
 * and runs it. It then reconciles the two positional arguments with --outdated-app and
 * --uptodate-app. FromWorkingFolder resolves relative texts against the working folder, and
 * FixFolderPathSpec adds a trailing slash to folder paths before they become POSIX paths.
 */
#include "VUpdateCommandLine.h"

#include "files/platform/XLinuxPathBytes.h"
#include "process/VCommandLineParser.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace qirn {

namespace {

// The path a relative text names from the working folder, as a user typing
// it means it: its "." steps dropped, and each ".." taking the folder the
// steps before it lead to on the disk (through links), or the previous
// step when that does not exist. A full path, or a text that cannot be
// carried, is left as it is.
VString FromWorkingFolder(const VString& inText)
{
	// GetUniChar counts from 1, so this tests the first character for a leading slash.
	if (inText.IsEmpty() || inText.GetUniChar(1) == u'/')
		return inText;
	std::string relative;
	char working[PATH_MAX] = {};
	if (!XLinuxPathBytes::ToBytes(inText, relative) || ::getcwd(working, sizeof working) == nullptr)
		return inText;
	std::string path(working);
	size_t start = 0;
	// A trailing slash gives one more pass with an empty step, which is skipped. For "a/../b" from
	// /home/u, "a" gives /home/u/a. The ".." then resolves it when it exists and drops its last
	// step, back to /home/u, and "b" gives /home/u/b.
	while (start <= relative.size()) {
		size_t end = relative.find('/', start);
		if (end == std::string::npos)
			end = relative.size();
		const std::string step = relative.substr(start, end - start);
		if (step == "..") {
			char real[PATH_MAX] = {};
			if (::realpath(path.c_str(), real) != nullptr)
				path = real;
			const size_t slash = path.rfind('/');
			// At the root the slash is at 0, so the path stays "/" and ".." never climbs above it.
			path.resize(slash == 0 ? 1 : slash);
		} else if (!step.empty() && step != ".") {
			// No slash is added when the path already ends in one, so the root gives "/b" and not
			// "//b".
			if (path.back() != '/')
				path += '/';
			path += step;
		}
		start = end + 1;
	}
	VString text;
	XLinuxPathBytes::ToText(path.data(), path.size(), text);
	return text;
}

} // namespace

void VUpdateCommandLine::FixFolderPathSpec(const VString& inText, FilePathStyle /*inStyle*/, VFilePath& outPath)
{
	if (inText.IsEmpty()) {
		outPath.Clear();
		return;
	}
	VString text = FromWorkingFolder(inText);
	// A folder path needs a final slash, so "/apps/Old" becomes "/apps/Old/".
	if (text.GetUniChar(text.GetLength()) != u'/')
		text.AppendUniChar(u'/');
	outPath.FromFullPath(text, FPS_POSIX);
}

uint32 VUpdateCommandLine::Parse(VCommandLineParser& ioParser, const VString& inVersion)
{
	int pid = -1;
	bool silent = false;
	VString installPath;
	VString restartParams;
	VString callerLog;
	VString logDir;
	VString clientInfo;
	VString outdated;
	VString upToDate;
	std::vector<VString> positional;
	bool restartHeadless = false;
	bool version = false;

	ioParser.AddParagraph(VString("\nQX Updater\n\t\tUpdates an existing QX application residing at <path of app to "
								  "update> using \t\tnewer versions tored <path of update>\n\n"));
	ioParser.AddOption(VString("pid"), VString("Wait for the caller's pid"), pid);
	ioParser.AddOption(VString("silent"),
					   VString("ensure that no message is displayed in case of error. Errors are still logged though"),
					   silent);
	ioParser.AddOption(
		VString("install-path"),
		VString("indicates where the updated app should be installed instead of <path of app to update>."),
		installPath);
	ioParser.AddOption(VString("restart-params"),
					   VString("indicates the full path to the QXLink \t\tfile that will be passed back to the "
							   "restarted application. This does not \t\tapply if the application is started as a "
							   "service"),
					   restartParams);
	ioParser.AddOption(VString("caller-log"), VString("Restart params"), callerLog);
	ioParser.AddOption(VString("log-dir"), VString("specifies a folder for the updater where log file should be written"),
					   logDir);
	ioParser.AddOption(VString("client-info"),
					   VString("path of the client customization file. Using this \t\toption IMPLIES that application "
							   "is a QX-based client, which incurs special processing."),
					   clientInfo);
	ioParser.AddOption(VString("outdated-app"), VString("Outdated application bundle path"), outdated);
	ioParser.AddOption(VString("uptodate-app"), VString("Up-to-date application bundle path"), upToDate);
	ioParser.SetPositionalOption(positional);
	ioParser.AddOption(VString("restart-headless"), VString("Restart the application in headless mode."),
					   restartHeadless);
	ioParser.AddParagraph(VString("\nHelp:\n"));
	ioParser.AddOption(VString("version"), VString("Print the version and exits"), version);

	const uint32 parsed = ioParser.Parse();
	// The integer and flag options are taken whatever follows.
	fCallerPid = pid;
	fSilent = silent;
	fRestartHeadless = restartHeadless;
	// A nonzero parser result is answered as is, before the version or the paths are looked at.
	if (parsed != 0)
		return parsed;

	if (version) {
		ioParser.Print(inVersion);
		// Answers 2 after printing the version and leaves every path unset.
		return 2;
	}

	uint32 result = 0;
	bool checkEmpty = true;
	// With two positional arguments, the first is the outdated bundle and the second the
	// up-to-date one. An option given as well must match its positional value.
	if (positional.size() == 2) {
		if (!outdated.IsEmpty()) {
			if (!outdated.EqualToString(positional[0], false))
				result = ioParser.PrintArgumentError(VString("mismatched value for option --outdated-app\n"));
		} else {
			outdated = positional[0];
		}
		if (!upToDate.IsEmpty()) {
			if (!upToDate.EqualToString(positional[1], false))
				return ioParser.PrintArgumentError(VString("mismatched value for option --uptodate-app\n"));
		} else {
			upToDate = positional[1];
		}
		// After an outdated mismatch the up-to-date value is still checked, but the empty checks
		// are skipped, so that mismatch is the only message.
		checkEmpty = result == 0;
	} else if (positional.size() == 1) {
		return ioParser.PrintArgumentError(VString("not enough arguments from the command line (required <dest> <src>)\n"));
	} else if (positional.size() > 2) {
		return ioParser.PrintArgumentError(VString("two many arguments from the command line"));
	}
	// With no positional arguments both options must be given. Each missing one prints its
	// message, and the last result printed is answered.
	if (checkEmpty) {
		if (upToDate.IsEmpty())
			result = ioParser.PrintArgumentError(VString("mismatched value for option --uptodate-app\n"));
		if (outdated.IsEmpty())
			result = ioParser.PrintArgumentError(VString("mismatched value for option --outdated-app\n"));
	}
	if (result != 0)
		return result;

	FixFolderPathSpec(outdated, FPS_POSIX, fOutdatedApp);
	FixFolderPathSpec(upToDate, FPS_POSIX, fUpToDateApp);
	// "install-path" is accepted and not used: the update always goes where
	// the outdated bundle is.
	fInstallPath = fOutdatedApp;
	// An empty text clears the path. These file paths do not get the slash that FixFolderPathSpec
	// adds.
	if (restartParams.IsEmpty())
		fRestartParams.Clear();
	else
		fRestartParams.FromFullPath(FromWorkingFolder(restartParams), FPS_POSIX);
	// Only whether caller-log was given is kept, not its text.
	fCallerLog = !callerLog.IsEmpty();
	// An empty log-dir clears fLogFolder through FixFolderPathSpec.
	FixFolderPathSpec(logDir, FPS_POSIX, fLogFolder);
	// An empty client-info leaves fClientInfoFile as it was.
	if (!clientInfo.IsEmpty())
		fClientInfoFile.FromFullPath(FromWorkingFolder(clientInfo), FPS_POSIX);
	return 0;
}

} // namespace qirn
