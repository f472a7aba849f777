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

	// A reading of the task that receives the target's messages. The handle
	// it finds stays while the reading lives, even when SetMessagingTask
	// moves the target meanwhile: a handle left behind is let go once no
	// reading that may have found it remains. The reading holds the context:
	// once a delivery has queued its message, the receiver may execute it
	// and free the target, and the context with it, before the reading
	// ends. A null context reads nothing.
	class StReading {
	public:
		explicit StReading(const VMessagingContext* inContext);
		~StReading() { End(); }

		StReading(const StReading&) = delete;
		StReading& operator=(const StReading&) = delete;

		// The handle of that task, while it takes messages: null once the
		// target or the task is gone, or once the reading has ended.
		VTaskHandle* GetReceivingHandle() const;
		// Before the reader goes on to wait for something else.
		void End();

	private:
		const VMessagingContext* fContext;
		int fSide = 0;
	};

	// The task that receives the target's messages; 0 once the target is gone.
	int32 GetMessagingTask() const;
	// That task, retained, while it takes messages; null once the target or
	// the task is gone.
	VTask* RetainReceivingTask() const;
	IMessageable* GetTarget() const { return fTarget.load(std::memory_order_acquire); }
	bool IsAccepting() const { return fAccepting.load(std::memory_order_acquire); }

	void _SetMessagingTask(int32 inTaskID, VTaskHandle* inTask);
	void _SetAccepting(bool inAccepting) { fAccepting.store(inAccepting, std::memory_order_release); }
	void _ClearTarget() { fTarget.store(nullptr, std::memory_order_release); }

private:
	std::atomic<IMessageable*> fTarget;
	std::atomic<int32> fTaskID;
	std::atomic<bool> fAccepting{true};
	// Waits until every reading begun before now has ended.
	void _WaitForReadings();

	// Read without a lock on the way of every message, inside a reading.
	std::atomic<VTaskHandle*> fTask; // retained
	// The readings under way on each side; each begins on the side of the
	// epoch it finds. A wait turns the epoch over and waits for the side
	// left to empty, twice, so that a reading that found an old epoch late
	// is waited for as well, and new readings never hold it up.
	mutable std::atomic<uint32> fEpoch{0};
	mutable std::atomic<int32> fReadings[2] = {0, 0};
	std::mutex fMoveMutex;
	// Handles left behind by a move made inside a reading (from a message
	// executed at once, say), which cannot wait for its own reading: each
	// once, let go by the next move that can wait, or with the context.
	std::vector<VTaskHandle*> fLeftBehind; // retained
};

} // namespace qirn
