#pragma once

#include "core/VObject.h"
#include "process/ILogger.h"
#include "runtime/VCriticalSection.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace qirn {

class VTask;

// The process logger. Any task queues entries in a ring of the 1000 newest;
// the "Logger" task hands them every 100 ms, in one batch, to each listener,
// the most recently added first. Logging costs one retain and one store
// under a short lock: formatting and output happen on the "Logger" task.
//
// A burst does not wait out the 100 ms: the entry that fills the ring to
// kWakeMark wakes the "Logger" task at once. Entries a full ring still
// overwrites are counted, and the next batch starts with one WARN entry
// saying how many were dropped, so that no loss goes unsaid.
class VLogger : public VObject, public ILogger {
public:
	static constexpr int32 kRingSize = 1000;
	static constexpr int32 kDeliveryPeriodMilliseconds = 100;
	static constexpr int32 kStopMilliseconds = 3000;
	static constexpr size_t kTaskStackSize = 64000;
	// Queued entries that wake the "Logger" task before its period is over.
	static constexpr int32 kWakeMark = kRingSize / 10;

	VLogger();
	// Stops the "Logger" task and waits for its end before letting go of the
	// listeners and the queued entries, so that no delivery outlives them.
	~VLogger() override;

	VLogger(const VLogger&) = delete;
	VLogger& operator=(const VLogger&) = delete;

	void Start() override;
	// Ends the "Logger" task, waiting at most 3 s. The logger stays started:
	// entries are still queued, and only Flush delivers them.
	void Stop() override;
	bool IsStarted() const override;
	bool ShouldLog(EMessageLevel inLevel) const override;
	void LogBag(const VValueBag* inBag) override;
	void LogMessage(EMessageLevel inLevel, const VString& inMessage, const VString& inSource) override;
	void Flush() override;

	bool WithDump(bool inSet) override { return WithTag(EML_Dump, inSet); }
	bool WithTrace(bool inSet) override { return WithTag(EML_Trace, inSet); }
	bool WithAssert(bool inSet) override { return WithTag(EML_Assert, inSet); }
	bool WithDebug(bool inSet) override { return WithTag(EML_Debug, inSet); }
	bool WithInfo(bool inSet) override { return WithTag(EML_Information, inSet); }
	bool WithWarning(bool inSet) override { return WithTag(EML_Warning, inSet); }
	bool WithError(bool inSet) override { return WithTag(EML_Error, inSet); }
	bool WithFatal(bool inSet) override { return WithTag(EML_Fatal, inSet); }
	// Takes or leaves level (inTag & 31); answers whether it was taken.
	bool WithTag(unsigned inTag, bool inSet);

	// The first listener starts the "Logger" task.
	bool AddLogListener(ILogListener* inListener) override;
	// The listener first receives what is queued.
	bool RemoveLogListener(ILogListener* inListener) override;

	// Takes the queued entries out, oldest first; the caller releases each.
	// When entries were dropped since the last read, the first is a WARN
	// entry saying how many ("N entries dropped").
	std::vector<const VValueBag*> Read();
	// Queues an entry whatever its level.
	void AddLogBag(const VValueBag* inBag);
	// The entries a "N entries dropped" warning of Read tells of (its N);
	// 0 for any other entry. A listener that loses the warning thus knows
	// how many entries went with it.
	static uint64 GetDroppedCount(const VValueBag* inEntry);

	// The body of the "Logger" task.
	void LogReaderTaskProc();

private:
	void _Store(const VValueBag* inBag);
	void _WakeReader();
	// The task waking may reach; set and cleared under fWakeLock.
	void _SetWakeTask(VTask* inTask);

	std::array<const VValueBag*, kRingSize> fRing{};
	int32 fWriteIndex = 0;
	bool fWrapped = false;
	// Entries overwritten unread since the last read; under fQueueLock.
	uint64 fDropped = 0;
	VCriticalSection fQueueLock;
	// Guards fWakeTask only, so that waking never waits for a delivery.
	std::mutex fWakeLock;
	VTask* fWakeTask = nullptr;
	VCriticalSection fListenerLock;
	std::atomic<uint32> fLevelMask{kDefaultMessageLevelMask};
	std::atomic<bool> fStarted{false};
	std::vector<ILogListener*> fListeners; // the most recently added first
	VTask* fTask = nullptr;
	// Set when Stop let go of the ended task: none is started again.
	bool fTaskEnded = false;
};

} // namespace qirn
