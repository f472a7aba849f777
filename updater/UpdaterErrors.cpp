/*
 * Builds the updater's errors, its log entries and a few file helpers on top of the kernel. The
 * Throw functions create an error with named string parameters, push it on the current error
 * context and answer the same code, so callers can return it. The Log family formats a message
 * into a value bag tagged with the updater's log component and hands it to the process logger.
 * DumpErrorStack logs a context's errors through that path. The remaining helpers sleep, write and
 * copy, and the copy helpers turn kernel failures into pushed errors with paths.
 */
#include "UpdaterErrors.h"

#include "bags_xml/VValueBag.h"
#include "core/VString.h"
#include "files/FileErrorCodes.h"
#include "files/FolderErrorCodes.h"
#include "files/VFile.h"
#include "files/VFilePath.h"
#include "files/VFolder.h"
#include "files/VFolderIterator.h"
#include "files/VFileError.h"
#include "process/ILoggerBagKeys.h"
#include "process/VLogger.h"
#include "process/VProcess.h"
#include "runtime/VError.h"
#include "runtime/VErrorBase.h"
#include "runtime/VErrorContext.h"
#include "runtime/VSystem.h"
#include "runtime/VTask.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace qirn {

namespace {

VString PathText(const VFilePath& inPath)
{
	VString text;
	inPath.GetPath(text);
	return text;
}

VError PushWithStrings(VError inError, std::initializer_list<std::pair<const char*, VString>> inParameters)
{
	// A zero code pushes nothing, so callers may pass the result of any step.
	if (inError == VE_OK)
		return VE_OK;
	auto* error = new VErrorBase(inError);
	for (const auto& [name, value] : inParameters)
		error->SetString(VString(name), value);
	_PushRetainedError(error);
	return inError;
}

} // namespace

VError ThrowErrorWithPath(VError inError, const VFilePath& inPath)
{
	return PushWithStrings(inError, {{"path", PathText(inPath)}});
}

VError ThrowErrorWithPaths(VError inError, const VFilePath& inSource, const VFilePath& inDestination)
{
	return PushWithStrings(inError, {{"srcPath", PathText(inSource)}, {"dstPath", PathText(inDestination)}});
}

VError ThrowServiceError(VError inError, const VString& inServiceName)
{
	return PushWithStrings(inError, {{"ServiceName", inServiceName}});
}

void Log(EMessageLevel inLevel, const char* inFormat, va_list inArgs)
{
	VProcess* process = VProcess::sInstance.load();
	VLogger* logger = process != nullptr ? process->GetLogger() : nullptr;
	if (logger == nullptr)
		return;
	VString message;
	message.VPrintf(inFormat, inArgs);
	VRefPtr<VValueBag> bag = VRefPtr<VValueBag>::Adopt(new VValueBag());
	bag->SetString(ILoggerBagKeys::message, message);
	// The level is written into the bag only when it differs from the key's default.
	if (inLevel != ILoggerBagKeys::level.GetDefault())
		ILoggerBagKeys::level.Set(*bag, inLevel);
	bag->SetLong(ILoggerBagKeys::component_signature, static_cast<sLONG>(kUPDATER_LOG_SIGNATURE));
	logger->LogBag(bag.Get());
}

void LogInfo(const char* inFormat, ...)
{
	va_list args;
	va_start(args, inFormat);
	Log(EML_Information, inFormat, args);
	va_end(args);
}

void LogError(const char* inFormat, ...)
{
	va_list args;
	va_start(args, inFormat);
	Log(EML_Error, inFormat, args);
	va_end(args);
}

void LogDebug(const char* inFormat, ...)
{
	va_list args;
	va_start(args, inFormat);
	Log(EML_Debug, inFormat, args);
	va_end(args);
}

void GetErrorMessage(const VErrorBase& inError, VString& outMessage)
{
	inError.GetErrorDescription(outMessage);
	if (outMessage.IsEmpty())
		inError.GetErrorString(outMessage);
}

void _LogError(const VRefPtr<VErrorBase>& inError)
{
	if (inError.Get() == nullptr)
		return;
	VString message;
	GetErrorMessage(*inError, message);
	LogError("%S", &message);
}

void DumpErrorStack(const VErrorContext* inContext, bool inNewestFirst)
{
	if (inContext == nullptr)
		return;
	const VErrorList& errors = inContext->GetErrors();
	if (inNewestFirst) {
		for (auto error = errors.rbegin(); error != errors.rend(); ++error)
			_LogError(*error);
	} else {
		for (const VRefPtr<VErrorBase>& error : errors)
			_LogError(error);
	}
}

void SleepFully(int32 inMilliseconds)
{
	// Outside a kernel task the thread's own sleep is used. Inside one, VTask::Sleep may return
	// early, so the loop sleeps again for what remains: with 500 ms and a wake-up after 200, the
	// next sleep asks for 300. The unsigned difference of the two times stays right when the clock
	// wraps.
	if (VTask::GetCurrent() == nullptr) {
		std::this_thread::sleep_for(std::chrono::milliseconds(inMilliseconds));
		return;
	}
	const uint32 start = VSystem::GetCurrentTime();
	for (uint32 elapsed = 0; elapsed < static_cast<uint32>(inMilliseconds);
		 elapsed = VSystem::GetCurrentTime() - start)
		VTask::Sleep(inMilliseconds - static_cast<int32>(elapsed));
}

void DisplayMessage(const char* inText)
{
	VSystem::DisplayNotification(VString("Debug"), VString(inText), 0);
}

int WriteWholeAtStart(int inFile, const std::string& inBytes)
{
	size_t done = 0;
	while (done < inBytes.size()) {
		// Each write goes at the offset already done, so the bytes land from the start of the file
		// whatever its position. A short write goes on with the rest, and EINTR retries.
		const ssize_t written = ::pwrite(inFile, inBytes.data() + done, inBytes.size() - done, static_cast<off_t>(done));
		if (written < 0) {
			if (errno == EINTR)
				continue;
			return errno;
		}
		done += static_cast<size_t>(written);
	}
	return 0;
}

VError RobustCopyFile(const VFilePath& inSource, const VFilePath& inDestination, uint32 inOptions)
{
	VFilePath folderPath;
	// A destination without a parent skips making its folder.
	if (inDestination.GetParent(folderPath)) {
		VRefPtr<VFolder> folder = VRefPtr<VFolder>::Adopt(new VFolder(folderPath));
		if (!folder->Exists()) {
			if (const VError error = folder->CreateRecursive(false); error != VE_OK)
				return ThrowErrorWithPath(error, folderPath);
		}
	}
	VRefPtr<VFile> source = VRefPtr<VFile>::Adopt(new VFile(inSource));
	// The copy's own code is replaced by VE_UPQX_FILE_COPY_FAILED, pushed with both paths.
	if (source->CopyTo(inDestination, nullptr, inOptions) != VE_OK)
		return ThrowErrorWithPaths(VE_UPQX_FILE_COPY_FAILED, inSource, inDestination);
	return VE_OK;
}

bool RobustCopyFolderContent(const VFolder& inSource, VFolder& ioDestination, uint32 inOptions)
{
	if (!inSource.Exists()) {
		ThrowErrorWithPath(VE_FOLDER_NOT_FOUND, inSource.GetPath());
		return false;
	}
	if (!ioDestination.Exists()) {
		if (const VError error = ioDestination.CreateRecursive(false); error != VE_OK) {
			ThrowErrorWithPath(error, ioDestination.GetPath());
			return false;
		}
	}
	// A failed copy pushes its error with the destination's path, not the source's.
	if (const VError error = inSource.CopyContentsTo(ioDestination, inOptions); error != VE_OK) {
		ThrowErrorWithPath(error, ioDestination.GetPath());
		return false;
	}
	return true;
}

bool RobustCopyFolderContent(const VFilePath& inSource, const VFilePath& inDestination, uint32 inOptions)
{
	VRefPtr<VFolder> source = VRefPtr<VFolder>::Adopt(new VFolder(inSource));
	VRefPtr<VFolder> destination = VRefPtr<VFolder>::Adopt(new VFolder(inDestination));
	return RobustCopyFolderContent(*source, *destination, inOptions);
}

VError FindFileByExt(const VFilePath& inFolder, const VString& inExtension, VFilePath& outFile)
{
	// Only a path naming a folder is searched; any other answers kernel error 3 without pushing
	// it.
	if (!inFolder.IsFolder())
		return MAKE_VERROR(kCOMPONENT_SIGNATURE_KERNEL, 3);
	VRefPtr<VFolder> folder = VRefPtr<VFolder>::Adopt(new VFolder(inFolder));
	return FindFileByExt(*folder, inExtension, outFile);
}

VError FindFileByExt(const VFolder& inFolder, const VString& inExtension, VFilePath& outFile)
{
	// Files come in the iterator's order, and the first whose extension matches is answered.
	for (VFileIterator file(&inFolder, 4); file.Current() != nullptr; ++file) {
		VString extension;
		file->GetPath().GetExtension(extension);
		if (extension.EqualToString(inExtension, false)) {
			outFile = file->GetPath();
			return VE_OK;
		}
	}
	outFile.Clear();
	return VE_FILE_NOT_FOUND;
}

} // namespace qirn
