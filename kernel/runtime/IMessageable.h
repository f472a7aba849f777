#pragma once

#include "core/VKernelTypes.h"

namespace qirn {

class VMessage;
class VMessagingContext;
class VTaskHandle;

// An object that receives messages on the task that made it (or the task
// given to SetMessagingTask).
class IMessageable {
public:
	IMessageable();
	virtual ~IMessageable();

	IMessageable(const IMessageable&) = delete;
	IMessageable& operator=(const IMessageable&) = delete;

	// Whether posts and sends to this object are taken.
	void StartMessaging();
	void StopMessaging();
	int32 GetMessagingTask() const;
	// Binds the object to the task that has the id now; an id no task has
	// leaves it without a receiving task.
	void SetMessagingTask(int32 inTaskID);
	// The same, with the task's handle at hand.
	void _SetMessagingTask(int32 inTaskID, VTaskHandle* inTask);
	VMessagingContext* RetainMessagingContext() const;

	virtual void DoMessage(VMessage& /*ioMessage*/) {}

private:
	VMessagingContext* fMessagingContext;
};

} // namespace qirn
