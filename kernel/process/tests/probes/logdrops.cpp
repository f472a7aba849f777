// Logs from several threads through the process logger into a file logger
// on a small file system with no room left (the folder given as argument),
// while the first delivery is held so that the ring overflows. Reports, one
// "name=value" line each: the entries logged, those on file, those the
// "N entries dropped" warnings on file tell of, the file logger's lost
// count, what the warnings delivered told of in all, and whether the logger
// says it is writing once the disk refused the last batch.
#include "bags_xml/VValueBag.h"
#include "core/VObject.h"
#include "core/VString.h"
#include "process/ILogListener.h"
#include "process/VLog4jMsgFileLogger.h"
#include "process/VLogger.h"
#include "process/VProcess.h"
#include "testing/FileObjects.h"
#include "testing/TestWaits.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qirn;

namespace {

constexpr int kThreads = 4;
constexpr int kPerThread = 4000;
constexpr int kLast = 400;

// Delivered to before the file logger: holds the first batch until every
// thread has logged, and adds up what the warnings told of.
class HoldingCounter : public VObject, public ILogListener {
public:
	void Put(const std::vector<const VValueBag*>& inBags) override
	{
		for (const VValueBag* bag : inBags)
			fToldOf += VLogger::GetDroppedCount(bag);
		if (fFirst.exchange(false))
			fLogged.Wait();
	}
	std::atomic<bool> fFirst{true};
	std::atomic<uint64> fToldOf{0};
	testing::Gate fLogged;
};

bool FillUp(const std::string& inFolder)
{
	const std::string path = inFolder + "/filler";
	const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
	if (file < 0)
		return false;
	const std::string block(4096, 'z');
	while (::write(file, block.data(), block.size()) > 0) {
	}
	const bool full = errno == ENOSPC;
	::close(file);
	return full;
}

void Report(const char* inName, uint64 inValue)
{
	std::printf("%s=%llu\n", inName, static_cast<unsigned long long>(inValue));
}

} // namespace

int main(int argc, char** argv)
{
	if (argc < 2)
		return 2;
	const std::string folder = argv[1];
	VProcess process;
	if (!process.Init(VProcess::kInitLogger))
		return 1;
	VLogger* logger = process.GetLogger();
	if (logger == nullptr)
		return 1;
	// What start-up logged is no part of the count.
	process.CleanBootLogListener();
	logger->Flush();

	VLog4jMsgFileLogger fileLogger(testing::FolderAt(folder).Get(), VString("drops"));
	fileLogger.Start();
	// No room left: every line is refused, the ring's warnings with the
	// rest, so every entry logged must show in the lost count.
	if (!fileLogger.IsStarted() || !FillUp(folder))
		return 3;
	VRefPtr<HoldingCounter> holder = VRefPtr<HoldingCounter>::Adopt(new HoldingCounter());
	logger->AddLogListener(holder.Get());

	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; ++t) {
		threads.emplace_back([logger, t] {
			for (int i = 0; i < kPerThread; ++i)
				logger->LogMessage(EML_Information, VString(std::to_string(t * kPerThread + i).c_str()),
								   VString("dropprobe"));
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	holder->fLogged.Open();
	// A last batch, fewer than a ring, delivered here: refused too.
	for (int i = 0; i < kLast; ++i)
		logger->LogMessage(EML_Information, VString(("last " + std::to_string(i)).c_str()), VString("dropprobe"));
	logger->Flush();
	const bool writing = fileLogger.IsWriting();
	logger->RemoveLogListener(holder.Get());
	fileLogger.Stop();

	uint64 onFile = 0;
	uint64 others = 0;
	uint64 toldOnFile = 0;
	std::ifstream file(folder + "/drops_1.txt", std::ios::binary);
	std::string line;
	while (std::getline(file, line)) {
		if (line.find(" [dropprobe] INFO - ") != std::string::npos)
			++onFile;
		else if (const size_t at = line.find(" WARN - "); at != std::string::npos && line.find(" dropped ") != std::string::npos)
			toldOnFile += std::stoull(line.substr(at + 8));
		else
			++others;
	}
	Report("logged", static_cast<uint64>(kThreads) * kPerThread + kLast);
	Report("onFile", onFile);
	Report("toldOnFile", toldOnFile);
	Report("lost", fileLogger.GetLostLineCount());
	Report("others", others);
	Report("toldOf", holder->fToldOf.load());
	Report("writing", writing ? 1 : 0);
	return 0;
}
