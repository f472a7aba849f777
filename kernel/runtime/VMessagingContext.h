#pragma once

#include "core/IRefCountable.h"
#include "core/VKernelTypes.h"
#include "core/VObject.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace qirn {

class IMessageable;
class VTask;
class VTaskHandle;

// What a message holds of its target, so that a message may outlive the
// object it was meant for: the target is cleared when that object goes.
// The receiving task is held by its handle, never found again by its id:
// ids come round.
class VMessagingContext : public VObject, public IRefCountable {
public:
	// The handle (retained) may be null: no task receives.
	VMessagingContext(IMessageable* inTarget, int32 inTaskID, VTaskHandle* inTask);
	~VMessagingContext() override;

	VMessagingContext(const VMessagingContext&) = delete;
	VMessagingContext& operator=(const VMessagingContext&) = delete;

	// The task that receives the target's messages; 0 once the target is gone.
	int32 GetMessagingTask() const;
	// That task, retained, while it takes messages; null once the target or
	// the task is gone.
	VTask* RetainReceivingTask() const;
	// The handle of that task, while it takes messages: null once the
	// target or the task is gone. It lives as long as the context.
	VTaskHandle* GetReceivingHandle() const;
	IMessageable* GetTarget() const { return fTarget.load(std::memory_order_acquire); }
	bool IsAccepting() const { return fAccepting.load(std::memory_order_acquire); }

	void _SetMessagingTask(int32 inTaskID, VTaskHandle* inTask);
	void _SetAccepting(bool inAccepting) { fAccepting.store(inAccepting, std::memory_order_release); }
	void _ClearTarget() { fTarget.store(nullptr, std::memory_order_release); }

private:
	std::atomic<IMessageable*> fTarget;
	std::atomic<int32> fTaskID;
	std::atomic<bool> fAccepting{true};
	// Read without a lock on the way of every message: a handle replaced by
	// SetMessagingTask stays (retained) until the context goes.
	std::atomic<VTaskHandle*> fTask; // retained
	std::mutex fRetiredMutex;
	std::vector<VTaskHandle*> fRetired; // retained
};

} // namespace qirn
