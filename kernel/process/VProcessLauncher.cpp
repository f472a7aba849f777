/*
 * Wraps a POSIX child-process launcher that it owns through fImpl and passes each setting and call
 * straight on to it. A launcher is configured (binary, arguments, environment, folder,
 * redirections), then started, then written to and read from, then shut down. ExecuteCommandLine
 * runs that whole sequence in one call. From the options and the buffers given, it chooses whether
 * to collect the outputs, discard them, or hand the running launcher back to the caller. SinkInto
 * turns an optional memory buffer into the data sink that the pumping code fills.
 */
#include "process/VProcessLauncher.h"

#include "process/platform/XPosixProcessLauncher.h"

namespace qirn {
namespace {

// A null buffer gives an empty sink, which is passed to the pump as it is; otherwise each piece
// read is appended to the buffer.
XPosixProcessLauncher::DataSink SinkInto(VMemoryBuffer<>* ioBuffer)
{
	if (ioBuffer == nullptr)
		return {};
	// A piece that the buffer cannot take is dropped; reading goes on.
	return [ioBuffer](const void* inData, size_t inSize) { (void)ioBuffer->AddData(inData, inSize); };
}

} // namespace

// The implementation is made here and deleted by the destructor, so each launcher owns exactly
// one.
VProcessLauncher::VProcessLauncher() : fImpl(new XPosixProcessLauncher) {}

VProcessLauncher::~VProcessLauncher()
{
	delete fImpl;
}

void VProcessLauncher::SetDefaultDirectory(const VFilePath& inFolder)
{
	fImpl->SetDefaultDirectory(inFolder);
}

void VProcessLauncher::SetEnvironmentVariable(const VString& inName, const VString& inValue)
{
	fImpl->SetEnvironmentVariable(inName, inValue);
}

void VProcessLauncher::SetEnvironmentVariables(const EnvironmentMap& inVariables)
{
	fImpl->SetEnvironmentVariables(inVariables);
}

void VProcessLauncher::SetBinaryPath(const VString& inPath)
{
	fImpl->SetBinaryPath(inPath);
}

void VProcessLauncher::CreateArgumentsFromFullCommandLine(const VString& inCommandLine)
{
	fImpl->CreateArgumentsFromFullCommandLine(inCommandLine);
}

void VProcessLauncher::AddArgument(const VString& inArgument, bool inQuote)
{
	if (!inQuote) {
		fImpl->AddArgument(inArgument);
		return;
	}
	// Quoting only wraps the text: abc is added as "abc", and any quotes inside it are left as
	// they stand.
	VString quoted(CVSTR("\""));
	quoted += inArgument;
	quoted += u'"';
	fImpl->AddArgument(quoted);
}

void VProcessLauncher::ClearArguments()
{
	fImpl->ClearArguments();
}

void VProcessLauncher::SetWaitClosingChildProcess(int inMilliseconds)
{
	fImpl->SetWaitClosingChildProcess(inMilliseconds);
}

void VProcessLauncher::SetRedirectStandardInput(bool inRedirect)
{
	fImpl->SetRedirectStandardInput(inRedirect);
}

void VProcessLauncher::SetRedirectStandardOutput(bool inRedirect)
{
	fImpl->SetRedirectStandardOutput(inRedirect);
}

void VProcessLauncher::CloseStandardInput()
{
	fImpl->CloseStandardInput();
}

int VProcessLauncher::WriteToChild(const void* inData, unsigned inSize, bool inCloseAfter)
{
	return fImpl->WriteToChild(inData, inSize, inCloseAfter);
}

int VProcessLauncher::WaitForData()
{
	return fImpl->WaitForData();
}

int VProcessLauncher::ReadFromChild(char* outBuffer, long inSize)
{
	return fImpl->ReadFromChild(outBuffer, inSize);
}

int VProcessLauncher::ReadErrorFromChild(char* outBuffer, long inSize)
{
	return fImpl->ReadErrorFromChild(outBuffer, inSize);
}

int VProcessLauncher::ReadFromChildAndShutdown(std::function<void(const void*, size_t)> inOnOutput,
											   std::function<void(const void*, size_t)> inOnError)
{
	return fImpl->ReadFromChildAndShutdown(inOnOutput, inOnError);
}

void VProcessLauncher::SetQuoteArgumentsIfNeeded(bool inQuote)
{
	fImpl->SetQuoteArgumentsIfNeeded(inQuote);
}

int VProcessLauncher::GetPid() const
{
	return fImpl->GetPid();
}

// Static: the pid is handed to the implementation's static KillProcess, so no launcher instance is
// needed.
bool VProcessLauncher::KillProcess(int inPid)
{
	return XPosixProcessLauncher::KillProcess(inPid);
}

void VProcessLauncher::EnableProcessTreeKill()
{
	fImpl->EnableProcessTreeKill();
}

int VProcessLauncher::Start()
{
	return fImpl->Start();
}

int VProcessLauncher::Start(const EnvironmentMap& inEnvironment)
{
	return fImpl->Start(inEnvironment);
}

bool VProcessLauncher::IsRunning()
{
	return fImpl->IsRunning();
}

int VProcessLauncher::Shutdown(bool inKill, bool inKillTree)
{
	return fImpl->Shutdown(inKill, inKillTree);
}

int VProcessLauncher::GetExitStatus() const
{
	return fImpl->GetExitStatus();
}

void VProcessLauncher::ReadStd(VMemoryBuffer<>* outOutput, VMemoryBuffer<>* outError)
{
	// Reads both outputs into the given buffers and passes no input (a null pointer of size 0).
	fImpl->Pump(nullptr, 0, SinkInto(outOutput), SinkInto(outError));
}

int VProcessLauncher::ExecuteCommandLine(const VString& inCommandLine, int inOptions, VMemoryBuffer<>* inInput,
										 VMemoryBuffer<>* outOutput, VMemoryBuffer<>* outError,
										 EnvironmentMap* inEnvironment, VFilePath* inFolder, int* outExitStatus,
										 VProcessLauncher** outLauncher, std::vector<VString>* inExtraArguments,
										 bool inQuoteArgumentsIfNeeded, bool inKillProcessTree)
{
	// The launcher is owned here until it is either stored in outLauncher or deleted. Every return
	// path does one of the two.
	VProcessLauncher* launcher = new VProcessLauncher;
	launcher->CreateArgumentsFromFullCommandLine(inCommandLine);
	if (inEnvironment != nullptr)
		launcher->SetEnvironmentVariables(*inEnvironment);
	if (inFolder != nullptr)
		launcher->SetDefaultDirectory(*inFolder);
	// kDontWait sets the wait on closing the child to 0 ms.
	const bool wait = (inOptions & kDontWait) == 0;
	if (!wait)
		launcher->SetWaitClosingChildProcess(0);
	// Without a launcher handed out, an output nobody collects goes to
	// /dev/null: its pipe would be closed unread, and the child killed by
	// SIGPIPE at its first line.
	const bool handedOut = outLauncher != nullptr;
	// Example: with kDontWait, both outputs are discarded. When waiting with only outOutput given,
	// standard error alone is discarded.
	if (!handedOut)
		launcher->fImpl->SetDiscardOutputs(!wait || outOutput == nullptr, !wait || outError == nullptr);
	launcher->SetQuoteArgumentsIfNeeded(inQuoteArgumentsIfNeeded);
	if (inExtraArguments != nullptr) {
		for (const VString& argument : *inExtraArguments)
			launcher->fImpl->AddArgument(argument);
	}
	if (inKillProcessTree)
		launcher->EnableProcessTreeKill();

	const int result = launcher->Start();
	// A failed start still hands the launcher out when outLauncher is given; otherwise it is
	// freed. Either way the start's error is returned.
	if (result != 0) {
		if (outLauncher != nullptr)
			*outLauncher = launcher;
		else
			delete launcher;
		return result;
	}

	// Collecting, the input is written while both outputs are read: a child
	// that answers before it has read all its input cannot stall on a full
	// pipe. Otherwise the input never holds the caller up: what the pipe
	// does not take goes on in the background. A launcher handed out with
	// no buffer to fill is handed out running, its outputs left to the
	// caller to read.
	const void* input = inInput != nullptr ? inInput->GetDataPtr() : nullptr;
	const size_t inputSize = inInput != nullptr ? inInput->GetDataSize() : 0;
	// With no input buffer, the pump gets a non-null pointer of zero bytes rather than the null
	// that ReadStd passes.
	static const char kNoInput = 0;
	// collect is false under kDontWait. When waiting, it is false only for a launcher handed out
	// with neither buffer. Example: waiting, handed out, with outOutput set, the outputs are
	// pumped here before returning.
	const bool collect = wait && (!handedOut || outOutput != nullptr || outError != nullptr);
	if (collect)
		launcher->fImpl->Pump(input != nullptr ? input : &kNoInput, inputSize, SinkInto(outOutput),
							  SinkInto(outError));
	else
		launcher->fImpl->FeedInputInBackground(input, inputSize);
	// Reached on every successful start, after the input was either pumped or left to the
	// background feeding.
	launcher->CloseStandardInput();

	if (outLauncher != nullptr) {
		*outLauncher = launcher;
	} else {
		// The child is not killed: inKill is false, the tree option is passed as given, and the
		// exit status is read only after Shutdown.
		launcher->Shutdown(false, inKillProcessTree);
		if (outExitStatus != nullptr)
			*outExitStatus = launcher->GetExitStatus();
		delete launcher;
		return result;
	}
	// A handed-out launcher is not shut down. Its status is read as it stands now, and the caller
	// owns the launcher from here on.
	if (outExitStatus != nullptr)
		*outExitStatus = launcher->GetExitStatus();
	return result;
}

} // namespace qirn
