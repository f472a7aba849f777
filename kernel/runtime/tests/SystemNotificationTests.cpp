/*
 * Drives VSystem::DisplayNotification and CancelAllPendingUserNotifications against a shell script
 * named zenity placed first on PATH, checking the arguments the alert passes and how the script's
 * output and exit code turn back into an ENotificationResponse. The FakeZenity fixture writes the
 * script, points the environment at it and reads back the argument file the script rewrites on
 * each run. Each test sets the QIRN_TEST_ZENITY_* variables before a call to choose what the
 * script prints, how it ends or whether it blocks. Other tests clear DISPLAY or empty PATH to
 * check the standard-error fallback, or run a probe copied into a bundle layout to check the
 * window icon.
 */
#include "core/VString.h"
#include "runtime/VSystem.h"
#include "testing/ProbeOutput.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qirn {
namespace {

// A fake zenity first on PATH in a graphical session. It records its
// arguments, one a line, prints what the test asks (the title of an extra
// button) and ends with the code the test asks for, or by a signal.
class FakeZenity : public ::testing::Test {
protected:
	// Each run of the script overwrites the arguments file, so Arguments() only reflects the
	// latest alert. In the FIFO branch the shell writes its own pid and then execs sleep, which
	// keeps that pid, so the pid read by the cancel test is the sleeping dialog itself.
	void SetUp() override
	{
		const std::string script = fFolder / "zenity";
		std::ofstream(script) << "#!/bin/sh\n"
								 "printf '%s\\n' \"$@\" > \"$QIRN_TEST_ZENITY_ARGS\"\n"
								 "if [ -n \"$QIRN_TEST_ZENITY_FIFO\" ]; then echo $$ > \"$QIRN_TEST_ZENITY_FIFO\"; exec sleep 600; fi\n"
								 "if [ -n \"$QIRN_TEST_ZENITY_PRINT\" ]; then printf '%s\\n' \"$QIRN_TEST_ZENITY_PRINT\"; fi\n"
								 "if [ -n \"$QIRN_TEST_ZENITY_SIGNAL\" ]; then kill -TERM $$; fi\n"
								 "exit \"${QIRN_TEST_ZENITY_EXIT:-0}\"\n";
		::chmod(script.c_str(), 0755);
		// Prepending the temp folder makes this script win over any real zenity, while the rest of
		// PATH is kept so that sleep, used by the FIFO branch, is still found.
		fEnvironment.Set("PATH", fFolder.Path() + ":" + std::getenv("PATH"));
		fEnvironment.Set("DISPLAY", ":99");
		// With WAYLAND_DISPLAY removed and DISPLAY set, the session looks graphical through
		// DISPLAY alone, whatever the machine running the tests has set.
		fEnvironment.Remove("WAYLAND_DISPLAY");
		fEnvironment.Set("QIRN_TEST_ZENITY_ARGS", fFolder / "arguments");
		// Values left in the outer environment would change how the script ends, so every per-test
		// switch starts cleared.
		fEnvironment.Remove("QIRN_TEST_ZENITY_FIFO");
		fEnvironment.Remove("QIRN_TEST_ZENITY_PRINT");
		fEnvironment.Remove("QIRN_TEST_ZENITY_SIGNAL");
		fEnvironment.Remove("QIRN_TEST_ZENITY_EXIT");
	}

	// Splits the recorded file on newlines, so an argument that itself held a newline would come
	// back as several entries; the result is empty if the script never ran.
	std::vector<std::string> Arguments() const
	{
		std::vector<std::string> lines;
		std::ifstream file(fFolder / "arguments");
		for (std::string line; std::getline(file, line);)
			lines.push_back(line);
		return lines;
	}

	bool HasArgument(const std::string& inArgument) const
	{
		for (const std::string& argument : Arguments())
			if (argument == inArgument)
				return true;
		return false;
	}

	testing::TempFolder fFolder;
	testing::ScopedEnvironment fEnvironment;
};

// How the simulated user ends the dialog: one of up to three buttons, closing the window, or the
// dialog dying by a signal.
enum class Press { kDefault, kAlternate, kOther, kClosed, kKilled };

// The press and labels decide what the script prints and its exit code; fExpected is what
// DisplayNotification must then report.
struct PressCase {
	uint32 fFlags;
	Press fPress;
	ENotificationResponse fExpected;
	const char* fDefaultLabel;
	const char* fAlternateLabel; // null: a single-button alert
	const char* fOtherLabel;	 // null: no extra button
};

// clang-format off
const PressCase kPressCases[] = {
	{2,       Press::kDefault,   ENR_NO,        "No",     "Yes",    nullptr},
	{2,       Press::kAlternate, ENR_YES,       "No",     "Yes",    nullptr},
	{2 | 16,  Press::kDefault,   ENR_YES,       "Yes",    "No",     nullptr},
	{1,       Press::kDefault,   ENR_CANCEL,    "Cancel", "OK",     nullptr},
	{1 | 16,  Press::kDefault,   ENR_OK,        "OK",     "Cancel", nullptr},
	{1 | 16,  Press::kAlternate, ENR_CANCEL,    "OK",     "Cancel", nullptr},
	{4,       Press::kDefault,   ENR_CANCEL,    "Cancel", "No",     "Yes"},
	{4,       Press::kAlternate, ENR_NO,        "Cancel", "No",     "Yes"},
	{4,       Press::kOther,     ENR_YES,       "Cancel", "No",     "Yes"},
	{4 | 16,  Press::kDefault,   ENR_YES,       "Yes",    "No",     "Cancel"},
	{4 | 16,  Press::kOther,     ENR_CANCEL,    "Yes",    "No",     "Cancel"},
	{4 | 32,  Press::kDefault,   ENR_NO,        "No",     "Yes",    "Cancel"},
	{4 | 48,  Press::kDefault,   ENR_CANCEL,    "Cancel", "No",     "Yes"},
	{5,       Press::kDefault,   ENR_RETRY,     "Retry",  "Ignore", "Abort"},
	{5,       Press::kAlternate, ENR_IGNORE,    "Retry",  "Ignore", "Abort"},
	{5,       Press::kOther,     ENR_ABORT,     "Retry",  "Ignore", "Abort"},
	{5 | 16,  Press::kDefault,   ENR_RETRY,     "Retry",  "Ignore", "Abort"},
	{0,       Press::kDefault,   ENR_OK,        "OK",     nullptr,  nullptr},
	{3 | 16,  Press::kDefault,   ENR_OK,        "OK",     nullptr,  nullptr},
	// A window closed without a button is no answer, whatever the buttons.
	{0,       Press::kClosed,    ENR_CANCELLED, "OK",     nullptr,  nullptr},
	{1,       Press::kClosed,    ENR_CANCELLED, "Cancel", "OK",     nullptr},
	{2,       Press::kClosed,    ENR_CANCELLED, "No",     "Yes",    nullptr},
	{4,       Press::kClosed,    ENR_CANCELLED, "Cancel", "No",     "Yes"},
	{5,       Press::kClosed,    ENR_CANCELLED, "Retry",  "Ignore", "Abort"},
	{2,       Press::kKilled,    ENR_CANCELLED, "No",     "Yes",    nullptr},
};
// clang-format on

TEST_F(FakeZenity, ButtonsAndAnswersFollowTheFlags)
{
	for (const PressCase& test : kPressCases) {
		SCOPED_TRACE("flags " + std::to_string(test.fFlags) + ", press " + std::to_string(static_cast<int>(test.fPress)));
		// The fixture and its environment are shared by all cases in the loop, so a print or
		// signal switch left from the previous case would change this one.
		fEnvironment.Remove("QIRN_TEST_ZENITY_PRINT");
		fEnvironment.Remove("QIRN_TEST_ZENITY_SIGNAL");
		const bool oneButton = test.fAlternateLabel == nullptr;
		// A single button ends with 0; with more, each is an extra button,
		// which prints its title and ends with 1, as closing the window does.
		fEnvironment.Set("QIRN_TEST_ZENITY_EXIT", oneButton && test.fPress == Press::kDefault ? "0" : "1");
		// The printed title is the label of the pressed button; closed and killed presses print
		// nothing, so the answer must come from the exit code alone. For example flags 4 with
		// kOther prints "Yes", exits 1 and must give ENR_YES.
		const char* printed = test.fPress == Press::kDefault ? test.fDefaultLabel
				: test.fPress == Press::kAlternate			 ? test.fAlternateLabel
				: test.fPress == Press::kOther				 ? test.fOtherLabel
															 : nullptr;
		// A single-button alert has no extra button to name, so nothing is printed and exit 0
		// alone means its button was pressed.
		if (!oneButton && printed != nullptr)
			fEnvironment.Set("QIRN_TEST_ZENITY_PRINT", printed);
		// The script sends itself SIGTERM before reaching its exit line, so the dialog ends by
		// signal with nothing printed, and the table expects ENR_CANCELLED.
		if (test.fPress == Press::kKilled)
			fEnvironment.Set("QIRN_TEST_ZENITY_SIGNAL", "1");

		// ENR_NONE is not among the expected responses, so a response left unset cannot pass.
		ENotificationResponse response = ENR_NONE;
		ASSERT_TRUE(VSystem::DisplayNotification(VString("Title"), VString("Message"), test.fFlags, &response));
		EXPECT_EQ(response, test.fExpected);

		// One button: an info dialog whose only button is relabelled with --ok-label, and no extra
		// buttons at all.
		if (oneButton) {
			EXPECT_TRUE(HasArgument("--info"));
			EXPECT_TRUE(HasArgument(std::string("--ok-label=") + test.fDefaultLabel));
			for (const std::string& argument : Arguments())
				EXPECT_NE(argument.rfind("--extra-button", 0), 0u) << argument;
			continue;
		}
		// With two or three buttons every label, the default's included, must come as
		// --extra-button, which is why neither --ok-label nor --cancel-label may appear.
		EXPECT_TRUE(HasArgument("--question"));
		EXPECT_TRUE(HasArgument("--switch"));
		std::vector<std::string> buttons;
		for (const std::string& argument : Arguments()) {
			EXPECT_NE(argument.rfind("--ok-label", 0), 0u) << argument;
			EXPECT_NE(argument.rfind("--cancel-label", 0), 0u) << argument;
			if (argument.rfind("--extra-button=", 0) == 0)
				buttons.push_back(argument.substr(15));
		}
		// Extra buttons are expected in the order other, alternate, default, the default last; for
		// flags 4 that is Yes, No, Cancel.
		std::vector<std::string> expected;
		if (test.fOtherLabel != nullptr)
			expected.push_back(test.fOtherLabel);
		expected.push_back(test.fAlternateLabel);
		expected.push_back(test.fDefaultLabel);
		EXPECT_EQ(buttons, expected);
	}
}

TEST_F(FakeZenity, TitleAndMessage)
{
	struct Case {
		const char* fTitle;
		const char* fMessage;
		const char* fShownTitle;
		const char* fShownText;
	};
	// When title or message is empty, the other text fills both --title and --text, so neither the
	// window title nor the body is blank.
	const Case cases[] = {
		{"Initialization failed", "Needs a newer system", "Initialization failed", "Needs a newer system"},
		// No title: the message is the header.
		{"", "Only a message", "Only a message", "Only a message"},
		{"Only a title", "", "Only a title", "Only a title"},
		// Markup characters are the caller's text, never read as markup.
		{"<b>", "a < b & c", "<b>", "a < b & c"},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.fTitle);
		ENotificationResponse response = ENR_NONE;
		ASSERT_TRUE(VSystem::DisplayNotification(VString(test.fTitle), VString(test.fMessage), 0, &response));
		EXPECT_TRUE(HasArgument(std::string("--title=") + test.fShownTitle));
		EXPECT_TRUE(HasArgument(std::string("--text=") + test.fShownText));
		// --no-markup makes zenity show the angle brackets and ampersand of the last case as
		// written instead of parsing them.
		EXPECT_TRUE(HasArgument("--no-markup"));
	}
}

TEST_F(FakeZenity, CautionLevel)
{
	ENotificationResponse response = ENR_NONE;
	// As the checks below show, 512 alone asks for the warning dialog, 512 with 2 gives the
	// dialog-warning icon, and 2 alone gives no such icon.
	ASSERT_TRUE(VSystem::DisplayNotification(VString("T"), VString("M"), 512, &response));
	EXPECT_TRUE(HasArgument("--warning"));
	ASSERT_TRUE(VSystem::DisplayNotification(VString("T"), VString("M"), 512 | 2, &response));
	EXPECT_TRUE(HasArgument("--icon-name=dialog-warning"));
	ASSERT_TRUE(VSystem::DisplayNotification(VString("T"), VString("M"), 2, &response));
	// HasArgument reads only the latest run's file, so this sees the last call alone and not the
	// arguments of the two before.
	EXPECT_FALSE(HasArgument("--icon-name=dialog-warning"));
}

// Shown without waiting, the alert stays up on its own until cancelled.
TEST_F(FakeZenity, PendingNotificationsAreCancelled)
{
	const std::string fifo = fFolder / "started";
	// A FIFO rather than a plain file lets the test block until the script has really started and
	// written its pid, with no polling.
	ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
	fEnvironment.Set("QIRN_TEST_ZENITY_FIFO", fifo);
	// A null response pointer is the not-waiting case: the call returns while the script is still
	// asleep.
	ASSERT_TRUE(VSystem::DisplayNotification(VString("Pending"), VString("M"), 2, nullptr));

	// Opening the reading end waits for the dialog to write its id.
	std::ifstream started(fifo);
	pid_t pid = 0;
	ASSERT_TRUE(started >> pid);
	ASSERT_GT(pid, 0);
	// Signal 0 sends nothing; it only checks that the process exists.
	EXPECT_EQ(::kill(pid, 0), 0);

	VSystem::CancelAllPendingUserNotifications();
	// Ended and reaped: the id names no process of ours any more.
	EXPECT_EQ(::kill(pid, 0), -1);
	EXPECT_EQ(errno, ESRCH);
	VSystem::CancelAllPendingUserNotifications(); // nothing left: no effect
}

// A zenity that cannot be started: nothing is shown and nothing answered.
TEST_F(FakeZenity, AnAlertThatCannotStartAnswersFalse)
{
	// A shebang naming an interpreter that does not exist makes starting the script fail, so no
	// dialog process runs.
	std::ofstream(fFolder / "zenity", std::ios::trunc) << "#!/nonexistent/interpreter\n";
	// A value outside the listed responses, so the check below shows the response is left
	// untouched when the alert cannot start.
	ENotificationResponse response = static_cast<ENotificationResponse>(99);
	EXPECT_FALSE(VSystem::DisplayNotification(VString("T"), VString("M"), 2, &response));
	EXPECT_EQ(response, 99);
}

// The alert shows the application's icon, found in its bundle's resources
// by the name its Info.plist gives, with or without its extension.
TEST_F(FakeZenity, TheBundlesIconIsTheWindowIcon)
{
	struct Case {
		const char* fPlistName; // null: no CFBundleIconFile
		const char* fFileName;	// null: no icon file
		bool fShown;
	};
	// A plist name without extension finds App.icns, one with an extension must match the file
	// exactly, and a name with no such file or no CFBundleIconFile key gives no icon.
	const Case cases[] = {
		{"App", "App.icns", true},
		{"App.png", "App.png", true},
		{"Missing", "App.icns", false},
		{nullptr, "App.icns", false},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.fPlistName != nullptr ? test.fPlistName : "(none)");
		// A fresh folder per case keeps one bundle's files from being found by the next.
		testing::TempFolder bundle;
		const std::string contents = bundle / "Demo.app/Contents";
		std::filesystem::create_directories(contents + "/MacOS");
		std::filesystem::create_directories(contents + "/Resources");
		std::ofstream plist(contents + "/Info.plist");
		plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
		if (test.fPlistName != nullptr)
			plist << "<key>CFBundleIconFile</key><string>" << test.fPlistName << "</string>";
		plist << "</dict></plist>\n";
		// Closed before the probe runs so the plist is complete on disk when it is read.
		plist.close();
		if (test.fFileName != nullptr)
			std::ofstream(contents + "/Resources/" + test.fFileName) << "icon";
		const std::string program = contents + "/MacOS/probe";
		// Copying the probe into Contents/MacOS gives it this bundle as its own.
		std::filesystem::copy_file(QIRN_PROBE_DIR "/qirn_probe_notification", program);

		// The arguments checked below are those the fake zenity wrote while the probe ran, so the
		// probe must see the fixture's PATH.
		const testing::ProbeOutput output = testing::RunProbe(program);
		ASSERT_EQ(output.fExitCode, 0);
		EXPECT_EQ(output.fValues.at("shown"), "1");
		EXPECT_EQ(output.fValues.at("response"), "1");
		bool hasIcon = false;
		for (const std::string& argument : Arguments()) {
			if (argument.rfind("--window-icon=", 0) == 0) {
				hasIcon = true;
				// The icon is passed as the full path of the file found, with its real extension:
				// App.icns for the plist name App.
				EXPECT_EQ(argument, "--window-icon=" + contents + "/Resources/" + test.fFileName);
			}
		}
		EXPECT_EQ(hasIcon, test.fShown);
	}
}

// Without a graphical session, or without zenity, the text goes to standard
// error and the default button answers.
TEST(SystemNotifications, StandardErrorWithoutAGraphicalSession)
{
	// An empty folder as PATH leaves no zenity to find while DISPLAY is still set.
	testing::TempFolder emptyFolder;
	struct Case {
		bool fWithDisplay; // a display but no zenity on PATH
		uint32 fFlags;
		const char* fTitle;
		const char* fMessage;
		ENotificationResponse fExpected;
		const char* fWritten;
	};
	// clang-format off
	const Case cases[] = {
		{false, 2,      "Update failed", "See the log", ENR_NO,     "Update failed: See the log\n"},
		{false, 2 | 16, "T",             "M",           ENR_YES,    "T: M\n"},
		{false, 5,      "Assert Failed", "Condition",   ENR_RETRY,  "Assert Failed: Condition\n"},
		{false, 0,      "Debug",         "Hello",       ENR_OK,     "Debug: Hello\n"},
		{false, 4,      "",              "Only message", ENR_CANCEL, "Only message\n"},
		{false, 1 | 16, "Only title",    "",            ENR_OK,     "Only title\n"},
		{true,  4 | 32, "T",             "M",           ENR_NO,     "T: M\n"},
	};
	// clang-format on
	for (const Case& test : cases) {
		SCOPED_TRACE(std::string(test.fTitle) + "/" + test.fMessage);
		// A new ScopedEnvironment each round, so every case starts again from the outer
		// environment.
		testing::ScopedEnvironment environment;
		environment.Remove("WAYLAND_DISPLAY");
		if (test.fWithDisplay) {
			environment.Set("DISPLAY", ":99");
			environment.Set("PATH", emptyFolder.Path());
		} else {
			environment.Remove("DISPLAY");
		}
		ENotificationResponse response = ENR_NONE;
		::testing::internal::CaptureStderr();
		// Title and message are joined by ": " and a newline; when one is empty only the other is
		// written. The answer is the default button's, e.g. ENR_NO for flags 4 | 32, as in the
		// fake-zenity table.
		const bool shown = VSystem::DisplayNotification(VString(test.fTitle), VString(test.fMessage), test.fFlags, &response);
		const std::string written = ::testing::internal::GetCapturedStderr();
		EXPECT_TRUE(shown);
		EXPECT_EQ(response, test.fExpected);
		EXPECT_EQ(written, test.fWritten);
	}
}

TEST(SystemNotifications, StandardErrorWithoutWaiting)
{
	testing::ScopedEnvironment environment;
	environment.Remove("WAYLAND_DISPLAY");
	environment.Remove("DISPLAY");
	::testing::internal::CaptureStderr();
	// The text is written at once even when nobody waits for an answer.
	EXPECT_TRUE(VSystem::DisplayNotification(VString("T"), VString("Not waited for"), 2, nullptr));
	EXPECT_EQ(::testing::internal::GetCapturedStderr(), "T: Not waited for\n");
	// Called with nothing pending after a standard-error alert; the test only needs it to return.
	VSystem::CancelAllPendingUserNotifications();
}

} // namespace
} // namespace qirn
